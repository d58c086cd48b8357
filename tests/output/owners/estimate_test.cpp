// The owner's yearly estimate against worked figures: one owner of 2026 to the cent (every
// figure, the notes in order, the twelve installments), then the edges of each step (the months
// and the projection, the deductions, the safe harbor, the thresholds, the city, the payments
// applied), the tax table's year and its warning, and the day a saved owner's estimate is for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "output/owners/estimate.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::selfemp {
namespace {

using json = nlohmann::ordered_json;

// The bundled 2026 table as loading gives it, read once.
const json& table_2026() {
    // The lambda runs on the first call only, and its result is kept for the rest of the run. The
    // table is copied out as JSON before the connection closes, and the connection closes before
    // TempDir goes out of scope. Callers share the one const document, so a test that changes it
    // works on a copy.
    static const json doc = [] {
        testing::TempDir dir("tw-estimate-");
        const std::string path = (dir.path() / "payroll.db").string();
        auto conn = db::connect(path, testing::TEST_DB_KEY);
        db::init_db(conn);
        taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
        json data = taxtables::table_for_date(conn, "2026-12-31").data;
        conn.close();
        vault::forget(path);
        return data;
    }();
    return doc;
}

// Amounts are positive for an expense too; the estimate subtracts by kind, as when a single
// expense of 500 gives a profit of -500.
OwnerEntry entry(const std::string& date, const std::string& kind, double amount) {
    OwnerEntry e;
    e.entry_date = date;
    e.kind = kind;
    e.amount = amount;
    return e;
}

// Every payment gets the same paid_date. The quarter and tax_year fields decide where it counts:
// the worked owner's second-quarter 2,000 shows in the June row though it is dated April 14.
OwnerPayment payment(const std::string& agency, int quarter, double amount, int year = 2026) {
    OwnerPayment p;
    p.agency = agency;
    p.tax_year = year;
    p.quarter = quarter;
    p.amount = amount;
    p.paid_date = "2026-04-14";
    return p;
}

// The reviewer's worked owner: single, books, projected, QBI on, last year's tax 15,000 with an
// AGI of 120,000, a Grand Rapids resident paying the city on its own dates.
Owner worked_owner() {
    // No expected profit, withholding, projection or Michigan prior-year tax is set, so those keep
    // their defaults: the expected figures show a projected year, and Michigan's requirement rests
    // on 90% of this year's tax.
    Owner o;
    o.id = 1;
    o.owner_name = "Robin Hale";
    o.tax_year = 2026;
    o.use_qbi = true;
    o.prior_year_tax = 15000;
    o.prior_year_agi = 120000;
    o.city_name = "Grand Rapids";
    o.city_resident = true;
    o.city_due_dates = "04-30,06-30,09-30,01-31";
    return o;
}

std::vector<OwnerEntry> worked_entries() {
    std::vector<OwnerEntry> rows;
    // Six months of 10,000 less 2,500 make 45,000 through June. The "2026-0" prefix gives a valid
    // date for one-digit months only.
    for (int m = 1; m <= 6; ++m) {
        const std::string day = "2026-0" + std::to_string(m) + "-10";
        rows.push_back(entry(day, "income", 10000));
        rows.push_back(entry(day, "expense", 2500));
    }
    // This falls after June, so it raises the profit to date to 50,000 but not the projection
    // base. The other income added after it is dated in March: last_date must be the latest date,
    // not the last row's.
    rows.push_back(entry("2026-07-05", "income", 5000));
    rows.push_back(entry("2026-03-01", "other_income", 1200));
    return rows;
}

std::vector<OwnerPayment> worked_payments() {
    return {payment("irs", 1, 3750), payment("irs", 2, 2000)};
}

// One expected line of the schedule. paid_this is what was entered for that quarter, applied is
// how much of this installment the agency's payments as a whole cover, and paid_total repeats the
// agency's total on each of its rows.
struct Row {
    const char* agency;
    int quarter;
    const char* due;
    double amount, cum, paid_this, applied, still_due, paid_total;
    bool needed;
};

// Compares doubles with EXPECT_EQ, without a tolerance: a figure must be rounded to the very
// double that the literal gives. The size check returns from this helper alone, so it guards the
// indexing here while the calling test goes on.
void expect_rows(const std::vector<Installment>& got, const std::vector<Row>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const Installment& g = got[i];
        const Row& w = want[i];
        EXPECT_EQ(g.agency, w.agency);
        EXPECT_EQ(g.quarter, w.quarter);
        EXPECT_EQ(g.due, w.due);
        EXPECT_EQ(g.amount, w.amount);
        EXPECT_EQ(g.cum_required, w.cum);
        EXPECT_EQ(g.paid_this_quarter, w.paid_this);
        EXPECT_EQ(g.applied, w.applied);
        EXPECT_EQ(g.still_due, w.still_due);
        EXPECT_EQ(g.paid_total, w.paid_total);
        EXPECT_EQ(g.needed, w.needed);
    }
}

// As of July 10, June is the last full month, so both profit and other income are projected with
// 12 / 6; the 1,200 of other income becomes 2,400.
TEST(OwnerEstimate, TheWorkedOwnerOf2026ToTheCent) {
    const Estimate e =
        estimate(worked_owner(), worked_entries(), worked_payments(), table_2026(), "2026-07-10");
    EXPECT_EQ(e.year, 2026);
    EXPECT_EQ(e.filing_status, "single");
    EXPECT_EQ(e.as_of, "2026-07-10");
    EXPECT_EQ(e.months, 6.0);
    EXPECT_EQ(e.totals.income, 65000.0);
    EXPECT_EQ(e.totals.expense, 15000.0);
    EXPECT_EQ(e.totals.draw, 0.0);
    EXPECT_EQ(e.totals.other_income, 1200.0);
    EXPECT_EQ(e.totals.last_date, "2026-07-05");
    EXPECT_EQ(e.profit_basis, "books");
    EXPECT_EQ(e.profit_to_date, 50000.0); // with the July income
    EXPECT_EQ(e.profit, 90000.0);         // 45,000 through June x 12 / 6
    EXPECT_EQ(e.other_income, 2400.0);

    // 90,000 x 92.35% is 83,115.00. 12.4% of that is 10,306.26 and 2.9% is 2,410.335, rounded up
    // to 2,410.34; half of their sum comes off income below.
    EXPECT_EQ(e.se.net_earnings, 83115.0);
    EXPECT_EQ(e.se.ss_part, 10306.26);
    EXPECT_EQ(e.se.medicare_part, 2410.34);
    EXPECT_EQ(e.se.se_tax, 12716.60);
    EXPECT_EQ(e.se.half_se, 6358.30);
    EXPECT_EQ(e.se.addl_medicare, 0.0);
    EXPECT_FALSE(e.se.below_min);

    // The AGI is 90,000 + 2,400 - 6,358.30, and less 16,100 it leaves 69,941.70. For QBI the
    // business income counts after half the self-employment tax, 83,641.70, whose 20% is
    // 16,728.34; 20% of taxable income is smaller and wins.
    EXPECT_EQ(e.agi, 86041.70);
    EXPECT_EQ(e.deduction, 16100.0);
    EXPECT_EQ(e.deduction_label, "Standard deduction");
    EXPECT_EQ(e.standard, 16100.0);
    EXPECT_EQ(e.taxable_before_qbi, 69941.70);
    EXPECT_EQ(e.senior_deduction, 0.0);
    EXPECT_EQ(e.qbi, 13988.34); // 20% of taxable income, under 20% of 83,641.70
    EXPECT_EQ(e.taxable, 55953.36);
    // 5,800 on the first 50,400 and 22% of the remaining 5,553.36, which is 1,221.74.
    EXPECT_EQ(e.income_tax, 7021.74);
    EXPECT_EQ(e.credits, 0.0);
    EXPECT_EQ(e.fed_total, 19738.34);
    EXPECT_EQ(e.required, 15000.0); // last year's, under 17,764.51
    EXPECT_EQ(e.required_label, "100% of last year's tax");
    EXPECT_EQ(e.fed_withholding, 0.0);
    EXPECT_EQ(e.fed_balance, 15000.0);
    EXPECT_TRUE(e.fed_needed);

    EXPECT_EQ(e.mi_rate, 0.0425);
    EXPECT_EQ(e.mi_exemption, 5800.0);
    // 86,041.70 - 5,800; 4.25% of it is 3,410.27, and 90% of that 3,069.24.
    EXPECT_EQ(e.mi_taxable, 80241.70);
    EXPECT_EQ(e.mi_tax, 3410.27);
    EXPECT_EQ(e.mi_required, 3069.24);
    EXPECT_EQ(e.mi_balance, 3069.24);
    EXPECT_TRUE(e.mi_needed);

    // An ASSERT, because the lines below dereference an optional. The city taxes 90,000 + 2,400 -
    // 600 with nothing off for half the self-employment tax, and its whole 1.5%, 1,377, is the
    // year's balance, without a 90% rule.
    ASSERT_TRUE(e.city);
    EXPECT_EQ(e.city->name, "Grand Rapids");
    EXPECT_TRUE(e.city->resident);
    EXPECT_EQ(e.city->rate, 0.015);
    EXPECT_EQ(e.city->taxable, 91800.0);
    EXPECT_EQ(e.city->tax, 1377.0);
    EXPECT_EQ(e.city->balance, 1377.0);
    EXPECT_TRUE(e.city->needed);

    // The agencies come in the order irs, mi, city with four rows each, and later tests index on
    // that. The 5,750 paid to the IRS fills the first 3,750 and leaves 2,000 for the second, so
    // 1,750 is still due there. The last city date, January 31, 2027, is a Sunday and moves to
    // Monday.
    expect_rows(e.schedule, {
                                {"irs", 1, "2026-04-15", 3750, 3750, 3750, 3750, 0, 5750, true},
                                {"irs", 2, "2026-06-15", 3750, 7500, 2000, 2000, 1750, 5750, true},
                                {"irs", 3, "2026-09-15", 3750, 11250, 0, 0, 3750, 5750, true},
                                {"irs", 4, "2027-01-15", 3750, 15000, 0, 0, 3750, 5750, true},
                                {"mi", 1, "2026-04-15", 767.31, 767.31, 0, 0, 767.31, 0, true},
                                {"mi", 2, "2026-06-15", 767.31, 1534.62, 0, 0, 767.31, 0, true},
                                {"mi", 3, "2026-09-15", 767.31, 2301.93, 0, 0, 767.31, 0, true},
                                {"mi", 4, "2027-01-15", 767.31, 3069.24, 0, 0, 767.31, 0, true},
                                {"city", 1, "2026-04-30", 344.25, 344.25, 0, 0, 344.25, 0, true},
                                {"city", 2, "2026-06-30", 344.25, 688.5, 0, 0, 344.25, 0, true},
                                {"city", 3, "2026-09-30", 344.25, 1032.75, 0, 0, 344.25, 0, true},
                                {"city", 4, "2027-02-01", 344.25, 1377, 0, 0, 344.25, 0, true},
                            });

    EXPECT_EQ(e.notes,
              (std::vector<std::string>{
                  "Projected for the full year: $45,000.00 through the last full month x 12 / 6 "
                  "months.",
                  "City estimate: check your city's own estimate rules and due dates (many "
                  "Michigan cities use Apr 30 / Jun 30 / Sep 30 / Jan 31); set them under 'City "
                  "due dates'.",
              }));
    EXPECT_EQ(e.disclaimer, DISCLAIMER);
    ASSERT_EQ(e.sources.size(), 2u);
    EXPECT_EQ(e.sources[0], table_2026()["estimated_tax"]["source"].get<std::string>());
    EXPECT_EQ(e.sources[1], table_2026()["self_employment"]["source"].get<std::string>());
    EXPECT_FALSE(e.table_year_mismatch);
}

// An owner of 2026 with nothing but what a case sets: the profit typed, as of the year's end.
Owner plain_owner() {
    // "manual" with no expected_profit counts the profit as 0, so a case gets just the income it
    // sets. Without a city name there are no city rows and no city notes.
    Owner o;
    o.owner_name = "Sam Ortiz";
    o.tax_year = 2026;
    o.projection = "manual";
    o.city_name.clear();
    return o;
}

Estimate of(const Owner& o, const std::vector<OwnerEntry>& entries = {},
            const std::vector<OwnerPayment>& payments = {},
            const std::string& as_of = "2026-12-31") {
    return estimate(o, entries, payments, table_2026(), as_of);
}

// Matches the start of a note only, so a test can name a note's opening without its amounts. When
// asserted false, it rules out every note that opens that way.
bool has_note(const Estimate& e, const std::string& start) {
    for (const auto& n : e.notes)
        if (n.starts_with(start))
            return true;
    return false;
}

const std::string SHORT_YEAR = "Project the year needs at least one full month of entries; "
                               "showing year-to-date only.";

TEST(OwnerEstimate, TheMonthsCountedDecideWhatIsProjected) {
    Owner o = plain_owner();
    // The entries come to 1,000 by January, 4,000 by March 31 and 4,800 by April 5. The cases
    // below move the day across them, and with it the number of whole months.
    o.projection = "annualize";
    const std::vector<OwnerEntry> rows = {entry("2026-01-10", "income", 1000),
                                          entry("2026-03-31", "income", 3000),
                                          entry("2026-04-05", "income", 800)};

    // After the year: the whole year's figure, no projection note.
    Estimate e = of(o, rows, {}, "2027-01-05");
    EXPECT_EQ(e.months, 12.0);
    EXPECT_EQ(e.profit, 4800.0);
    EXPECT_FALSE(has_note(e, "Projected"));

    // Before January 31: the amounts so far, with the note when they aren't zero.
    e = of(o, rows, {}, "2026-01-15");
    // No month is complete on January 15, so there is nothing to divide by; the profit is the
    // 1,000 entered by then.
    EXPECT_EQ(e.months, 0.0);
    EXPECT_EQ(e.profit, 1000.0);
    EXPECT_EQ(e.notes.front(), SHORT_YEAR);
    e = of(o, {entry("2026-02-01", "income", 50)}, {}, "2026-01-15");
    EXPECT_EQ(e.profit, 0.0);
    EXPECT_FALSE(has_note(e, "Project the year"));

    // The last day of a month counts that month, and its entries.
    e = of(o, rows, {}, "2026-03-31");
    EXPECT_EQ(e.months, 3.0);
    EXPECT_EQ(e.profit, 16000.0); // 4,000 x 12 / 3
    EXPECT_EQ(e.notes.front(),
              "Projected for the full year: $4,000.00 through the last full month x 12 / 3 "
              "months.");

    // Entries after the last whole month are in the totals, not in the projection base.
    e = of(o, rows, {}, "2026-04-10");
    EXPECT_EQ(e.months, 3.0);
    EXPECT_EQ(e.profit_to_date, 4800.0);
    EXPECT_EQ(e.totals.income, 4800.0);
    // Still 4,000 x 12 / 3, as on March 31: the 800 of April 5 doesn't change the projection.
    EXPECT_EQ(e.profit, 16000.0);

    // "to_date" never projects.
    o.projection = "to_date";
    e = of(o, rows, {}, "2026-04-10");
    EXPECT_EQ(e.profit, 4800.0);
    EXPECT_TRUE(e.notes.empty() || !has_note(e, "Projected"));
}

TEST(OwnerEstimate, ATypedProfitStillCountsTheOtherIncomeEnteredSoFar) {
    Owner o = plain_owner();
    // The typed 50,000 replaces the entered income of 7. The other income is the owner's 300 plus
    // the 1,200 of March; the 999 dated August 1 lies after July 10.
    o.expected_profit = 50000;
    o.other_income = 300;
    const Estimate e =
        of(o,
           {entry("2026-03-01", "other_income", 1200), entry("2026-08-01", "other_income", 999),
            entry("2026-02-01", "income", 7)},
           {}, "2026-07-10");
    EXPECT_EQ(e.profit, 50000.0);
    EXPECT_EQ(e.other_income, 1500.0); // unprojected, as of the day
    EXPECT_FALSE(has_note(e, "Projected"));
}

TEST(OwnerEstimate, DrawsALossAndTheSelfEmploymentMinimum) {
    Owner o = plain_owner();
    o.projection = "to_date";
    o.profit_basis = "draws";
    // On the draws basis the 9,000 of income is ignored. 433.12 x 92.35% is 399.99, just under the
    // 400 minimum.
    Estimate e = of(o, {entry("2026-05-01", "draw", 433.12), entry("2026-05-02", "income", 9000)});
    EXPECT_EQ(e.profit, 433.12);
    EXPECT_TRUE(e.se.below_min);
    EXPECT_EQ(e.se.se_tax, 0.0);
    EXPECT_EQ(e.notes.at(0), "Using owner draws as the estimate of net profit. Draws are not "
                             "themselves taxed; your profit is. Switch to income minus expenses "
                             "for a better estimate.");
    EXPECT_EQ(e.notes.at(1),
              "Net earnings from self-employment under $400: no self-employment tax.");

    // A loss says nothing about the minimum.
    o.profit_basis = "books";
    // A loss is kept as a negative profit, not cut to 0. below_min is still set, but the note
    // about the minimum is not given.
    e = of(o, {entry("2026-05-01", "expense", 500)});
    EXPECT_EQ(e.profit, -500.0);
    EXPECT_TRUE(e.se.below_min);
    EXPECT_FALSE(has_note(e, "Net earnings"));
}

TEST(OwnerEstimate, DeductionsAgedBlindItemizedAndSeniors) {
    Owner o = plain_owner();
    o.other_income = 80000;
    // senior_count and aged_blind_count are separate: with only the first set, the standard
    // deduction stays 16,100, and 80,000 - 16,100 - 5,700 leaves 58,200.
    o.senior_count = 1;
    Estimate e = of(o);
    EXPECT_EQ(e.agi, 80000.0);
    EXPECT_EQ(e.senior_deduction, 5700.0); // 6,000 less 6% of 5,000
    EXPECT_EQ(e.taxable_before_qbi, 58200.0);
    EXPECT_TRUE(has_note(e, "Enhanced deduction for seniors: $5,700.00 ($6,000 each, reduced by "
                            "6% of this estimate's AGI over $75,000; the law uses modified AGI, "
                            "which is the same unless you exclude foreign or U.S. territory "
                            "income)."));

    // Married filing jointly: two seniors under the $150,000 limit, two aged or blind boxes.
    o.filing_status = "married_jointly";
    o.senior_count = 2;
    o.aged_blind_count = 2;
    e = of(o);
    EXPECT_EQ(e.standard, 35500.0); // 32,200 + 2 x 1,650
    EXPECT_EQ(e.senior_deduction, 12000.0);
    // 80,000 - 35,500 - 12,000. At an AGI of 80,000 nothing is taken off the two 6,000s.
    EXPECT_EQ(e.taxable_before_qbi, 32500.0);

    // Married filing separately never has it, nor a year outside 2025 to 2028.
    o.filing_status = "married_separately";
    EXPECT_EQ(of(o).senior_deduction, 0.0);
    o.filing_status = "single";
    EXPECT_EQ(of(o).standard, 20200.0); // 16,100 + 2 x 2,050
    // Calls estimate() itself, as of() takes its default day from 2026. The table is still that of
    // 2026, so the owner's tax_year alone turns the deduction off.
    for (int year : {2024, 2029}) {
        o.tax_year = year;
        EXPECT_EQ(
            estimate(o, {}, {}, table_2026(), std::to_string(year) + "-12-31").senior_deduction,
            0.0)
            << year;
    }

    // Itemizing below the standard deduction still itemizes; the standard is still shown.
    o = plain_owner();
    o.other_income = 50000;
    o.deduction_mode = "itemized";
    o.itemized_amount = 9000;
    e = of(o);
    EXPECT_EQ(e.deduction, 9000.0);
    EXPECT_EQ(e.deduction_label, "Itemized deductions");
    EXPECT_EQ(e.standard, 16100.0);
    EXPECT_EQ(e.taxable_before_qbi, 41000.0);

    // A status that isn't one of the four is single.
    o = plain_owner();
    o.filing_status = "Single";
    EXPECT_EQ(of(o).filing_status, "single");
}

// Single, no business profit and other income of 160,000: a tax of 27,134.00 (17,966 + 24% of
// 38,200 over 105,700), 90% of it 24,420.60; Michigan 154,200 x 4.25% = 6,553.50, 90% 5,898.15.
Owner high_earner() {
    // 160,000 less the 16,100 deduction is 143,900, which is 38,200 over 105,700. With no business
    // profit there is no self-employment tax on top, so the federal total is the income tax alone.
    Owner o = plain_owner();
    o.other_income = 160000;
    return o;
}

TEST(OwnerEstimate, TheSafeHarborTakesTheSmallerRequiredPaymentUnlessTold) {
    const std::string no_prior = "Enter last year's total tax to use the prior-year safe harbor.";
    Owner o = high_earner();
    // No prior-year tax is set here, which isn't the same as 0. The note asks for it under the
    // default mode and under "prior", while "current" has no use for it.
    Estimate e = of(o);
    EXPECT_EQ(e.fed_total, 27134.0);
    EXPECT_EQ(e.required, 24420.60);
    EXPECT_EQ(e.required_label, "90% of this year's estimated tax");
    EXPECT_TRUE(has_note(e, no_prior));
    o.safe_harbor = "prior";
    EXPECT_TRUE(has_note(of(o), no_prior));
    o.safe_harbor = "current";
    EXPECT_FALSE(has_note(of(o), no_prior));

    struct Case {
        const char* mode;
        double prior_tax, prior_agi, required;
        const char* label;
    };
    // "lesser" takes last year's figure only when it is below the 90% figure, so the equal case
    // keeps the 90% label. One cent over an AGI of 150,000 turns 10,000 into 11,000.
    const std::vector<Case> cases = {
        {"lesser", 10000, 150000, 10000, "100% of last year's tax"},    // AGI at the limit: low
        {"lesser", 10000, 150000.01, 11000, "110% of last year's tax"}, // over it: high
        {"lesser", 0, 0, 0, "100% of last year's tax"},                 // 0 is a prior-year tax
        {"lesser", 24420.60, 0, 24420.60, "90% of this year's estimated tax"}, // equal
        {"lesser", 30000, 0, 24420.60, "90% of this year's estimated tax"},
        {"prior", 30000, 0, 30000, "100% of last year's tax"}, // even when larger
        {"current", 10000, 0, 24420.60, "90% of this year's estimated tax"},
        {"", 10000, 0, 10000, "100% of last year's tax"}, // empty is "lesser"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.prior_tax));
        o = high_earner();
        o.safe_harbor = c.mode;
        o.prior_year_tax = c.prior_tax;
        o.prior_year_agi = c.prior_agi;
        e = of(o);
        EXPECT_EQ(e.required, c.required);
        EXPECT_EQ(e.required_label, c.label);
        EXPECT_FALSE(has_note(e, no_prior));
    }

    // Michigan: the same choice of multiplier, no note of its own.
    o = high_earner();
    EXPECT_EQ(of(o).mi_tax, 6553.50);
    EXPECT_EQ(of(o).mi_required, 5898.15);
    // 5,000 is below 5,898.15 and is taken; the federal prior_year_agi, once over 150,000, raises
    // it by 10% to 5,500. Under "prior" the 7,700 stands though it is larger.
    o.mi_prior_year_tax = 5000;
    EXPECT_EQ(of(o).mi_required, 5000.0);
    o.prior_year_agi = 150000.01;
    EXPECT_EQ(of(o).mi_required, 5500.0);
    o.safe_harbor = "prior";
    o.mi_prior_year_tax = 7000;
    EXPECT_EQ(of(o).mi_required, 7700.0);
    o.safe_harbor = "current";
    EXPECT_EQ(of(o).mi_required, 5898.15);
}

TEST(OwnerEstimate, ThresholdsOfPaymentsNeeded) {
    const std::string fed_note = "You expect to owe less than $1,000 federal tax after "
                                 "withholding: estimated payments are generally not required "
                                 "(Form 1040-ES).";
    const std::string mi_note = "You expect to owe $500 or less Michigan tax after withholding: "
                                "MI-1040ES payments are not required.";
    Owner o = high_earner();
    // The flag looks at the year's tax less withholding, 27,134 - 26,134 = 1,000, not at the
    // required amount. Exactly 1,000 still needs payments; one cent less doesn't.
    o.fed_withholding = 26134; // owes exactly 1,000.00
    Estimate e = of(o);
    EXPECT_TRUE(e.fed_needed);
    EXPECT_FALSE(has_note(e, fed_note));
    o.fed_withholding = 26134.01; // 999.99
    e = of(o);
    EXPECT_FALSE(e.fed_needed);
    EXPECT_TRUE(has_note(e, fed_note));
    EXPECT_EQ(e.fed_balance, 0.0);
    for (const auto& row : e.schedule) {
        if (row.agency == "irs") {
            EXPECT_FALSE(row.needed);
        }
    }

    o = high_earner();
    // The limit falls the other way from the federal one: exactly 500 needs no payments here, and
    // 500.01 does.
    o.mi_withholding = 6053.50; // owes exactly 500.00
    e = of(o);
    EXPECT_FALSE(e.mi_needed);
    EXPECT_TRUE(has_note(e, mi_note));
    o.mi_withholding = 6053.49;
    EXPECT_TRUE(of(o).mi_needed);

    // Michigan exemptions: 0 is none.
    o = high_earner();
    o.mi_exemptions = 0;
    EXPECT_EQ(of(o).mi_taxable, 160000.0);
    o.mi_exemptions = 2;
    EXPECT_EQ(of(o).mi_taxable, 148400.0);
}

TEST(OwnerEstimate, TheCity) {
    const std::string small = "City tax is $100 or less: no city estimated payments are required "
                              "(MCL 141.662(2)).";
    Owner o = plain_owner();
    o.city_name = "Grand Rapids";
    o.other_income = 10600; // a resident's taxable 10,000 after one $600 exemption
    o.city_withholding = 50;
    Estimate e = of(o);
    ASSERT_TRUE(e.city);
    EXPECT_EQ(e.city->taxable, 10000.0);
    EXPECT_EQ(e.city->tax, 100.0); // 150 less 50 withheld: exactly $100 needs nothing
    EXPECT_FALSE(e.city->needed);
    EXPECT_EQ(e.city->balance, 0.0);
    EXPECT_TRUE(has_note(e, small));
    ASSERT_EQ(e.schedule.size(), 12u);
    // Rows 8 to 11 are the city's, after four each for the IRS and Michigan. They are still listed
    // when nothing is needed, but with amounts of 0.
    for (std::size_t i = 8; i < 12; ++i) {
        EXPECT_EQ(e.schedule[i].amount, 0.0);
        EXPECT_EQ(e.schedule[i].still_due, 0.0);
        EXPECT_FALSE(e.schedule[i].needed);
    }
    o.city_withholding = 49.99;
    EXPECT_TRUE(of(o).city->needed);

    // A nonresident pays on the business profit only, at the nonresident rate.
    o.city_resident = false;
    // 20,600 less the 600 exemption is 20,000, and 0.75% of that is 150. The owner still has
    // 10,600 of other income, which a nonresident's tax leaves out.
    o.expected_profit = 20600;
    e = of(o);
    EXPECT_EQ(e.city->rate, 0.0075);
    EXPECT_EQ(e.city->taxable, 20000.0);
    EXPECT_EQ(e.city->tax, 100.01); // 150 less 49.99

    // A city the table doesn't list: the note, no record, no rows; no name: neither.
    o.city_name = "Atlantis";
    e = of(o);
    EXPECT_FALSE(e.city);
    EXPECT_EQ(e.schedule.size(), 8u);
    EXPECT_TRUE(has_note(e, "City 'Atlantis' is not in the tax table: no city estimate."));
    o.city_name.clear();
    e = of(o);
    EXPECT_FALSE(e.city);
    // The unknown-city note and the general one both start with "City", so this one check rules
    // out either.
    EXPECT_FALSE(has_note(e, "City"));
}

// Every figure that is an amount times a rate is the exact decimal product rounded once, half
// up. Worked by hand:
//   federal 90%:   11.95 x 0.9 = 10.755 -> 10.76 (10.754999999999999 in doubles);
//                  14.45 x 0.9 = 13.005 -> 13.01
//   prior 110%:    100.05 x 1.1 = 110.055 -> 110.06
//   Michigan 4.25%: 1,000.00 x 0.0425 = 42.50 less 30.55 credits = 11.95, 90% of it 10.76;
//                  2.00 x 0.0425 = 0.085 -> 0.09, 90% of it 0.081 -> 0.08
//   Grand Rapids:  resident 113.00 x 1.5% = 1.695 -> 1.70; nonresident 106.00 x 0.75% = 0.795
//                  -> 0.80
//   a projection:  1,000.01 through August x 12 / 8 = 1,500.015 -> 1,500.02
TEST(OwnerEstimate, ProductsOfARateAreRoundedOnceOnTheirExactValue) {
    struct Case {
        const char* what;
        std::function<void(Owner&)> set;
        std::function<double(const Estimate&)> got;
        double want;
    };
    const auto required = [](const Estimate& e) { return e.required; };
    const auto mi_tax = [](const Estimate& e) { return e.mi_tax; };
    const auto mi_required = [](const Estimate& e) { return e.mi_required; };
    // -1 can't equal an expected tax, so an estimate without a city fails the comparison instead
    // of being dereferenced.
    const auto city_tax = [](const Estimate& e) { return e.city ? e.city->tax : -1.0; };
    // The inputs are the worked amounts plus what is taken off first: 6,800 is 1,000 plus the
    // 5,800 exemption, 5,802 is 2 plus 5,800, and 713 and 706 are 113 and 106 plus the city's 600.
    // In the federal 90% cases there is no income, so other_taxes is the whole federal total.
    const std::vector<Case> cases = {
        {"federal 90%", [](Owner& o) { o.other_taxes = 11.95; }, required, 10.76},
        {"federal 90% again", [](Owner& o) { o.other_taxes = 14.45; }, required, 13.01},
        {"prior 110%",
         [](Owner& o) {
             o.other_taxes = 1000;
             o.safe_harbor = "prior";
             o.prior_year_tax = 100.05;
             o.prior_year_agi = 150000.01;
         },
         required, 110.06},
        {"Michigan tax",
         [](Owner& o) {
             o.other_income = 6800;
             o.mi_credits = 30.55;
         },
         mi_tax, 11.95},
        {"Michigan 90%",
         [](Owner& o) {
             o.other_income = 6800;
             o.mi_credits = 30.55;
         },
         mi_required, 10.76},
        {"Michigan half cent", [](Owner& o) { o.other_income = 5802; }, mi_tax, 0.09},
        {"Michigan half cent's 90%", [](Owner& o) { o.other_income = 5802; }, mi_required, 0.08},
        {"Grand Rapids resident",
         [](Owner& o) {
             o.city_name = "Grand Rapids";
             o.other_income = 713;
         },
         city_tax, 1.70},
        {"Grand Rapids nonresident",
         [](Owner& o) {
             o.city_name = "Grand Rapids";
             o.city_resident = false;
             o.expected_profit = 706;
         },
         city_tax, 0.80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner o = plain_owner();
        c.set(o);
        EXPECT_EQ(c.got(of(o)), c.want);
    }

    Owner o = plain_owner();
    o.projection = "annualize";
    // August 31 is the last day of its month, so August counts as the eighth.
    const Estimate e = of(o, {entry("2026-01-10", "income", 1000.01)}, {}, "2026-08-31");
    EXPECT_EQ(e.months, 8);
    EXPECT_EQ(e.profit, 1500.02);
}

TEST(OwnerEstimate, CityDatesThatCantBeReadAreTheFederalOnes) {
    Owner o = plain_owner();
    o.city_name = "Detroit";
    o.expected_profit = 100000;
    const auto city_dues = [&](const std::string& typed) {
        o.city_due_dates = typed;
        std::vector<std::string> out;
        for (const auto& row : of(o).schedule)
            if (row.agency == "city")
                out.push_back(row.due);
        return out;
    };
    const std::vector<std::string> federal = {"2026-04-15", "2026-06-15", "2026-09-15",
                                              "2027-01-15"};
    // Blanks around a date and empty items are dropped, so these five items still give four dates.
    EXPECT_EQ(city_dues(" 04-30 , 06-30,,09-30 , 01-31 "),
              (std::vector<std::string>{"2026-04-30", "2026-06-30", "2026-09-30", "2027-02-01"}));
    // Exactly four readable dates are needed. One that can't be read drops the other three too, so
    // the list is never half typed and half federal.
    for (const char* typed :
         {"04-30,06-30,09-30", "04-30,06-30,09-30,01-31,02-28", "04-30,06-30,09-30,Jan 31", ""})
        EXPECT_EQ(city_dues(typed), federal) << typed;
}

TEST(OwnerEstimate, PaymentsAreAppliedToTheEarliestInstallmentsOfTheirAgencyAndYear) {
    // A federal balance of 4,000.00: last year's tax, nothing withheld.
    Owner o = high_earner();
    o.safe_harbor = "prior";
    o.prior_year_tax = 4000;
    // The IRS gets 1,200 + 300 for 2026; the 999 is for 2025 and the 50 is Michigan's. The 1,500
    // fills the first installment and half of the second, although 300 was entered for the third:
    // paid_this_quarter keeps the entered quarter, applied runs from the earliest row.
    Estimate e = of(o, {},
                    {payment("irs", 1, 1200), payment("irs", 3, 300), payment("irs", 2, 999, 2025),
                     payment("mi", 2, 50)});
    std::vector<Installment> irs(e.schedule.begin(), e.schedule.begin() + 4);
    expect_rows(irs, {
                         {"irs", 1, "2026-04-15", 1000, 1000, 1200, 1000, 0, 1500, true},
                         {"irs", 2, "2026-06-15", 1000, 2000, 0, 500, 500, 1500, true},
                         {"irs", 3, "2026-09-15", 1000, 3000, 300, 0, 1000, 1500, true},
                         {"irs", 4, "2027-01-15", 1000, 4000, 0, 0, 1000, 1500, true},
                     });
    // Index 5 is Michigan's second row, where the 50 was entered; index 4 is its first, where it
    // is applied.
    EXPECT_EQ(e.schedule[5].paid_this_quarter, 50.0);
    EXPECT_EQ(e.schedule[4].applied, 50.0);

    // Paid more than the balance: every installment paid, the rest carried nowhere.
    e = of(o, {}, {payment("irs", 4, 9000)});
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.schedule[i].applied, 1000.0);
        EXPECT_EQ(e.schedule[i].still_due, 0.0);
        EXPECT_EQ(e.schedule[i].paid_total, 9000.0);
    }

    // A balance of 0: four rows of 0.00, nothing still due.
    o.prior_year_tax = 0;
    // A prior-year tax of 0 is a value, so under "prior" the required amount is 0, and the four
    // rows are still there.
    e = of(o);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.schedule[i].amount, 0.0);
        EXPECT_EQ(e.schedule[i].cum_required, 0.0);
        EXPECT_EQ(e.schedule[i].still_due, 0.0);
    }
}

TEST(OwnerEstimate, TheFourInstallmentsAddUpToTheYear) {
    // Last year's taxes, nothing withheld: 14,982.71 federal and 2,621.97 Michigan required.
    // A quarter is 3,745.6775 and 655.4925: three installments of 3,745.68 and 655.49 to the
    // cent, and the fourth takes the rest, 14,982.71 - 11,237.04 = 3,745.67 and
    // 2,621.97 - 1,966.47 = 655.50, not a fourth 3,745.68 (14,982.72) or 655.49 (2,621.96).
    Owner o = high_earner();
    o.safe_harbor = "prior";
    o.prior_year_tax = 14982.71;
    o.mi_prior_year_tax = 2621.97;
    // 11,237.04 is exactly three installments, so nothing may spill into the fourth, not even a
    // fraction of a cent from the subtractions. Michigan's 2,000 less 1,966.47 leaves 33.53 for
    // its fourth, with 621.97 still due.
    const Estimate e = of(o, {}, {payment("irs", 1, 11237.04), payment("mi", 1, 2000)});
    EXPECT_EQ(e.required, 14982.71);
    EXPECT_EQ(e.mi_required, 2621.97);
    std::vector<Installment> rows(e.schedule.begin(), e.schedule.begin() + 8);
    expect_rows(
        rows, {
                  {"irs", 1, "2026-04-15", 3745.68, 3745.68, 11237.04, 3745.68, 0, 11237.04, true},
                  {"irs", 2, "2026-06-15", 3745.68, 7491.36, 0, 3745.68, 0, 11237.04, true},
                  {"irs", 3, "2026-09-15", 3745.68, 11237.04, 0, 3745.68, 0, 11237.04, true},
                  {"irs", 4, "2027-01-15", 3745.67, 14982.71, 0, 0, 3745.67, 11237.04, true},
                  {"mi", 1, "2026-04-15", 655.49, 655.49, 2000, 655.49, 0, 2000, true},
                  {"mi", 2, "2026-06-15", 655.49, 1310.98, 0, 655.49, 0, 2000, true},
                  {"mi", 3, "2026-09-15", 655.49, 1966.47, 0, 655.49, 0, 2000, true},
                  {"mi", 4, "2027-01-15", 655.50, 2621.97, 0, 33.53, 621.97, 2000, true},
              });
}

TEST(OwnerEstimate, ATableWithoutWhatAStepNeedsEndsTheEstimate) {
    const Owner o = worked_owner();
    // Works on a copy of the shared table, takes one entry out and expects the table's own error
    // type. The worked owner has a profit, a prior-year tax and a listed city, so each entry taken
    // out is one that the estimate reads.
    const auto fails = [&](const std::function<void(json&)>& change) {
        json doc = table_2026();
        change(doc);
        EXPECT_THROW(estimate(o, worked_entries(), {}, doc, "2026-07-10"),
                     taxtables::TaxTableError);
    };
    fails([](json& d) { d.erase("estimated_tax"); });
    fails([](json& d) { d.erase("self_employment"); });
    fails([](json& d) { d["michigan"].erase("rate"); });
    fails([](json& d) { d["estimated_tax"]["standard_deduction"].erase("single"); });
    fails([](json& d) { d["estimated_tax"].erase("safe_harbor_pct"); });
    fails([](json& d) { d["city"]["cities"]["Grand Rapids"].erase("resident"); });
    // Without a prior-year tax the safe-harbor figures aren't needed.
    Owner no_prior = o;
    // reset() leaves no prior-year tax at all, whereas 0 would still count as one.
    no_prior.prior_year_tax.reset();
    json doc = table_2026();
    doc["estimated_tax"].erase("safe_harbor_pct");
    EXPECT_NO_THROW(estimate(no_prior, worked_entries(), {}, doc, "2026-07-10"));
    // An owner without a tax year is no estimate.
    Owner no_year = o;
    // Here the owner, not the table, stops the estimate, so the error is of a different type.
    no_year.tax_year = 0;
    EXPECT_THROW(estimate(no_year, {}, {}, table_2026(), "2026-07-10"), std::invalid_argument);
}

TEST(OwnerEstimate, TheYearOfATaxTable) {
    // The first object is asked before the document, and the last argument is the year to fall
    // back on. A "year" goes before a "version", whose "2026.1" gives 2026. In the document,
    // meta's tax_year, here as text, goes before the top-level year, and text that is no number,
    // such as "n/a", is passed over.
    const json none = json::object();
    EXPECT_EQ(table_year({{"year", 2026}, {"version", "2027.1"}}, none, 2025), 2026);
    EXPECT_EQ(table_year({{"version", "2026.1"}}, none, 2025), 2026);
    EXPECT_EQ(table_year(none, {{"meta", {{"tax_year", "2024"}}}, {"year", 2026}}, 2025), 2024);
    EXPECT_EQ(table_year(none, {{"tax_year", "n/a"}, {"year", 2027}}, 2025), 2027);
    // No year anywhere: the 2026 single standard deduction tells a 2026 table, within a dollar.
    json doc = {{"estimated_tax", {{"standard_deduction", {{"single", 16100.50}}}}}};
    // 16,100.50 is half a dollar from 16,100; 16,101 is a full dollar off, which is already too
    // far.
    EXPECT_EQ(table_year(none, doc, 2025), 2026);
    doc["estimated_tax"]["standard_deduction"]["single"] = 16101;
    EXPECT_EQ(table_year(none, doc, 2025), 2025);
    EXPECT_EQ(table_year(none, none, 2025), 2025);
}

// A saved owner's estimate, with the bundled 2026 table the only one installed.
class SavedOwner : public testing::EncryptedDb {
protected:
    // The base class sets up conn_, so it has to run first. The rowid is read right after the
    // insert, before another insert can change it.
    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("INSERT INTO companies (name) VALUES ('Hale Design')");
        cid_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Saves text fields and reads the row back, so the tests use an Owner as the database gives
    // it. The dereference relies on the save having worked.
    Owner saved(int year) {
        const auto id = save_owner(
            conn_, cid_, {{"owner_name", "Robin Hale"}, {"tax_year", std::to_string(year)}});
        return *get_owner(conn_, cid_, id);
    }
    std::int64_t cid_ = 0;
};

TEST_F(SavedOwner, ATableOfAnotherYearIsUsedWithAWarningFirst) {
    // The 2026 table serves for 2027 as the only one installed. The warning is kept in
    // table_year_note and also put ahead of the other notes.
    Estimate e = estimate_for(conn_, saved(2027), dates::parse_date("2027-05-01"));
    EXPECT_TRUE(e.table_year_mismatch);
    const std::string warning = "Warning: this estimate uses 2026 tax figures because a 2027 table "
                                "is not installed. Install the 2027 tax table before filing.";
    EXPECT_EQ(e.table_year_note, warning);
    ASSERT_FALSE(e.notes.empty());
    EXPECT_EQ(e.notes.front(), warning);

    // Before the first table takes effect, the earliest table serves.
    e = estimate_for(conn_, saved(2025), dates::parse_date("2025-05-01"));
    EXPECT_EQ(e.notes.front(), "Warning: this estimate uses 2026 tax figures because a 2025 table "
                               "is not installed. Install the 2025 tax table before filing.");

    e = estimate_for(conn_, saved(2026), dates::parse_date("2026-05-01"));
    EXPECT_FALSE(e.table_year_mismatch);
    EXPECT_TRUE(e.table_year_note.empty());
    for (const auto& n : e.notes)
        EXPECT_FALSE(n.starts_with("Warning"));
}

TEST_F(SavedOwner, TheDayOfTheEstimateIsHeldInsideTheTaxYear) {
    const auto day = dates::parse_date("2026-03-10");
    // March 10, 2026 lies after 2025 and before 2027, so it moves to the nearest end of the
    // owner's year; within the year it is left alone.
    EXPECT_EQ(estimate_for(conn_, saved(2025), day).as_of, "2025-12-31");
    EXPECT_EQ(estimate_for(conn_, saved(2027), day).as_of, "2027-01-01");
    EXPECT_EQ(estimate_for(conn_, saved(2026), day).as_of, "2026-03-10");
}

TEST_F(SavedOwner, ItsEntriesPaymentsWagesAndTheExtraClosedDaysAreRead) {
    const Owner o = saved(2026);
    add_entry(conn_, o,
              {{"entry_kind", "income"}, {"entry_date", "2026-02-10"}, {"entry_amount", "30000"}});
    add_payment(conn_, o,
                {{"pay_agency", "irs"},
                 {"pay_quarter", "1"},
                 {"pay_date", "2026-04-10"},
                 {"pay_amount", "400"}});
    // April 15, 2026 closed: the first installments move past it and past DC Emancipation
    // Day, the 16th, to the 17th.
    db::set_setting(conn_, "taxpay_extra_holidays", db::Value(std::string("2026-04-15")));
    const Estimate e = estimate_for(conn_, o, dates::parse_date("2026-12-31"));
    EXPECT_EQ(e.totals.income, 30000.0);
    EXPECT_EQ(e.profit, 30000.0);
    EXPECT_EQ(e.schedule.at(0).paid_total, 400.0);
    // Rows 0 and 4 are the first IRS and Michigan installments, so both agencies' dates heed the
    // extra closed day.
    EXPECT_EQ(e.schedule.at(0).due, "2026-04-17");
    EXPECT_EQ(e.schedule.at(4).due, "2026-04-17");
}

} // namespace
} // namespace tw::selfemp
