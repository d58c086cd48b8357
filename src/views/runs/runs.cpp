#include "views/runs/runs.hpp"

#include "core/text.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/paid_elsewhere_apply.hpp"
#include "engine/run/timesheet.hpp"
#include "engine/timeoff/people.hpp"
#include "store/audit.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "views/runs/actions.hpp"
#include "views/runs/bank.hpp"
#include "views/runs/boxes.hpp"
#include "views/runs/checks.hpp"
#include "views/runs/docs.hpp"
#include "views/runs/email.hpp"
#include "views/runs/funding.hpp"
#include "views/runs/list.hpp"
#include "views/runs/new.hpp"
#include "views/runs/ops.hpp"
#include "views/runs/page.hpp"
#include "views/runs/paid_with.hpp"
#include "views/shared/runs_sig.hpp"
#include "web/application.hpp"
#include "web/rows.hpp"

namespace tw::views::runs {

namespace {

db::Connection& conn_of(web::Request& rq) {
    if (!rq.g.conn)
        throw web::HttpError(404);
    return *rq.g.conn;
}

const std::string CHANGED_ELSEWHERE =
    "This payroll was changed in another window since this page was shown, so nothing on it was "
    "saved or finalized. Review the figures below, then click Finalize again.";

const std::string HOURS_CHANGED =
    "These hours changed since you opened the page (a time clock file was sent, the Timesheet "
    "changed or another window saved), so nothing you typed was saved. The payroll is shown below "
    "as it is now: type your changes again, then click Calculate.";

// The words a refused save gives for a payroll that stopped being a draft.
std::string no_longer_draft(const std::string& status) {
    if (status == "final")
        return "This payroll is already finalized.";
    if (status == "finalizing")
        return "This payroll is already being finalized (another window or click).";
    return "This payroll is already not a draft.";
}

web::Response show(web::Request& rq, const LoadedRun& loaded,
                   const BeforeDrawing& before_drawing = nullptr) {
    // the employee page offers the way back to a payroll only until the payroll is opened again
    rq.session.erase("return_run");
    return show_run(rq, loaded, before_drawing);
}

web::Response edit_run(web::Request& rq) {
    const std::int64_t run_id = rq.arg_int("run_id");
    auto loaded = load_run(rq, run_id);
    if (!loaded)
        throw web::HttpError(404);
    if (rq.method != "POST" || loaded->run.text("status") != "draft")
        return show(rq, *loaded);

    auto& conn = conn_of(rq);
    const std::string user = acting_user(rq);
    // A page the payroll has moved on from (a time clock file sent, a Timesheet day saved,
    // another window's change) saves nothing: its boxes would put back the hours it showed over
    // the newer ones; the payroll is shown as it stands instead. Finalize's own question, which
    // posts no boxes, carries only the fingerprint of the preview it asks about.
    const auto& form = rq.form();
    const bool finalizing = form.get_or("action") == "finalize" && !form.has("goto_employee");
    std::string drawn = form.get_or(DRAWN_SIG_FIELD);
    if (drawn.empty() && finalizing)
        drawn = form.get_or(SHOWN_SIG_FIELD);
    const auto outcome = save_boxes(conn, loaded->company, loaded->run, form, user, drawn);
    if (!outcome.refused.empty()) {
        // Nothing was saved: the grid comes back as typed, each refusal beside its box.
        for (const auto& r : outcome.refused)
            rq.flash(r.message, "error");
        return show(rq, *loaded, [&](nlohmann::ordered_json& view, std::vector<HoursRow>& rows) {
            put_back_typed(view, rows, form, outcome.refused);
        });
    }
    if (outcome.stale) {
        rq.flash(finalizing ? CHANGED_ELSEWHERE : HOURS_CHANGED, "warning");
        return web::redirect(rq.url_for("runs.edit_run", {{"run_id", run_id}}));
    }
    if (!outcome.saved) {
        rq.flash(no_longer_draft(outcome.status), "warning");
        auto again = load_run(rq, run_id);
        if (!again)
            throw web::HttpError(404);
        return show(rq, *again);
    }
    if (!outcome.added.empty())
        rq.flash("Added to this payroll (new since it was started): " +
                     text::join(outcome.added, ", ") + ". Check their hours and pay below.",
                 "warning");
    // What this post brings in with it (days paid elsewhere, the Timesheet) is its person's
    // change when it changes the payroll.
    std::vector<std::string> notes;
    std::vector<TimeOffAdded> time_off;
    change_as(conn, run_id, user, [&] {
        // People new on the payroll get what its other lines got when it was made.
        if (!outcome.joined.empty()) {
            const auto joined = engine::join_draft(conn, loaded->company, run_id, outcome.joined);
            notes = joined.notes;
            for (const auto& a : joined.time_off)
                time_off.push_back(
                    {a.request.text("first_name"), a.request.text("last_name"),
                     a.request.text("unit").empty() ? "hours" : a.request.text("unit"),
                     timeoff::kind_label(a.request.text("kind")), a.amount});
        }
        for (auto& note : engine::apply_paid_elsewhere(conn, loaded->company, run_id))
            notes.push_back(std::move(note));
        engine::apply_timesheet(conn, loaded->company, run_id);
    });
    if (const std::string msg = time_off_message(time_off); !msg.empty())
        rq.flash(msg, "success");
    for (const auto& note : notes)
        rq.flash(note, "warning");
    return run_action(rq, *loaded);
}

} // namespace

std::optional<LoadedRun> load_run(web::Request& rq, std::int64_t run_id) {
    if (!rq.g.conn || !rq.g.company)
        return std::nullopt;
    auto& conn = *rq.g.conn;
    // A payroll stored as being finalized was left by a program that stopped (a finalize never
    // commits its claim alone). An action on it makes it a draft again; a page view only reads.
    auto run = rq.method == "POST" ? engine::get_run_released(conn, run_id)
                                   : engine::get_run(conn, run_id);
    if (!run || run->integer("company_id") != rq.g.company->integer("id"))
        return std::nullopt;
    // The rest of the request figures with the pay group's frequency.
    db::Row company = paygroups::company_for_run(conn, *run, *rq.g.company);
    rq.g.company = company;
    return LoadedRun{*run, company};
}

void payroll_history(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                     const std::string& note) {
    audit::Entry e;
    e.company_id = company_id;
    e.entity = "payroll";
    e.entity_id = run_id;
    e.note = note;
    e.commit = true;
    audit::log(conn, "payroll", e);
}

void register_routes(web::Blueprint& bp) {
    register_list_routes(bp);
    register_new_routes(bp);
    bp.route("/<int:run_id>", {"GET", "POST"}, "edit_run", edit_run);
    register_ops_routes(bp);
    register_paid_with_routes(bp);
    register_funding_routes(bp);
    register_checks_routes(bp);
    register_bank_routes(bp);
    register_docs_routes(bp);
    register_email_routes(bp);
}

} // namespace tw::views::runs
