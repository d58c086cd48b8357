// Payrolls set final by hand in a test keep what they paid by workweek as finishing keeps it:
// the rows of every finished (and voided) payroll stored again from its inputs as they are now.
#pragma once

#include "engine/run/week_pay.hpp"
#include "store/db.hpp"

namespace kept_weeks {

inline void keep_weeks(tw::db::Connection& conn) {
    conn.execute("DELETE FROM week_pay");
    for (const auto& r : conn.query("SELECT id FROM payroll_runs WHERE status IN ('final', "
                                    "'void') ORDER BY pay_date, id"))
        tw::engine::store_week_pay(conn, r.integer("id"));
    conn.commit();
}

} // namespace kept_weeks
