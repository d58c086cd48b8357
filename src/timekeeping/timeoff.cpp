#include "timekeeping/timeoff.hpp"

#include <cmath>

namespace tw::timeoff {

std::vector<Applied> applied_to_run(db::Connection& conn, std::int64_t run_id,
                                    std::int64_t employee_id, const std::string& kind) {
    std::vector<Applied> out;
    const auto rows = conn.query("SELECT a.amount, r.unit FROM time_off_applied a "
                                 "JOIN time_off_requests r ON r.id = a.request_id "
                                 "WHERE a.run_id = ? AND r.employee_id = ? AND r.kind = ? "
                                 "ORDER BY a.id",
                                 {run_id, employee_id, kind});
    for (const auto& row : rows) {
        auto amount = db::value_number(row["amount"]);
        if (!amount || !std::isfinite(*amount))
            continue;
        std::string unit = row.text("unit");
        out.push_back({*amount, unit.empty() ? "hours" : unit});
    }
    return out;
}

} // namespace tw::timeoff
