#include "views/reports/as_filed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

#include "core/money.hpp"
#include "core/text.hpp"
#include "output/figures/kept.hpp"
#include "output/made_forms_watch.hpp"

namespace tw::views::reports_asfiled {

namespace {

namespace rp = tw::reports;

// How many rows of a table are named one by one before the rest are counted.
constexpr std::size_t ROWS_NAMED = 5;

std::string cell_words(const rp::Cell& c) {
    if (const auto* d = std::get_if<double>(&c))
        return money::grouped(*d);
    if (const auto* i = std::get_if<std::int64_t>(&c))
        return std::to_string(*i);
    if (const auto* t = std::get_if<std::string>(&c); t && !t->empty())
        return *t;
    return "none";
}

// A table's row by its first two cells of text ("XXX-XX-6701 Able"), or its place.
std::string row_name(const rp::CellRow& row, std::size_t at) {
    std::vector<std::string> words;
    for (const auto& c : row)
        if (const auto* t = std::get_if<std::string>(&c); t && !t->empty() && words.size() < 2)
            words.push_back(*t);
    return words.empty() ? fmt::format("row {}", at + 1) : text::join(words, " ");
}

// Each row of a section that reads otherwise now, in words.
void section_differs(const rp::Section& was, const rp::Section& is, std::vector<std::string>& out) {
    // Only figures are compared: a column's heading or a line's note worded otherwise is none.
    if (was.kind != is.kind || was.columns.size() != is.columns.size()) {
        out.push_back(was.heading + ": its columns read otherwise now");
        return;
    }
    if (was.rows.size() != is.rows.size()) {
        out.push_back(fmt::format("{}: {} filed, {} now", was.heading,
                                  text::counted(static_cast<int>(was.rows.size()), "row"),
                                  text::counted(static_cast<int>(is.rows.size()), "row")));
    } else {
        std::size_t named = 0, more = 0;
        for (std::size_t i = 0; i < was.rows.size(); ++i) {
            const auto& a = was.rows[i];
            const auto& b = is.rows[i];
            if (was.kind == rp::SectionKind::kv
                    ? std::equal(a.begin(),
                                 a.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min<std::size_t>(a.size(), 2)),
                                 b.begin(),
                                 b.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min<std::size_t>(b.size(), 2)))
                    : a == b)
                continue;
            if (named == ROWS_NAMED) {
                ++more;
                continue;
            }
            ++named;
            // A line of label and amount says both amounts; a table's row is named.
            if (was.kind == rp::SectionKind::kv && a.size() >= 2 && b.size() >= 2 && a[0] == b[0])
                out.push_back(cell_words(a[0]) + ": " + cell_words(a[1]) + " filed, " +
                              cell_words(b[1]) + " now");
            else
                out.push_back(was.heading + ", " + row_name(a, i) + ": reads otherwise now");
        }
        if (more)
            out.push_back(fmt::format("{}: {} more read otherwise now", was.heading,
                                      text::counted(static_cast<int>(more), "row")));
    }
    if (was.totals != is.totals)
        out.push_back(was.heading + ": the totals read otherwise now");
}

// What the sections of the return as filed say otherwise than today's, once its form's own
// figures read alike: their figures only, never a note, which may be worded otherwise or read by
// the day without any figure changing.
std::vector<std::string> rest_differs(const rp::Report& was, const rp::Report& is) {
    std::vector<std::string> out;
    const std::size_t n = std::max(was.sections.size(), is.sections.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= is.sections.size())
            out.push_back(was.sections[i].heading + ": not in today's worksheet");
        else if (i >= was.sections.size())
            out.push_back(is.sections[i].heading + ": not in the one filed");
        else
            section_differs(was.sections[i], is.sections[i], out);
    }
    return out;
}

} // namespace

std::optional<AsFiled> as_filed(db::Connection& conn, const db::Row& company,
                                const std::string& form, const std::string& key,
                                const rp::Report& now) {
    if (!now.form)
        return std::nullopt;
    auto kept = madeforms::kept_sheet(conn, company, form, key, *now.form);
    if (!kept)
        return std::nullopt;
    rp::Report filed;
    try {
        filed = rp::from_json(kept->sheet);
    } catch (const std::exception&) {
        return std::nullopt; // not a worksheet's record: today's is drawn
    }
    // The employer note the page puts first is today's, not the worksheet's own.
    const std::size_t skipped = now.employer_companies.empty() || now.notes.empty() ? 0 : 1;
    // The form's lines by their numbers ("line 2: ..."), its figures of no line of their own (the
    // record it keeps of the liability, the daily amounts) left out; a form whose figures have no
    // line numbers (the UIA report, Michigan's) is said by the worksheet's own words for them.
    std::vector<std::string> differs;
    for (auto& d : kept->differs)
        if (d.rfind("line ", 0) == 0)
            differs.push_back(std::move(d));
    if (differs.empty()) {
        differs = rest_differs(filed, now);
        if (differs.empty() && filed.form != now.form)
            differs.push_back("the form's figures read otherwise now");
    }
    if (differs.empty())
        return std::nullopt;
    filed.title = now.title;
    filed.subtitle = now.subtitle;
    filed.company = now.company;
    filed.demo = now.demo;
    filed.generated = now.generated;
    filed.employer_companies = now.employer_companies;
    if (skipped)
        filed.notes.insert(filed.notes.begin(), now.notes.front());
    return AsFiled{std::move(filed), kept->filed_on, std::move(differs), kept->fix};
}

namespace {

std::optional<AsFiled> read_w2s_filed(db::Connection& conn, const db::Row& company, int year) {
    std::optional<AsFiled> out;
    std::vector<std::string> fixes;
    // The W-2 returns of a year carry the same boxes: figured once for them all, and each text
    // kept compared with them once.
    std::optional<std::string> now;
    std::vector<std::pair<std::string, std::vector<std::string>>> compared;
    for (const char* form : {"w2", "miw2", "city5321", "city_annual"}) {
        auto kept = madeforms::kept_boxes(conn, company, form, std::to_string(year),
                                          now ? &*now : nullptr, &compared);
        if (!kept)
            continue;
        now = std::move(kept->now);
        if (kept->differs.empty())
            continue;
        if (!out) {
            out.emplace();
            out->filed_on = kept->filed_on;
        }
        // Each return keeps the same boxes: a box is named once.
        for (const auto& d : kept->differs)
            if (std::find(out->differs.begin(), out->differs.end(), d) == out->differs.end())
                out->differs.push_back(d);
        if (std::find(fixes.begin(), fixes.end(), kept->fix) == fixes.end())
            fixes.push_back(kept->fix);
    }
    if (out)
        out->fix = text::join(fixes, "; ");
    return out;
}

} // namespace

std::optional<AsFiled> w2s_filed(db::Connection& conn, const db::Row& company, int year) {
    // Drawn on every view of the worksheet: what differs is kept while the data stands, as the
    // worksheet is (its sentences name each person by name and masked SSN, never the SSN).
    static rp::StandingMemo<std::optional<AsFiled>> memo;
    return rp::while_standing(memo, conn, fmt::format("{}\n{}", year, rp::row_asked(company)),
                              [&] { return read_w2s_filed(conn, company, year); });
}

std::string lead_sentence(const AsFiled& f, bool showing_now, const std::string& filed_day) {
    const std::string what = text::join(f.differs, "; ");
    if (showing_now)
        return "These are today's figures, not the return marked filed on " + filed_day +
               ", which said otherwise: " + what + ". It needs " + f.fix + ".";
    return "This is the return as marked filed on " + filed_day +
           ". Today's figures differ: " + what + ". It needs " + f.fix +
           ": open today's figures to prepare it.";
}

} // namespace tw::views::reports_asfiled
