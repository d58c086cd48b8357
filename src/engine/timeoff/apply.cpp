/*
 * Writes approved requests into the leave columns of draft payroll lines and keeps a record of
 * what each payroll took. apply_to_run holds the outer transaction and the form token, add_to_run
 * sizes the part of each candidate request, and add_to_inputs converts the line's units and
 * changes the column. The time_off_applied rows tie the passes together: they keep a request from
 * entering one payroll twice and show how much of it is left for others. Figuring comes last, once
 * the writes are committed.
 */
#include "engine/timeoff/apply.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/decimal.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/rounding.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/compute.hpp"
#include "engine/timeoff/balance.hpp"
#include "engine/timeoff/portion.hpp"
#include "store/form_token.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/holidaypay/rows.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {
namespace {

const char* const DAYS_ON_LINE =
    "Vacation for this employee is entered in days in that payroll; change it to hours first.";
const char* const WEEKS_ON_LINE =
    "Vacation for this employee is entered in weeks in that payroll; change it to hours first.";
// Starts with a space because it is appended to the sentence from schedule::days_message.
const char* const SICK_DAYS_ON_LINE = " (Sick time is typed in days on that payroll.)";

// A blank type reads as regular, matching the COALESCE(NULLIF(...)) test in draft_runs_for, so
// both agree on which payrolls are bonus ones.
std::string run_type(const db::Row& run) {
    const std::string t = db::column_text(run, "run_type");
    return t.empty() ? "regular" : t;
}

// A stored flag is set unless it is empty or 0.
bool flag_set(const db::Row& row, std::string_view column) {
    if (!row.has(column) || row.is_null(column))
        return false;
    if (auto v = db::value_number(row[column]))
        return *v != 0.0;
    // Reached when the value doesn't read as a number; any text then counts as set.
    return !db::column_text(row, column).empty();
}

std::optional<db::Row> line_of(db::Connection& conn, std::int64_t run_id, std::int64_t emp_id) {
    return conn.query_one("SELECT * FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                          {run_id, emp_id});
}

// An unknown id gives an empty row instead of an error, so callers test size() before they rely on
// its columns.
db::Row employee_row(db::Connection& conn, std::int64_t emp_id) {
    auto emp = conn.query_one("SELECT * FROM employees WHERE id = ?", {emp_id});
    return emp ? *emp : db::Row();
}

// Brings a sick line typed in days to hours, so hours can be added to it.
void sick_days_to_hours(db::Connection& conn, const db::Row& line, std::int64_t run_id,
                        std::int64_t emp_id) {
    const std::string unit = db::column_text(line, "sick_unit");
    if (unit != "days")
        return;
    const db::Row emp = employee_row(conn, emp_id);
    const double per_day = emp.size() ? engine::scheduled_hours_per_day(emp).value_or(0.0) : 0.0;
    // Refuses only when there are days to convert. With no days typed, missing daily hours do no
    // harm: the update below gives 0 hours and just switches the unit.
    if (per_day == 0.0 && db::number_or_zero(line, "sick_days") != 0.0)
        throw UserError(schedule::days_message(emp) + SICK_DAYS_ON_LINE);
    // The converted days replace sick_hours instead of adding to it: 1.5 days at 8 hours a day
    // leaves 12, whatever the column held.
    conn.execute("UPDATE run_inputs SET sick_hours = ROUND(COALESCE(sick_days, 0) * ?, 4), "
                 "sick_days = 0, sick_unit = 'hours' WHERE run_id = ? AND employee_id = ?",
                 {per_day, run_id, emp_id});
}

// Brings a vacation line typed in days or weeks to hours, or refuses when it can't be.
void vacation_to_hours(db::Connection& conn, const db::Row& line, std::int64_t run_id,
                       std::int64_t emp_id) {
    const std::string unit = db::column_text(line, "vacation_unit");
    // Typed days are refused even if the employee has daily hours set; a line whose unit is days
    // but whose count is 0 goes on to the unit change at the end.
    if (unit == "days" && db::number_or_zero(line, "vacation_days") != 0.0)
        throw UserError(DAYS_ON_LINE);
    if (unit == "weeks" && db::number_or_zero(line, "vacation_weeks") != 0.0) {
        const db::Row emp = employee_row(conn, emp_id);
        double per_week = 0.0;
        if (emp.size()) {
            const auto saved = schedule::explicit_week(emp);
            // A week with variable hours has no single length to multiply by, so it counts as 0
            // and leads to the refusal below, as an unknown employee does.
            per_week = saved && schedule::has_variable(*saved) ? 0.0 : schedule::per_week(emp);
        }
        if (per_week == 0.0)
            throw UserError(WEEKS_ON_LINE);
        // Here the converted time is added to the hours already on the line: 10 hours and 2 weeks
        // at 40 make 90. Clearing vacation_weeks in the same statement keeps those weeks from
        // being counted again.
        conn.execute("UPDATE run_inputs SET vacation_hours = ROUND(COALESCE(vacation_hours, 0) + "
                     "COALESCE(vacation_weeks, 0) * ?, 4), vacation_weeks = 0 "
                     "WHERE run_id = ? AND employee_id = ?",
                     {per_week, run_id, emp_id});
    }
    // Also runs when nothing was converted, so the unit always matches the vacation_hours column
    // that the caller raises next.
    conn.execute("UPDATE run_inputs SET vacation_unit = 'hours' WHERE run_id = ? AND "
                 "employee_id = ?",
                 {run_id, emp_id});
}

// Brings vacation typed in days to weeks on the line of an employee whose vacation is kept in
// weeks, so weeks can be added to it: the line pays typed days in place of its weeks (days over
// the employee's days a week, 5 when none, as the line turns them), and weeks added beside
// them would not be paid.
void vacation_days_to_weeks(db::Connection& conn, const db::Row& line, std::int64_t run_id,
                            std::int64_t emp_id) {
    if (db::column_text(line, "vacation_unit") != "days")
        return;
    const double days = db::number_or_zero(line, "vacation_days");
    if (days == 0.0)
        return;
    const db::Row emp = employee_row(conn, emp_id);
    if (!emp.size() || db::column_text(emp, "vac_method") != engine::VAC_WEEKS)
        return;
    double per_week = db::number_or_zero(emp, "scheduled_days_week");
    // Written as a negated test so that zero, negative and not-a-number values all fall back to 5.
    if (!(per_week > 0))
        per_week = 5.0;
    // 3 typed days at 5 days a week become 0.6 weeks, overwriting the old vacation_weeks.
    conn.execute("UPDATE run_inputs SET vacation_weeks = ?, vacation_days = 0, "
                 "vacation_unit = 'weeks' WHERE run_id = ? AND employee_id = ?",
                 {rounding::exact(4, {days}, {per_week}), run_id, emp_id});
}

// The candidates of a pass: approved requests over the period of employees in the payroll's
// group who are active, or already on the payroll. Oldest request first, so a refusal always
// stops at the same request.
db::Rows candidates(db::Connection& conn, const db::Row& company, const db::Row& run,
                    std::optional<std::int64_t> only, bool callins_only) {
    // The group condition is built for the alias "e", which must stay the alias of employees in
    // the join below.
    const auto [group_sql, group_params] = paygroups::member_sql(paygroups::run_group(run), "e");
    std::string sql = "SELECT r.*, e.first_name, e.last_name FROM time_off_requests r "
                      "JOIN employees e ON e.id = r.employee_id "
                      "WHERE r.company_id = ? AND r.status = 'approved' AND r.start_date <= ? "
                      "AND r.end_date >= ? AND ((e.active = 1" +
                      group_sql +
                      ") OR EXISTS (SELECT 1 FROM run_inputs ri WHERE ri.run_id = ? "
                      "AND ri.employee_id = r.employee_id))";
    // Parameters are bound by position, so they must follow the placeholders: company, period end,
    // period start, the group's own, the run and then the single request. The end comes before the
    // start because the overlap test compares each request date with the opposite edge of the
    // period.
    db::Params params{company.integer("id"), db::column_text(run, "period_end"),
                      db::column_text(run, "period_start")};
    params.insert(params.end(), group_params.begin(), group_params.end());
    params.push_back(run.integer("id"));
    if (only) {
        sql += " AND r.id = ?";
        params.push_back(*only);
    }
    if (callins_only)
        sql += " AND r.source = 'callin'";
    return conn.query(sql + " ORDER BY r.id", params);
}

} // namespace

db::Rows draft_runs_for(db::Connection& conn, std::int64_t company_id, const std::string& start,
                        const std::string& end) {
    // Both ends are inclusive: a request from the 10th to the 20th meets a draft for the 1st to
    // the 15th and one for the 16th to the 31st.
    return conn.query("SELECT * FROM payroll_runs WHERE company_id = ? AND status = 'draft' "
                      "AND period_start <= ? AND period_end >= ? "
                      "AND COALESCE(NULLIF(run_type, ''), 'regular') <> 'bonus' "
                      "ORDER BY period_start, id",
                      {company_id, end, start});
}

std::vector<Added> add_to_run(db::Connection& conn, const db::Row& given_company,
                              std::int64_t run_id, std::optional<std::int64_t> only,
                              bool callins_only) {
    std::vector<Added> added;
    {
        // The write lock comes first: a second pass over this payroll waits here and then sees
        // the applied rows of the first one. Inside a caller's transaction this is a savepoint,
        // so a refusal undoes only this payroll's part.
        db::Transaction tx(conn);
        const auto run = engine::get_run(conn, run_id);
        // Leaving here skips the commit, but nothing has been written yet. The caller sees an
        // empty list, the same as when no request was due.
        if (!run || run_type(*run) == "bonus" || db::column_text(*run, "status") != "draft" ||
            run->integer("company_id") != given_company.integer("id"))
            return added;
        const db::Row company = paygroups::company_for_run(conn, *run, given_company);
        const dates::Date ps = dates::parse_date(db::column_text(*run, "period_start"));
        const dates::Date pe = dates::parse_date(db::column_text(*run, "period_end"));
        const std::string pay_date = db::column_text(*run, "pay_date");

        for (const db::Row& req : candidates(conn, company, *run, only, callins_only)) {
            const std::int64_t rid = req.integer("id");
            const std::int64_t emp_id = req.integer("employee_id");
            // Makes a pass repeatable: a request that already has a row for this payroll is passed
            // over, even if its amount or dates have changed since.
            if (conn.query_one("SELECT 1 FROM time_off_applied WHERE request_id = ? AND run_id = ?",
                               {rid, run_id}))
                continue;
            // A line with ts_used set gets neither hours nor an applied row. Once such a payroll
            // is final, not_held_any_more in balance.cpp relies on that missing row to stop
            // holding this part.
            if (const auto line = line_of(conn, run_id, emp_id);
                line && line->integer("ts_used") == 1)
                continue;
            const auto emp = employee(conn, company.integer("id"), emp_id);
            const Portion p = portion(company, req, ps, pe, &conn, emp ? &*emp : nullptr);
            const double amount = db::number_or_zero(req, "amount");
            // Counts what all payrolls except void ones have taken, in the request's own unit, so
            // voiding a payroll makes its part available again.
            const double left = r4(amount - applied_amount(conn, rid));
            // The last portion takes the remainder, so rounded parts still add up to the request:
            // 10 hours in thirds goes in as 3.3333, 3.3333 and 3.3334. The min below keeps the
            // other portions from going over what is left.
            double part = p.last ? left : p.part;
            part = std::min(part, left);
            if (part <= 0.0)
                continue;
            const std::string kind = db::column_text(req, "kind");
            std::optional<double> hours;
            // Day kinds are counted in days but paid in hours, using the employee's daily hours on
            // the request's first date: half a day at 8 hours gives 4. If that comes to 0, no
            // applied row is written, so a later pass can try again.
            if (is_day_kind(kind)) {
                const double usual =
                    emp ? holidays::daily_hours(conn, company, *emp,
                                                dates::parse_date(req.text("start_date")))
                              .hours
                        : 0.0;
                hours = rounding::r4_times(part, usual);
                if (*hours <= 0.0)
                    continue;
            }
            add_to_inputs(conn, run_id, emp_id, kind, db::column_text(req, "unit"),
                          hours ? *hours : part);
            // The amount stays in the request's unit because applied_amount sums it against the
            // request; hours is filled for day kinds and null for the rest.
            tx.execute("INSERT INTO time_off_applied (request_id, run_id, amount, hours) "
                       "VALUES (?, ?, ?, ?)",
                       {rid, run_id, part, hours ? db::Value(*hours) : db::Value()});
            // Must follow add_to_inputs, which creates the employee's line if there was none; this
            // update would otherwise match no row.
            if (pay_anyway_here(conn, company, req, ps, pe))
                tx.execute("UPDATE run_inputs SET leave_over_holiday_ok = 1 WHERE run_id = ? AND "
                           "employee_id = ?",
                           {run_id, emp_id});
            added.push_back({req, part, pay_date});
        }
        tx.commit();
    }
    return added;
}

Pass apply_to_run(db::Connection& conn, const db::Row& given_company, std::int64_t run_id,
                  std::optional<std::int64_t> only, bool callins_only,
                  const std::optional<std::string>& token) {
    Pass pass;
    {
        db::Transaction tx(conn);
        // Claimed inside the transaction, so a refusal further down rolls the claim back too and
        // the same form can be sent again after the line is corrected.
        form_token::claim_or_throw(conn, "timeoff_apply", token);
        pass.added = add_to_run(conn, given_company, run_id, only, callins_only);
        if (pass.added.empty())
            form_token::give_back(conn, "timeoff_apply", token); // free to be sent again
        tx.commit();
    }
    // Figuring waits until the transaction block has closed, so a failure there can't undo the
    // added time off; it comes back as text in not_figured.
    if (!pass.added.empty())
        pass.not_figured = engine::compute_after_commit(conn, run_id, "adding time off");
    return pass;
}

bool pay_anyway_here(db::Connection& conn, const db::Row& company, const db::Row& r, dates::Date ps,
                     dates::Date pe) {
    if (!flag_set(r, "pay_anyway"))
        return false;
    const std::string kind = db::column_text(r, "kind");
    if (kind != "vacation" && kind != "sick")
        return false;
    // Only the days shared by the request and the period count: a request from the 28th to the
    // 5th, against a period starting on the 1st, is checked from the 1st to the 5th.
    const dates::Date from = std::max(dates::parse_date(db::column_text(r, "start_date")), ps);
    const dates::Date to = std::min(dates::parse_date(db::column_text(r, "end_date")), pe);
    if (to < from)
        return false;
    const auto emp = employee(conn, company.integer("id"), r.integer("employee_id"));
    return emp && !paid_holidays_for(&conn, company, *emp, from, to).empty();
}

// For day kinds `amount` is in hours, for the others in the request's unit. In the sick and
// vacation columns, taking out more than the column holds stops at 0: 4 hours less 6 leaves 0.
void add_to_inputs(db::Connection& conn, std::int64_t run_id, std::int64_t emp_id,
                   std::string_view kind, std::string_view unit, double amount) {
    // Unpaid time changes no leave column and creates no line, though add_to_run still records it
    // as applied.
    if (kind == UNPAID)
        return;
    // Taking time off back out never puts anyone on the payroll: no line is made for it and a
    // line left out stays out.
    const bool adding = amount > 0.0;
    auto line = line_of(conn, run_id, emp_id);
    if (!line) {
        if (!adding)
            return;
        conn.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)",
                     {run_id, emp_id});
        // Read again after the insert because the unit helpers below need the stored row.
        line = line_of(conn, run_id, emp_id);
    }
    if (is_day_kind(kind)) {
        holidays::add_time_off_hours(conn, run_id, emp_id, amount);
    } else {
        // The name is joined into the SQL text, since a column can't be bound as a parameter; it
        // only takes the three fixed values set below.
        std::string column;
        if (kind == "sick") {
            sick_days_to_hours(conn, *line, run_id, emp_id);
            column = "sick_hours";
        } else if (kind == "vacation" && unit == "weeks") {
            // Typed days must become weeks before the weeks are added, as the helper overwrites
            // vacation_weeks.
            vacation_days_to_weeks(conn, *line, run_id, emp_id);
            column = "vacation_weeks";
        } else if (kind == "vacation") {
            vacation_to_hours(conn, *line, run_id, emp_id);
            column = "vacation_hours";
        } else {
            // An unknown kind may already have had a line inserted above, so the caller's
            // transaction has to roll back to remove it.
            throw std::invalid_argument("Unknown time-off kind: " + std::string(kind));
        }
        // The rounding stays in SQL: stored leave has always been rounded by the database.
        conn.execute("UPDATE run_inputs SET " + column + " = MAX(0, ROUND(COALESCE(" + column +
                         ", 0) + ?, 4)) WHERE run_id = ? AND employee_id = ?",
                     {amount, run_id, emp_id});
    }
    // Covers every paid kind, so a line that had been left out is included again once time off is
    // added to it.
    if (adding)
        conn.execute("UPDATE run_inputs SET include = 1 WHERE run_id = ? AND employee_id = ?",
                     {run_id, emp_id});
}

} // namespace tw::timeoff
