/*
 * Decides whether a blank PDF form can be filled here and, if not, gives the reason as a phrase.
 * judge reads the year and revision from the page texts, then runs its checks in order and stops
 * at the first that fails. The last check goes to missing_boxes, which sets the builder's list of
 * written fields against the fields found in the document. The order matters: later checks use the
 * year and the list of usable years that earlier ones have shown to be there.
 */
#include "output/official/blank_check.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "output/official/compare.hpp"
#include "output/official/form_fields.hpp"
#include "output/official/sources.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::form_updates {

namespace {

constexpr std::size_t NAMED = 5; // boxes named in one sentence; the rest are counted

// Bit 17 of a button field's /Ff flags in the PDF standard. A push button keeps no on or off
// state, so it can't stand in for a check box.
constexpr std::int64_t PUSH_BUTTON = 1 << 16;

int year_of(Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

// The field's own name: the last part of its qualified name, without the "#2" of a widget
// that shares it.
std::string partial(const std::string& key) {
    // "form[0].Page1[0].f1_80[0]#2" becomes "f1_80[0]".
    std::string name = key.substr(0, key.find('#'));
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string years_text(const std::vector<int>& years) {
    return fmt::format("{}", fmt::join(years, ", "));
}

// The years a blank read as `year` serves: a Schedule B revision stays in use until the IRS
// posts another; other forms serve the year printed on them.
std::vector<int> good_for(const std::string& kind, std::optional<int> year, Date today) {
    std::vector<int> out;
    if (year && kind == "941sb") {
        // A 2024 revision judged in 2026 gives 2024, 2025 and 2026. One dated after the current
        // year gives none, which judge reports separately.
        for (int y = *year; y <= year_of(today); ++y)
            out.push_back(y);
    } else if (year) {
        out.push_back(*year);
    }
    return out;
}

} // namespace

std::vector<std::string> missing_boxes(const std::string& kind, int year, const Document& doc) {
    // Several widgets may share a page and a name, so each entry holds a list. Pages count from 0
    // here and from 1 in the phrases.
    std::map<std::pair<int, std::string>, std::vector<Field>> on_page;
    for (auto& [key, f] : fields(doc))
        on_page[{f.page, partial(key)}].push_back(f);
    std::vector<std::string> out;
    for (const auto& w : official_forms::written_fields(kind, year)) {
        const int shown = w.page + 1;
        auto it = on_page.find({w.page, w.name});
        if (it == on_page.end()) {
            out.push_back(fmt::format("the box {} on page {}", w.name, shown));
            continue;
        }
        if (!w.button) {
            // One text field among those sharing the name is enough.
            const bool text = std::any_of(it->second.begin(), it->second.end(),
                                          [](const Field& f) { return f.type == "/Tx"; });
            if (!text)
                out.push_back(fmt::format("the text box {} on page {}", w.name, shown));
            continue;
        }
        // The states of all widgets sharing the name are pooled, so one offering /1 and another
        // offering /2 together satisfy a box that needs both.
        std::set<std::string> states;
        bool button = false;
        for (const Field& f : it->second)
            if (f.type == "/Btn" && !(f.flags & PUSH_BUTTON)) {
                button = true;
                states.insert(f.states.begin(), f.states.end());
            }
        if (!button) {
            out.push_back(fmt::format("the check box {} on page {}", w.name, shown));
            continue;
        }
        // Each absent state gets its own phrase, so one box can add several to the list.
        for (const auto& s : w.states)
            if (!states.count(s))
                out.push_back(
                    fmt::format("the check box {} on page {} with the state {}", w.name, shown, s));
    }
    return out;
}

// The year, revision and name are filled in even on a refusal, so the caller can still say which
// form it was. A usable blank has an empty reason and at least one year.
Judgement judge(const std::string& kind, const Document& doc, const std::vector<std::string>& texts,
                Date today, const std::optional<std::string>& data_dir,
                const official_forms::Shelf& shelf) {
    Judgement j;
    j.year = read_year(kind, texts);
    j.revision = read_revision(texts);
    j.name = j.year ? display_name(kind, j.year, j.revision) : label(kind);
    // Clears the years, so a refused blank never offers one.
    const auto refuse = [&j](std::string reason) {
        j.years.clear();
        j.reason = std::move(reason);
        return j;
    };
    // Has to come first, since the checks below read *j.year.
    if (!j.year)
        return refuse("its title doesn't say which year it is for");
    if (doc.page_count() > MAX_BLANK_PAGES)
        return refuse(
            fmt::format("it has {} pages, more than any of the agencies' forms", doc.page_count()));
    if (official_sources::is_draft(texts))
        return refuse("it is an early-release draft, and drafts are never used");

    const std::vector<int> accepted = official_forms::years_accepted(kind, data_dir, shelf);
    // Keeps the years that are both served by the blank and accepted by the program. If it serves
    // 2024 to 2026 and 2025 and 2026 are accepted, those two remain.
    for (int y : good_for(kind, j.year, today))
        if (std::find(accepted.begin(), accepted.end(), y) != accepted.end())
            j.years.push_back(y);
    if (j.years.empty()) {
        if (kind == "941sb" && *j.year > year_of(today))
            return refuse(fmt::format("its revision is dated {}, a year still to come", *j.year));
        return refuse(fmt::format("it is the form for {}, and Tallyworth fills {} for {} only "
                                  "(never on another year's blank)",
                                  *j.year, label(kind), years_text(accepted)));
    }
    // The registry names the one revision each year is filled on.
    const std::string wanted = official_forms::registry_revision(kind, shelf);
    // An empty registry revision means there is nothing to compare, so any revision passes.
    if (!wanted.empty() && j.revision != wanted)
        return refuse(fmt::format("it is {}, and Tallyworth fills the {} revision for {}",
                                  j.revision.empty() ? std::string("a form without a revision")
                                                     : "the " + j.revision + " revision",
                                  wanted, years_text(j.years)));
    // Asked before the box check; otherwise a copy without fields would be reported as lacking one
    // box after another.
    if (fields(doc).empty())
        return refuse("it has no boxes to type in: it is a copy for printing, not the agency's "
                      "fillable form");
    // The builder writes the same boxes whatever the year served, so the first one judges.
    const std::vector<std::string> missing = missing_boxes(kind, j.years.front(), doc);
    if (!missing.empty()) {
        // The smaller of the two counts keeps the range inside the list. Seven missing boxes give
        // five names and "and 2 more".
        std::vector<std::string> named(
            missing.begin(),
            missing.begin() + static_cast<std::ptrdiff_t>(std::min(NAMED, missing.size())));
        std::string list = fmt::format("{}", fmt::join(named, ", "));
        if (missing.size() > NAMED)
            list += fmt::format(" and {} more", missing.size() - NAMED);
        return refuse(fmt::format("it lacks {} that Tallyworth fills in", list));
    }
    return j;
}

} // namespace tw::form_updates
