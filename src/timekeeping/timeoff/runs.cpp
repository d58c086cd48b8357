#include "timekeeping/timeoff/runs.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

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

double callin_hours(const db::Row& r) {
    // Hours as stored, every place: drawn into the call-in's box and sent back, they are the same.
    const double amount = db::number_or_zero(r, "amount");
    if (db::column_text(r, "unit") != "weeks")
        return amount;
    double week = schedule::per_week(r);
    if (week == 0.0) {
        double days = db::number_or_zero(r, "scheduled_days_week");
        week = db::number_or_zero(r, "scheduled_hours_day") * (days == 0.0 ? 5.0 : days);
    }
    return rounding::half_even_on_binary(amount * week, 2);
}

std::map<std::int64_t, std::vector<std::string>> callin_notes(db::Connection& conn,
                                                              const db::Row& run) {
    std::map<std::int64_t, std::vector<std::string>> out;
    const db::Rows rows = conn.query(
        "SELECT r.*, e.scheduled_hours_day, e.scheduled_hours_week, e.scheduled_days_week, "
        "e.week_schedule FROM time_off_applied a JOIN time_off_requests r ON r.id = a.request_id "
        "JOIN employees e ON e.id = r.employee_id WHERE a.run_id = ? AND r.source = 'callin' "
        "ORDER BY r.start_date, r.id",
        {run.integer("id")});
    for (const auto& r : rows) {
        const std::string start = db::column_text(r, "start_date");
        auto d = dates::read_date(start);
        out[r.integer("employee_id")].push_back(
            fmt::format("{} {} ({} h)", callin_label(db::column_text(r, "kind")),
                        d ? dates::short_with_weekday(*d) : start, n(callin_hours(r))));
    }
    return out;
}

} // namespace tw::timeoff
