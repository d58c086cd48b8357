#include <gtest/gtest.h>

#include <string>

#include "balances_db.hpp"
#include "engine/base/pay_period.hpp"

namespace pp = tw::engine::pay_period;
using tw::dates::iso;
using tw::dates::parse_date;

namespace {

struct Expected {
    const char* payday;
    const char* first;
    const char* last;
};

void expect_period(const pp::Period& p, const Expected& e, const std::string& what) {
    EXPECT_EQ(iso(p.payday), e.payday) << what;
    EXPECT_EQ(iso(p.first), e.first) << what;
    EXPECT_EQ(iso(p.last), e.last) << what;
}

TEST(PayPeriod, ACheckBelongsToTheScheduledPaydayNearestItsPayDate) {
    struct Case {
        const char* what;
        pp::Schedule schedule;
        const char* pay_date;
        Expected period;
    };
    const pp::Schedule biweekly{"biweekly", parse_date("2026-01-09"), 0};
    const pp::Schedule friday{"weekly", parse_date("2026-01-09"), 0};
    const pp::Schedule monday{"weekly", parse_date("2026-01-05"), 0};
    const pp::Schedule on_the_end{"semimonthly", {}, 0};
    const pp::Schedule fifth{"monthly", {}, 5};
    const Case cases[] = {
        // paydays 12/26, 01/09, 01/23: halfway is 7 days, a tie going to the earlier payday
        {"the regular payday itself",
         biweekly,
         "2026-01-09",
         {"2026-01-09", "2026-01-03", "2026-01-16"}},
        {"7 days after a payday, 7 before the next",
         biweekly,
         "2026-01-16",
         {"2026-01-09", "2026-01-03", "2026-01-16"}},
        {"7 days before a payday",
         biweekly,
         "2026-01-02",
         {"2025-12-26", "2025-12-20", "2026-01-02"}},
        {"the day after the halfway",
         biweekly,
         "2026-01-17",
         {"2026-01-23", "2026-01-17", "2026-01-30"}},
        // Friday paydays: a Monday bonus is 3 days after one and 4 before the next
        {"a Monday after a Friday payday",
         friday,
         "2026-01-12",
         {"2026-01-09", "2026-01-06", "2026-01-12"}},
        {"a Tuesday before a Friday payday",
         friday,
         "2026-01-13",
         {"2026-01-16", "2026-01-13", "2026-01-19"}},
        // Monday paydays: Martin Luther King Day 01/19/2026 moved to Friday 01/16 stays its own
        {"a Monday payday moved to the Friday before",
         monday,
         "2026-01-16",
         {"2026-01-19", "2026-01-16", "2026-01-22"}},
        // paid on the 15th and the last day: 12/31, 01/15, 01/31 (8 days, then 16)
        {"the 31st moved off a Saturday to the 30th",
         on_the_end,
         "2026-01-30",
         {"2026-01-31", "2026-01-24", "2026-02-07"}},
        {"five days after the 15th",
         on_the_end,
         "2026-01-20",
         {"2026-01-15", "2026-01-08", "2026-01-23"}},
        // paid five days after the month: 01/05, 02/05, 03/05 (31 days, then 28)
        {"two days before the 5th",
         fifth,
         "2026-02-03",
         {"2026-02-05", "2026-01-21", "2026-02-19"}},
    };
    for (const auto& c : cases) {
        const pp::Period p = pp::period_of(c.schedule, parse_date(c.pay_date));
        expect_period(p, c.period, c.what);
        // every pay date of the period finds the same period
        for (auto d = p.first; d <= p.last; d += std::chrono::days{1})
            EXPECT_EQ(pp::period_of(c.schedule, d), p) << c.what << " " << iso(d);
    }
}

class PayPeriodDb : public tw::testing::BalancesDb {
protected:
    I payroll(I company_id, const std::string& start, const std::string& end,
              const std::string& pay_date, const std::string& status = "final",
              const std::string& run_type = "regular", I group = 0) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {company_id, start, end, pay_date, status, run_type,
                       group ? tw::db::Value(group) : tw::db::Value()});
        return conn_.last_insert_rowid();
    }
};

TEST_F(PayPeriodDb, TheEmployeesScheduleIsFoundFromItsGroupsRegularPayrolls) {
    // Every two weeks, paid on Fridays: 12/21/2025-01/03/2026 paid 01/09/2026.
    company(1);
    conn_.execute("UPDATE companies SET pay_frequency = 'biweekly', payday_day = 4 WHERE id = 1");
    employee(7, 1);
    payroll(1, "2025-12-21", "2026-01-03", "2026-01-09");
    // neither a bonus nor an off-cycle payroll of other dates says where the paydays fall
    payroll(1, "2026-01-14", "2026-01-14", "2026-01-14", "final", "bonus");
    payroll(1, "2025-12-28", "2026-01-03", "2026-01-14", "draft");
    // a weekly group of the same company, paid on the Friday 01/09 too
    conn_.execute("INSERT INTO pay_groups (id, company_id, name, pay_frequency) VALUES (5, 1, "
                  "'Hourly', 'weekly')");
    employee(8, 1);
    conn_.execute("UPDATE employees SET pay_group_id = 5 WHERE id = 8");
    payroll(1, "2025-12-28", "2026-01-03", "2026-01-09", "final", "regular", 5);
    // a company with no regular payroll yet, paid monthly
    company(2);
    conn_.execute("UPDATE companies SET pay_frequency = 'monthly' WHERE id = 2");
    employee(9, 2);

    struct Case {
        const char* what;
        I company_id, employee_id;
        const char* pay_date;
        Expected period;
    };
    const Case cases[] = {
        {"the regular payday", 1, 7, "2026-01-09", {"2026-01-09", "2026-01-03", "2026-01-16"}},
        {"an off-cycle pay date after it",
         1,
         7,
         "2026-01-14",
         {"2026-01-09", "2026-01-03", "2026-01-16"}},
        {"the next regular payday, not yet made",
         1,
         7,
         "2026-01-23",
         {"2026-01-23", "2026-01-17", "2026-01-30"}},
        {"a day moved by hand keeps the Company Setup payday",
         1,
         7,
         "2026-01-08",
         {"2026-01-09", "2026-01-03", "2026-01-16"}},
        {"the weekly group's own paydays",
         1,
         8,
         "2026-01-14",
         {"2026-01-16", "2026-01-13", "2026-01-19"}},
        // no payroll: the check's own pay date is taken as the payday of the month before
        {"no regular payroll yet", 2, 9, "2026-02-05", {"2026-02-05", "2026-01-21", "2026-02-19"}},
    };
    for (const auto& c : cases)
        expect_period(pp::employee_period(conn_, company_row(c.company_id),
                                          employee_row(c.employee_id), c.pay_date),
                      c.period, c.what);
}

} // namespace
