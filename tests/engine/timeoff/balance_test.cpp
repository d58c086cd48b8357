// What an employee has for a time-off request: balances from finished payrolls, what approved and
// earlier waiting requests hold, the yearly allowance of personal days and the birthday holiday,
// and the record the request screen shows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/dates.hpp"
#include "engine/timeoff/balance.hpp"
#include "payroll_fixture.hpp"

namespace to = tw::timeoff;
using namespace payroll_test;

namespace {

class TimeOffBalance : public PayrollDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
    }
    tw::db::Row co_row() { return *tw::db::get_company(conn_, co); }
    tw::db::Row emp_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    std::int64_t emp(const Cols& more = {}) {
        return employee(co, with(hourly("Ann", "Able"), more));
    }
    // A vacation employee with `hours` in the bank at the start of 2026.
    std::int64_t vacationer(double hours) {
        const auto id = emp({{"vac_method", "accrue"}, {"scheduled_hours_day", 8.0}});
        leave(id, "vacation", hours);
        return id;
    }
    void leave(std::int64_t id, const char* kind, double hours) {
        insert("leave_adjustments",
               {{"employee_id", id}, {"kind", kind}, {"adj_date", "2026-01-02"}, {"hours", hours}});
    }
    std::int64_t request(std::int64_t e, const char* kind, double amount,
                         const char* status = "pending", const char* start = "2026-06-15",
                         const char* unit = "hours") {
        return insert("time_off_requests", {{"company_id", co},
                                            {"employee_id", e},
                                            {"kind", kind},
                                            {"start_date", start},
                                            {"end_date", start},
                                            {"amount", amount},
                                            {"unit", unit},
                                            {"status", status}});
    }
    std::int64_t run_of(const char* status, const char* start = "2026-06-01",
                        const char* end = "2026-06-14") {
        return insert("payroll_runs", {{"company_id", co},
                                       {"period_start", start},
                                       {"period_end", end},
                                       {"pay_date", end},
                                       {"status", status}});
    }
    void applied(std::int64_t rid, std::int64_t run, double amount) {
        insert("time_off_applied", {{"request_id", rid}, {"run_id", run}, {"amount", amount}});
    }
    to::Check check(std::int64_t e, const char* kind, double amount,
                    std::optional<std::int64_t> exclude = std::nullopt,
                    std::optional<int> year = std::nullopt) {
        return to::check(conn_, co_row(), emp_row(e), kind, amount, "2026-06-01", exclude, year);
    }
};

TEST_F(TimeOffBalance, AWaitingRequestIsHeldOnlyAgainstLaterOnes) {
    const auto ann = vacationer(24);
    const auto a = request(ann, "vacation", 16);
    const auto b = request(ann, "vacation", 16);
    EXPECT_EQ(to::balance(conn_, co_row(), emp_row(ann), "vacation", "2026-06-01"), 24.0);

    auto got = check(ann, "vacation", 16, a);
    EXPECT_EQ(got.available, 24.0);
    EXPECT_EQ(got.held, 0.0);
    EXPECT_TRUE(got.fits);

    got = check(ann, "vacation", 16, b);
    EXPECT_EQ(got.held, 16.0);
    EXPECT_FALSE(got.fits);
    auto av = to::availability(conn_, co_row(), emp_row(ann), "vacation", 16.0, b, "2026-06-01");
    EXPECT_EQ(av.free, 8.0);
    EXPECT_EQ(av.after, -8.0);
    EXPECT_TRUE(av.over);

    // A request not saved yet sees every waiting one.
    EXPECT_EQ(check(ann, "vacation", 1).held, 32.0);

    // Once the later one is approved it holds against the earlier one too.
    exec("UPDATE time_off_requests SET status = 'approved' WHERE id = ?", {b});
    got = check(ann, "vacation", 16, a);
    EXPECT_EQ(got.held, 16.0);
    EXPECT_FALSE(got.fits);
    // Denied and cancelled requests hold nothing.
    exec("UPDATE time_off_requests SET status = 'denied' WHERE id = ?", {b});
    request(ann, "vacation", 8, "cancelled");
    EXPECT_EQ(check(ann, "vacation", 16, a).held, 0.0);
    // Other kinds and other employees don't hold vacation.
    request(ann, "sick", 8, "approved");
    request(vacationer(0), "vacation", 8, "approved");
    EXPECT_EQ(check(ann, "vacation", 16, a).held, 0.0);
}

TEST_F(TimeOffBalance, OnlyFinishedPayrollsStopHoldingARequest) {
    const auto ann = vacationer(80);
    const auto rid = request(ann, "vacation", 40, "approved");
    const auto fin = run_of("final");
    applied(rid, fin, 24);
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 16.0);
    EXPECT_EQ(to::applied_amount(conn_, rid), 24.0);

    // The rest sitting in a draft still holds: the balance drops only when it is finished.
    const auto draft = run_of("draft", "2026-06-15", "2026-06-28");
    applied(rid, draft, 16);
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 16.0);
    EXPECT_EQ(to::applied_amount(conn_, rid), 40.0);
    // A payroll being finished hasn't paid yet either.
    exec("UPDATE payroll_runs SET status = 'finalizing' WHERE id = ?", {draft});
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 16.0);
    EXPECT_EQ(to::applied_amount(conn_, rid), 40.0);

    // Voiding the finished payroll gives the request back its hold in full, and what the void
    // payroll held no longer counts as applied.
    exec("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {fin});
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 40.0);
    EXPECT_EQ(to::applied_amount(conn_, rid), 16.0);

    // More paid than asked never holds below nothing.
    const auto small = request(ann, "vacation", 4, "approved");
    applied(small, run_of("final"), 6);
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 40.0);
}

TEST_F(TimeOffBalance, DaysAFinishedPayrollPaidOrFinishedWithoutStopBeingHeld) {
    // 40 hours from Thursday 10/1 to Wednesday 10/7 on 8-hour days: 16 fall in the week of 9/28,
    // 24 in the week of 10/5.
    const auto ann = vacationer(80);
    auto approved = [&](double amount, const char* unit = "hours") {
        return insert("time_off_requests", {{"company_id", co},
                                            {"employee_id", ann},
                                            {"kind", "vacation"},
                                            {"start_date", "2026-10-01"},
                                            {"end_date", "2026-10-07"},
                                            {"amount", amount},
                                            {"unit", unit},
                                            {"status", "approved"}});
    };
    auto week = [&](const char* status, const char* start, const char* end, const Cols& line,
                    const char* type = "regular") {
        const auto id = insert("payroll_runs", {{"company_id", co},
                                                {"period_start", start},
                                                {"period_end", end},
                                                {"pay_date", end},
                                                {"status", status},
                                                {"run_type", type}});
        insert("run_inputs", with({{"run_id", id}, {"employee_id", ann}}, line));
        return id;
    };
    const Cols timesheet = {{"ts_used", 1}};
    struct Case {
        const char* what;
        const char* status;
        Cols line;
        const char* type;
        double held;
    };
    const Case cases[] = {
        {"paid through the Timesheet", "final", timesheet, "regular", 24},
        // Finished without the request (approved while it was being finalized, or with adding
        // switched off): no payroll can take that part any more.
        {"finished without it on a line typed by hand", "final", {}, "regular", 24},
        {"finished with the employee left off",
         "final",
         {{"ts_used", 1}, {"include", 0}},
         "regular",
         24},
        {"not finished yet", "draft", timesheet, "regular", 40},
        {"being finished", "finalizing", timesheet, "regular", 40},
        {"voided", "void", timesheet, "regular", 40},
        {"a bonus payroll", "final", timesheet, "bonus", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM time_off_requests");
        exec("DELETE FROM payroll_runs");
        approved(40);
        week(c.status, "2026-09-28", "2026-10-04", c.line, c.type);
        EXPECT_EQ(to::committed(conn_, ann, "vacation"), c.held);
    }

    // The rest goes into the next week's draft and is held until that one is finished.
    exec("DELETE FROM time_off_requests");
    exec("DELETE FROM payroll_runs");
    const auto rid = approved(40);
    week("final", "2026-09-28", "2026-10-04", timesheet);
    const auto next = week("draft", "2026-10-05", "2026-10-11", {});
    applied(rid, next, 24);
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 24.0);
    exec("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {next});
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 0.0);
    // A payroll that holds an applied row for the request paid it that way, not twice.
    exec("UPDATE run_inputs SET ts_used = 1 WHERE run_id = ?", {next});
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 0.0);

    // A waiting request is not paid by anything; one in weeks that both finished weeks took none
    // of is held no more, and voiding one of them holds its part again.
    exec("DELETE FROM time_off_requests");
    const auto waiting = approved(40);
    exec("UPDATE time_off_requests SET status = 'pending' WHERE id = ?", {waiting});
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 40.0);
    exec("DELETE FROM time_off_requests");
    approved(1, "weeks");
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 0.0);
    exec("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {next});
    EXPECT_EQ(to::committed(conn_, ann, "vacation"), 0.6);
}

TEST_F(TimeOffBalance, TheAmountFitsWithinOneBillionth) {
    const auto ann = vacationer(24);
    request(ann, "vacation", 16, "approved");
    struct Case {
        double amount;
        bool fits;
    };
    const Case cases[] = {{8, true}, {8 + 1e-10, true}, {8 + 1e-6, false}, {7.5, true}};
    for (const auto& c : cases)
        EXPECT_EQ(check(ann, "vacation", c.amount).fits, c.fits) << c.amount;
}

TEST_F(TimeOffBalance, UntrackedKindsHaveNoBalanceFigures) {
    const auto none = emp({{"vac_method", "none"}});
    const auto blank = emp({{"vac_method", ""}});
    const auto ann = vacationer(24);
    request(ann, "unpaid", 8, "approved");
    struct Case {
        const char* what;
        std::int64_t e;
        const char* kind;
        double held;
    };
    const Case cases[] = {
        {"vacation policy none", none, "vacation", 0},
        {"no vacation policy", blank, "vacation", 0},
        {"unpaid absence", ann, "unpaid", 8},
    };
    auto untracked = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        const auto got = check(c.e, c.kind, 1000);
        EXPECT_FALSE(got.available);
        EXPECT_EQ(got.held, c.held);
        EXPECT_TRUE(got.fits);
        const auto av = to::availability(conn_, co_row(), emp_row(c.e), c.kind, 1000.0,
                                         std::nullopt, "2026-06-01");
        EXPECT_FALSE(av.tracked);
        EXPECT_FALSE(av.balance || av.other || av.free || av.after);
        EXPECT_FALSE(av.over);
        EXPECT_EQ(av.kind, c.kind);
        EXPECT_EQ(av.unit, "hours");
    };
    for (const auto& c : cases)
        untracked(c);
    // Without a tax table neither sick time nor vacation is tracked.
    exec("DELETE FROM tax_tables");
    untracked({"no tax table, vacation", ann, "vacation", 0});
    untracked({"no tax table, sick time", ann, "sick", 0});
}

TEST_F(TimeOffBalance, TheFrontloadCountsUntilTheYearsFirstPaycheckPostsIt) {
    struct Case {
        const char* what;
        Cols settings;
        const char* hired;
        const char* as_of;
        double want;
    };
    const Case cases[] = {
        {"72 h, hired in July, by days",
         {{"esta_force_large", 1}},
         "2026-07-01",
         "2026-07-06",
         36.3},
        {"72 h, hired in July, by months",
         {{"esta_force_large", 1}, {"sick_prorate_method", "months"}},
         "2026-07-01",
         "2026-07-06",
         36.0},
        {"40 h, hired in March", {}, "2026-03-15", "2026-03-20", 32.0},
        {"72 h, the whole grant for a mid-year hire",
         {{"esta_force_large", 1}, {"sick_midyear_mode", "full"}},
         "2026-07-01",
         "2026-07-06",
         72.0},
        {"72 h, hired the year before",
         {{"esta_force_large", 1}},
         "2025-07-01",
         "2026-03-10",
         72.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = company(with({{"sick_method", "frontload"}}, c.settings));
        const auto e = employee(id, with(hourly("Sam", "Sick"), {{"hire_date", c.hired}}));
        const auto co_rec = *tw::db::get_company(conn_, id);
        EXPECT_EQ(to::balance(conn_, co_rec, emp_row(e), "sick", c.as_of), c.want);
    }

    // Once a finished paycheck has posted the grant it isn't added again.
    const auto id = company({{"sick_method", "frontload"}, {"esta_force_large", 1}});
    const auto e = employee(id, with(hourly("Sam", "Sick"), {{"hire_date", "2026-07-01"}}));
    const auto run = insert("payroll_runs", {{"company_id", id},
                                             {"period_start", "2026-07-01"},
                                             {"period_end", "2026-07-14"},
                                             {"pay_date", "2026-07-17"},
                                             {"status", "final"}});
    insert("pay_lines",
           {{"run_id", run}, {"employee_id", e}, {"sick_accrued", 36.3}, {"sick_used", 4.0}});
    const auto co_rec = *tw::db::get_company(conn_, id);
    EXPECT_EQ(to::balance(conn_, co_rec, emp_row(e), "sick", "2026-07-06"), 36.3);
    EXPECT_EQ(to::balance(conn_, co_rec, emp_row(e), "sick", "2026-07-20"), 32.3);

    // An employee who answered how much they had when the program took over gets no grant.
    const auto opened = employee(id, with(hourly("Opal", "Open"), {{"hire_date", "2020-01-06"},
                                                                   {"sick_opening_set", 2026},
                                                                   {"sick_opening_grant", 72.0}}));
    EXPECT_EQ(to::balance(conn_, co_rec, emp_row(opened), "sick", "2026-03-10"), 0.0);
}

TEST_F(TimeOffBalance, PersonalDaysCountCarriedDaysAndPayoutsAgainstTheYear) {
    exec("UPDATE companies SET float_days = 3, float_carryover = 'carry', float_since = 2025 WHERE "
         "id = ?",
         {co});
    const auto pat = emp({{"hire_date", "2025-01-06"}});
    // 2025: two of three days used, one carried into 2026.
    request(pat, "floating", 2, "approved", "2025-05-05", "days");
    // 2026: half a day paid out, two days approved, and one waiting.
    const auto run = run_of("final");
    insert("holiday_pay", {{"run_id", run},
                           {"employee_id", pat},
                           {"hkey", "floating"},
                           {"hdate", "2026-06-05"},
                           {"kind", "payout_floating"},
                           {"days", 0.5}});
    request(pat, "floating", 1, "approved", "2026-03-02", "days");
    const auto paid = request(pat, "floating", 1, "approved", "2026-04-06", "days");
    applied(paid, run, 1); // paying a personal day doesn't give it back
    auto got = check(pat, "floating", 1.5);
    EXPECT_EQ(got.available, 3.5);
    EXPECT_EQ(got.held, 2.0);
    EXPECT_TRUE(got.fits);
    EXPECT_FALSE(check(pat, "floating", 1.5 + 1e-6).fits);

    // A waiting request counts only against those made after it.
    const auto waiting = request(pat, "floating", 1, "pending", "2026-08-03", "days");
    EXPECT_EQ(check(pat, "floating", 1.5).held, 3.0);
    EXPECT_EQ(check(pat, "floating", 1.5, waiting).held, 2.0);
    // The year is the one asked about, else the as-of date's.
    EXPECT_EQ(check(pat, "floating", 1, std::nullopt, 2025).held, 2.0);
    const auto av = to::availability(conn_, co_row(), emp_row(pat), "floating", 1.0, std::nullopt,
                                     "2026-06-01");
    EXPECT_TRUE(av.tracked);
    EXPECT_EQ(av.unit, "days");
    EXPECT_EQ(av.free, 0.5);
    EXPECT_EQ(av.after, -0.5);
    EXPECT_TRUE(av.over);
    // No allowance at all is an allowance of 0, still tracked.
    const auto none = emp({{"hire_date", "2025-01-06"}, {"float_days_own", 0.0}});
    exec("UPDATE companies SET float_days = 0 WHERE id = ?", {co});
    got = check(none, "floating", 1);
    EXPECT_EQ(got.available, 0.0);
    EXPECT_FALSE(got.fits);
}

TEST_F(TimeOffBalance, ABirthdayNearNewYearIsCountedInTheBirthdaysYear) {
    exec("UPDATE companies SET float_birthday = 1, float_birthday_rule = 'window', "
         "float_birthday_window = 7, float_birthday_wait = 0 WHERE id = ?",
         {co});
    const auto bea = emp({{"hire_date", "2020-01-06"}, {"birth_date", "1990-01-02"}});
    const auto e = emp_row(bea);
    struct Case {
        const char* kind;
        const char* start;
        std::optional<int> year;
    };
    const Case cases[] = {
        {"birthday", "2026-12-30", 2027}, {"birthday", "2026-12-25", 2026},
        {"birthday", "2027-01-09", 2027}, {"birthday", "2026-06-15", 2026},
        {"floating", "2026-12-30", 2026}, {"vacation", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to::req_year(co_row(), &e, c.kind, c.start), c.year) << c.kind << c.start;
    // Without an employee the day's own year counts.
    EXPECT_EQ(to::req_year(co_row(), nullptr, "birthday", "2026-12-30"), 2026);

    // This year's birthday is taken; the one on December 30 belongs to next year's.
    request(bea, "birthday", 1, "approved", "2026-01-02", "days");
    const auto year = to::req_year(co_row(), &e, "birthday", "2026-12-30");
    auto got = check(bea, "birthday", 1, std::nullopt, year);
    EXPECT_EQ(got.available, 1.0);
    EXPECT_EQ(got.held, 0.0);
    EXPECT_TRUE(got.fits);
    got = check(bea, "birthday", 1, std::nullopt, 2026);
    EXPECT_EQ(got.held, 1.0);
    EXPECT_FALSE(got.fits);
    // The birthday holiday turned off leaves nothing to take.
    exec("UPDATE companies SET float_birthday = 0 WHERE id = ?", {co});
    got = check(bea, "birthday", 1, std::nullopt, 2027);
    EXPECT_EQ(got.available, 0.0);
    EXPECT_FALSE(got.fits);
}

TEST_F(TimeOffBalance, HoursInADayOfTimeOff) {
    const std::string four_tens =
        R"({"mon": {"kind": "fixed", "hours": 10}, "tue": {"kind": "fixed", "hours": 10},)"
        R"( "wed": {"kind": "fixed", "hours": 10}, "thu": {"kind": "fixed", "hours": 10},)"
        R"( "fri": {"kind": "off"}, "sat": {"kind": "off"}, "sun": {"kind": "off"}})";
    const std::string variable_friday =
        R"({"mon": {"kind": "fixed", "hours": 8}, "tue": {"kind": "fixed", "hours": 8},)"
        R"( "wed": {"kind": "fixed", "hours": 8}, "thu": {"kind": "fixed", "hours": 8},)"
        R"( "fri": {"kind": "variable"}, "sat": {"kind": "off"}, "sun": {"kind": "off"}})";
    struct Case {
        const char* what;
        Cols cols;
        std::optional<double> hpd;
        bool assumed, varies;
    };
    const Case cases[] = {
        {"four tens", {{"week_schedule", four_tens}}, 10.0, false, false},
        {"a variable Friday", {{"week_schedule", variable_friday}}, std::nullopt, false, true},
        {"nothing set", {}, 8.0, true, false},
        {"7.5 a day", {{"scheduled_hours_day", 7.5}}, 7.5, false, false},
        {"37.5 over 5 days",
         {{"scheduled_hours_week", 37.5}, {"scheduled_days_week", 5.0}},
         7.5,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto av = to::availability(conn_, co_row(), emp_row(emp(c.cols)), "sick",
                                         std::nullopt, std::nullopt, "2026-06-01");
        EXPECT_EQ(av.hpd, c.hpd);
        EXPECT_EQ(av.hpd_assumed, c.assumed);
        EXPECT_EQ(av.varies, c.varies);
        // No amount: nothing after, never over.
        EXPECT_TRUE(av.tracked);
        EXPECT_FALSE(av.after);
        EXPECT_FALSE(av.over);
    }
}

TEST_F(TimeOffBalance, TheBalanceFiguresAreKeptToFourPlaces) {
    const auto ann = vacationer(40);
    request(ann, "vacation", 12.33333, "approved");
    const auto av = to::availability(conn_, co_row(), emp_row(ann), "vacation", 0.0, std::nullopt,
                                     "2026-06-01");
    EXPECT_EQ(av.balance, 40.0);
    EXPECT_EQ(av.other, 12.3333);
    EXPECT_EQ(av.free, 27.6667);
    EXPECT_EQ(av.after, 27.6667); // an amount of 0 still leaves what is free
    EXPECT_FALSE(av.over);
    EXPECT_EQ(av.unit, "hours");
    EXPECT_TRUE(av.vacation_rule);
    // Vacation kept in weeks is counted in weeks.
    const auto weeks = emp({{"vac_method", "weeks_avg"}});
    EXPECT_EQ(to::availability(conn_, co_row(), emp_row(weeks), "vacation").unit, "weeks");
}

TEST_F(TimeOffBalance, VacationFollowsTheNegativeBalanceRuleAndTheRestTheTimeOffSetting) {
    struct Case {
        std::int64_t negative, over;
        const char* kind;
        bool want;
    };
    const Case cases[] = {
        {1, 0, "vacation", true}, {0, 1, "vacation", false}, {0, 1, "sick", true},
        {1, 0, "sick", false},    {0, 1, "floating", true},  {0, 1, "birthday", true},
        {0, 1, "unpaid", true},   {0, 0, "unpaid", false},
    };
    for (const auto& c : cases) {
        exec("UPDATE companies SET vac_allow_negative = ?, tor_allow_over_balance = ? WHERE id = ?",
             {c.negative, c.over, co});
        EXPECT_EQ(to::over_allowed(co_row(), c.kind), c.want) << c.kind << c.negative << c.over;
    }
    const auto av = to::availability(conn_, co_row(), emp_row(vacationer(8)), "sick", std::nullopt,
                                     std::nullopt, "2026-06-01");
    EXPECT_FALSE(av.negative_allowed);
    EXPECT_FALSE(av.vacation_rule);
    // A company record without the settings allows nothing.
    EXPECT_FALSE(to::over_allowed(tw::db::Row{}, "vacation"));
    EXPECT_FALSE(to::over_allowed(tw::db::Row{}, "sick"));
}

TEST_F(TimeOffBalance, APayrollFinishedBeforeItsPayDateHasUsedItsHoursAlready) {
    // 40 hours in the bank; a payroll finished today, paid in two days, used 8 of them: what is
    // free is 32, not 40, or approving would spend the 8 a second time.
    const auto ann = vacationer(40);
    const auto today = tw::dates::local_today();
    const auto run =
        insert("payroll_runs", {{"company_id", co},
                                {"period_start", tw::dates::iso(today - std::chrono::days(10))},
                                {"period_end", tw::dates::iso(today - std::chrono::days(4))},
                                {"pay_date", tw::dates::iso(today + std::chrono::days(2))},
                                {"status", "final"}});
    insert("pay_lines", {{"run_id", run}, {"employee_id", ann}, {"vac_used", 8.0}});
    const auto av = to::availability(conn_, co_row(), emp_row(ann), "vacation", 32.0);
    EXPECT_EQ(av.free, 32.0);
    EXPECT_FALSE(av.over);
    EXPECT_TRUE(to::availability(conn_, co_row(), emp_row(ann), "vacation", 40.0).over);
    // A day the caller names is still counted to that day.
    EXPECT_EQ(to::availability(conn_, co_row(), emp_row(ann), "vacation", 8.0, std::nullopt,
                               tw::dates::iso(today))
                  .free,
              40.0);
}

} // namespace
