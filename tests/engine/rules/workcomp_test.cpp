// Workers' compensation: the class rows typed on Company Setup, the stored class list read
// back, and the policy year that holds a day, renewed each year on the month and day of the
// policy's start.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <optional>

#include "core/dates.hpp"
#include "engine/rules/workcomp.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

// Selecting one bound value gives a row with the single column wc_policy_start, so no company
// table is needed. A SELECT without FROM yields exactly one row, which is why the result is
// dereferenced unchecked. The connection ends with this function while the row goes on, so the
// tests rely on the row holding its own values.
db::Row company_with_start(const std::string& start) {
    auto c = db::connect(":memory:");
    return *c.query_one("SELECT ? AS wc_policy_start", {start});
}

// Only the month and day of the start choose the year, which runs to the day before the next
// anniversary. With a start of 2019-07-01 and the day 2025-03-10, July 1 of 2025 is still ahead,
// so the year began on 2024-07-01 and ends on 2025-06-30.
TEST(PolicyYear, TheYearHoldingTheDayFromTheStartsMonthAndDay) {
    struct Case {
        // Kept as text, since some cases hold a start that is empty or no date at all.
        const char* start;
        const char* today;
        // Both ends belong to the policy year: a day equal to the first or the last one is inside
        // it.
        const char* first;
        const char* last;
    };
    const std::vector<Case> cases = {
        {"2019-07-01", "2025-03-10", "2024-07-01", "2025-06-30"},
        {"2019-07-01", "2025-06-30", "2024-07-01", "2025-06-30"},
        // on the anniversary itself the new year has begun
        {"2019-07-01", "2025-07-01", "2025-07-01", "2026-06-30"},
        {"2019-01-01", "2025-08-08", "2025-01-01", "2025-12-31"},
        // a start in the future still gives the year holding today
        {"2031-10-01", "2025-05-05", "2024-10-01", "2025-09-30"},
        {"2023-12-31", "2025-12-31", "2025-12-31", "2026-12-30"},
        // February 29 begins on March 1 in the years without it
        {"2024-02-29", "2024-06-01", "2024-02-29", "2025-02-28"},
        {"2024-02-29", "2025-02-15", "2024-02-29", "2025-02-28"},
        {"2024-02-29", "2025-06-01", "2025-03-01", "2026-02-28"},
        // the year that began on March 1 ends the day before February 29 begins the next, so
        // no day lies in two policy years
        {"2024-02-29", "2028-02-28", "2027-03-01", "2028-02-28"},
        {"2024-02-29", "2027-02-28", "2026-03-01", "2027-02-28"},
        {"2024-02-29", "2027-03-01", "2027-03-01", "2028-02-28"},
        {"2024-02-29", "2028-02-29", "2028-02-29", "2029-02-28"},
        // no start, or no real date: the calendar year
        {"", "2025-05-05", "2025-01-01", "2025-12-31"},
        {"2025-13-01", "2025-05-05", "2025-01-01", "2025-12-31"},
        {"July 1", "2026-12-28", "2026-01-01", "2026-12-31"},
    };
    for (const auto& c : cases) {
        const auto [first, last] =
            workcomp::policy_year(company_with_start(c.start), dates::parse_date(c.today));
        // Compared as ISO text, so a failure prints readable dates; the start and the day are
        // added because one loop runs all the cases.
        EXPECT_EQ(dates::iso(first), c.first) << c.start << " " << c.today;
        EXPECT_EQ(dates::iso(last), c.last) << c.start << " " << c.today;
    }
}

// Walks from the year holding 2024-01-15 through twelve more. For the start 2024-02-29 that goes
// from 2023-03-01 to the year beginning 2035-03-01, and so passes the years that begin on a real
// February 29: 2024, 2028 and 2032.
TEST(PolicyYear, ConsecutiveYearsTileWithoutGapOrOverlap) {
    for (const char* start : {"2024-02-29", "2019-07-01", "2023-12-31", "2020-03-01"}) {
        const auto company = company_with_start(start);
        auto [first, last] = workcomp::policy_year(company, dates::parse_date("2024-01-15"));
        for (int n = 0; n < 12; ++n) {
            const auto next = workcomp::policy_year(company, last + std::chrono::days{1});
            // A later first day would leave a gap, an earlier one would put a day into two years.
            EXPECT_EQ(next.first, last + std::chrono::days{1}) << start << " " << dates::iso(last);
            // The last day must still give the year it closes. With the start 2020-03-01 the first
            // year ends on 2024-02-29, and asking for that leap day has to return 2023-03-01
            // again.
            EXPECT_EQ(workcomp::policy_year(company, last).first, first) << start;
            // Both ends move on together, after the checks that need the old ones.
            first = next.first;
            last = next.second;
        }
    }
}

// The rows as Company Setup posts them: field name to text, an absent field reads as nothing.
using Form = std::map<std::string, std::string>;
using Errors = std::vector<std::pair<std::string, std::string>>;

// Feeds the form reader through a lookup by field name, so no web request is needed. The lookup
// refers to the caller's map, which may be a temporary, so it is good only while from_form runs.
workcomp::FormRead read_rows(const Form& f) {
    return workcomp::from_form([&](const std::string& k) -> std::optional<std::string> {
        auto it = f.find(k);
        // A field that was not posted gives no value, which is distinct from one posted empty.
        // With the empty form of the first case every lookup ends here.
        if (it == f.end())
            return std::nullopt;
        return it->second;
    });
}

// Puts a whole list into one text, "code|name|rate" joined by "; ", so that content and order are
// compared at once. A class 8832 without name or rate reads "8832||0". Nothing is escaped, so the
// cases keep "|" and ";" out of codes and names.
std::string listed(const std::vector<workcomp::Class>& list) {
    std::string out;
    for (const auto& c : list)
        out += (out.empty() ? "" : "; ") + c.code + "|" + c.name + "|" + fmt::format("{}", c.rate);
    return out;
}

// The common end of every rate error. Before it stands "Workers' comp class" with the code, or
// "Workers' comp row" with the number when the code is missing.
const std::string RATE_SAID =
    ": the rate is dollars per $100 of payroll, from 0 to 100 (like 0.35).";

// A row becomes a class only if none of its boxes is refused; a wholly blank row gives neither
// class nor error, and a blank rate beside a code counts as 0.
TEST(ClassRows, EachRowTakenOrRefusedWithOneSentence) {
    struct Case {
        const char* what;
        Form form;
        std::string classes;
        // Pairs of field name and sentence, by row and, within a row, the code box before the rate
        // box.
        Errors errors;
    };
    // White space is tidied before the cut: "12345678901 345" has 15 characters, and its first 12
    // are eleven digits and the blank, which then stays. "$1,000" reads as a number but lies above
    // 100, while "0,35" fails for its comma. A code counts as typed twice only against rows
    // already taken.
    const std::vector<Case> cases = {
        {"nothing typed", {}, "", {}},
        {"a code in row 3 is the first class", {{"wc_code_3", "8832"}}, "8832||0", {}},
        {"a name without a code",
         {{"wc_name_2", "Drivers"}, {"wc_code_3", "7219"}},
         "7219||0",
         {{"wc_code_2", "Workers' comp row 2: type the class code (like 8832)."}}},
        {"a rate without a code",
         {{"wc_rate_4", "1.2"}},
         "",
         {{"wc_code_4", "Workers' comp row 4: type the class code (like 8832)."}}},
        {"blanks only are a blank row", {{"wc_code_1", " \t"}, {"wc_rate_1", " \t "}}, "", {}},
        {"runs of white space, Unicode ones too, become one blank",
         {{"wc_code_1", "  88 \u00a0\u202f 32 "},
          {"wc_name_1", "Office\u3000\u2003staff"},
          {"wc_code_2", "8832"}},
         "88 32|Office staff|0; 8832||0",
         {}},
        {"a code is cut to 12 characters and a name to 60",
         {{"wc_code_1", "ABCDEFGHIJKLMNOP"}, {"wc_name_1", std::string(70, 'n')}},
         "ABCDEFGHIJKL|" + std::string(60, 'n') + "|0",
         {}},
        {"a cut right after a blank keeps the blank",
         {{"wc_code_1", "12345678901 345"}},
         "12345678901 ||0",
         {}},
        {"cut in characters, never in bytes",
         {{"wc_code_1", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                        "\u00e9"}},
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9||0",
         {}},
        {"the ends of the range are taken",
         {{"wc_code_1", "A"}, {"wc_rate_1", "0"}, {"wc_code_2", "B"}, {"wc_rate_2", "100"}},
         "A||0; B||100",
         {}},
        // A rate takes no sign, as every rate box reads.
        {"a rate of minus nought is refused",
         {{"wc_code_1", "A"}, {"wc_rate_1", "-0"}},
         "",
         {{"wc_rate_1", "Workers' comp class A" + RATE_SAID}}},
        {"just outside the range is refused",
         {{"wc_code_1", "A"}, {"wc_rate_1", "-0.01"}, {"wc_code_2", "B"}, {"wc_rate_2", "100.01"}},
         "",
         {{"wc_rate_1", "Workers' comp class A" + RATE_SAID},
          {"wc_rate_2", "Workers' comp class B" + RATE_SAID}}},
        {"a dollar sign reads and a comma stands only between thousands, never for a point",
         {{"wc_code_1", "A"},
          {"wc_rate_1", "$1,000"},
          {"wc_code_2", "B"},
          {"wc_rate_2", "0,35"},
          {"wc_code_3", "C"},
          {"wc_rate_3", " $2.15 "},
          {"wc_code_4", "D"},
          {"wc_rate_4", "1,5"}},
         "C||2.15",
         {{"wc_rate_1", "Workers' comp class A" + RATE_SAID},
          {"wc_rate_2", "Workers' comp class B" + RATE_SAID},
          {"wc_rate_4", "Workers' comp class D" + RATE_SAID}}},
        // "$" or "," alone were taken for a blank box, a rate of 0.
        {"a dollar sign or a comma alone is typed, and no rate",
         {{"wc_code_1", "A"},
          {"wc_rate_1", "$"},
          {"wc_code_2", "B"},
          {"wc_rate_2", ","},
          {"wc_code_3", "C"},
          {"wc_rate_3", " $ , "},
          {"wc_code_4", "D"},
          {"wc_rate_4", "  "}},
         "D||0",
         {{"wc_rate_1", "Workers' comp class A" + RATE_SAID},
          {"wc_rate_2", "Workers' comp class B" + RATE_SAID},
          {"wc_rate_3", "Workers' comp class C" + RATE_SAID}}},
        {"an exponent, blanks inside, letters, inf and nan are no rate",
         {{"wc_code_1", "A"},
          {"wc_rate_1", "1e-1"},
          {"wc_code_2", "B"},
          {"wc_rate_2", "1 5"},
          {"wc_code_3", "C"},
          {"wc_rate_3", "abc"},
          {"wc_code_4", "D"},
          {"wc_rate_4", "inf"},
          {"wc_code_5", "E"},
          {"wc_rate_5", "nan"},
          {"wc_code_6", "F"},
          {"wc_rate_6", "1e999"}},
         "",
         {{"wc_rate_1", "Workers' comp class A" + RATE_SAID},
          {"wc_rate_2", "Workers' comp class B" + RATE_SAID},
          {"wc_rate_3", "Workers' comp class C" + RATE_SAID},
          {"wc_rate_4", "Workers' comp class D" + RATE_SAID},
          {"wc_rate_5", "Workers' comp class E" + RATE_SAID},
          {"wc_rate_6", "Workers' comp class F" + RATE_SAID}}},
        {"a sign refused, and a point with digits on one side only",
         {{"wc_code_1", "A"},
          {"wc_rate_1", "+1.5"},
          {"wc_code_2", "B"},
          {"wc_rate_2", ".5"},
          {"wc_code_3", "C"},
          {"wc_rate_3", "5."},
          {"wc_code_4", "D"},
          {"wc_rate_4", "."}},
         "B||0.5; C||5",
         {{"wc_rate_1", "Workers' comp class A" + RATE_SAID},
          {"wc_rate_4", "Workers' comp class D" + RATE_SAID}}},
        {"the same code again is refused on its code",
         {{"wc_code_2", "8832"}, {"wc_rate_2", "1"}, {"wc_code_5", "8832"}, {"wc_rate_5", "2"}},
         "8832||1",
         {{"wc_code_5", "Workers' comp class code 8832 is typed twice."}}},
        {"a refused row's code doesn't block a later row",
         {{"wc_code_2", "8832"}, {"wc_rate_2", "x"}, {"wc_code_5", "8832"}, {"wc_rate_5", "2"}},
         "8832||2",
         {{"wc_rate_2", "Workers' comp class 8832" + RATE_SAID}}},
        // Each box says its own sentence beside itself: nothing typed in a row is dropped unread.
        {"typed twice with a bad rate: a sentence beside each box",
         {{"wc_code_1", "8832"}, {"wc_code_2", "8832"}, {"wc_rate_2", "x"}},
         "8832||0",
         {{"wc_code_2", "Workers' comp class code 8832 is typed twice."},
          {"wc_rate_2", "Workers' comp class 8832" + RATE_SAID}}},
        {"a rate typed without its code: a sentence beside each box",
         {{"wc_rate_3", "1e1"}},
         "",
         {{"wc_code_3", "Workers' comp row 3: type the class code (like 8832)."},
          {"wc_rate_3", "Workers' comp row 3" + RATE_SAID}}},
        {"codes differing in letter case are two classes",
         {{"wc_code_1", "ab1"}, {"wc_code_2", "AB1"}},
         "ab1||0; AB1||0",
         {}},
    };
    for (const auto& c : cases) {
        const auto read = read_rows(c.form);
        // Classes and errors are both checked, so a row that disappeared without a sentence would
        // fail here or below.
        EXPECT_EQ(listed(read.classes), c.classes) << c.what;
        EXPECT_EQ(read.errors, c.errors) << c.what;
    }
}

// Follows two rows from the form to the stored text: one with a long fraction and a letter outside
// ASCII, one without a name and with a whole rate.
TEST(ClassRows, ARateIsKeptAtFullPrecisionAndStoredAsItsShortestText) {
    const auto read = read_rows({{"wc_code_1", "8810"},
                                 {"wc_name_1", "Caf\u00e9"},
                                 {"wc_rate_1", "0.123456789"},
                                 {"wc_code_2", "5403"},
                                 {"wc_rate_2", "5"}});
    // Stops the test here on a wrong count, since the next line indexes into the list.
    ASSERT_EQ(read.classes.size(), 2u);
    // Exact equality on purpose: rounding the rate to any fewer decimals would fail.
    EXPECT_EQ(read.classes[0].rate, 0.123456789);
    EXPECT_EQ(workcomp::to_stored(read.classes),
              "[{\"code\": \"8810\", \"name\": \"Caf\\u00e9\", \"rate\": 0.123456789}, "
              "{\"code\": \"5403\", \"name\": \"\", \"rate\": 5.0}]");
}

// No value is bound as NULL and an empty string as empty text, so the two kinds of unset column
// can be told apart.
db::Row company_with_classes(const std::optional<std::string>& stored) {
    auto c = db::connect(":memory:");
    return *c.query_one("SELECT ? AS wc_classes", {stored ? db::Value(*stored) : db::Value()});
}

// Reading never fails on bad content: a text that is no JSON list gives no classes, and an
// unusable element is passed over alone.
TEST(StoredClasses, ReadLenientlyInOrder) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::string classes;
    };
    const std::vector<Case> cases = {
        {"empty", std::string(), ""},
        {"null", std::nullopt, ""},
        {"not JSON", std::string("[{"), ""},
        {"an object, not a list", std::string(R"({"code": "8810"})"), ""},
        {"skipped elements keep the others' order",
         std::string(R"([{"code": "  "}, {"name": "x"}, 7, "8810", {"code": "9001", "rate": 2.5},)"
                     R"( {"code": " 8810 ", "name": " Clerical\u00a0", "rate": null},)"
                     R"( {"code": "5403", "rate": 0}])"),
         "9001||2.5; 8810|Clerical|0; 5403||0"},
        {"what Company Setup writes reads back",
         std::string(R"([{"code": "8832 ", "name": "Caf\u00e9", "rate": 5.0}])"),
         "8832|Caf\u00e9|5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed(workcomp::classes(company_with_classes(c.stored))), c.classes) << c.what;
}

} // namespace
} // namespace tw
