// What figuring and finishing a payroll read of the people's earlier paychecks: every statement
// that sums or asks about other payrolls' lines reads them from an index alone (or from a partial
// index of the few lines that hold a figure), never through each line's wide row, so a payroll
// late in the year costs what the first does. The statements are those the engine really runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "payroll_fixture.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

class YearReads : public PayrollDb {
protected:
    // Every statement `work` runs (its text, values unbound), a trigger's own left out.
    template <class Work> std::vector<std::string> statements(Work&& work) {
        std::vector<std::string> out;
        sqlite3_trace_v2(
            conn_.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* p, void* x) -> int {
                if (std::strncmp(static_cast<const char*>(x), "--", 2) != 0)
                    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p)))
                        static_cast<std::vector<std::string>*>(ctx)->emplace_back(sql);
                return 0;
            },
            &out);
        work();
        sqlite3_trace_v2(conn_.handle(), 0, nullptr, nullptr);
        return out;
    }
    // The query plan's lines that read pay_lines.
    std::vector<std::string> line_reads(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(conn_.handle(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st,
                                     nullptr),
                  SQLITE_OK)
            << sql;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            const std::string line = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
            if (line.find("pay_lines") != std::string::npos)
                out.push_back(line);
        }
        sqlite3_finalize(st);
        return out;
    }
};

// The year's sums and questions of Calculate and Finalize, on a payroll after a finished one.
TEST_F(YearReads, TheYearsLinesAreReadFromIndexesAlone) {
    const std::int64_t co = company();
    const std::int64_t lee = employee(co, hourly("Ann", "Lee"));
    insert("deductions",
           {{"employee_id", lee}, {"name", "Roth"}, {"type", "roth_401k"}, {"percent", 3.0}});
    const std::int64_t first = payroll(
        co,
        {{"period_start", "2026-02-01"}, {"period_end", "2026-02-14"}, {"pay_date", "2026-02-20"}});
    input(first, lee);
    en::finalize_run(conn_, first);
    const std::int64_t next = payroll(co);
    input(next, lee);

    std::vector<std::string> all = statements([&] { en::compute_run(conn_, next); });
    for (auto& sql : statements([&] { en::finalize_run(conn_, next); }))
        all.push_back(std::move(sql));
    // The reads of other payrolls' lines summed or asked about per employee.
    int year_reads = 0;
    for (const auto& sql : all) {
        const bool sums = sql.find("SUM(pl.") != std::string::npos ||
                          sql.find("SELECT DISTINCT pl.employee_id") != std::string::npos;
        if (!sums || sql.find("pay_lines") == std::string::npos ||
            sql.find("WHERE run_id=?") != std::string::npos)
            continue;
        ++year_reads;
        for (const auto& line : line_reads(sql))
            EXPECT_TRUE(line.find("COVERING INDEX") != std::string::npos ||
                        line.find("ix_lines_late_ded") != std::string::npos ||
                        line.find("ix_lines_tip_held") != std::string::npos ||
                        line.find("ix_lines_time_bank") != std::string::npos)
                << line << "\n  in: " << sql;
    }
    EXPECT_GE(year_reads, 4);
}

} // namespace
