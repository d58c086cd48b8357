// The Time-off requests page: the year's requests with their controls, the request form, the
// year's call-ins and who's off; deciding a listed request; and the balance answer the form asks
// for while a request is typed.
#include "views/timeoff/timeoff.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/box_text.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/leave/available.hpp"
#include "engine/timeoff/balance.hpp"
#include "engine/timeoff/callins.hpp"
#include "engine/timeoff/decide.hpp"
#include "engine/timeoff/list.hpp"
#include "engine/timeoff/request.hpp"
#include "output/timeoff/mail.hpp"
#include "output/timeoff/whosoff.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "views/shared/whos_off_rows.hpp"
#include "web/fields.hpp"
#include "web/links.hpp"
#include "web/security.hpp"

namespace tw::views::timeoff_views {

// The one column list behind emps() and emp(), so that a row from either can go to the same
// helpers. Code that starts reading another employee column from these rows needs it added here.
const char* const EMP_COLUMNS =
    "id, company_id, first_name, last_name, location, active, vac_method, scheduled_hours_day, "
    "scheduled_hours_week, scheduled_days_week, work_days, week_schedule, pay_group_id";

// Active employees of the company without regard to who is signed in; callers that show the list
// cut it to the person's scope themselves.
db::Rows emps(db::Connection& conn, std::int64_t company_id) {
    return conn.query(fmt::format("SELECT {} FROM employees WHERE company_id = ? AND active = 1 "
                                  "ORDER BY last_name, first_name",
                                  EMP_COLUMNS),
                      {company_id});
}

// The company is part of the condition, so an id from another company finds nothing. Inactive
// employees are found, unlike in emps(), which lets a stored request of someone who has left still
// open.
std::optional<db::Row> emp(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id) {
    return conn.query_one(
        fmt::format("SELECT {} FROM employees WHERE id = ? AND company_id = ?", EMP_COLUMNS),
        {emp_id, company_id});
}

// May be empty, so callers must not read the person without a check, as index does before taking
// the user name.
std::optional<users::SignedIn> who(const web::Request& rq) {
    return security::signed_in(rq);
}

// No set at all means the person is not limited to locations; an empty set means they see nobody.
// Callers therefore test `!mine || mine->count(id)`, and treating the two alike would either hide
// or show everything.
std::optional<std::set<std::int64_t>> in_scope_ids(web::Request& rq, const db::Rows& rows) {
    db::Connection& conn = *rq.g.conn;
    const auto person = who(rq);
    if (!users::scope_locations(conn, person))
        return std::nullopt;
    std::set<std::int64_t> ids;
    for (const auto& e : rows)
        if (users::in_scope(conn, person, e))
            ids.insert(e.integer("id"));
    return ids;
}

json emp_choice(const db::Row& e) {
    return {{"id", e.integer("id")}, {"name", e.text("first_name") + " " + e.text("last_name")}};
}

// Missing text and text that isn't a whole number both give nothing, so a bad filter or id in an
// address acts as if it had been left out.
std::optional<std::int64_t> whole(const std::optional<std::string>& text) {
    return text ? numbers::read_typed_whole(*text, true) : std::nullopt;
}

namespace {

// A start that can't be read is returned as stored. An end that can't be read is replaced by the
// start, which gives the text of a single day.
std::string span(const std::string& start, const std::string& end) {
    const auto a = dates::read_date(start);
    const auto b = dates::read_date(end);
    if (!a)
        return start;
    return whosoff::span_text(*a, b.value_or(*a));
}

// A `chosen` that matches no key leaves every option unselected; the caller supplies the default.
json kinds_json(std::string_view chosen) {
    json out = json::array();
    for (const auto& [key, label] : timeoff::KINDS)
        out.push_back({{"value", key}, {"label", label}, {"selected", chosen == key}});
    return out;
}

json statuses_json(std::string_view chosen) {
    json out = json::array();
    for (const auto& [key, label] : timeoff::STATUSES)
        out.push_back({{"value", key}, {"label", label}, {"selected", chosen == key}});
    return out;
}

// What the request form's script needs of each employee: the vacation unit, the hours in a day
// of time off and the saved week; no other column.
json emp_options(const db::Rows& people, const std::string& chosen) {
    json out = json::array();
    for (const auto& e : people) {
        json o = emp_choice(e);
        o["unit"] = timeoff::unit_for(e, "vacation");
        const auto hpd = engine::scheduled_hours_per_day(e);
        // Hours that aren't known go out as an empty text, not as 0, so the script can tell
        // "unknown" from a figure.
        o["hpd"] = hpd ? json(box_text::figure(*hpd)) : json("");
        json week = json::array();
        // Each day of a saved week becomes a text: "off", its hours, or "?" for a working day
        // without known hours, for example ["off","8","?"]. OFF is tested first, so hours on such
        // a day are ignored.
        if (auto w = schedule::explicit_week(e))
            for (const auto& d : *w)
                week.push_back(d.kind == schedule::OFF ? std::string("off")
                               : d.hours               ? box_text::figure(*d.hours)
                                                       : std::string("?"));
        // The week is sent as JSON inside a string; without a saved week it is an empty string and
        // not "[]".
        o["week"] = week.empty() ? std::string() : week.dump();
        // Compared as text because `chosen` is the form value as typed, which may not be a number
        // at all; such a value selects nobody.
        o["selected"] = std::to_string(e.integer("id")) == chosen;
        out.push_back(std::move(o));
    }
    return out;
}

// A balance or what is left of it, cut down as it can be approved in full; empty for none.
std::string fixed(std::optional<double> x) {
    return x ? timeoff::n(engine::balance_shown(*x)) : std::string();
}

// The typed text and the sentence of a row's kept box, when `kept` is that row's.
void typed_again(json& v, const std::optional<typed_form::Kept>& kept, std::int64_t id,
                 const std::string& field) {
    // At most one row's box is kept per name, and its id was stored as text. The other rows return
    // here without the extra keys, so they show their stored value.
    if (!kept || kept->typed("id") != std::to_string(id))
        return;
    v[field + "_typed"] = kept->typed(field).value_or("");
    v[field + "_said"] = kept->beside(field);
}

json request_view(web::Request& rq, const timeoff::ListedRequest& l, const std::string& back,
                  const std::optional<typed_form::Kept>& kept) {
    const db::Row& r = l.row;
    const std::int64_t id = r.integer("id");
    const std::string status = r.text("status");
    // The status alone decides the controls. A pending request can be approved, cancelled and
    // edited; an approved one can only be cancelled; a denied or cancelled one can only be
    // reopened. "back" gets the row's own anchor, such as "#req-12", so a decision returns to that
    // row.
    json v = {{"id", id},
              {"anchor", fmt::format("req-{}", id)},
              {"name", r.text("first_name") + " " + r.text("last_name")},
              {"kind", timeoff::kind_label(r.text("kind"))},
              {"dates", span(r.text("start_date"), r.text("end_date"))},
              {"amount", l.amount_text},
              {"status", status},
              {"status_label", timeoff::status_label(status)},
              {"waiting", status == "pending"},
              {"note", r.text("note")},
              {"decision_note", r.text("decision_note")},
              {"from_employee", r.text("source") == "employee"},
              {"applied", l.applied > 0.0 ? timeoff::amount_text(l.applied, r.text("unit")) : ""},
              {"overlap", l.overlap},
              {"partial", l.partial},
              {"requested", l.requested_text.value_or("")},
              {"can_approve", status == "pending"},
              {"can_cancel", status == "pending" || status == "approved"},
              {"can_reopen", status == "denied" || status == "cancelled"},
              {"edit_url", status == "pending" ? rq.url_for("timeoff.edit", {{"rid", id}}) : ""},
              {"decide_url", rq.url_for("timeoff.decide", {{"rid", id}})},
              {"back", back + fmt::format("#req-{}", id)}};
    // Stays null unless the listed request carries pending figures with a balance, so the template
    // has one thing to test. Within it, "free" may still be an empty text when that figure is
    // missing.
    v["balance"] = nullptr;
    if (l.pending && l.pending->balance) {
        const auto& p = *l.pending;
        v["balance"] = {{"balance", fixed(p.balance)},
                        {"other", timeoff::n(p.other)},
                        {"free", fixed(p.free)},
                        {"over", p.over},
                        {"over_allowed", p.over_allowed}};
    }
    // decide keeps a refused amount under this same field name, which yields
    // "approve_amount_typed" and "approve_amount_said"; renaming it takes a change in both places.
    typed_again(v, kept, id, "approve_amount");
    return v;
}

json callin_view(web::Request& rq, const timeoff::CallinRow& c, int year,
                 const std::optional<typed_form::Kept>& kept) {
    const std::int64_t id = c.row.integer("id");
    json v = {
        {"id", id},
        {"anchor", fmt::format("callin-{}", id)},
        {"name", c.row.text("first_name") + " " + c.row.text("last_name")},
        {"label", c.label},
        {"day", c.day},
        {"hours_shown", timeoff::n(c.hours)},
        {"where", c.where},
        {"locked", c.locked},
        {"note", c.row.text("note")},
        {"year", year},
        {"change_url", rq.url_for("timeoff.callin_action", {{"rid", id}, {"action", "change"}})},
        {"delete_url", rq.url_for("timeoff.callin_action", {{"rid", id}, {"action", "delete"}})}};
    // Empty when the call-in has no payroll to point to.
    v["run_url"] = c.run_id ? web::link_for(rq, "runs.edit_run", {{"run_id", *c.run_id}}) : "";
    // The box holds every place stored: "2.67" for 2.675 h sent back would pay 2.67.
    v["hours_typed"] = box_text::figure(c.hours);
    // Adds "hours_typed" from the kept box over the stored figure set just above, so this has to
    // come last for a refused change to show what was typed.
    typed_again(v, kept, id, "hours");
    return v;
}

// The count of waiting requests as the top of the page says it.
std::string waiting_words(std::size_t n) {
    if (n == 0)
        return "No request waits for a decision.";
    return n == 1 ? std::string("1 request waits for a decision.")
                  : fmt::format("{} requests wait for a decision.", n);
}

// The form values of a stored request, as its edit form shows them.
std::map<std::string, std::string> edit_values(const db::Row& r) {
    // Uses the field names of the posted form, because page() draws stored and posted values the
    // same way.
    std::map<std::string, std::string> f;
    f["tor_employee"] = std::to_string(r.integer("employee_id"));
    f["tor_kind"] = r.text("kind");
    f["tor_start"] = r.text("start_date");
    f["tor_end"] = r.text("end_date");
    f["tor_note"] = r.text("note");
    // The amount is filled in only when the request is marked as typed, which is also taken as the
    // default. For an amount that was figured the box stays empty, so it isn't presented as
    // something the person entered.
    f["tor_amount"] =
        r.integer("hours_typed", 1) == 1 ? box_text::figure(r.real("amount")) : std::string();
    // The box counts as ticked when its text isn't empty, so unticked has to be "" and not "0".
    f["tor_pay_anyway"] = r.integer("pay_anyway") != 0 ? "1" : "";
    f["tor_float_unit"] = "";
    return f;
}

// `refused`: the sentence a refused save was turned away with, shown again in the form beside
// the values it kept.
// `amount_refused`: the sentence that refused the Amount box, shown beside it; `date_refused`
// the one that refused a date box (its name, the sentence).
web::Response page(web::Request& rq, const std::optional<db::Row>& stored,
                   std::map<std::string, std::string> form, const std::string& refused = "",
                   const std::string& amount_refused = "",
                   const std::pair<std::string, std::string>& date_refused = {}) {
    // Draws the new-request form, the edit form and a refused form alike; what differs is `stored`
    // and the values in `form`. `form` is taken by value because reading a missing name below
    // inserts it.
    db::Connection& conn = *rq.g.conn;
    const db::Row& c = *rq.g.company;
    const std::int64_t cid = c.integer("id");
    const dates::Date today = today_of(rq);

    const std::string status = rq.args.get_or("status");
    // A year typed that isn't one is said beside the box, the list shown for this year.
    const std::string typed_year = text::strip(rq.args.get_or("year"));
    // An empty box reads as no year but is not an error. Text such as "20x6" gives no year either,
    // and year_refused then holds the text back to be shown again with the sentence from the rule.
    const auto read_year = web::fields::whole_number(
        typed_year, web::fields::WholeNumberRule(1900, 2200,
                                                 "Type a year like 2026, or leave the "
                                                 "box empty for this year.")
                        .digits_at_most(4));
    const bool year_refused = !typed_year.empty() && !read_year;
    // 0 stands for "no year chosen", whether the box was empty or refused; all_waiting below
    // relies on it.
    const std::int64_t chosen_year = read_year ? *read_year : 0;
    // The clamp also covers the fallback to today's year, so the lists below are asked for a year
    // from 1900 to 2200 in every case.
    const std::int64_t year = std::clamp<std::int64_t>(
        chosen_year != 0 ? chosen_year : int(std::chrono::year_month_day{today}.year()), 1900,
        2200);
    // Until a year is chosen the page opens on every request that waits, whatever its year: one
    // of next January must not hide behind this year's list.
    const bool all_waiting = chosen_year == 0 && (status.empty() || status == "pending");
    const auto emp_filter = whole(rq.args.get("employee"));

    db::Rows people = emps(conn, cid);
    // The set is built from `people` before the list is cut, and then used for every list on the
    // page. Since `people` holds active employees only, a person limited to locations doesn't see
    // rows of inactive ones, while someone without a limit does.
    const auto mine = in_scope_ids(rq, people);
    if (mine)
        std::erase_if(people, [&](const db::Row& e) { return !mine->count(e.integer("id")); });

    // A decision returns to the list as it is shown (its filters), at the decided request; from
    // a request's edit page it returns to the plain list.
    const std::string list = rq.url_for("timeoff.index");
    // On the list itself the full path keeps the filters, for example status and employee. On an
    // edit page the path differs from `list`, so the plain list is used.
    const std::string back = rq.path == list ? rq.full_path() : list;
    // Both kept boxes are taken once, before any row is built, and passed to every row;
    // typed_again finds the one they belong to.
    const auto decided = typed_form::take(rq, DECIDE_KEPT);
    const auto changed = typed_form::take(rq, CALLIN_KEPT);
    json waiting = json::array();
    // Asked for without a year, which is what brings in waiting requests of other years.
    if (all_waiting)
        for (const auto& l : timeoff::requests(conn, c, "pending", emp_filter))
            if (!mine || mine->count(l.row.integer("employee_id")))
                waiting.push_back(request_view(rq, l, back, decided));
    // Counted apart from the list because it ignores the employee filter and the chosen year: the
    // sentence at the top can name more requests than the page lists.
    std::size_t waiting_count = 0;
    for (const std::int64_t e : timeoff::waiting_employees(conn, cid))
        if (!mine || mine->count(e))
            ++waiting_count;

    // The year's list leaves out what the waiting list above already shows.
    json rows = json::array();
    // With status "pending" and no year, the waiting list is the whole answer and this query is
    // skipped. With no status and no year, pending rows are dropped one by one. Once a year is
    // chosen all_waiting is false, and pending rows of that year appear here.
    if (!(all_waiting && status == "pending"))
        for (const auto& l : timeoff::requests(conn, c, status, emp_filter, int(year)))
            if ((!mine || mine->count(l.row.integer("employee_id"))) &&
                !(all_waiting && l.row.text("status") == "pending"))
                rows.push_back(request_view(rq, l, back, decided));

    json callins = json::array();
    for (const auto& ci : timeoff::callins(conn, c, int(year)))
        if (!mine || mine->count(ci.row.integer("employee_id")))
            callins.push_back(callin_view(rq, ci, int(year), changed));

    // The upcoming absences are gathered for the company first and then narrowed to what the
    // signed-in person may see.
    const json whos =
        whos_off_rows(rq, whosoff::for_scope(conn, who(rq), cid,
                                             whosoff::upcoming(conn, c, today, whosoff::DAYS_SHOWN,
                                                               dates::local_today())));

    json emp_filter_opts = json::array();
    for (const auto& e : people) {
        json o = emp_choice(e);
        o["selected"] = emp_filter && *emp_filter == e.integer("id");
        emp_filter_opts.push_back(std::move(o));
    }

    // Null tells the template that this is the form for a new request; otherwise it gets the id,
    // name and dates of the one being edited.
    json edit = nullptr;
    if (stored)
        edit = {{"id", stored->integer("id")},
                {"name", stored->text("first_name") + " " + stored->text("last_name")},
                {"dates", span(stored->text("start_date"), stored->text("end_date"))}};

    // Both addresses lead to index, which tells an edit from a new request by the id in the path,
    // so a refused edit posts to the same request again.
    const std::string form_action =
        stored ? rq.url_for("timeoff.edit", {{"rid", stored->integer("id")}})
               : rq.url_for("timeoff.index");
    // The names are listed so that the template finds each of them: a field absent from `form`
    // becomes an empty text here, and other posted fields are not passed on.
    json fv = json::object();
    for (const char* k : {"tor_employee", "tor_kind", "tor_start", "tor_end", "tor_amount",
                          "tor_note", "tor_float_unit", "tor_pay_anyway"})
        fv[k] = form[k];
    // Any text at all counts as ticked, matching the "1" or "" that edit_values writes.
    fv["pay_anyway"] = !form["tor_pay_anyway"].empty();
    fv["float_hours"] = form["tor_float_unit"] == "hours";

    json view = {
        {"title", "Time-off requests"},
        {"waiting_words", waiting_words(waiting_count)},
        {"waiting_count", waiting_count},
        {"all_waiting", all_waiting},
        // Where the waiting ones are not listed, a way back to them.
        {"waiting_link", !all_waiting && waiting_count > 0},
        {"waiting", {{"rows", waiting}, {"has_rows", !waiting.empty()}}},
        {"year_list", !(all_waiting && status == "pending")},
        {"year_list_rest", all_waiting},
        {"rows", rows},
        {"has_rows", !rows.empty()},
        {"emps", emp_options(people, form["tor_employee"])},
        {"emp_filter", emp_filter_opts},
        {"form", fv},
        {"form_action", form_action},
        {"refused", refused},
        {"amount_refused", amount_refused},
        {"start_refused", date_refused.first == "tor_start" ? date_refused.second : ""},
        {"end_refused", date_refused.first == "tor_end" ? date_refused.second : ""},
        {"edit", edit},
        {"status", status},
        {"year", year_refused ? json(typed_year) : json(year)},
        {"year_said", year_refused ? json(read_year.error) : json(nullptr)},
        {"statuses", statuses_json(status)},
        {"kinds", kinds_json(form["tor_kind"].empty() ? "vacation" : form["tor_kind"])},
        {"callin_rows", callins},
        {"has_callins", !callins.empty()},
        {"whos_off", whos},
        {"has_whos_off", !whos.empty()},
        {"whos_off_days", whosoff::DAYS_SHOWN},
        {"float_by_hour", db::number_or_zero(c, "float_by_hour") != 0.0},
        {"list_url", rq.url_for("timeoff.index")},
        {"available_url", rq.url_for("timeoff.available")},
        {"callin_url", rq.url_for("timeoff.callin")},
    };
    // The settings form lives on the Time settings page; links to its old place here lead there.
    view["settings_url"] = security::can_open(rq, "timeclock.settings")
                               ? rq.url_for("timeclock.settings") + "#timeoff-settings"
                               : std::string();
    return rq.render("timeoff.html", view);
}

// Serves both the list and the edit address. A GET shows an empty form or the stored request; a
// POST saves and redirects, or falls through to page() with what was typed and the refusal.
web::Response index(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& c = *rq.g.company;
    std::optional<std::int64_t> rid;
    std::optional<db::Row> stored;
    // Only the edit route puts an id in the path, so its presence is what makes this an edit, also
    // when saving below.
    if (rq.view_args.count("rid")) {
        rid = rq.arg_int("rid");
        stored = timeoff::get(conn, c.integer("id"), *rid);
        // An unknown request, a missing employee and one outside the person's scope all answer
        // 404, so the reply doesn't tell them apart. This runs before the POST branch and so
        // guards saving too.
        if (!stored)
            throw web::HttpError(404);
        if (auto e = emp(conn, c.integer("id"), stored->integer("employee_id"));
            !e || !users::in_scope(conn, who(rq), *e))
            throw web::HttpError(404);
    }
    std::map<std::string, std::string> form;
    std::string refused, amount_refused;
    std::pair<std::string, std::string> date_refused;
    if (rq.method == "POST") {
        // The fields are copied twice: `posted` keeps every pair in order for the model, while
        // `form` is a map for the redraw, where emplace keeps the first value of a repeated name.
        timeoff::Form posted;
        for (const auto& [k, v] : rq.form().items()) {
            posted.emplace_back(k, v);
            form.emplace(k, v);
        }
        try {
            const auto person = who(rq);
            // Declared outside the block so that the id and warnings outlive the transaction,
            // which ends before anything is flashed or mailed.
            std::pair<std::int64_t, std::vector<std::string>> saved;
            {
                // A new request's form posted again (a double click) finds its claim and adds
                // no second request.
                db::Transaction tx(conn);
                // Only a new request is claimed; saving an edit again just writes the same
                // request. The claim sits in the same transaction as the save, and commit is
                // reached only when save_request returns.
                if (!rid && !form_once::claim(rq, "time_off_request")) {
                    rq.flash(form_once::again("time-off request"), "info");
                    return web::redirect(rq.url_for("timeoff.index"));
                }
                saved = timeoff::save_request(conn, c, posted, rid, person, today_of(rq),
                                              {"", person ? person->user : std::string()});
                tx.commit();
            }
            const auto& [id, warnings] = saved;
            rq.flash(rid ? "Request changed." : "Request saved; it is waiting for approval.",
                     "success");
            for (const auto& w : warnings)
                rq.flash(w, "warning");
            // The mail about a new request goes out after the commit, so trouble with sending
            // can't undo the saved request; it ends up as a warning. Edits send nothing from here.
            if (!rid) {
                const std::string warn = whosoff::new_request_warning(
                    whosoff::send_new_request(conn, c, id, today_of(rq)));
                if (!warn.empty())
                    rq.flash(warn, "warning");
            }
            return web::redirect(rq.url_for("timeoff.index") + fmt::format("#req-{}", id));
        } catch (const timeoff::DateRefused& e) {
            date_refused = {e.box, e.what()}; // beside its box, what was typed kept
        } catch (const timeoff::AmountRefused& e) {
            amount_refused = e.what(); // beside its box, what was typed kept
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
            refused = e.what();
        }
    } else if (stored) {
        // Reached on a GET only. A refused POST keeps the typed values in `form`, and loading the
        // stored ones there would wipe them out.
        form = edit_values(*stored);
    }
    return page(rq, stored, std::move(form), refused, amount_refused, date_refused);
}

// Reads the form into a DecisionForm, lets timeoff::decide do the work, and turns its sentence or
// refusal into a flash. The end is a redirect either way.
web::Response decide(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& c = *rq.g.company;
    const auto& f = rq.form();
    timeoff::DecisionForm d;
    d.note = f.get_or("decision_note");
    // Any text other than blanks counts as the override being ticked.
    d.override_balance = !text::strip_spaces(f.get_or("override")).empty();
    // Kept as an optional, so a form without the box can be told from one whose box was emptied.
    d.approve_amount = f.get("approve_amount");
    // The mail is handed in as a callback, so the decision code chooses whether and when to call
    // it.
    const timeoff::Notifier notify = [](db::Connection& cn, const db::Row& co, std::int64_t id) {
        return timeoff::notify(cn, co, id);
    };
    const std::int64_t rid = rq.arg_int("rid");
    try {
        const std::string said =
            timeoff::decide(conn, c, rid, f.get_or("action"), d, who(rq), notify);
        // The outcome is one sentence, and its wording decides the colour: these three phrases
        // mean the decision stood but a mail or a draft payroll didn't follow. Rewording them in
        // the model needs the same change here, or the warning would show as a plain success.
        const bool warn = said.find(" was not emailed") != std::string::npos ||
                          said.find(" did not go out") != std::string::npos ||
                          said.find("not added to draft") != std::string::npos;
        rq.flash(said, warn ? "warning" : "success");
    } catch (const timeoff::AmountRefused& e) {
        rq.flash(e.what(), "error");
        // Saves the typed amount across the redirect under this request's id; request_view shows
        // it again in the same row.
        keep_row_box(rq, DECIDE_KEPT, rid, "approve_amount", e.what());
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    // The posted return address is used only if safe_next gives one back; else the plain list is
    // shown.
    if (auto safe = security::safe_next(f.get_or("back")))
        return web::redirect(*safe);
    return web::redirect(rq.url_for("timeoff.index"));
}

// Compares with the stored keys, not the labels, so the match is exact.
bool known_kind(std::string_view kind) {
    for (const auto& [key, label] : timeoff::KINDS)
        if (kind == key)
            return true;
    return false;
}

json availability_json(const timeoff::Availability& a) {
    // Figures go out rounded by r4, and a missing one as null, so the script never mistakes "not
    // known" for 0.
    auto num = [](std::optional<double> x) { return x ? json(timeoff::r4(*x)) : json(nullptr); };
    json out = {{"unit", a.unit},
                {"tracked", a.tracked},
                {"kind", a.kind},
                {"hpd", num(a.hpd)},
                {"hpd_assumed", a.hpd_assumed},
                {"varies", a.varies},
                {"negative_allowed", a.negative_allowed},
                {"vacation_rule", a.vacation_rule}};
    // The balance keys exist only for a tracked kind; a reader has to look at "tracked" before
    // using them.
    if (a.tracked) {
        // The balance and what is free are told cut down, as they can be used in full.
        const auto told = [](std::optional<double> x) {
            return x ? json(engine::balance_shown(*x)) : json(nullptr);
        };
        out["balance"] = told(a.balance);
        out["other"] = num(a.other);
        out["free"] = told(a.free);
        out["after"] = num(a.after);
        out["over"] = a.over;
    }
    return out;
}

web::Response available(web::Request& rq) {
    // Answered as JSON with status 400 instead of the usual redirect, since a script and not a
    // person waits for the reply.
    if (auto away = require_company(rq))
        return web::json_response({{"error", "company"}}, 400);
    db::Connection& conn = *rq.g.conn;
    const db::Row& c = *rq.g.company;
    const json untracked = {{"tracked", false}};
    std::string kind = rq.args.get_or("kind");
    if (kind.empty())
        kind = "vacation";
    // A missing or unreadable employee is looked up as id 0. No employee found, one out of scope
    // and an unknown kind all get the same plain "untracked" answer.
    const auto e = emp(conn, c.integer("id"), whole(rq.args.get("employee")).value_or(0));
    if (!e || !users::in_scope(conn, who(rq), *e) || !known_kind(kind))
        return web::json_response(untracked);

    std::optional<double> amount = numbers::read_typed(rq.args.get_or("amount"));
    const std::string start_text = rq.args.get_or("start");
    std::string end_text = rq.args.get_or("end");
    // An empty end means a single day.
    if (end_text.empty())
        end_text = start_text;
    auto start = dates::read_typed(start_text);
    auto end = dates::read_typed(end_text);
    // The dates are used as a pair or not at all: one that can't be read, as happens while a date
    // is still being typed, clears the other.
    if (!start || !end)
        start = end = std::nullopt;

    const bool by_hour = db::number_or_zero(c, "float_by_hour") != 0.0;
    if (kind == "floating" && amount && start && rq.args.get_or("float_unit") == "hours" &&
        by_hour) {
        // A floating holiday typed in hours is turned into days by the employee's hours on the
        // start day: 4 hours of an 8-hour day give 0.5, and 2 of 6 give 0.333333. A day of no
        // hours would divide by zero, so the amount is dropped instead.
        const double day = holidays::daily_hours(conn, c, *e, *start).hours;
        amount = day > 0.0 ? std::optional(rounding::half_even_on_binary(*amount / day, 6))
                           : std::nullopt;
    }
    // The year of the balance is worked out from the start date and depends on the kind and
    // employee; without dates none is passed on.
    std::optional<int> year;
    if (start)
        year = timeoff::req_year(c, &*e, kind, dates::iso(*start));

    std::optional<double> figured;
    // An amount is figured from the dates only when none is at hand. The range must run forward
    // and span at most 366 days, so 2026-01-01 to 2027-01-02 is still figured and a day longer is
    // not. This bounds the work a half-typed year can cause.
    if (!amount && start && end && *start <= *end && (*end - *start).count() <= 366) {
        try {
            figured = timeoff::default_amount(*e, kind, c, *start, *end, &conn);
            // In hours, a range holding days whose hours vary has no dependable total, so no
            // figure is offered; other units are unaffected.
            if (timeoff::unit_for(*e, kind) == "hours" &&
                !timeoff::schedule_hours(&conn, c, *e, *start, *end).variable_days.empty())
                figured = std::nullopt;
            // JSON has no way to write infinity or NaN, so such a result counts as no figure.
            if (figured && !std::isfinite(*figured))
                figured = std::nullopt;
        } catch (const std::exception&) {
            // The figure is only a help while typing, so a failure to work it out still leaves the
            // rest of the answer.
            figured = std::nullopt;
        }
    }
    // The id of the request being edited is passed to the availability check; a missing id and 0
    // both mean a new request.
    const std::optional<std::int64_t> rid = whole(rq.args.get("rid"));
    // A typed amount goes before a figured one. With neither, the check runs without an amount.
    json out = availability_json(timeoff::availability(conn, c, *e, kind, amount ? amount : figured,
                                                       rid && *rid != 0 ? rid : std::nullopt,
                                                       std::nullopt, year));
    out["first_name"] = e->text("first_name");
    // `figured` is set only inside the branch that requires both dates, which is why `start` and
    // `end` can be read here without another test.
    if (figured) {
        out["figured"] = timeoff::r4(*figured);
        json names = json::array();
        for (const auto& [d, name] : timeoff::paid_holidays_for(&conn, c, *e, *start, *end))
            names.push_back(name);
        out["holidays"] = names;
    }
    return web::json_response(out);
}

} // namespace

// Stores one refused box for the page the redirect leads to. For row 12 with "9x" typed in "hours"
// it keeps id "12" and hours "9x", with the sentence given both as the form's error and beside
// that field. typed_again reads it back by the same id and field name.
void keep_row_box(web::Request& rq, const char* name, std::int64_t id, const std::string& field,
                  const std::string& sentence) {
    typed_form::keep(rq, name, {{"id", std::to_string(id)}, {field, rq.form().get_or(field)}},
                     {sentence}, {{field, sentence}});
}

// The list and the edit address share the handler index, told apart by `rid` in the path. The
// call-in and payroll routes join the same blueprint here, so all endpoint names must differ.
void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET", "POST"}, "index", index);
    bp.route("/<int:rid>/edit", {"GET", "POST"}, "edit", index);
    bp.route("/<int:rid>/decide", {"POST"}, "decide", decide);
    bp.route("/available", {"GET"}, "available", available);
    callin_routes(bp);
    run_routes(bp);
}

} // namespace tw::views::timeoff_views
