#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "engine/base/next_payroll.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace en = tw::engine;
using tw::dates::iso;
using tw::dates::parse_date;

namespace {

class NextPayroll : public tw::testing::EncryptedDb {
protected:
    std::int64_t co = 0, office = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day, payday_day) "
                      "VALUES ('Acme', 'weekly', 6, 4)");
        co = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, "
                      "'Office', 'semimonthly')",
                      {co});
        office = conn_.last_insert_rowid();
        conn_.commit();
    }
    tw::db::Row company() { return *tw::db::get_company(conn_, co); }
    void run(const char* ps, const char* pe, const char* pd, const char* status,
             const char* type = "regular", std::int64_t group = 0) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {co, ps, pe, pd, status, type, group});
        conn_.commit();
    }
    std::string next(std::int64_t group) {
        const auto p = en::next_payroll(conn_, company(), group, parse_date("2026-12-28"));
        return iso(p.period_start) + " " + iso(p.period_end) + " " + iso(p.pay_date);
    }
};

} // namespace

TEST_F(NextPayroll, FollowsTheGroupsLatestRegularPayrollDraftOrFinished) {
    // The first: Friday January 1, 2027 is New Year's Day, so Thursday December 31.
    EXPECT_EQ(next(0), "2026-12-20 2026-12-26 2026-12-31");
    run("2026-12-20", "2026-12-26", "2026-12-31", "final");
    EXPECT_EQ(next(0), "2026-12-27 2027-01-02 2027-01-08");
    // A draft counts as well; bonus, old-program and voided payrolls and other groups' do not.
    run("2026-12-27", "2027-01-02", "2027-01-08", "draft");
    run("2027-01-03", "2027-01-09", "2027-01-15", "void");
    run("2027-01-10", "2027-01-16", "2027-01-22", "final", "bonus");
    run("2027-01-17", "2027-01-23", "2027-01-29", "final", "imported");
    run("2027-02-01", "2027-02-15", "2027-02-19", "final", "regular", office);
    EXPECT_EQ(next(0), "2027-01-03 2027-01-09 2027-01-15");
    // The office group pays twice a month, after its own payroll.
    EXPECT_EQ(next(office), "2027-02-16 2027-02-28 2027-03-04");
}

TEST_F(NextPayroll, SaysWhenThePayDatesYearHasNoTaxTable) {
    // This database holds no tax table at all: every year is without one.
    EXPECT_EQ(en::tax_year_note(conn_, parse_date("2027-01-08")),
              "No 2027 tax table is installed yet, so a payroll paid on January 8, 2027 would be "
              "figured with an older year's rates. Install the 2027 table before you start it (on "
              "the Tax Tables page, click Automatic updates and official forms, then Check for "
              "updates now), or choose a pay date in a year whose table is installed.");
    // With the shipped tables installed, their year has nothing to say.
    tw::taxtables::after_schema(conn_);
    EXPECT_EQ(en::tax_year_note(conn_, parse_date("2026-12-31")), "");
    EXPECT_NE(en::tax_year_note(conn_, parse_date("2027-01-08")), "");
}

namespace {

// The days the banks close in 2026 to early 2029, typed from the Federal Reserve's calendar: a
// holiday on a Sunday closes the Monday after, one on a Saturday closes nothing.
const std::set<std::string> BANK_HOLIDAYS = {
    "2026-01-01", "2026-01-19", "2026-02-16", "2026-05-25", "2026-06-19", "2026-09-07",
    "2026-10-12", "2026-11-11", "2026-11-26", "2026-12-25", "2027-01-01", "2027-01-18",
    "2027-02-15", "2027-05-31", "2027-07-05", "2027-09-06", "2027-10-11", "2027-11-11",
    "2027-11-25", "2028-01-17", "2028-02-21", "2028-05-29", "2028-06-19", "2028-07-04",
    "2028-09-04", "2028-10-09", "2028-11-23", "2028-12-25", "2029-01-01", "2029-01-15",
    "2029-02-19"};

bool closed(tw::dates::Date d) {
    const unsigned wd = std::chrono::weekday{d}.c_encoding(); // 0 Sunday, 6 Saturday
    return wd == 0 || wd == 6 || BANK_HOLIDAYS.count(iso(d)) > 0;
}

tw::dates::Date moved(tw::dates::Date d, const std::string& rule) {
    const std::chrono::days step{rule == "later" ? 1 : -1};
    while (closed(d))
        d += step;
    return d;
}

// A schedule paid `lag` days after each period end, its pay date moved off closed days by `rule`.
struct Schedule {
    const char* what;
    const char* frequency;
    const char* payday; // SQL: NULL or a weekday 0 Monday to 6 Sunday
    const char* rule;
    int lag;
    const char* first_end; // the period end of the payroll already paid
};

tw::dates::Date period_end_after(tw::dates::Date start, const std::string& f) {
    using namespace std::chrono;
    if (f == "weekly")
        return start + days{6};
    if (f == "biweekly")
        return start + days{13};
    const year_month_day s{start};
    const tw::dates::Date last = tw::dates::Date(s.year() / s.month() / std::chrono::last);
    if (f == "semimonthly" && unsigned(s.day()) <= 15)
        return tw::dates::Date(s.year() / s.month() / 15);
    return last;
}

std::string dates_text(tw::dates::Date a, tw::dates::Date b, tw::dates::Date c) {
    return iso(a) + " " + iso(b) + " " + iso(c);
}

} // namespace

TEST_F(NextPayroll, PayDatesMoveOnlyOffTheDayTheScheduleNames) {
    // Each schedule is paid through 2028 on the dates proposed. Every proposal, and the Dashboard's
    // forecast of the three payrolls ahead, must be the period end plus the schedule's days, moved
    // off a closed day by the company's rule: a holiday just after a pay date (New Year's Day after
    // Thursday December 31, Martin Luther King Day after Friday January 15) moves nothing.
    const std::vector<Schedule> schedules = {
        {"semimonthly on the 15th and the last day", "semimonthly", "NULL", "earlier", 0,
         "2025-12-31"},
        {"semimonthly on the 15th and the last day, later", "semimonthly", "NULL", "later", 0,
         "2025-12-31"},
        {"semimonthly five days after", "semimonthly", "NULL", "earlier", 5, "2025-12-31"},
        {"monthly on the last day", "monthly", "NULL", "earlier", 0, "2025-12-31"},
        {"monthly three days after, later", "monthly", "NULL", "later", 3, "2025-11-30"},
        {"weekly on Fridays", "weekly", "NULL", "earlier", 6, "2025-12-27"},
        {"weekly on Mondays", "weekly", "NULL", "earlier", 2, "2025-12-27"},
        {"weekly on Mondays, later", "weekly", "NULL", "later", 2, "2025-12-27"},
        {"weekly on the Company Setup Thursday", "weekly", "3", "earlier", 5, "2026-01-03"},
        {"biweekly on Fridays", "biweekly", "NULL", "earlier", 6, "2025-12-27"},
        {"biweekly on Thursdays, later", "biweekly", "NULL", "later", 5, "2026-01-03"},
        {"biweekly on the Company Setup Friday", "biweekly", "4", "earlier", 6, "2025-12-27"},
    };
    using std::chrono::days;
    for (const auto& s : schedules) {
        conn_.execute("DELETE FROM payroll_runs");
        conn_.execute("UPDATE companies SET pay_frequency = ?, payday_day = " +
                          std::string(s.payday) + ", payday_closed_rule = ? WHERE id = ?",
                      {s.frequency, s.rule, co});
        conn_.commit();
        const en::Company schedule = en::read_company(company());
        tw::dates::Date end = parse_date(s.first_end);
        // The payroll already paid fell on its schedule's day: one moved one alone can't say
        // which day it was moved off.
        ASSERT_FALSE(closed(end + days{s.lag})) << s.what;
        run("2025-12-01", s.first_end, iso(moved(end + days{s.lag}, s.rule)).c_str(), "final");
        const tw::dates::Date today = parse_date("2026-01-02");
        while (end < parse_date("2028-12-31")) {
            // The three payrolls ahead as worked here.
            std::vector<std::string> want;
            tw::dates::Date e = end;
            for (int i = 0; i < 3; ++i) {
                const tw::dates::Date start = e + days{1};
                e = period_end_after(start, s.frequency);
                want.push_back(dates_text(start, e, moved(e + days{s.lag}, s.rule)));
            }
            const en::Proposal p = en::next_payroll(conn_, company(), 0, today);
            ASSERT_EQ(dates_text(p.period_start, p.period_end, p.pay_date), want[0])
                << s.what << " after " << iso(end);
            // The forecast walks on from the proposal, as the Dashboard does.
            en::Proposal f = en::propose_payroll(schedule, en::group_last_run(conn_, co, 0), today);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(dates_text(f.period_start, f.period_end, f.pay_date), want[i])
                    << s.what << " forecast " << i << " after " << iso(end);
                f = en::propose_payroll(schedule, en::as_last(f), today);
            }
            run(iso(p.period_start).c_str(), iso(p.period_end).c_str(), iso(p.pay_date).c_str(),
                "final");
            end = p.period_end;
        }
    }
}

TEST_F(NextPayroll, JanuaryAfterAThursdayDecember31) {
    // Semimonthly on the 15th and the last day, moved earlier: paid Thursday December 31, 2026
    // and Friday January 15, 2027. January 31 is a Sunday, so the next payroll is paid Friday
    // January 29, not Wednesday February 3.
    conn_.execute("UPDATE companies SET pay_frequency = 'semimonthly', payday_day = NULL");
    conn_.commit();
    run("2026-12-01", "2026-12-15", "2026-12-15", "final");
    run("2026-12-16", "2026-12-31", "2026-12-31", "final");
    EXPECT_EQ(next(0), "2027-01-01 2027-01-15 2027-01-15");
    run("2027-01-01", "2027-01-15", "2027-01-15", "final");
    EXPECT_EQ(next(0), "2027-01-16 2027-01-31 2027-01-29");
}

// The demo company's payrolls stop on the day it was made and nobody is late paying them: its
// next payroll is the first paid today or later, where its Cash needed starts too. A real
// company's next payroll is the one after its last, however long ago.
TEST_F(NextPayroll, TheDemoCompanysNextPayrollIsTheFirstPaidFromToday) {
    run("2026-10-11", "2026-10-17", "2026-10-23", "final");
    const auto on = [&](const char* today) {
        const auto p = en::next_payroll(conn_, company(), 0, parse_date(today));
        return iso(p.period_start) + " " + iso(p.period_end) + " " + iso(p.pay_date);
    };
    EXPECT_EQ(on("2027-01-05"), "2026-10-18 2026-10-24 2026-10-30");
    conn_.execute("UPDATE companies SET is_demo=1 WHERE id=?", {co});
    conn_.commit();
    // Weekly, paid the Friday after a week ending Saturday: the week ending 12/26 is paid
    // Thursday 12/31 (New Year's Day moved back), before 01/05; the next, 01/08.
    EXPECT_EQ(on("2027-01-05"), "2026-12-27 2027-01-02 2027-01-08");
    EXPECT_EQ(on("2026-10-20"), "2026-10-18 2026-10-24 2026-10-30");
}

// The first payroll after pay before the program pays the period after the one the earlier
// payroll's last payday paid, taken to be the one the schedule pays that day.
TEST_F(NextPayroll, TheFirstPayrollFollowsThePeriodTheEarlierPaydayPaid) {
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Sal', "
                  "'Server')",
                  {co});
    const std::int64_t emp = conn_.last_insert_rowid();
    struct Case {
        const char* what;
        const char* frequency;
        int workweek_start; // 0 Monday to 6 Sunday
        const char* through;
        const char* today;
        const char* want;
        const char* assumed;
    };
    const Case cases[] = {
        // Friday July 31 paid Sunday July 12 to Saturday July 25: the next two weeks are July 26
        // to August 8, paid Friday August 14 (not August 9 to 22).
        {"biweekly", "biweekly", 6, "2026-07-31", "2026-08-10", "2026-07-26 2026-08-08 2026-08-14",
         "July 12, 2026 to July 25, 2026"},
        {"weekly", "weekly", 6, "2026-07-31", "2026-08-03", "2026-07-26 2026-08-01 2026-08-07",
         "July 19, 2026 to July 25, 2026"},
        // Paid five days after the 15th: the second half of July is still to pay.
        {"semimonthly, paid later", "semimonthly", 0, "2026-07-20", "2026-08-03",
         "2026-07-16 2026-07-31 2026-08-05", "July 1, 2026 to July 15, 2026"},
        {"semimonthly on the last day", "semimonthly", 0, "2026-07-31", "2026-08-03",
         "2026-08-01 2026-08-15 2026-08-14", "July 16, 2026 to July 31, 2026"},
        {"monthly, paid on the 5th", "monthly", 0, "2026-08-05", "2026-08-10",
         "2026-08-01 2026-08-31 2026-09-04", "July 1, 2026 to July 31, 2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        conn_.execute("DELETE FROM prior_wages");
        conn_.execute("UPDATE companies SET pay_frequency = ?, workweek_start_day = ?, "
                      "payday_day = NULL WHERE id = ?",
                      {c.frequency, std::int64_t{c.workweek_start}, co});
        conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                      "through_date, gross) VALUES (?, ?, 2026, 3, ?, 3000)",
                      {co, emp, c.through});
        conn_.commit();
        const auto p = en::next_payroll(conn_, company(), 0, parse_date(c.today));
        EXPECT_EQ(dates_text(p.period_start, p.period_end, p.pay_date), c.want);
        EXPECT_NE(p.assumed.find("Tallyworth takes it to have paid " + std::string(c.assumed) +
                                 ", so this first payroll starts "),
                  std::string::npos)
            << p.assumed;
    }
    // Once the program has a payroll of its own, it is followed and nothing is assumed.
    run("2026-07-26", "2026-08-01", "2026-08-07", "final");
    EXPECT_EQ(en::next_payroll(conn_, company(), 0, parse_date("2026-08-10")).assumed, "");
}

// The earlier payroll's last payday may be one the closed-day rule moved: the period it paid is
// the one the schedule pays on the day it was moved off, for every frequency and every rule. Each
// case is worked on the calendar (the week runs Sunday to Saturday):
// - weekly on Fridays, moved after: Christmas, Friday 12/25/2026, was paid Monday 12/28; the week
//   of 12/13-12/19 was paid, so 12/20-12/26 is next, paid Friday 01/01/2027 (New Year's Day),
//   moved to Monday 01/04 (once 12/27-01/02, seven days skipped);
// - weekly on Mondays, moved before: Martin Luther King Day, 01/19/2026, paid Friday 01/16; the
//   week 01/11-01/17 was paid, so 01/18-01/24 is next, paid Monday 01/26 (once 01/11-01/17 paid
//   01/16, the very check already paid);
// - every two weeks the same, two weeks at a time;
// - twice a month, moved before: Saturday 01/31/2026 paid Friday 01/30 paid 01/16-01/31, so
//   02/01-02/15 is next, Sunday 02/15 paid Friday 02/13 (once 01/16-01/31 again); Sunday
//   03/15/2026 paid Friday 03/13 paid 03/01-03/15 (once taken as 02/16-02/28);
// - twice a month, moved after: Sunday 03/15 paid Monday 03/16; the next is paid on its own last
//   day, Tuesday 03/31 (once a day late, 04/01);
// - monthly, moved before: Saturday 10/31/2026 paid Friday 10/30 paid October, so November is
//   next, paid Monday 11/30 (once September taken as paid and October paid again); moved after:
//   Monday 11/02 paid October too, and November is paid 11/30 (once 12/02);
// - a payday the rule keeps on the closed day moved nothing.
TEST_F(NextPayroll, TheFirstPayrollUndoesTheMoveOfTheEarlierPayrollsLastPayday) {
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Sal', "
                  "'Server')",
                  {co});
    const std::int64_t emp = conn_.last_insert_rowid();
    struct Case {
        const char* frequency;
        const char* payday; // SQL: NULL or a weekday 0 Monday to 6 Sunday
        const char* rule;
        std::vector<const char*> paydays; // the earlier paydays typed, the last one last
        const char* want;
        const char* paid;  // the period the last payday is said to have paid
        const char* moved; // what the sentence says of the move; empty for none
    };
    const Case cases[] = {
        {"weekly",
         "4",
         "later",
         {"2026-12-28"},
         "2026-12-20 2026-12-26 2027-01-04",
         "December 13, 2026 to December 19, 2026",
         ", the payday of December 25, 2026 moved off a bank holiday (Christmas Day)"},
        {"weekly",
         "0",
         "earlier",
         {"2026-01-16"},
         "2026-01-18 2026-01-24 2026-01-26",
         "January 11, 2026 to January 17, 2026",
         ", the payday of January 19, 2026 moved off a bank holiday (Birthday of "
         "Martin Luther King, Jr.)"},
        {"weekly",
         "4",
         "keep",
         {"2026-12-25"},
         "2026-12-20 2026-12-26 2027-01-01",
         "December 13, 2026 to December 19, 2026",
         ""},
        // Without a Company Setup payday, the other earlier paydays' Fridays tell it.
        {"weekly",
         "NULL",
         "later",
         {"2026-10-30", "2026-11-27", "2026-12-28"},
         "2026-12-20 2026-12-26 2027-01-04",
         "December 13, 2026 to December 19, 2026",
         ", the payday of December 25, 2026 moved off a bank holiday (Christmas Day)"},
        {"biweekly",
         "4",
         "later",
         {"2026-12-28"},
         "2026-12-20 2027-01-02 2027-01-08",
         "December 6, 2026 to December 19, 2026",
         ", the payday of December 25, 2026 moved off a bank holiday (Christmas Day)"},
        {"biweekly",
         "0",
         "earlier",
         {"2026-01-16"},
         "2026-01-18 2026-01-31 2026-02-02",
         "January 4, 2026 to January 17, 2026",
         ", the payday of January 19, 2026 moved off a bank holiday (Birthday of "
         "Martin Luther King, Jr.)"},
        {"biweekly",
         "4",
         "keep",
         {"2026-12-25"},
         "2026-12-20 2027-01-02 2027-01-08",
         "December 6, 2026 to December 19, 2026",
         ""},
        {"semimonthly",
         "NULL",
         "earlier",
         {"2026-01-30"},
         "2026-02-01 2026-02-15 2026-02-13",
         "January 16, 2026 to January 31, 2026",
         ", the payday of January 31, 2026 moved off a "
         "Saturday"},
        {"semimonthly",
         "NULL",
         "earlier",
         {"2026-03-13"},
         "2026-03-16 2026-03-31 2026-03-31",
         "March 1, 2026 to March 15, 2026",
         ", the payday of March 15, 2026 moved off a Sunday"},
        {"semimonthly",
         "NULL",
         "later",
         {"2026-03-16"},
         "2026-03-16 2026-03-31 2026-03-31",
         "March 1, 2026 to March 15, 2026",
         ", the payday of March 15, 2026 moved off a Sunday"},
        {"semimonthly",
         "NULL",
         "keep",
         {"2026-01-31"},
         "2026-02-01 2026-02-15 2026-02-15",
         "January 16, 2026 to January 31, 2026",
         ""},
        {"monthly",
         "NULL",
         "earlier",
         {"2026-10-30"},
         "2026-11-01 2026-11-30 2026-11-30",
         "October 1, 2026 to October 31, 2026",
         ", the payday of October 31, 2026 moved off a Saturday"},
        {"monthly",
         "NULL",
         "later",
         {"2026-11-02"},
         "2026-11-01 2026-11-30 2026-11-30",
         "October 1, 2026 to October 31, 2026",
         ", the payday of October 31, 2026 moved off a Saturday"},
        {"monthly",
         "NULL",
         "keep",
         {"2026-10-31"},
         "2026-11-01 2026-11-30 2026-11-30",
         "October 1, 2026 to October 31, 2026",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frequency) + " " + c.rule + " " + c.paydays.back());
        conn_.execute("DELETE FROM prior_wages");
        conn_.execute("UPDATE companies SET pay_frequency = ?, workweek_start_day = 6, "
                      "payday_day = " +
                          std::string(c.payday) + ", payday_closed_rule = ? WHERE id = ?",
                      {c.frequency, c.rule, co});
        for (const char* d : c.paydays)
            conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                          "through_date, gross) VALUES (?, ?, ?, ?, ?, ?, 1000)",
                          {co, emp, std::int64_t{std::stoi(std::string(d).substr(0, 4))},
                           std::int64_t{(std::stoi(std::string(d).substr(5, 2)) + 2) / 3},
                           std::int64_t{std::stoi(std::string(d).substr(5, 2))}, d});
        conn_.commit();
        const auto p = en::next_payroll(conn_, company(), 0, parse_date("2026-12-30"));
        EXPECT_EQ(dates_text(p.period_start, p.period_end, p.pay_date), c.want);
        const std::string last = tw::dates::long_date(parse_date(c.paydays.back()));
        EXPECT_NE(p.assumed.find("The earlier payroll's last payday was " + last + c.moved +
                                 ". Tallyworth takes it to have paid " + c.paid +
                                 ", so this first payroll starts "),
                  std::string::npos)
            << p.assumed;
    }
}

// The old program's checks kept as past payrolls tell the payday as well: Fridays, the last one
// moved off Christmas to Monday 12/28/2026 paid 12/13-12/19.
TEST_F(NextPayroll, TheOldProgramsChecksTellTheMovedPayday) {
    conn_.execute("UPDATE companies SET payday_day = NULL, payday_closed_rule = 'later' WHERE "
                  "id = ?",
                  {co});
    run("2026-11-29", "2026-12-05", "2026-12-11", "final", "imported");
    run("2026-12-06", "2026-12-12", "2026-12-18", "final", "imported");
    run("2026-12-13", "2026-12-19", "2026-12-28", "final", "imported");
    EXPECT_EQ(next(0), "2026-12-20 2026-12-26 2027-01-04");
}
