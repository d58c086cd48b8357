#include "engine/timeoff/people.hpp"

#include <set>

#include "core/numbers.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/setup.hpp"
#include "store/id_lists.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::engine {

namespace {

// The approved requests of these employees that meet the period, by id.
std::vector<std::int64_t> requests_of(db::Connection& conn, const db::Row& run,
                                      const std::vector<std::int64_t>& employee_ids) {
    std::set<std::int64_t> ids;
    db::for_id_chunks(conn,
                      std::string("SELECT id FROM time_off_requests WHERE company_id = ? AND "
                                  "status = 'approved' AND start_date <= ? AND end_date >= ? "
                                  "AND employee_id IN (") +
                          std::string(db::IDS_MARK) + ")",
                      employee_ids,
                      {run.integer("company_id"), db::column_text(run, "period_end"),
                       db::column_text(run, "period_start")},
                      {}, [&](db::Row& r) { ids.insert(r.integer("id")); });
    return {ids.begin(), ids.end()};
}

} // namespace

PeopleJoined join_draft(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                        const std::vector<std::int64_t>& employee_ids) {
    PeopleJoined out;
    {
        db::Transaction tx(conn);
        // Held as a regular draft of the company while the lines go on: a payroll a finalize
        // claimed a moment ago is never given new people.
        if (tx.execute("UPDATE payroll_runs SET status = status WHERE id = ? AND "
                       "status = 'draft' AND company_id = ? AND "
                       "COALESCE(NULLIF(run_type, ''), 'regular') = 'regular'",
                       {run_id, company.integer("id")}) != 1)
            return out;
        for (const std::int64_t emp : employee_ids) {
            if (!conn.query_one("SELECT 1 AS x FROM employees WHERE id = ? AND company_id = ?",
                                {emp, company.integer("id")}))
                continue;
            tx.execute("INSERT OR IGNORE INTO run_inputs (run_id, employee_id) VALUES (?, ?)",
                       {run_id, emp});
            tx.execute("UPDATE run_inputs SET include = 1 WHERE run_id = ? AND employee_id = ? "
                       "AND COALESCE(include, 0) = 0",
                       {run_id, emp});
            out.joined.push_back(emp);
        }
        tx.commit();
    }
    out.added = true;
    if (out.joined.empty())
        return out;

    const auto run = get_run(conn, run_id);
    const db::Row co_row = paygroups::company_for_run(conn, *run, company);
    // The steps after a new payroll's lines are made, told that no hours were filled in.
    out.notes = rework_lines(conn, co_row, run_id, std::optional<double>(0.0));

    // Approved time off as a new payroll takes it: only call-ins when the company doesn't add
    // approved time off to payrolls by itself.
    const bool callins_only = !db::flag(company, "tor_auto_apply", true);
    db::Transaction tx(conn);
    for (const std::int64_t rid : requests_of(conn, *run, out.joined))
        for (auto& a : timeoff::add_to_run(conn, company, run_id, rid, callins_only))
            out.time_off.push_back(std::move(a));
    tx.commit();
    return out;
}

} // namespace tw::engine
