#include <gtest/gtest.h>

#include "engine/paygroups.hpp"
#include "engine/run_lifecycle.hpp"
#include "rows.hpp"
#include "support/test_db.hpp"

namespace pg = tw::paygroups;
using tw::dates::parse_date;

namespace {
class PayGroups : public tw::testing::EncryptedDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        co = conn_.last_insert_rowid();
        conn_.commit();
    }
    tw::db::Row company() { return *tw::db::get_company(conn_, co); }
    std::int64_t group(const char* name, const char* freq, int active = 1) {
        conn_.execute("INSERT INTO pay_groups (company_id, name, pay_frequency, active) VALUES "
                      "(?, ?, ?, ?)",
                      {co, name, freq, std::int64_t(active)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
};
} // namespace

TEST(PayGroupsRules, RunGroupAndSalaried) {
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "bonus", "pay_group_id": null})")), std::nullopt);
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "bonus", "pay_group_id": 0})")), 0);
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "", "pay_group_id": null})")), 0);
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "regular", "pay_group_id": ""})")), 0);
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "regular", "pay_group_id": 3})")), 3);
    EXPECT_TRUE(pg::is_salaried(row(R"({"pay_type": "salary_exempt"})")));
    EXPECT_FALSE(pg::is_salaried(row(R"({"pay_type": ""})")));
    EXPECT_EQ(pg::member_sql(std::nullopt).first, "");
}

TEST_F(PayGroups, NamesFrequenciesAndLabels) {
    EXPECT_EQ(pg::group_name(conn_, company(), 0), "All employees");
    auto g = group("Weekly staff", "biweekly");
    EXPECT_EQ(pg::group_name(conn_, company(), 0), "Main pay schedule");
    EXPECT_EQ(pg::group_name(conn_, company(), g), "Weekly staff");
    EXPECT_EQ(pg::group_name(conn_, company(), g + 50), "(removed group)");

    auto run = row((R"({"company_id": )" + std::to_string(co) +
                    R"(, "run_type": "regular", "pay_group_id": )" + std::to_string(g) + "}")
                       .c_str());
    EXPECT_EQ(pg::company_for_run(conn_, run).text("pay_frequency"), "biweekly");
    EXPECT_EQ(pg::company_for_run(conn_, run, company()).text("name"), "Acme");
    pg::LabelCache cache;
    EXPECT_EQ(pg::run_label(conn_, company(), run, cache), "Weekly staff");
}

TEST_F(PayGroups, AnEmptyTextGroupIdStillCountsAsTheMainGroup) {
    // A '' stored by an older page must not drop the employee off every regular payroll.
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name, pay_group_id) VALUES "
                  "(?, 'A', 'B', ''), (?, 'C', 'D', NULL), (?, 'E', 'F', 0)",
                  {co, co, co});
    conn_.commit();
    auto [cond, params] = pg::member_sql(0, "e");
    tw::db::Params all{co};
    all.insert(all.end(), params.begin(), params.end());
    auto n =
        conn_.query_one("SELECT COUNT(*) AS n FROM employees e WHERE company_id=?" + cond, all);
    EXPECT_EQ(n->integer("n"), 3);
    EXPECT_EQ(tw::engine::employee_count(conn_, co), 3);
}

TEST_F(PayGroups, LastRegularRunSkipsBonusAndOldProgramPayrolls) {
    auto add = [&](const char* end, const char* status, const char* type, tw::db::Value gid) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {co, end, end, end, status, type, gid});
        conn_.commit();
        return conn_.last_insert_rowid();
    };
    auto a = add("2026-01-10", "final", "regular", std::monostate{});
    add("2026-01-17", "final", "bonus", std::monostate{});
    add("2026-01-24", "final", "imported", std::monostate{});
    add("2026-01-31", "void", "regular", std::monostate{});
    add("2026-02-07", "final", "regular", std::int64_t(9));
    EXPECT_EQ(pg::last_regular_run(conn_, co, 0, {"final"})->integer("id"), a);
    EXPECT_FALSE(pg::last_regular_run(conn_, co, 4, {"final"}));
}

TEST(RunLifecycle, DateTexts) {
    EXPECT_EQ(tw::engine::long_date(std::string("2028-01-01")), "January 1, 2028");
    EXPECT_EQ(tw::engine::long_date(std::string("")), "");
    auto d = parse_date("2026-06-15");
    struct Case {
        int days;
        const char* want;
    } cases[] = {{-3, "today"},
                 {0, "today"},
                 {1, "1 day from now"},
                 {13, "13 days from now"},
                 {14, "2 weeks from now"},
                 {20, "2 weeks from now"}};
    for (const auto& c : cases)
        EXPECT_EQ(tw::engine::time_until(d + std::chrono::days{c.days}, d), c.want) << c.days;
}

TEST(PayGroupsRules, SalaryConvertedKeepsTheYearlySalary) {
    struct Case {
        double per_check, per_year;
        const char *from, *to;
        double want_check, want_year;
    };
    const Case cases[] = {
        // $1,000.00 x 52 = $52,000.00 a year; / 26 = $2,000.00
        {1000.00, 0, "weekly", "biweekly", 2000.00, 52000.00},
        // $52,000.00 / 24 = $2,166.666... rounds up to $2,166.67
        {1000.00, 52000.00, "weekly", "semimonthly", 2166.67, 52000.00},
        // the stored $52,000.50 agrees within $1.00 and is kept: / 12 = $4,333.375 -> $4,333.38
        {1000.00, 52000.50, "weekly", "monthly", 4333.38, 52000.50},
        // a stored yearly salary $5.00 off is figured again from the paycheck
        {2000.00, 52005.00, "biweekly", "weekly", 1000.00, 52000.00},
        // a blank frequency is weekly; an unknown one leaves the paycheck as it is
        {500.00, 0, "", "biweekly", 1000.00, 26000.00},
        {500.00, 0, "weekly", "daily", 500.00, 26000.00},
    };
    for (const auto& c : cases) {
        const auto [check, year] = pg::convert_salary(c.per_check, c.per_year, c.from, c.to);
        EXPECT_DOUBLE_EQ(check, c.want_check) << c.from << " -> " << c.to;
        EXPECT_DOUBLE_EQ(year, c.want_year) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(pg::pay_money(1015.375), "$1,015.38");
    EXPECT_EQ(pg::pay_money(-2.5), "-$2.50");
    EXPECT_EQ(pg::freq_words("biweekly"), "every two weeks");
    EXPECT_EQ(pg::periods_of(""), 52);
    EXPECT_EQ(pg::periods_of("semimonthly"), 24);
}

TEST_F(PayGroups, AllGroupsDefaultGroupAndTheDraftThatBlocksAMove) {
    const auto later = group("Office", "monthly");
    const auto off = group("Closed", "biweekly", 0);
    const auto first = group("Drivers", "biweekly");
    conn_.execute("UPDATE pay_groups SET sort = CASE id WHEN ? THEN 2 ELSE 1 END", {later});
    conn_.commit();

    std::vector<std::int64_t> ids;
    for (const auto& g : pg::all_groups(conn_, company()))
        ids.push_back(g.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, first, later}));
    EXPECT_EQ(pg::all_groups(conn_, company(), false).size(), 4u);

    conn_.execute("UPDATE companies SET pg_default_salary = ?, pg_default_hourly = ? WHERE id = ?",
                  {later, off, co});
    conn_.commit();
    EXPECT_EQ(pg::default_group(conn_, company(), "salary_exempt"), later);
    EXPECT_EQ(pg::default_group(conn_, company(), "hourly"), 0) << "a turned-off group";

    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', 'B')",
                  {co});
    const auto emp = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type, pay_group_id) VALUES (?, '2026-03-01', '2026-03-07', "
                  "'2026-03-10', 'draft', 'regular', ?)",
                  {co, first});
    const auto run = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, emp});
    conn_.commit();
    EXPECT_FALSE(pg::draft_blocking_move(conn_, co, emp, first));
    const auto blocking = pg::draft_blocking_move(conn_, co, emp, later);
    ASSERT_TRUE(blocking);
    EXPECT_EQ(blocking->integer("id"), run);
}
