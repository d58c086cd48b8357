// The tax liability and deposit schedule over the worked quarter (runs 1 to 8), checked to the
// cent against figures worked by hand, and its edge cases: the $500 FUTA rule, a 501(c)(3),
// monthly and semiweekly depositors, the lookback, the due dates past weekends and holidays and
// a table without a FUTA rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stored_json.hpp"
#include "output/reports/deposits.hpp"
#include "output/taxpay/taxpay.hpp"
#include "support/golden.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using dates::parse_date;

class Deposits : public testing::WorkedQuarter {
protected:
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    }
    Report schedule(int y = 2026, const char* today = "2026-04-10") {
        return deposit_schedule(conn_, *db::get_company(conn_, cid), y, parse_date(today));
    }
    static const Section& section(const Report& r, std::string_view starts) {
        for (const auto& s : r.sections)
            if (s.heading.rfind(starts, 0) == 0)
                return s;
        throw std::logic_error("no section " + std::string(starts));
    }
    static std::string text(const Cell& c) { return std::get<std::string>(c); }
    static double money(const Cell& c) { return std::get<double>(c); }
    // A finished payroll of its own on `pay` with one line of FUTA wages for the worked company.
    void futa_pay(const std::string& pay, double wages) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, 'final')",
                      {cid, pay, pay, pay});
        Line l;
        l.futa_wages = wages;
        line(conn_.last_insert_rowid(), emp[0], l);
    }
    void set(const std::string& column, const db::Value& v) {
        conn_.execute("UPDATE companies SET " + column + "=? WHERE id=?", {v, cid});
    }
};

// Worked by hand. Each regular payday's Form 941 tax is 1,378.00 income tax + 2 x 699.22 social
// security + 2 x 163.53 Medicare = 3,103.50; the bonus day 55,000 + 2 x 9,579 + 2 x 3,625 + 720
// = 82,128.00; 03-20 and 04-03 lose Park's social security: 2,413.50. So January and February
// are 6,207.00 each, March 3,103.50 + 82,128.00 + 2,413.50 = 87,645.00 (no next-day trigger),
// April 2,413.50. Due the 15th, moved: 02-15 is a Sunday and 02-16 Washington's Birthday.
TEST_F(Deposits, TheWorkedQuarterComesToTheCent) {
    const Report r = schedule();
    ASSERT_EQ(r.sections.size(), 5u);
    EXPECT_EQ(r.title, "Tax Liability & Deposit Schedule");
    EXPECT_EQ(r.subtitle, "Calendar year 2026");

    const Section& st = r.sections[0];
    EXPECT_EQ(st.heading, "Federal depositor status");
    ASSERT_EQ(st.rows.size(), 4u);
    EXPECT_EQ(text(st.rows[0][1]), "Jul 1 2024 - Jun 30 2025");
    EXPECT_EQ(money(st.rows[1][1]), 0.0);
    EXPECT_EQ(text(st.rows[1][2]).rfind("NOT COMPLETE: part of the lookback", 0), 0u);
    EXPECT_EQ(text(st.rows[2][0]), "Suggested schedule ($50,000 rule)");
    EXPECT_EQ(text(st.rows[2][1]), "Not known") << "an incomplete lookback never reads as small";
    EXPECT_EQ(text(st.rows[3][0]), "Schedule set in company settings");
    EXPECT_EQ(text(st.rows[3][1]), "Monthly");

    const Section& fed = r.sections[1];
    EXPECT_EQ(fed.heading, "Federal (Form 941) deposits - monthly depositor");
    EXPECT_EQ(fed.columns[0], "Month");
    struct Row {
        const char* month;
        const char* due;
        double amount;
    };
    const Row want[] = {{"January", "2026-02-17", 6207.00}, {"February", "2026-03-16", 6207.00},
                        {"March", "2026-04-15", 87645.00},  {"April", "2026-05-15", 2413.50},
                        {"May", "2026-06-15", 0.0},         {"June", "2026-07-15", 0.0},
                        {"July", "2026-08-17", 0.0},        {"August", "2026-09-15", 0.0},
                        {"September", "2026-10-15", 0.0},   {"October", "2026-11-16", 0.0},
                        {"November", "2026-12-15", 0.0},    {"December", "2027-01-15", 0.0}};
    ASSERT_EQ(fed.rows.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(text(fed.rows[i][0]), want[i].month);
        EXPECT_EQ(text(fed.rows[i][1]), want[i].due) << want[i].month;
        EXPECT_NEAR(money(fed.rows[i][2]), want[i].amount, 0.001) << want[i].month;
        EXPECT_EQ(text(fed.rows[i][3]), "");
    }
    EXPECT_NEAR(money((*fed.totals)[2]), 102472.50, 0.001);

    // Michigan: 427.65 a regular payday, 10,625.00 on the bonus; due the 20th, moved.
    const Section& mi = r.sections[2];
    EXPECT_EQ(mi.heading, "Michigan withholding (Form 5080) - monthly filer");
    ASSERT_EQ(mi.rows.size(), 12u);
    const Row mi_want[] = {{"January", "2026-02-20", 855.30}, {"February", "2026-03-20", 855.30},
                           {"March", "2026-04-20", 11480.30}, {"April", "2026-05-20", 427.65},
                           {"May", "2026-06-22", 0.0},        {"August", "2026-09-21", 0.0}};
    for (const auto& w : mi_want) {
        const auto it = std::find_if(mi.rows.begin(), mi.rows.end(),
                                     [&](const CellRow& c) { return text(c[0]) == w.month; });
        ASSERT_NE(it, mi.rows.end());
        EXPECT_EQ(text((*it)[1]), w.due) << w.month;
        EXPECT_NEAR(money((*it)[2]), w.amount, 0.001) << w.month;
    }
    EXPECT_EQ(text(mi.rows[11][1]), "2027-01-20");
    EXPECT_NEAR(money((*mi.totals)[2]), 13618.55, 0.001);

    // FUTA 162.72 and 5.28 carried to the year's end, deposited by 2027-02-01 (01-31 is a
    // Sunday); UIA 33,120.00 x 0.027 = 894.24, then Quinn's 1,020.00 x 0.027 = 27.54.
    const Section& un = r.sections[3];
    EXPECT_FALSE(un.totals);
    struct Q {
        double futa;
        const char* deposit;
        double uia;
        const char* uia_due;
    };
    const Q q_want[] = {{162.72, "Carry forward", 894.24, "2026-04-27"},
                        {5.28, "Carry forward", 27.54, "2026-07-27"},
                        {0.0, "Carry forward", 0.0, "2026-10-26"},
                        {0.0, "Deposit $168.00 by 2027-02-01", 0.0, "2027-01-25"}};
    ASSERT_EQ(un.rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(money(un.rows[i][1]), q_want[i].futa, 0.001) << i;
        EXPECT_EQ(text(un.rows[i][2]), q_want[i].deposit);
        EXPECT_NEAR(money(un.rows[i][3]), q_want[i].uia, 0.001) << i;
        EXPECT_EQ(text(un.rows[i][4]), q_want[i].uia_due);
    }

    const Section& cal = r.sections[4];
    ASSERT_EQ(cal.rows.size(), 7u);
    // The filing calendar gives the days the returns are due, moved past weekends as the
    // Dashboard's year-end list moves them: October 31, 2026 is a Saturday, January 31, 2027 a
    // Sunday, February 28, 2027 a Sunday, April 25 and July 25, 2026 Saturdays.
    EXPECT_EQ(text(cal.rows[0][1]), "2026-04-30, 2026-07-31, 2026-11-02, 2027-02-01");
    EXPECT_EQ(text(cal.rows[1][1]), "2027-02-01");
    EXPECT_EQ(text(cal.rows[2][1]), "2027-02-01");
    EXPECT_EQ(text(cal.rows[3][1]), "2027-02-01");
    EXPECT_EQ(text(cal.rows[4][1]), "2027-03-01");
    EXPECT_EQ(text(cal.rows[5][1]), "2026-04-27, 2026-07-27, 2026-10-26, 2027-01-25");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].rfind("Due dates above, the filing calendar's too, already move past "
                               "weekends",
                               0),
              0u);
}

TEST_F(Deposits, TheWorkedYearMatchesItsGoldenFile) {
    Report r = schedule();
    r.generated = "2026-04-10 09:00";
    stored_json::DumpOptions o;
    o.indent = 2;
    testing::expect_golden(stored_json::dumps(to_json(r), o) + "\n",
                           TW_TEST_DATA_DIR "/reports/deposits-worked-quarter.json");
}

// The figures worked out here move past weekends, holidays and the agency details' extra days.
TEST_F(Deposits, DueDatesMovePastWeekendsAndHolidays) {
    futa_pay("2025-06-13", 1000); // 6.00 of FUTA, left at the year's end
    struct Case {
        const char* frequency;
        const char* extra;
        const char* period;
        const char* due;
    };
    const Case cases[] = {
        {"annual", "", "Year 2025 (Form 5081)", "2026-03-02"}, // 02-28 is a Saturday
        {"monthly", "", "March", "2025-04-21"},                // 04-20 is a Sunday
        {"monthly", "junk, 2025-04-21 ,", "March", "2025-04-22"},
        {"quarterly", "", "Q4", "2026-01-20"},
    };
    for (const auto& c : cases) {
        set("mi_filing_frequency", std::string(c.frequency));
        conn_.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES "
                      "('taxpay_extra_holidays', ?)",
                      {std::string(c.extra)});
        const Report r = schedule(2025);
        const Section& mi = section(r, "Michigan withholding");
        const auto it = std::find_if(mi.rows.begin(), mi.rows.end(),
                                     [&](const CellRow& row) { return text(row[0]) == c.period; });
        ASSERT_NE(it, mi.rows.end()) << c.period;
        EXPECT_EQ(text((*it)[1]), c.due) << c.frequency << " " << c.extra;
        EXPECT_EQ(text(section(r, "Quarterly").rows[3][2]), "Deposit $6.00 by 2026-02-02");
    }
}

// FUTA is carried while the amount to deposit is $500.00 or less. 56,213.33 more in Q1 makes
// 83,333.33 x 0.006 = 499.99998, so 500.00, carried, and with Q2's 5.28 deposited by July 31;
// 56,215.00 more makes 500.01, deposited by April 30, and Q2's 5.28 is left to the year's end.
TEST_F(Deposits, FutaOfExactlyTheThresholdIsCarried) {
    struct Case {
        double wages;
        const char* q1;
        const char* q2;
        const char* q4;
    };
    const Case cases[] = {
        {56213.33, "Carry forward", "Deposit $505.28 by 2026-07-31", "Carry forward"},
        {56215.00, "Deposit $500.01 by 2026-04-30", "Carry forward",
         "Deposit $5.28 by 2027-02-01"}};
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM pay_lines WHERE run_id > ?", {runs.back()});
        conn_.execute("DELETE FROM payroll_runs WHERE id > ?", {runs.back()});
        futa_pay("2026-02-27", c.wages);
        const Report rep = schedule();
        const Section& un = section(rep, "Quarterly");
        EXPECT_EQ(text(un.rows[0][2]), c.q1) << c.wages;
        EXPECT_EQ(text(un.rows[1][2]), c.q2) << c.wages;
        EXPECT_EQ(text(un.rows[2][2]), "Carry forward");
        EXPECT_EQ(text(un.rows[3][2]), c.q4) << c.wages;
    }
}

TEST_F(Deposits, FutaDepositsBeforeTheProgramNeverMakeTheCarryNegative) {
    conn_.execute("INSERT INTO prior_quarters (company_id, year, quarter, deposits_940) VALUES "
                  "(?, 2026, 1, 200)",
                  {cid});
    const Report rep = schedule();
    const Section& un = section(rep, "Quarterly");
    EXPECT_NEAR(money(un.rows[0][1]), 162.72, 0.001) << "the liability stays as it is";
    EXPECT_EQ(text(un.rows[3][2]), "Deposit $5.28 by 2027-02-01");
}

TEST_F(Deposits, AFiveOhOneCThreeCarriesNothingAndFilesNoForm940) {
    set("org_501c3", std::int64_t{1});
    const Report r = schedule();
    const Section& un = section(r, "Quarterly");
    for (const auto& row : un.rows) {
        EXPECT_EQ(money(row[1]), 0.0);
        EXPECT_EQ(text(row[2]), "Carry forward");
    }
    EXPECT_EQ(text(section(r, "Filing calendar").rows[1][1]), "not filed: 501(c)(3) organization");
}

// A semiweekly payday is due three business days after its period ends: Friday paydays the
// Wednesday after.
TEST_F(Deposits, ASemiweeklyDepositorDepositsByPayday) {
    set("depositor_schedule", std::string("semiweekly"));
    const Report r = schedule();
    ASSERT_EQ(section(r, "Federal depositor status").rows.size(), 4u) << "no Treated as row";
    EXPECT_EQ(text(section(r, "Federal depositor status").rows[3][1]), "Semiweekly");
    const Section& fed = section(r, "Federal (Form 941)");
    EXPECT_EQ(fed.heading, "Federal (Form 941) deposits - semiweekly depositor");
    EXPECT_EQ(fed.columns[0], "Pay date");
    struct Row {
        const char* day;
        const char* due;
        double amount;
    };
    const Row want[] = {
        {"2026-01-09", "2026-01-14", 3103.50}, {"2026-01-23", "2026-01-28", 3103.50},
        {"2026-02-06", "2026-02-11", 3103.50}, {"2026-02-20", "2026-02-25", 3103.50},
        {"2026-03-06", "2026-03-11", 3103.50}, {"2026-03-13", "2026-03-18", 82128.00},
        {"2026-03-20", "2026-03-25", 2413.50}, {"2026-04-03", "2026-04-08", 2413.50}};
    ASSERT_EQ(fed.rows.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(text(fed.rows[i][0]), want[i].day);
        EXPECT_EQ(text(fed.rows[i][1]), want[i].due) << want[i].day;
        EXPECT_NEAR(money(fed.rows[i][2]), want[i].amount, 0.001);
        EXPECT_EQ(text(fed.rows[i][3]), "");
    }
    EXPECT_NEAR(money((*fed.totals)[2]), 102472.50, 0.001);
}

// The review's variant: a 310,000.00 bonus carries 97,608.00, so March reaches 100,711.50 on
// 03-13 and the monthly depositor is semiweekly from the next day.
TEST_F(Deposits, AMonthlyDepositorTurnsSemiweeklyOnTheNextDayRule) {
    conn_.execute("UPDATE pay_lines SET fit=68200, medicare=4495, er_medicare=4495, "
                  "addl_medicare=1260 WHERE run_id=?",
                  {runs[5]});
    const Report rep = schedule();
    const Section& fed = section(rep, "Federal (Form 941)");
    EXPECT_EQ(fed.heading,
              "Federal (Form 941) deposits - monthly until 2026-03-13, then semiweekly depositor");
    EXPECT_EQ(fed.columns[0], "Period");
    struct Row {
        const char* label;
        const char* due;
        double amount;
        const char* note;
    };
    const Row want[] = {
        {"January", "2026-02-17", 6207.00, ""},
        {"February", "2026-03-16", 6207.00, ""},
        {"March 2026 through 2026-03-13 (next-day rule)", "2026-03-16", 100711.50, "NEXT-DAY RULE"},
        {"2026-03-20", "2026-03-25", 2413.50, ""},
        {"2026-04-03", "2026-04-08", 2413.50, ""},
    };
    ASSERT_EQ(fed.rows.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(text(fed.rows[i][0]), want[i].label);
        EXPECT_EQ(text(fed.rows[i][1]), want[i].due) << want[i].label;
        EXPECT_NEAR(money(fed.rows[i][2]), want[i].amount, 0.001) << want[i].label;
        EXPECT_EQ(text(fed.rows[i][3]), want[i].note) << want[i].label;
    }
    EXPECT_NEAR(money((*fed.totals)[2]), 117952.50, 0.001);
}

// A semiweekly payday whose tax the next-day rule caught is due the business day after the
// trigger, with every payday the amount built up from; the next period starts afresh.
TEST_F(Deposits, PaydaysOfANextDayDepositAreDueTheDayAfter) {
    conn_.execute("INSERT INTO companies (name, ein, depositor_schedule) VALUES ('Harbor Mill', "
                  "'38-7654321', 'semiweekly')");
    const std::int64_t other = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Eve', "
                  "'Stone')",
                  {other});
    const std::int64_t person = conn_.last_insert_rowid();
    const std::pair<const char*, double> days[] = {
        {"2026-03-04", 60000}, {"2026-03-06", 45000}, {"2026-03-07", 1000}};
    for (const auto& [d, tax] : days) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, 'final')",
                      {other, std::string(d), std::string(d), std::string(d)});
        Line l;
        l.fit = tax;
        line(conn_.last_insert_rowid(), person, l);
    }
    const db::Row company = *db::get_company(conn_, other);
    const auto obligations = taxpay::obligations(conn_, company, 2026, parse_date("2026-04-10"));
    std::vector<const taxpay::Obligation*> federal;
    for (const auto& o : obligations)
        if (o.kind == "941")
            federal.push_back(&o);
    ASSERT_EQ(federal.size(), 3u);
    const char* want_due[] = {"2026-03-09", "2026-03-09", "2026-03-13"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(federal[i]->period_key, days[i].first);
        EXPECT_EQ(federal[i]->due_date, want_due[i]) << days[i].first;
        EXPECT_NEAR(federal[i]->amount, days[i].second, 0.001);
        EXPECT_EQ(federal[i]->notes.size(), i < 2 ? 1u : 0u) << days[i].first;
    }
    EXPECT_EQ(federal[0]->notes[0],
              "$100,000 next-day deposit rule: the tax built up since the last deposit reached "
              "$100,000, so it is due the next business day, and you are a semiweekly depositor "
              "from now on (change it in Company Setup > Taxes).");
    const Report r = deposit_schedule(conn_, company, 2026, parse_date("2026-04-10"));
    const Section& fed = section(r, "Federal (Form 941)");
    ASSERT_EQ(fed.rows.size(), 3u);
    EXPECT_EQ(text(fed.rows[0][3]), "NEXT-DAY RULE") << "60,000.00 alone is under the threshold";
    EXPECT_EQ(text(fed.rows[1][3]), "NEXT-DAY RULE");
    EXPECT_EQ(text(fed.rows[2][3]), "");
    // Twelve Michigan months and four UIA quarters follow; no FUTA was withheld, so no Form 940.
    EXPECT_EQ(obligations.size(), 3u + 12u + 4u);
}

// Form 941 tax of the lookback entered as company totals: exactly the threshold stays monthly,
// one cent more makes the year semiweekly whatever Company Setup says.
TEST_F(Deposits, TheLookbackTestDecidesAtTheThreshold) {
    struct Case {
        double last; // the fourth quarter's figure; the other three are 12,500.00
        const char* suggested;
        std::size_t rows;
        const char* heading;
    };
    const Case cases[] = {{12500.00, "Monthly", 4u, "monthly depositor"},
                          {12500.01, "Semiweekly", 5u, "semiweekly depositor"}};
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM prior_quarters");
        const std::pair<int, int> quarters[] = {{2024, 3}, {2024, 4}, {2025, 1}, {2025, 2}};
        for (const auto& [y, q] : quarters)
            conn_.execute(
                "INSERT INTO prior_quarters (company_id, year, quarter, liability_941) "
                "VALUES (?, ?, ?, ?)",
                {cid, std::int64_t{y}, std::int64_t{q}, y == 2025 && q == 2 ? c.last : 12500.00});
        const Report r = schedule();
        const Section& st = section(r, "Federal depositor status");
        EXPECT_NEAR(money(st.rows[1][1]), 37500.00 + c.last, 0.001);
        EXPECT_EQ(text(st.rows[1][2]), "new employers are monthly depositors");
        EXPECT_EQ(text(st.rows[2][1]), c.suggested);
        ASSERT_EQ(st.rows.size(), c.rows);
        if (c.rows == 5u) {
            EXPECT_EQ(text(st.rows[4][0]), "Treated as");
            EXPECT_EQ(text(st.rows[4][2]),
                      "the lookback total is over $50,000, so the IRS makes you a semiweekly "
                      "depositor for 2026 (Pub 15 section 11); change Company Setup to match");
        }
        EXPECT_EQ(section(r, "Federal (Form 941)").heading,
                  std::string("Federal (Form 941) deposits - ") + c.heading);
    }
}

// A company paying the IRS by check may pay a small quarter with its return. The schedule is
// figured on the day it is asked for, as Tax Payments is: once the year is over, the second
// quarter's 2,413.50 is under $2,500 and reads as paid with the return.
TEST_F(Deposits, AQuarterUnderTwentyFiveHundredIsPaidWithTheReturnOnceOver) {
    set("taxpay_method_irs", std::string("check"));
    struct Case {
        const char* today;
        std::vector<std::string> labels; // the rows from April on
    };
    const Case cases[] = {
        {"2026-04-10",
         {"April", "May", "June", "Q3 2026 (pay with Form 941)", "Q4 2026 (pay with Form 941)"}},
        {"2027-01-15",
         {"Q2 2026 (pay with Form 941)", "Q3 2026 (pay with Form 941)",
          "Q4 2026 (pay with Form 941)"}},
    };
    for (const auto& c : cases) {
        const Report rep = schedule(2026, c.today);
        const Section& fed = section(rep, "Federal (Form 941)");
        ASSERT_EQ(fed.rows.size(), 3 + c.labels.size()) << c.today;
        for (std::size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(text(fed.rows[3 + i][0]), c.labels[i]) << c.today;
        EXPECT_EQ(fed.columns[0], "Period");
        EXPECT_EQ(text(fed.rows.back()[1]), "2027-02-01") << "01-31 is a Sunday";
    }
}

// The one failure the schedule gets past is a table without a FUTA rate: the paychecks' own
// FUTA is shown (Q1 lines: 42.00 + 42.01 + 42.00 + 36.72 = 162.73, a cent over the quarter's
// 27,120.00 x 0.006) and a note says so. A database failure stops the report.
TEST_F(Deposits, OnlyAMissingFutaRateFallsBackToThePaychecksFuta) {
    conn_.execute("INSERT INTO prior_quarters (company_id, year, quarter, deposits_940) VALUES "
                  "(?, 2026, 1, 100)",
                  {cid});
    nlohmann::json tt = tt_for_year(conn_, 2026).data;
    tt["futa"].erase("rate");
    const FutaColumn f = futa_column(conn_, {cid}, 2026, tt);
    const std::array<double, 4> want = {162.73, 5.28, 0.0, 0.0};
    for (int q = 0; q < 4; ++q) {
        EXPECT_NEAR(f.liability[q], want[q], 0.001) << q;
        EXPECT_NEAR(f.owed[q], want[q], 0.001) << "no deposits taken off: " << q;
    }
    ASSERT_TRUE(f.note);
    EXPECT_EQ(*f.note, "The tax table for 2026 has no FUTA rate, so the FUTA column shows the FUTA "
                       "figured on each paycheck and leaves out FUTA deposits made before "
                       "Tallyworth.");
    const FutaColumn rated = futa_column(conn_, {cid}, 2026, tt_for_year(conn_, 2026).data);
    EXPECT_FALSE(rated.note);
    EXPECT_NEAR(rated.owed[0], 62.72, 0.001) << "162.72 less the 100.00 deposited before";

    // Without the column of FUTA deposits before the program, the FUTA step fails and says so.
    conn_.execute("ALTER TABLE prior_quarters RENAME TO prior_quarters_old");
    conn_.execute("CREATE TABLE prior_quarters (id INTEGER PRIMARY KEY, company_id INTEGER, year "
                  "INTEGER, quarter INTEGER, liability_941 REAL, deposits_941 REAL, note TEXT)");
    EXPECT_THROW(futa_column(conn_, {cid}, 2026, tt_for_year(conn_, 2026).data), db::DatabaseError);
    EXPECT_THROW(schedule(), db::DatabaseError);
}

TEST_F(Deposits, ATableWithoutTheLookbackThresholdStopsTheReport) {
    nlohmann::json data = tt_for_year(conn_, 2026).data;
    data["deposits"].erase("lookback_monthly_threshold");
    conn_.execute("UPDATE tax_tables SET data=?", {data.dump()});
    try {
        schedule();
        FAIL() << "built without a lookback threshold";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("deposits.lookback_monthly_threshold"),
                  std::string::npos);
    }
}

TEST_F(Deposits, TheScheduleLeavesNoTransactionOpen) {
    conn_.commit();
    schedule();
    EXPECT_FALSE(conn_.in_transaction());
}

TEST(SemiweeklyDue, ForwardsToTheTaxPaymentsRule) {
    EXPECT_EQ(dates::iso(semiweekly_due("2026-09-04")), "2026-09-10"); // Labor Day
    EXPECT_THROW(semiweekly_due("2026-9-4"), std::invalid_argument);
}

} // namespace
} // namespace tw::reports
