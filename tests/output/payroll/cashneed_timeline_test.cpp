// The dated list of what will take money soon: the next payrolls of every pay group with the cash
// each needs, and the tax payments still to make. Dates, notes and amounts worked by hand.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "core/dates.hpp"
#include "output/payroll/cashneed_timeline.hpp"
#include "support/test_db.hpp"

namespace tw::cashneed {
namespace {

using json = nlohmann::ordered_json;

dates::Date day(const char* iso) {
    return dates::parse_date(iso);
}

// A weekly company paid on Fridays for the week (Monday to Sunday) that ended before. March
// 2026 has no bank holiday, so no pay date below is moved.
class Timeline : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, emp_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        company_ = conn_.last_insert_rowid();
        emp_ = employee(0);
    }
    std::int64_t employee(std::int64_t group) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "pay_group_id) VALUES (?, 'A', 'B', 1, ?)",
                      {company_, group});
        return conn_.last_insert_rowid();
    }
    std::int64_t group(const char* name, const char* freq = "weekly") {
        conn_.execute("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, ?, ?)",
                      {company_, name, freq});
        return conn_.last_insert_rowid();
    }
    std::int64_t run(const char* ps, const char* pe, const char* pd, const char* status,
                     std::int64_t group_id = 0, const char* type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {company_, ps, pe, pd, status, type, group_id});
        return conn_.last_insert_rowid();
    }
    // The worked payroll: direct deposits 1,500.00 and checks 300.00 by payday (1,800.00); later
    // the federal deposit 210.00 + 111.60 + 111.60 + 26.10 + 26.10 = 485.40, Michigan 76.50, UIA
    // 48.60, FUTA 10.80, 401(k) 90.00, HSA 25.00 + 25.00, Section 125 12.00 and the garnishment
    // 50.00: 823.30 in all.
    void worked_line(std::int64_t run_id) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, "
                      "check_amount, fit, ss, er_ss, medicare, er_medicare, mi_tax, suta, futa, "
                      "ded_401k, ded_hsa, er_hsa, ded_125, garnish) VALUES (?, ?, 2500, 1800, "
                      "1500, 300, 210, 111.6, 111.6, 26.1, 26.1, 76.5, 48.6, 10.8, 90, 25, 25, 12, "
                      "50)",
                      {run_id, emp_});
    }
    // A line of gross pay and one tax, so the later amount is that tax alone.
    void line(std::int64_t run_id, double gross, double payday, double fit) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, fit) "
                      "VALUES (?, ?, ?, ?, ?, ?)",
                      {run_id, emp_, gross, payday, payday, fit});
    }
    // The finished payroll everything is estimated from: 2026-02-23 to 03-01, paid 03-06.
    std::int64_t base() {
        const auto id = run("2026-02-23", "2026-03-01", "2026-03-06", "final");
        worked_line(id);
        return id;
    }
    db::Row company() { return *db::get_company(conn_, company_); }
    std::vector<Upcoming> upcoming(const char* today, int n = 3) {
        return upcoming_payrolls(conn_, company(), day(today), n);
    }
    std::vector<TimelineItem> items(const char* today, const json& obligations = json()) {
        return timeline(conn_, company(), day(today), obligations);
    }
};

json obligation(const char* status, json remaining, const char* due,
                const char* period_label = "February 2026",
                const char* kind_label = "Form 941 deposit") {
    json o = {{"status", status},         {"due_date", due}, {"period_label", period_label},
              {"kind_label", kind_label}, {"kind", "941"},   {"period_key", "2026-02"}};
    if (!remaining.is_null())
        o["remaining"] = remaining;
    return o;
}

std::vector<std::string> pay_dates(const std::vector<Upcoming>& list) {
    std::vector<std::string> out;
    for (const auto& u : list)
        out.push_back(u.pay_date);
    return out;
}

TEST_F(Timeline, NoFinishedPayrollNoPayrollItems) {
    // Even a calculated draft has nothing to be estimated from.
    const auto draft = run("2026-03-02", "2026-03-08", "2026-03-13", "draft");
    line(draft, 1000, 800, 100);
    EXPECT_TRUE(upcoming("2026-03-04").empty());
    // A bonus or an old program's payroll is no base either.
    line(run("2026-02-23", "2026-03-01", "2026-03-06", "final", 0, "bonus"), 500, 400, 50);
    line(run("2026-02-16", "2026-02-22", "2026-02-27", "final", 0, "imported"), 500, 400, 50);
    EXPECT_TRUE(upcoming("2026-03-04").empty());
    const json obligations = json::array({obligation("upcoming", 120.0, "2026-03-16")});
    const auto list = items("2026-03-04", obligations);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, "tax");
}

TEST_F(Timeline, ThreeEstimatesAfterTheLastFinishedPayroll) {
    base();
    const auto list = upcoming("2026-03-04");
    EXPECT_EQ(pay_dates(list),
              (std::vector<std::string>{"2026-03-13", "2026-03-20", "2026-03-27"}));
    for (const auto& u : list) {
        EXPECT_EQ(u.kind, "estimate");
        EXPECT_EQ(u.group, "");
        EXPECT_FALSE(u.run_id);
        EXPECT_EQ(u.base_pay_date, "2026-03-06");
        EXPECT_DOUBLE_EQ(u.amounts.payday, 1800.0);
        EXPECT_DOUBLE_EQ(u.amounts.later, 823.3);
        EXPECT_DOUBLE_EQ(u.amounts.gross, 2500.0);
    }
    EXPECT_EQ(list[0].period_start, "2026-03-02");
    EXPECT_EQ(list[0].period_end, "2026-03-08");

    const auto tl = items("2026-03-04");
    ASSERT_EQ(tl.size(), 3u);
    EXPECT_EQ(tl[0].date, "2026-03-13");
    EXPECT_EQ(tl[0].what, "Payroll 3/2 \u2013 3/8"); // no pay groups: no name in parentheses
    EXPECT_DOUBLE_EQ(tl[0].amount, 1800.0);
    EXPECT_EQ(tl[0].kind, "payroll");
    EXPECT_TRUE(tl[0].estimate);
    EXPECT_FALSE(tl[0].overdue);
    EXPECT_EQ(tl[0].note,
              "Estimated from the 3/6 payroll. Plus about $823 in taxes and deductions later.");
    EXPECT_EQ(tl[2].what, "Payroll 3/16 \u2013 3/22");
}

TEST_F(Timeline, TheForecastKeepsTheScheduleAcrossJanuarysHolidays) {
    // Semimonthly on the period end, moved earlier: paid Tuesday December 15, Thursday
    // December 31, 2026 and Friday January 15, 2027, none of them moved. The next three fall on
    // Sunday January 31 (Friday January 29), Presidents Day Monday February 15 (Friday February
    // 12) and Sunday February 28 (Friday February 26): New Year's Day and Martin Luther King Day
    // after a pay date move nothing.
    conn_.execute("UPDATE companies SET pay_frequency = 'semimonthly' WHERE id = ?", {company_});
    run("2026-12-01", "2026-12-15", "2026-12-15", "final");
    run("2026-12-16", "2026-12-31", "2026-12-31", "final");
    worked_line(run("2027-01-01", "2027-01-15", "2027-01-15", "final"));
    EXPECT_EQ(pay_dates(upcoming("2027-01-16")),
              (std::vector<std::string>{"2027-01-29", "2027-02-12", "2027-02-26"}));
}

TEST_F(Timeline, DraftsCountWithTheirOwnFiguresOnceCalculated) {
    base();
    struct Case {
        double gross;
        const char* kind;
        double payday, later;
        bool estimate;
        const char* note;
    };
    // Later 1,235.50 is written 1,236 and 1,234.50 would be 1,234: a tie goes to the even dollar.
    for (const Case& c :
         {Case{0.004, "draft_estimate", 1800.0, 823.3, true,
               "Estimated from the 3/6 payroll. Plus about $823 in taxes and deductions later."},
          Case{1500, "draft", 1200.0, 1235.5, false,
               "Draft, calculated. Plus about $1,236 in taxes and deductions later."},
          Case{1500, "draft", 1200.0, 1234.5, false,
               "Draft, calculated. Plus about $1,234 in taxes and deductions later."}}) {
        conn_.execute("DELETE FROM payroll_runs WHERE status = 'draft'");
        const auto draft = run("2026-03-02", "2026-03-08", "2026-03-13", "draft");
        line(draft, c.gross, c.gross > 1 ? c.payday : 0, c.gross > 1 ? c.later : 0);
        const auto list = upcoming("2026-03-04");
        // The draft, then the two periods after it: the projection follows the latest draft.
        ASSERT_EQ(pay_dates(list),
                  (std::vector<std::string>{"2026-03-13", "2026-03-20", "2026-03-27"}));
        EXPECT_EQ(list[0].kind, c.kind);
        EXPECT_EQ(list[0].run_id, draft);
        EXPECT_EQ(list[0].base_pay_date, "2026-03-06");
        EXPECT_DOUBLE_EQ(list[0].amounts.payday, c.payday);
        EXPECT_DOUBLE_EQ(list[0].amounts.later, c.later);
        EXPECT_EQ(list[1].kind, "estimate");
        EXPECT_DOUBLE_EQ(list[1].amounts.payday, 1800.0);
        const auto tl = items("2026-03-04");
        EXPECT_EQ(tl[0].estimate, c.estimate);
        EXPECT_EQ(tl[0].note, c.note);
        EXPECT_EQ(tl[0].run_id, draft);
    }
}

TEST_F(Timeline, EveryPayDatePassedWithoutAPayrollIsListedAndNeverForTheDemoCompany) {
    base();
    // Three weeks later nothing was run: 3/13, 3/20 and 3/27 have all passed, each a payday
    // someone is owed, so each is listed; then the three to come, 4/3, 4/10 and 4/17.
    auto late = items("2026-04-01");
    ASSERT_EQ(late.size(), 6u);
    const char* dates[] = {"2026-03-13", "2026-03-20", "2026-03-27",
                           "2026-04-03", "2026-04-10", "2026-04-17"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(late[i].date, dates[i]);
        EXPECT_EQ(late[i].overdue, i < 3) << dates[i];
    }
    EXPECT_EQ(late[0].note, "Pay date passed; not run yet. Estimated from the 3/6 payroll. Plus "
                            "about $823 in taxes and deductions later.");
    // A pay date of today has not passed.
    late = items("2026-03-13");
    ASSERT_EQ(late.size(), 3u);
    EXPECT_FALSE(late[0].overdue);
    // One week behind: the late one, then the three still to come.
    late = items("2026-03-14");
    ASSERT_EQ(late.size(), 4u);
    EXPECT_TRUE(late[0].overdue);
    EXPECT_FALSE(late[1].overdue);
    EXPECT_EQ(late[1].date, "2026-03-20");
    // A pay date passed 400 days ago or more is no longer listed: 3/13/2026 + 400 = 4/17/2027.
    for (const auto& it : items("2027-04-17"))
        EXPECT_NE(it.date, "2026-03-13");
    EXPECT_EQ(items("2027-04-16").front().date, "2026-03-13");

    // A draft left unfinished: its own prefix. The projection follows it: the periods after it
    // whose pay dates have passed (3/20, 3/27) are listed too.
    const auto draft = run("2026-03-02", "2026-03-08", "2026-03-13", "draft");
    line(draft, 1000, 800, 100);
    late = items("2026-03-28");
    ASSERT_EQ(late.size(), 6u);
    EXPECT_EQ(late[0].note, "Pay date passed; not finalized yet. Draft, calculated. Plus about "
                            "$100 in taxes and deductions later.");
    EXPECT_TRUE(late[1].overdue);
    EXPECT_EQ(late[1].date, "2026-03-20");
    EXPECT_TRUE(late[2].overdue);
    EXPECT_EQ(late[2].date, "2026-03-27");
    EXPECT_FALSE(late[3].overdue);
    EXPECT_EQ(late[3].date, "2026-04-03");

    conn_.execute("UPDATE companies SET is_demo = 1 WHERE id = ?", {company_});
    for (const auto& it : items("2026-03-28")) {
        EXPECT_FALSE(it.overdue);
        EXPECT_EQ(it.note.rfind("Pay date passed", 0), std::string::npos) << it.note;
    }
}

// The demo company's payrolls stop on a fixed day; months later its list holds the payrolls to
// come from today on, never one whose day passed long ago.
TEST_F(Timeline, TheDemoCompanyListsOnlyPayrollsStillToCome) {
    base();
    conn_.execute("UPDATE companies SET is_demo = 1 WHERE id = ?", {company_});
    // Fridays from 06-05; Juneteenth's payday is the day before.
    EXPECT_EQ(pay_dates(upcoming("2026-06-01")),
              (std::vector<std::string>{"2026-06-05", "2026-06-12", "2026-06-18"}));
    // A pay date of today is still to come.
    EXPECT_EQ(pay_dates(upcoming("2026-06-05")),
              (std::vector<std::string>{"2026-06-05", "2026-06-12", "2026-06-18"}));
    for (const auto& it : items("2027-01-02")) {
        EXPECT_GE(it.date, "2027-01-02") << it.what;
        EXPECT_FALSE(it.overdue);
    }
    EXPECT_EQ(items("2027-01-02").size(), 3u);
}

TEST_F(Timeline, PayGroupsAreNamedAndEmptyOnesLeftOut) {
    // The main group (its name set) pays everyone hourly; Drivers has people; Seasonal has none.
    conn_.execute("UPDATE companies SET pay_group_name = 'Hourly' WHERE id = ?", {company_});
    const auto drivers = group("Drivers");
    const auto seasonal = group("Seasonal");
    employee(drivers);
    base();
    worked_line(run("2026-02-23", "2026-03-01", "2026-03-06", "final", drivers));
    line(run("2026-02-23", "2026-03-01", "2026-03-06", "final", seasonal), 100, 90, 5);
    auto list = upcoming("2026-03-04");
    // Both groups pay on 3/13 and 3/20: by group name, Drivers before Hourly; then the first n.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].group, "Drivers");
    EXPECT_EQ(list[1].group, "Hourly");
    EXPECT_EQ(list[2].group, "Drivers");
    EXPECT_EQ(list[2].pay_date, "2026-03-20");
    const auto tl = items("2026-03-04");
    EXPECT_EQ(tl[0].what, "Payroll 3/2 \u2013 3/8 (Drivers)");
    EXPECT_EQ(tl[1].what, "Payroll 3/2 \u2013 3/8 (Hourly)");

    // The main group without anyone active is left out like any other.
    conn_.execute("UPDATE employees SET active = 0 WHERE pay_group_id = 0");
    list = upcoming("2026-03-04");
    for (const auto& u : list)
        EXPECT_EQ(u.group, "Drivers");
    // A group without a finished payroll offers nothing, even with people in it.
    employee(seasonal);
    conn_.execute("DELETE FROM payroll_runs WHERE pay_group_id = ?", {seasonal});
    list = upcoming("2026-03-04", 6);
    for (const auto& u : list)
        EXPECT_NE(u.group, "Seasonal");
}

TEST_F(Timeline, ADraftKeepsItsPlaceBeforeAnEstimateOfTheSameDay) {
    base();
    // The draft of 3/2 to 3/8 was given a late pay date, the estimate after it is paid that day.
    const auto draft = run("2026-03-02", "2026-03-08", "2026-03-20", "draft");
    const auto list = upcoming("2026-03-04");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].run_id, draft);
    EXPECT_EQ(list[1].pay_date, "2026-03-20");
    EXPECT_EQ(list[1].kind, "estimate");
    EXPECT_EQ(list[1].period_start, "2026-03-09");
}

TEST_F(Timeline, TaxPaymentsStillToMakeWithinTheHorizon) {
    // Today 2026-03-04: the horizon ends 45 days on, 2026-04-18; 400 days back is 2025-01-28.
    struct Case {
        json obligation;
        bool listed;
    };
    for (const Case& c : {
             Case{obligation("upcoming", 500.0, "2026-04-18"), true},
             Case{obligation("upcoming", 500.0, "2026-04-19"), false},
             Case{obligation("due_soon", 500.0, "2026-03-16"), true},
             Case{obligation("paid", 500.0, "2026-03-16"), false},
             Case{obligation("none", 500.0, "2026-03-16"), false},
             Case{obligation("", 500.0, "2026-03-16"), false},
             Case{obligation("due_soon", 0.004, "2026-03-16"), false},
             Case{obligation("due_soon", 0.005, "2026-03-16"), true},
             Case{obligation("due_soon", nullptr, "2026-03-16"), false}, // no amount: nothing
             Case{obligation("due_soon", "", "2026-03-16"), false},
             Case{obligation("due_soon", "12.5", "2026-03-16"), true},
             Case{obligation("overdue", 500.0, "2025-01-29"), true},  // 399 days late
             Case{obligation("overdue", 500.0, "2025-01-28"), false}, // 400 days late
             Case{obligation("overdue", 500.0, "2026-06-30"), true},  // overdue whatever its date
         }) {
        const auto list = items("2026-03-04", json::array({c.obligation}));
        ASSERT_EQ(list.size(), c.listed ? 1u : 0u) << c.obligation.dump();
        if (!c.listed)
            continue;
        EXPECT_EQ(list[0].kind, "tax");
        EXPECT_EQ(list[0].date, c.obligation["due_date"].get<std::string>());
        EXPECT_EQ(list[0].what, "Form 941 deposit, February 2026");
        EXPECT_FALSE(list[0].estimate);
        EXPECT_EQ(list[0].overdue, c.obligation["status"] == "overdue");
        EXPECT_EQ(list[0].note, "");
        EXPECT_EQ(list[0].tax_kind, "941");
        EXPECT_EQ(list[0].period_key, "2026-02");
    }
    EXPECT_DOUBLE_EQ(
        items("2026-03-04", json::array({obligation("due_soon", "12.5", "2026-03-16")}))[0].amount,
        12.5);
}

TEST_F(Timeline, ACityPeriodDropsTheCityTheLabelAlreadyNames) {
    struct Case {
        const char *period, *kind, *what;
    };
    for (const Case& c : {
             Case{"March 2026 - Detroit", "City of Detroit income tax withheld",
                  "City of Detroit income tax withheld, March 2026"},
             Case{"March 2026 - Flint", "City of Detroit income tax withheld",
                  "City of Detroit income tax withheld, March 2026 - Flint"},
             Case{"March 2026", "City of Detroit income tax withheld",
                  "City of Detroit income tax withheld, March 2026"},
             // Only the last " - " counts.
             Case{"Q1 - 2026 - Detroit", "Detroit withholding", "Detroit withholding, Q1 - 2026"},
         }) {
        const auto list =
            items("2026-04-01",
                  json::array({obligation("due_soon", 80.0, "2026-04-15", c.period, c.kind)}));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].what, c.what);
    }
}

TEST_F(Timeline, SortedByDateAPayrollFirstOnTheSameDay) {
    base();
    const json obligations =
        json::array({obligation("due_soon", 300.0, "2026-03-20", "February 2026"),
                     obligation("due_soon", 200.0, "2026-03-13", "January 2026"),
                     obligation("upcoming", 100.0, "2026-03-13", "Q1 2026", "UIA")});
    const auto list = items("2026-03-04", obligations);
    std::vector<std::string> got;
    for (const auto& it : list)
        got.push_back(it.date + " " + it.kind + " " + it.what);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "2026-03-13 payroll Payroll 3/2 \u2013 3/8",
                       "2026-03-13 tax Form 941 deposit, January 2026",
                       "2026-03-13 tax UIA, Q1 2026",
                       "2026-03-20 payroll Payroll 3/9 \u2013 3/15",
                       "2026-03-20 tax Form 941 deposit, February 2026",
                       "2026-03-27 payroll Payroll 3/16 \u2013 3/22",
                   }));
    // None or an empty list: the payrolls alone.
    EXPECT_EQ(items("2026-03-04", json()).size(), 3u);
    EXPECT_EQ(items("2026-03-04", json::array()).size(), 3u);
}

TEST_F(Timeline, ABrokenObligationStopsTheList) {
    // What Tax Payments hands over is read as it is: a missing field or an amount that is no
    // finite number is an error the Dashboard catches, never a guess shown as a payment.
    for (const json& bad :
         {obligation("due_soon", "abc", "2026-03-16"), obligation("due_soon", "inf", "2026-03-16"),
          obligation("due_soon", "nan", "2026-03-16"), obligation("due_soon", 10.0, "16/03/2026"),
          json{{"status", "due_soon"}, {"remaining", 10.0}}}) {
        EXPECT_ANY_THROW(items("2026-03-04", json::array({bad}))) << bad.dump();
    }
    // One that isn't listed anyway is not read further.
    EXPECT_TRUE(
        items("2026-03-04", json::array({obligation("paid", "abc", "2026-03-16")})).empty());
}

// The Dashboard hands the payments over as worked out, not as records of a page: each is listed
// (or not) as the same payment would be, and one whose amount is no finite number stops the list.
taxpay::Obligation typed(const char* status, double remaining, const char* due,
                         const char* period_label = "February 2026",
                         const char* kind_label = "Form 941 deposit") {
    taxpay::Obligation o;
    o.status = status;
    o.remaining = remaining;
    o.due_date = due;
    o.period_label = period_label;
    o.kind_label = kind_label;
    o.kind = "941";
    o.period_key = "2026-02";
    return o;
}

TEST_F(Timeline, TheTaxPaymentsAsWorkedOutAreListedTheSameWay) {
    base();
    // Today 2026-03-04: the horizon ends 2026-04-18; 400 days back is 2025-01-28.
    struct Case {
        const char *status, *due, *period, *kind;
        double remaining;
        bool listed;
    };
    const char* feb = "February 2026";
    const char* fed = "Form 941 deposit";
    for (const Case& c : {
             Case{"upcoming", "2026-04-18", feb, fed, 500.0, true},
             Case{"upcoming", "2026-04-19", feb, fed, 500.0, false},
             Case{"due_soon", "2026-03-13", feb, fed, 500.0, true},
             Case{"paid", "2026-03-16", feb, fed, 500.0, false},
             Case{"none", "2026-03-16", feb, fed, 500.0, false},
             Case{"due_soon", "2026-03-16", feb, fed, 0.004, false},
             Case{"due_soon", "2026-03-16", feb, fed, 0.005, true},
             Case{"overdue", "2025-01-29", feb, fed, 500.0, true},
             Case{"overdue", "2025-01-28", feb, fed, 500.0, false},
             Case{"overdue", "2026-06-30", feb, fed, 500.0, true},
             Case{"due_soon", "2026-03-16", "March 2026 - Detroit",
                  "City of Detroit income tax withheld", 80.0, true},
         }) {
        const auto got = timeline(
            conn_, company(), day("2026-03-04"),
            std::vector<taxpay::Obligation>{typed(c.status, c.remaining, c.due, c.period, c.kind)});
        const auto want =
            items("2026-03-04",
                  json::array({obligation(c.status, c.remaining, c.due, c.period, c.kind)}));
        // The three payroll estimates, with the payment among them when listed.
        ASSERT_EQ(got.size(), c.listed ? 4u : 3u) << c.status << " " << c.due;
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].date, want[i].date);
            EXPECT_EQ(got[i].what, want[i].what);
            EXPECT_EQ(got[i].kind, want[i].kind);
            EXPECT_DOUBLE_EQ(got[i].amount, want[i].amount);
            EXPECT_EQ(got[i].overdue, want[i].overdue);
            EXPECT_EQ(got[i].tax_kind, want[i].tax_kind);
            EXPECT_EQ(got[i].period_key, want[i].period_key);
        }
    }
    const auto at = [&](double remaining, const char* status) {
        return timeline(conn_, company(), day("2026-03-04"),
                        std::vector<taxpay::Obligation>{typed(status, remaining, "2026-03-16")});
    };
    EXPECT_THROW(at(std::numeric_limits<double>::infinity(), "due_soon"), std::invalid_argument);
    EXPECT_THROW(at(std::numeric_limits<double>::quiet_NaN(), "overdue"), std::invalid_argument);
    EXPECT_EQ(at(std::numeric_limits<double>::quiet_NaN(), "paid").size(), 3u);
}

} // namespace
} // namespace tw::cashneed
