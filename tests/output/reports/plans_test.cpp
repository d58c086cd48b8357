// The report pages read the lines through indexes: every statement the withholding summary, the
// unemployment report, the W-2 worksheet and one employee's W-2 run is planned without a scan
// of the pay lines, the payrolls or the pay before this program, and one employee's W-2 seeks
// that employee's lines of each payroll, never reading the others'.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "output/figures/scope.hpp"
#include "output/reports/summary.hpp"
#include "output/reports/uia.hpp"
#include "output/reports/w2.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using ::testing::HasSubstr;

// The statements `run` has the connection step, with their values written in.
std::vector<std::string> statements_of(db::Connection& conn, const std::function<void()>& run) {
    std::vector<std::string> seen;
    const auto trace = [](unsigned, void* into, void* stmt, void*) -> int {
        if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
            static_cast<std::vector<std::string>*>(into)->emplace_back(sql);
            sqlite3_free(sql);
        }
        return 0;
    };
    sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, trace, &seen);
    run();
    sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
    return seen;
}

std::string plan_of(db::Connection& conn, const std::string& sql) {
    std::string plan;
    for (const auto& r : conn.query("EXPLAIN QUERY PLAN " + sql))
        plan += r.text("detail") + "\n";
    return plan;
}

bool reads_lines(const std::string& sql) {
    return sql.rfind("SELECT", 0) == 0 && (sql.find("pay_lines") != std::string::npos ||
                                           sql.find("prior_wages") != std::string::npos);
}

// Whether a plan walks the whole of the lines, the payrolls or the pay before this program (in
// either form SQLite writes a plan's steps: by table name, or by the name it has in the query).
bool scans_lines(const std::string& plan) {
    std::size_t at = 0;
    while (at < plan.size()) {
        const std::size_t next = plan.find('\n', at);
        const std::string step = plan.substr(at, next - at);
        at = next == std::string::npos ? plan.size() : next + 1;
        if (step.rfind("SCAN ", 0) != 0)
            continue;
        for (const char* name : {"pay_lines", "payroll_runs", "prior_wages"})
            if (step.find(name) != std::string::npos)
                return true;
        for (const char* alias : {"SCAN p", "SCAN pl", "SCAN r", "SCAN w", "SCAN x"})
            if (step == alias || step.rfind(std::string(alias) + " ", 0) == 0)
                return true;
    }
    return false;
}

class ReportPlans : public testing::WorkedQuarter {
protected:
    db::Row company;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        company = *db::get_company(conn_, cid);
    }
    // Every statement of `run` that reads the lines, with its plan; none scans them.
    void expect_indexed(const char* what, const std::function<void()>& run) {
        int read = 0;
        for (const auto& sql : statements_of(conn_, run)) {
            if (!reads_lines(sql))
                continue;
            ++read;
            const std::string plan = plan_of(conn_, sql);
            EXPECT_FALSE(scans_lines(plan)) << what << "\n" << sql << "\n" << plan;
        }
        EXPECT_GT(read, 0) << what;
    }
};

TEST_F(ReportPlans, TheReportsReadTheLinesThroughIndexes) {
    expect_indexed("summary", [&] {
        withholding_summary(conn_, company, "2026-01-01", "2026-12-31", "Year 2026");
    });
    expect_indexed("uia", [&] { uia_1028(conn_, company, 2026, 1, false); });
    expect_indexed("w2", [&] { w2_w3(conn_, company, 2026); });
    expect_indexed("one w2", [&] { w2_single(conn_, company, 2026, emp[1]); });
}

TEST_F(ReportPlans, OneEmployeesW2SeeksTheirOwnLinesOfEachPayroll) {
    bool by_employee = false;
    for (const auto& sql : statements_of(conn_, [&] { w2_single(conn_, company, 2026, emp[1]); })) {
        if (!reads_lines(sql) ||
            sql.find("employee_id IN (" + std::to_string(emp[1]) + ")") == std::string::npos)
            continue;
        const std::string plan = plan_of(conn_, sql);
        // The person's lines of each payroll, sought by payroll and employee together.
        EXPECT_THAT(plan, HasSubstr("(run_id=? AND employee_id=?)")) << sql << "\n" << plan;
        by_employee = true;
    }
    EXPECT_TRUE(by_employee);
}

} // namespace
} // namespace tw::reports
