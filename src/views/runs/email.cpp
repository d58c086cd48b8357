/*
 * Serves a finalized payroll's pay stub e-mail page, sends the stubs, and clears failed attempts
 * that a later success has overtaken. A GET sets each recipient beside their newest logged
 * attempt, adjusts who is offered, and hands page_view the result to turn into JSON for the
 * template. The POST goes to the same handler, which reads the ticks back by the field names
 * page_view wrote, claims the form and only then calls the mailer. The e-mail log is the state
 * shared by page, send and clearing. Both POST actions end in a redirect, so reloading the page
 * that follows does not post again.
 */
#include "views/runs/email.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "output/mail/mailer.hpp"
#include "store/transaction.hpp"
#include "views/runs/list.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/ticked.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;

LoadedRun loaded_or_404(web::Request& rq) {
    auto loaded = load_run(rq, rq.arg_int("run_id"));
    if (!loaded || !rq.g.conn)
        throw web::HttpError(404);
    return *loaded;
}

std::string back_to_run(web::Request& rq, std::int64_t run_id) {
    return rq.url_for("runs.edit_run", {{"run_id", run_id}}) + "#email";
}

std::string name_of(const db::Row& emp) {
    return emp.text("first_name") + " " + emp.text("last_name");
}

// The page's record: names, addresses and reasons only (no employee row, no SSN).
json page_view(web::Request& rq, const db::Row& run, const std::vector<mailer::Recipient>& rec,
               const std::map<std::int64_t, db::Row>& last, bool retry,
               const std::vector<std::string>& missing) {
    const std::int64_t run_id = run.integer("id");
    json people = json::array();
    json last_view = json::object();
    int eligible = 0;
    // The newest attempt shown: a corrected copy ticked here may go again to whoever was sent
    // one up to it, and a second click of Send finds newer rows and sends nothing twice.
    std::int64_t log_seen = 0;
    // Taken over all of `last`, even attempts of people absent from `rec`: newest ids 9 and 14
    // give 14, and no attempts give 0.
    for (const auto& [emp, row] : last)
        log_seen = std::max(log_seen, row.integer("id"));
    for (const auto& r : rec) {
        const std::int64_t emp = r.employee_id();
        json item = {{"employee_id", emp},
                     {"name", name_of(r.employee)},
                     {"email", r.email},
                     {"eligible", r.eligible},
                     {"reason", r.reason},
                     {"already", r.already ? dates::us(*r.already) : ""},
                     {"can_correct", r.can_correct},
                     {"field", "corrected_" + std::to_string(emp)}};
        // Its last try may have arrived: sent again only when the user ticks it here.
        item["can_resend"] = r.reason == mailer::UNKNOWN_REASON;
        // This name and "corrected_" above must keep the prefixes that resend_ids and
        // corrected_ids look for, or the ticks are lost on the way back.
        item["resend_field"] = "resend_" + std::to_string(emp);
        const auto l = last.find(emp);
        if (l != last.end()) {
            // "failed" here means anything but sent, so an attempt still being sent or with an
            // unknown outcome carries it too.
            json attempt = {{"status", l->second.text("status")},
                            {"error", l->second.text("error")},
                            {"sent_at", views::local_time(l->second.text("sent_at"))},
                            {"to", l->second.text("to_address")},
                            {"failed", l->second.text("status") != "sent"}};
            item["attempt"] = attempt;
            // The same attempt is stored twice, in the person's item and here by employee id, as
            // text because JSON keys are strings.
            last_view[std::to_string(emp)] = attempt;
        }
        // Counts the flags as they stand now, so the caller must have finished turning people
        // ineligible before calling page_view.
        eligible += r.eligible ? 1 : 0;
        people.push_back(item);
    }
    return {{"run",
             {{"id", run_id},
              {"status", run.text("status")},
              {"pay_date", dates::us(run.text("pay_date"))},
              {"period_start", dates::us(run.text("period_start"))},
              {"period_end", dates::us(run.text("period_end"))}}},
            {"rec", people},
            {"last", last_view},
            {"retry", retry},
            {"missing", missing},
            {"has_missing", !missing.empty()},
            {"missing_text", fmt::format("{}", fmt::join(missing, ", "))},
            {"eligible_count", eligible},
            {"log_seen", log_seen},
            {"any_correct",
             std::any_of(rec.begin(), rec.end(), [](const auto& r) { return r.can_correct; })},
            {"any_resend",
             std::any_of(rec.begin(), rec.end(),
                         [](const auto& r) { return r.reason == mailer::UNKNOWN_REASON; })},
            {"urls",
             {{"send", rq.url_for("runs.email_stubs", {{"run_id", run_id}})},
              {"back", back_to_run(rq, run_id)}}}};
}

// Handles both the page and the send. The checks for an imported payroll and for final status come
// before the split, so a direct POST meets them as well as the page does.
web::Response email_stubs(web::Request& rq) {
    const LoadedRun loaded = loaded_or_404(rq);
    const db::Row& run = loaded.run;
    const std::int64_t run_id = run.integer("id");
    if (auto refused = imported_block(rq, run))
        return *refused;
    const bool post = rq.method == "POST";
    // On a POST the form's own "retry" wins over the one in the address, which is used only when
    // the form has none. Only the exact value "1" turns retry on.
    const std::string retry_value =
        post && rq.form().has("retry") ? rq.form().get_or("retry") : rq.args.get_or("retry");
    const bool retry = retry_value == "1";
    if (run.text("status") != "final") {
        rq.flash("Only finalized payrolls can be emailed.", "error");
        return web::redirect(rq.url_for("runs.edit_run", {{"run_id", run_id}}));
    }
    auto& conn = *rq.g.conn;
    const db::Row& company = loaded.company;

    if (!post) {
        auto rec = mailer::recipients(conn, company, run_id);
        const auto last = mailer::last_status(conn, run_id);
        // Changes only this request's copy of the recipients; nothing is written to the log.
        // Someone already ineligible keeps the mailer's reason, and a failed attempt leaves the
        // person on offer in both modes.
        for (auto& r : rec) {
            const auto l = last.find(r.employee_id());
            const std::string status = l == last.end() ? "" : l->second.text("status");
            if (!r.eligible || status == "failed" || (status.empty() && !retry))
                continue;
            if (status == mailer::UNKNOWN) {
                // It may have arrived: the page asks rather than offers it, in both modes.
                r.eligible = false;
                // page_view compares the reason with this same constant to decide whether to show
                // the resend tick, so the text works as a flag and must stay identical.
                r.reason = mailer::UNKNOWN_REASON;
                r.can_correct = false;
                continue;
            }
            // A Send passes over a stub already on its way, so the page doesn't promise one;
            // one already sent can still go again as a corrected copy.
            r.eligible = false;
            r.reason = status == "sending" ? "Being sent now" : "Already sent";
            r.can_correct = !retry && status == "sent";
        }
        return rq.render("run_email.html",
                         page_view(rq, run, rec, last, retry, mailer::smtp_ready(company)));
    }

    // Checked before the form is claimed, so a forgotten tick doesn't use the form up. The
    // redirect carries retry along to reopen the page in the same mode.
    if (rq.form().get_or("confirm").empty()) {
        rq.flash("Tick the confirmation box to send.", "error");
        json values = {{"run_id", run_id}};
        if (retry)
            values["retry"] = "1";
        return web::redirect(rq.url_for("runs.email_stubs", values));
    }
    mailer::SendOptions options;
    options.only_failed = retry;
    options.corrected_ids = corrected_ids(rq.form());
    options.resend_ids = resend_ids(rq.form());
    options.seen_log_id = ticked::seen_log_id(rq.form());
    // Each stub is logged as it goes out, outside any transaction: the form's claim is committed
    // ahead, so the form sent twice sends once, and given back when nothing was attempted.
    form_once::Ahead claim(rq, "stub_email");
    if (!claim.taken()) {
        rq.flash(form_once::again("pay stub e-mail"), "info");
        return web::redirect(back_to_run(rq, run_id));
    }
    try {
        const auto result = mailer::send_run(conn, company, run_id, options);
        // Without made() the claim isn't kept: that covers a run with nothing attempted and an
        // EmailError thrown by send_run, after which the same form can be sent again.
        if (result.count != 0)
            claim.made();
        // A single failed or unknown stub turns the whole message into a warning: 12 sent, 0
        // failed and 1 unknown is a warning, not a success.
        rq.flash(
            fmt::format("Pay stub emails: {} sent, {} failed.{}{}", result.sent, result.failed,
                        result.unknown == 0 ? "" : " " + mailer::unknown_sentence(result.unknown),
                        result.error.empty() ? "" : " " + result.error),
            result.failed != 0 || result.unknown != 0 ? "warning" : "success");
    } catch (const mailer::EmailError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(back_to_run(rq, run_id));
}

web::Response clear_email_failures(web::Request& rq) {
    const LoadedRun loaded = loaded_or_404(rq);
    const std::int64_t run_id = loaded.run.integer("id");
    auto& conn = *rq.g.conn;
    // Deletes an unsent attempt only if the same employee has a sent one with a higher id in this
    // payroll. With 5 failed, 8 sent and 9 failed, row 5 goes and row 9 stays, since nothing was
    // sent after it. Sent rows are never deleted, so the record of what went out remains.
    const int n = db::in_write_transaction(conn, [&](db::Transaction& tx) {
        return tx.execute(
            "DELETE FROM email_log WHERE run_id=? AND company_id=? AND status<>'sent' AND EXISTS "
            "(SELECT 1 FROM email_log s WHERE s.run_id=email_log.run_id AND "
            "s.employee_id=email_log.employee_id AND s.status='sent' AND s.id>email_log.id)",
            {run_id, loaded.company.integer("id")});
    });
    rq.flash(fmt::format("Cleared {} that {} sent later.", text::counted(n, "failed attempt"),
                         n == 1 ? "was" : "were"),
             "success");
    return web::redirect(back_to_run(rq, run_id));
}

} // namespace

// Employee ids ticked for a corrected copy; the page names the box corrected_12 for employee 12.
std::vector<std::int64_t> corrected_ids(const web::MultiDict& form) {
    return ticked::ids(form, "corrected_");
}

std::vector<std::int64_t> resend_ids(const web::MultiDict& form) {
    return ticked::ids(form, "resend_");
}

void register_email_routes(web::Blueprint& bp) {
    // One endpoint answers both methods, so the page's form posts to the address it was read from.
    // Clearing takes POST alone because it deletes rows, which following a link must not do.
    bp.route("/<int:run_id>/email", {"GET", "POST"}, "email_stubs", email_stubs);
    bp.route("/<int:run_id>/email-log/clear", {"POST"}, "clear_email_failures",
             clear_email_failures);
}

} // namespace tw::views::runs
