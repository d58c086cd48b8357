/*
 * Records the answer to how much vacation and sick time an employee has left this year, and
 * supplies the card that asks. Both answer handlers follow one path: a waiver is stored as a
 * setting; otherwise the typed boxes are read, refused ones are kept under a key for that
 * employee, and accepted figures are written in one transaction before the drafts are recomputed.
 * The year stored in vac_opening_set or sick_opening_set marks that year as answered. add_context
 * picks the kept boxes up again when the card is next drawn. The calculator handler answers JSON
 * and writes no answer itself.
 */
#include "views/employees/left.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "core/errors.hpp"
#include "core/quantity.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/leave/adjustments.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/run/compute.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "views/employees/employees.hpp"
#include "views/employees/leave.hpp"
#include "views/shared/leave_left.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"

namespace tw::views::employees_left {

namespace {

using json = nlohmann::ordered_json;

// The calculator's sentence for text that read_box refuses even under its wide second bound; a
// readable number that is merely too large gets a sentence of its own.
const char* const CALC_BAD = "Type each number as hours, 0 or more.";

// Every unit but exactly "weeks" counts as hours, the empty unit included, so a caller must test
// for the empty unit first, as vacation_left does.
double vac_cap(const std::string& unit) {
    return unit == "weeks" ? MAX_WEEKS : MAX_HOURS;
}

// A refused answer, kept for the card's next showing (the employee's id after it): the box as
// typed with its sentence beside it.
const std::string KEPT_LEFT = "leave_left_";

// A typed amount of hours (or weeks), read as every such box is ("1,234.5"; "1,2" refused);
// the sentence refusing it, `label` first, when it can't be read; a blank box is refused when
// `required`, else 0.
std::pair<std::optional<double>, std::string> typed_amount(const std::string& typed,
                                                           const std::string& label,
                                                           const std::string& unit, bool required) {
    const bool weeks = unit == "weeks";
    // Text longer than 400 characters is not stripped here; it goes on to read_box, which gives
    // the verdict. The unit is named in the sentence, so a blank box asks for weeks or for hours
    // as the question did.
    if (required && typed.size() <= 400 && text::strip(typed).empty())
        return {std::nullopt, label + ": type the " + (weeks ? "weeks" : "hours") + " left."};
    // The bound follows the unit: 60 is accepted as hours (at most 8,784) but refused as weeks (at
    // most 53).
    const auto read =
        quantity::read_box(typed, {.unit = weeks ? quantity::Unit::weeks : quantity::Unit::hours,
                                   .most = weeks ? MAX_WEEKS : MAX_HOURS});
    if (!read)
        return {std::nullopt, label + ": " + read.sentence};
    // The optional is what tells success from refusal, so callers test it before reading the
    // amount; the sentence is empty only here.
    return {read.value, ""};
}

// Back to the card with the refused boxes as typed, each sentence beside its box.
web::Response refused_back(web::Request& rq, std::int64_t emp_id, const typed_form::Fields& boxes) {
    // Each sentence is used twice: flashed at the top of the page and kept for display beside its
    // box.
    std::vector<std::string> sentences;
    typed_form::Fields typed;
    for (const auto& [box, sentence] : boxes)
        sentences.push_back(sentence);
    // Only boxes the form sent are kept, so a vacation answer doesn't record blank sick boxes.
    // Boxes that were accepted are kept too: when only sick_used_before is refused, the good
    // sick_left comes back as typed.
    for (const char* box : {"vac_left", "sick_left", "sick_used_before"})
        if (rq.form().has(box))
            typed.emplace_back(box, rq.form().get_or(box));
    for (const auto& sentence : sentences)
        rq.flash(sentence, "error");
    // The employee's id ends the key (employee 7 gives "leave_left_7"), so one person's refused
    // figures don't turn up on another's card. add_context builds the same key and must change
    // with this one.
    typed_form::keep(rq, KEPT_LEFT + std::to_string(emp_id), typed, sentences, boxes);
    return employees_leave::leave_back(rq, emp_id);
}

// The warning for drafts left as they were, so a stale draft is never taken as figured.
void flash_failed_drafts(web::Request& rq, const engine::Recomputed& done) {
    if (done.failed > 0)
        rq.flash(engine::unfigured_warning(done.failed), "warning");
}

std::string hours_text(double x) {
    return engine::hours_text(x);
}

// The typed amount is added whole, without subtracting a balance: 40 typed adds 40. The marker
// update inside the transaction is therefore what stops a second submit from adding another 40.
web::Response vacation_left(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const std::string& today = rq.g.today;
    const leave_left::Day t = leave_left::day_of(today);
    // Tested before the amount is read, so anything in the box is ignored. A waiver stores only
    // the setting: no adjustment is added, no marker is set on the employee row, and no draft is
    // recomputed here.
    if (rq.form().get_or("action") == "full") {
        db::set_setting(conn, leave_left::done_key("vac", emp_id, t.year), std::string("full"));
        rq.flash("OK: the full yearly vacation is given on this employee's first paycheck in "
                 "Tallyworth.",
                 "success");
        return employees_leave::leave_back(rq, emp_id);
    }
    // This reading of the unit is outside the lock and serves only to word and bound the parse. If
    // the question has closed meanwhile the unit is empty and the box is read as hours; the
    // transaction below then settles the outcome.
    const auto [amount, why] =
        typed_amount(rq.form().get_or("vac_left"), "Vacation left",
                     leave_left::vac_question(conn, emp, today, false), true);
    if (!amount)
        return refused_back(rq, emp_id, {{"vac_left", why}});

    // The question is read again under the write lock and the marker is written only while it
    // is still unset, so a second submit of the same answer adds nothing.
    enum class Outcome { saved, closed, too_large };
    // Declared outside the transaction because the "too large" sentence afterwards needs the unit
    // that was read under the lock.
    std::string unit;
    const Outcome outcome = db::in_write_transaction(conn, [&](db::Transaction& tx) {
        // The row is read anew rather than reusing emp. If the employee has been removed there is
        // no row, the unit stays empty and the outcome is closed.
        const auto fresh = conn.query_one("SELECT * FROM employees WHERE id = ?", {emp_id});
        unit = fresh ? leave_left::vac_question(conn, *fresh, today, false) : "";
        if (unit.empty())
            return Outcome::closed;
        // Checked against the unit just read, since it may differ from the one used for the parse:
        // 60 passes as hours, but is over 53 if the question is now in weeks.
        if (*amount > vac_cap(unit))
            return Outcome::too_large;
        // This update claims the year: it matches the row only if the year isn't marked and no
        // vacation adjustment is dated January 1 or later. COALESCE lets a row never marked take
        // part, since NULL <> 2031 would be NULL and match nothing.
        const int marked = tx.execute(
            "UPDATE employees SET vac_opening_set = ? WHERE id = ? AND company_id = ? "
            "AND COALESCE(vac_opening_set, 0) <> ? AND NOT EXISTS (SELECT 1 FROM "
            "leave_adjustments WHERE employee_id = ? AND kind = 'vacation' AND adj_date >= ?)",
            {std::int64_t(t.year), emp_id, emp.integer("company_id"), std::int64_t(t.year), emp_id,
             leave_left::jan1(t.year)});
        // No row matched, so nothing has been changed and nothing is added.
        if (marked != 1)
            return Outcome::closed;
        // Must follow the update: this adjustment is dated today, so adding it first would make
        // the NOT EXISTS test above fail on its own row.
        engine::add_leave_adjustment(conn, emp_id, "vacation", today, *amount,
                                     "Vacation left this year when set up in Tallyworth");
        return Outcome::saved;
    });
    if (outcome == Outcome::closed) {
        rq.flash("This employee's vacation left this year is already recorded or no longer "
                 "needs an answer, so nothing was added.",
                 "warning");
        return employees_leave::leave_back(rq, emp_id);
    }
    if (outcome == Outcome::too_large) {
        rq.flash(unit == "weeks" ? "The vacation left can't be more than 53 weeks."
                                 : "The vacation left can't be more than 8,784 hours (a year).",
                 "error");
        return employees_leave::leave_back(rq, emp_id);
    }
    // Runs after the transaction, so the drafts are figured with the saved vacation.
    const auto redone = engine::recompute_drafts(conn, emp_id);
    rq.flash("Vacation left saved. This year's start-of-year vacation won't be given again on the "
             "next paycheck.",
             "success");
    flash_failed_drafts(rq, redone);
    return employees_leave::leave_back(rq, emp_id);
}

// The typed figure is the balance to end up with, so what gets stored is its difference from the
// balance already held. With 40 typed and 16 held the adjustment is 24; with 16 typed and 40 held
// it is -24.
web::Response sick_left(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::string& today = rq.g.today;
    const leave_left::Day t = leave_left::day_of(today);
    const std::string first = db::column_text(emp, "first_name");
    if (rq.form().get_or("action") == "full") {
        db::set_setting(conn, leave_left::done_key("sick", emp_id, t.year), std::string("full"));
        rq.flash(fmt::format("OK: {} {} gets sick time as usual from the first paycheck in "
                             "Tallyworth.",
                             first, db::column_text(emp, "last_name")),
                 "success");
        return employees_leave::leave_back(rq, emp_id);
    }
    const auto [left, left_why] =
        typed_amount(rq.form().get_or("sick_left"), "Sick hours left", "hours", true);
    // Optional, unlike the hours left: a blank box means 0 hours used.
    const auto [used, used_why] = typed_amount(rq.form().get_or("sick_used_before"),
                                               "Sick hours already used", "hours", false);
    // Both boxes are read before either refusal is returned, so two mistakes are shown in one go.
    typed_form::Fields refused;
    if (!left)
        refused.emplace_back("sick_left", left_why);
    if (!used)
        refused.emplace_back("sick_used_before", used_why);
    if (!refused.empty())
        return refused_back(rq, emp_id, refused);
    if (*left > MAX_HOURS || *used > MAX_HOURS) {
        rq.flash("The sick time left and the hours used can't be more than 8,784 hours (a year).",
                 "error");
        return employees_leave::leave_back(rq, emp_id);
    }

    // The policy and the grant are worked out before the transaction, so a missing tax table ends
    // the request with no row changed and the form can be sent again.
    engine::SickPolicy policy;
    double grant = 0;
    try {
        const json tt = employees_leave::sick_tt(rq, today);
        policy = engine::sick_policy(conn, company, tt, t.date);
        // For other methods the grant stays 0, and that 0 is what sick_opening_grant receives
        // below.
        if (policy.method == "frontload")
            grant = engine::sick_left_calc(conn, company, emp, tt, t.date).grant;
    } catch (const taxtables::NoTaxTable& e) {
        rq.flash(e.what(), "error");
        return employees_leave::leave_back(rq, emp_id);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return employees_leave::leave_back(rq, emp_id);
    }
    const bool frontload = policy.method == "frontload";

    // The balance is read under the write lock, so a second submit of the same answer finds
    // the first adjustment counted and adds nothing more.
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        const double held = engine::leave_summary(conn, emp, engine::LeaveKind::sick, today,
                                                  policy.carryover_caps, frontload)
                                .balance;
        // Rounding keeps tiny floating-point leftovers from counting as a change. Adding 0.0 turns
        // a negative zero, which rounding a tiny negative difference can give, into plain zero.
        const double amount = rounding::r4(*left - held) + 0.0;
        std::string note =
            fmt::format("Sick time left this year when set up in Tallyworth: {} h (answered {})",
                        hours_text(*left), today);
        // A balance within half of the fourth decimal counts as none, so 0.00003 is not mentioned.
        // The absolute value lets a negative balance be mentioned too.
        if (std::fabs(held) > 0.00005)
            note += fmt::format("; {} h already entered or carried over is counted",
                                engine::balance_text(held));
        // The same answer sent again finds it counted: an adjustment of nothing, once the year's
        // answer is on record, would be a row and a history line for no change.
        const auto answered =
            conn.query_one("SELECT sick_opening_set FROM employees WHERE id = ?", {emp_id});
        const bool on_record = answered && answered->integer("sick_opening_set", 0) == t.year;
        // A difference of 0 is still written the first time, so the year's first answer leaves its
        // note even when it equals the balance held. The row is dated January 1, not the day of
        // the answer, which the note carries instead.
        if (amount != 0.0 || !on_record)
            engine::add_leave_adjustment(conn, emp_id, "sick", leave_left::jan1(t.year), amount,
                                         note);
        // There is no test of the marker here, unlike for vacation: a later answer in the same
        // year is accepted and replaces the stored grant and used hours.
        if (tx.execute("UPDATE employees SET sick_opening_set = ?, sick_opening_grant = ?, "
                       "sick_used_before = ? WHERE id = ? AND company_id = ?",
                       {std::int64_t(t.year), grant, *used, emp_id, company.integer("id")}) != 1)
            throw web::HttpError(404); // removed meanwhile: nothing is kept
    });
    const auto redone = engine::recompute_drafts(conn, emp_id);
    // The two sentences promise different things: a frontload comes again only next year, while
    // other methods go on earning. The yearly use limit is mentioned only if some hours were
    // already used.
    if (frontload)
        rq.flash(fmt::format("Sick time left saved: {} hours. This year's sick time was already "
                             "given by your earlier payroll, so Tallyworth doesn't give it again; "
                             "the next frontload is on {}'s first paycheck of {}.",
                             hours_text(*left), first, t.year + 1),
                 "success");
    else
        rq.flash(fmt::format("Sick time left saved: {} hours. {} keeps earning sick time from "
                             "here{}.",
                             hours_text(*left), first,
                             *used > 0 ? fmt::format("; the {} hours already used count toward "
                                                     "the {}-hour yearly use limit",
                                                     hours_text(*used),
                                                     hours_text(policy.usage_cap.value))
                                       : std::string()),
                 "success");
    flash_failed_drafts(rq, redone);
    return employees_leave::leave_back(rq, emp_id);
}

// Gives the page a suggested figure from three typed numbers, as JSON instead of a redirect. A
// blank or absent box counts as 0, and the first box refused ends the request with status 400.
web::Response sick_left_calc(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    double values[3] = {0, 0, 0};
    // The order matters: values[0], values[1] and values[2] are passed by position to the engine's
    // calculation below.
    const char* const keys[3] = {"hours", "carry", "used"};
    for (int i = 0; i < 3; ++i) {
        const std::string typed = rq.args.get_or(keys[i]);
        const auto [v, why] = typed_amount(typed, "", "hours", false);
        if (!v) {
            // Read again without the year's bound, to tell a number too large from no number.
            const auto large = quantity::read_box(typed, {.most = 1e9});
            // For example, 9,000 is refused at first but readable under this bound, so the answer
            // names the 8,784 limit; letters fail both readings and get CALC_BAD.
            return web::json_response(
                {{"error", large && *large.value > MAX_HOURS
                               ? "Type each number as hours, no more than 8,784 (a year)."
                               : CALC_BAD}},
                400);
        }
        values[i] = *v;
    }
    try {
        const leave_left::Day t = leave_left::day_of(rq.g.today);
        const json tt = employees_leave::sick_tt(rq);
        const auto calc = engine::sick_left_calc(conn, *rq.g.company, emp, tt, t.date, values[0],
                                                 values[1], values[2]);
        return web::json_response({{"left", calc.left},
                                   {"grant", calc.grant},
                                   {"used", calc.used},
                                   {"method", calc.method},
                                   {"usage_cap", calc.usage_cap},
                                   {"steps", calc.steps}});
    } catch (const db::DatabaseError&) {
        // Must stay ahead of the runtime_error handler, as handlers are tried in order: a database
        // failure goes up to the caller instead of being shown as a problem with the typed
        // numbers.
        throw;
    } catch (const std::runtime_error& e) {
        return web::json_response({{"error", e.what()}}, 400);
    }
}

} // namespace

// Returns early with ctx untouched when there is no database or the row has no id yet, so the page
// must cope with "left" being absent.
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx) {
    if (!rq.g.conn || !emp.has("id") || emp.is_null("id"))
        return;
    auto& conn = *rq.g.conn;
    const std::int64_t id = emp.integer("id");
    const std::string unit = leave_left::vac_left_prompt(conn, emp, rq.g.today);
    const bool sick = leave_left::sick_left_prompt(conn, rq.g.company, emp, rq.g.today);
    ctx["vac_left_prompt"] = unit;
    ctx["sick_left_prompt"] = sick;
    const auto kept = typed_form::take(rq, KEPT_LEFT + std::to_string(id));
    // Both start as empty objects, not null, so the page can look a box up even when nothing was
    // kept. typed holds every box that was sent, said only those that have a sentence.
    json typed = json::object(), said = json::object();
    if (kept) {
        for (const auto& [box, value] : kept->fields)
            typed[box] = value;
        for (const auto& [box, sentence] : kept->boxes)
            said[box] = kept->beside(box);
    }
    // The maxima given to the page are the same constants typed_amount enforces, so the two can't
    // drift apart.
    ctx["left"] = {
        {"typed", typed},
        {"said", said},
        {"year", leave_left::day_of(rq.g.today).year},
        {"first_name", db::column_text(emp, "first_name")},
        {"vac_unit", unit},
        {"vac_max", unit == "weeks" ? MAX_WEEKS : MAX_HOURS},
        {"sick_max", MAX_HOURS},
        {"urls",
         {{"vacation_left", rq.url_for("employees.vacation_left", {{"emp_id", id}})},
          {"sick_left", rq.url_for("employees.sick_left", {{"emp_id", id}})},
          {"sick_left_calc", rq.url_for("employees.sick_left_calc", {{"emp_id", id}})}}},
    };
}

// The emp_id in each path is what the handlers read with arg_int, and the endpoint names are the
// ones add_context asks url_for for; renaming either means changing both places.
void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/vacation-left", {"POST"}, "vacation_left", vacation_left);
    bp.route("/<int:emp_id>/sick-left/calc", {"GET"}, "sick_left_calc", sick_left_calc);
    bp.route("/<int:emp_id>/sick-left", {"POST"}, "sick_left", sick_left);
}

} // namespace tw::views::employees_left
