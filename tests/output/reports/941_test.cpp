// The Form 941 worksheet over the worked quarter (four employees, seven first-quarter paydays
// with a 250,000.00 bonus), checked to the cent against figures worked by hand, and the deposit
// rules of its Part 2 and line 13 case by case.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/prior/prior.hpp"
#include "output/csv/report_csv.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/941.hpp"
#include "output/taxpay/taxpay.hpp"
#include "support/golden.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using testing::row_of;

double money_of(const Section& s, const std::string& label) {
    const CellRow* r = row_of(s, label);
    if (!r) {
        ADD_FAILURE() << "no row " << label;
        return -1;
    }
    return std::get<double>((*r)[1]);
}

std::string text_of(const Section& s, const std::string& label, std::size_t col = 1) {
    const CellRow* r = row_of(s, label);
    if (!r) {
        ADD_FAILURE() << "no row " << label;
        return "";
    }
    return std::get<std::string>((*r)[col]);
}

class Form941 : public testing::WorkedQuarter {
protected:
    db::Row company;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        company = *db::get_company(conn_, cid);
    }
    void pay(const std::string& key, double amount, const std::string& kind = "941",
             const std::string& method = "", int with_return = 0) {
        conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, method, "
                      "with_return) VALUES (?, ?, ?, ?, ?, ?)",
                      {cid, kind, key, amount, method, std::int64_t{with_return}});
    }
    Report q(int quarter, int year = 2026) {
        company = *db::get_company(conn_, cid);
        return form_941(conn_, company, year, quarter);
    }
};

// Q1 2026 as worked by hand (six regular checks of 11,177.70 taxable and the bonus):
//   line 2  = 6 x (1,900 + 2,257.70 + 6,000 + 1,020) + 250,000           = 317,066.20
//   line 3  = 6 x (144.15 + 187.08 + 1,006.69 + 40.08) + 55,000           =  63,268.00
//   5a col1 = ss wages 6 x 1,020 + 6 x 2,257.70 + 5 x 2,000... less tips   = 214,366.20; x .124
//   5b      = 6 x 300 tips = 1,800.00 x .124 = 223.20
//   5c      = 317,666.20 x .029 = 9,212.32;  5d = (80,000 + 6,000) x .009 = 774.00
//   actual  = 2 x 13,402.32 + 2 x 4,606.18 + 774.00 = 36,791.00, so line 7 = 0.07
//   line 10 = 63,268.00 + 36,791.00 = 100,059.00; deposits 2 x 6,207.00 = 12,414.00
TEST_F(Form941, TheWorkedFirstQuarterComesToTheCent) {
    pay("2026-01", 6207.00);
    pay("2026-02", 6207.00);
    const Report r = q(1);
    ASSERT_EQ(r.sections.size(), 3u);
    const Section& p1 = r.sections[0];
    EXPECT_EQ(r.subtitle, "Quarter 1, 2026  (2026-01-01 to 2026-03-31)");
    EXPECT_EQ(text_of(p1, "Line 1 "), "4") << "run 7's period holds 03-12, the bonus's does not";
    struct Want {
        const char* label;
        double value;
    };
    const Want wants[] = {
        {"Line 2 ", 317066.20},
        {"Line 3 ", 63268.00},
        {"Line 5a Taxable", 214366.20},
        {"Line 5a (col 2)", 26581.41},
        {"Line 5b Taxable", 1800.00},
        {"Line 5b (col 2)", 223.20},
        {"Line 5c Taxable", 317666.20},
        {"Line 5c (col 2)", 9212.32},
        {"Line 5d Wages", 86000.00},
        {"Line 5d (col 2)", 774.00},
        {"Line 5e", 36790.93},
        {"Line 6 ", 100058.93},
        {"Line 7 ", 0.07},
        {"Line 9 ", 0.00},
        {"Line 10", 100059.00},
        {"Line 12", 100059.00},
        {"Line 13", 12414.00},
        {"Line 14 Balance due", 87645.00},
    };
    for (const auto& w : wants)
        EXPECT_NEAR(money_of(p1, w.label), w.value, 0.001) << w.label;
    EXPECT_FALSE(std::signbit(money_of(p1, "Line 9 "))) << "never -0.00";
    EXPECT_EQ(text_of(p1, "Line 5a Taxable", 2), "x 0.124");
    EXPECT_EQ(text_of(p1, "Line 13", 2), "from your Tax Payments log; check it against EFTPS");

    // Part 2: the quarter before the first payroll is not fully known, so monthly.
    const Section& p2 = r.sections[1];
    EXPECT_EQ(text_of(p2, "Depositor type"), "Monthly");
    EXPECT_NEAR(money_of(p2, "Line 16 Month 1"), 6207.00, 0.001);
    EXPECT_NEAR(money_of(p2, "Line 16 Month 2"), 6207.00, 0.001);
    EXPECT_NEAR(money_of(p2, "Line 16 Month 3"), 87645.00, 0.001);
    EXPECT_NEAR(money_of(p2, "Line 16 Total"), 100059.00, 0.001);
    EXPECT_EQ(r.form->at("line16"), "monthly");
    EXPECT_EQ(r.form->at("record"), "months");

    // Schedule B detail, one row per pay date.
    const Section& sb = r.sections[2];
    const std::vector<std::tuple<std::string, std::string, double>> days = {
        {"1", "9", 3103.50}, {"1", "23", 3103.50},  {"2", "6", 3103.50}, {"2", "20", 3103.50},
        {"3", "6", 3103.50}, {"3", "13", 82128.00}, {"3", "20", 2413.50}};
    ASSERT_EQ(sb.rows.size(), days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(std::get<std::string>(sb.rows[i][1]), std::get<0>(days[i]));
        EXPECT_EQ(std::get<std::string>(sb.rows[i][2]), std::get<1>(days[i]));
        EXPECT_NEAR(std::get<double>(sb.rows[i][3]), std::get<2>(days[i]), 0.001);
    }
    EXPECT_NEAR(std::get<double>((*sb.totals)[3]), 100059.00, 0.001);
    ASSERT_EQ(r.notes.size(), 1u) << "only the worksheet-only note";
    EXPECT_EQ(r.notes[0].rfind("Worksheet only", 0), 0u);
}

// Q2 holds run 8 alone (paid 04-03): 11,177.70 taxable, 1,378.00 withheld, and Park's 6,000.00
// over the Additional Medicare threshold. Its liability 2,413.50 is under 2,500: the first box.
TEST_F(Form941, TheSecondQuarterHoldsRunEightAndTheDraftNowhere) {
    const Report r = q(2);
    const Section& p1 = r.sections[0];
    EXPECT_NEAR(money_of(p1, "Line 2 "), 11177.70, 0.001);
    EXPECT_NEAR(money_of(p1, "Line 3 "), 1378.00, 0.001);
    EXPECT_NEAR(money_of(p1, "Line 5d Wages"), 6000.00, 0.001);
    EXPECT_NEAR(money_of(p1, "Line 12"), 2413.50, 0.001);
    EXPECT_EQ(text_of(p1, "Line 1 "), "0") << "no pay period holds June 12";
    EXPECT_EQ(r.form->at("line16"), "small");
    EXPECT_EQ(r.form->at("record"), "");
    EXPECT_EQ(text_of(r.sections[1], "Line 16"),
              "Check the first box: line 12 is less than $2,500 and you did not incur a "
              "$100,000 next-day deposit obligation this quarter - no Schedule B and no month "
              "totals");
    EXPECT_EQ(text_of(r.sections[1], "Line 16 Total", 2), "for your records; equals line 12");
}

// With a 310,000.00 bonus, run 6 carries 68,200 + 2 x 9,579 + 2 x 4,495 + 1,260 = 97,608.00;
// March builds 3,103.50 + 97,608.00 = 100,711.50 on 03-13, a next-day deposit: the first quarter
// and every later one are semiweekly.
TEST_F(Form941, ANextDayDepositMakesTheQuarterAndTheRestOfTheYearSemiweekly) {
    conn_.execute("UPDATE pay_lines SET fit=68200, ss=9579, er_ss=9579, medicare=4495, "
                  "er_medicare=4495, addl_medicare=1260 WHERE run_id=?",
                  {runs[5]});
    const auto triggers = taxpay::next_day_triggers(conn_, company, 2026);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].payday, "2026-03-13");
    EXPECT_NEAR(triggers[0].amount, 100711.50, 0.001);
    EXPECT_EQ(triggers[0].since, "2026-03-06");
    EXPECT_EQ(q(1).form->at("line16"), "semiweekly");
    EXPECT_EQ(q(1).form->at("record"), "schedule_b");
    // The second quarter is semiweekly too once its tax is too large for the first box
    // (run 8's 2,413.50 with 1,000.00 more withheld).
    EXPECT_EQ(q(2).form->at("line16"), "small") << "2,413.50 may still go with the return";
    conn_.execute("UPDATE pay_lines SET fit=fit+1000 WHERE run_id=? AND employee_id=?",
                  {runs[7], emp[0]});
    const Report r2 = q(2);
    EXPECT_EQ(r2.form->at("line16"), "semiweekly");
    EXPECT_EQ(r2.form->at("record"), "schedule_b");
    EXPECT_NEAR(money_of(r2.sections[0], "Line 12"), 3413.50, 0.001);
    EXPECT_EQ(text_of(q(1).sections[1], "Depositor type", 2), "setting only — see line 16");
}

// One finished payroll of `liability` in Form 941 tax, all income tax, for Novak.
std::int64_t big_run(testing::WorkedQuarter& f, db::Connection& conn, std::int64_t cid,
                     std::int64_t employee, const std::string& pay, double liability) {
    (void)f;
    conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status, run_type) VALUES (?, ?, ?, ?, 'final', 'bonus')",
                 {cid, pay, pay, pay});
    const auto run = conn.last_insert_rowid();
    conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit) VALUES (?, ?, ?, ?)",
                 {run, employee, liability * 4, liability});
    return run;
}

// The payroll figured again as the program does it, its line replaced by a new one of
// `liability`.
void refigure_run(db::Connection& conn, std::int64_t run, std::int64_t employee, double liability) {
    conn.execute("DELETE FROM pay_lines WHERE run_id = ?", {run});
    conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit) VALUES (?, ?, ?, ?)",
                 {run, employee, liability * 4, liability});
}

TEST_F(Form941, ANextDayDepositAfterTheQuarterChangesNothingInIt) {
    big_run(*this, conn_, cid, emp[0], "2026-05-08", 120000);
    const Report r = q(1);
    EXPECT_EQ(r.form->at("line16"), "monthly");
    EXPECT_EQ(q(2).form->at("line16"), "semiweekly");
}

// The third quarter follows a small second one (run 8's 2,413.50), so its tax may go with the
// return, unless a next-day deposit fell in it, on its first day too.
TEST_F(Form941, ANextDayDepositOnTheQuartersFirstDayTakesAwayTheFirstBox) {
    const std::int64_t run = big_run(*this, conn_, cid, emp[0], "2026-07-01", 5000);
    EXPECT_EQ(q(3).form->at("line16"), "small");
    refigure_run(conn_, run, emp[0], 120000);
    EXPECT_EQ(q(3).form->at("line16"), "semiweekly");
}

TEST_F(Form941, ANextDayDepositOfTheYearBeforeMakesTheWholeYearSemiweekly) {
    EXPECT_FALSE(taxpay::is_semiweekly_for_year(conn_, company, 2026));
    const std::int64_t run = big_run(*this, conn_, cid, emp[0], "2025-10-10", 99999.99);
    EXPECT_FALSE(taxpay::is_semiweekly_for_year(conn_, company, 2026))
        << "a cent short of the next-day amount";
    refigure_run(conn_, run, emp[0], 100000.00);
    EXPECT_TRUE(taxpay::is_semiweekly_for_year(conn_, company, 2026));
    EXPECT_EQ(q(1).form->at("line16"), "semiweekly");
}

// Four entered quarters of 15,000.00 from July 2024 to June 2025 make a lookback of 60,000.00,
// over the 50,000 a monthly depositor may have.
TEST_F(Form941, ALookbackOverTheMonthlyAmountMakesAMonthlySettingSemiweekly) {
    for (const auto& [y, qq] : {std::pair{2024, 3}, {2024, 4}, {2025, 1}, {2025, 2}})
        prior::save_quarter(conn_, cid, y, qq, 15000.0);
    const auto lb = taxpay::lookback_semiweekly(conn_, company, 2026);
    ASSERT_TRUE(lb.has_value());
    EXPECT_NEAR(lb->total, 60000.00, 0.001);
    EXPECT_EQ(lb->start, "2024-07-01");
    EXPECT_EQ(lb->end, "2025-06-30");
    const Report r = q(1);
    EXPECT_EQ(r.form->at("line16"), "semiweekly");
    EXPECT_EQ(text_of(r.sections[1], "Depositor type"), "Monthly");
    EXPECT_EQ(text_of(r.sections[1], "Depositor type", 2),
              "treated as semiweekly for 2026: lookback period total $60,000.00 is over $50,000 "
              "(Pub 15 section 11)");
    conn_.execute("UPDATE companies SET depositor_schedule='semiweekly' WHERE id=?", {cid});
    company = *db::get_company(conn_, cid);
    EXPECT_FALSE(taxpay::lookback_semiweekly(conn_, company, 2026)) << "only for a monthly one";
}

// A monthly answer is only as sure as the lookback period's figures: while a quarter of it is
// not known the worksheet says so; once every quarter is entered it says nothing more.
TEST_F(Form941, AMonthlyDepositorWithALookbackNotKnownIsToldToCheck) {
    const std::string unsure = "the lookback period's Form 941 tax isn't fully known, so check "
                               "your schedule (Pub 15 section 11)";
    EXPECT_EQ(q(1).form->at("line16"), "monthly");
    EXPECT_EQ(text_of(q(1).sections[1], "Depositor type"), "Monthly");
    EXPECT_EQ(text_of(q(1).sections[1], "Depositor type", 2), unsure);
    for (const auto& [y, qq] : {std::pair{2024, 3}, {2024, 4}, {2025, 1}, {2025, 2}})
        prior::save_quarter(conn_, cid, y, qq, 0.0);
    EXPECT_EQ(text_of(q(1).sections[1], "Depositor type", 2), "");
}

// Pay before this program for July, entered as one month's total and dated by its through date:
// 200,000.00 income tax + 2 x 62.00 + 2 x 14.50 = 200,153.00 on one day. After a small second
// quarter (2,413.50) the third takes the first box, yet at 100,000 or more a semiweekly
// depositor still files Schedule B, whose "before Tallyworth" day is pointed out.
TEST_F(Form941, PayBeforeThisProgramIsMarkedInTheScheduleBDetail) {
    conn_.execute("UPDATE companies SET depositor_schedule='semiweekly' WHERE id=?", {cid});
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                  "through_date, gross, fit_wages, fit, ss_wages, ss, er_ss, med_wages, "
                  "medicare, er_medicare) VALUES (?, ?, 2026, 3, 7, '2026-07-31', 1000, 1000, "
                  "200000, 1000, 62, 62, 1000, 14.5, 14.5)",
                  {cid, emp[0]});
    const Report r = q(3);
    const Section& sb = r.sections[2];
    ASSERT_EQ(sb.rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(sb.rows[0][0]), "2026-07-31 (before Tallyworth)");
    EXPECT_NEAR(std::get<double>(sb.rows[0][3]), 200153.00, 0.001);
    EXPECT_NEAR(money_of(r.sections[0], "Line 12"), 200153.00, 0.001);
    EXPECT_EQ(r.form->at("line16"), "small");
    EXPECT_EQ(r.form->at("record"), "schedule_b");
    EXPECT_TRUE(r.form->at("prior_days").get<bool>());
    ASSERT_EQ(r.notes.size(), 4u);
    EXPECT_EQ(r.notes[0].rfind("The previous quarter's tax was under $2,500", 0), 0u);
    EXPECT_EQ(r.notes[1].rfind("Includes pay before Tallyworth", 0), 0u);
    EXPECT_EQ(r.notes[2].rfind("Schedule B: pay before Tallyworth is entered as month totals, "
                               "so the rows marked \"before Tallyworth\" put",
                               0),
              0u);
    EXPECT_EQ(r.notes[3].rfind("Worksheet only", 0), 0u);
}

// Line 12, the line 16 total, the Schedule B TOTAL and the form's months all tell one liability,
// quarter by quarter, before and after the year's largest payday is made larger.
TEST_F(Form941, LineTwelveLineSixteenAndScheduleBAgree) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int quarter : {1, 2, 3, 4}) {
            const Report r = q(quarter);
            const double l12 = money_of(r.sections[0], "Line 12");
            EXPECT_NEAR(money_of(r.sections[1], "Line 16 Total"), l12, 0.001) << quarter;
            EXPECT_NEAR(std::get<double>((*r.sections[2].totals)[3]), l12, 0.001) << quarter;
            const auto& m = r.form->at("months");
            EXPECT_NEAR(m[0].get<double>() + m[1].get<double>() + m[2].get<double>(), l12, 0.001);
            EXPECT_EQ(r.form->at("daily").size(), r.sections[2].rows.size());
        }
        conn_.execute("UPDATE pay_lines SET fit=68200, ss=9579, er_ss=9579, medicare=4495, "
                      "er_medicare=4495, addl_medicare=1260 WHERE run_id=?",
                      {runs[5]});
    }
    const Report r = q(1);
    EXPECT_EQ(r.form->at("l1"), 4);
    EXPECT_NEAR(r.form->at("l5a1").get<double>(), 214366.20, 0.001);
    EXPECT_NEAR(r.form->at("l5d1").get<double>(), 86000.00, 0.001);
    EXPECT_EQ(r.form->at("daily")[5], nlohmann::ordered_json({3, 13, 97608.0}));
}

TEST_F(Form941, SemiweeklyPeriodsRunWednesdayToFridayAndSaturdayToTuesday) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-11", "2026-03-13#1"}, // Wednesday
        {"2026-03-13", "2026-03-13#1"}, // Friday
        {"2026-03-14", "2026-03-17#1"}, // Saturday
        {"2026-03-17", "2026-03-17#1"}, // Tuesday
        {"2026-03-16", "2026-03-17#1"}, // Monday
        {"2026-03-31", "2026-03-31#1"}, // Tuesday
        // A period is cut at a quarter's end: Wednesday 12-31 and Friday 01-02 share a week
        // but not a period.
        {"2025-12-31", "2026-01-02#4"},
        {"2026-01-02", "2026-01-02#1"},
    };
    for (const auto& [d, want] : cases)
        EXPECT_EQ(taxpay::semiweekly_period(d), want) << d;
}

// Line 13 counts the quarter's keys and paydays; never payments with the return or by check.
TEST_F(Form941, DepositsOfAQuarterCountOnlyItsOwnKeysAndNeverWithTheReturn) {
    struct Case {
        const char* key;
        const char* kind;
        const char* method;
        int with_return;
        double counted; // of 100.00
    };
    const Case cases[] = {
        {"2026-Q1", "941", "", 0, 100},
        {"2026-03", "941", "", 0, 100},
        {"2026-02-nd", "941", "", 0, 100},
        {"2026-01-01", "941", "", 0, 100},
        {"2026-03-31", "941", "", 0, 100},
        {"2026-04-01", "941", "", 0, 0},
        {"2026-04-nd", "941", "", 0, 0},
        {"2026-Q2", "941", "", 0, 0},
        {"2026-03", "941", "check", 0, 0},
        {"2026-03", "941", "", 1, 0},
        {"2026-03", "941", "eftps", 0, 100},
        {"2026-Q1", "940", "", 0, 0},
        {"2026-03", "mi_wh", "", 0, 0},
        // An amount that could have waited for the return but was paid online is a deposit.
        {"2026-Q1", "941", "electronic", 1, 100},
        {"2026-Q1", "941", "check", 1, 0},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM tax_payments");
        pay(c.key, 100.00, c.kind, c.method, c.with_return);
        EXPECT_NEAR(deposits_for_quarter(conn_, {cid}, 2026, 1, "941").first, c.counted, 0.001)
            << c.key << " " << c.kind << " " << c.method << " " << c.with_return;
    }
    conn_.execute("DELETE FROM tax_payments");
    pay("2026-03", 100.00, "940");
    pay("2026-Q1", 40.00, "940");
    EXPECT_NEAR(deposits_for_quarter(conn_, {cid}, 2026, 1, "940").first, 40.00, 0.001)
        << "for Form 940 only the quarter key counts";
}

TEST_F(Form941, AdditionalMedicareWagesComeFromTheTaxWhereNoWagesAreStored) {
    conn_.execute("UPDATE pay_lines SET addl_med_wages=0, addl_medicare=9 WHERE run_id=? AND "
                  "employee_id=?",
                  {runs[7], emp[2]});
    nlohmann::json fica = {{"addl_medicare_rate", 0.009}};
    EXPECT_NEAR(addl_medicare_wages(conn_, {cid}, "2026-04-01", "2026-06-30", fica), 1000.00,
                0.001);
    fica["addl_medicare_rate"] = 0;
    EXPECT_EQ(addl_medicare_wages(conn_, {cid}, "2026-04-01", "2026-06-30", fica), 0.0);
}

// A paycheck whose social security moved without its wages must not vanish into line 7.
TEST_F(Form941, ALineSevenBeyondFractionsOfCentsIsPointedOut) {
    const auto has_note = [](const Report& r) {
        for (const auto& n : r.notes)
            if (n.rfind("Line 7 is", 0) == 0)
                return true;
        return false;
    };
    EXPECT_FALSE(has_note(q(1))) << "0.07 over 25 paychecks is fractions of cents";
    conn_.execute("UPDATE pay_lines SET ss=ss+5 WHERE run_id=? AND employee_id=?",
                  {runs[0], emp[0]});
    const Report r = q(1);
    EXPECT_NEAR(money_of(r.sections[0], "Line 7 "), 5.07, 0.001);
    EXPECT_TRUE(has_note(r));
}

// Line 5a holds every social security wage of the quarter: an employee whose year passes the
// base by the quarter's end (184,500 of earlier pay besides the worked paychecks) is named.
TEST_F(Form941, SocialSecurityWagesPastTheBaseByTheQuartersEndAreNamed) {
    const auto over_note = [](const Report& r) {
        for (const auto& n : r.notes)
            if (n.rfind("Social security wages of ", 0) == 0)
                return n;
        return std::string();
    };
    EXPECT_EQ(over_note(q(1)), "");
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                  "through_date, gross, ss_wages) VALUES (?, ?, 2026, 1, 1, '2026-01-31', 184500, "
                  "184500)",
                  {cid, emp[0]});
    const std::string who = name(*conn_.query_one(
        "SELECT last_name, first_name, employee_number FROM employees WHERE id=?", {emp[0]}));
    EXPECT_EQ(over_note(q(1)),
              "Social security wages of " + who +
                  " for 2026 pass the wage base of 184,500.00 by the end of this quarter, so "
                  "line 5a holds wages above it: check their pay before Tallyworth and paychecks "
                  "of the year before filing.");
    EXPECT_NE(over_note(q(2)), "") << "the year to the second quarter's end passes it too";
}

TEST_F(Form941, AQuarterWithoutPayIsZerosAndAnyDepositIsAnOverpayment) {
    Report r = q(3);
    EXPECT_NEAR(money_of(r.sections[0], "Line 14 Balance due"), 0.0, 0.001);
    EXPECT_EQ(r.form->at("line16"), "small");
    EXPECT_TRUE(r.sections[2].rows.empty());
    EXPECT_NEAR(std::get<double>((*r.sections[2].totals)[3]), 0.0, 0.001);
    EXPECT_TRUE(r.form->at("no_ss_med").get<bool>());
    pay("2026-Q3", 10.00);
    r = q(3);
    EXPECT_NEAR(money_of(r.sections[0], "Line 15 Overpayment"), 10.00, 0.001);
}

// A previous quarter known to be small lets the quarter take the first box, but a line 12 of
// 100,000 or more still needs the record of liability: here the month totals.
TEST_F(Form941, APreviousSmallQuarterStillAsksForTheMonthsAtTheNextDayAmount) {
    prior::save_quarter(conn_, cid, 2025, 4, 1000.0);
    const Report r = q(1);
    EXPECT_EQ(r.form->at("line16"), "small");
    EXPECT_EQ(r.form->at("record"), "months");
    const Section& p2 = r.sections[1];
    ASSERT_EQ(p2.rows.size(), 7u);
    EXPECT_EQ(std::get<std::string>(p2.rows[1][1]),
              "Check the first box: line 12 on the return for the prior quarter was less than "
              "$2,500 ($1,000.00) and you did not incur a $100,000 next-day deposit obligation "
              "this quarter");
    EXPECT_EQ(std::get<std::string>(p2.rows[2][1]),
              "Line 12 is $100,000 or more, so you must still give the record of your tax "
              "liability: the month totals below");
    EXPECT_NEAR(money_of(p2, "Line 16 Month 3"), 87645.00, 0.001);
    EXPECT_EQ(text_of(p2, "Line 16 Total", 2), "must equal line 12");
    EXPECT_EQ(r.notes.front().rfind("The previous quarter's tax was under $2,500", 0), 0u);
}

TEST_F(Form941, TheWorksheetAsCsvMatchesItsGoldenFile) {
    pay("2026-01", 6207.00);
    pay("2026-02", 6207.00);
    Report r = q(1);
    r.generated = "2026-04-10 09:00";
    testing::expect_golden(csv::report_text(to_json(r)),
                           TW_TEST_DATA_DIR "/csv/form-941-2026-q1.csv");
}

// The year tests look at the whole year and at every company of the EIN.
TEST_F(Form941, PayBeforeAndOldProgramChecksAnywhereInTheYearAreNoted) {
    const char* const pay_before = "Includes pay before Tallyworth entered on the employees' "
                                   "pages (rows dated 'before Tallyworth' in the pay date list).";
    const char* const old_program =
        "Includes checks from your old payroll program, uploaded as past payrolls.";
    const auto has = [](const Report& r, const char* note) {
        return std::find(r.notes.begin(), r.notes.end(), note) != r.notes.end();
    };
    EXPECT_FALSE(has(q(1), pay_before));
    EXPECT_FALSE(has(q(1), old_program));
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Lakeshore Cafe', '38-1234567')");
    const std::int64_t other = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                  "'Eve', 'Stone', '123-45-6799')",
                  {other});
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                  "through_date, gross) VALUES (?, ?, 2026, 3, 7, '2026-07-31', 100)",
                  {other, conn_.last_insert_rowid()});
    conn_.execute("UPDATE payroll_runs SET run_type = 'imported' WHERE id = ?", {runs[7]});
    const Report r = q(1);
    ASSERT_TRUE(has(r, pay_before));
    ASSERT_TRUE(has(r, old_program));
    const auto at = [&r](const char* note) {
        return std::find(r.notes.begin(), r.notes.end(), note) - r.notes.begin();
    };
    EXPECT_LT(at(pay_before), at(old_program));
    EXPECT_FALSE(has(q(1, 2025), pay_before));
}

// Column 2 of lines 5a to 5d is column 1 times the rate, figured on the exact decimal product
// and rounded once, half up (away from zero for a quarter that corrections make negative).
// Worked by hand, one third-quarter paycheck a case:
//   173.75 x 0.124 = 21.545 -> 21.55      236.25 x 0.124 = 29.295 -> 29.30
//   173.75 x 0.029 = 5.03875 -> 5.04      135.00 x 0.029 = 3.915 -> 3.92
//   135.00 x 0.009 = 1.215 -> 1.22        135.00 x 0.124 = 16.74; 410.00 x 0.029 = 11.89
// In doubles 173.75 x 0.124 is 21.544999999999998 and 135 x 0.009 is 1.2149999999999999.
TEST_F(Form941, ColumnTwoIsTheExactProductRoundedOnce) {
    struct Case {
        double ss_wages, ss_tips, med_wages, addl_wages;
        double l5a, l5b, l5c, l5d;
    };
    const Case cases[] = {
        {173.75, 0, 173.75, 0, 21.55, 0.00, 5.04, 0.00},
        {410.00, 236.25, 410.00, 0, 21.55, 29.30, 11.89, 0.00},
        {135.00, 0, 135.00, 135.00, 16.74, 0.00, 3.92, 1.22},
        {-173.75, 0, -135.00, -135.00, -21.55, 0.00, -3.92, -1.22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ss_wages);
        conn_.execute("DELETE FROM pay_lines WHERE run_id IN (SELECT id FROM payroll_runs WHERE "
                      "pay_date >= '2026-07-01')");
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-06-29', '2026-07-12', '2026-07-17', "
                      "'final', 'regular')",
                      {cid});
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, ss_wages, ss_tips, "
                      "med_wages, addl_med_wages) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {conn_.last_insert_rowid(), emp[0], c.med_wages, c.ss_wages, c.ss_tips,
                       c.med_wages, c.addl_wages});
        const Section p1 = q(3).sections[0];
        EXPECT_NEAR(money_of(p1, "Line 5a (col 2)"), c.l5a, 0.001);
        EXPECT_NEAR(money_of(p1, "Line 5b (col 2)"), c.l5b, 0.001);
        EXPECT_NEAR(money_of(p1, "Line 5c (col 2)"), c.l5c, 0.001);
        EXPECT_NEAR(money_of(p1, "Line 5d (col 2)"), c.l5d, 0.001);
    }
}

} // namespace
} // namespace tw::reports
