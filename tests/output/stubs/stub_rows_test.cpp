// The pay stub's labels, rates and notes from a pay line, and its tables cut to their room.
#include <gtest/gtest.h>

#include "output/stubs/stub_rows.hpp"

namespace tw {
namespace {

using stubs::Cell;
using stubs::TableRow;

// Feeds small pay details, as JSON text and plain numbers, to the stub functions and compares the
// labels, rates, notes and rows they give back. The label and note tests loop over input and
// expected output, so a new case is one more entry, and a mismatch prints its input. The table
// tests build rows with earning or by hand, then check which rows fit_rows keeps, which it adds up
// and that the last row stays last. The tests share no state, so their order doesn't matter.
TEST(SalaryRowLabel, ProratedDaysUnlessPaidInFull) {
    // An empty object counts as no proration, but one holding only a reason is prorated, with its
    // missing num and den read as 0. A part of a day is cut, not rounded: 3.9 shows as 3.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({})", "Salary"},
        {R"({"salary_prorate": {}})", "Salary"},
        {R"({"salary_prorate": null})", "Salary"},
        {R"({"salary_prorate": ""})", "Salary"}, // an empty text counts as none
        {R"({"salary_prorate": {"num": 3, "den": 5}})", "Salary (3/5 days)"},
        {R"({"salary_prorate": {"num": 3.9, "den": 5, "override": false}})", "Salary (3/5 days)"},
        {R"({"salary_prorate": {"num": 3, "den": 5, "override": true}})", "Salary"},
        {R"({"salary_prorate": {"reason": "hired"}})", "Salary (0/0 days)"},
    };
    for (const auto& [detail, label] : cases)
        EXPECT_EQ(stubs::salary_row_label(stubs::json::parse(detail)), label) << detail;
    // A default json is null, not an empty object, so this case reaches the function with nothing
    // to look a key up in.
    EXPECT_EQ(stubs::salary_row_label(stubs::json()), "Salary");
}

// The multiple is pay / hours / rate: 300 / 10 = 30 and 30 / 20 = 1.5, so the label ends in 1.5x.
// Without hours or pay there is no quotient, so the rate falls back to 1.5 times the base rate
// (17.50 gives 26.25) and the label names no multiple.
TEST(OvertimeRow, LabelWithItsMultipleAndTheRateThatGivesTheAmount) {
    struct Case {
        double hours, pay, rate;
        std::string label;
        Cell shown;
    };
    // A ratio close to a multiple still counts as one: 1.50006 reads 1.5x, while 3.551 is too far
    // off. A base rate of 0 allows no ratio, yet 30 / 2 still gives the rate 15.00.
    const std::vector<Case> cases = {
        {10, 300.00, 20, "Overtime 1.5x", Cell::of("30.00")},
        {5, 200.00, 20, "Overtime 2x", Cell::of("40.00")},
        // 56.96 / 4 = 14.24, 3.551 times the rate: no multiple
        {4, 56.96, 4.01, "Overtime", Cell::of("14.24")},
        // 140.44 / 7.5 = 18.72533...; 1.50006 times 12.4831
        {7.5, 140.44, 12.4831, "Overtime 1.5x", Cell::of("18.7253")},
        {8, 240.00, 10, "Overtime 3x", Cell::of("30.00")},
        {2, 30.00, 15, "Overtime 1x", Cell::of("15.00")},
        {3, 0.0, 17.50, "Overtime", Cell::money(26.25)},
        {0, 50.0, 10, "Overtime", Cell::money(15.0)},
        {2, 30.00, 0, "Overtime", Cell::of("15.00")},
    };
    for (const auto& c : cases) {
        const auto row = stubs::overtime_row(c.hours, c.pay, c.rate);
        EXPECT_EQ(row.label, c.label) << c.hours << " " << c.pay << " " << c.rate;
        EXPECT_EQ(row.rate, c.shown) << c.hours << " " << c.pay << " " << c.rate;
    }
}

// The overtime rate is the exact quotient (or the rate times 1.5) rounded once to four places,
// half up. Worked by hand: 10.03 / 1.6 = 6.26875 -> 6.2688 and 10.02 / 3.2 = 3.13125 -> 3.1313
// (6.268749999999999 and 3.1312499999999996 in doubles); 10.0003 x 1.5 = 15.00045 -> 15.0005.
TEST(OvertimeRow, TheRateIsRoundedOnceOnItsExactValue) {
    struct Case {
        double hours, pay, rate;
        Cell shown;
    };
    // A base rate of 0 in the first two cases leaves the quotient as the only source of the rate.
    // The third has no pay, so it takes the 1.5 fallback and is compared as an amount.
    for (const Case& c :
         {Case{1.6, 10.03, 0, Cell::of("6.2688")}, Case{3.2, 10.02, 0, Cell::of("3.1313")},
          Case{3, 0.0, 10.0003, Cell::money(15.0005)}}) {
        EXPECT_EQ(stubs::overtime_row(c.hours, c.pay, c.rate).rate, c.shown)
            << c.hours << " " << c.pay << " " << c.rate;
    }
}

// Only a balance of exactly 1 takes the singular; 1.5 and 0 both read "days". A null or missing
// balance drops its part, while 0 is still printed, so zero and unknown stay apart.
TEST(FloatingStubText, PersonalDaysAndBirthdayBalances) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"float_balance": 1.5, "birthday_balance": 1})",
         "Personal days: 1.5 days left;  Birthday holiday: 1 day left"},
        {R"({"float_balance": 0.333333})", "Personal days: 0.3333 days left"},
        {R"({"float_balance": 1})", "Personal days: 1 day left"},
        {R"({"birthday_balance": 0})", "Birthday holiday: 0 days left"},
        {R"({"float_balance": null, "birthday_balance": null})", ""},
        {R"({})", ""},
    };
    for (const auto& [detail, text] : cases)
        EXPECT_EQ(stubs::floating_stub_text(stubs::json::parse(detail)), text) << detail;
}

TEST(VacationStubText, WeeksOrHoursWithTheCorrection) {
    struct Case {
        const char* detail;
        double accrued, used, balance;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"({"vac_unit": "weeks", "vac_before": {"balance": 2}, "vac_avg": {"avg": 40}})", 0.04, 0,
         2.04,
         "Vacation: start 2.00 wk + accrued 0.04 wk, used 0.00 wk, balance 2.04 wk (~81.60 hrs "
         "at 40.00 hrs/wk)"},
        {R"({"vac_unit": "weeks", "vac_before": {"balance": 1}})", 0, 0, 1,
         "Vacation: start 1.00 wk + accrued 0.00 wk, used 0.00 wk, balance 1.00 wk (~0.00 hrs "
         "at 0.00 hrs/wk)"},
        {R"({"vac_before": {"balance": 40}, "corr_vac": 2})", 1.54, 8, 31.54,
         "Vacation: start 40.00  + accrued 1.54  - used 8.00  - 2.00 correction  = balance "
         "31.54"},
        {R"({"vac_before": {"balance": 40}, "corr_vac": -1.5, "vac_unit": "hours"})", 1.54, 0,
         43.04,
         "Vacation: start 40.00  + accrued 1.54  - used 0.00  + 1.50 correction  = balance "
         "43.04"},
        {R"({})", 0, 0, 0, "Vacation: start 0.00  + accrued 0.00  - used 0.00  = balance 0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            stubs::vacation_stub_text(stubs::json::parse(c.detail), c.accrued, c.used, c.balance),
            c.text)
            << c.detail;
}

// A nullopt amount gives a cell with no number, which is how EmptyCellsAddNothing makes its gaps.
TableRow earning(const std::string& label, std::optional<double> current,
                 std::optional<double> ytd) {
    return {Cell::of(label), Cell::of(""), Cell::of(""), Cell{current, {}}, Cell{ytd, {}}};
}

TEST(FitRows, RowsBeyondTheRoomAreSummedAboveTheTotal) {
    std::vector<TableRow> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back(earning("Row " + std::to_string(i), 10.0 * i + 0.01, 100.0 * i));
    // The total of the seven rows above: 10 x 28 + 7 x 0.01 = 280.07 and 100 x 28 = 2800.
    rows.push_back(earning("Gross pay", 280.07, 2800.0));

    // Eight rows in a room of eight fit exactly, so no summary row may appear yet.
    EXPECT_EQ(stubs::fit_rows(rows, 8, "Other earnings", 5), rows);
    EXPECT_EQ(stubs::fit_rows(rows, 20, "Other earnings", 5), rows);

    // rows 4 to 7: 40.01 + 50.01 + 60.01 + 70.01 = 220.04 and 400 + 500 + 600 + 700 = 2200
    const auto five = stubs::fit_rows(rows, 5, "Other earnings", 5);
    // The summary and the total take two of the five places, which leaves three for the first
    // rows.
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0], rows[0]);
    EXPECT_EQ(five[2], rows[2]);
    EXPECT_EQ(five[3], (TableRow{Cell::of("Other earnings"), Cell::of(""), Cell::of(""),
                                 Cell::money(220.04), Cell::money(2200.0)}));
    EXPECT_EQ(five[4], rows.back());

    // no room at all still keeps the summary and the total
    for (const int room : {0, 1, 2}) {
        const auto cut = stubs::fit_rows(rows, room, "Other earnings", 5);
        // A room below 2 is treated as 2, so all seven detail rows go into the summary and its
        // sums equal the total row's.
        ASSERT_EQ(cut.size(), 2u) << room;
        // 10.01 + ... + 70.01 = 280.07; 100 + ... + 700 = 2800
        EXPECT_EQ(cut[0][3], Cell::money(280.07)) << room;
        EXPECT_EQ(cut[0][4], Cell::money(2800.0)) << room;
        EXPECT_EQ(cut[1], rows.back()) << room;
    }
}

TEST(FitRows, EmptyCellsAddNothing) {
    const std::vector<TableRow> rows = {earning("A", 5.0, std::nullopt),
                                        earning("B", std::nullopt, 7.5), earning("C", 1.25, 1.0),
                                        earning("Total", 6.25, 8.5)};
    // Room for two puts A, B and C into the summary: 5 + 1.25 = 6.25 and 7.5 + 1 = 8.5.
    const auto cut = stubs::fit_rows(rows, 2, "Other earnings", 5);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0][3], Cell::money(6.25));
    EXPECT_EQ(cut[0][4], Cell::money(8.5));
    // a three-column table gets no empty cells between the label and its amounts
    const std::vector<TableRow> narrow = {{Cell::of("A"), Cell::money(1), Cell::money(2)},
                                          {Cell::of("B"), Cell::money(3), Cell::money(4)},
                                          {Cell::of("T"), Cell::money(4), Cell::money(6)}};
    EXPECT_EQ(
        stubs::fit_rows(narrow, 2, "More", 3),
        (std::vector<TableRow>{{Cell::of("More"), Cell::money(4), Cell::money(6)}, narrow.back()}));
}

} // namespace
} // namespace tw
