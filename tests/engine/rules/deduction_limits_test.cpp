// The deduction types and their tables, and the yearly dollar limit of each limit group with the
// age catch-ups: figures of the 2026 IRS limits (elective 24,500 with 8,000 at 50+ and 11,250 at
// 60-63; SIMPLE 17,000 / 18,100 with 4,000 / 3,850 at 50+ and 5,250 at 60-63; HSA 4,400 self-only
// and 8,750 family with 1,000 at 55+).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/rules/benefits.hpp"
#include "engine/rules/limits.hpp"
#include "rows.hpp"

namespace bf = tw::benefits;
using json = nlohmann::ordered_json;

namespace {

// The table is parsed once, on the first call, and handed out as a const reference, so the yearly
// limit cases read the same figures and none can change them for the next. A case that needs a
// figure left out or set to 0 has to bring its own table, as MissingTableFiguresCountAsZero does.
// SIMPLE has two bases, each with its own 50+ figure, but a single 60-63 figure.
const json& limits_2026() {
    static const json tt = json::parse(R"({"retirement_limits": {"elective_deferral": 24500,
        "catchup_50": 8000, "catchup_60_63": 11250, "simple": 17000, "simple_applicable": 18100,
        "simple_catchup_50": 4000, "simple_catchup_50_applicable": 3850,
        "simple_catchup_60_63": 5250}, "hsa_limits": {"self_only": 4400, "family": 8750,
        "catchup_55": 1000}})");
    return tt;
}

} // namespace

// The rows stand in the order of bf::TYPES and bf::TYPE_LABELS, because both are compared by
// position. A type added in the middle of those tables needs its row at the same place here.
TEST(DeductionTypes, EachTypeHasItsColumnLabelAndGroup) {
    struct Case {
        const char* type;
        const char* column;
        // No value means the type belongs to no yearly limit group, as with pretax_125 and
        // posttax. That differs from a group whose limit cannot be figured, which group_limit
        // reports.
        std::optional<std::string> group;
    };
    const std::vector<Case> cases = {
        {"pretax_401k", "ded_401k", "elective"},   {"pretax_125", "ded_125", std::nullopt},
        {"posttax", "ded_post", std::nullopt},     {"pretax_403b", "ded_403b", "elective"},
        {"simple_ira", "ded_simple", "simple"},    {"roth_401k", "ded_roth401k", "elective"},
        {"roth_403b", "ded_roth403b", "elective"}, {"hsa_pretax", "ded_hsa", "hsa"},
    };
    // This stops the test rather than only marking a failure, since the loop below indexes TYPES
    // by the position of each case and would read past the end of a shorter table. It also makes a
    // new type fail until it has a row here.
    ASSERT_EQ(bf::TYPES.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(bf::TYPES[i], c.type);
        EXPECT_EQ(bf::TYPE_LABELS[i].first, c.type);
        EXPECT_EQ(bf::type_column(c.type), c.column) << c.type;
        EXPECT_EQ(bf::group_of(c.type), c.group) << c.type;
        // Only the presence of a label is required, so its wording can change without touching
        // this test.
        EXPECT_TRUE(bf::type_label(c.type)) << c.type;
    }
    // A type that is not in the table gives an empty answer from both lookups instead of an
    // exception, so callers have to test the result before using it.
    EXPECT_FALSE(bf::type_column("support"));
    EXPECT_FALSE(bf::group_of("support"));
    // the HSA group counts the employer's contribution with the employee's own
    ASSERT_TRUE(bf::find_group("hsa"));
    // Vectors compare element by element in order, so the employee's column has to stay ahead of
    // the employer's.
    EXPECT_EQ(bf::find_group("hsa")->columns, (std::vector<std::string>{"ded_hsa", "er_hsa"}));
    EXPECT_EQ(bf::find_group("elective")->label, "401(k)/403(b) elective deferral");
    // An unknown group is simply not found. YearlyLimitOfEachGroup passes the same name to
    // group_limit and expects no limit.
    EXPECT_FALSE(bf::find_group("other"));
}

TEST(DeductionTypes, MoneyInExplanationsDropsOnlyZeroCents) {
    const std::vector<std::pair<double, const char*>> cases = {
        {24500, "24,500"}, {3850.5, "3,850.50"},         {0.5, "0.50"}, {1000, "1,000"},
        {0, "0"},          {1234567.89, "1,234,567.89"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(bf::money_words(v), text) << v;
}

// The age reached by December 31 is the year figured less the birth year, 2026 - 1976 = 50,
// whatever the month and day. The catch-ups rest on it, so a person's limit is the same on every
// pay date of a year.
TEST(DeductionLimits, AgeAtYearEndCountsFromJanuaryFirst) {
    EXPECT_EQ(bf::age_at_year_end("1976-12-31", 2026), 50);
    // A time after the date does not get in the way of reading it.
    EXPECT_EQ(bf::age_at_year_end("1976-12-31 00:00:00", 2026), 50);
    // 2026 has no February 29, yet the age is still 50, since the birthday itself plays no part at
    // year end.
    EXPECT_EQ(bf::age_at_year_end("1976-02-29", 2026), 50);
    EXPECT_EQ(bf::age_at_year_end("", 2026), std::nullopt);
    // Only dates written year first are read. Anything else gives no age, which is not the same as
    // age 0; group_limit then grants no catch-up.
    EXPECT_EQ(bf::age_at_year_end("12/31/1976", 2026), std::nullopt);
    EXPECT_EQ(bf::age_at_year_end("1977-02-29", 2026), std::nullopt); // no such day
}

// Unlike the year-end age, this one drops a year while the birthday is still to come: 2026 - 2008
// = 18, but on June 14 a June 15 birthday leaves 17. For February 29, 2028 - 2008 = 20 holds from
// February 29 of that leap year and is 19 the day before.
TEST(DeductionLimits, ExactAgeTurnsOnTheBirthdayAndFebruary29OnMarch1) {
    struct Case {
        const char* birth;
        const char* on;
        // No value is expected when either of the two dates cannot be read.
        std::optional<int> age;
    };
    const std::vector<Case> cases = {
        {"2008-06-15", "2026-06-14", 17}, // the day before the 18th birthday
        {"2008-06-15", "2026-06-15", 18},
        {"2008-02-29", "2026-02-28", 17}, // no February 29 in 2026: the new age comes March 1
        {"2008-02-29", "2026-03-01", 18},
        {"2008-02-29", "2028-02-28", 19},
        {"2008-02-29", "2028-02-29", 20}, // a leap year has the birthday itself
        {"", "2026-03-01", std::nullopt},
        {"2008-02-29", "soon", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bf::age_on(c.birth, c.on), c.age) << c.birth << " on " << c.on;
}

// Every case figures the year 2026; the age is the one reached in 2026.
TEST(DeductionLimits, YearlyLimitOfEachGroup) {
    // The employee and company are written as JSON and turned into rows by row(), so a case names
    // just the columns it is about. A column left out is part of the test: it shows what the rule
    // does when nothing was entered.
    struct Case {
        const char* what;
        const char* group;
        const char* emp;
        const char* company;
        // No value means the limit is unknown, while 0 is a real limit that leaves no room. More
        // paid elsewhere than the limit gives 0; an HSA without a usable coverage gives no value.
        std::optional<double> limit;
        // The explanation is compared whole. Elective text names the amount of the catch-up, while
        // the SIMPLE and HSA texts name only its age band.
        const char* why;
    };
    // The cases sit on both sides of each age step: 49 and 50, 59 and 60, 63 and 64, 54 and 55.
    // The 60-63 catch-up replaces the 50+ one and is not added to it, so age 62 gives 35,750 and
    // not 24,500 + 8,000 + 11,250 = 43,750. At 64 the smaller figure returns.
    const std::vector<Case> cases = {
        // 24,500 + 11,250 = 35,750
        {"elective, 62", "elective", R"({"birth_date": "1964-05-01"})", "{}", 35750,
         "$24,500 + age 60-63 catch-up $11,250"},
        // 24,500 + 8,000 - 1,000 = 31,500
        {"elective, 55, 1,000 elsewhere this year", "elective",
         R"({"birth_date": "1971-05-01", "ret_other_ytd": 1000, "ret_other_year": 2026})", "{}",
         31500, "$24,500 + age 50+ catch-up $8,000 - $1,000 at another employer"},
        // 24,500 + 8,000 = 32,500
        {"elective, 64", "elective", R"({"birth_date": "1962-05-01"})", "{}", 32500,
         "$24,500 + age 50+ catch-up $8,000"},
        {"elective, 55, no catch-up", "elective",
         R"({"birth_date": "1971-05-01", "ret_catchup": "no"})", "{}", 24500, "$24,500"},
        // 18,100 + 3,850 = 21,950
        {"simple applicable, 52", "simple", R"({"birth_date": "1974-05-01"})",
         R"({"simple_plan_kind": "applicable"})", 21950, "$18,100 + age 50+ catch-up"},
        // 17,000 + 5,250 = 22,250
        {"simple standard, 61", "simple", R"({"birth_date": "1965-05-01"})", "{}", 22250,
         "$17,000 + age 60-63 catch-up"},
        // 8,750 + 1,000 = 9,750
        {"hsa family, 56", "hsa", R"({"birth_date": "1970-05-01", "hsa_coverage": "family"})", "{}",
         9750, "$8,750 family + age 55+ catch-up"},
        {"hsa self, no birth date", "hsa", R"({"hsa_coverage": "self"})", "{}", 4400,
         "$4,400 self-only"},
        {"hsa not set", "hsa", R"({"birth_date": "1970-05-01"})", "{}", std::nullopt, ""},
        // born December 31: 50 for the whole of 2026, so from a check paid January 2
        {"elective, born Dec 31", "elective", R"({"birth_date": "1976-12-31"})", "{}", 32500,
         "$24,500 + age 50+ catch-up $8,000"},
        {"elective, born Feb 29", "elective", R"({"birth_date": "1976-02-29"})", "{}", 32500,
         "$24,500 + age 50+ catch-up $8,000"},
        {"elective, 49", "elective", R"({"birth_date": "1977-01-01"})", "{}", 24500, "$24,500"},
        {"elective, 59", "elective", R"({"birth_date": "1967-01-01"})", "{}", 32500,
         "$24,500 + age 50+ catch-up $8,000"},
        {"elective, 60", "elective", R"({"birth_date": "1966-12-31"})", "{}", 35750,
         "$24,500 + age 60-63 catch-up $11,250"},
        {"elective, 63", "elective", R"({"birth_date": "1963-01-01"})", "{}", 35750,
         "$24,500 + age 60-63 catch-up $11,250"},
        {"elective, catch-up auto written empty", "elective",
         R"({"birth_date": "1971-05-01", "ret_catchup": ""})", "{}", 32500,
         "$24,500 + age 50+ catch-up $8,000"},
        {"elective, no birth date", "elective", R"({})", "{}", 24500, "$24,500"},
        {"elective, unreadable birth date", "elective", R"({"birth_date": "05/01/1960"})", "{}",
         24500, "$24,500"},
        // an amount typed without a year counts for the year figured: 24,500 - 1,000
        {"elective, elsewhere without a year", "elective",
         R"({"ret_other_ytd": 1000, "ret_other_year": 0})", "{}", 23500,
         "$24,500 - $1,000 at another employer"},
        {"elective, elsewhere last year", "elective",
         R"({"ret_other_ytd": 1000, "ret_other_year": 2025})", "{}", 24500, "$24,500"},
        // 24,500 + 8,000 - 40,000 is below 0: exactly 0
        {"elective, more elsewhere than the limit", "elective",
         R"({"birth_date": "1971-05-01", "ret_other_ytd": 40000, "ret_other_year": 2026})", "{}", 0,
         "$24,500 + age 50+ catch-up $8,000 - $40,000 at another employer"},
        {"simple, elsewhere ignored", "simple",
         R"({"ret_other_ytd": 1000, "ret_other_year": 2026})", "{}", 17000, "$17,000"},
        // 17,000 + 4,000 = 21,000
        {"simple standard, 52", "simple", R"({"birth_date": "1974-05-01"})", "{}", 21000,
         "$17,000 + age 50+ catch-up"},
        // 18,100 + 5,250 = 23,350: one 60-63 figure for both plan kinds
        {"simple applicable, 61", "simple", R"({"birth_date": "1965-05-01"})",
         R"({"simple_plan_kind": "applicable"})", 23350, "$18,100 + age 60-63 catch-up"},
        {"simple, 61, no catch-up", "simple",
         R"({"birth_date": "1965-05-01", "ret_catchup": "no"})", "{}", 17000, "$17,000"},
        // the catch-up choice governs retirement only: 4,400 + 1,000 = 5,400
        {"hsa self, 56, no catch-up", "hsa",
         R"({"birth_date": "1970-05-01", "hsa_coverage": "self", "ret_catchup": "no"})", "{}", 5400,
         "$4,400 self-only + age 55+ catch-up"},
        {"hsa self, 55 at year end", "hsa",
         R"({"birth_date": "1971-12-31", "hsa_coverage": "self"})", "{}", 5400,
         "$4,400 self-only + age 55+ catch-up"},
        {"hsa self, 54", "hsa", R"({"birth_date": "1972-01-01", "hsa_coverage": "self"})", "{}",
         4400, "$4,400 self-only"},
        {"hsa, elsewhere ignored", "hsa",
         R"({"hsa_coverage": "family", "ret_other_ytd": 1000, "ret_other_year": 0})", "{}", 8750,
         "$8,750 family"},
        {"hsa, coverage written otherwise", "hsa", R"({"hsa_coverage": "Self"})", "{}",
         std::nullopt, ""},
        {"unknown group", "other", R"({"birth_date": "1964-05-01"})", "{}", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // The year passed in does two jobs: it sets the age, and it decides whether ret_other_ytd
        // counts. An amount marked 2025 is ignored for 2026, while one marked 0 is taken off.
        const auto l = bf::group_limit(c.group, limits_2026(), row(c.emp), row(c.company), 2026);
        // Exact comparison works because the figures are whole dollars, which a double holds and
        // adds without rounding.
        EXPECT_EQ(l.limit, c.limit) << c.what;
        // Checking the text as well catches a right amount reached the wrong way: 24,500 is the
        // answer both at age 49 and at 55 with the catch-up declined.
        EXPECT_EQ(l.why, c.why) << c.what;
    }
}

// A missing catch-up counts as 0, but a missing retirement base gives no limit at all, even with a
// catch-up in the table. HSA differs: its missing base is taken as 0 and the catch-up still added,
// 0 + 1,000 = 1,000 at age 56.
TEST(DeductionLimits, MissingTableFiguresCountAsZero) {
    struct Case {
        const char* what;
        // Each case carries its own table, since limits_2026 has every figure filled in.
        const char* tt;
        const char* group;
        const char* emp;
        std::optional<double> limit;
        const char* why;
    };
    const std::vector<Case> cases = {
        // no 60-63 figure: ages 60 to 63 fall back to the 50+ catch-up
        {"elective, 61, no 60-63 figure",
         R"({"retirement_limits": {"elective_deferral": 24500, "catchup_50": 8000}})", "elective",
         R"({"birth_date": "1965-05-01"})", 32500, "$24,500 + age 50+ catch-up $8,000"},
        {"elective, 61, 60-63 figure 0",
         R"({"retirement_limits": {"elective_deferral": 24500, "catchup_50": 8000,
             "catchup_60_63": 0}})",
         "elective", R"({"birth_date": "1965-05-01"})", 32500, "$24,500 + age 50+ catch-up $8,000"},
        // no 50+ figure: a catch-up of $0, still named
        {"elective, 55, no 50+ figure", R"({"retirement_limits": {"elective_deferral": 24500}})",
         "elective", R"({"birth_date": "1971-05-01"})", 24500, "$24,500 + age 50+ catch-up $0"},
        {"elective, no base", R"({"retirement_limits": {"catchup_50": 8000}})", "elective",
         R"({"birth_date": "1971-05-01"})", std::nullopt, ""},
        {"elective, no section", R"({})", "elective", R"({})", std::nullopt, ""},
        {"simple, no base", R"({"retirement_limits": {"simple_catchup_50": 4000}})", "simple",
         R"({"birth_date": "1971-05-01"})", std::nullopt, ""},
        // SIMPLE 60-63 figure missing: the 50+ figure, 17,000 + 4,000
        {"simple, 61, no 60-63 figure",
         R"({"retirement_limits": {"simple": 17000, "simple_catchup_50": 4000}})", "simple",
         R"({"birth_date": "1965-05-01"})", 21000, "$17,000 + age 50+ catch-up"},
        // an HSA base of 0 is a limit of 0, plus the 55+ catch-up when it applies
        {"hsa, no base, 40", R"({"hsa_limits": {"catchup_55": 1000}})", "hsa",
         R"({"birth_date": "1986-05-01", "hsa_coverage": "self"})", 0, "$0 self-only"},
        {"hsa, no base, 56", R"({"hsa_limits": {"catchup_55": 1000}})", "hsa",
         R"({"birth_date": "1970-05-01", "hsa_coverage": "family"})", 1000,
         "$0 family + age 55+ catch-up"},
    };
    for (const auto& c : cases) {
        // The company row is empty, so SIMPLE is figured as the standard plan. The table parsed
        // here is gone once this statement ends, so the result must not point into it.
        const auto l = bf::group_limit(c.group, json::parse(c.tt), row(c.emp), row("{}"), 2026);
        EXPECT_EQ(l.limit, c.limit) << c.what;
        EXPECT_EQ(l.why, c.why) << c.what;
    }
}

// The first entry of each list is its default, so sorting a list or adding a choice at the front
// would change what is preselected. Each entry pairs the stored value with the wording shown.
TEST(DeductionLimits, ChoiceListsStartWithTheirDefault) {
    EXPECT_EQ(bf::CATCHUP_CHOICES.front().first, "auto");
    EXPECT_EQ(bf::HSA_COVERAGE.front(), (std::pair<std::string, std::string>{"", "Not set"}));
    EXPECT_EQ(bf::MIN_WAGE_CLASSES.front().first, "regular");
    EXPECT_EQ(bf::SALARY_METHODS.front().first, "fixed");
    EXPECT_EQ(bf::SIMPLE_KINDS.front().first, "standard");
    EXPECT_EQ(bf::W2_PLAN.front().first, "auto");
    // The wording is read from the end of the list, so a kind added after it would fail here.
    EXPECT_EQ(bf::SIMPLE_KINDS.back().second,
              "Higher limit (25 or fewer employees, or plan elects it)");
}
