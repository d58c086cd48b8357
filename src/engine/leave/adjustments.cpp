/*
 * Writes a leave adjustment and its history row as a pair, the second pointing at the first by id.
 * If the second insert throws, the first still stands until the caller rolls back.
 */
#include "engine/leave/adjustments.hpp"

namespace tw::engine {

std::int64_t add_leave_adjustment(db::Connection& conn, std::int64_t emp_id,
                                  const std::string& kind, const std::string& adj_date,
                                  double hours, const std::string& note) {
    conn.execute("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours, note) "
                 "VALUES (?, ?, ?, ?, ?)",
                 {emp_id, kind, adj_date, hours, note});
    // Read before the history insert, whose own rowid would take its place.
    const std::int64_t id = conn.last_insert_rowid();
    // An added adjustment has no values before it: the old columns stay empty.
    conn.execute("INSERT INTO leave_adjustment_history (adjustment_id, employee_id, action, "
                 "new_kind, new_adj_date, new_hours, new_note) VALUES (?, ?, 'add', ?, ?, ?, ?)",
                 {id, emp_id, kind, adj_date, hours, note});
    return id;
}

} // namespace tw::engine
