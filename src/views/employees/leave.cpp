/*
 * Records changes to an employee's sick and vacation balances and shows them on the leave card. A
 * posted form goes through adj_values, is written inside a transaction, and after the commit
 * refigure brings the employee's draft paychecks in line before the redirect to the card. Setting
 * a balance takes the same path through set_leave_balance, which turns the wanted figure into a
 * signed difference and records that as an ordinary adjustment. A refused add or edit form is kept
 * by refused_back, and add_context lays it over the matching form, add or edit, through
 * typed_again. Edits and removals write their history row in the same transaction as the change.
 */
#include "views/employees/leave.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <variant>

#include "core/box_text.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/adjustments.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/run/compute.hpp"
#include "store/transaction.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/tables/store.hpp"
#include "views/employees/employees.hpp"
#include "views/employees/garnish.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"

namespace tw::views::employees_leave {

namespace {

using json = nlohmann::ordered_json;

const std::string BAD_KIND = "Type must be Sick or Vacation.";
const std::string BAD_DATE_OR_HOURS =
    "Enter a valid date and number of hours (negative to reduce).";
const std::string NO_AMOUNT = "Type the amount to add (a minus sign in front to take it off).";
// Appended to a sentence that already ends, hence the leading space.
const std::string TO_REDUCE = " A minus sign in front takes it off the balance.";
// A refused adjustment, kept for the card's next showing as typed with each sentence beside its
// box: the adjustment's id, none for the add form.
const std::string KEPT_ADJUSTMENT = "leave_adjustment";
const std::string BAD_TARGET = "Type the new balance as a number, 0 or more. Nothing was changed.";
// Below this a change is a rounding remainder, not an adjustment.
constexpr double TINY = 0.00005;

// Takes the note exactly as the row has it, so a comparison with a form's note, which is stripped,
// has to strip this one first.
Adjustment stored(const db::Row& r) {
    return {r.text("kind"), r.text("adj_date"), r.real("hours"), r.text("note")};
}

// Takes the field as a member pointer so one helper serves kind, date and note. An absent
// adjustment gives a null, and the history page relies on that: a null old_kind or new_kind tells
// it that side doesn't exist.
db::Value text_or_null(const std::optional<Adjustment>& a, const std::string Adjustment::*field) {
    return a ? db::Value((*a).*field) : db::Value();
}

// "%g": at most six significant digits, trailing zeros and point dropped (8, -4.5).
std::string g_text(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// The whole-number year a marker column holds; 0 when none.
std::int64_t year_marker(const db::Row& emp, const char* column) {
    // Zero can't equal a real year, so a missing marker compares as "not set this year" without a
    // separate test.
    return emp.has(column) ? numbers::whole_number(db::value_json(emp[column])) : 0;
}

// Treats a missing column, an unreadable value, an infinity and a NaN alike as 0, so the result
// can go into std::max and back into the database without spreading a bad figure.
double hours_or_zero(const db::Row& emp, const char* column) {
    if (!emp.has(column))
        return 0;
    const auto v = db::value_number(emp[column]);
    return v && std::isfinite(*v) ? *v : 0;
}

// The employee's own cap on vacation carried into a new year: empty is no cap.
engine::CarryoverCap vacation_cap(const db::Row& emp) {
    // A blank cap means unlimited carryover, but a typed 0 passes this test and becomes a real cap
    // of zero hours.
    if (!emp.has("vac_carryover_cap") || emp.is_null("vac_carryover_cap") ||
        text::strip(emp.text("vac_carryover_cap")).empty())
        return std::monostate{};
    // An unreadable cap is an error rather than "no cap", which would inflate the balance.
    // set_leave_balance catches the exception and shows its sentence on the card.
    const auto n = db::value_number(emp["vac_carryover_cap"]);
    if (!n || !std::isfinite(*n))
        throw std::invalid_argument("The employee's vacation carryover cap is not a number.");
    return *n;
}

// The sick carryover caps as the paycheck applies them: by year when the policy has them.
engine::CarryoverCap sick_cap(const engine::SickPolicy& pol) {
    // A fallback alone is enough to choose the by-year caps, even with no year listed. The single
    // cap is used only when neither is there.
    if (!pol.carryover_caps.years.empty() || pol.carryover_caps.fallback)
        return pol.carryover_caps;
    return pol.carryover_cap.value;
}

// When this holds, the hours field of a vacation adjustment counts weeks. Sick time stays in hours
// whatever the method, so callers pair this with a test of the kind.
bool weeks_vacation(const db::Row& emp) {
    return emp.text("vac_method") == engine::VAC_WEEKS;
}

// After a committed change: figures the employee's drafts again and flashes `done`, or, when a
// draft could not be figured, `done_if_failed` and the warning that says so.
void refigure(web::Request& rq, std::int64_t emp_id, const std::string& done,
              const std::string& done_if_failed) {
    // Must run after the caller's commit: the adjustment then stands even when a draft can't be
    // figured, and the user gets the success message together with the warning.
    const auto problem =
        engine::unfigured_warning(engine::recompute_drafts(*rq.g.conn, emp_id).failed);
    rq.flash(problem.empty() ? done : done_if_failed, "success");
    if (!problem.empty())
        rq.flash(problem, "warning");
}

// A refused adjustment goes back to the card as typed, each sentence beside its box; `adj_id`
// names the adjustment of an edit form, empty for the add form.
web::Response refused_back(web::Request& rq, std::int64_t emp_id, const std::string& adj_id,
                           const AdjustmentRefused& e) {
    // The same sentences go out twice: flashed at the top of the page, and kept with their box
    // names for display beside the boxes.
    std::vector<std::string> sentences;
    for (const auto& [box, sentence] : e.boxes) {
        rq.flash(sentence, "error");
        sentences.push_back(sentence);
    }
    typed_form::Fields typed{{"adj_id", adj_id}};
    // Copies the raw form values, not an Adjustment, because adj_values threw before giving one.
    // An amount such as "abc" therefore comes back as typed.
    for (const char* box : {"kind", "adj_date", "adj_mode", "hours", "note"})
        typed.emplace_back(box, rq.form().get_or(box));
    typed_form::keep(rq, KEPT_ADJUSTMENT, typed, sentences, e.boxes);
    return leave_back(rq, emp_id);
}

web::Response add_leave_adjustment(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    Adjustment adj;
    try {
        // The unit is settled by the employee record, not by the form: with vacation kept in
        // weeks, a vacation amount of 2 means two weeks and is held to the weeks limit.
        adj = adj_values(rq.form(), weeks_vacation(emp));
    } catch (const AdjustmentRefused& e) {
        return refused_back(rq, emp_id, "", e);
    }
    // In this mode the amount is the wanted balance, not a change. set_leave_balance opens its own
    // transaction, so the branch comes before the one below. It needs no claim either, since a
    // repeated post finds the balance already there.
    if (rq.form().get_or("adj_mode") == "set")
        return set_leave_balance(rq, emp, adj.kind, adj.adj_date, adj.hours, adj.note);

    {
        db::Transaction tx(*rq.g.conn);
        // The same form posted again finds its claim under the write lock and adds nothing.
        if (!form_once::claim(rq, "leave_adjustment")) {
            rq.flash(form_once::again("leave adjustment"), "info");
            return leave_back(rq, emp_id);
        }
        engine::add_leave_adjustment(*rq.g.conn, emp_id, adj.kind, adj.adj_date, adj.hours,
                                     adj.note);
        tx.commit();
    }
    refigure(rq, emp_id, "Leave adjustment recorded.", "Leave adjustment recorded.");
    return leave_back(rq, emp_id);
}

web::Response edit_leave_adjustment(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    const std::int64_t adj_id = rq.arg_int("adj_id");
    // Only the check matters here; the row is dropped. An adjustment that isn't this employee's
    // ends with 404 before the form is looked at, so no typed values are kept for it.
    get_adj(rq, emp_id, adj_id);
    Adjustment adj;
    try {
        adj = adj_values(rq.form(), weeks_vacation(emp));
    } catch (const AdjustmentRefused& e) {
        return refused_back(rq, emp_id, std::to_string(adj_id), e);
    }
    {
        // Read again under the write lock: the history's old values are what was replaced.
        db::Transaction tx(*rq.g.conn);
        const Adjustment before = stored(get_adj(rq, emp_id, adj_id));
        // An unchanged form leaves without an update, a history row or a refiguring of drafts. The
        // stored note is stripped because adj.note already is; otherwise an old note with a
        // trailing space would count as an edit.
        if (before.kind == adj.kind && before.adj_date == adj.adj_date &&
            before.hours == adj.hours && text::strip(before.note) == adj.note) {
            rq.flash("No changes to the adjustment.", "info");
            return leave_back(rq, emp_id);
        }
        tx.execute("UPDATE leave_adjustments SET kind = ?, adj_date = ?, hours = ?, note = ? "
                   "WHERE id = ? AND employee_id = ?",
                   {adj.kind, adj.adj_date, adj.hours, adj.note, adj_id, emp_id});
        // Shares the transaction with the update, so neither the change nor its record can be
        // committed alone.
        adj_history(*rq.g.conn, adj_id, emp_id, "edit", before, adj);
        tx.commit();
    }
    refigure(rq, emp_id, "Adjustment updated. Balances recalculated.", "Adjustment updated.");
    return leave_back(rq, emp_id);
}

web::Response remove_leave_adjustment(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    const std::int64_t adj_id = rq.arg_int("adj_id");
    // Declared outside the block because the message after the commit still quotes the removed
    // values.
    Adjustment before;
    {
        db::Transaction tx(*rq.g.conn);
        // Has to be read before the delete, which leaves the history row as the place where the
        // old values can be found.
        before = stored(get_adj(rq, emp_id, adj_id));
        tx.execute("DELETE FROM leave_adjustments WHERE id = ? AND employee_id = ?",
                   {adj_id, emp_id});
        adj_history(*rq.g.conn, adj_id, emp_id, "remove", before, std::nullopt);
        tx.commit();
    }
    // For a sick adjustment of -4.5 on 2024-03-01 this reads "Adjustment removed (sick -4.5 hrs on
    // 2024-03-01)."
    const std::string what = "Adjustment removed (" + before.kind + " " + g_text(before.hours) +
                             " hrs on " + before.adj_date + ").";
    refigure(rq, emp_id, what + " Balances recalculated; see History for the old values.",
             what + " See History for the old values.");
    return leave_back(rq, emp_id);
}

web::Response leave_adjustment_history(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    // A null or unreadable amount becomes an empty string, so an absent side of the history shows
    // blank while a recorded 0 still shows as a figure.
    auto hours = [](const db::Row& r, const char* column) {
        const auto n = r.is_null(column) ? std::nullopt : db::value_number(r[column]);
        return n ? box_text::figure(*n) : std::string();
    };
    json rows = json::array();
    for (const auto& r : rq.g.conn->query("SELECT * FROM leave_adjustment_history "
                                          "WHERE employee_id = ? ORDER BY id DESC",
                                          {emp_id})) {
        const std::string action = r.text("action");
        // The label falls through to "Removed" for any action other than "add" and "edit", so a
        // new action name needs its own case here.
        rows.push_back({{"changed_at", views::local_time(r.text("changed_at"))},
                        {"action", action},
                        {"action_label", action == "add"    ? "Added"
                                         : action == "edit" ? "Changed"
                                                            : "Removed"},
                        {"has_old", !r.is_null("old_kind")},
                        {"old_kind", r.text("old_kind")},
                        {"old_adj_date", r.text("old_adj_date")},
                        {"old_hours", hours(r, "old_hours")},
                        {"old_note", r.text("old_note")},
                        {"has_new", !r.is_null("new_kind")},
                        {"new_kind", r.text("new_kind")},
                        {"new_adj_date", r.text("new_adj_date")},
                        {"new_hours", hours(r, "new_hours")},
                        {"new_note", r.text("new_note")}});
    }
    // The page names the employee and nothing more of the record.
    const json e = {{"id", emp_id},
                    {"first_name", emp.text("first_name")},
                    {"last_name", emp.text("last_name")}};
    return rq.render(
        "leave_history.html",
        {{"title", "Leave adjustment history"},
         {"e", e},
         {"rows", rows},
         {"has_rows", !rows.empty()},
         {"back_href", rq.url_for("employees.edit_employee", {{"emp_id", emp_id}}) + "#leave"}});
}

} // namespace

Adjustment adj_values(const web::MultiDict& form, bool weeks) {
    Adjustment a;
    std::vector<std::pair<std::string, std::string>> refused;
    // A form without the field counts as sick, but a field sent empty is refused, because the
    // default applies only when the key is missing.
    a.kind = form.get("kind").value_or("sick");
    if (a.kind != "sick" && a.kind != "vacation")
        refused.emplace_back("kind", BAD_KIND);
    const auto day = dates::read_typed(form.get_or("adj_date"));
    if (!day)
        refused.emplace_back("adj_date", dates::typed_refusal("Date", form.get_or("adj_date")));
    // Read as every box of hours (or weeks) is, a minus sign in front taking them off: "1,5" is
    // refused, never read as 15 hours.
    const std::string typed = text::strip(form.get_or("hours"));
    // The sign is taken off first and put back at the end, so the reader sees a plain amount:
    // "-4.5" is read as 4.5 and becomes -4.5. The upper limit therefore applies equally in both
    // directions.
    const bool minus = !typed.empty() && typed.front() == '-';
    const auto hours = quantity::read_box(
        minus ? typed.substr(1) : typed,
        {.unit = weeks && a.kind == "vacation" ? quantity::Unit::weeks : quantity::Unit::hours,
         .most = weeks && a.kind == "vacation" ? MAX_ADJ_WEEKS : MAX_ADJ_HOURS});
    // A blank box gets its own sentence, which takes the place of whatever the reader says about
    // an empty amount.
    if (typed.empty())
        refused.emplace_back("hours", NO_AMOUNT);
    else if (!hours)
        refused.emplace_back("hours", "Amount (+/-): " + hours.sentence + TO_REDUCE);
    // Thrown only after the three boxes have been checked, so one post reports every problem. Past
    // this point both day and hours hold a value, which the dereferences below depend on.
    if (!refused.empty())
        throw AdjustmentRefused(std::move(refused));
    // Stored in YYYY-MM-DD whatever form was typed. set_leave_balance insists on that form, and
    // the history and messages print it as is.
    a.adj_date = dates::iso(*day);
    a.hours = minus ? -*hours.value : *hours.value;
    a.note = text::strip(form.get_or("note"));
    return a;
}

void adj_history(db::Connection& conn, std::int64_t adj_id, std::int64_t emp_id,
                 const std::string& action, const std::optional<Adjustment>& before,
                 const std::optional<Adjustment>& after) {
    // The caller says which sides exist: an edit passes both, a removal passes no after. The
    // absent side's four columns are all written as null.
    conn.execute(
        "INSERT INTO leave_adjustment_history (adjustment_id, employee_id, action, old_kind, "
        "old_adj_date, old_hours, old_note, new_kind, new_adj_date, new_hours, new_note) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {adj_id, emp_id, action, text_or_null(before, &Adjustment::kind),
         text_or_null(before, &Adjustment::adj_date),
         before ? db::Value(before->hours) : db::Value(), text_or_null(before, &Adjustment::note),
         text_or_null(after, &Adjustment::kind), text_or_null(after, &Adjustment::adj_date),
         after ? db::Value(after->hours) : db::Value(), text_or_null(after, &Adjustment::note)});
}

db::Row get_adj(web::Request& rq, std::int64_t emp_id, std::int64_t adj_id) {
    // Matching on the employee as well as the id keeps an adjustment from being reached through
    // another employee's address.
    auto row = rq.g.conn->query_one(
        "SELECT * FROM leave_adjustments WHERE id = ? AND employee_id = ?", {adj_id, emp_id});
    if (!row)
        throw web::HttpError(404);
    return *row;
}

web::Response leave_back(web::Request& rq, std::int64_t emp_id) {
    return employees::back_to_card(rq, emp_id, "#leave");
}

json sick_tt(web::Request& rq, const std::string& date) {
    return taxtables::table_for_date(*rq.g.conn, date.empty() ? rq.g.today : date).data;
}

web::Response set_leave_balance(web::Request& rq, const db::Row& emp_in, const std::string& kind,
                                const std::string& adj_date, double target,
                                const std::string& note) {
    const std::int64_t emp_id = emp_in.integer("id");
    // Only the date as the box sends it, within the years a typed date has: it is read again below.
    if (const auto day = dates::read_typed(adj_date); !day || dates::iso(*day) != adj_date) {
        rq.flash(BAD_DATE_OR_HOURS, "error");
        return leave_back(rq, emp_id);
    }
    // adj_values lets a minus sign through because an adjustment may be negative. A balance may
    // not, so that is refused here; 0 is allowed and empties the balance.
    if (!std::isfinite(target) || target < 0) {
        rq.flash(BAD_TARGET, "error");
        return leave_back(rq, emp_id);
    }
    auto& conn = *rq.g.conn;
    const int year = std::stoi(adj_date.substr(0, 4));
    const int this_year = std::stoi(rq.g.today.substr(0, 4));
    const bool sick = kind == "sick";

    std::string unit, marker_sentence, message;
    double before = 0, change = 0;
    {
        // Figured and written under the write lock: a second click finds the first one's
        // adjustment in the balance and records no second difference.
        db::Transaction tx(conn);
        // The record passed in was read before the lock and supplies only the id. The unit, caps
        // and markers come from this fresh row, and the company is matched again.
        const auto fresh = conn.query_one("SELECT * FROM employees WHERE id = ? AND company_id = ?",
                                          {emp_id, rq.g.company->integer("id")});
        if (!fresh)
            throw web::HttpError(404);
        const db::Row& emp = *fresh;
        unit = !sick && weeks_vacation(emp) ? "weeks" : "h";

        bool frontload = false;
        std::optional<double> sick_grant;
        try {
            if (sick) {
                // The policy and table of the adjustment's own date, so an earlier year is figured
                // under that year's rules.
                const json tt = sick_tt(rq, adj_date);
                // Lets a balance dated in an earlier year use that year's method and caps, so
                // "frontload" here describes the policy on the adjustment's date, not today's.
                const auto policy =
                    engine::sick_policy(conn, *rq.g.company, tt, dates::parse_date(adj_date));
                frontload = policy.method == "frontload";
                before = engine::leave_summary(conn, emp, engine::LeaveKind::sick, adj_date,
                                               sick_cap(policy), frontload)
                             .balance;
                // Filled only for a frontload policy and a date in the current year. The grant is
                // worked out as of today with today's table, even when the adjustment is dated
                // earlier in the year. Left empty, it keeps the sick marker below from being
                // written.
                if (frontload && year == this_year)
                    sick_grant = engine::sick_left_calc(conn, *rq.g.company, emp, sick_tt(rq),
                                                        dates::parse_date(rq.g.today))
                                     .grant;
            } else {
                before = engine::leave_summary(conn, emp, engine::LeaveKind::vacation, adj_date,
                                               vacation_cap(emp))
                             .balance;
            }
        } catch (const taxtables::NoTaxTable& e) {
            // This and the two handlers after it return before anything has been written, so a
            // balance that can't be figured changes nothing.
            rq.flash(e.what(), "error");
            return leave_back(rq, emp_id);
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
            return leave_back(rq, emp_id);
        } catch (const std::invalid_argument& e) {
            rq.flash(e.what(), "error");
            return leave_back(rq, emp_id);
        }
        // With 37.5 on the books and a target of 40 the change is 2.5; with a target of 30 it is
        // -7.5. Rounding to four decimals means a result under TINY is in effect 0.
        change = money::r4(target - before);
        const bool tiny = std::fabs(change) < TINY;

        const std::string first = emp.text("first_name");
        // The year's sick frontload counts as given, so the paychecks don't give it again.
        bool sick_marker = false;
        double grant = 0;
        if (sick_grant) {
            const bool set_this_year = year_marker(emp, "sick_opening_set") == year;
            const double stored_grant = hours_or_zero(emp, "sick_opening_grant");
            // A grant already recorded this year is never lowered: 40 figured against 56 stored
            // keeps 56. A grant stored in another year is ignored, and the figured one is taken.
            grant = set_this_year ? std::max(*sick_grant, stored_grant) : *sick_grant;
            sick_marker = true;
            // The sentence appears only when the marker is new for the year or the grant rises.
            // Being empty otherwise, it also tells the test further down that there is nothing to
            // save besides the adjustment.
            if (!set_this_year || stored_grant < grant)
                marker_sentence = " This counts as this year's sick time, so no frontload or "
                                  "top-up is added on " +
                                  first +
                                  "'s paychecks this year; the next frontload is on the "
                                  "first paycheck of " +
                                  std::to_string(year + 1) + ".";
        }
        // The year's vacation grant counts as given when nothing was paid this year yet.
        bool vac_marker = false;
        if (!sick && year == this_year && year_marker(emp, "vac_opening_set") != year) {
            const std::string method = emp.text("vac_method");
            const std::string grant_when = emp.text("vac_weeks_grant");
            // Weekly vacation with a blank grant setting is treated as granted yearly. Other
            // methods have no yearly grant to hold back, so they get no marker.
            const bool at_year_start =
                method == "annual" ||
                (method == engine::VAC_WEEKS && (grant_when == "annual" || grant_when.empty()));
            // Only final runs dated within the year count, and a blank run type is taken as
            // regular. Bonus and imported runs are left out, so an employee with just a January
            // bonus still counts as unpaid for this purpose. The dates are ISO text, whose order
            // is calendar order.
            const bool paid_this_year =
                conn.query_one(
                        "SELECT 1 FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id"
                        " WHERE pl.employee_id = ? AND r.status = 'final'"
                        " AND r.pay_date >= ? AND r.pay_date <= ?"
                        " AND COALESCE(NULLIF(r.run_type, ''), 'regular')"
                        " NOT IN ('bonus', 'imported') LIMIT 1",
                        {emp_id, std::to_string(year) + "-01-01", std::to_string(year) + "-12-31"})
                    .has_value();
            if (at_year_start && !paid_this_year) {
                vac_marker = true;
                marker_sentence = " This counts as this year's vacation, so " + first +
                                  "'s first paycheck won't give the yearly amount again.";
            }
        }

        // The balances as they are stated everywhere, and the change as what lies between them.
        const engine::StatedLeave told = engine::stated_leave({before, change, 0, 0, target});
        const std::string target_text = engine::hours_text(told.balance);
        const std::string before_text = engine::hours_text(told.start);
        // With no difference and no new marker there is nothing to store. With no difference but a
        // marker due, the code goes on and writes the marker alone.
        if (tiny && marker_sentence.empty()) {
            rq.flash("The " + kind + " balance on " + adj_date + " is already " + target_text +
                         " " + unit + ". Nothing was changed.",
                     "warning");
            return leave_back(rq, emp_id);
        }
        if (!tiny) {
            std::string adj_note = "Balance set to " + target_text + " " + unit + " (was " +
                                   before_text + " " + unit + ")";
            if (!note.empty())
                adj_note += ": " + note;
            // Stores the difference, never the target: for 37.5 raised to 40 the row holds 2.5.
            // The amount is the four-decimal change, while the note quotes the stated balances and
            // puts the user's own words after them.
            const Adjustment adj{kind, adj_date, change, adj_note};
            engine::add_leave_adjustment(conn, emp_id, adj.kind, adj.adj_date, adj.hours, adj.note);
        }
        // sick_used_before is written back from its own value, which turns a null or unreadable
        // entry into 0 alongside the new marker.
        if (sick_marker)
            tx.execute("UPDATE employees SET sick_opening_set = ?, sick_opening_grant = ?, "
                       "sick_used_before = ? WHERE id = ?",
                       {std::int64_t(year), grant, hours_or_zero(emp, "sick_used_before"), emp_id});
        if (vac_marker)
            tx.execute("UPDATE employees SET vac_opening_set = ? WHERE id = ?",
                       {std::int64_t(year), emp_id});
        // One commit covers the adjustment and the markers. A balance saved without its marker
        // could have the yearly grant added on top of it by a later paycheck.
        tx.commit();

        // The sign is written by hand because the amount is passed as an absolute value. A
        // marker-only save reads "+0", matching the fact that no adjustment was added.
        message = std::string(sick ? "Sick" : "Vacation") + " balance set to " + target_text + " " +
                  unit + " on " + adj_date + " (it was " + before_text + " " + unit + ", so " +
                  (tiny || change >= 0 ? "+" : "-") +
                  (tiny ? std::string("0") : engine::hours_text(std::fabs(told.adjusted))) + " " +
                  unit + " was recorded).";
    }
    refigure(rq, emp_id, message + marker_sentence, message + marker_sentence);
    return leave_back(rq, emp_id);
}

// A form of the card as the refused post typed it, each sentence beside its box.
json typed_again(json form, const std::optional<typed_form::Kept>& kept, const std::string& id) {
    // Compares ids as text, with the empty string standing for the add form. A refused edit of
    // adjustment 12 thus reopens that row's form alone and leaves the others with their stored
    // values.
    if (!kept || kept->typed("adj_id").value_or("") != id)
        return form;
    form["open"] = true;
    for (const char* box : {"adj_date", "hours", "note"})
        form[box] = kept->typed(box).value_or("");
    // A refused kind that is neither word leaves both flags false, so the form doesn't pretend a
    // choice was made.
    const std::string kind = kept->typed("kind").value_or("");
    form["is_sick"] = kind == "sick";
    form["is_vacation"] = kind == "vacation";
    form["set_mode"] = kept->typed("adj_mode") == "set";
    json said = json::object();
    for (const auto& [box, sentence] : kept->boxes)
        said[box] = kept->beside(box);
    form["said"] = said;
    return form;
}

void add_context(web::Request& rq, const db::Row& emp, json& ctx) {
    const std::int64_t emp_id = emp.integer("id");
    const bool weeks = weeks_vacation(emp);
    // Taken once for the whole card and handed to each form, since the add form and every row have
    // to be tested against the same kept post.
    const auto kept = typed_form::take(rq, KEPT_ADJUSTMENT);
    json rows = json::array();
    for (const auto& r : rq.g.conn->query("SELECT * FROM leave_adjustments WHERE employee_id = ? "
                                          "ORDER BY adj_date DESC, id DESC",
                                          {emp_id})) {
        const std::string kind = r.text("kind");
        const json where = {{"emp_id", emp_id}, {"adj_id", r.integer("id")}};
        // The same text is listed in the row and filled into its edit box, so the user starts from
        // the figure they see.
        const std::string hours = box_text::figure(r.real("hours"));
        json form = {{"is_sick", kind == "sick"},
                     {"is_vacation", kind == "vacation"},
                     {"adj_date", r.text("adj_date")},
                     {"hours", hours},
                     {"note", r.text("note")}};
        rows.push_back({{"id", r.integer("id")},
                        {"kind", kind},
                        {"kind_label", kind == "sick" ? "Sick" : "Vacation"},
                        {"is_sick", kind == "sick"},
                        {"is_vacation", kind == "vacation"},
                        {"adj_date", r.text("adj_date")},
                        {"hours", hours},
                        {"unit", kind == "vacation" && weeks ? "weeks" : "h"},
                        {"note", r.text("note")},
                        {"form", typed_again(form, kept, std::to_string(r.integer("id")))},
                        {"edit_href", rq.url_for("employees.edit_leave_adjustment", where)},
                        {"remove_href", rq.url_for("employees.remove_leave_adjustment", where)}});
    }
    // Starts as a sick adjustment dated today. The empty id matches the one refused_back keeps for
    // a refused add.
    ctx["leave_add"] = typed_again({{"is_sick", true}, {"adj_date", rq.g.today}}, kept, "");
    ctx["has_adjustments"] = !rows.empty();
    ctx["adjustments"] = std::move(rows);
    ctx["leave_add_href"] = rq.url_for("employees.add_leave_adjustment", {{"emp_id", emp_id}});
    ctx["leave_history_href"] =
        rq.url_for("employees.leave_adjustment_history", {{"emp_id", emp_id}});
    ctx["leave_vac_weeks"] = weeks;
    ctx["leave_today"] = rq.g.today;
}

// The endpoint names must stay the same as those passed to url_for in this file, where they carry
// the "employees." prefix. The three changes accept POST only, so following a link can't alter a
// balance.
void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/leave", {"POST"}, "add_leave_adjustment", add_leave_adjustment);
    bp.route("/<int:emp_id>/leave/<int:adj_id>/edit", {"POST"}, "edit_leave_adjustment",
             edit_leave_adjustment);
    bp.route("/<int:emp_id>/leave/<int:adj_id>/remove", {"POST"}, "remove_leave_adjustment",
             remove_leave_adjustment);
    bp.route("/<int:emp_id>/leave/history", {"GET"}, "leave_adjustment_history",
             leave_adjustment_history);
}

} // namespace tw::views::employees_leave
