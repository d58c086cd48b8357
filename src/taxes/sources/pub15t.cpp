/*
 * Reads the annual percentage-method tables out of Publication 15-T, line by line from the first
 * page that carries all of them. Each heading selects a filing status, and each row line after it
 * holds two halves, one for the standard schedule and one for the Step 2 schedule. Once the rows
 * are in, both schedules of each status are checked for length and a zero start. The draft mark,
 * cover year and Worksheet 1A amounts come from the pages read up to and including the table page.
 * Any failed check throws, so a partly read table is never returned.
 */
#include "taxes/sources/pub15t.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "core/text.hpp"
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/match.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::official_sources {

namespace {

constexpr const char* SOURCE = "Publication 15-T";

// The key names the status in the result; the heading is the exact text looked for on the page.
struct Status {
    const char* key;
    const char* heading;
};
// The order counts: the first heading of a line wins, the checks run in it, and the last
// schedule's last row ends the table.
constexpr std::array<Status, 3> STATUSES{{
    {"married_jointly", "Married Filing Jointly"},
    {"single", "Single or Married Filing Separately"},
    {"head_of_household", "Head of Household"},
}};

// Matches dollar amounts and percentages, such as "$1,234.50" and "22%". Bare numbers and words
// are passed over, so they don't change a line's token count.
const std::string TOKEN = R"(\$[0-9,]+(?:\.[0-9]+)?|[0-9]+(?:\.[0-9]+)?%)";

[[noreturn]] void fail(const std::string& what) {
    throw SourceError(fmt::format("{}: {}", SOURCE, what));
}

// Title, schedule caption and all three headings must stand on the same page; a page that only
// mentions some of them is not taken for the table.
bool is_table_page(const std::string& t) {
    if (!contains(R"(Percentage Method Tables\s+for\s+Automated\s+Payroll)", t))
        return false;
    if (t.find("STANDARD Withholding Rate Schedules") == std::string::npos)
        return false;
    for (const auto& s : STATUSES)
        if (t.find(s.heading) == std::string::npos)
            return false;
    return true;
}

// Adds an empty entry for a new key at the end, which keeps the order of first appearance. The
// reference holds only until the next new key, because growing the vector may move the entries.
std::vector<BracketRow>& rows_of(Schedules& map, const std::string& key) {
    for (auto& [k, rows] : map)
        if (k == key)
            return rows;
    return map.emplace_back(key, std::vector<BracketRow>{}).second;
}

// Looks up without adding, so a status whose heading never led a line is counted as having no
// rows.
const std::vector<BracketRow>* find_rows(const Schedules& map, const std::string& key) {
    for (const auto& [k, rows] : map)
        if (k == key)
            return &rows;
    return nullptr;
}

bool dollars(const std::string& tok) {
    return !tok.empty() && tok.front() == '$';
}
bool percent(const std::string& tok) {
    return !tok.empty() && tok.back() == '%';
}

// A dollar token's amount; nothing for one without a digit ("$,").
std::optional<nlohmann::ordered_json> amount(const std::string& tok) {
    try {
        return num(money(tok));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// Reads one half of a row line: `at`, `base` and `pct` index the tokens of the half. A token of
// the wrong kind where an amount or the rate is read fails with `layout` and the line.
void add_row(std::vector<BracketRow>& rows, const std::vector<std::string>& t, std::size_t at,
             std::size_t base, std::size_t pct, const std::string& layout,
             const std::string& line) {
    // Only the three tokens used are checked; the others in the half are skipped unread.
    if (!dollars(t[at]) || !dollars(t[base]) || !percent(t[pct]))
        fail(layout + text::quoted(line));
    auto a = amount(t[at]), b = amount(t[base]);
    if (!a || !b)
        fail(layout + text::quoted(line));
    rows.push_back({*a, *b, rate(t[pct])});
}

P15T parse(const std::string& data) {
    PdfPages reader(data);
    std::vector<std::string> read;
    std::optional<std::string> table;
    // The page is kept in `read` before the test, so the table page itself is also searched for
    // the worksheet sentence.
    while (auto page = reader.next()) {
        read.push_back(*page);
        if (is_table_page(*page)) {
            table = *page;
            break;
        }
    }
    P15T out;
    out.draft = is_draft(read);
    if (!table)
        fail("the annual percentage-method table page was not found.");

    const auto title =
        find_first(R"((20[0-9][0-9])\s+Percentage Method Tables\s+for\s+Automated)", *table);
    if (!title)
        fail("the table year was not found.");
    out.year = whole((*title)[1]);

    std::string cover;
    for (std::size_t i = 0; i < read.size() && i < 3; ++i)
        cover += (i ? " " : "") + read[i];
    // A cover without the phrase is accepted; only a year that contradicts the table's fails.
    if (const auto use = find_first(R"(For use in (20[0-9][0-9]))", cover);
        use && whole((*use)[1]) != out.year)
        fail(fmt::format("cover says {} but the tables say {}.", (*use)[1], out.year));

    const Status* current = nullptr;
    std::size_t from = 0;
    // At the last line `to` is the text's size, so `from` ends up one past it and the loop stops.
    while (from <= table->size()) {
        std::size_t to = table->find('\n', from);
        if (to == std::string::npos)
            to = table->size();
        const std::string line = table->substr(from, to - from);
        from = to + 1;

        const Status* heading = nullptr;
        for (const auto& s : STATUSES)
            if (line.find(s.heading) != std::string::npos) {
                heading = &s;
                break;
            }
        if (heading) {
            // Both schedules are emptied, so if a heading comes again, the rows after its last
            // appearance are the ones that stand.
            current = heading;
            rows_of(out.standard, current->key).clear();
            rows_of(out.step2, current->key).clear();
            continue;
        }
        if (!current)
            continue;
        std::vector<std::string> t;
        for (const auto& m : find_all(TOKEN, line))
            t.push_back(m[0]);
        // Five tokens a half: "$100 $200 $5.00 10% $100 $50 $100 $2.50 10% $50" gives the standard
        // row 100, 5, 0.1 and the Step 2 row 50, 2.5, 0.1.
        if (t.size() == 10) {
            const std::string layout = "an unexpected row layout: ";
            add_row(rows_of(out.standard, current->key), t, 0, 2, 3, layout, line);
            add_row(rows_of(out.step2, current->key), t, 5, 7, 8, layout, line);
        } else if (t.size() == 8) {
            const std::string layout = "an unexpected last-row layout: ";
            add_row(rows_of(out.standard, current->key), t, 0, 1, 2, layout, line);
            add_row(rows_of(out.step2, current->key), t, 4, 5, 6, layout, line);
            // Lines below the finished table are ignored from here on; otherwise a percentage in
            // them would be taken for a broken row.
            if (current == &STATUSES.back())
                current = nullptr;
        } else {
            // A line with another token count is passed over as plain text unless it holds a
            // percentage, which marks it as a row that must not be lost silently.
            for (const auto& tok : t)
                if (percent(tok))
                    fail("a table row could not be read: " + text::quoted(line));
        }
    }

    for (const auto& s : STATUSES) {
        // The pairs hold pointers, so the change to the first row below reaches `out` itself.
        for (auto [map, name] : {std::pair{&out.standard, "standard"}, {&out.step2, "Step 2"}}) {
            const auto* rows = find_rows(*map, s.key);
            const std::size_t n = rows ? rows->size() : 0;
            if (n < 4)
                fail(fmt::format("the {} schedule for {} has {} rows.", name, s.key, n));
            // The key exists once four rows are counted, so rows_of adds nothing here.
            auto& first = rows_of(*map, s.key).front();
            if (first.at_least != 0 || first.rate != 0)
                fail(fmt::format("the {} schedule for {} does not start at $0.", name, s.key));
            // Only the start and the rate were checked; the base tax is set to zero whatever was
            // read.
            first = {0, 0, 0};
        }
    }

    // Group 1 is the amount for married filing jointly, group 2 the one for everyone else.
    const auto adj = find_first(
        R"(Enter \$([0-9,]+) if the taxpayer is married\s+filing\s+jointly or \$([0-9,]+)\s+otherwise)",
        text::join(read, " "));
    if (!adj)
        fail("the Worksheet 1A Step 2 adjustment amounts were not found.");
    // The pattern also accepts commas without a digit; a conversion that throws invalid_argument
    // is reported like a missing sentence.
    try {
        out.adjustment_married_jointly = whole_dollars((*adj)[1]);
        out.adjustment_other = whole_dollars((*adj)[2]);
    } catch (const std::invalid_argument&) {
        fail("the Worksheet 1A Step 2 adjustment amounts were not found.");
    }
    return out;
}

nlohmann::ordered_json schedules_json(const Schedules& map) {
    // Starts as an object, so an empty map is written as {} and not as null.
    auto out = nlohmann::ordered_json::object();
    for (const auto& [key, rows] : map) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& r : rows) {
            // The first row is read as [0, 0, 0]: three integers.
            if (list.empty())
                list.push_back({0, 0, 0});
            else
                list.push_back({r.at_least, r.base_tax, r.rate});
        }
        out[key] = list;
    }
    return out;
}

} // namespace

P15T parse_p15t(const std::string& data) {
    return reading(SOURCE, [&] { return parse(data); });
}

nlohmann::ordered_json to_json(const P15T& r) {
    nlohmann::ordered_json j;
    j["year"] = r.year;
    j["draft"] = r.draft;
    j["standard"] = schedules_json(r.standard);
    j["step2"] = schedules_json(r.step2);
    // Each inner pair begins with a string, so the nested braces build an object, not an array of
    // arrays.
    j["adjustment"] = {{"married_jointly", r.adjustment_married_jointly},
                       {"other", r.adjustment_other}};
    return j;
}

} // namespace tw::official_sources
