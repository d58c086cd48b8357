// Overtime owed by the company's workweek, paid through a whole payroll: a time clock shift
// across the workweek start counts in both weeks by real time, time punched on two clocks
// counts once, and a pay group's earlier typed hours are spread by that group's frequency.
#include <gtest/gtest.h>

#include "engine/run/week_pay.hpp"

#include <ostream>
#include <string>
#include <vector>

#include "engine/run/compute.hpp"
#include "payroll_fixture.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

class WorkweekOvertime : public PayrollDb {
protected:
    // One applied import of the payroll with the employee's shifts, moments in UTC.
    void clock(std::int64_t import_id, std::int64_t run_id, std::int64_t emp_id,
               const std::vector<std::vector<const char*>>& shifts) {
        exec("INSERT INTO time_imports (id, company_id, run_id, period_start, period_end, status) "
             "VALUES (?, ?, ?, '2026-02-15', '2026-02-28', 'applied')",
             {import_id, co, run_id});
        for (const auto& s : shifts) // work date, start, end, paid hours
            exec("INSERT INTO time_entries (import_id, employee_id, work_date, time_in, time_out, "
                 "hours, start_at, end_at) VALUES (?, ?, ?, '', '', ?, ?, ?)",
                 {import_id, emp_id, s[0], std::stod(s[3]), s[1], s[2]});
    }
    tw::db::Row line(std::int64_t run_id, std::int64_t emp_id) {
        return *conn_.query_one("SELECT * FROM pay_lines WHERE run_id=? AND employee_id=?",
                                {run_id, emp_id});
    }
    std::int64_t co = 0;
};

// Salaried non-exempt, 1,600.00 a fortnight for a fixed 40-hour week: 800.00 a week, a regular
// rate of 20.00, so each hour past 40 in a workweek is 20.00 straight time plus 10.00 premium.
// Workweeks from Monday 00:00 in Detroit (EST in February). Week of 02-16: Monday to Thursday
// 10 hours, then Sunday 02-22 20:00 to Monday 08:00 (12 hours, 4 before the Monday start): 44,
// 4 over. Week of 02-23: the night's 8 hours and Tuesday to Thursday 12 hours: 44, 4 over.
// 8 overtime hours: 1,600.00 + 8 x 20.00 + 8 x 10.00 = 1,840.00. Filed whole under its Sunday
// work date the night would make 52 and 36 hours: 12 over and 1,960.00 paid.
struct Case {
    const char* name;
    bool second_clock; // Thursday afternoon punched again on a second clock, inside the first
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class SalariedClockWeeks : public WorkweekOvertime, public ::testing::WithParamInterface<Case> {};

TEST_P(SalariedClockWeeks, OvertimeOfEachWorkweekToTheCent) {
    co = company({{"workweek_start_day", std::int64_t{0}}});
    const auto emp = employee(co, with(hourly("Ann", "Lee"), {{"pay_type", "salary_nonexempt"},
                                                              {"salary_per_period", 1600.0},
                                                              {"hourly_rate", 0.0}}));
    const auto run = payroll(co);
    // the import's overtime stored on the line marks the hours as the time clock's
    input(run, emp, {{"hours_wk1", 44.0}, {"hours_wk2", 44.0}, {"ot_hours", 8.0}});
    clock(3, run, emp,
          {{"2026-02-16", "2026-02-16T13:00:00+00:00", "2026-02-16T23:00:00+00:00", "10"},
           {"2026-02-17", "2026-02-17T13:00:00+00:00", "2026-02-17T23:00:00+00:00", "10"},
           {"2026-02-18", "2026-02-18T13:00:00+00:00", "2026-02-18T23:00:00+00:00", "10"},
           {"2026-02-19", "2026-02-19T13:00:00+00:00", "2026-02-19T23:00:00+00:00", "10"},
           {"2026-02-22", "2026-02-23T01:00:00+00:00", "2026-02-23T13:00:00+00:00", "12"},
           {"2026-02-24", "2026-02-24T12:00:00+00:00", "2026-02-25T00:00:00+00:00", "12"},
           {"2026-02-25", "2026-02-25T12:00:00+00:00", "2026-02-26T00:00:00+00:00", "12"},
           {"2026-02-26", "2026-02-26T12:00:00+00:00", "2026-02-27T00:00:00+00:00", "12"}});
    // counted twice, the second clock's 6 hours would make 50 hours and 10 over in that week
    if (GetParam().second_clock)
        clock(4, run, emp,
              {{"2026-02-26", "2026-02-26T18:00:00+00:00", "2026-02-27T00:00:00+00:00", "6"}});
    en::compute_run(conn_, run);
    const auto l = line(run, emp);
    EXPECT_EQ(l.real("ot_hours"), 8.0) << GetParam().name;
    EXPECT_EQ(l.real("gross"), 1840.00) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Payroll, SalariedClockWeeks,
                         ::testing::Values(Case{"one clock", false},
                                           Case{"the afternoon on two clocks", true}));

// Hourly at 20.00 in a weekly company whose workweek starts Wednesday; a biweekly pay group's
// finished payroll of 2026-03-01..14 had 40 + 40 typed, Monday to Friday. Week 2's 8 hours a day
// put 24 hours (03-11, 12, 13) into the workweek of 03-11. This weekly payroll of 03-15..21 has
// 50 typed: 10 a day Monday to Friday, 20 of them (03-16, 17) in the workweek of 03-11, which so
// holds 44: 4 overtime hours. Gross 46 x 20.00 + 4 x 30.00 = 1,040.00. Spread weekly, the
// group's 80 hours would be 4 a day over 14 days, 12 in that workweek, and no overtime (1,000.00).
TEST_F(WorkweekOvertime, APayGroupsEarlierHoursAreSpreadByItsOwnFrequency) {
    co = company({{"pay_frequency", "weekly"}, {"workweek_start_day", std::int64_t{2}}});
    const auto group =
        insert("pay_groups", {{"company_id", co}, {"name", "Shop"}, {"pay_frequency", "biweekly"}});
    const auto emp = employee(co, hourly("Ann", "Lee"));
    const auto earlier = payroll(co, {{"period_start", "2026-03-01"},
                                      {"period_end", "2026-03-14"},
                                      {"pay_date", "2026-03-20"},
                                      {"status", "final"},
                                      {"pay_group_id", group}});
    input(earlier, emp);
    tw::engine::store_week_pay(conn_, earlier); // finished: what it paid by workweek kept
    conn_.commit();
    const auto run = payroll(
        co,
        {{"period_start", "2026-03-15"}, {"period_end", "2026-03-21"}, {"pay_date", "2026-03-27"}});
    input(run, emp, {{"hours_wk1", 50.0}, {"hours_wk2", 0.0}});
    en::compute_run(conn_, run);
    const auto l = line(run, emp);
    EXPECT_EQ(l.real("ot_hours"), 4.0);
    EXPECT_EQ(l.real("gross"), 1040.00);
}

// The same payroll with a second employee who had no earlier payroll: figured together, each line
// counts only its own earlier hours. Bob's 50 typed put 20 hours (03-16, 17) in the workweek of
// 03-11 and 30 in that of 03-18: no overtime, 50 x 20.00 = 1,000.00. Given Ann's 24 earlier
// hours too, his workweek of 03-11 would hold 44 and pay 1,040.00.
TEST_F(WorkweekOvertime, EachLineOfAPayrollCountsOnlyItsOwnEarlierHours) {
    co = company({{"pay_frequency", "weekly"}, {"workweek_start_day", std::int64_t{2}}});
    const auto group =
        insert("pay_groups", {{"company_id", co}, {"name", "Shop"}, {"pay_frequency", "biweekly"}});
    const auto ann = employee(co, hourly("Ann", "Lee"));
    const auto bob = employee(co, hourly("Bob", "Ray"));
    const auto earlier = payroll(co, {{"period_start", "2026-03-01"},
                                      {"period_end", "2026-03-14"},
                                      {"pay_date", "2026-03-20"},
                                      {"status", "final"},
                                      {"pay_group_id", group}});
    input(earlier, ann);
    tw::engine::store_week_pay(conn_, earlier); // finished: what it paid by workweek kept
    conn_.commit();
    const auto run = payroll(
        co,
        {{"period_start", "2026-03-15"}, {"period_end", "2026-03-21"}, {"pay_date", "2026-03-27"}});
    input(run, ann, {{"hours_wk1", 50.0}, {"hours_wk2", 0.0}});
    input(run, bob, {{"hours_wk1", 50.0}, {"hours_wk2", 0.0}});
    en::compute_run(conn_, run);
    EXPECT_EQ(line(run, ann).real("ot_hours"), 4.0);
    EXPECT_EQ(line(run, ann).real("gross"), 1040.00);
    EXPECT_EQ(line(run, bob).real("ot_hours"), 0.0);
    EXPECT_EQ(line(run, bob).real("gross"), 1000.00);
}

} // namespace
