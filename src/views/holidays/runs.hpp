// The holiday actions of the payroll page: working a draft's holiday rows out again, paying a row
// anyway or undoing that, and the hours typed as worked on premium holidays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/db.hpp"

namespace tw::views::holidays_views::testing {

// Test-only stand-ins for the engine's hand changes, so the page's own reading of its forms can
// be watched; production never sets them. Each answers as the engine does.
struct RunHooks {
    std::function<int(db::Connection&, const db::Row&, std::int64_t run_id)> apply;
    std::function<std::string(db::Connection&, const db::Row&, std::int64_t run_id,
                              std::int64_t row_id, bool undo)>
        pay_anyway;
    std::function<std::string(db::Connection&, const db::Row&, std::int64_t run_id,
                              std::int64_t employee_id, const std::string& hkey,
                              const std::string& hdate, double hours)>
        set_worked;
};
RunHooks& run_hooks();

} // namespace tw::views::holidays_views::testing
