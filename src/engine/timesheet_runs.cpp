#include "engine/timesheet_runs.hpp"

#include "engine/run_setup.hpp"

namespace tw::engine {

std::vector<std::int64_t> apply_timesheet_to_drafts(db::Connection& conn, const db::Row& company,
                                                    dates::Date start, dates::Date end) {
    std::vector<std::int64_t> done;
    // An old row whose type was stored as '' is a regular payroll too.
    for (const auto& run :
         conn.query("SELECT id FROM payroll_runs WHERE company_id=? AND "
                    "status='draft' AND "
                    "COALESCE(NULLIF(run_type,''),'regular')='regular' AND "
                    "period_start<=? AND period_end>=? ORDER BY pay_date, id",
                    {company.integer("id"), dates::iso(end), dates::iso(start)})) {
        apply_timesheet(conn, company, run.integer("id"));
        done.push_back(run.integer("id"));
    }
    return done;
}

} // namespace tw::engine
