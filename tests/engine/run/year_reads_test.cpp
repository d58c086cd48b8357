// What figuring and finishing a payroll read of the people's earlier paychecks: every statement
// that sums or asks about other payrolls' lines reads them from an index alone (or from a partial
// index of the few lines that hold a figure), never through each line's wide row, so a payroll
// late in the year costs what the first does. The statements are those the engine really runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/review.hpp"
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
    // The payrolls that may have paid the same days already are found first, then their lines:
    // no earlier line of the people is read to find them.
    int paid_twice = 0;
    for (const auto& sql : all)
        if (sql.find("pay_lines theirs") != std::string::npos) {
            ++paid_twice;
            const auto plan = line_reads(sql);
            ASSERT_EQ(plan.size(), 2u) << sql;
            EXPECT_NE(plan[0].find("AS theirs USING"), std::string::npos) << plan[0];
            EXPECT_NE(plan[0].find("(run_id=?)"), std::string::npos) << plan[0];
            EXPECT_NE(plan[1].find("AS mine USING"), std::string::npos) << plan[1];
            EXPECT_NE(plan[1].find("(employee_id=? AND run_id=?)"), std::string::npos) << plan[1];
        }
    EXPECT_EQ(paid_twice, 1);
}

// Calculate, the "Check this" list and Finalize of the year's 26th payroll run no more statements
// than those of its first: a payroll reads the year in a few grouped passes, never once per
// payroll it follows, and sums no line of a payroll it summed before.
TEST_F(YearReads, TheYearsLastPayrollRunsNoMoreStatementsThanItsFirst) {
    const std::int64_t co = company();
    std::vector<std::int64_t> people;
    for (const char* last : {"Lee", "Ng", "Ortiz"}) {
        people.push_back(employee(co, hourly("Ann", last)));
        insert("deductions", {{"employee_id", people.back()},
                              {"name", "Dues"},
                              {"type", "posttax"},
                              {"amount", 22.0}});
    }
    struct Counted {
        std::size_t calculate = 0, review = 0, finalize = 0;
    };
    std::vector<Counted> counted;
    int history_reads = 0;
    const tw::dates::Date first_start = tw::dates::parse_date("2025-12-21");
    for (int k = 0; k < 26; ++k) {
        const auto start = first_start + std::chrono::days(14 * k);
        const std::int64_t run =
            payroll(co, {{"period_start", tw::dates::iso(start)},
                         {"period_end", tw::dates::iso(start + std::chrono::days(13))},
                         {"pay_date", tw::dates::iso(start + std::chrono::days(19))}});
        for (const std::int64_t e : people)
            input(run, e, {{"hours_wk2", 42.5}});
        if (k != 0 && k != 25) {
            en::finalize_run(conn_, run);
            continue;
        }
        Counted c;
        const auto calculate = statements([&] { en::compute_run(conn_, run); });
        c.calculate = calculate.size();
        // The year's sums and the leave tallies add up what is kept of the finished payrolls:
        // the last payroll of the year sums none of their lines again.
        for (const auto& sql : calculate) {
            if (k == 25) {
                EXPECT_TRUE(sql.find("SUM(pl.gross)") == std::string::npos &&
                            sql.find("SUM(pl.sick_accrued)") == std::string::npos)
                    << sql;
            }
        }
        conn_.commit();
        const auto review = statements([&] { en::review_checks(conn_, run); });
        c.review = review.size();
        // The six newest lines of each person are found from indexes, and only their rows read.
        for (const auto& sql : review)
            if (sql.find("LIMIT 6") != std::string::npos && k == 25) {
                ++history_reads;
                for (const auto& plan : line_reads(sql))
                    EXPECT_TRUE(plan.find("COVERING INDEX") != std::string::npos ||
                                plan.find("INTEGER PRIMARY KEY") != std::string::npos)
                        << plan << "\n  in: " << sql;
            }
        if (k == 25) {
            // A box changed and Calculate again: the draft's lines change where they stand, and
            // what is kept of the finished payrolls stays.
            exec("UPDATE run_inputs SET hours_wk2 = 44 WHERE run_id = ?", {run});
            en::compute_run(conn_, run);
            conn_.commit();
        }
        const auto finalize = statements([&] { en::finalize_run(conn_, run); });
        c.finalize = finalize.size();
        // Finalize reads the lines of no finished payroll again, its own kept after its commit.
        for (const auto& sql : finalize) {
            if (k == 25) {
                EXPECT_EQ(sql.find("pl.run_id IN (?1,?2"), std::string::npos) << sql;
            }
        }
        counted.push_back(c);
    }
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(history_reads, 1);
    EXPECT_LE(counted[1].calculate, counted[0].calculate);
    EXPECT_LE(counted[1].finalize, counted[0].finalize);
    // The first payroll has no history to compare with; the last reads it in one statement.
    EXPECT_LE(counted[1].review, counted[0].review + 1);
}

} // namespace
