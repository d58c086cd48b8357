#include "views/runs/actions.hpp"

#include <limits>
#include <optional>
#include <set>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/workweek_check.hpp"
#include "output/made_forms.hpp"
#include "output/payroll/services.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "views/runs/w2_change.hpp"
#include "views/shared/runs_sig.hpp"
#include "web/application.hpp"
#include "web/fields.hpp"

namespace tw::views::runs {

namespace testing {
Hooks& hooks() {
    static Hooks stand_ins;
    return stand_ins;
}
} // namespace testing

namespace {

const std::string CHANGED_SINCE_PREVIEW =
    "Hours or employee details changed since the preview. Review the new figures, then click "
    "Finalize again.";
const std::string NOT_PREVIEWED =
    "Not finalized yet: review the figures below, then click Finalize again.";

// Finishing figured the payroll again and the figures are no longer those the page showed.
class FiguresChanged : public UserError {
public:
    using UserError::UserError;
};

// The payroll changes W-2s already made and the post carries no tick for it.
class W2Refused : public UserError {
public:
    using UserError::UserError;
};

void compute(db::Connection& conn, std::int64_t run_id) {
    if (testing::hooks().compute_run)
        return testing::hooks().compute_run(conn, run_id);
    engine::compute_run(conn, run_id);
}

std::string fingerprint(db::Connection& conn, std::int64_t run_id) {
    if (testing::hooks().preview_sig)
        return testing::hooks().preview_sig(conn, run_id);
    return preview_sig(conn, run_id);
}

void drop_fingerprint(db::Connection& conn, std::int64_t run_id) {
    if (testing::hooks().forget_sig)
        return testing::hooks().forget_sig(conn, run_id);
    forget_sig(conn, run_id);
}

engine::ReviewState review(db::Connection& conn, std::int64_t run_id) {
    if (testing::hooks().review_state)
        return testing::hooks().review_state(conn, run_id);
    return engine::review_state(conn, run_id);
}

std::vector<holidays::Occurrence> collisions(db::Connection& conn, const db::Row& company,
                                             const db::Row& run) {
    if (testing::hooks().open_collisions)
        return testing::hooks().open_collisions(conn, company, run);
    return holidays::open_collisions_for_run(conn, company, run);
}

std::int64_t finalize(db::Connection& conn, std::int64_t run_id, bool confirm_table,
                      const engine::AfterFiguring& after) {
    if (testing::hooks().finalize_run)
        return testing::hooks().finalize_run(conn, run_id, confirm_table, after);
    return engine::finalize_run(conn, run_id, confirm_table, after);
}

web::Response to_page(web::Request& rq, std::int64_t run_id, const std::string& anchor = "") {
    return web::redirect(rq.url_for("runs.edit_run", {{"run_id", run_id}}) + anchor);
}

// Work a failed figuring left pending on the connection is thrown away before anything else is
// read or written on it.
void discard_pending(db::Connection& conn) noexcept {
    try {
        if (conn.in_transaction())
            conn.rollback();
    } catch (...) {
        log_ignored("Discarding a failed figuring's pending work");
    }
}

// Figures the draft; whoever's click made the figures differ prepared them, in the same write.
// `after`, when given, gets the fingerprint of the figures as figured.
void figure_as(db::Connection& conn, std::int64_t run_id, const std::string& user, Preparer when,
               std::string* after = nullptr) {
    change_as(
        conn, run_id, user, [&] { compute(conn, run_id); }, when, fingerprint, after);
}

// The text another click's claim gives, for a payroll that stopped being a draft under us.
std::string already_text(const std::optional<db::Row>& run) {
    const std::string status = run ? run->text("status") : "";
    const std::string what = status == "final"        ? "finalized"
                             : status == "finalizing" ? "being finalized (another window or click)"
                                                      : "not a draft";
    return "This payroll is already " + what + ".";
}

// Finished payrolls of the company paid later than this one.
std::int64_t later_finished(db::Connection& conn, const db::Row& run) {
    auto row = conn.query_one("SELECT COUNT(*) AS n FROM payroll_runs WHERE company_id=? AND "
                              "status='final' AND pay_date>?",
                              {run.integer("company_id"), run.text("pay_date")});
    return row ? row->integer("n") : 0;
}

std::optional<std::int64_t> goto_employee(web::Request& rq) {
    auto typed = rq.form().get("goto_employee");
    if (!typed)
        return std::nullopt;
    auto read = web::fields::whole_number(
        *typed, web::fields::WholeNumberRule(1, std::numeric_limits<std::int64_t>::max(), ""));
    if (!read)
        return std::nullopt;
    return *read;
}

web::Response open_employee(web::Request& rq, db::Connection& conn, std::int64_t run_id,
                            std::int64_t emp_id) {
    const bool on_payroll =
        conn.query_one("SELECT 1 FROM run_inputs WHERE run_id=? AND employee_id=?",
                       {run_id, emp_id})
            .has_value();
    try {
        // Figures that come out different on the way to the employee page were changed by this
        // click, so its person prepared them. A payroll never figured showed nothing to differ
        // from: the save names whoever changed a box.
        if (conn.query_one("SELECT 1 FROM pay_lines WHERE run_id=? LIMIT 1", {run_id}))
            figure_as(conn, run_id, acting_user(rq), Preparer::if_changed);
        else
            compute(conn, run_id);
    } catch (const std::exception&) {
        log_ignored("Figuring the payroll before opening an employee");
        discard_pending(conn);
    }
    if (on_payroll && rq.app.router.has_endpoint("employees.edit_employee"))
        return web::redirect(
            rq.url_for("employees.edit_employee", {{"emp_id", emp_id}, {"from_run", run_id}}));
    return to_page(rq, run_id);
}

web::Response calculate(web::Request& rq, db::Connection& conn, std::int64_t run_id) {
    const int open = review(conn, run_id).open;
    if (open > 0)
        rq.flash("Calculated. " + text::counted(open, "\"Check this\" warning") +
                     " below: look at each one and tick it, then Finalize. Ticking doesn't need "
                     "another Calculate; changing hours, pay or tips does.",
                 "success");
    else
        rq.flash("Calculated. Review the preview below, then Finalize.", "success");
    return to_page(rq, run_id);
}

// The first refusal that applies, flashed; nothing when the payroll may be finished.
// `sig` is the fingerprint of the figures now, `shown` that of the figures the clicked page
// showed. A refusal stores nothing: the page it leads to carries the fingerprint of what it shows.
// The W-2 question is asked here only of a post that asks before finishing (`answered` false):
// the answered one is asked it once, under the lock that makes the payroll final.
std::optional<web::Response> refusal(web::Request& rq, db::Connection& conn,
                                     const LoadedRun& loaded, const std::string& sig,
                                     const std::string& shown, engine::ReviewState& state,
                                     bool answered) {
    const std::int64_t run_id = loaded.run.integer("id");
    auto run = engine::get_run(conn, run_id);
    if (!run) {
        rq.flash(already_text(run), "warning");
        return to_page(rq, run_id);
    }

    const std::string rule = users::finalize_refusal(conn, *run, acting_user(rq));
    if (!rule.empty()) {
        rq.flash("Not finalized. " + rule, "error");
        return to_page(rq, run_id);
    }

    const auto dst = timeclock::open_dst_for_run(conn, loaded.company, *run);
    if (!dst.empty()) {
        std::vector<std::string> details;
        for (std::size_t i = 0; i < dst.size() && i < 3; ++i)
            details.push_back(dst[i].detail);
        rq.flash(
            "Not finalized: " +
                text::counted(static_cast<long long>(dst.size()), "daylight saving time question") +
                " in the time clock import for this period must be answered first (" +
                text::join(details, "; ") +
                "). Open the import from the Time clock box below, or delete the import if "
                "it isn't used.",
            "error");
        return to_page(rq, run_id);
    }

    const auto hol = collisions(conn, loaded.company, *run);
    if (!hol.empty()) {
        std::vector<std::string> items;
        for (const auto& c : hol)
            items.push_back(c.name + " on " + dates::with_weekday(c.collision->date) + " (with " +
                            c.collision->with + ")");
        rq.flash("Not finalized: " + text::join(items, "; ") +
                     " - two paid holidays land on the same day in this pay period. Decide what "
                     "to do on the Holidays page first.",
                 "error");
        return to_page(rq, run_id);
    }

    state = review(conn, run_id);
    if (state.open > 0) {
        std::set<std::int64_t> unticked;
        for (const auto& e : state.employees)
            if (!e.all_ok)
                unticked.insert(e.employee_id);
        std::vector<std::string> names;
        for (const auto& [emp_id, name] : payroll_names(conn, run_id))
            if (unticked.count(emp_id))
                names.push_back(name);
        const int n = state.open;
        rq.flash("Not finalized: " + text::counted(n, "\"Check this\" warning") +
                     " on the payroll " + (n == 1 ? "is" : "are") + " not ticked yet (" +
                     names_text(names) +
                     "). Look at each one and tick it (or \"I checked this\" on the line), then "
                     "Finalize. Ticking doesn't need another Calculate.",
                 "warning");
        return to_page(rq, run_id, "#hours");
    }

    // Said before the question is asked, in the words of the tick it asks for.
    if (const std::string older =
            engine::older_table_refusal(conn, *run, !rq.form().get_or("confirm_table").empty());
        !older.empty()) {
        rq.flash(older, "error");
        return to_page(rq, run_id, "#tt-confirm");
    }
    if (const std::string w2 = answered ? ""
                                        : w2_refusal(conn, run->integer("company_id"), run_id,
                                                     !rq.form().get_or(W2_TICK_FIELD).empty());
        !w2.empty()) {
        rq.flash(w2, "error");
        return to_page(rq, run_id, "#w2-confirm");
    }

    if (shown.empty() || sig != shown) {
        rq.flash(shown.empty() ? NOT_PREVIEWED : CHANGED_SINCE_PREVIEW, "warning");
        return to_page(rq, run_id);
    }
    return std::nullopt;
}

// Runs one step that comes after the payroll is final; a failure is logged and named, never
// allowed to hide that the payroll was finished.
template <class Step>
void after_final(std::vector<std::string>& failed, const char* what, const char* doing,
                 Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
        log_ignored(doing);
        failed.emplace_back(what);
    }
}

web::Response finish(web::Request& rq, db::Connection& conn, const LoadedRun& loaded,
                     const std::string& shown, const engine::ReviewState& state) {
    const std::int64_t run_id = loaded.run.integer("id");
    const std::int64_t company_id = loaded.run.integer("company_id");
    const bool confirm_table = !rq.form().get_or("confirm_table").empty();
    const bool confirm_w2 = !rq.form().get_or(W2_TICK_FIELD).empty();
    std::vector<std::string> failed;

    // The payroll is figured once more inside finishing; it pays only what the page showed,
    // and only when the one finishing did not prepare it (a change that landed since the check
    // above made its maker the preparer).
    const std::string user = acting_user(rq);
    const engine::AfterFiguring same_figures = [&](db::Connection& c) {
        if (fingerprint(c, run_id) != shown)
            throw FiguresChanged(CHANGED_SINCE_PREVIEW);
        auto now = engine::get_run(c, run_id);
        if (const std::string rule = now ? users::finalize_refusal(c, *now, user) : "";
            !rule.empty())
            throw UserError("Not finalized. " + rule);
        // Asked once, under the lock that makes the payroll final: W-2s made meanwhile count
        if (const std::string w2 = w2_refusal(c, company_id, run_id, confirm_w2); !w2.empty())
            throw W2Refused(w2);
    };

    std::int64_t later = 0;
    // When finishing fails, the payroll is either back to draft (a refusal) or already final
    // with only a step after its commit failed; the second is a success with a warning.
    auto final_after_failure = [&]() {
        discard_pending(conn);
        auto now = engine::get_run(conn, run_id);
        if (now && now->text("status") == "final") {
            later = later_finished(conn, *now);
            failed.emplace_back("the last step of finishing");
            return true;
        }
        return false;
    };
    // The workweeks this payroll shares, as they stood: finishing it may leave another finished
    // payroll of a week paying other overtime than the week then owes (a correction that cuts
    // hours), which is said after.
    const auto weeks_before = engine::weeks_paid_wrong(conn, engine::week_scope(conn, run_id));
    try {
        later = finalize(conn, run_id, confirm_table, same_figures);
    } catch (const FiguresChanged& e) {
        discard_pending(conn);
        rq.flash(e.what(), "warning");
        return to_page(rq, run_id);
    } catch (const W2Refused& e) {
        discard_pending(conn);
        rq.flash(e.what(), "error");
        return to_page(rq, run_id, "#w2-confirm");
    } catch (const engine::AlreadyFinalizing& e) {
        rq.flash(e.what(), "warning");
        return to_page(rq, run_id);
    } catch (const UserError& e) {
        if (!final_after_failure()) {
            rq.flash(e.what(), "error");
            return to_page(rq, run_id);
        }
        log_ignored("The last step of finalizing a payroll");
    } catch (const std::exception&) {
        if (!final_after_failure())
            throw;
        log_ignored("The last step of finalizing a payroll");
    }

    after_final(failed, "recording who finalized it", "Recording who finalized a payroll", [&] {
        db::in_write_transaction(conn, [&](db::Transaction& tx) {
            tx.execute("UPDATE payroll_runs SET finalized_by=? WHERE id=? AND status='final'",
                       {user, run_id});
        });
    });
    after_final(failed, "clearing the stored preview", "Forgetting a finished payroll's preview",
                [&] { drop_fingerprint(conn, run_id); });
    after_final(failed, "the change history", "Writing a finished payroll's history", [&] {
        audit::Entry entry;
        entry.company_id = company_id;
        entry.entity = "payroll";
        entry.entity_id = run_id;
        entry.note = "Payroll #" + std::to_string(run_id) + " finalized (pay date " +
                     loaded.run.text("pay_date") + ")";
        entry.commit = true;
        audit::log_or_throw(conn, "payroll", entry);
    });
    after_final(failed, "the \"Check this\" history", "Writing a payroll's checked warnings", [&] {
        db::in_write_transaction(conn, [&](db::Transaction&) {
            for (const auto& e : state.employees)
                for (const auto& w : e.warnings) {
                    audit::Entry entry;
                    entry.company_id = company_id;
                    entry.entity = "payroll";
                    entry.entity_id = run_id;
                    entry.employee_id = e.employee_id;
                    entry.field = "review_check";
                    if (!e.note.empty())
                        entry.new_value = e.note;
                    entry.note = "Payroll #" + std::to_string(run_id) +
                                 ": checked before finalizing: " + w.text;
                    audit::log_or_throw(conn, "payroll", entry);
                }
        });
    });

    rq.flash("Payroll finalized and locked. Its next steps are listed below.", "success");
    if (const std::string wrong = engine::paid_wrong_said(engine::newly_paid_wrong(
            weeks_before, engine::weeks_paid_wrong(conn, engine::week_scope(conn, run_id))));
        !wrong.empty())
        rq.flash(wrong, "warning");
    after_final(failed, "the automatic steps after finalizing",
                "The automatic steps after finalizing", [&] {
                    auto company = db::get_company(conn, company_id);
                    if (!company)
                        return;
                    for (const auto& [level, message] :
                         services::after_finalize(conn, *company, run_id, rq.app.db_path()))
                        rq.flash(message, level);
                });
    if (!failed.empty())
        rq.flash("The payroll is finalized, but some steps after it didn't finish (" +
                     text::join(failed, "; ") + "). The program's log says why.",
                 "warning");
    if (later != 0)
        rq.flash("Note: payrolls with later pay dates were already finalized; their YTD-based "
                 "limits (Social Security, FUTA, SUTA wage bases) were figured without this "
                 "payroll.",
                 "warning");
    return to_page(rq, run_id);
}

} // namespace

std::vector<std::pair<std::int64_t, std::string>> payroll_names(db::Connection& conn,
                                                                std::int64_t run_id) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& r : conn.query("SELECT e.id, e.first_name, e.last_name FROM run_inputs ri "
                                    "JOIN employees e ON e.id = ri.employee_id WHERE ri.run_id=? "
                                    "ORDER BY e.last_name, e.first_name",
                                    {run_id}))
        out.emplace_back(r.integer("id"), r.text("first_name") + " " + r.text("last_name"));
    return out;
}

std::string names_text(const std::vector<std::string>& names) {
    return madeforms::names_text(names);
}

web::Response run_action(web::Request& rq, const LoadedRun& loaded) {
    db::Connection& conn = *rq.g.conn;
    const std::int64_t run_id = loaded.run.integer("id");

    if (auto emp_id = goto_employee(rq))
        return open_employee(rq, conn, run_id, *emp_id);

    const bool finalizing = rq.form().get_or("action") == "finalize";
    // The fingerprint of the figures as this post figured them (a Finalize's).
    std::string sig;
    try {
        // Calculate makes its person the preparer of what it shows; a Finalize only when its own
        // figuring changed the figures, or nobody prepared them yet.
        figure_as(conn, run_id, acting_user(rq),
                  finalizing ? Preparer::if_changed_or_none : Preparer::always,
                  finalizing ? &sig : nullptr);
    } catch (const engine::AlreadyFinalizing& e) {
        discard_pending(conn);
        rq.flash(e.what(), "warning");
        return to_page(rq, run_id);
    } catch (const UserError& e) {
        discard_pending(conn);
        // Another click claimed the payroll between the save and the figuring.
        auto now = engine::get_run(conn, run_id);
        if (!now || now->text("status") != "draft") {
            rq.flash(already_text(now), "warning");
            return to_page(rq, run_id);
        }
        rq.flash(e.what(), "error");
        return to_page(rq, run_id);
    } catch (const taxtables::NoTaxTable& e) {
        discard_pending(conn);
        rq.flash(e.what(), "error");
        return to_page(rq, run_id);
    }

    if (!finalizing)
        return calculate(rq, conn, run_id);

    // Only figures a page showed are paid: the form carries the fingerprint of what it showed.
    // (Finishing compares it again under the lock that makes the payroll final.)
    const std::string shown = rq.form().get_or(SHOWN_SIG_FIELD);
    engine::ReviewState state;
    const bool answered = rq.form().get_or(FINALIZE_CONFIRMED_FIELD) == "1";
    if (auto refused = refusal(rq, conn, loaded, sig, shown, state, answered))
        return std::move(*refused);
    // Finalizing locks the payroll for good: it is done only once the person answered the page's
    // question. A browser without scripts posts without the answer and is asked on the page.
    if (!answered) {
        const bool table = !rq.form().get_or("confirm_table").empty();
        const bool w2 = !rq.form().get_or(W2_TICK_FIELD).empty();
        return web::redirect(rq.url_for("runs.edit_run", {{"run_id", run_id}}) +
                             "?confirm=finalize" + (table ? "&table=1" : "") + (w2 ? "&w2=1" : "") +
                             "#confirm-finalize");
    }
    return finish(rq, conn, loaded, shown, state);
}

} // namespace tw::views::runs
