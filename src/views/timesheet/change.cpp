// The Timesheet's changes: saving day boxes (one box from the page's script, or the whole week
// from its Save button), filling in usual hours for one employee or everyone, and clearing an
// employee's days. Each handler saves its days in one write transaction, commits, then brings
// the draft payrolls of those days up to date.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/text.hpp"
#include "security/users.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/places.hpp"
#include "timekeeping/timesheet/drafts.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "views/timesheet/timesheet.hpp"
#include "web/security.hpp"

namespace tw::views::timesheet_views {

namespace {

using dates::Date;
using json = nlohmann::ordered_json;

std::optional<users::SignedIn> signed_in(const web::Request& rq) {
    return security::signed_in(rq);
}

// The boxes posted, by employee and day: "ts_<field>_<employee id>_<YYYY-MM-DD>". A name that
// doesn't read so is no box; a box sent twice counts with its first value.
std::map<std::pair<std::int64_t, Date>, timesheet::Typed> posted_boxes(const web::MultiDict& form) {
    std::map<std::pair<std::int64_t, Date>, timesheet::Typed> out;
    std::set<std::string> seen;
    for (const auto& [name, value] : form.items()) {
        if (!name.starts_with("ts_") || !seen.insert(name).second)
            continue;
        const auto a = name.find('_'), b = name.find('_', a + 1);
        const auto c = b == std::string::npos ? b : name.find('_', b + 1);
        if (c == std::string::npos)
            continue;
        const std::string field = name.substr(a + 1, b - a - 1);
        const auto emp = numbers::read_id(std::string_view(name).substr(b + 1, c - b - 1));
        const auto day = dates::read_typed(std::string_view(name).substr(c + 1));
        if (!emp || !day || (field != "worked" && field != "sick" && field != "vacation"))
            continue;
        timesheet::Typed& typed = out[{*emp, *day}];
        (field == "worked" ? typed.worked : field == "sick" ? typed.sick : typed.vacation) = value;
    }
    return out;
}

// A box of the Timesheet, read as every box of hours is: from 0 to 24 with at most two places
// after the point, never rounded. The sentence refusing it; none when it reads (or wasn't sent).
std::optional<std::string> box_refusal(const std::optional<std::string>& typed) {
    if (!typed)
        return std::nullopt;
    const auto read = quantity::read_box(
        *typed, {.unit = quantity::Unit::hours, .most = timesheet::MAX_DAY, .cents = true});
    if (read)
        return std::nullopt;
    std::string sentence = read.sentence; // "type a number of hours ...", said on its own
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence;
}

// The warnings after a change: the drafts that couldn't be figured again, then the hours worked
// saved that a payroll takes from its time clock file instead, so they are never paid unsaid.
std::vector<std::string> warnings_after(web::Request& rq, Date start, Date end,
                                        const timesheet::WorkedDays& worked) {
    auto warnings = after_change(rq, start, end);
    for (auto& w : timesheet::kept_by_the_clock(*rq.g.conn, *rq.g.company, worked,
                                                places::audience(signed_in(rq))))
        warnings.push_back(std::move(w));
    return warnings;
}

web::Response save(web::Request& rq) {
    if (auto away = company_needed(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const bool wants_json = rq.header("Accept").find("application/json") != std::string::npos;
    const auto who = signed_in(rq);

    std::vector<std::string> errors;
    typed_form::Fields refused; // a refused box's name and sentence
    json saved = json::array();
    std::optional<Date> earliest, latest;
    timesheet::WorkedDays worked;
    {
        db::Transaction tx(conn);
        for (const auto& [key, typed] : posted_boxes(rq.form())) {
            const auto& [emp_id, day] = key;
            // A day with a box no reader takes is refused whole, beside that box.
            bool read = true;
            for (const auto& [field, value] :
                 {std::pair{"worked", &typed.worked}, std::pair{"sick", &typed.sick},
                  std::pair{"vacation", &typed.vacation}})
                if (const auto why = box_refusal(*value)) {
                    errors.push_back(*why);
                    refused.emplace_back(std::string("ts_") + field + "_" + std::to_string(emp_id) +
                                             "_" + dates::iso(day),
                                         *why);
                    read = false;
                }
            if (!read)
                continue;
            try {
                db::Transaction one(conn);
                const auto now = timesheet::save_day(conn, company, who, emp_id, day, typed);
                one.commit();
                saved.push_back({{"emp", emp_id},
                                 {"date", dates::iso(day)},
                                 {"worked", now.worked},
                                 {"sick", now.sick},
                                 {"vacation", now.vacation}});
                if (typed.worked && now.worked > 0)
                    worked[emp_id].push_back(day);
                earliest = earliest ? std::min(*earliest, day) : day;
                latest = latest ? std::max(*latest, day) : day;
            } catch (const UserError& e) {
                errors.emplace_back(e.what());
            }
        }
        tx.commit();
    }
    std::vector<std::string> warnings;
    if (earliest)
        warnings = warnings_after(rq, *earliest, *latest, worked);

    if (wants_json)
        return web::json_response(
            {{"ok", errors.empty()}, {"errors", errors}, {"saved", saved}, {"warnings", warnings}},
            errors.empty() ? 200 : 400);
    for (const auto& e : errors)
        rq.flash(e, "error");
    if (!refused.empty()) {
        // The refused boxes come back on the page as typed, each sentence beside its box.
        typed_form::Fields typed;
        for (const auto& [name, sentence] : refused)
            typed.emplace_back(name, rq.form().get_or(name));
        std::vector<std::string> sentences;
        for (const auto& [name, sentence] : refused)
            sentences.push_back(sentence);
        typed_form::keep(rq, REFUSED_BOXES, typed, sentences, refused);
    }
    if (earliest && errors.empty())
        rq.flash("Timesheet saved.", "success");
    for (const auto& w : warnings)
        rq.flash(w, "warning");
    const std::string week = rq.form().get_or("week");
    json values = json::object();
    if (!week.empty())
        values["week"] = week;
    else if (earliest)
        values["week"] = dates::iso(*earliest);
    return web::redirect(rq.url_for("timesheet.index", values));
}

// The week shown by the page that posted: its `week` (any day of it), else this week.
std::array<Date, 7> posted_week(web::Request& rq) {
    return timesheet::week_days(*rq.g.company,
                                read_day(rq.form().get("week")).value_or(today_of(rq)));
}

std::vector<Date> as_list(const std::array<Date, 7>& days) {
    return {days.begin(), days.end()};
}

std::string day_list(const std::vector<Date>& days) {
    std::vector<std::string> names;
    for (Date d : days)
        names.emplace_back(day_name(d));
    return text::join(names, ", ");
}

// " Left empty: Fri (Independence Day), Mon (approved time off)." for one employee; with names
// when several employees share the fill ("Fri (Independence Day) for Ann Able and Ben Baker").
struct LeftEmpty {
    std::string who;
    timesheet::Passed day;
};
std::string left_empty(const std::vector<LeftEmpty>& left, bool with_names) {
    if (left.empty())
        return "";
    std::vector<std::pair<Date, std::string>> order;
    std::map<std::pair<Date, std::string>, std::vector<std::string>> names;
    for (const auto& l : left) {
        const std::pair<Date, std::string> key{l.day.day, l.day.why};
        if (!names.count(key))
            order.push_back(key);
        names[key].push_back(l.who);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> parts;
    for (const auto& key : order) {
        std::string part = std::string(day_name(key.first)) + " (" + key.second + ")";
        if (with_names) {
            const auto& who = names[key];
            part += " for " + (who.size() == 1 ? who.front()
                                               : text::join({who.begin(), who.end() - 1}, ", ") +
                                                     " and " + who.back());
        }
        parts.push_back(part);
    }
    return " Left empty: " + text::join(parts, with_names ? "; " : ", ") + ".";
}

void flash_all(web::Request& rq, const std::vector<std::string>& warnings) {
    for (const auto& w : warnings)
        rq.flash(w, "warning");
}

// The employee one change names, when they are in this company and within the sign-in's
// locations; anyone else gets the one refusal a person outside them gets, naming no one.
std::optional<db::Row> employee_to_change(web::Request& rq, std::int64_t emp_id,
                                          const char* not_here, std::string& refused) {
    std::optional<db::Row> emp;
    try {
        emp =
            users::scoped_employee(*rq.g.conn, signed_in(rq), rq.g.company->integer("id"), emp_id);
    } catch (const UserError& e) {
        refused = e.what();
        return std::nullopt;
    }
    if (!emp)
        refused = not_here;
    return emp;
}

web::Response fill_usual(web::Request& rq) {
    if (auto away = company_needed(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const auto days = posted_week(rq);
    const std::int64_t emp_id = rq.arg_int("emp_id");
    std::string refused;
    const auto emp =
        employee_to_change(rq, emp_id, "That employee isn't in this company.", refused);
    if (!emp) {
        rq.flash(refused, "error");
        return web::redirect(week_url(rq, days.front()));
    }
    timesheet::Fill fill;
    try {
        db::Transaction tx(conn);
        fill = timesheet::fill_usual(conn, company, signed_in(rq), *emp, as_list(days));
        tx.commit();
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(week_url(rq, days.front()));
    }
    const std::string name = emp->text("first_name") + " " + emp->text("last_name");
    std::vector<LeftEmpty> left;
    for (const auto& p : fill.passed)
        left.push_back({name, p});
    if (!fill.filled.empty()) {
        const auto warnings =
            warnings_after(rq, days.front(), days.back(), {{emp_id, fill.filled}});
        rq.flash("Filled in " + name + "'s usual hours on " + day_list(fill.filled) +
                     ". Change any day that was different." + left_empty(left, false),
                 "success");
        flash_all(rq, warnings);
    } else {
        // The employee page is named only to a sign-in that opens it.
        const bool opens = security::can_open(rq, "employees.edit_employee");
        rq.flash("Nothing to fill in for " + name +
                     ": their workdays this week already have hours, were paid, or their Weekly "
                     "schedule" +
                     (opens ? " (employee page)" : "") + " has no set hours." +
                     left_empty(left, false),
                 "warning");
    }
    return web::redirect(week_url(rq, days.front(), "", row_anchor(emp_id)));
}

web::Response fill_all(web::Request& rq) {
    if (auto away = company_needed(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const auto days = posted_week(rq);
    const auto who = signed_in(rq);
    std::size_t filled = 0;
    std::vector<LeftEmpty> left;
    timesheet::WorkedDays worked;
    try {
        db::Transaction tx(conn);
        for (const auto& emp : timesheet::employees_for(conn, company, days.front(), days.back())) {
            if (!users::in_scope(conn, who, emp))
                continue;
            const auto fill = timesheet::fill_usual(conn, company, who, emp, as_list(days));
            filled += fill.filled.size();
            if (!fill.filled.empty())
                worked[emp.integer("id")] = fill.filled;
            for (const auto& p : fill.passed)
                left.push_back({emp.text("first_name") + " " + emp.text("last_name"), p});
        }
        tx.commit();
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(week_url(rq, days.front()));
    }
    if (filled > 0) {
        const auto warnings = warnings_after(rq, days.front(), days.back(), worked);
        rq.flash("Filled in " + text::counted(static_cast<long long>(filled), "day") +
                     " of usual hours. Change any day that was different." + left_empty(left, true),
                 "success");
        flash_all(rq, warnings);
    } else {
        rq.flash("Nothing to fill in: the usual workdays this week already have hours, were paid, "
                 "or have no set hours on the employee's Weekly schedule." +
                     left_empty(left, true),
                 "warning");
    }
    return web::redirect(week_url(rq, days.front()));
}

// A date of the clear: the query's, else the form's.
std::optional<Date> clear_day(web::Request& rq, const std::string& name) {
    auto typed = rq.args.get(name);
    if (!typed || typed->empty())
        typed = rq.form().get(name);
    return read_day(typed);
}

web::Response clear_week(web::Request& rq) {
    if (auto away = company_needed(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const auto start = clear_day(rq, "start"), end = clear_day(rq, "end");
    // Only the payroll page's own link names a payroll to go back to.
    const auto back_run = numbers::read_id(text::strip(rq.args.get_or("back_run")));
    const std::int64_t emp_id = rq.arg_int("emp_id");
    std::string refused;
    const auto emp = employee_to_change(rq, emp_id, "Nothing was cleared.", refused);
    if (!emp) {
        rq.flash(refused, "error");
        return web::redirect(rq.url_for("timesheet.index"));
    }
    if (!start || !end || *end < *start) {
        rq.flash("Nothing was cleared.", "error");
        return web::redirect(rq.url_for("timesheet.index"));
    }
    int removed = 0;
    try {
        db::Transaction tx(conn);
        removed = timesheet::clear(conn, company, signed_in(rq), emp_id, *start, *end);
        tx.commit();
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("timesheet.index"));
    }
    const auto warnings = after_change(rq, *start, *end);
    const std::string done = "Cleared " + text::counted(removed, "timesheet day") + " for " +
                             emp->text("first_name") + " " + emp->text("last_name") + ".";
    rq.flash(back_run ? done + " Type their hours on the payroll." : done, "success");
    flash_all(rq, warnings);
    if (back_run)
        return web::redirect(rq.url_for("runs.edit_run", {{"run_id", *back_run}}) + "#hours");
    return web::redirect(week_url(rq, *start, "", row_anchor(emp_id)));
}

} // namespace

void change_routes(web::Blueprint& bp) {
    bp.route("/save", {"POST"}, "save", save);
    bp.route("/<int:emp_id>/fill", {"POST"}, "fill_usual", fill_usual);
    bp.route("/fill-all", {"POST"}, "fill_all", fill_all);
    bp.route("/<int:emp_id>/clear", {"POST"}, "clear_week", clear_week);
}

} // namespace tw::views::timesheet_views
