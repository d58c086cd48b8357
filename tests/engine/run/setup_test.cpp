#include <gtest/gtest.h>

#include "engine/base/run_lifecycle.hpp"
#include "engine/line/prefill.hpp"
#include "engine/run/setup.hpp"
#include "support/test_db.hpp"

namespace en = tw::engine;
using tw::db::Params;
using tw::db::Value;

namespace {

// Monday to Friday, 8 set hours a day.
const char* MON_FRI_8 = R"({"mon": {"hours": 8.0, "kind": "fixed"}, "tue": {"hours": 8.0, )"
                        R"("kind": "fixed"}, "wed": {"hours": 8.0, "kind": "fixed"}, )"
                        R"("thu": {"hours": 8.0, "kind": "fixed"}, "fri": {"hours": 8.0, )"
                        R"("kind": "fixed"}})";

class RunSetup : public tw::testing::EncryptedDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        co = company("weekly");
    }
    void TearDown() override {
        en::run_setup_hooks() = {};
        EncryptedDb::TearDown();
    }
    std::int64_t company(const char* freq, Value workweek_start = std::int64_t(0)) {
        conn_.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day) VALUES "
                      "('Acme', ?, ?)",
                      {freq, workweek_start});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // An employee of `company_id`; columns given as (name, value) pairs.
    std::int64_t employee(std::int64_t company_id,
                          std::vector<std::pair<std::string, Value>> cols = {}) {
        std::string names = "company_id, first_name, last_name", marks = "?, 'Pat', 'Lee'";
        Params params{company_id};
        for (auto& [n, v] : cols) {
            names += ", " + n;
            marks += ", ?";
            params.push_back(v);
        }
        conn_.execute("INSERT INTO employees (" + names + ") VALUES (" + marks + ")", params);
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    std::optional<tw::db::Row> line(std::int64_t run, std::int64_t emp) {
        return conn_.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?",
                               {run, emp});
    }
    std::int64_t count(const std::string& sql, const Params& p) {
        return std::get<std::int64_t>((*conn_.query_one(sql, p))[std::size_t{0}]);
    }
    en::NewRun weekly_run(const char* start = "2026-03-02", const char* end = "2026-03-08") {
        en::NewRun r;
        r.company_id = co;
        r.period_start = start;
        r.period_end = end;
        r.pay_date = "2026-03-13";
        return r;
    }
};

} // namespace

TEST_F(RunSetup, WhoIsOnARegularAndABonusPayroll) {
    conn_.execute("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, 'Night', "
                  "'weekly')",
                  {co});
    conn_.commit();
    const std::int64_t night = conn_.last_insert_rowid();
    struct Case {
        const char* why;
        std::vector<std::pair<std::string, Value>> cols;
        bool regular, bonus_all, bonus_main;
    } cases[] = {
        {"hired on the last day", {{"hire_date", "2026-03-08"}}, true, true, true},
        {"hired the day after", {{"hire_date", "2026-03-09"}}, false, true, true},
        {"hired with a time of day", {{"hire_date", "2026-03-08 09:00"}}, true, true, true},
        {"terminated on the first day", {{"term_date", "2026-03-02"}}, true, true, true},
        {"terminated the day before", {{"term_date", "2026-03-01"}}, false, true, true},
        {"no hire date", {{"hire_date", Value()}}, true, true, true},
        {"inactive", {{"active", std::int64_t(0)}}, false, false, false},
        {"group id stored as empty text", {{"pay_group_id", ""}}, true, true, true},
        {"another group", {{"pay_group_id", night}}, false, true, false},
    };
    std::vector<std::int64_t> ids;
    for (auto& c : cases)
        ids.push_back(employee(co, c.cols));
    employee(company("weekly")); // another company's employee is never on it

    const auto regular = en::create_run(conn_, weekly_run());
    auto all = weekly_run();
    all.run_type = "bonus";
    all.pay_group_id = std::nullopt;
    const auto bonus_all = en::create_run(conn_, all);
    auto main = all;
    main.pay_group_id = 0;
    main.pay_date = "2026-03-14";
    const auto bonus_main = en::create_run(conn_, main);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(line(regular, ids[i]).has_value(), cases[i].regular) << cases[i].why;
        EXPECT_EQ(line(bonus_all, ids[i]).has_value(), cases[i].bonus_all) << cases[i].why;
        EXPECT_EQ(line(bonus_main, ids[i]).has_value(), cases[i].bonus_main) << cases[i].why;
    }
    // The bonus for everyone keeps an empty group; the others store whole numbers.
    EXPECT_TRUE(en::get_run(conn_, bonus_all)->is_null("pay_group_id"));
    EXPECT_EQ(en::get_run(conn_, bonus_main)->integer("pay_group_id", -1), 0);
    EXPECT_EQ(en::get_run(conn_, regular)->integer("pay_group_id", -1), 0);
    EXPECT_EQ(en::get_run(conn_, regular)->text("status"), "draft");
}

TEST_F(RunSetup, FourWaysToStartTheHours) {
    const auto hourly = employee(co, {{"scheduled_hours_week", 40.0}});
    const auto saved = employee(co, {{"week_schedule", MON_FRI_8}, {"hire_date", "2026-03-04"}});
    const auto exempt =
        employee(co, {{"scheduled_hours_week", 40.0}, {"pay_type", "salary_exempt"}});
    const auto nonexempt =
        employee(co, {{"scheduled_hours_week", 30.0}, {"pay_type", "salary_nonexempt"}});
    const auto none = employee(co);
    std::optional<double> told = -1;
    int paid_elsewhere_calls = 0;
    en::run_setup_hooks().apply_paid_elsewhere = [&](auto&, const auto&, std::int64_t,
                                                     std::optional<double> per_week) {
        told = per_week;
        ++paid_elsewhere_calls;
    };

    // nothing filled in
    auto r = en::create_run(conn_, weekly_run("2026-02-23", "2026-03-01"));
    EXPECT_EQ(line(r, hourly)->real("hours_wk1"), 0.0);
    EXPECT_EQ(line(r, hourly)->text("sched_last"), "");
    EXPECT_FALSE(line(r, saved)); // hired after this period
    EXPECT_EQ(told, 0.0);

    // the same hours for everyone, weekly: both boxes and both marks
    auto same = weekly_run("2026-03-09", "2026-03-15");
    same.defaults_hours = 40;
    r = en::create_run(conn_, same);
    for (auto id : {hourly, exempt, none}) {
        EXPECT_EQ(line(r, id)->real("hours_wk1"), 40.0);
        EXPECT_EQ(line(r, id)->real("hours_wk2"), 40.0);
        EXPECT_EQ(line(r, id)->text("sched_last"), "[40.0, 40.0]");
        EXPECT_EQ(line(r, id)->text("sched_base"), "[40.0, 40.0]");
    }
    EXPECT_EQ(told, 40.0);

    // each employee's schedule wins over hours typed for everyone
    auto sched = weekly_run("2026-03-02", "2026-03-08");
    sched.pay_date = "2026-03-20";
    sched.defaults_hours = 40;
    sched.use_schedule = true;
    auto dup = sched;
    r = en::create_run(conn_, sched);
    EXPECT_EQ(told, std::nullopt);
    struct Want {
        std::int64_t id;
        double wk1;
        const char* marks;
    } wants[] = {{hourly, 40.0, "[40.0, 0.0]"},
                 {saved, 24.0, "[24.0, 0.0]"}, // hired on the Wednesday
                 {exempt, 0.0, ""},
                 {nonexempt, 30.0, "[30.0, 0.0]"},
                 {none, 0.0, ""}};
    for (const auto& w : wants) {
        auto l = *line(r, w.id);
        EXPECT_EQ(l.real("hours_wk1"), w.wk1) << w.id;
        EXPECT_EQ(l.real("hours_wk2"), 0.0) << w.id;
        EXPECT_EQ(l.text("sched_last"), w.marks) << w.id;
        EXPECT_EQ(l.text("sched_base"), w.marks) << w.id;
    }

    // a retry for the same period never makes a second draft
    try {
        en::create_run(conn_, dup);
        ADD_FAILURE() << "a second draft was made";
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "A draft payroll for this period is already open. Open it from "
                               "the payroll list, or delete it first.");
    }
    EXPECT_EQ(paid_elsewhere_calls, 3);
}

TEST_F(RunSetup, PiecesOnTwiceAMonthPay) {
    const auto semi = company("semimonthly", std::int64_t(0)); // workweek starts Monday
    const auto saved = employee(semi, {{"week_schedule", MON_FRI_8}});
    const auto weekly40 = employee(semi, {{"scheduled_hours_week", 40.0}});
    en::NewRun a;
    a.company_id = semi;
    a.period_start = "2027-01-01"; // a Friday: pieces 1-3, 4-10, 11-15
    a.period_end = "2027-01-15";
    a.pay_date = "2027-01-20";
    a.use_schedule = true;
    auto r = en::create_run(conn_, a);
    auto l = *line(r, saved);
    EXPECT_EQ(l.text("week_hours"), "[8.0, 40.0, 40.0]");
    EXPECT_EQ(l.real("hours_wk1"), 88.0);
    EXPECT_EQ(l.real("hours_wk2"), 0.0);
    EXPECT_EQ(l.text("sched_base"), "[8.0, 40.0, 40.0]");
    // 40 a week over Monday to Friday: the Friday piece gets 8, the last five days 40
    EXPECT_EQ(line(r, weekly40)->text("week_hours"), "[8.0, 40.0, 40.0]");

    // the same hours for everyone are spread over the pieces by workdays
    a.period_start = "2027-01-16"; // Sat: pieces 16-17, 18-24, 25-31
    a.period_end = "2027-01-31";
    a.use_schedule = false;
    a.defaults_hours = 40;
    r = en::create_run(conn_, a);
    l = *line(r, saved);
    EXPECT_EQ(l.text("week_hours"), "[0.0, 40.0, 40.0]");
    EXPECT_EQ(l.real("hours_wk1"), 80.0);
    EXPECT_EQ(l.text("sched_last"), "[0.0, 40.0, 40.0]");
    EXPECT_EQ(l.text("sched_base"), "[0.0, 40.0, 40.0]");
}

TEST_F(RunSetup, CopyingOnlyOnARegularPayroll) {
    employee(co, {{"scheduled_hours_week", 40.0}});
    int copies = 0;
    en::run_setup_hooks().copy_last_payroll = [&](tw::db::Connection& c, const auto&,
                                                  std::int64_t) {
        ++copies;
        EXPECT_TRUE(c.in_transaction()); // copied inside the creating transaction
    };
    auto bonus = weekly_run();
    bonus.run_type = "bonus";
    bonus.copy_last = true;
    auto b = en::create_run(conn_, bonus);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(conn_.query_one("SELECT sched_last FROM run_inputs WHERE run_id=?", {b})
                  ->text("sched_last"),
              "");
    auto regular = weekly_run();
    regular.copy_last = true;
    auto r = en::create_run(conn_, regular);
    EXPECT_EQ(copies, 1);
    // copying turns the schedule pre-fill on for those who were not on the last payroll
    EXPECT_EQ(conn_.query_one("SELECT sched_last FROM run_inputs WHERE run_id=?", {r})
                  ->text("sched_last"),
              "[40.0, 0.0]");
}

TEST_F(RunSetup, RefusalsWriteNothing) {
    employee(co);
    struct Case {
        const char* type;
        std::optional<std::int64_t> group;
        const char* message;
    } cases[] = {{"imported", 0, "Unknown payroll type."},
                 {"", 0, "Unknown payroll type."},
                 {"regular", 999, "That pay group doesn't exist."},
                 {"bonus", 999, "That pay group doesn't exist."}};
    for (const auto& c : cases) {
        auto a = weekly_run();
        a.run_type = c.type;
        a.pay_group_id = c.group;
        try {
            en::create_run(conn_, a);
            ADD_FAILURE() << c.type;
        } catch (const tw::UserError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_runs", {}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_inputs", {}), 0);

    // it commits its own work, so it never runs inside a caller's transaction
    conn_.execute("UPDATE companies SET name='Acme 2' WHERE id=?", {co});
    EXPECT_THROW(en::create_run(conn_, weekly_run()), std::logic_error);
    EXPECT_TRUE(conn_.in_transaction());
    conn_.rollback();
    EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_runs", {}), 0);
}

TEST_F(RunSetup, AFailureAfterTheCommitKeepsTheDraftWithItsHistoryAndItsId) {
    const auto emp = employee(co, {{"scheduled_hours_week", 40.0}});
    en::run_setup_hooks().apply_paid_elsewhere = [](tw::db::Connection& c, const auto&,
                                                    std::int64_t run, auto) {
        c.execute("UPDATE run_inputs SET paid_note='half' WHERE run_id=?", {run});
        throw std::runtime_error("disk I/O error");
    };
    auto a = weekly_run();
    a.use_schedule = true;
    std::int64_t id = 0;
    try {
        en::create_run(conn_, a);
        ADD_FAILURE() << "the failure was not reported";
    } catch (const en::RunSetupIncomplete& e) {
        id = e.run_id();
        EXPECT_EQ(e.cause(), "disk I/O error");
        EXPECT_EQ(std::string(e.what()),
                  "Draft payroll #" + std::to_string(id) +
                      " was created, but setting up its hours did not finish. Check its hours "
                      "before you calculate it.");
    }
    ASSERT_NE(id, 0);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(en::get_run(conn_, id)->text("status"), "draft");
    EXPECT_EQ(line(id, emp)->text("sched_last"), "[40.0, 0.0]");
    EXPECT_EQ(line(id, emp)->text("paid_note"), ""); // the failed step's half is not kept
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='payroll' AND entity='payroll' "
                    "AND entity_id=?",
                    {id}),
              1);
    EXPECT_THROW(en::create_run(conn_, a), tw::UserError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_runs", {}), 1);
}

TEST_F(RunSetup, TimesheetDaysReplaceThePrefill) {
    const auto emp = employee(co, {{"scheduled_hours_week", 40.0}});
    conn_.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked) "
                  "VALUES (?, ?, '2026-03-03', 9.5)",
                  {co, emp});
    conn_.commit();
    auto a = weekly_run();
    a.use_schedule = true;
    auto r = en::create_run(conn_, a);
    auto l = *line(r, emp);
    EXPECT_EQ(l.integer("ts_used"), 1);
    EXPECT_EQ(l.real("hours_wk1"), 9.5);
    EXPECT_EQ(l.text("sched_base"), "");
}
