#include "timekeeping/holiday_rows.hpp"

namespace tw::holidays {

db::Rows rows_for_run(db::Connection& conn, std::int64_t run_id) {
    return conn.query("SELECT h.*, e.first_name, e.last_name FROM holiday_pay h "
                      "JOIN employees e ON e.id = h.employee_id WHERE h.run_id = ? "
                      "ORDER BY h.hdate, e.last_name, e.first_name",
                      {run_id});
}

} // namespace tw::holidays
