/*
 * Creates a draft payroll with one input row per employee and fills in the starting hours. The run
 * row, the input rows and the first hours are written in one transaction, so they appear together
 * or not at all. A payroll other than a bonus one then goes through rework_lines after the commit.
 * A failure there leaves the draft in place and is reported with its id. Hooks, when set, take the
 * place of two of the steps.
 */
#include "engine/run/setup.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/line/prefill.hpp"
#include "engine/run/copy_last.hpp"
#include "engine/run/paid_elsewhere_apply.hpp"
#include "engine/run/timesheet.hpp"
#include "store/audit.hpp"
#include "store/form_token.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidaypay/rows.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::engine {
namespace {

// Returns the id of a draft that a new payroll would repeat, or nothing. Drafts with
// replaces_run_id set are passed over, so one of those never blocks a new payroll for the same
// period.
std::optional<std::int64_t> open_duplicate(db::Connection& conn, const NewRun& a) {
    std::string sql = "SELECT id FROM payroll_runs WHERE company_id=? AND status='draft' AND "
                      "replaces_run_id IS NULL AND COALESCE(NULLIF(run_type,''),'regular')=? AND "
                      "period_start=? AND period_end=?";
    db::Params params{a.company_id, a.run_type, a.period_start, a.period_end};
    if (a.run_type == "regular") {
        // A stored NULL or empty group compares as 0, and a request without a group compares as
        // paygroups::MAIN.
        sql += " AND COALESCE(NULLIF(pay_group_id,''),0)=?";
        params.push_back(a.pay_group_id.value_or(paygroups::MAIN));
    } else {
        // Bonus payrolls of one period may differ by pay date; a retry has the same one.
        sql += " AND pay_date=?";
        params.push_back(a.pay_date);
        if (a.pay_group_id) {
            sql += " AND pay_group_id=?";
            params.push_back(*a.pay_group_id);
        } else {
            // In SQL "= NULL" is never true, so a payroll without a group needs its own test to
            // find its duplicate.
            sql += " AND pay_group_id IS NULL";
        }
    }
    auto row = conn.query_one(sql + " LIMIT 1", params);
    if (!row)
        return std::nullopt;
    return row->integer("id");
}

} // namespace

// One set of hooks for the whole program, built on the first call. It is returned by reference, so
// what a caller assigns stays in force for later payrolls.
RunSetupHooks& run_setup_hooks() {
    static RunSetupHooks hooks;
    return hooks;
}

// The message shown to the user names the draft but not the cause, which is kept separately in
// cause_.
RunSetupIncomplete::RunSetupIncomplete(std::int64_t run_id, const std::string& cause)
    : UserError("Draft payroll #" + std::to_string(run_id) +
                " was created, but setting up its hours did not finish. Check its hours before "
                "you calculate it."),
      run_id_(run_id), cause_(cause) {}

// Runs the steps that adjust hours already on the lines, each working on the rows as the one
// before left them, so their order matters. The notes come from the built-in paid-elsewhere step;
// with the hook set, the list is empty.
std::vector<std::string> rework_lines(db::Connection& conn, const db::Row& co_row,
                                      std::int64_t run_id, std::optional<double> per_week) {
    std::vector<std::string> notes;
    if (run_setup_hooks().apply_paid_elsewhere)
        run_setup_hooks().apply_paid_elsewhere(conn, co_row, run_id, per_week);
    else
        notes = apply_paid_elsewhere(conn, co_row, run_id, per_week);
    // Holidays are applied only with hol_auto_apply on and something to apply: chosen holidays,
    // the float payout or the automatic birthday.
    if (db::flag(co_row, "hol_auto_apply", true) &&
        (!holidays::chosen(conn, co_row).empty() || db::flag(co_row, "float_payout", false) ||
         holidays::bday_auto(co_row)))
        holidays::apply_to_run(conn, co_row, run_id);
    reflow_schedule(conn, co_row, run_id);
    apply_timesheet(conn, co_row, run_id);
    return notes;
}

std::int64_t create_run(db::Connection& conn, const NewRun& args) {
    // The function commits its own transaction, and its error path rolls back whatever is open, so
    // a caller's unfinished work must not be on this connection.
    if (conn.in_transaction())
        throw std::logic_error("create_run commits its own work; call it outside a transaction");
    NewRun a = args;
    // Copying the last payroll works on top of the schedule's hours, so it turns the schedule on.
    // For other payroll types the request is quietly dropped.
    if (a.copy_last && a.run_type == "regular")
        a.use_schedule = true;
    else
        a.copy_last = false;
    if (std::none_of(RUN_TYPES.begin(), RUN_TYPES.end(),
                     [&](const auto& t) { return t.first == a.run_type; }))
        throw UserError("Unknown payroll type.");
    // Only a regular payroll gets the main group by default. A bonus payroll without a group keeps
    // none, which is stored as NULL.
    if (a.run_type == "regular" && !a.pay_group_id)
        a.pay_group_id = paygroups::MAIN;
    auto company = db::get_company(conn, a.company_id);
    if (!company)
        throw UserError("That company doesn't exist.");
    if (a.pay_group_id && *a.pay_group_id != paygroups::MAIN &&
        !paygroups::get_group(conn, *company, *a.pay_group_id))
        throw UserError("That pay group doesn't exist.");
    const bool bonus = a.run_type == "bonus";
    const Date ps = parse_date(a.period_start), pe = parse_date(a.period_end);

    std::int64_t run_id = 0;
    db::Row co_row;
    {
        // The form token is claimed inside the transaction, so a later throw gives the claim back
        // and the same form can be sent again.
        db::Transaction tx(conn);
        form_token::claim_or_throw(conn, "payroll", a.once_token);
        // The delete must hit exactly one row: a draft of this company that is not itself a
        // replacement. It comes before the duplicate check, which would otherwise find the very
        // draft being replaced.
        if (a.replace_draft &&
            tx.execute("DELETE FROM payroll_runs WHERE id=? AND company_id=? AND status='draft' "
                       "AND COALESCE(NULLIF(replaces_run_id,''),0)=0",
                       {*a.replace_draft, a.company_id}) != 1)
            throw DraftNotReplaceable("That draft payroll is no longer a draft, so it was not "
                                      "replaced. Nothing was changed.");
        if (open_duplicate(conn, a))
            throw UserError("A draft payroll for this period is already open. Open it from the "
                            "payroll list, or delete it first.");
        db::Value gid = a.pay_group_id ? db::Value(*a.pay_group_id) : db::Value();
        // Nobody has calculated it yet: its preparer is named by the first Calculate, or by the
        // first Finalize click, which the two-person rule then holds to that person.
        tx.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                   "run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?)",
                   {a.company_id, a.period_start, a.period_end, a.pay_date, a.run_type, gid});
        run_id = conn.last_insert_rowid();
        // Zero hours leave first_fill empty, and the later hour steps are skipped for a bonus
        // payroll.
        if (bonus) {
            a.defaults_hours = 0.0;
            a.use_schedule = false;
        }
        const std::string first_fill =
            a.defaults_hours != 0 ? pieces_text({a.defaults_hours, a.defaults_hours}) : "";
        auto [member, member_params] = paygroups::member_sql(a.pay_group_id, "e");
        std::string sql = "INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2, "
                          "sched_last) SELECT ?, e.id, ?, ?, ? FROM employees e WHERE "
                          "e.company_id=? AND e.active=1" +
                          member;
        // Values must follow the order of the question marks: four for the SELECT list, the
        // company, the group's own, then the period dates added below.
        db::Params params{run_id, a.defaults_hours, a.defaults_hours, first_fill, a.company_id};
        params.insert(params.end(), member_params.begin(), member_params.end());
        // Someone hired on the last day or leaving on the first day still gets a line. A bonus
        // payroll skips this test and takes in every active employee of the group.
        if (!bonus) {
            // Employed during the period; a hire date with a time after it counts as its day.
            sql += " AND (COALESCE(e.hire_date,'')='' OR substr(e.hire_date,1,10)<=?)"
                   " AND (COALESCE(e.term_date,'')='' OR e.term_date>=?)";
            params.push_back(a.period_end);
            params.push_back(a.period_start);
        }
        tx.execute(sql, params);
        const db::Row run = *get_run(conn, run_id);
        co_row = paygroups::company_for_run(conn, run, *company);

        if (!bonus) {
            const Company co = read_company(co_row);
            // The same hours for everyone apply only without the schedule, which would overwrite
            // them.
            const bool fill_same = a.defaults_hours != 0 && !a.use_schedule;
            if (fill_same || a.use_schedule) {
                const int wws = timeclock::workweek_setting(conn, co_row).day;
                auto emps = conn.query("SELECT e.* FROM employees e JOIN run_inputs ri ON "
                                       "ri.employee_id=e.id WHERE ri.run_id=? ORDER BY e.id",
                                       {run_id});
                // Other companies keep the two equal weeks the INSERT wrote; here the hours are
                // split into pieces by each employee's workdays.
                if (fill_same && co.multi())
                    for (const auto& emp : emps)
                        write_pieces(conn, co, run_id, emp.integer("id"),
                                     week_pieces(co, timeclock::workdays_for(co_row, emp), ps, pe,
                                                 a.defaults_hours, wws));
                if (a.use_schedule) {
                    for (const auto& emp : emps) {
                        const Prefill p = schedule_prefill(conn, co_row, emp, ps, pe);
                        // With no pieces the two week totals serve as the base, so the marks below
                        // have one form to work from.
                        std::vector<double> base =
                            p.pieces.empty() ? std::vector<double>{p.wk1, p.wk2} : p.pieces;
                        double sum = 0;
                        for (double x : base)
                            sum += x;
                        // Weeks of 32 and 0 sum to 32 and are recorded; 0 and 0 leave the marks
                        // empty, as for a line that was never filled.
                        const std::string marks = sum != 0 ? pieces_text(base) : "";
                        // Both marks start out equal, since nothing has yet changed the hours the
                        // schedule gave.
                        tx.execute("UPDATE run_inputs SET hours_wk1=?, hours_wk2=?, "
                                   "week_hours=?, sched_base=?, sched_last=? WHERE run_id=? "
                                   "AND employee_id=?",
                                   {p.wk1, p.wk2, p.pieces.empty() ? "" : pieces_text(p.pieces),
                                    marks, marks, run_id, emp.integer("id")});
                    }
                }
            }
            // Gives evenly filled lines the same equal pair of marks. It runs after write_pieces,
            // and lines with an empty sched_last are left alone.
            if (fill_same)
                tx.execute("UPDATE run_inputs SET sched_base=sched_last WHERE run_id=? AND "
                           "COALESCE(sched_last,'')<>''",
                           {run_id});
            // Still inside the transaction, so a copy that throws takes the new draft with it.
            if (a.copy_last) {
                if (run_setup_hooks().copy_last_payroll)
                    run_setup_hooks().copy_last_payroll(conn, co_row, run_id);
                else
                    copy_last_payroll(conn, co_row, run_id);
            }
        }
        // The entry commits together with the draft, so a failed log means no payroll. When a
        // draft is replaced, no entry is written here.
        if (!a.replace_draft) {
            audit::Entry entry;
            entry.company_id = a.company_id;
            entry.entity = "payroll";
            entry.entity_id = run_id;
            entry.note = "Draft payroll #" + std::to_string(run_id) + " created for " +
                         a.period_start + " to " + a.period_end + ", pay date " + a.pay_date;
            audit::log_or_throw(conn, "payroll", entry);
        }
        tx.commit();
    }
    if (bonus)
        return run_id;

    // The draft is already committed, so an error can't undo it. The exception carries the run id
    // to let the caller lead the user to that draft.
    try {
        // No weekly figure is passed when the hours came from the schedule; otherwise the default
        // hours go along, even when they are 0.
        rework_lines(conn, co_row, run_id,
                     a.use_schedule ? std::nullopt : std::optional<double>(a.defaults_hours));
    } catch (const std::exception& e) {
        if (conn.in_transaction())
            conn.rollback(); // a step's half-done work never rides along with a later commit
        log_line(std::string("Setting up draft payroll #") + std::to_string(run_id) +
                 " stopped: " + e.what());
        throw RunSetupIncomplete(run_id, e.what());
    }
    return run_id;
}

} // namespace tw::engine
