// What the owner reads and does on a time clock import's review in these tests: its exceptions,
// and approving every one that can be approved.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/base/paygroups.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/timeclock/apply.hpp"
#include "store/db.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace timeclock_review {

inline std::vector<tw::timeclock::ImportException> found(tw::db::Connection& conn, std::int64_t co,
                                                         std::int64_t iid) {
    const auto imp = tw::timeclock::get_import(conn, co, iid, false);
    const tw::db::Row c = *tw::db::get_company(conn, co);
    // as the review page reads them: the sister companies' hours counted
    return tw::timeclock::exceptions(
        conn, c, *imp, [&](std::int64_t gid) { return tw::paygroups::group_name(conn, c, gid); },
        [&](const tw::db::Row& e, const std::set<std::string>& weeks) {
            return tw::engine::sibling_hours(conn, c, e, weeks);
        },
        imp->run_id ? tw::timeclock::HeldFn([&](std::int64_t emp_id) {
            return tw::timeclock::held_hours(conn, c, *imp->run_id, emp_id);
        })
                    : tw::timeclock::HeldFn{});
}

// The owner approves what can be approved.
inline void approve_all(tw::db::Connection& conn, std::int64_t co, std::int64_t iid) {
    std::vector<std::string> keys;
    for (const auto& x : found(conn, co, iid))
        if (x.approvable)
            keys.push_back(x.key);
    if (!keys.empty())
        tw::timeclock::approve(conn, co, iid, keys, "checked");
}

} // namespace timeclock_review
