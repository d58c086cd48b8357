// The unique guards made at every open: one issued check per pay line and one active funding
// record per payroll, put off (not failed) while old data still breaks them, and passed over for
// a database that doesn't have the tables yet.
#include "store/db.hpp"
#include "store/unique_guards.hpp"
#include "support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tw;

namespace {

class UniqueGuards : public tw::testing::EncryptedDb {
protected:
    bool has_index(const char* name) {
        return conn_
            .query_one("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?",
                       {std::string(name)})
            .has_value();
    }
    void add_check(std::int64_t line_id, const char* status) {
        conn_.execute("INSERT INTO checks (company_id, line_id, check_number, amount, status) "
                      "VALUES (1, ?, 1001, 10.0, ?)",
                      {line_id, std::string(status)});
    }
    void add_funding(std::int64_t run_id, const char* status) {
        conn_.execute("INSERT INTO funding_transfers (company_id, run_id, status) VALUES (1,?,?)",
                      {run_id, std::string(status)});
    }
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Main Street Bakery')");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (7, 1, 'Ann', 'Lee')");
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date) VALUES (3, 1, '2026-02-15', '2026-02-28', '2026-03-06')");
        conn_.execute("INSERT INTO pay_lines (id, run_id, employee_id) VALUES (5, 3, 7)");
        conn_.execute("INSERT INTO pay_lines (id, run_id, employee_id) VALUES (6, 3, 7)");
        conn_.commit();
    }
};

} // namespace

TEST_F(UniqueGuards, RefuseASecondActiveRowButNotVoidOnes) {
    ASSERT_TRUE(has_index("ux_checks_issued_line"));
    ASSERT_TRUE(has_index("ux_funding_active_run"));
    ASSERT_TRUE(has_index("ix_checks_line"));
    add_check(5, "void");
    add_check(5, "void");
    add_check(5, "issued");
    add_check(6, "issued");
    EXPECT_THROW(add_check(5, "issued"), db::IntegrityError);
    add_funding(3, "void");
    add_funding(3, "issued");
    EXPECT_THROW(add_funding(3, "issued"), db::IntegrityError);
    EXPECT_THROW(add_funding(3, "transferred"), db::IntegrityError);
    conn_.rollback();
}

TEST_F(UniqueGuards, PutOffWhileOldDataBreaksThemThenMadeOnceItIsMended) {
    conn_.execute("DROP INDEX ux_checks_issued_line");
    conn_.execute("DROP INDEX ux_funding_active_run");
    add_check(5, "issued");
    add_check(5, "issued");
    add_funding(3, "issued");
    add_funding(3, "issued");
    conn_.commit();

    EXPECT_NO_THROW(db::migrate(conn_));
    EXPECT_FALSE(has_index("ux_checks_issued_line"));
    EXPECT_FALSE(has_index("ux_funding_active_run"));

    conn_.execute("UPDATE checks SET status='void' WHERE id=(SELECT MIN(id) FROM checks)");
    conn_.execute("UPDATE funding_transfers SET status='void' "
                  "WHERE id=(SELECT MIN(id) FROM funding_transfers)");
    conn_.commit();
    db::migrate(conn_);
    EXPECT_TRUE(has_index("ux_checks_issued_line"));
    EXPECT_TRUE(has_index("ux_funding_active_run"));
}

TEST_F(UniqueGuards, ADatabaseWithoutTheTablesIsPassedOver) {
    auto old = db::connect(path("old.db"));
    old.execute_script("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);");
    EXPECT_NO_THROW(schema::add_unique_guards(old));
    EXPECT_FALSE(old.query_one("SELECT 1 FROM sqlite_master WHERE type='index' AND "
                               "name LIKE 'ux_%'"));
    old.close();
}

class TimeOffGuard : public UniqueGuards {
protected:
    void SetUp() override {
        UniqueGuards::SetUp();
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date) VALUES (4, 1, '2026-03-01', '2026-03-14', '2026-03-20')");
        for (int id : {1, 2, 3})
            conn_.execute("INSERT INTO time_off_requests (id, company_id, employee_id, kind, "
                          "start_date, end_date, amount) VALUES (?, 1, 7, 'vacation', "
                          "'2026-02-16', '2026-03-06', 40)",
                          {id});
        conn_.commit();
    }
    void add_applied(std::int64_t id, std::int64_t request, std::int64_t run, double amount,
                     db::Value hours = db::Value()) {
        conn_.execute("INSERT INTO time_off_applied (id, request_id, run_id, amount, hours) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {id, request, run, amount, hours});
    }
    // Every applied row as "id request/run amount/hours", by id.
    std::vector<std::string> applied() {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT * FROM time_off_applied ORDER BY id"))
            out.push_back(r.text("id") + " " + r.text("request_id") + "/" + r.text("run_id") + " " +
                          db::value_text(r["amount"]) + "/" + db::value_text(r["hours"]));
        return out;
    }
};

TEST_F(TimeOffGuard, ARequestHasOneAppliedRowPerPayroll) {
    ASSERT_TRUE(has_index("ux_time_off_applied_request_run"));
    add_applied(10, 1, 3, 8);
    add_applied(11, 1, 4, 8);
    add_applied(12, 2, 3, 8);
    EXPECT_THROW(add_applied(13, 1, 3, 8), db::IntegrityError);
    conn_.rollback();
}

TEST_F(TimeOffGuard, RepeatedRowsOfAnOlderDatabaseAreJoinedIntoTheOldestOne) {
    // Payroll 5 is finished: it paid every repeat, so its rows are summed. Payrolls 3 and 4 are
    // drafts: a pass skips a request the payroll holds, so the oldest row is what the line should
    // carry and the repeats are taken back out of it.
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                  "pay_date, status) VALUES (5, 1, '2026-01-18', '2026-01-31', '2026-02-06', "
                  "'final')");
    // Payroll 3's line as the repeats left it: 8 + 8 + 4.25 (request 1), 1 + 0.5 (request 2)
    // and 16 (request 3) hours of vacation.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, vacation_hours) "
                  "VALUES (3, 7, 37.75)");
    conn_.execute("DROP INDEX ux_time_off_applied_request_run");
    add_applied(10, 1, 3, 8);
    add_applied(11, 1, 3, 8);
    add_applied(12, 1, 3, 4.25);
    add_applied(13, 2, 3, 1, 7.5);
    add_applied(14, 2, 3, 0.5, 3.75);
    add_applied(15, 2, 4, 1, 8.0);
    add_applied(16, 3, 3, 16);
    add_applied(17, 3, 5, 8);
    add_applied(18, 3, 5, 4);
    conn_.commit();
    db::migrate(conn_);
    EXPECT_TRUE(has_index("ux_time_off_applied_request_run"));
    EXPECT_EQ(applied(),
              (std::vector<std::string>{"10 1/3 8.0/", "13 2/3 1.0/7.5", "15 2/4 1.0/8.0",
                                        "16 3/3 16.0/", "17 3/5 12.0/"}));
    // 37.75 - (8 + 4.25) - 0.5 = 25 hours: each request once.
    EXPECT_EQ(conn_.query_one("SELECT vacation_hours FROM run_inputs WHERE run_id=3")
                  ->real("vacation_hours"),
              25.0);
    // With no engine to figure it here, the draft waits to be figured at the next open (as the
    // finished checks' weeks wait for theirs).
    EXPECT_EQ(db::moves_waiting(conn_),
              (std::vector<std::string>{db::WEEK_PAY_MOVE, "engine.compute_run:3"}));
    // Made once: the next open changes nothing.
    db::migrate(conn_);
    EXPECT_EQ(applied().size(), 5u);
}

// A job's certified payroll number is printed on a federal form: one week per number and job.
// An older database holding a number twice keeps it unchanged and is guarded once it is mended.
TEST_F(UniqueGuards, ACertifiedPayrollNumberBelongsToOneWeekOfAJob) {
    ASSERT_TRUE(has_index("ux_cp_weeks_payroll_no"));
    conn_.execute("INSERT INTO cp_projects (id, company_id, name) VALUES (1, 1, 'Bridge')");
    conn_.execute("INSERT INTO cp_projects (id, company_id, name) VALUES (2, 1, 'Road')");
    auto week = [&](std::int64_t job, const char* end, db::Value no) {
        conn_.execute("INSERT INTO cp_weeks (project_id, week_end, payroll_no) VALUES (?, ?, ?)",
                      {job, std::string(end), no});
    };
    week(1, "2026-03-07", std::int64_t{1});
    week(2, "2026-03-07", std::int64_t{1}); // another job counts from 1 too
    week(1, "2026-03-14", db::Value());     // not numbered yet
    week(1, "2026-03-21", db::Value());
    week(1, "2026-03-28", std::int64_t{0});
    EXPECT_THROW(week(1, "2026-04-04", std::int64_t{1}), db::IntegrityError);
    conn_.commit();

    conn_.execute("DROP INDEX ux_cp_weeks_payroll_no");
    conn_.execute("UPDATE cp_weeks SET payroll_no=1 WHERE project_id=1 AND week_end='2026-03-14'");
    conn_.commit();
    EXPECT_NO_THROW(db::migrate(conn_));
    EXPECT_FALSE(has_index("ux_cp_weeks_payroll_no"));
    EXPECT_EQ(
        conn_.query_one("SELECT COUNT(*) AS n FROM cp_weeks WHERE payroll_no=1")->integer("n"), 3);
    conn_.execute("UPDATE cp_weeks SET payroll_no=2 WHERE project_id=1 AND week_end='2026-03-14'");
    conn_.commit();
    db::migrate(conn_);
    EXPECT_TRUE(has_index("ux_cp_weeks_payroll_no"));
}
