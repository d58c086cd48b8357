/*
 * Each source function finds its document, checks that it covers the requested year and appends
 * one SourceRecord to the shared list, so the order of the calls in gather is the order of the
 * result. Documents are parsed through read_once, which keeps both records and failures in
 * fetcher.parsed. Parsers report failure as the text of a SourceError, and status_from derives the
 * status from that text, so the wording of those sentences is part of the logic. Exceptions other
 * than SourceError and Offline are not caught here and reach the caller of gather.
 */
#include "taxes/sources/gather.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "taxes/sources/futa.hpp"
#include "taxes/sources/match.hpp"
#include "taxes/sources/mi.hpp"
#include "taxes/sources/pub15.hpp"
#include "taxes/sources/pub15t.hpp"
#include "taxes/sources/readers.hpp"
#include "taxes/sources/sources.hpp"
#include "taxes/sources/ssa.hpp"
#include "taxes/sources/urls.hpp"
#include "taxes/sources/w4.hpp"

namespace tw::official_sources {

namespace {

using json = nlohmann::ordered_json;

// Leaves `final` and `potential_states` unset; dol fills them in afterwards through out.back(),
// which works only while nothing else has been appended in between.
void record(Sources& out, const std::string& key, std::string status, std::string url,
            std::string message = {}, std::optional<json> value = std::nullopt) {
    SourceRecord r;
    r.status = std::move(status);
    r.url = std::move(url);
    r.message = std::move(message);
    r.value = std::move(value);
    out.emplace_back(key, std::move(r));
}

// The file name an address ends with, without its query or fragment.
std::string file_name(const std::string& url) {
    std::string path = url;
    // The query and fragment have to go before the last slash is looked for, since they may hold
    // slashes themselves: "a/p15t.pdf?x=b/c" must give "p15t.pdf", not "c". Text that url_parts
    // can't split is cut at the first "?" or "#", and kept whole when it has neither.
    if (const auto parts = url_parts(url))
        path = parts->path;
    else
        path = path.substr(0, path.find_first_of("?#"));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Find {
    std::string url;
    json record;
};

// The first of the IRS's three places for `form` whose document is for `year`; the notes say
// why each other place gave nothing.
std::optional<Find> irs_search(Fetcher& f, const std::string& form, int year,
                               const std::string& name, const Parser& parse, bool note_years,
                               std::vector<std::string>& notes) {
    const IrsUrls urls = irs_urls(form, year);
    // The order decides which document wins: the draft address is read only when neither the
    // current nor the prior one holds the requested year. A match ends the search, so later places
    // are then not fetched.
    for (const std::string* url : {&urls.current, &urls.prior, &urls.draft}) {
        const Parsed p = read_once(f, *url, name, parse);
        if (p.error) {
            notes.push_back(*p.error);
            continue;
        }
        // The parsers passed in must give an integer "year"; a record without one would raise a
        // JSON exception, which nothing here turns into a note.
        const int got = p.record->at("year").get<int>();
        if (got == year)
            return Find{*url, *p.record};
        // These notes reach status_from together with the failures, so they take part in the
        // status as well as in p15t's message.
        if (note_years)
            notes.push_back(fmt::format("{} is for {}", file_name(*url), got));
    }
    return std::nullopt;
}

std::vector<std::string> first_three(const std::vector<std::string>& notes) {
    // The end is capped at the list's size because an iterator past the end would be undefined
    // behaviour; an empty list gives an empty list.
    return {notes.begin(),
            notes.begin() + static_cast<long>(std::min<std::size_t>(notes.size(), 3))};
}

void p15t(Sources& out, int year, Fetcher& f) {
    std::vector<std::string> notes;
    const auto find = irs_search(
        f, "p15t", year, "parse_p15t", [](const std::string& d) { return to_json(parse_p15t(d)); },
        true, notes);
    // A draft still carries its figures as the value, so a reader of the record must go by the
    // status and not by whether a value is present. When nothing was found, the current address is
    // recorded, although all three were tried.
    if (find && !find->record.at("draft").get<bool>())
        record(out, "p15t", "ok", find->url, "", find->record);
    else if (find)
        record(out, "p15t", "draft", find->url,
               fmt::format("Only an early-release DRAFT of Publication 15-T for {} is out. Drafts "
                           "are never installed.",
                           year),
               find->record);
    else
        record(out, "p15t", status_from(notes), irs_urls("p15t", year).current,
               fmt::format("Publication 15-T for {} is not published yet ({}).", year,
                           text::join(first_three(notes), "; ")));
}

void w4(Sources& out, int year, Fetcher& f) {
    std::vector<std::string> notes;
    const auto find = irs_search(
        f, "fw4", year, "parse_w4", [](const std::string& d) { return to_json(parse_w4(d)); }, true,
        notes);
    if (!find) {
        record(out, "w4", status_from(notes), irs_urls("fw4", year).current,
               fmt::format("Form W-4 for {} is not published yet.", year));
        return;
    }
    // A null amount means the form has been laid out without its figures. Such a form is recorded
    // as "draft" even when it bears no draft mark, so "ok" needs both a final form and a filled-in
    // amount.
    const bool unfilled = find->record.at("child_under_17").is_null();
    if (!find->record.at("draft").get<bool>() && !unfilled)
        record(out, "w4", "ok", find->url, "", find->record);
    else
        record(out, "w4", "draft", find->url,
               fmt::format("Only a DRAFT Form W-4 for {} is out{}.", year,
                           unfilled ? " and its amounts are not filled in yet" : ""),
               find->record);
}

void p15(Sources& out, int year, Fetcher& f) {
    std::vector<std::string> notes;
    // With note_years false, a document for another year leaves no note. If all three places hold
    // other years, status_from gets an empty list and answers "missing".
    const auto find = irs_search(
        f, "p15", year, "parse_p15", [](const std::string& d) { return to_json(parse_p15(d)); },
        false, notes);
    if (find)
        record(out, "p15", find->record.at("draft").get<bool>() ? "draft" : "ok", find->url, "",
               find->record);
    else
        record(out, "p15", status_from(notes), irs_urls("p15", year).current,
               fmt::format("Publication 15 for {} is not published yet.", year));
}

void ssa(Sources& out, int year, Fetcher& f) {
    const Parsed p = read_once(f, SSA_CBB(), "parse_ssa_cbb",
                               [](const std::string& d) { return to_json(parse_ssa_cbb(d)); });
    const std::string key = std::to_string(year);
    // One page serves every year, so the year is looked up as a text key such as "2027" and only
    // that year's base becomes the value.
    if (p.record && p.record->at("bases").contains(key)) {
        record(out, "ssa", "ok", SSA_CBB(), "", p.record->at("bases").at(key));
        return;
    }
    // No error at this point means that the page was read but doesn't list the year. The word
    // "missing" then stands in as the note, which status_from turns into the status "missing"; a
    // real error supplies both the status and the message.
    record(out, "ssa", status_from({p.error.value_or("missing")}), SSA_CBB(),
           p.error.value_or(fmt::format(
               "SSA has not announced the {} wage base yet (usually mid-October).", year)));
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void dol(Sources& out, int year, Fetcher& f) {
    std::vector<std::string> links;
    try {
        // Only links on the DOL's own https site: a workbook elsewhere, or a local file, is no
        // figure of the DOL's.
        links = page_links(f.get(DOL_FUTA_PAGE()), DOL_FUTA_PAGE());
    } catch (const Offline& e) {
        record(out, "dol", "offline", DOL_FUTA_PAGE(), e.what());
        return;
    } catch (const SourceError& e) {
        record(out, "dol", "error", DOL_FUTA_PAGE(), e.what());
        return;
    }
    std::optional<std::string> final_url;
    // The first link whose name ends in a range of years is taken, for example
    // "reduced_credit_states_2015-2026.xlsx". The years in the name are not compared with the
    // requested one; the workbook's own year header decides that below.
    for (const auto& l : links)
        if (contains(R"(reduced_credit_states_[0-9]{4}-[0-9]{4}\.xlsx$)", l)) {
            final_url = l;
            break;
        }
    const std::string potential_name = fmt::format("potential_credit_states_{}.xlsx", year);
    // The constructed address is the default, and a link on the page with exactly this file name
    // replaces it. For 2027 the name is "potential_credit_states_2027.xlsx".
    std::string potential_url = DOL_DOCS() + potential_name;
    for (const auto& l : links)
        if (ends_with(l, potential_name)) {
            potential_url = l;
            break;
        }
    // Without a link nothing is fetched, and this error takes the place of a result, so the code
    // below can treat both workbooks alike.
    Parsed actual{std::nullopt, std::string("no link")};
    if (final_url)
        actual = read_once(f, *final_url, "parse_dol_actual",
                           [](const std::string& d) { return to_json(parse_dol_actual(d)); });
    const Parsed potential =
        read_once(f, potential_url, "parse_dol_potential",
                  [](const std::string& d) { return to_json(parse_dol_potential(d)); });

    // Actual reductions come first, so the potential list counts only when they can't be read or
    // don't cover the year.
    if (actual.record) {
        const DolActual a = dol_actual_from_json(*actual.record);
        // A null pointer means the year has no column, which is different from a year in which
        // Michigan isn't listed. In the second case rate_of gives 0.0, and that is recorded as a
        // final figure.
        if (const StateRates* rates = a.year(year)) {
            record(out, "dol", "ok", *final_url,
                   fmt::format("Final {} credit reductions (DOL, after November 10).", year),
                   json(rate_of(*rates, "Michigan")));
            out.back().second.final = true;
            return;
        }
    }
    if (potential.record) {
        const DolPotential p = dol_potential_from_json(*potential.record);
        // The workbook must state the requested year itself; its file name or address is not
        // enough.
        if (p.year == year) {
            const double r = rate_of(p.states, "Michigan");
            // An unlisted state and a listed rate of 0 both give exactly 0.0, so the comparison
            // with 0 is reliable: 0.003 reads "ON", 0.0 reads "not on".
            record(out, "dol", "ok", potential_url,
                   fmt::format("Michigan is {} the DOL list of states facing a {} credit "
                               "reduction.",
                               r != 0 ? "ON" : "not on", year),
                   json(r));
            out.back().second.final = false;
            out.back().second.potential_states = to_json(p.states);
            return;
        }
    }
    // A workbook that was read but covers another year adds an empty note, which status_from
    // drops.
    record(out, "dol", status_from({actual.error.value_or(""), potential.error.value_or("")}),
           potential_url,
           fmt::format("DOL has not published {} FUTA credit-reduction information yet.", year));
}

void mi_calendar(Sources& out, int year, Fetcher& f) {
    const Parsed p = read_once(f, MI_CALENDAR(), "parse_mi_calendar",
                               [](const std::string& d) { return to_json(parse_mi_calendar(d)); });
    const std::string key = std::to_string(year);
    // Here the years are the top-level keys of the record, unlike the SSA record, which holds them
    // under "bases".
    if (p.record && p.record->contains(key)) {
        record(out, "mi_calendar", "ok", MI_CALENDAR(), "", p.record->at(key));
        return;
    }
    record(
        out, "mi_calendar", status_from({p.error.value_or("missing")}), MI_CALENDAR(),
        p.error.value_or(fmt::format("Michigan has not posted {} withholding figures yet.", year)));
}

void mi_446(Sources& out, int year, Fetcher& f) {
    std::optional<std::string> url;
    try {
        url = find_mi_446_url(f.get(MI_FORMS(year)), year, MI_FORMS(year));
    } catch (const SourceError&) {
        // The forms page is only where the guide's address is looked up; its usual address
        // serves when the page can't be read.
    }
    const std::string guide = url.value_or(MI_446_GUESS(year));
    const Parsed p = read_once(f, guide, "parse_mi_446",
                               [](const std::string& d) { return to_json(parse_mi_446(d)); });
    // A guide for another year or a draft is handled like one that isn't out: status "missing" and
    // no value. Unlike p15t and w4, this source never gets the status "draft".
    if (p.record && p.record->at("year").get<int>() == year && !p.record->at("draft").get<bool>()) {
        record(out, "mi_446", "ok", guide, "",
               json{{"rate", p.record->at("rate")}, {"exemption", p.record->at("exemption")}});
        return;
    }
    record(out, "mi_446", status_from({p.error.value_or("missing")}), guide,
           p.error.value_or(fmt::format("Michigan Form 446 for {} is not published yet.", year)));
}

} // namespace

Parsed read_once(Fetcher& fetcher, const std::string& url, const std::string& name,
                 const Parser& parse) {
    // The parser itself isn't part of the key, only its name, so two different parsers must not
    // share a name for the same address.
    const auto key = std::make_pair(url, name);
    if (const auto it = fetcher.parsed.find(key); it != fetcher.parsed.end())
        return it->second;
    Parsed p;
    try {
        p.record = parse(fetcher.get(url));
    } catch (const SourceError& e) {
        p.record.reset();
        p.error = e.what();
    }
    // Failures are stored too, so a document that couldn't be fetched stays failed for this
    // fetcher, and trying again takes a new one. An exception other than SourceError leaves before
    // this line and stores nothing.
    fetcher.parsed[key] = p;
    return p;
}

std::string status_from(const std::vector<std::string>& notes) {
    std::vector<std::string> kept;
    for (const auto& n : notes)
        if (!n.empty())
            kept.push_back(n);
    const std::string joined = text::join(kept, " ");
    // The order of the tests sets the precedence: one unreachable place makes the whole source
    // "offline", even if another note says that it isn't published.
    if (joined.find("Could not reach") != std::string::npos)
        return "offline";
    const std::string bare = text::strip_spaces(joined);
    // The search is case-sensitive, hence both spellings. Two empty notes join to nothing and also
    // count as "missing", while any other text falls through to "error".
    if (joined.find("Not published yet") != std::string::npos ||
        joined.find("not published") != std::string::npos || bare.empty() || bare == "missing")
        return "missing";
    return "error";
}

Sources gather(int year, Fetcher& fetcher) {
    // Each call appends exactly one record whatever it finds, which is what guarantees every key;
    // a function added here must do the same on all its paths.
    Sources out;
    p15t(out, year, fetcher);
    w4(out, year, fetcher);
    p15(out, year, fetcher);
    ssa(out, year, fetcher);
    dol(out, year, fetcher);
    mi_calendar(out, year, fetcher);
    mi_446(out, year, fetcher);
    return out;
}

// The reference points into the caller's list, so it must not be used after that list is changed
// or destroyed.
const SourceRecord& source(const Sources& sources, const std::string& key) {
    for (const auto& [k, r] : sources)
        if (k == key)
            return r;
    throw std::out_of_range("no source " + key);
}

nlohmann::ordered_json to_json(const Sources& sources) {
    // Starting from an object makes an empty list come out as {} and not as null. Optional fields
    // that are unset are left out entirely.
    auto out = json::object();
    for (const auto& [k, r] : sources) {
        json j;
        j["status"] = r.status;
        j["url"] = r.url;
        j["message"] = r.message;
        if (r.value)
            j["value"] = *r.value;
        if (r.final)
            j["final"] = *r.final;
        if (r.potential_states)
            j["potential_states"] = *r.potential_states;
        out[k] = j;
    }
    return out;
}

} // namespace tw::official_sources
