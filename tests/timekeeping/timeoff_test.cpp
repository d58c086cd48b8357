/*
 * Stores time-off requests with the amounts applied to two payrolls, and checks that
 * applied_to_run picks out those of one payroll, one employee and one kind. The fixture's two
 * helpers work as a pair: the id returned by request goes to apply.
 */
#include <gtest/gtest.h>

#include "support/test_db.hpp"
#include "timekeeping/timeoff.hpp"

namespace {

class TimeOffDb : public tw::testing::EncryptedDb {
protected:
    // The company, dates and amount are fixed, and the caller must have inserted company 1 and the
    // employee beforehand. The amount of 1 plays no part in the checks, which look at the applied
    // amounts.
    std::int64_t request(std::int64_t emp, const std::string& kind, const tw::db::Value& unit) {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit) VALUES (1, ?, ?, '2026-11-02', '2026-11-06', 1, ?)",
                      {emp, kind, unit});
        return conn_.last_insert_rowid();
    }
    void apply(std::int64_t req, std::int64_t run, const tw::db::Value& amount) {
        conn_.execute("INSERT INTO time_off_applied (request_id, run_id, amount) VALUES (?, ?, ?)",
                      {req, run, amount});
    }
};

} // namespace

TEST(TimeOff, TheUnpaidKind) {
    EXPECT_EQ(tw::timeoff::UNPAID, "unpaid");
}

TEST_F(TimeOffDb, WhatOfOneKindWasAppliedToAPayroll) {
    conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES "
                  "(1, 1, 'Ann', 'Ash'), (2, 1, 'Bob', 'Birch')");
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date) "
                  "VALUES (7, 1, '2026-11-02', '2026-11-08', '2026-11-13'), "
                  "(8, 1, '2026-11-09', '2026-11-15', '2026-11-20')");
    apply(request(1, "unpaid", "weeks"), 7, 1.5);
    apply(request(1, "unpaid", ""), 7, std::int64_t(4));
    // NULL in the unit column has to come back as hours, as the last unit check shows.
    apply(request(1, "unpaid", std::monostate{}), 7, 2.0);
    // Text that reads as no usable number drops the entry instead of spoiling a later sum.
    apply(request(1, "unpaid", "hours"), 7, std::string("nan")); // unreadable: left out
    apply(request(1, "vacation", "hours"), 7, 8.0);              // another kind
    apply(request(2, "unpaid", "hours"), 7, 8.0);                // another employee
    apply(request(1, "unpaid", "days"), 8, 1.0);                 // another payroll
    conn_.commit();

    const auto got = tw::timeoff::applied_to_run(conn_, 7, 1, tw::timeoff::UNPAID);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].amount, 1.5);
    EXPECT_EQ(got[0].unit, "weeks");
    EXPECT_EQ(got[1].amount, 4.0);
    EXPECT_EQ(got[1].unit, "hours");
    EXPECT_EQ(got[2].unit, "hours");
    // Employee 2 has an amount in payroll 7 only, so asking for payroll 8 gives an empty list.
    EXPECT_TRUE(tw::timeoff::applied_to_run(conn_, 8, 2, tw::timeoff::UNPAID).empty());
}
