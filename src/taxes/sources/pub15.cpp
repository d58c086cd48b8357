/*
 * Finds the withholding figures of Publication 15 by matching its usual sentences against
 * normalised text. Pages are pulled one at a time and the text is rebuilt from those read so far,
 * until the awaited wordings have all appeared or the pages run out. The year on the cover then
 * decides which wage bases count. A missing year or social security base throws, while the other
 * figures stay empty when they can't be settled.
 */
#include "taxes/sources/pub15.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "core/money.hpp"
#include "core/text.hpp"
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/match.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::official_sources {

namespace {

constexpr const char* SOURCE = "Publication 15";

// "T ?ax": text extraction sometimes splits the word into "T ax".
const std::string ADDL_MAIN =
    R"(([0-9.]+)% Additional Medicare T ?ax from wages you pay to an employee in excess of \$([0-9,]+) in a calendar year)";
// Both wordings feed the threshold comparison, but only the first is one that all_markers waits
// for.
const std::array<std::string, 2> ADDL_THRESHOLD = {
    R"(Additional Medicare T ?ax withholding if paid in excess of the \$([0-9,]+) withholding threshold)",
    R"(Additional Medicare T ?ax withholding threshold \(that is, \$([0-9,]+) in a calendar year\))",
};
// Gives a rate without a threshold, so it can contradict ADDL_MAIN but never replace it.
const std::string ADDL_RATE =
    R"(Additional Medicare T ?ax reported on Form 941, Form 943, or Form 944 by ([0-9.]+)%)";

// Group 1 is the amount and group 2 the year; stated_for relies on that order in both base
// patterns.
const std::string SS_BASE = R"(security tax wage base limit \(\$([0-9,]+) for (20[0-9][0-9])\))";
const std::string FUTA_BASE = R"(FUTA tax wage base limit \(\$([0-9,]+) for (20[0-9][0-9])\))";

// Decides when reading may stop. A wording that never turns up costs only time, since the whole
// document is then read; a sentence not listed here counts only if it stands on a page read by
// then.
bool all_markers(const std::string& t) {
    return contains(R"(FUTA tax wage base limit \()", t) &&
           contains(R"(security tax wage base limit \()", t) &&
           t.find("Medicare tax rate is") != std::string::npos &&
           t.find("taxable wages is") != std::string::npos && contains(ADDL_MAIN, t) &&
           contains(ADDL_THRESHOLD[0], t);
}

// The one amount stated for `year`, or nothing when none or two different ones are.
std::optional<int> stated_for(const std::vector<Match>& pairs, int year) {
    // A set, so an amount repeated for the year counts once: $100,000 for 2026 twice and $90,000
    // for 2025 give 100000 for 2026, while a second 2026 amount gives nothing.
    std::set<int> amounts;
    for (const auto& m : pairs)
        if (whole(m[2]) == year)
            amounts.insert(whole_dollars(m[1]));
    if (amounts.size() != 1)
        return std::nullopt;
    return *amounts.begin();
}

// Gathers each statement of the rate and threshold before judging them, and sets either both
// figures or the note.
void addl_medicare(const std::string& t, P15& out) {
    const auto main = find_all(ADDL_MAIN, t);
    std::set<double> rates;
    std::set<int> thresholds;
    for (const auto& m : main) {
        rates.insert(rate(m[1]));
        thresholds.insert(whole_dollars(m[2]));
    }
    for (const auto& p : ADDL_THRESHOLD)
        for (const auto& m : find_all(p, t))
            thresholds.insert(whole_dollars(m[1]));
    for (const auto& m : find_all(ADDL_RATE, t))
        rates.insert(rate(m[1]));
    // The other sentences can't stand in for the main one. Past this check both sets hold at least
    // one value, which the dereferences at the end need.
    if (main.empty()) {
        out.addl_medicare_note =
            "Publication 15 doesn't state the Additional Medicare Tax in the usual words.";
        return;
    }
    // Neither figure is kept when either disagrees; the note lists the values in ascending order,
    // a rate of 0.009 as "0.90%".
    if (rates.size() > 1 || thresholds.size() > 1) {
        std::vector<std::string> r, th;
        for (double x : rates)
            r.push_back(fmt::format("{:.2f}%", x * 100));
        for (int x : thresholds)
            th.push_back(money::whole_dollars(x));
        out.addl_medicare_note = fmt::format(
            "Publication 15 gives more than one Additional Medicare Tax figure (rates {}, "
            "thresholds {}).",
            text::join(r, ", "), text::join(th, ", "));
        return;
    }
    out.addl_medicare_rate = *rates.begin();
    out.addl_medicare_threshold = *thresholds.begin();
}

P15 parse(const std::string& data) {
    PdfPages reader(data);
    std::vector<std::string> raw;
    std::string t;
    while (auto page = reader.next()) {
        raw.push_back(*page);
        // Normalises all the pages again rather than only the new one, so that a word or sentence
        // running over a page end is joined before it is matched.
        t = p15_normalised(raw);
        if (all_markers(t))
            break;
    }
    P15 out;
    out.draft = is_draft(raw);
    std::string first3;
    // The cover year is sought in the raw text of at most three pages, so that a "For use in"
    // further on can't set the year.
    for (std::size_t i = 0; i < raw.size() && i < 3; ++i)
        first3 += (i ? " " : "") + raw[i];
    const auto use = find_first(R"(For use in (20[0-9][0-9]))", first3);
    const auto ss = find_all(SS_BASE, t);
    if (!use || ss.empty())
        throw SourceError("Publication 15: the social security wage base was not found.");
    out.year = whole((*use)[1]);
    const auto base = stated_for(ss, out.year);
    // Reached when bases are stated but none is for the cover's year, or two different ones are.
    if (!base)
        throw SourceError(fmt::format(
            "Publication 15: the social security wage base for {} was not found.", out.year));
    out.ss_wage_base = *base;
    out.futa_wage_base = stated_for(find_all(FUTA_BASE, t), out.year);
    // The pattern leaves out the percent sign and rate() makes a fraction: "6.2" becomes 0.062.
    // Without the sentence the field stays empty.
    if (const auto m = find_first(R"(security tax on taxable wages is ([0-9.]+)% each)", t))
        out.ss_rate = rate((*m)[1]);
    if (const auto m = find_first(R"(The Medicare tax rate is ([0-9.]+)% each)", t))
        out.medicare_rate = rate((*m)[1]);
    addl_medicare(t, out);
    return out;
}

nlohmann::ordered_json optional_json(const auto& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

} // namespace

// The order matters: soft hyphens must be hyphens before broken words are joined, and the line
// ends must survive until then. "with-\nholding" becomes "withholding", and a compound broken at
// its own hyphen loses it too.
std::string p15_normalised(const std::vector<std::string>& pages) {
    std::string t = text::replace_all(text::join(pages, "\n"), "\u00AD", "-");
    t = replace_every(R"((\w)\s*-\s*\n\s*(\w))", t, "$1$2");
    return one_blank(t);
}

P15 parse_p15(const std::string& data) {
    return reading(SOURCE, [&] { return parse(data); });
}

nlohmann::ordered_json to_json(const P15& r) {
    nlohmann::ordered_json j;
    j["year"] = r.year;
    j["draft"] = r.draft;
    j["ss_wage_base"] = r.ss_wage_base;
    j["futa_wage_base"] = optional_json(r.futa_wage_base);
    j["ss_rate"] = optional_json(r.ss_rate);
    j["medicare_rate"] = optional_json(r.medicare_rate);
    j["addl_medicare_rate"] = optional_json(r.addl_medicare_rate);
    j["addl_medicare_threshold"] = optional_json(r.addl_medicare_threshold);
    if (r.addl_medicare_note)
        j["addl_medicare_note"] = *r.addl_medicare_note;
    return j;
}

} // namespace tw::official_sources
