#include "engine/timeoff/list.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "engine/timeoff/balance.hpp"
#include "engine/timeoff/warnings.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

std::vector<ListedRequest> requests(db::Connection& conn, const db::Row& company,
                                    const std::string& status, std::optional<std::int64_t> emp_id,
                                    std::optional<int> year) {
    const std::int64_t company_id = company.integer("id");
    std::string sql =
        "SELECT r.*, e.first_name, e.last_name, e.vac_method, e.scheduled_hours_day, "
        "e.scheduled_hours_week, e.scheduled_days_week, e.vac_carryover_cap FROM "
        "time_off_requests r JOIN employees e ON e.id = r.employee_id WHERE r.company_id = ? AND "
        "COALESCE(r.source, '') <> 'callin'";
    db::Params params{company_id};
    if (!status.empty()) {
        sql += " AND r.status = ?";
        params.push_back(status);
    }
    if (emp_id && *emp_id != 0) {
        sql += " AND r.employee_id = ?";
        params.push_back(*emp_id);
    }
    if (year && *year != 0) {
        // Listed in every calendar year its dates touch.
        const std::string y = std::to_string(*year);
        sql += " AND substr(r.start_date, 1, 4) <= ? AND substr(r.end_date, 1, 4) >= ?";
        params.push_back(y);
        params.push_back(y);
    }
    sql += " ORDER BY CASE r.status WHEN 'pending' THEN 0 WHEN 'approved' THEN 1 ELSE 2 END, "
           "r.start_date DESC, r.id DESC";
    const db::Rows rows = conn.query(sql, params);

    const std::string today = dates::iso(dates::local_today());
    std::vector<ListedRequest> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        ListedRequest l;
        l.row = row;
        const std::int64_t id = row.integer("id");
        const std::string st = row.text("status");
        const std::string unit = row.text("unit");
        const double amount = db::number_or_zero(row, "amount");
        l.applied = applied_amount(conn, id);
        // The row carries the employee's schedule columns, so it stands for the employee.
        l.amount_text = amount_text(amount, unit, &row);
        l.overlap = (st == "pending" || st == "approved") &&
                    !overlaps(conn, company_id, row.integer("employee_id"), row.text("start_date"),
                              row.text("end_date"), id)
                         .empty();
        const double asked = db::number_or_zero(row, "requested_amount");
        l.partial = asked != 0.0 && asked > amount + 1e-09;
        if (l.partial)
            l.requested_text = amount_text(asked, unit, &row);
        if (st == "pending") {
            const auto emp = employee(conn, company_id, row.integer("employee_id"));
            if (!emp)
                throw std::out_of_range("The employee of request " + std::to_string(id) +
                                        " is not in this company.");
            const std::string kind = row.text("kind");
            const Check c = check(conn, company, *emp, kind, amount, today, id,
                                  req_year(company, &*emp, kind, row.text("start_date")));
            PendingBalance p;
            p.balance = c.available;
            p.other = c.held;
            p.over = !c.fits;
            if (c.available)
                p.free = std::max(0.0, rounding::half_even_on_binary(*c.available - c.held, 4));
            p.over_allowed = over_allowed(company, kind);
            l.pending = p;
        }
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<std::int64_t> waiting_employees(db::Connection& conn, std::int64_t company_id) {
    std::vector<std::int64_t> out;
    for (const auto& r :
         conn.query("SELECT employee_id FROM time_off_requests WHERE company_id = ? AND "
                    "status = 'pending' AND COALESCE(source, '') <> 'callin'",
                    {company_id}))
        out.push_back(r.integer("employee_id"));
    return out;
}

} // namespace tw::timeoff
