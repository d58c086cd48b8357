// The payroll page's holiday actions. Each checks that the payroll is a draft of the current
// company, hands the change to the engine (its person the preparer when the payroll changes), and
// goes back to the payroll page's holiday section.
#include "views/holidays/runs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/holidays.hpp"
#include "store/form_token.hpp"
#include "store/row_numbers.hpp"
#include "views/holidays/holidays.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/runs_sig.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::holidays_views {

namespace testing {
RunHooks& run_hooks() {
    static RunHooks hooks;
    return hooks;
}
} // namespace testing

namespace {

const std::string NO_EMPLOYEE = "Pick the employee who worked on the holiday.";
const std::string NOT_ON_PAYROLL = "That employee isn't on this payroll.";

std::string back_to_run(web::Request& rq, std::int64_t run_id) {
    return rq.url_for("runs.edit_run", {{"run_id", run_id}}) + "#run-holidays";
}

// The payroll when it may be changed here. Another company's payroll, or none, is not found;
// one that is no longer a draft is refused with a message and gives nothing.
std::optional<db::Row> draft(web::Request& rq, std::int64_t run_id) {
    if (!rq.g.conn)
        throw web::HttpError(404);
    auto run = engine::get_run(*rq.g.conn, run_id);
    if (!run || run->integer("company_id") != rq.g.company->integer("id"))
        throw web::HttpError(404);
    if (run->text("status") != "draft") {
        rq.flash("Only a draft payroll can be changed.", "error");
        return std::nullopt;
    }
    return run;
}

// An id as the page writes it: ASCII digits only, never more than fit.
std::optional<std::int64_t> read_id(const std::optional<std::string>& raw) {
    return raw ? numbers::read_id(*raw) : std::nullopt;
}

// Adds a warning unless it is empty or already there.
void add_once(std::vector<std::string>& warnings, const std::string& warning) {
    if (!warning.empty() && std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
        warnings.push_back(warning);
}

web::Response run_apply(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t run_id = rq.arg_int("run_id");
    if (draft(rq, run_id)) {
        // A refusal the user can act on (a time zone to set, a table to install) is theirs to
        // read here, not the error page.
        try {
            const auto& hook = testing::run_hooks().apply;
            int n = 0;
            std::string warning;
            views::runs::change_as(*rq.g.conn, run_id, views::runs::acting_user(rq), [&] {
                // Claimed with the rows it builds: the form sent twice builds them once.
                form_token::claim_or_throw(
                    *rq.g.conn, "holiday_apply",
                    form_token::read(rq.form().get_or(std::string(form_token::FIELD))));
                n = hook ? hook(*rq.g.conn, *rq.g.company, run_id)
                         : engine::apply_holidays(*rq.g.conn, *rq.g.company, run_id,
                                                  /*compute=*/false, /*manual=*/true);
                // The rows stand; a payroll that can't be figured says why beside them.
                if (!hook)
                    warning = engine::figure_after_holiday_change(*rq.g.conn, run_id);
            });
            rq.flash("Holidays worked out again: " + text::counted(n, "row") + ".", "success");
            if (!warning.empty())
                rq.flash(warning, "warning");
        } catch (const form_token::SentTwice&) {
            rq.flash(form_once::again("holiday pay"), "info");
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
        }
    }
    return web::redirect(back_to_run(rq, run_id));
}

web::Response run_row(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t run_id = rq.arg_int("run_id");
    if (draft(rq, run_id)) {
        const std::int64_t row_id = rq.arg_int("row_id");
        const bool undo = rq.form().get_or("action") == "undo";
        try {
            const auto& hook = testing::run_hooks().pay_anyway;
            std::string warning;
            views::runs::change_as(*rq.g.conn, run_id, views::runs::acting_user(rq), [&] {
                warning = hook ? hook(*rq.g.conn, *rq.g.company, run_id, row_id, undo)
                               : engine::pay_holiday_anyway(*rq.g.conn, *rq.g.company, run_id,
                                                            row_id, undo);
            });
            rq.flash("Saved.", "success");
            if (!warning.empty())
                rq.flash(warning, "warning");
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
        }
    }
    return web::redirect(back_to_run(rq, run_id));
}

// The hours of a box of hours worked on a holiday, read as every box of hours is (blank: 0).
quantity::Reading worked_hours(const std::string& typed) {
    return quantity::read_box(typed, {.unit = quantity::Unit::hours, .most = 24, .cents = true});
}

// Saves the typed hours of every premium slot in the order the form sent them, calling the
// engine only for a slot whose hours changed. Every box is read first: one no reader takes
// saves nothing and comes back as typed, its sentence beside it. A refusal of the engine stops
// there: the slots before it stay saved (each is saved by itself) and the later ones are not
// looked at.
void save_worked(web::Request& rq, std::int64_t run_id) {
    db::Connection& conn = *rq.g.conn;
    const auto& form = rq.form();
    std::vector<std::string> warnings;
    std::set<std::string> seen;
    typed_form::Fields refused;
    for (const auto& [name, first_value] : form.items())
        if (name.starts_with("hw_") && seen.insert(name).second)
            if (const auto read = worked_hours(first_value); !read)
                refused.emplace_back(name, "Hours worked on a holiday: " + read.sentence);
    if (!refused.empty()) {
        std::vector<std::string> sentences;
        for (const auto& [name, sentence] : refused)
            if (std::find(sentences.begin(), sentences.end(), sentence) == sentences.end()) {
                rq.flash(sentence, "error");
                sentences.push_back(sentence);
            }
        typed_form::Fields typed;
        for (const auto& [name, value] : form.items())
            if (name.starts_with("hw"))
                typed.emplace_back(name, value);
        typed_form::keep(rq, typed_form::HOLIDAY_WORKED, typed, sentences, refused);
        return;
    }
    seen.clear();
    try {
        for (const auto& [name, first_value] : form.items()) {
            if (!name.starts_with("hw_") || !seen.insert(name).second)
                continue; // a repeated field counts by its first value, read when first seen
            const std::string suffix = name.substr(3);
            const std::string typed = text::strip(first_value);
            const auto hours = worked_hours(first_value).value;
            const auto emp = read_id(form.get("hwe_" + suffix));
            if (!emp)
                throw UserError(NO_EMPLOYEE);
            const std::string hkey = form.get_or("hwk_" + suffix);
            const std::string hdate = form.get_or("hwd_" + suffix);
            const auto stored =
                conn.query_one("SELECT hours, source, flag FROM holiday_pay WHERE run_id = ? AND "
                               "employee_id = ? AND hkey = ? AND hdate = ? AND kind = 'worked'",
                               {run_id, *emp, hkey, hdate});
            const double before = stored ? stored->real("hours") : 0.0;
            // A 0 typed into a box that asks for the day's hours answers it.
            const bool answers = stored && !typed.empty() && stored->text("source") == "auto" &&
                                 db::column_text(*stored, "flag") == "review";
            if (*hours == before && !answers)
                continue;
            // Hours go only to someone paid on this payroll: a forged id never puts another
            // employee, or another company's, on it.
            if (!conn.query_one("SELECT 1 FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                                {run_id, *emp}))
                throw UserError(NOT_ON_PAYROLL);
            const auto& hook = testing::run_hooks().set_worked;
            std::string warning;
            views::runs::change_as(conn, run_id, views::runs::acting_user(rq), [&] {
                warning = hook ? hook(conn, *rq.g.company, run_id, *emp, hkey, hdate, *hours)
                               : engine::set_holiday_worked(conn, *rq.g.company, run_id, *emp, hkey,
                                                            hdate, *hours);
            });
            add_once(warnings, warning);
        }
        rq.flash("Holiday hours worked saved.", "success");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    for (const auto& w : warnings)
        rq.flash(w, "warning");
}

web::Response run_worked(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t run_id = rq.arg_int("run_id");
    if (draft(rq, run_id))
        save_worked(rq, run_id);
    return web::redirect(back_to_run(rq, run_id));
}

} // namespace

void run_routes(web::Blueprint& bp) {
    bp.route("/run/<int:run_id>/apply", {"POST"}, "run_apply", run_apply);
    bp.route("/run/<int:run_id>/row/<int:row_id>", {"POST"}, "run_row", run_row);
    bp.route("/run/<int:run_id>/worked", {"POST"}, "run_worked", run_worked);
}

} // namespace tw::views::holidays_views
