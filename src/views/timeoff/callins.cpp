// The call-in page (a month calendar of one employee on which the days someone called in are
// picked), changing and deleting a recorded call-in, adding approved time off to a draft
// payroll, and saving the time-off settings (their form is on the Time settings page).
#include <fmt/format.h>

#include "core/box_text.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "engine/leave/available.hpp"
#include "engine/timeoff/apply.hpp"
#include "engine/timeoff/calendar.hpp"
#include "engine/timeoff/callins.hpp"
#include "engine/timeoff/request.hpp"
#include "output/timeoff/settings.hpp"
#include "store/form_token.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "views/timeoff/timeoff.hpp"
#include "web/security.hpp"

namespace tw::views::timeoff_views {

namespace {

// Gives nothing for a balance that isn't tracked, even when a figure is stored beside it, so
// free_text leaves that sentence out instead of showing a number that means nothing.
std::optional<double> opt(bool tracked, std::optional<double> x) {
    return tracked ? x : std::nullopt;
}

// "Sick time free: 16 hours. Vacation free: 1 week." for the balances this employee keeps.
std::string free_text(const timeoff::Calendar& cal) {
    // Stays empty when neither balance is tracked with a known free amount, and the page then gets
    // an empty text.
    std::string out;
    // The pairs point into `cal`, so nothing is copied. With sick time untracked and 1 week of
    // vacation free, the first pass adds nothing and the second finds `out` still empty, giving
    // "Vacation free: 1 week." with no leading space.
    for (const auto& [label, f] :
         {std::pair<const char*, const timeoff::FreeTime*>{"Sick time", &cal.sick},
          {"Vacation", &cal.vacation}})
        if (const auto free = opt(f->tracked, f->free))
            out += fmt::format("{}{} free: {}.", out.empty() ? "" : " ", label,
                               timeoff::amount_text(engine::balance_shown(*free), f->unit));
    return out;
}

// The calendar as the template draws it: no employee column beyond the days it shows.
json calendar_json(const timeoff::Calendar& cal) {
    json week = json::array();
    // The same index reads both lists, so cal.days must follow the order of timeoff::WEEKDAYS and
    // be no longer than it.
    for (std::size_t i = 0; i < cal.days.size(); ++i) {
        const auto& d = cal.days[i];
        // The test is whether hours are known, not how many: a day of zero hours still gets a
        // figure, while unknown hours become an empty text.
        week.push_back({{"day", timeoff::WEEKDAYS[i]},
                        {"kind", d.kind},
                        {"hours", d.hours ? box_text::figure(*d.hours) : std::string()}});
    }
    // Begun as an object so that a calendar with nothing recorded is written as {} and not as
    // null; the holidays below need the same.
    json recorded = json::object();
    for (const auto& [day, label] : cal.recorded)
        recorded[day] = label;
    json holidays = json::object();
    for (const auto& [day, name] : cal.holidays)
        holidays[day] = name;
    json final_days = json::array();
    for (const auto& d : cal.final)
        final_days.push_back(d);
    // The loose keys are for the template; "data" holds the calendar once more as JSON text, with
    // the week repeated and the recorded, final and holiday days added. A change to `week` reaches
    // both.
    return {{"today", cal.today},
            {"hpd", box_text::figure(cal.hpd)},
            {"week", week},
            {"free_text", free_text(cal)},
            {"data", json{{"today", cal.today},
                          {"week", week},
                          {"recorded", recorded},
                          {"final", final_days},
                          {"holidays", holidays}}
                         .dump()}};
}

// `refused`: the sentence a refused post was turned away with, shown again below its days and
// beside the box of `refused_day` when it was that day's hours.
web::Response callin_page(web::Request& rq, const timeoff::Form* posted,
                          const std::string& refused = "", const std::string& refused_day = "") {
    db::Connection& conn = *rq.g.conn;
    const db::Row& c = *rq.g.company;
    const std::int64_t cid = c.integer("id");
    db::Rows people = emps(conn, cid);
    const auto person = who(rq);
    // emps() returns the whole company's active employees, so the list is cut here to those the
    // signed-in person may see, before any choice is built from it.
    std::erase_if(people, [&](const db::Row& e) { return !users::in_scope(conn, person, e); });

    // The employee is looked for in the address first, then in the posted body, then in the form
    // being shown again, and the first whole number found wins. Unreadable text counts as absent
    // and passes the search on.
    std::optional<std::int64_t> chosen = whole(rq.args.get("emp"));
    if (!chosen)
        chosen = whole(rq.form().get("emp"));
    if (!chosen && posted)
        chosen = whole(timeoff::form_value(*posted, "ci_employee"));
    std::optional<db::Row> e;
    if (chosen)
        e = emp(conn, cid, *chosen);
    // The lookup by id knows the company but not the person's scope, and it doesn't ask whether
    // the employee is active. One out of scope is dropped here, and the page is drawn as if nobody
    // had been chosen.
    if (e && !users::in_scope(conn, person, *e))
        e.reset();

    // A refused post is split in two: the picked days with their hours go to `picked`, every other
    // field to `form` under its own name.
    json form = json::object();
    json picked = json::array();
    if (posted)
        for (const auto& [k, v] : *posted) {
            // rfind with position 0 matches only at the start of the name. A field
            // "day_2026-03-05" holding "8" becomes day "2026-03-05" with hours "8", and is marked
            // refused when refused_day is that same text.
            if (k.rfind("day_", 0) == 0)
                picked.push_back({{"day", k.substr(4)},
                                  {"hours", v},
                                  {"refused", !refused_day.empty() && k.substr(4) == refused_day}});
            else
                form[k] = v;
        }
    // No kind, on a first visit or in a post without one, preselects "sick". A posted kind that
    // matches no key selects nothing.
    const std::string kind = posted ? timeoff::form_text(*posted, "ci_kind") : std::string();
    json kinds = json::array();
    for (const auto& [key, label] : timeoff::CALLIN_KINDS)
        kinds.push_back(
            {{"value", key},
             {"label", label},
             {"selected", kind.empty() ? std::string_view(key) == "sick" : kind == key}});

    // An employee shown through the address but missing from `people`, such as an inactive one,
    // leaves every choice unselected.
    json choices = json::array();
    for (const auto& p : people) {
        json o = emp_choice(p);
        o["selected"] = e && e->integer("id") == p.integer("id");
        choices.push_back(std::move(o));
    }
    // The return address comes from the query on a first visit and from the form's own field on a
    // redraw, so it survives a refused post.
    std::string back = rq.args.get_or("back");
    if (posted)
        back = timeoff::form_text(*posted, "back");

    // "emp" and "cal" are null until an employee is chosen. The picked days go out twice, as a
    // list for the template and as JSON text.
    json view = {
        {"title", "Record a call-in"},
        {"emps", choices},
        {"emp", e ? emp_choice(*e) : json(nullptr)},
        {"cal", e ? calendar_json(timeoff::calendar_data(conn, c, *e, dates::read_date(rq.g.today)))
                  : json(nullptr)},
        {"kinds", kinds},
        {"form", form},
        {"note", posted ? timeoff::form_text(*posted, "ci_note") : std::string()},
        {"picked", picked},
        {"refused", refused},
        {"picked_json", picked.dump()},
        {"picked_any", !picked.empty()},
        {"back", back},
        {"page_url", rq.url_for("timeoff.callin")},
        {"list_url", rq.url_for("timeoff.index") + "#callins"}};
    return rq.render("timeoff_callin.html", view);
}

// A GET draws the page. A POST that saves ends in a redirect, so reloading doesn't send it again;
// a refused one is answered with the page itself, because the typed days live only in this
// request.
web::Response callin(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    if (rq.method != "POST")
        return callin_page(rq, nullptr);
    // Copied as a sequence of pairs, which keeps the order of the fields and any repeated name.
    timeoff::Form posted;
    for (const auto& [k, v] : rq.form().items())
        posted.emplace_back(k, v);
    try {
        const auto done = timeoff::save_callins(*rq.g.conn, *rq.g.company, posted, who(rq));
        for (const auto& m : done.messages)
            rq.flash(m, "success");
        for (const auto& w : done.warnings)
            rq.flash(w, "warning");
    } catch (const timeoff::DayRefused& e) {
        // Said beside the day's box alone, which keeps what was typed.
        return callin_page(rq, &posted, e.what(), e.day);
    } catch (const UserError& e) {
        // Any other refusal belongs to no single day, so it is flashed as well as handed to the
        // page, and no day is marked.
        rq.flash(e.what(), "error");
        return callin_page(rq, &posted, e.what());
    }
    // `back` is posted text, so it is followed only when safe_next hands back a target; otherwise
    // the call-ins list is shown.
    if (auto safe = security::safe_next(timeoff::form_text(posted, "back")))
        return web::redirect(*safe);
    return web::redirect(rq.url_for("timeoff.index") + "#callins");
}

web::Response callin_action(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    // The route takes any word as the action, so the two known ones are checked here, before
    // anything is read or changed. Past this point "not change" means delete.
    const std::string action = rq.view_args.count("action") ? rq.view_args.at("action") : "";
    if (action != "change" && action != "delete")
        throw web::HttpError(404);
    db::Connection& conn = *rq.g.conn;
    const std::int64_t rid = rq.arg_int("rid");
    try {
        // Both calls return the sentence to flash. The hours are passed on as an optional, so the
        // model can tell a missing box from an empty one.
        rq.flash(action == "change" ? timeoff::change_callin(conn, *rq.g.company, rid,
                                                             rq.form().get("hours"), who(rq))
                                    : timeoff::delete_callin(conn, *rq.g.company, rid, who(rq)),
                 "success");
    } catch (const timeoff::AmountRefused& e) {
        rq.flash(e.what(), "error");
        // The answer is a redirect, which would lose the typed hours. They are kept under
        // CALLIN_KEPT with the row's id, and callin_view puts them back in that row's box.
        keep_row_box(rq, CALLIN_KEPT, rid, "hours", e.what());
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    // Carries the year of the list back, so that the redirect shows the same call-ins; a year that
    // can't be read is left out and the page picks its own.
    json values = json::object();
    if (const auto year = whole(rq.form().get("year")))
        values["year"] = *year;
    return web::redirect(rq.url_for("timeoff.index", values) + "#callins");
}

// Adds approved time off to one draft payroll. The form's token goes along with the call, so the
// same form sent twice raises SentTwice and gets a notice rather than a second pass.
web::Response apply_run(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t run_id = rq.arg_int("run_id");
    try {
        const auto pass = timeoff::apply_to_run(
            *rq.g.conn, *rq.g.company, run_id, std::nullopt, false,
            form_token::read(rq.form().get_or(std::string(form_token::FIELD))));
        const std::size_t n = pass.added.size();
        if (n == 0)
            rq.flash("Nothing new to add.", "warning");
        else
            rq.flash(text::counted(n, "time-off request") + " added to this payroll.", "success");
        // Told apart from the count, since one pass can add some requests and still have something
        // to report here.
        if (!pass.not_figured.empty())
            rq.flash(pass.not_figured, "warning");
    } catch (const form_token::SentTwice&) {
        rq.flash(form_once::again("time off"), "info");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    // The payroll page belongs to another blueprint, so its address is asked for only when that
    // endpoint is registered.
    return web::redirect(rq.app.router.has_endpoint("runs.edit_run")
                             ? rq.url_for("runs.edit_run", {{"run_id", run_id}})
                             : rq.url_for("timeoff.index"));
}

web::Response settings(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    timeoff::Form posted;
    for (const auto& [k, v] : rq.form().items())
        posted.emplace_back(k, v);
    // Refusals come back as a list and not as an exception: an empty list is what counts as saved.
    const auto errors = timeoff::save_settings(*rq.g.conn, rq.g.company->integer("id"), posted);
    for (const auto& e : errors)
        rq.flash(e, "error");
    if (errors.empty())
        rq.flash("Time-off settings saved.", "success");
    else // the Time settings page shows the form again as it was typed
        typed_form::keep(rq, typed_form::TIMEOFF_SETTINGS, posted, errors);
    return web::redirect(rq.url_for("timeclock.settings") + "#timeoff-settings");
}

} // namespace

// Called from register_routes with the time-off blueprint. The endpoint names given here are the
// ones url_for is asked for as "timeoff.callin" and "timeoff.callin_action", so they must change
// together.
void callin_routes(web::Blueprint& bp) {
    bp.route("/callin", {"GET", "POST"}, "callin", callin);
    bp.route("/callin/<int:rid>/<action>", {"POST"}, "callin_action", callin_action);
}

// Both routes take POST only; the pages their forms sit on are drawn elsewhere, which is why each
// handler ends in a redirect.
void run_routes(web::Blueprint& bp) {
    bp.route("/apply/<int:run_id>", {"POST"}, "apply_run", apply_run);
    bp.route("/settings", {"POST"}, "settings", settings);
}

} // namespace tw::views::timeoff_views
