#include "engine/run/compute.hpp"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/stored_json.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/corrections/paid_with.hpp"
#include "engine/leave/esta.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/line/corrections.hpp"
#include "engine/line/line.hpp"
#include "engine/line/pay_line.hpp"
#include "engine/line/prefill.hpp"
#include "engine/line/run_reads.hpp"
#include "engine/rules/garnish.hpp"
#include "engine/run/payable.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidays/settings.hpp"

namespace tw::engine {
namespace {

const char* const NOT_DRAFT = "Only draft payrolls can be recalculated.";

// The payroll's status a computation accepts: a draft, or the claimed run when finalizing.
void require_status(const std::optional<db::Row>& run, bool finalizing) {
    if (!run || run->text("status") != (finalizing ? "finalizing" : "draft"))
        throw UserError(NOT_DRAFT);
}

// A correction pays each check again with what it was paid with, not with the employee's record
// of today: the terms saved on the draft's line (from the voided check, or as the owner changed
// them) go in place of the record's.
void put_paid_with(db::Row& rec) {
    if (!rec.has("paid_with"))
        return;
    std::optional<paid_with::Terms> terms;
    try {
        terms = paid_with::from_stored(rec.text("paid_with"));
    } catch (const std::invalid_argument&) {
        throw UserError("What " + rec.text("first_name") + " " + rec.text("last_name") +
                        "'s corrected check was paid with can't be read. Save it again under "
                        "\"What each check was paid with\" on this payroll.");
    }
    if (terms)
        paid_with::put_on(rec, *terms);
}

// Rows of a query over the included employees, grouped by employee_id (the query's order kept).
std::map<std::int64_t, db::Rows> by_employee(db::Rows rows) {
    std::map<std::int64_t, db::Rows> out;
    for (auto& r : rows)
        out[r.integer("employee_id")].push_back(std::move(r));
    return out;
}

} // namespace

void compute_run(db::Connection& conn, std::int64_t run_id, bool finalizing) {
    auto run = get_run(conn, run_id);
    require_status(run, finalizing);
    const std::string pay_date = run->text("pay_date");

    // A correction is figured with the holiday settings of the payroll it corrects.
    db::Row company = holidays::settings_for_run(paygroups::company_for_run(conn, *run), *run);
    const bool own_frequency =
        !paygroups::run_group(*run) && paygroups::has_groups(conn, run->integer("company_id"));
    std::map<std::int64_t, db::Row> group_companies;

    if (!finalizing)
        reflow_schedule(conn, company, run_id);

    const taxtables::TableRecord tt = taxtables::table_for_date(conn, pay_date);
    const dates::Date as_of = dates::parse_date(pay_date.substr(0, 10));
    esta_refresh(conn, company, tt.data, as_of);
    const SickPolicy policy = sick_policy(conn, company, tt.data, as_of);

    // From here every line is replaced together, under the write lock: another window's claim
    // or Calculate either happened before (and is seen by the status read again here) or waits.
    db::Transaction tx(conn);
    run = get_run(conn, run_id);
    require_status(run, finalizing);
    // What every line asks of the employer's companies and people and of the company's workweek
    // is read once for the whole payroll: nothing written below changes it.
    const employer::ReadMemo employer_reads(conn);
    const timeclock::WorkweekMemo workweek_reads(conn);
    const RunReads reads = read_run(conn, *run, company);

    tx.execute("DELETE FROM garnish_lines WHERE pay_line_id IN "
               "(SELECT id FROM pay_lines WHERE run_id=?)",
               {run_id});
    tx.execute("DELETE FROM garnish_lines WHERE pay_line_id NOT IN (SELECT id FROM pay_lines)");
    tx.execute("DELETE FROM correction_lines WHERE run_id=?", {run_id});
    tx.execute("DELETE FROM correction_lines WHERE pay_line_id NOT IN (SELECT id FROM pay_lines)");
    tx.execute("DELETE FROM pay_lines WHERE run_id=?", {run_id});
    // The holiday settings these lines are figured with stay with the payroll.
    tx.execute("UPDATE payroll_runs SET hol_settings=? WHERE id=? AND "
               "COALESCE(replaces_run_id, 0)=0",
               {holidays::settings_snapshot(company), run_id});

    db::Rows inputs = conn.query("SELECT ri.*, e.* FROM run_inputs ri "
                                 "JOIN employees e ON e.id=ri.employee_id "
                                 "WHERE ri.run_id=? AND ri.include=1 "
                                 "ORDER BY e.last_name, e.first_name, e.id",
                                 {run_id});
    // Every included employee's deductions and bank accounts, read once for the whole payroll.
    auto deductions = by_employee(conn.query("SELECT d.* FROM deductions d "
                                             "JOIN run_inputs ri ON ri.employee_id=d.employee_id "
                                             "WHERE ri.run_id=? AND ri.include=1 "
                                             "ORDER BY d.employee_id, d.id",
                                             {run_id}));
    auto banks = by_employee(conn.query("SELECT b.* FROM bank_accounts b "
                                        "JOIN run_inputs ri ON ri.employee_id=b.employee_id "
                                        "WHERE ri.run_id=? AND ri.include=1 "
                                        "ORDER BY b.employee_id, b.priority, b.id",
                                        {run_id}));
    const db::Rows none;

    const bool correction = db::number_or_zero(*run, "replaces_run_id") != 0;
    LineCache cache;
    for (db::Row& rec : inputs) {
        const std::int64_t emp_id = rec.integer("employee_id");
        rec.at("id") = emp_id;
        if (correction)
            put_paid_with(rec);
        const auto d = deductions.find(emp_id);
        const auto b = banks.find(emp_id);
        // the company row is wide: a line of the main group takes it as it is, uncopied
        std::optional<db::Row> group_company;
        if (own_frequency)
            group_company = paygroups::company_for_employee(conn, company, rec, group_companies);
        const db::Row& line_company = group_company ? *group_company : company;
        const LineArgs args{conn,
                            line_company,
                            rec,
                            rec,
                            *run,
                            tt,
                            policy,
                            d == deductions.end() ? none : d->second,
                            b == banks.end() ? none : b->second,
                            &cache,
                            false,
                            &reads};
        const LineResult result = payable_line(rec.text("first_name") + " " + rec.text("last_name"),
                                               [&] { return compute_line(args); });

        PayLineRow row;
        row.run_id = run_id;
        row.employee_id = emp_id;
        row.city_name = result.city_name;
        row.tax_table_id = tt.id;
        row.tax_table_version = tt.version;
        row.detail = stored_json::dumps(result.detail);
        row.figures = result.line;
        // What this check is paid with, for a correction of it later.
        row.paid_with = paid_with::to_stored(paid_with::of_employee(rec));
        const std::int64_t line_id = insert_pay_line(conn, row);

        if (const auto g = result.detail.find("garnish");
            g != result.detail.end() && g->is_array() && !g->empty())
            garnish::save_lines(conn, line_id, *g);
        if (const auto c = result.detail.find("corrections");
            c != result.detail.end() && c->is_array() && !c->empty())
            corrections::save_lines(conn, line_id, run_id, emp_id, *c);
    }
    tx.commit();
}

EmpExtras emp_extras(db::Connection& conn, std::int64_t emp_id) {
    return {conn.query("SELECT * FROM deductions WHERE employee_id=? ORDER BY id", {emp_id}),
            conn.query("SELECT * FROM bank_accounts WHERE employee_id=? ORDER BY priority, id",
                       {emp_id})};
}

std::string after_commit(std::int64_t run_id, const std::function<void()>& work,
                         std::string_view after, std::string_view unexpected) {
    try {
        work();
        return "";
    } catch (const UserError& e) {
        return e.what();
    } catch (const taxtables::NoTaxTable& e) {
        return e.what();
    } catch (const std::exception& e) {
        log_line("Figuring draft payroll #" + std::to_string(run_id) + " after " +
                 std::string(after) + " stopped: " + e.what());
        return std::string(unexpected);
    }
}

std::string compute_after_commit(db::Connection& conn, std::int64_t run_id,
                                 std::string_view after) {
    return after_commit(
        run_id, [&] { compute_run(conn, run_id); }, after);
}

Recomputed recompute_drafts(db::Connection& conn, std::int64_t emp_id) {
    Recomputed out;
    const auto runs = conn.query("SELECT DISTINCT r.id FROM payroll_runs r "
                                 "JOIN pay_lines l ON l.run_id = r.id "
                                 "WHERE r.status = 'draft' AND l.employee_id = ? ORDER BY r.id",
                                 {emp_id});
    for (const auto& r : runs) {
        ++out.found;
        try {
            compute_run(conn, r.integer("id"));
        } catch (const std::exception&) {
            // The draft stays as it was; the caller tells the user some drafts weren't figured.
            ++out.failed;
            log_ignored("Figuring draft payroll " + std::to_string(r.integer("id")) + " again");
        }
    }
    return out;
}

std::string unfigured_warning(int failed) {
    if (failed <= 0)
        return "";
    const bool one = failed == 1;
    return std::to_string(failed) + " draft payroll" + (one ? "" : "s") +
           " could not be figured again. Open " + (one ? "it" : "them") +
           " and press Calculate to see why.";
}

} // namespace tw::engine
