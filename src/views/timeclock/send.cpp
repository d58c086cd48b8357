// Sending an import's hours to a draft payroll, with the question about the payroll's earlier
// files answered on the review page, and deleting an import whose hours pay no payroll.
#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "engine/timeclock/apply.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/apply.hpp"
#include "timekeeping/timeclock/waiting.hpp"
#include "views/shared/pages.hpp"
#include "views/timeclock/timeclock.hpp"

namespace tw::views::timeclock_views {

namespace {

std::string review_url(web::Request& rq, std::int64_t iid) {
    return rq.url_for("timeclock.review", {{"iid", iid}});
}

web::Response apply(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid");
    const auto imp = imp_of(rq, iid, false);
    const web::MultiDict& form = rq.form();
    const auto run_id = digits(form.get("apply_run"));
    if (!run_id || *run_id == 0) {
        rq.flash(fmt::format("Pick the draft payroll (or start one under Payrolls > New payroll "
                             "for {} to {}).",
                             imp.period_start.value_or(""), imp.period_end.value_or("")),
                 "error");
        return web::redirect(review_url(rq, iid) + "#timeclock-apply");
    }
    std::optional<std::string> earlier;
    if (const auto answer = form.get_or("earlier"); answer == "replace" || answer == "add")
        earlier = answer;
    timeclock::Sent sent;
    try {
        sent = timeclock::apply_to_run(*rq.g.conn, *rq.g.company, iid, *run_id, earlier);
    } catch (const timeclock::EarlierImportChoice& e) {
        rq.flash(e.what(), "warning");
        return web::redirect(rq.url_for("timeclock.review", {{"iid", iid}, {"choose", *run_id}}) +
                             "#timeclock-apply");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(review_url(rq, iid) + "#timeclock-apply");
    }
    // The hours are in from here on: a payroll that couldn't be figured again is a warning on
    // its own page, where Calculate puts it right.
    rq.flash(timeclock::sent_message(sent, *run_id),
             sent.not_figured.empty() ? "success" : "warning");
    if (const auto out = timeclock::not_in_run(*rq.g.conn, iid, *run_id); !out.empty())
        rq.flash(fmt::format("Not in this payroll, so their hours in the file were left out: {}.",
                             text::join(out, ", ")),
                 "warning");
    return web::redirect(rq.url_for("runs.edit_run", {{"run_id", *run_id}}));
}

web::Response remove(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid");
    imp_of(rq, iid, false);
    const std::int64_t cid = rq.g.company->integer("id");
    std::optional<std::int64_t> paying;
    bool paid = false, gone = false;
    db::in_write_transaction(*rq.g.conn, [&](db::Transaction& tx) {
        // Read and deleted under the write lock: a sending or a Finalize that lands first is
        // seen here. Only a void payroll (or none) lets go of an applied import's hours.
        const auto row = rq.g.conn->query_one(
            "SELECT ti.run_id, r.status AS run_status FROM time_imports ti JOIN payroll_runs r ON "
            "r.id = ti.run_id WHERE ti.id = ? AND ti.company_id = ? AND ti.status = 'applied' AND "
            "r.status <> 'void'",
            {iid, cid});
        if (row) {
            paying = row->integer("run_id");
            paid = db::column_text(*row, "run_status") == "final";
            return;
        }
        if (tx.execute("DELETE FROM time_imports WHERE id = ? AND company_id = ? AND NOT (status "
                       "= 'applied' AND run_id IN (SELECT id FROM payroll_runs WHERE status <> "
                       "'void'))",
                       {iid, cid}) != 1)
            gone = true; // deleted meanwhile from another window
    });
    if (!paying)
        timeclock::waiting::release(*rq.g.conn, iid);
    if (paying) {
        // A finished payroll takes no file again: only voiding it lets go of the hours.
        rq.flash(paid ? fmt::format("These hours were paid in payroll #{}, so this import can't be "
                                    "deleted: later overtime and holiday pay use it. To correct "
                                    "them, void that payroll first.",
                                    *paying)
                      : fmt::format("These hours are in payroll #{}, so this import can't be "
                                    "deleted: later overtime and holiday pay use it. Delete or "
                                    "void that payroll first, or import the file again to "
                                    "replace it.",
                                    *paying),
                 "error");
        return web::redirect(review_url(rq, iid));
    }
    rq.flash(gone ? "That import is no longer here."
                  : "Import deleted (hours already in a payroll stay there).",
             gone ? "error" : "success");
    return web::redirect(rq.url_for("timeclock.index"));
}

} // namespace

void send_routes(web::Blueprint& bp) {
    bp.route("/<int:iid>/apply", {"POST"}, "apply", apply);
    bp.route("/<int:iid>/delete", {"POST"}, "delete", remove);
}

} // namespace tw::views::timeclock_views
