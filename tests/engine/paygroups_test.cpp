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
