// The statements a piece of work runs on a connection and the plans SQLite makes for them: for
// tests that a reader asks the database a set number of times and never reads a whole table.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::testing {

// The statements `work` runs on `conn`, in order, as written (their values not filled in); a
// trigger's own statements are left out.
inline std::vector<std::string> statements_run(db::Connection& conn,
                                               const std::function<void()>& work) {
    std::vector<std::string> out;
    sqlite3_trace_v2(
        conn.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) -> int {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
            if (sql && std::strncmp(sql, "--", 2) != 0)
                static_cast<std::vector<std::string>*>(ctx)->emplace_back(sql);
            return 0;
        },
        &out);
    try {
        work();
    } catch (...) {
        sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
        throw;
    }
    sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
    return out;
}

// The steps of a statement's plan, one a line, its parameters NULL.
inline std::string query_plan(db::Connection& conn, const std::string& sql) {
    const db::Params nulls(static_cast<std::size_t>(std::count(sql.begin(), sql.end(), '?')));
    std::string plan;
    for (const auto& r : conn.query("EXPLAIN QUERY PLAN " + sql, nulls))
        plan += r.text("detail") + "\n";
    return plan;
}

// The steps of the statements' plans that read a whole table or index ("SCAN pay_lines"), each
// with its statement; a scan of a subquery's rows or of a constant row reads no table, and the
// tables of `small` (a handful of rows, such as companies) may be read whole.
inline std::vector<std::string> table_scans(db::Connection& conn,
                                            const std::vector<std::string>& statements,
                                            const std::vector<std::string>& small = {}) {
    std::vector<std::string> out;
    for (const auto& sql : statements) {
        const std::string plan = query_plan(conn, sql);
        std::size_t at = 0;
        while (at < plan.size()) {
            const std::size_t end = plan.find('\n', at);
            const std::string step = plan.substr(at, end - at);
            at = end + 1;
            std::string_view what(step);
            if (what.substr(0, 5) != "SCAN ")
                continue;
            what.remove_prefix(5);
            if (what.substr(0, 6) == "TABLE ")
                what.remove_prefix(6);
            if (what.substr(0, 8) == "SUBQUERY" || what.substr(0, 8) == "CONSTANT" ||
                what.substr(0, 1) == "(")
                continue;
            const std::string_view name = what.substr(0, what.find(' '));
            if (std::find(small.begin(), small.end(), name) != small.end())
                continue;
            out.push_back(step + " in: " + sql);
        }
    }
    return out;
}

} // namespace tw::testing
