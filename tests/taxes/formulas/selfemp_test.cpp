// The owner's estimated-tax formulas against hand-worked 2026 figures (Schedule SE, Forms
// 8995/8995-A and the IRS rate schedules) read from the shipped table as loading fills it, and
// the installments' due dates around weekends and holidays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../shipped_table.hpp"
#include "taxes/formulas/selfemp.hpp"
#include "taxes/tables/table_extras.hpp"

namespace tw::selfemp {
namespace {

using json = nlohmann::ordered_json;

// The shipped 2026 document with the program's own figures filled in, as a loaded table has it.
json loaded_2026(const char* patch = nullptr) {
    json doc = shipped_2026();
    if (patch)
        doc.merge_patch(json::parse(patch));
    table_extras::fill(doc);
    return doc;
}

const Figures& figures_2026() {
    static const Figures f = read_figures(loaded_2026());
    return f;
}

// --- rate schedules ---

TEST(SelfEmpBrackets, Single2026) {
    const auto& rows = figures_2026().estimated_tax.schedule("single");
    struct Case {
        double taxable, tax;
    };
    for (auto c : {Case{50000, 5752.00}, Case{12400, 1240.00}, Case{100000, 16712.00},
                   Case{700000, 214957.25}, Case{0, 0.00}, Case{-5, 0.00}, Case{55953.36, 7021.74}})
        EXPECT_DOUBLE_EQ(brackets_tax(c.taxable, rows), c.tax) << c.taxable;
}

TEST(SelfEmpBrackets, OtherStatusesAndTopRows) {
    const auto& est = figures_2026().estimated_tax;
    // The row starts give their base tax exactly; past the top the 37% applies.
    EXPECT_DOUBLE_EQ(brackets_tax(768700, est.schedule("married_jointly")), 206583.50);
    EXPECT_DOUBLE_EQ(brackets_tax(100000, est.schedule("married_jointly")), 11504.00);
    EXPECT_DOUBLE_EQ(brackets_tax(67450, est.schedule("head_of_household")), 7740.00);
    EXPECT_DOUBLE_EQ(brackets_tax(400000, est.schedule("married_separately")), 109082.25);
    EXPECT_THROW(est.schedule("widowed"), taxtables::TaxTableError);
    EXPECT_THROW(brackets_tax(1000, {}), std::invalid_argument);
    EXPECT_THROW(brackets_tax(std::nan(""), est.schedule("single")), std::invalid_argument);
}

TEST(SelfEmpBrackets, RowsAreAllVisitedAndAHairBelowAStartBelongsToIt) {
    taxtables::Schedule rows = {{0, 0, 0.10}, {100, 10, 0.20}};
    EXPECT_DOUBLE_EQ(brackets_tax(100 - 0.0000000001, rows), 10.00);
    EXPECT_DOUBLE_EQ(brackets_tax(150, rows), 20.00);
    // An amount below the first row's start still uses the first row.
    EXPECT_DOUBLE_EQ(brackets_tax(5, {{10, 1, 0.10}, {20, 2, 0.20}}), 0.50);
}

// --- self-employment tax ---

struct SeCase {
    const char* status;
    double profit, w2_ss, w2_med;
    double net, left, ss, med, se, half, addl;
};

TEST(SelfEmpSeTax, WorkedFigures2026) {
    const SeCase cases[] = {
        {"single", 50000, 0, 0, 46175.00, 184500.00, 5725.70, 1339.08, 7064.78, 3532.39, 0.00},
        {"single", 433.13, 0, 0, 400.00, 184500.00, 49.60, 11.60, 61.20, 30.60, 0.00},
        {"single", 100000, 150000, 150000, 92350.00, 34500.00, 4278.00, 2678.15, 6956.15, 3478.08,
         381.15},
        {"single", 100000, 190000, 190000, 92350.00, 0.00, 0.00, 2678.15, 2678.15, 1339.08, 741.15},
        {"married_jointly", 300000, 0, 0, 277050.00, 184500.00, 22878.00, 8034.45, 30912.45,
         15456.23, 243.45},
        {"single", 90000, 0, 0, 83115.00, 184500.00, 10306.26, 2410.34, 12716.60, 6358.30, 0.00},
        {"single", 200000, 0, 0, 184700.00, 184500.00, 22878.00, 5356.30, 28234.30, 14117.15, 0.00},
        {"single", 250000, 0, 0, 230875.00, 184500.00, 22878.00, 6695.38, 29573.38, 14786.69,
         277.88},
        // A status the threshold map lacks is held to 200,000.
        {"widowed", 250000, 0, 0, 230875.00, 184500.00, 22878.00, 6695.38, 29573.38, 14786.69,
         277.88},
        {"married_separately", 150000, 0, 0, 138525.00, 184500.00, 17177.10, 4017.23, 21194.33,
         10597.17, 121.73},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.profit));
        SeTax r = se_tax(c.profit, c.w2_ss, c.w2_med, c.status, figures_2026().self_employment);
        EXPECT_FALSE(r.below_min);
        EXPECT_DOUBLE_EQ(r.net_earnings, c.net);
        EXPECT_DOUBLE_EQ(r.ss_base_left, c.left);
        EXPECT_DOUBLE_EQ(r.ss_part, c.ss);
        EXPECT_DOUBLE_EQ(r.medicare_part, c.med);
        EXPECT_DOUBLE_EQ(r.se_tax, c.se);
        EXPECT_DOUBLE_EQ(r.half_se, c.half);
        EXPECT_DOUBLE_EQ(r.addl_medicare, c.addl);
    }
}

TEST(SelfEmpSeTax, BelowTheMinimumIsNoTaxAndReadsNoRates) {
    for (double profit : {433.12, 0.0, -500.0}) {
        SeTax r = se_tax(profit, 0, 0, "single", figures_2026().self_employment);
        EXPECT_TRUE(r.below_min) << profit;
        EXPECT_DOUBLE_EQ(r.net_earnings, profit > 0 ? 399.99 : 0.0);
        EXPECT_DOUBLE_EQ(r.ss_base_left, 184500.00);
        EXPECT_EQ(r.ss_part + r.medicare_part + r.se_tax + r.half_se + r.addl_medicare, 0.0);
    }
    // Past the minimum the rates are needed; under it a table without them still serves.
    auto bare = read_figures(json::parse(
        R"({"fica": {"ss_wage_base": 184500}, "self_employment": {"se_factor": 0.9235}})"));
    EXPECT_TRUE(se_tax(433.12, 0, 0, "single", bare.self_employment).below_min);
    try {
        se_tax(50000, 0, 0, "single", bare.self_employment);
        FAIL() << "no error";
    } catch (const taxtables::TaxTableError& e) {
        EXPECT_STREQ(e.what(), "The tax table is missing self_employment.ss_rate.");
    }
}

TEST(SelfEmpSeTax, AFigureThatIsNoNumberIsRefusedNotTakenAsZero) {
    const auto& se = figures_2026().self_employment;
    const auto& est = figures_2026().estimated_tax;
    const double nan = std::nan(""), inf = HUGE_VAL;
    EXPECT_THROW(se_tax(nan, 0, 0, "single", se), std::invalid_argument);
    EXPECT_THROW(se_tax(50000, inf, 0, "single", se), std::invalid_argument);
    EXPECT_THROW(se_tax(50000, 0, nan, "single", se), std::invalid_argument);
    EXPECT_THROW(qbi_deduction(nan, 0, "single", est), std::invalid_argument);
    EXPECT_THROW(qbi_deduction(100, -inf, "single", est), std::invalid_argument);
    EXPECT_THROW(qbi_deduction(100, 0, "single", est, false, nan), std::invalid_argument);
    EXPECT_THROW(qbi_deduction(100, 0, "single", est, false, 0, inf), std::invalid_argument);
}

TEST(SelfEmpSeTax, MissingFiguresAreNamed) {
    struct Case {
        const char* doc;
        const char* error;
    };
    const Case cases[] = {
        {R"({"fica": {"ss_wage_base": 1}})", "The tax table is missing self_employment."},
        {R"({"fica": {}, "self_employment": {"se_factor": 0.9235}})",
         "The tax table is missing fica.ss_wage_base."},
        {R"({"fica": {"ss_wage_base": 184500}, "self_employment": {}})",
         "The tax table is missing self_employment.se_factor."},
        {R"({"fica": {"ss_wage_base": 184500}, "self_employment": {"se_factor": "lots"}})",
         "The tax table's self_employment.se_factor is not a number."},
        {R"({"fica": {"ss_wage_base": 184500}, "self_employment": {"se_factor": 0.9235,
             "ss_rate": 0.124, "medicare_rate": 0.029}})",
         "The tax table is missing self_employment.addl_medicare_threshold."},
    };
    for (const auto& c : cases) {
        auto f = read_figures(json::parse(c.doc));
        try {
            se_tax(50000, 0, 0, "single", f.self_employment);
            ADD_FAILURE() << c.doc;
        } catch (const taxtables::TaxTableError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(SelfEmpSeTax, ADocumentsOwnFiguresWin) {
    auto f = read_figures(loaded_2026(R"({"self_employment": {"min_net_earnings": 1000}})"));
    EXPECT_TRUE(se_tax(1000, 0, 0, "single", f.self_employment).below_min); // 923.50 < 1,000
    EXPECT_DOUBLE_EQ(se_tax(50000, 0, 0, "single", f.self_employment).se_tax, 7064.78);
}

// --- QBI deduction ---

struct QbiCase {
    double qbi, ti;
    bool sstb;
    double w2;
    double amount;
    const char* note;
};

constexpr const char* INSIDE =
    "Taxable income is inside the 199A phase-in range: the deduction is partly limited.";
constexpr const char* OVER = "Taxable income is over the 199A phase-in range: the deduction is "
                             "limited by W-2 wages paid by the business.";
constexpr const char* OVER_SSTB =
    "Taxable income is over the 199A phase-in range: the deduction is limited by W-2 wages paid "
    "by the business and is zero for a specified service business.";
constexpr const char* MINIMUM = "Minimum deduction for active qualified business income applied.";

TEST(SelfEmpQbi, WorkedFiguresSingle2026) {
    const std::string over_then_minimum = std::string(OVER) + " " + MINIMUM;
    const std::string inside_then_minimum = std::string(INSIDE) + " " + MINIMUM;
    const QbiCase cases[] = {
        {100000, 150000, false, 0, 20000.00, ""},
        {100000, 201750, false, 0, 20000.00, ""}, // at the threshold counts as below
        {100000, 239250, false, 10000, 12500.00, INSIDE},
        {100000, 239250, true, 10000, 6250.00, INSIDE},
        {100000, 239250, false, 100000, 20000.00, INSIDE},
        {100000, 300000, false, 10000, 5000.00, OVER},
        {100000, 300000, true, 10000, 0.00, OVER_SSTB},
        {100000, 276750, false, 0, 400.00, over_then_minimum.c_str()}, // T + R is over
        {1500, 1000, false, 0, 400.00, MINIMUM},                       // the income limit gave 200
        {1000, 0, false, 0, 400.00, MINIMUM}, // even with no taxable income
        {999.99, 0, false, 0, 0.00, ""},
        {2500, 230000, true, 0, 400.00, inside_then_minimum.c_str()}, // counts ~1,558.33
        {83641.70, 69941.70, false, 0, 13988.34, ""}, // held to 20% of taxable income
        {-100, 50000, false, 0, 0.00, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.qbi) + " at " + std::to_string(c.ti));
        auto r = qbi_deduction(c.qbi, c.ti, "single", figures_2026().estimated_tax, c.sstb, c.w2);
        EXPECT_DOUBLE_EQ(r.amount, c.amount);
        EXPECT_EQ(r.note, c.note);
    }
}

TEST(SelfEmpQbi, StatusesPropertyAndMinimumRecord) {
    const auto& est = figures_2026().estimated_tax;
    // Married filing jointly: T 403,500, R 150,000; p = 0.5 at 478,500.
    EXPECT_DOUBLE_EQ(qbi_deduction(100000, 478500, "married_jointly", est, false, 10000).amount,
                     12500.00);
    // An unknown status uses the single entries.
    EXPECT_DOUBLE_EQ(qbi_deduction(100000, 300000, "widowed", est, false, 10000).amount, 5000.00);
    // 25% of wages plus 2.5% of property beats 50% of wages: 2,500 + 5,000.
    EXPECT_DOUBLE_EQ(qbi_deduction(100000, 300000, "single", est, false, 10000, 200000).amount,
                     7500.00);

    // A record that is empty is no minimum; one without qbi_at_least is never reached.
    json doc = loaded_2026();
    doc["estimated_tax"]["qbi_minimum"] = json::object();
    EXPECT_EQ(qbi_deduction(1000, 0, "single", read_figures(doc).estimated_tax).amount, 0.0);
    doc["estimated_tax"]["qbi_minimum"] = {{"deduction", 400}};
    EXPECT_EQ(qbi_deduction(1000, 0, "single", read_figures(doc).estimated_tax).amount, 0.0);
    auto bare = read_figures(json::parse(R"({"estimated_tax": {"qbi_rate": 0.2,
        "qbi_threshold": {"single": 100}, "qbi_phase_in": {"single": 0},
        "qbi_minimum": {"qbi_at_least": 1000}}})"));
    // Without a deduction figure the minimum is 0, so nothing changes.
    EXPECT_EQ(qbi_deduction(5000, 0, "single", bare.estimated_tax).amount, 0.0);
    EXPECT_EQ(qbi_deduction(5000, 0, "single", bare.estimated_tax).note, "");
    // A zero range: any income above the threshold is over it, with no division.
    EXPECT_EQ(qbi_deduction(5000, 101, "single", bare.estimated_tax).note, OVER);
}

TEST(SelfEmpQbi, MissingFiguresAreNamed) {
    auto f = read_figures(json::parse(R"({"estimated_tax": {"qbi_rate": 0.2,
        "qbi_threshold": {"married_jointly": 403500}, "qbi_phase_in": {"single": 75000}}})"));
    try {
        qbi_deduction(100, 100, "single", f.estimated_tax);
        FAIL() << "no error";
    } catch (const taxtables::TaxTableError& e) {
        EXPECT_STREQ(e.what(), "The tax table is missing estimated_tax.qbi_threshold.single.");
    }
    auto none = read_figures(json::parse("{}"));
    EXPECT_THROW(qbi_deduction(100, 100, "single", none.estimated_tax), taxtables::TaxTableError);
}

// --- totals and months ---

TEST(SelfEmpTotals, ByKindRoundedAfterEveryEntry) {
    const std::vector<Entry> entries = {
        {"2026-04-01", "income", 700},
        {"2025-12-31", "income", 500},
        {"2026-01-05", "income", 1000},
        {"2026-02-10", "expense", 0.10},
        {"2026-02-11", "expense", 0.20},
        {"2026-03-31", "draw", 3000},
        {"", "income", 5},
    };
    Totals t = entry_totals(entries, 2026, "2026-03-31");
    EXPECT_EQ(t.income, 1000.00);
    EXPECT_EQ(t.expense, 0.30); // exactly: 0.1 + 0.2 alone is 0.30000000000000004
    EXPECT_EQ(t.draw, 3000.00);
    EXPECT_EQ(t.other_income, 0.0);
    EXPECT_EQ(t.last_date, "2026-03-31");
    for (std::string_view as_of : {std::string_view(""), std::string_view()}) {
        Totals all = entry_totals(entries, 2026, as_of);
        EXPECT_EQ(all.income, 1700.00);
        EXPECT_EQ(all.last_date, "2026-04-01");
    }
    Totals other = entry_totals(
        {{"2026-05-01", "gift", 12.5}, {"2026-05-02", "gift", 0.5}, {"2026-05-03", "income", 1}},
        2026);
    EXPECT_EQ(other.of("gift"), 13.0);
    EXPECT_EQ(other.income, 1.0);
    EXPECT_EQ(other.expense, 0.0);
    Totals none = entry_totals(entries, 2024);
    EXPECT_EQ(none.income + none.expense + none.draw + none.other_income, 0.0);
    EXPECT_FALSE(none.last_date);
    EXPECT_THROW(entry_totals({{"2026-01-01", "", 1}}, 2026), std::invalid_argument);
}

TEST(SelfEmpMonths, AMonthCountsFromItsLastDay) {
    struct Case {
        int year;
        const char* as_of;
        double months;
    };
    for (auto c : {Case{2026, "2026-03-31", 3.0}, Case{2026, "2026-03-30", 2.0},
                   Case{2026, "2026-01-15", 0.0}, Case{2026, "2026-01-31", 1.0},
                   Case{2026, "2026-12-31", 12.0}, Case{2026, "2027-01-05", 12.0},
                   Case{2026, "2025-12-31", 0.0}, Case{2028, "2028-02-28", 1.0},
                   Case{2028, "2028-02-29", 2.0}, Case{2026, "2026-02-28", 2.0},
                   Case{2026, "2026-07-10", 6.0}})
        EXPECT_EQ(months_elapsed(c.year, std::string_view(c.as_of)), c.months) << c.as_of;
    EXPECT_EQ(months_elapsed(2026, dates::parse_date("2026-06-30")), 6.0);
    EXPECT_THROW(months_elapsed(2026, std::string_view("2026-02-30")), std::invalid_argument);
    EXPECT_THROW(months_elapsed(2026, std::string_view("")), std::invalid_argument);
}

// --- due dates ---

std::vector<std::string> isos(const std::vector<dates::Date>& ds) {
    std::vector<std::string> out;
    for (auto d : ds)
        out.push_back(dates::iso(d));
    return out;
}

using Dates = std::vector<std::string>;

TEST(SelfEmpDueDates, FederalFourAroundWeekendsAndHolidays) {
    struct Case {
        int year;
        Dates due;
    };
    const Case cases[] = {
        // April 15 a Friday, but the observed DC Emancipation Day (the 16th is a Saturday);
        // January 15, 2023 a Sunday and the 16th the third Monday of January.
        {2022, {"2022-04-18", "2022-06-15", "2022-09-15", "2023-01-17"}},
        {2026, {"2026-04-15", "2026-06-15", "2026-09-15", "2027-01-15"}},
        // January 15 a Saturday and the 17th the third Monday.
        {2027, {"2027-04-15", "2027-06-15", "2027-09-15", "2028-01-18"}},
        // April 15 a Saturday, Monday the 17th the observed Emancipation Day; January 15, 2029
        // the third Monday.
        {2028, {"2028-04-18", "2028-06-15", "2028-09-15", "2029-01-16"}},
        // April 15 a Sunday and Monday the 16th Emancipation Day; September 15 a Saturday.
        {2029, {"2029-04-17", "2029-06-15", "2029-09-17", "2030-01-15"}},
        {2030, {"2030-04-15", "2030-06-17", "2030-09-16", "2031-01-15"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isos(due_dates(c.year)), c.due) << c.year;
        EXPECT_EQ(isos(due_dates(c.year, "", {})), c.due) << c.year;
        EXPECT_EQ(isos(due_dates(c.year, "", FEDERAL_MONTH_DAYS())), c.due) << c.year;
    }
    // The shipped table's own list is the federal four.
    EXPECT_EQ(figures_2026().estimated_tax.due_dates, FEDERAL_MONTH_DAYS());
}

TEST(SelfEmpDueDates, OtherListsInTheirOwnOrder) {
    struct Case {
        int year;
        Dates month_days, due;
    };
    const Case cases[] = {
        // A city's dates: January 31, 2027 is a Sunday.
        {2026,
         {"04-30", "06-30", "09-30", "01-31"},
         {"2026-04-30", "2026-06-30", "2026-09-30", "2027-02-01"}},
        // A day past the month's end is cut to its last day (February 28, 2026 a Saturday).
        {2028, {"02-30"}, {"2028-02-29"}},
        {2026, {"04-15", "06-15", "02-30"}, {"2026-04-15", "2026-06-15", "2026-03-02"}},
        {2026, {"06-31"}, {"2026-06-30"}},
        // A fourth date from April on stays in the tax year; December 31, 2028 is a Sunday and
        // January 1, 2029 New Year's Day.
        {2028,
         {"04-15", "06-15", "09-15", "12-31"},
         {"2028-04-18", "2028-06-15", "2028-09-15", "2029-01-02"}},
        {2026,
         {"04-15", "06-15", "09-15", "04-30"},
         {"2026-04-15", "2026-06-15", "2026-09-15", "2026-04-30"}},
        // Only the fourth moves to the next year: a first date in January stays.
        {2026,
         {"01-15", "06-15", "09-15", "03-15"},
         {"2026-01-15", "2026-06-15", "2026-09-15", "2027-03-15"}},
        // Whole numbers without leading zeros read too.
        {2026, {"4-15", " 6-15"}, {"2026-04-15", "2026-06-15"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isos(due_dates(c.year, "", c.month_days)), c.due) << c.month_days.front();
}

TEST(SelfEmpDueDates, ExtraHolidaysMoveThemAndBadOnesAreSkipped) {
    EXPECT_EQ(isos(due_dates(2026, "2026-04-15, 2026-04-16,xx")),
              (Dates{"2026-04-17", "2026-06-15", "2026-09-15", "2027-01-15"}));
    // The 16th is DC Emancipation Day in any case: closing the 15th alone moves to the 17th.
    EXPECT_EQ(isos(due_dates(2026, "2026-04-15"))[0], "2026-04-17");
    EXPECT_EQ(isos(due_dates(2026, "2027-01-15"))[3], "2027-01-19"); // the 18th is MLK Day
}

TEST(SelfEmpDueDates, MalformedEntriesEndTheCall) {
    for (const char* bad :
         {"04/15", "04-15-2026", "xx-15", "13-01", "00-10", "04-0", "04-", "-15", "", "04-15.5"}) {
        EXPECT_THROW(due_dates(2026, "", {"06-15", bad}), MonthDayError) << bad;
    }
    try {
        due_dates(2026, "", {"04/15"});
        FAIL() << "no error";
    } catch (const MonthDayError& e) {
        EXPECT_STREQ(e.what(), "The due date \"04/15\" is not a month and day (MM-DD).");
    }
}

} // namespace
} // namespace tw::selfemp
