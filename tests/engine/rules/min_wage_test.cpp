// The Michigan minimum wage of each class on a date, the warning for a rate below it, and the
// weekly salary an exempt employee needs, at their boundaries. Rates: Michigan's schedule
// (2025-02-21: 12.48, tipped 4.74, minors 10.61, training 4.25; 2026-01-01: 13.73 / 5.49 / 11.67 /
// 4.25; 2027-01-01: 15.00 / 6.30 / 12.75 / 4.25), federal 7.25, exempt salary 684 a week.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rules/benefits.hpp"
#include "engine/rules/benefits_salary.hpp"
#include "engine/rules/min_wage.hpp"
#include "rows.hpp"

namespace bf = tw::benefits;
using json = nlohmann::ordered_json;

namespace {

// The rows stand out of date order, so a lookup has to compare the dates and can't rely on a row's
// place in the list. The object is static, so row and section pointers into it stay valid after
// the call that returned them.
const json& michigan() {
    static const json tt = json::parse(R"({"min_wage": {"federal": 7.25,
        "michigan": [
          {"effective": "2027-01-01", "regular": 15.0, "tipped": 6.3, "minor_85": 12.75,
           "training": 4.25},
          {"effective": "2025-02-21", "regular": 12.48, "tipped": 4.74, "minor_85": 10.61,
           "training": 4.25},
          {"effective": "2026-01-01", "regular": 13.73, "tipped": 5.49, "minor_85": 11.67,
           "training": 4.25}],
        "minor_max_age": 17, "training_max_age": 19, "training_days": 90,
        "exempt_salary_weekly": 684.0}})");
    return tt;
}

} // namespace

// The row in force is the latest one effective on or before the date. A class that is empty,
// unknown or not met by the employee's dates falls back to the regular rate, and the reason text
// says which condition failed.
TEST(MinimumWage, RateOfEachClassOnADate) {
    struct Case {
        const char* what;
        const char* cls;
        const char* birth;
        const char* hire;
        const char* on;
        // The cash figure is what the employer must pay, the full one what pay and tips must reach
        // together. They differ just for the tipped class: 5.49 against 13.73.
        double cash, full;
        const char* why;
    };
    // The cases sit in pairs on both sides of a boundary: the day a row starts, the 18th birthday,
    // the 90th day after hire. A birthday of February 29 is reached on March 1 in a year without
    // that day. The day of hire and day 90 are both inside the training period, and day 91 is
    // outside it.
    const std::vector<Case> cases = {
        {"regular, last day of 2026", "regular", "", "", "2026-12-31", 13.73, 13.73,
         "Michigan regular rate $13.73 in effect 2026-01-01"},
        {"regular, first day of 2027", "regular", "", "", "2027-01-01", 15.00, 15.00,
         "Michigan regular rate $15.00 in effect 2027-01-01"},
        {"regular, on a row's own date", "regular", "", "", "2026-01-01", 13.73, 13.73,
         "Michigan regular rate $13.73 in effect 2026-01-01"},
        {"regular, late 2025", "regular", "", "", "2025-12-31", 12.48, 12.48,
         "Michigan regular rate $12.48 in effect 2025-02-21"},
        {"before the first row", "regular", "", "", "2025-02-20", 7.25, 7.25,
         "federal minimum wage"},
        {"class empty", "", "", "", "2026-06-01", 13.73, 13.73,
         "Michigan regular rate $13.73 in effect 2026-01-01"},
        {"class unknown", "salaried", "", "", "2026-06-01", 13.73, 13.73,
         "Michigan regular rate $13.73 in effect 2026-01-01"},
        {"tipped", "tipped", "", "", "2026-06-01", 5.49, 13.73,
         "Michigan tipped rate $5.49 (tips must bring it to $13.73)"},
        {"minor, 17 the day before the birthday", "minor", "2008-06-15", "", "2026-06-14", 11.67,
         11.67, "Michigan minor rate (85%) $11.67"},
        {"minor, 18 on the birthday", "minor", "2008-06-15", "", "2026-06-15", 13.73, 13.73,
         "Michigan regular rate $13.73 (minor rate needs a birthday showing under 18)"},
        {"minor, born Feb 29, still 17 on Feb 28", "minor", "2008-02-29", "", "2026-02-28", 11.67,
         11.67, "Michigan minor rate (85%) $11.67"},
        {"minor, born Feb 29, 18 on March 1", "minor", "2008-02-29", "", "2026-03-01", 13.73, 13.73,
         "Michigan regular rate $13.73 (minor rate needs a birthday showing under 18)"},
        {"minor, no birth date", "minor", "", "", "2026-06-01", 13.73, 13.73,
         "Michigan regular rate $13.73 (minor rate needs a birthday showing under 18)"},
        // 2026-06-01 back 30 days is May 2, 60 days April 2, 90 days March 3
        {"training, 19, hired 90 days before", "training", "2007-01-01", "2026-03-03", "2026-06-01",
         4.25, 4.25, "Michigan training wage $4.25 (first 90 days)"},
        {"training, 19, hired 91 days before", "training", "2007-01-01", "2026-03-02", "2026-06-01",
         13.73, 13.73,
         "Michigan regular rate $13.73 (training wage only for under-20s in their first 90 "
         "days)"},
        {"training, hired that day", "training", "2007-01-01", "2026-06-01", "2026-06-01", 4.25,
         4.25, "Michigan training wage $4.25 (first 90 days)"},
        {"training, 20", "training", "2006-01-01", "2026-05-01", "2026-06-01", 13.73, 13.73,
         "Michigan regular rate $13.73 (training wage only for under-20s in their first 90 "
         "days)"},
        {"training, no hire date", "training", "2007-01-01", "", "2026-06-01", 13.73, 13.73,
         "Michigan regular rate $13.73 (training wage only for under-20s in their first 90 "
         "days)"},
    };
    // A failed EXPECT doesn't end the loop, so the remaining cases still run, and the label tells
    // which one failed.
    for (const auto& c : cases) {
        const auto r = bf::required_rate(michigan(), c.cls, c.birth, c.hire, c.on);
        EXPECT_EQ(r.cash, c.cash) << c.what;
        EXPECT_EQ(r.full, c.full) << c.what;
        EXPECT_EQ(r.why, c.why) << c.what;
    }
}

TEST(MinimumWage, RowInForce) {
    // This date is before the earliest row, 2025-02-21. The row is then null, yet the section
    // still comes back, since the federal rate is read from it.
    const auto none = bf::mi_rates(michigan(), "2025-01-01");
    EXPECT_EQ(none.row, nullptr);
    // ASSERT ends the test here, because the next line dereferences the pointer.
    ASSERT_NE(none.section, nullptr);
    EXPECT_EQ((*none.section)["federal"], 7.25);
    const auto in_2026 = bf::mi_rates(michigan(), "2026-07-04");
    ASSERT_NE(in_2026.row, nullptr);
    EXPECT_EQ((*in_2026.row)["effective"], "2026-01-01");

    // two rows of one date: the later in the list is in force
    const json twice = json::parse(R"({"min_wage": {"michigan": [
        {"effective": "2026-01-01", "regular": 13.0},
        {"effective": "2026-01-01", "regular": 13.73}]}})");
    EXPECT_EQ(bf::required_rate(twice, "regular", "", "", "2026-03-01").cash, 13.73);
    // Tables without the section give an empty object and not a null pointer. The size is read
    // within the same statement because the temporary table is destroyed at its end.
    EXPECT_EQ(bf::mi_rates(json::object(), "2026-03-01").section->size(), 0u);
}

TEST(MinimumWage, TablesWithoutMichiganRowsOrWithOddFigures) {
    // no section, or no rows: the federal rate, 0 without one
    for (const char* tt : {R"({})", R"({"min_wage": {"michigan": []}})"}) {
        // The class is tipped, but without a Michigan row it makes no difference: both figures are
        // the federal one.
        const auto r = bf::required_rate(json::parse(tt), "tipped", "", "", "2026-03-01");
        EXPECT_EQ(r.cash, 0.0) << tt;
        EXPECT_EQ(r.full, 0.0) << tt;
        EXPECT_EQ(r.why, "federal minimum wage") << tt;
        // A required rate of 0 can't be undercut, so even a pay rate of 0.0 with 40 hours gives no
        // warning.
        EXPECT_TRUE(bf::min_wage_warnings(json::parse(tt), row(R"({})"), row(R"({})"), "2026-03-01",
                                          0.0, 40)
                        .empty());
    }
    // a Michigan rate below the federal one is raised to it; the tipped rate is not
    const json low = json::parse(R"({"min_wage": {"federal": 7.25, "michigan": [
        {"effective": "2026-01-01", "regular": 7.0, "tipped": 2.65}]}})");
    // The regular 7.00 is raised to the federal 7.25 and becomes the full rate, while the cash
    // rate stays at 2.65.
    const auto tipped = bf::required_rate(low, "tipped", "", "", "2026-03-01");
    EXPECT_EQ(tipped.cash, 2.65);
    EXPECT_EQ(tipped.full, 7.25);
    // another training period shows in the text
    const json sixty = json::parse(R"({"min_wage": {"training_days": 60, "michigan": [
        {"effective": "2026-01-01", "regular": 13.73, "training": 4.25}]}})");
    // June 1 is 92 days after the hire on March 1, past the 60 days, so the regular rate applies
    // although the employee is 19. The number of days in the text comes from the table.
    EXPECT_EQ(bf::required_rate(sixty, "training", "2007-01-01", "2026-03-01", "2026-06-01").why,
              "Michigan regular rate $13.73 (training wage only for under-20s in their first 60 "
              "days)");
    // a row without the figure its class reads can't be figured
    const json bare = json::parse(R"({"min_wage": {"michigan": [{"effective": "2026-01-01",
        "regular": 13.73}]}})");
    // The regular rate isn't used in place of the missing tipped one: the call throws.
    EXPECT_THROW(bf::required_rate(bare, "tipped", "", "", "2026-03-01"), std::invalid_argument);
}

// The pay rate is compared with the cash rate of the employee's class, not the full one. A tipped
// employee at 5.49 therefore passes, although tips must bring the pay to 13.73.
TEST(MinimumWage, WarnsOnlyBelowTheCashRate) {
    struct Case {
        const char* what;
        const char* emp;
        const char* company;
        double rate, hours;
        const char* warning; // nullptr: none
    };
    // A rate counts as short only when the gap is more than a tiny tolerance, so 13.73 - 5e-10
    // passes and 13.72 doesn't. The check is off when the company's setting is 0. A setting that
    // is null or absent leaves it on. Without positive hours there is nothing to warn about.
    const std::vector<Case> cases = {
        {"12.00 in 2026", R"({})", R"({})", 12.00, 40,
         "Minimum wage: $12.00 an hour is below the Michigan regular rate $13.73 in effect "
         "2026-01-01. Raise the rate (MCL 408.934)."},
        {"a cent short", R"({"min_wage_class": "regular"})", R"({})", 13.72, 40,
         "Minimum wage: $13.72 an hour is below the Michigan regular rate $13.73 in effect "
         "2026-01-01. Raise the rate (MCL 408.934)."},
        {"exactly the minimum", R"({})", R"({})", 13.73, 40, nullptr},
        {"short by less than 1e-9", R"({})", R"({})", 13.73 - 5e-10, 40, nullptr},
        {"no hours", R"({})", R"({})", 12.00, 0, nullptr},
        {"negative hours", R"({})", R"({})", 12.00, -4, nullptr},
        {"check off", R"({})", R"({"min_wage_check": 0})", 12.00, 40, nullptr},
        {"check never saved", R"({})", R"({"min_wage_check": null})", 12.00, 40,
         "Minimum wage: $12.00 an hour is below the Michigan regular rate $13.73 in effect "
         "2026-01-01. Raise the rate (MCL 408.934)."},
        {"tipped at the tipped rate", R"({"min_wage_class": "tipped"})", R"({})", 5.49, 40,
         nullptr},
        {"tipped below it", R"({"min_wage_class": "tipped"})", R"({})", 5.48, 40,
         "Minimum wage: $5.48 an hour is below the Michigan tipped rate $5.49 (tips must bring "
         "it to $13.73). Raise the rate (MCL 408.934)."},
        {"minor at the minor rate", R"({"min_wage_class": "minor", "birth_date": "2010-01-01"})",
         R"({})", 11.67, 40, nullptr},
    };
    for (const auto& c : cases) {
        const auto w = bf::min_wage_warnings(michigan(), row(c.emp), row(c.company), "2026-03-06",
                                             c.rate, c.hours);
        // Comparing the whole vector also proves that there is exactly one warning.
        if (c.warning)
            EXPECT_EQ(w, std::vector<std::string>{c.warning}) << c.what;
        else
            EXPECT_TRUE(w.empty()) << c.what;
    }
}

// The weekly salary is the salary a paycheck times paychecks a year over 52, in cents, then
// compared with 684.00.
TEST(MinimumWage, ExemptSalaryFloorAtItsBoundaries) {
    struct Case {
        // This is the salary of one paycheck, not of a week or a year. The number of paychecks a
        // year turns it into a weekly figure.
        double salary;
        int periods;
        const char* weekly; // nullptr: no warning
    };
    // Rounding to cents comes before the comparison, and that decides the cases at 24 paychecks.
    // 1,481.99 gives 683.995..., which is below the floor unrounded but passes as 684.00. Two
    // cents less a paycheck gives 683.986..., which rounds to 683.99 and is warned about.
    const std::vector<Case> cases = {
        {1300.00, 26, "650.00"}, // 1,300 x 26 / 52 = 650.00
        {683.99, 52, "683.99"},  // weekly as it is
        {684.00, 52, nullptr},   // the floor itself passes
        {1368.00, 26, nullptr},  // 1,368 x 26 / 52 = 684.00
        {1367.98, 26, "683.99"}, // 683.99
        {1482.00, 24, nullptr},  // 1,482 x 24 / 52 = 684.00
        {1481.99, 24, nullptr},  // 683.99538... rounds to 684.00: passes
        {1481.97, 24, "683.99"}, // 683.98615... rounds to 683.99
        {2964.00, 12, nullptr},  // 2,964 x 12 / 52 = 684.00
        {0.0, 26, nullptr},      // no salary: no test
    };
    for (const auto& c : cases) {
        // The empty row is enough for the test of the salary to run: nothing has to be set first.
        const auto w = bf::exempt_salary_warning(michigan(), row(R"({})"), c.salary, c.periods);
        if (!c.weekly) {
            EXPECT_FALSE(w) << c.salary << " x " << c.periods;
            continue;
        }
        // The result must hold a text before it is dereferenced below. A failure here ends the
        // test, so later cases don't run.
        ASSERT_TRUE(w) << c.salary << " x " << c.periods;
        // The text shows the rounded weekly figure, the same one that was compared, and not the
        // salary a paycheck.
        EXPECT_EQ(*w, std::string("Salaried exempt: $") + c.weekly +
                          " a week is below the $684.00 a week salary needed for the overtime "
                          "exemption (29 CFR 541.600). Pay overtime (choose Salary, non-exempt) "
                          "or raise the salary.");
    }
}
