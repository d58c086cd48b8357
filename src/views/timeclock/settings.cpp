// The Time settings page: the company's nine time clock settings with the notices for a break or
// rounding step saved before they were refused, the saved column layouts with a delete button
// each, and the company's time-off settings form (saved by the time-off pages, which come back
// here).
#include <fmt/format.h>

#include <set>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "output/timeoff/settings.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/layouts.hpp"
#include "timekeeping/timeclock/settings.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "views/timeclock/timeclock.hpp"
#include "web/security.hpp"

namespace tw::views::timeclock_views {

namespace {

constexpr const char* SAVED = "Time clock settings saved.";
constexpr const char* DELETED = "Saved columns deleted.";
constexpr const char* ALREADY_DELETED = "Those saved columns were already deleted.";

// The settings the box groups hold: how punches become hours, then the review's limits.
constexpr std::size_t PUNCH_SETTINGS = 3;

std::string round_text(int minutes) {
    return minutes == 0 ? "0 (no rounding)" : fmt::format("{} minutes", minutes);
}

// The rounding step's choices, the shown one picked. A step saved before such steps were refused
// (or a hand-made post's) is offered too, so saving the page keeps it refused rather than quietly
// turning it into another step.
json round_choices(const std::string& shown) {
    json out = json::array();
    bool found = false;
    for (const int c : timeclock::ROUND_CHOICES) {
        const bool on = shown == std::to_string(c) || (shown.empty() && c == 0);
        found = found || on;
        out.push_back({{"value", std::to_string(c)}, {"text", round_text(c)}, {"selected", on}});
    }
    if (!found)
        out.push_back({{"value", shown},
                       {"text", shown + " minutes (not allowed; choose another)"},
                       {"selected", true}});
    return out;
}

// The stored value of a setting as its box shows it: the shortest text that reads back as it.
std::string stored_text(const db::Row& c, const char* key) {
    return box_number(db::number_or_zero(c, key));
}

// One box per setting, in the table's order: the stored value, or after a refused save what was
// typed, with the sentences about that box beside it.
json setting_fields(const db::Row& c, const web::MultiDict* typed,
                    const std::vector<timeclock::FieldError>& errors) {
    json punches = json::array(), limits = json::array();
    for (std::size_t i = 0; i < timeclock::SETTING_COUNT; ++i) {
        const timeclock::Setting& s = timeclock::SETTINGS[i];
        const std::string value =
            typed ? text::strip_spaces(typed->get_or(s.key)) : stored_text(c, s.key);
        json said = json::array();
        for (const auto& e : errors)
            if (e.field == s.key)
                said.push_back(e.sentence);
        json f = {{"key", s.key},
                  {"label", s.label},
                  {"value", value},
                  {"range", fmt::format("{} to {}", static_cast<long long>(s.min),
                                        static_cast<long long>(s.max))},
                  {"errors", said},
                  {"invalid", !said.empty()},
                  {"is_round", i == 0}};
        if (i == 0)
            f["choices"] = round_choices(value);
        (i < PUNCH_SETTINGS ? punches : limits).push_back(std::move(f));
    }
    return {{"punches", punches}, {"limits", limits}};
}

// The time-off form: the stored settings, or what was typed when the time-off pages refused it.
json timeoff_form(web::Request& rq, const db::Row& c) {
    const auto kept = typed_form::take(rq, typed_form::TIMEOFF_SETTINGS);
    std::set<int> on;
    if (kept) {
        for (int d = 0; d < 7; ++d)
            if (const auto v = timeoff::form_value(kept->fields, fmt::format("tor_day_{}", d));
                v && !v->empty())
                on.insert(d);
    } else {
        // The weekdays that count, read as the model reads them: over one Monday-first week.
        const dates::Date monday = dates::parse_date("2024-01-01");
        for (const auto d : timeoff::counted_days(c, monday, monday + std::chrono::days{6}))
            on.insert(dates::weekday(d));
    }
    json days = json::array();
    for (int d = 0; d < 7; ++d)
        days.push_back({{"field", fmt::format("tor_day_{}", d)},
                        {"label", timeoff::WEEKDAYS[std::size_t(d)]},
                        {"on", on.count(d) > 0}});
    auto ticked = [&](const char* col) {
        if (kept) {
            const auto v = timeoff::form_value(kept->fields, col);
            return v && !v->empty();
        }
        return db::number_or_zero(c, col) != 0.0;
    };
    json day_errors = json::array(), email_errors = json::array();
    if (kept)
        for (const auto& s : kept->refused)
            (s == timeoff::NO_DAY_COUNTS ? day_errors : email_errors).push_back(s);
    return {{"url", rq.url_for("timeoff.settings")},
            {"days", days},
            {"day_errors", day_errors},
            {"days_invalid", !day_errors.empty()},
            {"tor_allow_over_balance", ticked("tor_allow_over_balance")},
            {"tor_auto_apply", ticked("tor_auto_apply")},
            {"tor_email_employee", ticked("tor_email_employee")},
            {"whosoff_email",
             kept ? timeoff::form_text(kept->fields, "whosoff_email") : c.text("whosoff_email")},
            {"email_errors", email_errors},
            {"email_invalid", !email_errors.empty()},
            {"whosoff_weekly", ticked("whosoff_weekly")},
            {"whosoff_on_request", ticked("whosoff_on_request")}};
}

json sources(web::Request& rq, std::int64_t cid) {
    json out = json::array();
    for (const auto& s : timeclock::mappings(*rq.g.conn, cid))
        out.push_back({{"id", s.id},
                       {"name", s.name},
                       // saved: the last change, in the company's own time
                       {"saved_at", local_time(s.updated_at.value_or(s.created_at))},
                       {"delete_url", rq.url_for("timeclock.delete_source", {{"mid", s.id}})}});
    return out;
}

web::Response page(web::Request& rq, const web::MultiDict* typed,
                   const std::vector<timeclock::FieldError>& errors) {
    const db::Row& c = *rq.g.company;
    const std::int64_t cid = c.integer("id");
    const json saved_layouts = sources(rq, cid);
    json view = {{"title", "Time settings"},
                 {"tc_menu", menu(rq, "timeclock.settings")},
                 {"company_name", c.text("name")},
                 {"save_url", rq.url_for("timeclock.settings")},
                 {"fields", setting_fields(c, typed, errors)},
                 // Always of the stored values: a refused value was never saved.
                 {"tc_notices", timeclock::settings_notices(&c)},
                 {"sources", saved_layouts},
                 {"has_sources", !saved_layouts.empty()},
                 {"timeoff", nullptr}};
    if (security::can_open(rq, "timeoff.settings"))
        view["timeoff"] = timeoff_form(rq, c);
    return rq.render("timeclock_settings.html", view);
}

web::Response settings(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    if (rq.method != "POST")
        return page(rq, nullptr, {});
    const web::MultiDict& form = rq.form();
    timeclock::FormFields fields;
    for (const auto& s : timeclock::SETTINGS)
        if (const auto v = form.get(s.key))
            fields.emplace(s.key, *v);
    const auto errors = timeclock::save_settings(*rq.g.conn, rq.g.company->integer("id"), fields);
    if (errors.empty()) {
        rq.flash(SAVED, "success");
        return web::redirect(rq.url_for("timeclock.settings"));
    }
    for (const auto& e : errors)
        rq.flash(e.sentence, "error");
    return page(rq, &form, errors);
}

web::Response delete_source(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t mid = rq.arg_int("mid");
    db::Connection& conn = *rq.g.conn;
    if (timeclock::delete_mapping(conn, rq.g.company->integer("id"), mid)) {
        rq.flash(DELETED, "success");
    } else {
        // Another company's layout is no business of this page; one deleted a moment ago (a
        // second click, another window) is said so.
        if (conn.query_one("SELECT 1 FROM time_mappings WHERE id = ?", {mid}))
            throw web::HttpError(404);
        rq.flash(ALREADY_DELETED, "warning");
    }
    return web::redirect(rq.url_for("timeclock.settings") + "#sources");
}

} // namespace

void settings_routes(web::Blueprint& bp) {
    bp.route("/settings", {"GET", "POST"}, "settings", settings);
    bp.route("/sources/<int:mid>/delete", {"POST"}, "delete_source", delete_source);
}

} // namespace tw::views::timeclock_views
