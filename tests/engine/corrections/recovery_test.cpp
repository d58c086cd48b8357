// The dates an overpayment's repayment turns on: a full pay period after the notice, the day a
// mailed notice counts as received on the business calendar (holidays observed, April 16), and
// the employee's next pay date from a draft or the schedule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/recovery.hpp"
#include "support/test_db.hpp"

namespace c = tw::corrections;
using tw::dates::iso;
using tw::dates::parse_date;

namespace {

TEST(RecoveryDates, OneFullPayPeriodAfter) {
    struct Case {
        const char* freq;
        const char* from;
        const char* want;
    };
    for (const auto& k : std::vector<Case>{{"weekly", "2026-03-02", "2026-03-09"},
                                           {"biweekly", "2026-03-02", "2026-03-16"},
                                           {"semimonthly", "2026-01-31", "2026-02-16"},
                                           {"monthly", "2026-01-31", "2026-02-28"},
                                           {"monthly", "2028-01-31", "2028-02-29"},
                                           {"monthly", "2026-03-15", "2026-04-15"},
                                           {"", "2026-03-02", "2026-03-09"},
                                           {"fortnightly", "2026-03-02", "2026-03-09"}})
        EXPECT_EQ(iso(c::period_after(k.freq, parse_date(k.from))), k.want) << k.freq;
}

TEST(RecoveryDates, AMailedNoticeCountsOnTheBusinessCalendar) {
    struct Case {
        const char* method;
        const char* given;
        std::optional<int> days;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"mail", "2026-03-05", std::nullopt, "2026-03-10"}, // over a weekend
        {"mail", "2026-03-06", 3, "2026-03-11"},
        {"mail", "2026-01-16", 3, "2026-01-22"}, // Martin Luther King Jr. Day
        {"mail", "2026-07-02", 3, "2026-07-08"}, // Independence Day observed on Friday 07-03
        {"mail", "2026-04-14", 3, "2026-04-20"}, // April 16
        {"mail", "2026-11-25", 3, "2026-12-01"}, // Thanksgiving
        {"mail", "2027-12-29", 3, "2028-01-04"}, // New Year's Day 2028 observed on 2027-12-31
        {"mail", "2026-03-05", 0, "2026-03-05"},
        {"email", "2026-05-01", 5, "2026-05-01"},
        {"hand", "2026-05-01", std::nullopt, "2026-05-01"},
        {"hand", "", 3, ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(c::received_date(k.method, k.given, k.days), k.want) << k.given;
    EXPECT_THROW(c::received_date("mail", "03/05/2026", 3), std::invalid_argument);
}

class RecoverySchedule : public tw::testing::EncryptedDb {
protected:
    std::int64_t exec(const std::string& sql, const tw::db::Params& p = {}) {
        conn_.execute(sql, p);
        return conn_.last_insert_rowid();
    }
    void SetUp() override {
        EncryptedDb::SetUp();
        co = exec("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')");
        weekly_group = exec("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, "
                            "'Shop', 'weekly')",
                            {co});
        emp = exec("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Pat', "
                   "'Lee')",
                   {co});
        shop = exec("INSERT INTO employees (company_id, first_name, last_name, pay_group_id) "
                    "VALUES (?, 'Sam', 'Ray', ?)",
                    {co, weekly_group});
    }
    tw::db::Row company() { return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co}); }
    tw::db::Row employee(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id=?", {id});
    }
    std::int64_t run(const std::string& end, const std::string& pay, const std::string& status,
                     const std::string& type = "regular", std::int64_t group = 0) {
        return exec(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
            "status, run_type, pay_group_id) VALUES (?, date(?, '-13 days'), ?, ?, ?, ?, ?)",
            {co, end, end, pay, status, type, group});
    }
    std::int64_t co = 0, weekly_group = 0, emp = 0, shop = 0;
};

TEST_F(RecoverySchedule, DeductionsMayStartAFullPeriodOfTheEmployeesOwnScheduleAfterTheNotice) {
    c::Overpayment op;
    op.employee_id = emp;
    EXPECT_FALSE(c::first_allowed_after(conn_, company(), op));
    op.notice_received = "2026-03-02";
    // Biweekly: a payroll of 03-16 may not deduct, one of 03-17 may.
    EXPECT_EQ(c::first_allowed_after(conn_, company(), op), "2026-03-16");
    op.employee_id = shop;
    EXPECT_EQ(c::first_allowed_after(conn_, company(), op), "2026-03-09");
    EXPECT_EQ(c::frequency_for(conn_, company(), employee(shop)), "weekly");
    // A removed group's people are paid on the company's schedule.
    conn_.execute("DELETE FROM pay_groups WHERE id=?", {weekly_group});
    EXPECT_EQ(c::first_allowed_after(conn_, company(), op), "2026-03-16");
}

TEST_F(RecoverySchedule, TheNextPayDateIsADraftOfTheGroupElseTheScheduleWalkedOn) {
    run("2026-03-01", "2026-03-06", "final");
    // From the last payroll every 14 days: 03-20, 04-03, ...
    EXPECT_EQ(c::next_pay_date_after(conn_, company(), employee(emp), "2026-03-25"), "2026-04-03");
    EXPECT_EQ(c::next_pay_date_after(conn_, company(), employee(emp), "2026-03-19"), "2026-03-20");
    // A draft dated exactly on the day, a bonus draft and another group's draft don't count.
    run("2026-03-15", "2026-03-25", "draft");
    run("2026-03-15", "2026-03-27", "draft", "bonus");
    run("2026-03-15", "2026-03-26", "draft", "regular", weekly_group);
    EXPECT_EQ(c::next_pay_date_after(conn_, company(), employee(emp), "2026-03-25"), "2026-04-08");
    // (04-08: the schedule walked on from the draft of 03-25, the group's latest payroll.)
    run("2026-03-29", "2026-04-01", "draft");
    EXPECT_EQ(c::next_pay_date_after(conn_, company(), employee(emp), "2026-03-25"), "2026-04-01");
    EXPECT_EQ(c::next_pay_date_after(conn_, company(), employee(shop), "2026-03-25"), "2026-03-26");
}

TEST_F(RecoverySchedule, TheWalkGivesUpAfterEightyPeriods) {
    conn_.execute("UPDATE companies SET pay_frequency='weekly' WHERE id=?", {co});
    run("2025-12-28", "2026-01-02", "final");
    // 74 weeks on is within reach; two years on is not.
    EXPECT_EQ(c::next_pay_date_after(conn_, company(), employee(emp), "2027-06-01"), "2027-06-04");
    EXPECT_FALSE(c::next_pay_date_after(conn_, company(), employee(emp), "2028-01-01"));
}

TEST_F(RecoverySchedule, WithNoPayrollYetTheWalkStartsFromTheFirstPeriodOfToday) {
    conn_.execute("UPDATE companies SET pay_frequency='weekly', payday_day=4 WHERE id=?", {co});
    // Today Wednesday 2026-03-04, paid on Fridays: the first payroll is paid 03-06.
    EXPECT_EQ(c::next_pay_date_after(conn_, company(), employee(emp), "2026-03-01",
                                     parse_date("2026-03-04")),
              "2026-03-06");
}

} // namespace
