#include "timekeeping/timeoff_runs.hpp"

#include "core/rounding.hpp"
#include "store/row_numbers.hpp"

namespace tw::timeoff {

const std::vector<std::pair<std::string, std::string>>& KINDS() {
    static const std::vector<std::pair<std::string, std::string>> kinds = {
        {"vacation", "Vacation"},     {"sick", "Sick time"},
        {"floating", "Personal day"}, {"birthday", "Birthday holiday"},
        {"unpaid", "Unpaid absence"},
    };
    return kinds;
}

std::vector<RunRequest> for_run(db::Connection& conn, const db::Row& company, const db::Row& run) {
    const db::Rows rows = conn.query(
        "SELECT r.id, r.employee_id, e.first_name, e.last_name, r.kind, r.start_date, "
        "r.end_date, r.unit, r.status, r.note, r.amount, "
        "(SELECT COALESCE(SUM(a.amount), 0) FROM time_off_applied a WHERE a.request_id = r.id "
        "AND a.run_id = ?) AS in_run "
        "FROM time_off_requests r JOIN employees e ON e.id = r.employee_id "
        "WHERE r.company_id = ? AND r.status IN ('approved', 'pending') "
        "AND r.start_date <= ? AND r.end_date >= ? ORDER BY e.last_name, r.start_date",
        {run.integer("id"), company.integer("id"), db::column_text(run, "period_end"),
         db::column_text(run, "period_start")});
    std::vector<RunRequest> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back({r.integer("id"), r.integer("employee_id"), db::column_text(r, "first_name"),
                       db::column_text(r, "last_name"), db::column_text(r, "kind"),
                       db::column_text(r, "start_date"), db::column_text(r, "end_date"),
                       db::column_text(r, "unit"), db::column_text(r, "status"),
                       db::column_text(r, "note"), db::number_or_zero(r, "amount"),
                       rounding::r4(db::number_or_zero(r, "in_run"))});
    return out;
}

} // namespace tw::timeoff
