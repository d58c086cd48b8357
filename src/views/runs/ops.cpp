#include "views/runs/ops.hpp"

#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "backup/backup.hpp"
#include "backup/safety.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/leave/esta.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "engine/prior/imported_plan.hpp"
#include "engine/rules/timebank.hpp"
#include "engine/rules/tip_tax.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/delete_final.hpp"
#include "engine/run/void.hpp"
#include "engine/run/workweek_check.hpp"
#include "store/form_token.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "views/runs/bank.hpp"
#include "views/runs/boxes.hpp"
#include "views/runs/list.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/runs_sig.hpp"

namespace tw::views::runs {

namespace {

const std::string GIVEN_OUT_NOT_DELETED =
    std::string("The payroll was not deleted: its paychecks were already given out, so type the "
                "reason and tick \"") +
    engine::DELETE_GIVEN_OUT_TICK + ".\"";

std::string numbers_text(const std::vector<std::int64_t>& numbers) {
    std::vector<std::string> out;
    for (auto n : numbers)
        out.push_back(std::to_string(n));
    return text::join(out, ", ");
}

// One change-history row about the payroll, written after its change was committed.
void history(web::Request& rq, std::int64_t run_id, const std::string& note) {
    payroll_history(*rq.g.conn, rq.g.company->integer("id"), run_id, note);
}

std::string run_page(web::Request& rq, std::int64_t run_id) {
    return rq.url_for("runs.edit_run", {{"run_id", run_id}});
}

// What the second of two identical delete posts is told: the first one's outcome.
const char* const WAS_DELETED = "This payroll was deleted.";

// Whether the payroll is gone although the company's change history knows it: a delete got
// there first (a double click, or a second window), so the post answers that, not "not found".
bool was_deleted(db::Connection& conn, std::int64_t company_id, std::int64_t run_id) {
    if (conn.query_one("SELECT 1 FROM payroll_runs WHERE id=?", {run_id}))
        return false;
    return conn
        .query_one("SELECT 1 FROM change_log WHERE company_id=? AND entity='payroll' AND "
                   "entity_id=? LIMIT 1",
                   {company_id, run_id})
        .has_value();
}

web::Response answer_deleted(web::Request& rq) {
    rq.flash(WAS_DELETED, "info");
    return web::redirect(rq.url_for("runs.list_runs"));
}

bool is_delete(const std::string& action) {
    return action == "delete" || action == "delete_final" || action == "remove_imported";
}

// Figures again every draft that pays these employees; answers how many could not be figured.
int refigure_drafts(db::Connection& conn, const std::vector<std::int64_t>& emps) {
    int failed = 0;
    for (auto emp : emps)
        failed += engine::recompute_drafts(conn, emp).failed;
    return failed;
}

// The warning for drafts left as they were, so a stale draft is never taken as figured.
void warn_unfigured(web::Request& rq, int failed) {
    if (failed > 0)
        rq.flash(engine::unfigured_warning(failed), "warning");
}

web::Response delete_final(web::Request& rq, const db::Row& run) {
    const std::int64_t company_id = run.integer("company_id");
    auto& conn = *rq.g.conn;
    const std::int64_t run_id = run.integer("id");
    const std::string back = run_page(rq, run_id) + "#corrections";
    if (const std::string why = engine::delete_final_block(conn, run); !why.empty()) {
        rq.flash(why, "error");
        return web::redirect(back);
    }
    const auto& form = rq.form();
    const std::string reason = squeeze(form.get_or("del_reason"), std::string::npos);
    const bool given_out_ok = !form.get_or("del_given_out_ok").empty();
    // Asked before the backup, so a refused request writes none.
    const auto given = engine::delete_given_out(conn, run_id);
    if (given.any && (reason.empty() || !given_out_ok)) {
        rq.flash(GIVEN_OUT_NOT_DELETED, "error");
        return web::redirect(back);
    }
    const bool ticked = made_ask::ticked(rq);
    if (const std::string why = made_ask::refusal(
            rq, DELETE_ACTION, madeforms::of_payroll(conn, company_id, run_id), ticked);
        !why.empty()) {
        rq.flash(why, "error");
        return web::redirect(back);
    }

    std::string backup_path;
    if (rq.g.company->integer("is_demo") == 0) {
        try {
            backup_path = backup::safety_backup(
                conn, rq.app.db_path(), "before-deleting-payroll-" + std::to_string(run_id));
        } catch (const std::exception& e) {
            // Whatever stopped the backup, the step that can't be undone waits for one.
            rq.flash("The payroll was not deleted: Tallyworth couldn't make a backup first (" +
                         backup::failure_reason(e) +
                         "). Check the backup folder in Backup settings.",
                     "error");
            return web::redirect(back);
        }
    }

    const auto lines =
        conn.query("SELECT employee_id, gross, net FROM pay_lines WHERE run_id=?", {run_id});
    double gross = 0, net = 0;
    std::set<std::int64_t> employees;
    for (const auto& l : lines) {
        gross += db::number_or_zero(l, "gross");
        net += db::number_or_zero(l, "net");
        employees.insert(l.integer("employee_id"));
    }

    engine::DeleteResult done;
    madeforms::Changes changed;
    std::optional<engine::WeekScope> scope;
    engine::WeeksPaidWrong weeks_before;
    try {
        // Forms made since the page was read are asked about under the delete's own lock.
        scope = engine::week_scope(conn, run_id);
        weeks_before = engine::weeks_paid_wrong(conn, scope);
        done = engine::delete_final_run(
            conn, run_id, reason, given_out_ok,
            backup_path.empty() ? "" : std::filesystem::path(backup_path).filename().string(),
            [&](db::Connection& c) {
                changed = madeforms::of_payroll(c, company_id, run_id);
                made_ask::ask(rq, DELETE_ACTION, changed, ticked);
            });
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(back);
    }

    const std::string paid = dates::us(run.text("pay_date"));
    std::vector<std::string> emailed;
    for (const auto& e : given.emails)
        emailed.push_back(e.name);
    history(
        rq, run_id,
        "Payroll #" + std::to_string(run_id) + " paid " + paid + " deleted (entered by mistake): " +
            text::counted(static_cast<long long>(lines.size()), "paycheck") + ", gross " +
            money::dollars(gross) + ", net " + money::dollars(net) +
            (reason.empty() ? "" : "; reason: " + reason) +
            (done.retired.empty() ? "" : "; check numbers retired: " + numbers_text(done.retired)) +
            (emailed.empty() ? "" : "; stubs already emailed to: " + text::join(emailed, ", ")) +
            (backup_path.empty() ? "" : "; backup made just before: " + backup_path));

    const int unfigured = refigure_drafts(conn, {employees.begin(), employees.end()});

    std::string message = "Payroll #" + std::to_string(run_id) + " (paid " + paid +
                          ") deleted with its " +
                          text::counted(static_cast<long long>(lines.size()), "paycheck") +
                          ". Enter it again with New payroll.";
    if (!done.given_back.empty())
        message += std::string(" Check number") + (done.given_back.size() == 1 ? "" : "s") + " " +
                   numbers_text(done.given_back) + " will be given again.";
    if (!done.retired.empty()) {
        const bool one = done.retired.size() == 1;
        message += std::string(" Check number") + (one ? "" : "s") + " " +
                   numbers_text(done.retired) + (one ? " is" : " are") +
                   " retired: " + (one ? "it is" : "they are") +
                   " never given out again, and the check register shows " + (one ? "it" : "them") +
                   " as deleted with this payroll.";
    }
    if (!backup_path.empty())
        message += " A backup made just before is in " + backup_path + ".";
    rq.flash(message, "success");
    // Its hours left the workweeks it shared: a payroll that paid their overtime is named.
    if (const std::string wrong = engine::paid_wrong_said(
            engine::newly_paid_wrong(weeks_before, engine::weeks_paid_wrong(conn, scope)));
        !wrong.empty())
        rq.flash(wrong + " A payroll entered again for these days counts them.", "warning");
    made_ask::say_done(rq, changed);
    warn_unfigured(rq, unfigured);
    return web::redirect(rq.url_for("runs.list_runs"));
}

web::Response remove_imported(web::Request& rq, const db::Row& run) {
    auto& conn = *rq.g.conn;
    const std::int64_t run_id = run.integer("id");
    imported::RemovedRun removed;
    // The old program's checks count on the W-2s and returns of their year: those already made
    // are asked about under the removal's own lock.
    madeforms::Changes changed;
    const bool ticked = made_ask::ticked(rq);
    try {
        removed =
            imported::remove_run(conn, rq.g.company->integer("id"), run_id, [&](db::Connection& c) {
                changed = madeforms::of_payroll(c, rq.g.company->integer("id"), run_id);
                made_ask::ask(rq, REMOVE_IMPORTED_ACTION, changed, ticked);
            });
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(run_page(rq, run_id));
    }
    const int unfigured = refigure_drafts(conn, removed.employees);
    rq.flash("Old-program payroll #" + std::to_string(run_id) +
                 " removed with its checks. Upload the file again to put them back.",
             "success");
    made_ask::say_done(rq, changed);
    if (!removed.later_dates.empty()) {
        // The earliest six are enough to send the user to the right paychecks.
        std::vector<std::string> shown;
        for (const auto& d : removed.later_dates) {
            if (shown.size() == 6)
                break;
            shown.push_back(dates::us(d));
        }
        rq.flash(imported::removed_note(text::join(shown, ", ")), "warning");
    }
    warn_unfigured(rq, unfigured);
    return web::redirect(rq.url_for("runs.list_runs"));
}

web::Response payroll_action(web::Request& rq) {
    const std::string action = rq.view_args.count("action") ? rq.view_args.at("action") : "";
    auto loaded = load_run(rq, rq.arg_int("run_id"));
    if (!loaded) {
        if (is_delete(action) && rq.g.conn && rq.g.company &&
            was_deleted(*rq.g.conn, rq.g.company->integer("id"), rq.arg_int("run_id")))
            return answer_deleted(rq);
        throw web::HttpError(404);
    }
    const db::Row& run = loaded->run;
    const std::int64_t run_id = run.integer("id");
    auto& conn = *rq.g.conn;

    if (action == "remove_imported")
        return remove_imported(rq, run);
    if (action == "delete_final")
        return delete_final(rq, run);
    if (action != "delete")
        if (auto refused = imported_block(rq, run))
            return *refused;

    const auto token = form_token::read(rq.form().get_or(std::string(form_token::FIELD)));
    // The forms already made that voiding changes are asked about under the void's own lock.
    madeforms::Changes changed;
    const bool ticked = made_ask::ticked(rq);
    const auto ask = [&](const madeforms::Action& what) {
        return [&, what](db::Connection& c) {
            changed = madeforms::of_payroll(c, run.integer("company_id"), run_id);
            made_ask::ask(rq, what, changed, ticked);
        };
    };
    try {
        if (action == "void") {
            const auto& form = rq.form();
            const std::string note = form.has("note") ? form.get_or("note") : "voided";
            const auto scope = engine::week_scope(conn, run_id);
            const auto weeks_before = engine::weeks_paid_wrong(conn, scope);
            engine::void_run(conn, run_id, note, token, ask(VOID_ACTION));
            history(rq, run_id, "Payroll #" + std::to_string(run_id) + " voided: " + note);
            rq.flash("Payroll voided. It is excluded from all totals and reports.", "success");
            // Its hours left the workweeks it shared: a payroll that paid their overtime is named.
            if (const std::string wrong = engine::paid_wrong_said(
                    engine::newly_paid_wrong(weeks_before, engine::weeks_paid_wrong(conn, scope)));
                !wrong.empty())
                rq.flash(wrong + " A payroll entered again for these days counts them.", "warning");
            made_ask::say_done(rq, changed);
            for (const auto& row : engine::tip_tax_over_withheld(conn, run_id))
                rq.flash(engine::tip_over_withheld_warning(row, run_id), "warning");
        } else if (action == "correct") {
            const std::int64_t new_id =
                engine::correct_run(conn, run_id, token, ask(CORRECT_ACTION));
            history(rq, run_id,
                    "Payroll #" + std::to_string(run_id) + " voided and copied to #" +
                        std::to_string(new_id) + " to correct it");
            rq.flash("Original payroll voided; an editable copy was created. Fix it and finalize.",
                     "success");
            made_ask::say_done(rq, changed);
            return web::redirect(run_page(rq, new_id));
        } else if (action == "delete" && run.text("status") == "draft") {
            forget_sig(conn, run_id);
            // The payroll put back changes the forms made since it was voided: asked under the
            // lock that puts it back.
            const auto restored = [&](db::Connection& c) {
                changed = madeforms::of_payroll(c, run.integer("company_id"),
                                                run.integer("replaces_run_id"));
                made_ask::ask(rq, RESTORE_ACTION, changed, ticked);
            };
            if (auto oid = restore_original(conn, run, restored)) {
                history(rq, run_id,
                        "Correction draft #" + std::to_string(run_id) + " deleted; payroll #" +
                            std::to_string(*oid) + " is final again, as before Void & correct");
                rq.flash("Correction draft deleted. Payroll #" + std::to_string(*oid) +
                             ", which it was correcting, is final again with its checks, as it "
                             "was before Void & correct.",
                         "success");
                made_ask::say_done(rq, changed);
                return web::redirect(run_page(rq, *oid));
            }
            {
                // Only a draft is deleted: one a Finalize claimed meanwhile stays.
                db::Transaction tx(conn);
                if (tx.execute("DELETE FROM payroll_runs WHERE id=? AND status='draft'",
                               {run_id}) != 1) {
                    if (!conn.query_one("SELECT 1 FROM payroll_runs WHERE id=?", {run_id}))
                        return answer_deleted(rq); // the other click deleted it
                    throw UserError(NO_LONGER_DRAFT);
                }
                tx.commit();
            }
            // The change history keeps the deletion, so a repeated post can be told of it.
            history(rq, run_id, "Draft payroll #" + std::to_string(run_id) + " deleted");
            rq.flash("Draft deleted.", "success");
            return web::redirect(rq.url_for("runs.list_runs"));
        } else if (action == "ach") {
            make_ach(rq, run);
        }
    } catch (const form_token::SentTwice&) {
        // Told so, and sent where the first went: a correction's draft, the voided payroll.
        const bool correct = action == "correct";
        rq.flash(form_once::again(correct ? "correction" : "void"), "info");
        if (const auto copy = correct ? form_token::made(conn, "correct", token) : std::nullopt;
            copy && engine::get_run(conn, *copy))
            return web::redirect(run_page(rq, *copy));
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(run_page(rq, run_id));
}

web::Response leave_out(web::Request& rq) {
    auto loaded = load_run(rq, rq.arg_int("run_id"));
    if (!loaded)
        throw web::HttpError(404);
    const db::Row& run = loaded->run;
    const std::int64_t run_id = run.integer("id");
    const std::int64_t emp_id = rq.arg_int("emp_id");
    auto& conn = *rq.g.conn;
    auto line = conn.query_one("SELECT ri.paid_note, e.first_name, e.last_name FROM run_inputs ri "
                               "JOIN employees e ON e.id=ri.employee_id WHERE ri.run_id=? AND "
                               "ri.employee_id=?",
                               {run_id, emp_id});
    if (run.text("status") != "draft" || !line)
        throw web::HttpError(404);
    const std::string name = line->text("first_name") + " " + line->text("last_name");

    std::string note = line->text("paid_note");
    for (const auto& [id, found] :
         engine::paid_in_finished(conn, run, std::vector<std::int64_t>{emp_id}))
        if (id == emp_id)
            note = engine::paid_elsewhere_head(name, found) + "; left out of this payroll.";
    {
        // Written only while the payroll is still a draft.
        db::Transaction tx(conn);
        if (tx.execute("UPDATE run_inputs SET include=0, paid_note=? WHERE run_id=? AND "
                       "employee_id=? AND EXISTS (SELECT 1 FROM payroll_runs WHERE id=? AND "
                       "status='draft')",
                       {note, run_id, emp_id, run_id}) != 1) {
            rq.flash(NO_LONGER_DRAFT, "error");
            return web::redirect(run_page(rq, run_id));
        }
        // Leaving someone out changes the payroll's people: its changer prepared it.
        name_preparer(tx, run_id, acting_user(rq));
        tx.commit();
    }
    forget_sig(conn, run_id);
    try {
        engine::compute_run(conn, run_id);
    } catch (const taxtables::NoTaxTable& e) {
        rq.flash(e.what(), "error");
    }
    rq.flash(name + " left out of this payroll.", "success");
    return web::redirect(run_page(rq, run_id));
}

} // namespace

std::string note_before_correction(const std::string& note) {
    const std::string words = engine::VOIDED_FOR_CORRECTION;
    auto ends_with = [&](const std::string& tail) {
        return note.size() >= tail.size() &&
               note.compare(note.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with(" " + words))
        return note.substr(0, note.size() - words.size() - 1);
    if (ends_with(words))
        return note.substr(0, note.size() - words.size());
    return note;
}

namespace {

// Under the write lock, with the original counted again: its time bank payouts come back, and
// a payroll finished since may already have paid the same money out.
void refuse_bank_paid_twice(db::Connection& conn, std::int64_t original_id) {
    std::vector<std::string> names;
    for (const auto& r :
         conn.query("SELECT DISTINCT e.id, e.first_name, e.last_name FROM pay_lines "
                    "pl JOIN employees e ON e.id=pl.employee_id WHERE pl.run_id=? "
                    "AND pl.tb_out>0 ORDER BY e.last_name, e.first_name, e.id",
                    {original_id}))
        if (timebank::overdrawn(conn, r.integer("id")) > 0.004)
            names.push_back(r.text("first_name") + " " + r.text("last_name") + "'s");
    if (names.empty())
        return;
    const bool one = names.size() == 1;
    std::string who = names.back();
    if (!one) {
        names.pop_back();
        who = text::join(names, ", ") + " and " + who;
    }
    throw UserError("Payroll #" + std::to_string(original_id) + " can't be brought back: " + who +
                    (one ? " time bank was" : " time banks were") + " paid out again since, so " +
                    (one ? "it" : "they") +
                    " would be paid twice. Void and correct the later payroll first.");
}

// Under the write lock: a payroll of the company finished after the original was voided, and
// paid on or after its pay date, was figured without it (its year-to-date limits, sick time and
// balances); bringing the original back would leave that one's figures counting nothing of it.
void refuse_restore_over_later(db::Connection& conn, const db::Row& original) {
    const auto later = conn.query_one(
        "SELECT id, pay_date FROM payroll_runs WHERE company_id=? AND status='final' AND id<>? "
        "AND pay_date>=? AND finalized_at>=? ORDER BY pay_date, id LIMIT 1",
        {original.integer("company_id"), original.integer("id"), original.text("pay_date"),
         original.text("voided_at")});
    if (!later)
        return;
    throw UserError("Payroll #" + original.text("id") + " can't be brought back: payroll #" +
                    later->text("id") + " (paid " + later->text("pay_date") +
                    ") was finished after it was voided and was figured without it. Finalize "
                    "this correction instead: it pays what payroll #" +
                    original.text("id") + " paid unless you change it.");
}

// Under the write lock, the original already final again: a payroll of the company finished
// while it was voided paid its workweeks without its hours, so bringing it back as it was would
// leave a week's overtime paid wrong. The correction is figured with the week's payrolls.
void refuse_restore_over_workweeks(db::Connection& conn, const db::Row& original,
                                   const std::optional<engine::WeekScope>& scope,
                                   const engine::WeeksPaidWrong& before) {
    const std::string wrong = engine::paid_wrong_said(
        engine::newly_paid_wrong(before, engine::weeks_paid_wrong(conn, scope)));
    if (wrong.empty())
        return;
    throw UserError("Payroll #" + original.text("id") +
                    " can't be brought back as it was: " + wrong +
                    " Finalize this correction instead: it is figured with the other "
                    "payrolls of the week.");
}

} // namespace

std::optional<std::int64_t> restore_original(db::Connection& conn, const db::Row& draft,
                                             const engine::InsideWrite& check) {
    const std::int64_t oid = draft.integer("replaces_run_id");
    if (oid == 0)
        return std::nullopt;
    const std::int64_t copy_id = draft.integer("id");
    db::Row original;
    {
        db::Transaction tx(conn);
        auto found = engine::get_run(conn, oid);
        if (!found || found->text("status") != "void" ||
            found->integer("company_id") != draft.integer("company_id"))
            return std::nullopt;
        original = *found;
        const auto scope = engine::week_scope(conn, oid);
        const auto weeks_before = engine::weeks_paid_wrong(conn, scope);
        // Rows made after the void belong to the copy alone.
        const std::string cutoff =
            original.text("voided_at").empty() ? "9999" : original.text("voided_at");
        if (tx.execute("UPDATE payroll_runs SET status='final', voided_at=NULL, note=? WHERE id=? "
                       "AND status='void'",
                       {note_before_correction(original.text("note")), oid}) != 1)
            return std::nullopt;
        refuse_bank_paid_twice(conn, oid);
        refuse_restore_over_later(conn, original);
        if (check)
            check(conn);
        tx.execute("UPDATE checks SET status='issued', void_reason='', voided_at=NULL WHERE "
                   "run_id=? AND status='void' AND void_reason=?",
                   {oid, std::string(engine::PAYROLL_VOIDED)});
        // Moved back before the copy goes, which would take its applied time off with it.
        tx.execute("UPDATE time_off_applied SET run_id=? WHERE run_id=? AND created_at<=?",
                   {oid, copy_id, cutoff});
        tx.execute("UPDATE time_imports SET run_id=? WHERE run_id=? AND created_at<=?",
                   {oid, copy_id, cutoff});
        // With its hours back where they were worked: its clock rows too.
        refuse_restore_over_workweeks(conn, original, scope, weeks_before);
        // A copy a Finalize claimed meanwhile stays, and so does the void of what it replaces:
        // otherwise both would be paid.
        if (tx.execute("DELETE FROM payroll_runs WHERE id=? AND status='draft'", {copy_id}) != 1)
            throw UserError(NO_LONGER_DRAFT);
        if (auto company = db::get_company(conn, original.integer("company_id")))
            engine::esta_recount_weeks(conn, *company,
                                       dates::parse_date(original.text("period_start")),
                                       dates::parse_date(original.text("period_end")));
        tx.commit();
    }
    engine::refresh_sick_size(conn, original.integer("company_id"), original.text("pay_date"));
    return oid;
}

void register_ops_routes(web::Blueprint& bp) {
    bp.route("/<int:run_id>/leave-out/<int:emp_id>", {"POST"}, "leave_out", leave_out);
    bp.route("/<int:run_id>/<action>", {"POST"}, "run_action", payroll_action);
}

} // namespace tw::views::runs
