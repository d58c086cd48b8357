// The Holiday rules page: the holiday rules and personal days forms with each active employee's
// personal-day and birthday-holiday balance, and the birthday holiday form of the holiday list.
#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <span>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "store/db.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/holidaypay/balances.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/holidays/settings.hpp"
#include "views/holidays/holidays.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"

namespace tw::views::holidays_views {

namespace {

using json = nlohmann::ordered_json;

// A nullable number column as a box shows it: `unset` for NULL (empty where empty means none).
std::string box_text(const db::Row& row, std::string_view column, const std::string& unset = "") {
    // A column missing from the row counts as NULL, so a row read without it shows `unset` instead
    // of failing. A stored 0 is a value and does not take this path.
    if (!row.has(column) || row.is_null(column))
        return unset;
    return box_number(db::number_or_zero(row, column));
}

// Flags are stored as numbers, and any value other than 0 shows as ticked.
bool ticked(const db::Row& row, std::string_view column) {
    return db::number_or_zero(row, column) != 0.0;
}

// The choices of one setting; a stored value outside the table shows the table's default, which
// is also what a save would store.
json options(std::span<const holidays::Option> table, const std::string& stored) {
    // The whole table is searched before any choice is built, because whether the first one is
    // selected depends on the later keys. With keys a, b, c, a stored "c" selects only the third;
    // a stored "x" matches none, so index 0 is selected.
    bool known = false;
    for (const auto& o : table)
        known = known || o.key == stored;
    json out = json::array();
    for (std::size_t i = 0; i < table.size(); ++i)
        out.push_back({{"value", table[i].key},
                       {"label", table[i].label},
                       {"selected", known ? table[i].key == stored : i == 0}});
    return out;
}

// The posted form with the first value of each field, as the settings save reads it.
holidays::Form first_values(web::Request& rq) {
    holidays::Form form;
    // `emplace` leaves a name that is already there alone: a field sent as "5" and then "7" stays
    // "5".
    for (const auto& [name, value] : rq.form().items())
        form.emplace(name, value);
    return form;
}

// The day the request works with: `rq.g.today` when it reads as a date, otherwise the machine's
// local day. Saving and showing both take their year from here, so the limit on a typed year and
// the year of the balances agree.
dates::Date request_day(const web::Request& rq) {
    if (auto d = dates::read_date(rq.g.today))
        return *d;
    return dates::local_today();
}

// The whole-number boxes of a settings group, read by the one reader of whole numbers before
// the group is saved: each refusal stands beside its box, and a number read goes on as its
// digits. A blank box stands for what the setting makes of one.
std::vector<holidays::Refusal> read_whole_boxes(holidays::Form& form, std::string_view which,
                                                int this_year) {
    std::vector<holidays::Refusal> out;
    // Rewrites the box in `form` itself, so the save that follows gets plain digits. A field that
    // was not sent, or is blank, is left as it is and gives no refusal.
    auto read = [&](std::string_view name, web::fields::WholeNumberRule rule) {
        const auto it = form.find(name);
        if (it == form.end() || text::strip(it->second).empty())
            return;
        // Nine digits at most keep the number well inside an `int` (999999999 against 2147483647).
        // A refused text stays in `form` unchanged.
        if (const auto n = web::fields::whole_number(it->second, rule.digits_at_most(9)))
            it->second = std::to_string(*n);
        else
            out.push_back({std::string(name), n.error});
    };
    // Only boxes of the group being saved are read; a field of another group in the same post is
    // passed over. Each rule has two sentences: with limits 0 and 52, "abc" is told to be a whole
    // number from 0 to 52, and 60 only to be from 0 to 52.
    for (const auto& s : holidays::SETTINGS_INT)
        if (holidays::settings_group(s.name) == which)
            read(s.name, web::fields::WholeNumberRule(
                             s.lowest, s.highest,
                             fmt::format("{} must be a whole number from {} to {}.", s.label,
                                         s.lowest, s.highest))
                             .out_of_range(fmt::format("{} must be from {} to {}.", s.label,
                                                       s.lowest, s.highest)));
    // This box is read apart from the table because its upper limit moves with the calendar: in
    // 2025 it takes 2000 to 2026. One sentence serves both a text that is no number and a year
    // outside the limits.
    if (which == "floating")
        read("float_since",
             web::fields::WholeNumberRule(
                 2000, this_year + 1,
                 fmt::format("First year of personal days must be a year like {}.", this_year)));
    return out;
}

// Saves one settings group. On success the company is read again, so the drafts are reworked
// with the new settings; `success` words the message from the saved company, and every draft
// that could not be reworked is named in a warning after it. A refused form of this page comes
// back as typed, each sentence beside its box too.
void save_group(web::Request& rq, std::string_view which,
                const std::function<std::string(const db::Row&)>& success) {
    // Needs a connection and a current company; both callers run `require_company` first.
    db::Connection& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    const dates::Date today = request_day(rq);
    holidays::Form form = first_values(rq);
    // Must come before the save, since it turns the boxes of `form` into digits. Its refusals are
    // handed to `save_settings` with the form, and whatever that returns decides whether the save
    // was refused.
    const auto read = read_whole_boxes(form, which, int(std::chrono::year_month_day{today}.year()));
    const auto errors = holidays::save_settings(conn, company_id, form, which, today, read);
    std::vector<std::string> sentences;
    typed_form::Fields boxes;
    // Each refusal is used three times: as a message on the page, in the list of sentences, and
    // paired with its field so that it can stand beside the box.
    for (const auto& e : errors) {
        rq.flash(e.sentence, "error");
        sentences.push_back(e.sentence);
        boxes.emplace_back(e.field, e.sentence);
    }
    if (!errors.empty()) {
        // Keeps the request's own form and not `form`, whose number boxes may have been rewritten.
        // Returning here leaves `rq.g.company` as it was and the drafts untouched.
        typed_form::keep(rq, kept_form_name(which), rq.form().items(), sentences, boxes);
        return;
    }
    // The fresh row has to be in place before `refresh_drafts` and `success`, which would
    // otherwise work from the settings as they were before the save. If the company can't be read,
    // the earlier row stays.
    if (auto fresh = db::get_company(conn, company_id))
        rq.g.company = *fresh;
    // The drafts are reworked before the success message is added, but their warnings are held
    // back so that they follow it.
    const auto warnings = refresh_drafts(rq);
    rq.flash(success(*rq.g.company), "success");
    flash_warnings(rq, warnings);
}

// One employee's line of the balance table for `year`. Both balance keys are always present, and
// null means there is none to show, so the template can test them without checking that they
// exist.
json balance_row(db::Connection& conn, const db::Row& company, const db::Row& emp, int year) {
    json row = {{"name", emp.text("first_name") + " " + emp.text("last_name")}};
    row["personal"] = nullptr;
    // Two things can leave this null: personal days don't apply to the employee, or no balance
    // comes back. An expired amount of 0 becomes an empty text, while the other amounts show their
    // 0.
    if (holidays::personal_days_for(company, emp))
        if (auto b = holidays::float_balance(conn, company, emp, year))
            row["personal"] = {{"grant", box_number(b->grant)},
                               {"carried", box_number(b->carried)},
                               {"used", box_number(b->used)},
                               {"paid_out", box_number(b->paid_out)},
                               {"balance", box_number(b->balance)},
                               {"expired", b->expired != 0 ? box_number(b->expired) : ""}};
    row["birthday"] = nullptr;
    if (auto b = holidays::birthday_balance(conn, company, emp, year)) {
        // A window that starts and ends on the same day is written as that one day, a longer one
        // as "first to last".
        json bd = {{"grant", box_number(b->grant)},
                   {"used", box_number(b->used)},
                   {"paid_out", box_number(b->paid_out)},
                   {"balance", box_number(b->balance)},
                   {"automatic", b->automatic},
                   {"window", b->window.first == b->window.second
                                  ? dates::with_weekday(b->window.first)
                                  : dates::with_weekday(b->window.first) + " to " +
                                        dates::with_weekday(b->window.second)},
                   {"eligible_from", ""}};
        if (b->eligible_from)
            bd["eligible_from"] = dates::with_weekday(*b->eligible_from);
        row["birthday"] = bd;
    }
    return row;
}

web::Response show(web::Request& rq) {
    db::Connection& conn = *rq.g.conn;
    const int year = int(std::chrono::year_month_day{request_day(rq)}.year());
    const Shown r{typed_form::take(rq, kept_form_name("rules"))};
    const Shown f{typed_form::take(rq, kept_form_name("floating"))};
    // The choices of a refused form as they were sent.
    db::Row c = *rq.g.company;
    // Only the choice lists are laid over the stored row, and only on the copy `c`, so a refused
    // choice never reaches `rq.g.company`. Typed numbers and ticks come back through `r` and `f`
    // below.
    for (const Shown* shown : {&r, &f})
        if (shown->kept)
            for (const auto& s : holidays::SETTINGS_TEXT)
                if (const auto sent = shown->kept->typed(std::string(s.name));
                    sent && c.has(s.name))
                    c.at(s.name) = db::Value(*sent);

    json workdays = json::array();
    const auto days = holidays::company_workdays(c);
    // The number d ties three things together: field `hol_day_0` carries the name `WEEKDAYS[0]`
    // and is on when `days` holds 0. The stored state is only the fallback for what a refused form
    // sent.
    for (int d = 0; d < 7; ++d)
        workdays.push_back({{"field", fmt::format("hol_day_{}", d)},
                            {"id", fmt::format("f_hol_day_{}", d)},
                            {"label", holidays::WEEKDAYS[std::size_t(d)]},
                            {"on", r.tick(fmt::format("hol_day_{}", d), days.count(d) > 0)}});

    // A stored 0 in `hol_avg_weeks` shows 13 just as NULL does, while `hol_waiting_days` shows 0
    // for both.
    json rules = {
        {"hol_weekend", options(holidays::WEEKEND_LABELS, c.text("hol_weekend"))},
        {"hol_collision", options(holidays::COLLISIONS, c.text("hol_collision"))},
        {"hol_jewish_day", options(holidays::JEWISH_DAY, c.text("hol_jewish_day"))},
        {"hol_hours_basis", options(holidays::HOURS_BASIS, c.text("hol_hours_basis"))},
        {"hol_premium_day", options(holidays::PREMIUM_DAY, c.text("hol_premium_day"))},
        {"hol_credit_method", options(holidays::CREDIT, c.text("hol_credit_method"))},
        // An unset number is worked with as its default, so the box shows that.
        {"hol_avg_weeks", r.text("hol_avg_weeks", db::number_or_zero(c, "hol_avg_weeks") == 0.0
                                                      ? std::string("13")
                                                      : box_text(c, "hol_avg_weeks"))},
        {"hol_waiting_days", r.text("hol_waiting_days", box_text(c, "hol_waiting_days", "0"))},
        {"hol_normal_day_only", r.tick("hol_normal_day_only", ticked(c, "hol_normal_day_only"))},
        {"hol_require_adjacent", r.tick("hol_require_adjacent", ticked(c, "hol_require_adjacent"))},
        {"hol_adjacent_excused", r.tick("hol_adjacent_excused", ticked(c, "hol_adjacent_excused"))},
        {"hol_auto_apply", r.tick("hol_auto_apply", ticked(c, "hol_auto_apply"))},
        {"workdays", workdays},
        {"said", r.said()},
    };
    // `float_since` is cast to a whole number first, because `std::to_string` of a double would
    // show 2024 as "2024.000000". Both NULL and 0 leave that box empty.
    json floating = {
        {"float_days", f.text("float_days", box_text(c, "float_days", "0"))},
        {"float_carry_cap", f.text("float_carry_cap", box_text(c, "float_carry_cap"))},
        {"float_carryover", options(holidays::FLOAT_CARRY, c.text("float_carryover"))},
        {"float_since", f.text("float_since", db::number_or_zero(c, "float_since") != 0.0
                                                  ? std::to_string(std::int64_t(
                                                        db::number_or_zero(c, "float_since")))
                                                  : std::string())},
        {"float_prorate", f.tick("float_prorate", ticked(c, "float_prorate"))},
        {"float_payout", f.tick("float_payout", ticked(c, "float_payout"))},
        {"float_by_hour", f.tick("float_by_hour", ticked(c, "float_by_hour"))},
        {"said", f.said()},
    };

    json bal = json::array();
    for (const auto& emp : conn.query("SELECT * FROM employees WHERE company_id = ? AND active = 1 "
                                      "ORDER BY last_name, first_name",
                                      {c.integer("id")}))
        bal.push_back(balance_row(conn, c, emp, year));

    // Gives an empty address when the endpoint isn't registered, so the page can be built without
    // those views.
    auto link = [&](const char* endpoint) {
        return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint) : std::string();
    };
    return rq.render("holidays_rules.html", {{"title", "Holiday rules"},
                                             {"save_url", rq.url_for("holidays.rules")},
                                             {"year_url", link("holidays.index")},
                                             {"library_url", link("holidays.library")},
                                             {"rules", rules},
                                             {"floating", floating},
                                             {"pd_on", holidays::personal_days_on(&conn, c)},
                                             {"year", year},
                                             {"bal", bal},
                                             {"has_bal", !bal.empty()}});
}

// A post ends in a redirect whether it was saved or refused, so reloading the page doesn't send
// the form again. A refused form reaches the next `show` through `typed_form`.
web::Response rules_page(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    if (rq.method != "POST")
        return show(rq);
    // Any value but "floating", or none, saves the rules group, so the posted text itself never
    // becomes a group name.
    const bool floating = rq.form().get_or("which") == "floating";
    save_group(rq, floating ? "floating" : "rules", [](const db::Row&) { return "Saved."; });
    return web::redirect(rq.url_for("holidays.rules") + (floating ? "#floating" : ""));
}

web::Response birthday(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    // The message is worded from the row read after the save, so it tells what was stored and not
    // what was ticked.
    save_group(rq, "birthday", [](const db::Row& company) {
        return fmt::format("Birthday holiday saved: {}.",
                           ticked(company, "float_birthday")
                               ? "each employee's birthday is a paid day off"
                               : "not given");
    });
    return web::redirect(rq.url_for("holidays.library") + "#birthday-holiday");
}

} // namespace

// `save_group` keeps a refused form under this name and `show` takes it back by the same one:
// "floating" gives "holiday_floating". Separate names let the two forms of the page be refused
// independently.
std::string kept_form_name(std::string_view which) {
    return "holiday_" + std::string(which);
}

// `/birthday` takes only POST because its form is shown on the library page, where the handler
// returns to.
void rules_routes(web::Blueprint& bp) {
    bp.route("/rules", {"GET", "POST"}, "rules", rules_page);
    bp.route("/birthday", {"POST"}, "birthday", birthday);
}

} // namespace tw::views::holidays_views
