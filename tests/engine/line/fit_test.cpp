// Federal income tax on the line: regular withholding, a bonus payroll at the flat supplemental
// rate or by the aggregate method, and the high rate on supplemental wages above $1 million.
#include <gtest/gtest.h>

#include <string>

#include "engine/line/fit.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes_fixture.hpp"

namespace en = tw::engine;
namespace tc = tw::taxcalc;
using json = nlohmann::ordered_json;

namespace {

// Warnings are compared whole in these tests, so the pieces must match the step's text to the
// character. They are joined in a fixed order: this note, then how the tax was figured, then the
// part over $1 million. The later pieces begin with their own space, so nothing is put between
// them.
const std::string BONUS_NOTE =
    "Bonus / off-cycle payroll: only the bonus is paid (no salary, hours or leave).";
const std::string FLAT_22 = " Federal income tax withheld at the flat 22% supplemental-wage rate "
                            "(IRS Pub 15, section 7).";
const std::string AGGREGATE =
    " No federal income tax was withheld from regular wages this year or last, so the flat "
    "supplemental rate is not an option: federal income tax was figured by the aggregate method "
    "(IRS Pub 15, section 7).";

// The amount is text that already has its commas and cents. The exempt clause goes in just before
// the closing period, so it must bring its own leading comma.
std::string over_note(const char* amount, const char* exempt = "") {
    return std::string(" $") + amount +
           " of it is over $1 million of supplemental wages this year and is withheld at 37% "
           "(Treas. Reg. 31.3402(g)-1(a)(2))" +
           exempt + ".";
}

// Runs the federal tax step alone on rows from a test database. A test first writes the earlier
// checks and any change to the employee, then calls draft() for the payroll under test, then
// figure(), and reads the tax, the worksheet and the warnings from st.
class LineFit : public tw::testing::TaxLineDb {
protected:
    // Figures the step on a check with these federal taxable wages, gross and bonus.
    void figure(double fit_wages, double gross, double bonus) {
        // The wages are set straight into the state that draft() prepared, so the steps that
        // normally figure them play no part. A later draft() is needed before another payroll is
        // figured.
        st.fit_wages = fit_wages;
        st.gross = gross;
        st.gp.bonus = bonus;
        en::federal_income_tax(args(), en::RoundArgs{}, st);
    }
    // Gives the expected tax from the percentage method itself, so the tests pin which wages are
    // sent to it and not the table's amounts. It reads st.periods, emp_now and st.tt, so it has to
    // follow draft().
    std::pair<double, json> regular(double wages) {
        auto [tax, ws] = tc::federal_withholding(wages, st.periods, tc::read_w4(emp_now), *st.tt);
        return {tax, ws.to_json()};
    }
    void exempt() { conn_.execute("UPDATE employees SET fit_exempt = 1 WHERE id = 10"); }
};

// The share is fit_wages x bonus / gross, rounded to cents: 2,700 x 1,000 / 3,000 = 900. A bonus,
// gross or taxable wage of zero, or a negative bonus, gives 0 and no division by zero.
TEST(LineFitShare, TheBonusShareOfTheTaxableWages) {
    struct Case {
        double bonus, fit_wages, gross, share;
    };
    const Case cases[] =
        {
            {1000.0, 2700.0, 3000.0, 900.0}, // pre-tax deductions come off pro rata
            {0.0, 2700.0, 3000.0, 0.0},      {-50.0, 2700.0, 3000.0, 0.0},
            {1000.0, 2700.0, 0.0, 0.0},      {1000.0, 0.0, 1000.0, 0.0},
            {500.0, 100.0, 500.0, 100.0}, // never above the taxable wages
            {100.0, 333.33, 1000.0, 33.33},
        };
    for (const auto& c : cases)
        EXPECT_EQ(en::taxable_share(c.bonus, c.fit_wages, c.gross), c.share) << c.bonus;
}

// With no bonus the step must add nothing of its own: the worksheet is the percentage method's,
// with no method key.
TEST_F(LineFit, ARegularCheckWithoutBonusIsWithheldByThePercentageMethod) {
    draft("2026-06-05");
    figure(2000.0, 2000.0, 0.0);
    auto [tax, ws] = regular(2000.0);
    // Without this check, a tax of 0 on both sides would let the comparison below pass and prove
    // nothing.
    EXPECT_GT(tax, 0.0);
    EXPECT_EQ(st.fit, tax);
    EXPECT_EQ(st.ws, ws);
    EXPECT_TRUE(st.warnings.empty());
}

// Bonus payrolls count with all their taxable wages, regular ones only with the bonus share. Only
// finished payrolls of the same year, up to and including the pay date, are added.
TEST_F(LineFit, SupplementalWagesEarlierThisYear) {
    paid("2026-01-09", "bonus=1000, fit_wages=2700, gross=3000");       // share 900
    paid("2026-02-06", "fit_wages=5000, gross=5000", "bonus");          // whole
    // The share is 800 x 400 / 800 = 400. Had this payroll been taken for a bonus payroll, the
    // whole 800 would have counted.
    paid("2026-02-13", "bonus=400, fit_wages=800, gross=800", "");      // empty type: regular
    paid("2026-02-20", "fit_wages=7000, gross=7000", "bonus", "draft"); // not finished
    paid("2025-12-31", "fit_wages=7000, gross=7000", "bonus");          // last year
    paid("2026-06-06", "fit_wages=7000, gross=7000", "bonus");          // after the pay date
    const I same_day = paid("2026-06-05", "fit_wages=100, gross=100", "bonus"); // the date counts
    // No payroll has the id -1, so nothing is left out here and the sum is 6,400.
    EXPECT_EQ(en::ytd_supplemental(conn_, 10, -1, "2026-06-05"), 900.0 + 5000.0 + 400.0 + 100.0);
    // The third argument names a payroll to leave out, which takes its 100 off the 6,400. A
    // payroll can thus be figured again without counting itself.
    EXPECT_EQ(en::ytd_supplemental(conn_, 10, same_day, "2026-06-05"), 6300.0); // run left out
}

// The two lookups differ: the last check stops at the given date, while the sum covers the whole
// span of dates. Both pass over the bonus payroll of March 13.
TEST_F(LineFit, TheLastRegularCheckAndTheRegularTaxOfAYear) {
    paid("2026-03-06", "fit_wages=1000, fit=80");
    paid("2026-03-06", "fit_wages=1100, fit=90"); // same date, higher payroll id: the last
    paid("2026-03-13", "fit_wages=9000, fit=900", "bonus");
    paid("2026-09-04", "fit_wages=1200, fit=95"); // later in the year: counts only in the sum
    // Both March 6 checks qualify, and the one entered second wins. The September check is after
    // the date and the bonus payroll is not regular, though each is later than March 6.
    EXPECT_EQ(en::last_regular_check(conn_, 10, "2026-06-05"), std::make_pair(1100.0, 90.0));
    // No regular check on or before the date gives a pair of zeros and no error, which the
    // aggregate method can use as it is.
    EXPECT_EQ(en::last_regular_check(conn_, 10, "2026-03-05"), std::make_pair(0.0, 0.0));
    // The sum is 80 + 90 + 95 = 265, without the bonus payroll's 900. The end date is no calendar
    // day, but as text it sorts after December 31, so the last day of the year stays inside the
    // span.
    EXPECT_EQ(en::regular_fit_between(conn_, 10, -1, "2026-01-01", "2026-12-32"), 265.0);
    EXPECT_EQ(en::regular_fit_between(conn_, 10, -1, "2025-01-01", "2026-01-01"), 0.0);
}

TEST_F(LineFit, BonusPayrollAtTheFlatRate) {
    // The 150 withheld here is what opens the flat rate. With fit=0 on this check the same bonus
    // would go to the aggregate method.
    paid("2026-03-06", "fit_wages=2000, fit=150");
    draft("2026-06-05", "bonus");
    // 5,000 x 22% = 1,100. The whole payroll is bonus, so taxable wages, gross and bonus are
    // equal.
    figure(5000.0, 5000.0, 5000.0);
    EXPECT_EQ(st.fit, 1100.0);
    EXPECT_EQ(st.ws, json::parse(R"({"1a": 5000.0, "1b": 26, "supplemental_rate": 0.22,
                                     "method": "supplemental flat rate",
                                     "total_withheld": 1100.0})"));
    EXPECT_EQ(st.warnings, std::vector<std::string>{BONUS_NOTE + FLAT_22});
}

// This year's only regular check withheld nothing, so the 150 from November of the year before
// must be what allows the flat rate.
TEST_F(LineFit, RegularTaxLastYearAllowsTheFlatRate) {
    paid("2025-11-14", "fit_wages=2000, fit=150");
    paid("2026-03-06", "fit_wages=2000, fit=0");
    draft("2026-06-05", "bonus");
    figure(5000.0, 5000.0, 5000.0);
    EXPECT_EQ(st.fit, 1100.0);
    EXPECT_EQ(st.ws["method"], "supplemental flat rate");
}

// Pay before the program is regular wages: the tax an earlier payroll system withheld this year
// or last allows the flat rate as the program's own checks do.
TEST_F(LineFit, TaxWithheldBeforeTheProgramAllowsTheFlatRate) {
    struct Case {
        const char* frequency;
        const char* status;
        int year;
        double withheld;
        int periods;
    };
    const Case cases[] = {
        {"semimonthly", "head_of_household", 2026, 1200.0, 24},
        {"biweekly", "single", 2026, 800.0, 26},
        {"biweekly", "single", 2025, 800.0, 26}, // last year's counts too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        // Each case must stand on its own row. If the rows were kept, the 1,200 of the first case
        // would allow the flat rate in the later ones as well.
        conn_.execute("DELETE FROM prior_wages");
        conn_.execute("UPDATE companies SET pay_frequency = ? WHERE id = 1", {c.frequency});
        conn_.execute("UPDATE employees SET filing_status = ? WHERE id = 10", {c.status});
        conn_.execute(
            "INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
            "through_date, gross, fit_wages, fit) VALUES (1, 10, ?, 2, ?, 12000, 12000, ?)",
            {std::int64_t{c.year}, std::to_string(c.year) + "-06-30", c.withheld});
        // Drafted only after the company, employee and earlier wages are changed, so that the
        // state is made from the new rows.
        draft("2026-08-14", "bonus");
        // Shows that the changed pay frequency reached the state. If it hadn't, the cases would no
        // longer differ in what they test.
        ASSERT_EQ(st.periods, c.periods);
        figure(1000.0, 1000.0, 1000.0);
        // 1,000.00 x 22% = 220.00 (the aggregate method withheld 0.00 and 38.08)
        EXPECT_EQ(st.fit, 220.0);
        EXPECT_EQ(st.ws["method"], "supplemental flat rate");
        EXPECT_EQ(st.warnings, std::vector<std::string>{BONUS_NOTE + FLAT_22});
    }
}

// An old program's check kept as a past payroll is the last regular check the aggregate method
// adds the bonus to.
TEST_F(LineFit, TheAggregateMethodAddsTheOldProgramsLastCheck) {
    // The tax of 0 closes the flat rate, and the run type "imported" must still count as a regular
    // check, or the bonus would be figured on 1,000 alone.
    paid("2026-05-29", "fit_wages=2000, fit=0", "imported");
    draft("2026-06-05", "bonus");
    figure(1000.0, 1000.0, 1000.0);
    // 2,000 of the last check + 1,000 of bonus = 3,000. That check withheld nothing, so the whole
    // combined tax falls on the bonus.
    auto [combined, ws] = regular(3000.0);
    EXPECT_EQ(st.fit, combined);
    EXPECT_EQ(st.ws["regular_wages"], 2000.0);
}

// The flat rate needs regular tax withheld this year or last. The 400 of 2024 is too old, so the
// bonus is added to the last regular check: 300 + 5,000 = 5,300.
TEST_F(LineFit, BonusPayrollWithoutRegularTaxIsAggregated) {
    paid("2026-03-06", "fit_wages=300, fit=0");
    paid("2024-03-06", "fit_wages=3000, fit=400"); // two years back does not count
    draft("2026-06-05", "bonus");
    figure(5000.0, 5000.0, 5000.0);
    auto [combined, ws] = regular(5300.0);
    ASSERT_GT(combined, 0.0);
    EXPECT_EQ(st.fit, combined);
    // The worksheet is that of the combined wages with four keys added. An ordered_json object
    // keeps the order of its keys and compares it too, so they must be added here in the order the
    // step writes them.
    ws["method"] = "aggregate supplemental";
    ws["regular_wages"] = 300.0;
    ws["regular_fit"] = 0.0;
    ws["total_withheld"] = combined;
    EXPECT_EQ(st.ws, ws);
    EXPECT_EQ(st.warnings, std::vector<std::string>{BONUS_NOTE + AGGREGATE});
}

// With no earlier check the regular part is 0, so the aggregate method comes down to the tax on
// 5,000 as one period's pay. The worksheet still shows both zeros.
TEST_F(LineFit, BonusPayrollBeforeAnyRegularCheckIsOnePeriodsWages) {
    draft("2026-01-09", "bonus");
    figure(5000.0, 5000.0, 5000.0);
    auto [tax, ws] = regular(5000.0);
    EXPECT_EQ(st.fit, tax);
    EXPECT_EQ(st.ws["regular_wages"], 0.0);
    EXPECT_EQ(st.ws["regular_fit"], 0.0);
    EXPECT_EQ(st.ws["total_withheld"], tax);
}

TEST_F(LineFit, BonusPayrollWithNothingTaxable) {
    draft("2026-06-05", "bonus");
    // Taxable wages of 0.004 are less than half a cent and count as none, though the gross is 500.
    // The worksheet then has only the method and the total, with no lines from the percentage
    // method.
    figure(0.004, 500.0, 500.0);
    EXPECT_EQ(st.fit, 0.0);
    EXPECT_EQ(st.ws, json::parse(R"({"method": "aggregate", "total_withheld": 0.0})"));
}

// The exemption comes before the choice of method: the 150 withheld in March would allow the flat
// rate, yet nothing is withheld and the worksheet names no method.
TEST_F(LineFit, ExemptEmployeeOnABonusPayroll) {
    paid("2026-03-06", "fit_wages=2000, fit=150");
    exempt();
    draft("2026-06-05", "bonus");
    figure(5000.0, 5000.0, 5000.0);
    EXPECT_EQ(st.fit, 0.0);
    EXPECT_EQ(st.ws, json::parse(R"({"1a": 5000.0, "1b": 26, "exempt": true})"));
    EXPECT_EQ(st.warnings,
              std::vector<std::string>{
                  BONUS_NOTE + " No federal income tax withheld: the employee claims exemption on "
                               "Form W-4."});
}

TEST_F(LineFit, BonusPayrollCrossingOneMillionAtTheFlatRate) {
    // These 2,000 are regular wages and only open the flat rate. If they counted toward the
    // million, just 8,000 would be left below it and the tax would be 9,900.
    paid("2026-03-06", "fit_wages=2000, fit=150");
    paid("2026-04-03", "fit_wages=990000, gross=990000", "bonus");
    draft("2026-06-05", "bonus");
    figure(30000.0, 30000.0, 30000.0);
    EXPECT_EQ(st.fit, 9600.0); // 10,000 x 22% + 20,000 x 37%
    EXPECT_EQ(st.ws, json::parse(R"({"1a": 30000.0, "1b": 26, "supplemental_rate": 0.22,
                                     "method": "supplemental flat rate + 37% over $1M",
                                     "total_withheld": 9600.0,
                                     "supplemental_rate_high": 0.37})"));
    EXPECT_EQ(st.warnings, std::vector<std::string>{BONUS_NOTE + FLAT_22 + over_note("20,000.00")});
}

// The exact total ends on half a cent and must round up to .19. Doubles can hold such a sum
// slightly low, which would round it down to .18.
TEST_F(LineFit, TheFlatRatesOfALargeBonusAreAddedExactly) {
    paid("2026-03-06", "fit_wages=2000, fit=150");
    draft("2026-06-05", "bonus");
    figure(23100000.50, 23100000.50, 23100000.50);
    // 1,000,000.00 x 22% + 22,100,000.50 x 37% = 220,000 + 8,177,000.185 = 8,397,000.185
    EXPECT_EQ(st.fit, 8397000.19);
}

// The year's supplemental wages passed the million before this payroll, so all 10,000 is taxed at
// 37%. With no regular tax on record the method is still named aggregate, although nothing is
// figured by it.
TEST_F(LineFit, AlreadyOverOneMillionEverythingIsAtTheHighRate) {
    paid("2026-04-03", "fit_wages=1200000, gross=1200000", "bonus");
    draft("2026-06-05", "bonus");
    figure(10000.0, 10000.0, 10000.0);
    // nothing left below the threshold: no aggregate worksheet, only the high rate
    EXPECT_EQ(st.fit, 3700.0);
    EXPECT_EQ(st.ws, json::parse(R"({"method": "aggregate + 37% over $1M",
                                     "total_withheld": 3700.0,
                                     "supplemental_rate_high": 0.37})"));
    EXPECT_EQ(st.warnings,
              std::vector<std::string>{BONUS_NOTE + AGGREGATE + over_note("10,000.00")});
}

TEST_F(LineFit, RegularCheckWithABonusShareAboveOneMillion) {
    paid("2026-04-03", "fit_wages=980000, gross=980000", "bonus");
    draft("2026-06-05");
    // 980,000 + 50,000 is 30,000 over the million. That part leaves the regular wages, so 60,000 -
    // 30,000 = 30,000 goes through the percentage method and the rest is taxed at 30,000 x 37% =
    // 11,100.
    figure(60000.0, 60000.0, 50000.0); // share 50,000: 30,000 over
    auto [base, ws] = regular(30000.0);
    EXPECT_EQ(st.fit, tw::rounding::r2(base + 11100.0));
    // On this path the high rate is written first, then the total and the method. The comparison
    // depends on that order.
    ws["supplemental_rate_high"] = 0.37;
    ws["total_withheld"] = st.fit;
    ws["method"] = "regular + 37% over $1M";
    EXPECT_EQ(st.ws, ws);
    EXPECT_EQ(st.warnings,
              std::vector<std::string>{"Bonus on this payroll:" + over_note("30,000.00") +
                                       " The rest of the pay is withheld as usual."});
}

// 5,000 + 1,000 stays below the million, so the bonus isn't split off: all 3,000 is withheld as
// one regular check, with no extra worksheet keys and no warning.
TEST_F(LineFit, ARegularBonusBelowOneMillionIsWithheldWithThePay) {
    paid("2026-04-03", "fit_wages=5000, gross=5000", "bonus");
    draft("2026-06-05");
    figure(3000.0, 3000.0, 1000.0);
    auto [tax, ws] = regular(3000.0);
    EXPECT_EQ(st.fit, tax);
    EXPECT_EQ(st.ws, ws);
    EXPECT_TRUE(st.warnings.empty());
}

// The exemption covers supplemental wages only up to the million. 995,000 + 10,000 leaves 5,000
// below it without tax and 5,000 above it at 37%.
TEST_F(LineFit, ExemptEmployeeAboveOneMillionStillPaysTheHighRate) {
    paid("2026-04-03", "fit_wages=995000, gross=995000", "bonus");
    exempt();
    draft("2026-06-05", "bonus");
    figure(10000.0, 10000.0, 10000.0);
    EXPECT_EQ(st.fit, 1850.0); // 5,000 x 37%
    // 1a holds only the 5,000 below the million. The method reads "regular" even on a bonus
    // payroll, because an exempt employee's worksheet is the regular one.
    EXPECT_EQ(st.ws, json::parse(R"({"1a": 5000.0, "1b": 26, "exempt": true,
                                     "supplemental_rate_high": 0.37, "total_withheld": 1850.0,
                                     "method": "regular + 37% over $1M"})"));
    const char* even = ", even though the employee claims exemption on Form W-4";
    EXPECT_EQ(st.warnings,
              std::vector<std::string>{BONUS_NOTE +
                                       " No federal income tax withheld on supplemental wages up "
                                       "to $1 million: the employee claims exemption on Form W-4." +
                                       over_note("5,000.00", even)});
}

// A rate of 0 and a missing rate must both fall back, to 22% and 37%, or the bonus would go out
// with too little tax. A rate that is given is used, as the 25% below shows.
TEST_F(LineFit, MissingSupplementalRatesFallBack) {
    tt.data["federal"]["supplemental_rate"] = 0;
    tt.data["federal"].erase("supplemental_rate_high");
    paid("2026-03-06", "fit_wages=2000, fit=150");
    paid("2026-04-03", "fit_wages=990000, gross=990000", "bonus");
    draft("2026-06-05", "bonus");
    figure(30000.0, 30000.0, 30000.0);
    EXPECT_EQ(st.fit, 9600.0);
    tt.data["federal"]["supplemental_rate"] = 0.25;
    draft("2026-06-05", "bonus");
    figure(30000.0, 30000.0, 30000.0);
    EXPECT_EQ(st.fit, 9900.0); // 10,000 x 25% + 20,000 x 37%
}

TEST_F(LineFit, AggregatedBonusCrossingOneMillion) {
    // This check sets the base of 300 and, by withholding nothing, closes the flat rate for the
    // part below the million.
    paid("2026-03-06", "fit_wages=300, fit=0"); // a regular check that withheld nothing
    paid("2026-04-03", "fit_wages=990000, gross=990000", "bonus");
    draft("2026-06-05", "bonus");
    figure(30000.0, 30000.0, 30000.0);
    // 10,000 below the threshold by the aggregate method on top of the 300 check, 20,000 at 37%
    auto [combined, ws] = regular(10300.0);
    ASSERT_GT(combined, 0.0);
    EXPECT_EQ(st.fit, tw::rounding::r2(combined + 7400.0));
    // Here the method and the regular figures come before the total and the high rate, unlike on a
    // regular check over the million.
    ws["method"] = "aggregate supplemental + 37% over $1M";
    ws["regular_wages"] = 300.0;
    ws["regular_fit"] = 0.0;
    ws["total_withheld"] = st.fit;
    ws["supplemental_rate_high"] = 0.37;
    EXPECT_EQ(st.ws, ws);
    EXPECT_EQ(st.warnings,
              std::vector<std::string>{BONUS_NOTE + AGGREGATE + over_note("20,000.00")});
}

TEST_F(LineFit, EmptyOrZeroRatesFallBackAndOthersAreUsed) {
    // The rates are held as json so that a case can give text, null, a whole number or a decimal,
    // whatever a table might contain.
    struct Case {
        json low, high;
        double fit;
    } cases[] = {
        {"", "", 9600.0}, // 10,000 x 22% + 20,000 x 37%
        {0.0, 0, 9600.0},
        {nullptr, 0, 9600.0},
        {0.2, 0.4, 10000.0}, // 10,000 x 20% + 20,000 x 40%
    };
    // Paid once for all the cases. The same 9,600 in the first three shows that figuring one case
    // adds nothing to the supplemental wages the next one sees.
    paid("2026-03-06", "fit_wages=2000, fit=150");
    paid("2026-04-03", "fit_wages=990000, gross=990000", "bonus");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low.dump() + " " + c.high.dump());
        tt.data["federal"]["supplemental_rate"] = c.low;
        tt.data["federal"]["supplemental_rate_high"] = c.high;
        draft("2026-06-05", "bonus");
        figure(30000.0, 30000.0, 30000.0);
        EXPECT_EQ(st.fit, c.fit);
    }
}

// On a regular payroll the exemption is applied without a note, while a bonus payroll explains why
// no tax was withheld.
TEST_F(LineFit, AnExemptEmployeesRegularBonusBelowOneMillionWithholdsNothing) {
    exempt();
    draft("2026-06-05");
    figure(3000.0, 3000.0, 1000.0);
    EXPECT_EQ(st.fit, 0.0);
    EXPECT_TRUE(st.warnings.empty());
}

// A figure that is no finite number must stop the check with an error meant for the user, not pass
// on into the tax.
TEST_F(LineFit, AFigureThatIsNoNumberIsRefused) {
    conn_.execute("UPDATE employees SET step4c = 'nan' WHERE id = 10");
    draft("2026-06-05");
    EXPECT_THROW(figure(2000.0, 2000.0, 0.0), tw::UserError);
    // Set back so that the second refusal can come only from the table's rate.
    conn_.execute("UPDATE employees SET step4c = 0 WHERE id = 10");
    // The check has no bonus, yet the rate is refused: it is read on every path this test takes,
    // not just when wages pass the million.
    tt.data["federal"]["supplemental_rate_high"] = "inf";
    draft("2026-06-05");
    EXPECT_THROW(figure(2000.0, 2000.0, 0.0), tw::UserError);
}

} // namespace
