#include "timekeeping/holiday_rows.hpp"

#include <cmath>

namespace tw::holidays {

void add_hours(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id, double delta) {
    if (std::fabs(delta) < 1e-9)
        return;
    // The rounding stays in SQL: stored hours have always been rounded by the database.
    conn.execute("UPDATE run_inputs SET "
                 "holiday_hours = MAX(0, ROUND(COALESCE(holiday_hours, 0) + ?, 4)), "
                 "hol_auto = CASE WHEN hol_auto IS NULL THEN NULL "
                 "ELSE MAX(0, ROUND(hol_auto + ?, 4)) END "
                 "WHERE run_id = ? AND employee_id = ?",
                 {delta, delta, run_id, employee_id});
}

db::Rows rows_for_run(db::Connection& conn, std::int64_t run_id) {
    return conn.query("SELECT h.*, e.first_name, e.last_name FROM holiday_pay h "
                      "JOIN employees e ON e.id = h.employee_id WHERE h.run_id = ? "
                      "ORDER BY h.hdate, e.last_name, e.first_name",
                      {run_id});
}

db::Rows worked_rows(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id) {
    return conn.query("SELECT * FROM holiday_pay WHERE run_id = ? AND employee_id = ? "
                      "AND kind = 'worked'",
                      {run_id, employee_id});
}

std::vector<std::pair<Occurrence, dates::Date>>
premium_slots(db::Connection& /*conn*/, const db::Row& /*company*/, const db::Row& /*run*/) {
    return {};
}

} // namespace tw::holidays
