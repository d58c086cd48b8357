// The holiday list page: the whole holiday library with the company's choices, the company's own
// days, and the birthday holiday's section.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"
#include "timekeeping/holidays/choices.hpp"
#include "timekeeping/holidays/dates.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/holidays/settings.hpp"
#include "views/holidays/holidays.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"

namespace tw::views::holidays_views {

namespace {

using json = nlohmann::ordered_json;

// The custom-days form, kept as typed when it is refused.
constexpr char CUSTOM_FORM[] = "holiday_custom";

// The posted form as the holiday module reads it: each field's first value.
holidays::Form posted(web::Request& rq) {
    holidays::Form out;
    for (const auto& [name, value] : rq.form().items())
        out.emplace(name, value);
    return out;
}

std::string rate_value(double rate) {
    return fmt::format("{:.1f}", rate);
}

json premium_options(double chosen) {
    json out = json::array();
    for (const auto& p : holidays::PREMIUMS)
        out.push_back(
            {{"value", rate_value(p.rate)}, {"label", p.label}, {"selected", p.rate == chosen}});
    return out;
}

// The same with the choice that was sent selected.
json premium_options(const std::string& sent) {
    json out = json::array();
    for (const auto& p : holidays::PREMIUMS)
        out.push_back({{"value", rate_value(p.rate)},
                       {"label", p.label},
                       {"selected", rate_value(p.rate) == sent}});
    return out;
}

// A choice list with `chosen` selected, or its first entry when `chosen` is not in it.
template <std::size_t N>
json options(const std::array<holidays::Option, N>& table, std::string_view chosen) {
    const bool known = std::any_of(table.begin(), table.end(),
                                   [&](const holidays::Option& o) { return o.key == chosen; });
    json out = json::array();
    for (std::size_t i = 0; i < N; ++i)
        out.push_back({{"value", table[i].key},
                       {"label", table[i].label},
                       {"selected", known ? table[i].key == chosen : i == 0}});
    return out;
}

std::string dates_text(const std::vector<dates::Date>& days) {
    std::string out;
    for (const auto& d : days)
        out += (out.empty() ? "" : ", ") + dates::with_weekday(d);
    return out;
}

json library_groups(const std::map<std::string, holidays::Choice>& ch,
                    const std::map<std::string, std::vector<dates::Date>>& in_year) {
    const auto& catalog = holiday_dates::catalog();
    json out = json::array();
    for (const auto& g : holiday_dates::groups()) {
        json rows = json::array();
        for (std::size_t i = 0; i < catalog.size(); ++i) {
            const auto& h = catalog[i];
            if (h.group != g.key)
                continue;
            const auto it = ch.find(h.key);
            const holidays::Choice* c = it == ch.end() ? nullptr : &it->second;
            const auto days = in_year.find(h.key);
            const std::string when =
                days == in_year.end() ? std::string() : dates_text(days->second);
            rows.push_back(
                {{"i", i},
                 {"key", h.key},
                 {"name", h.name},
                 {"dates", when.empty() ? "No date this year" : when},
                 {"sunday", h.sunday},
                 {"sundown", h.sundown},
                 {"estimated", h.estimated},
                 {"mi", h.mi},
                 {"note", h.note},
                 {"paid", c && c->paid},
                 {"premiums", premium_options(c ? c->premium : 1.0)},
                 {"rules", h.sunday
                               ? options(holidays::SUNDAY_LABELS, c ? c->weekend : "")
                               : options(holidays::HOLIDAY_WEEKEND_LABELS, c ? c->weekend : "")}});
        }
        out.push_back({{"key", g.key}, {"label", g.label}, {"holidays", rows}});
    }
    return out;
}

json number_options(int first, int last, std::optional<int> chosen,
                    const std::function<std::string(int)>& label) {
    json out = json::array();
    for (int n = first; n <= last; ++n)
        out.push_back({{"value", n}, {"label", label(n)}, {"selected", chosen == n}});
    return out;
}

// One row of the custom days table: a saved day, or a blank row for a new one (`day` null); as
// it was typed when the form was refused, with the sentence beside each refused box.
json custom_row(int n, const holidays::CustomDay* day, const Shown& typed) {
    const holidays::CustomDay blank;
    const holidays::CustomDay& c = day ? *day : blank;
    auto field = [&](const char* base) { return fmt::format("{}_{}", base, n); };
    auto text = [&](const char* base, const std::string& stored) {
        return typed.text(field(base), stored);
    };
    // A list's choice: the one sent, else the stored one.
    auto chosen = [&](const char* base, std::optional<int> stored) {
        return typed.kept ? strict_whole(typed.kept->typed(field(base)).value_or("")) : stored;
    };
    json nth = json::array();
    const auto nth_chosen = chosen("cust_nth", c.nth);
    for (const auto& o : holidays::NTH)
        nth.push_back({{"value", o.n}, {"label", o.label}, {"selected", nth_chosen == o.n}});
    json said = json::object();
    for (const char* base : {"cust_name", "cust_rule", "cust_month", "cust_day", "cust_nth",
                             "cust_weekday", "cust_date", "cust_premium"})
        if (typed.kept)
            if (const std::string why = typed.kept->beside(field(base)); !why.empty())
                said[std::string(base).substr(5)] = why;
    return {
        {"n", n},
        {"saved", day != nullptr},
        {"id", day ? std::to_string(c.id) : ""},
        {"name", text("cust_name", c.name)},
        {"rule_text", day ? holidays::custom_rule_text(c) : ""},
        {"rules", options(holidays::CUSTOM_RULES, text("cust_rule", c.rule))},
        {"months", number_options(1, 12, chosen("cust_month", c.month),
                                  [](int m) { return std::string(holidays::MONTHS[m - 1]); })},
        {"day", text("cust_day", c.day ? std::to_string(*c.day) : "")},
        {"nths", nth},
        {"weekdays", number_options(0, 6, chosen("cust_weekday", c.weekday),
                                    [](int w) { return std::string(holidays::WEEKDAYS[w]); })},
        {"date", text("cust_date", c.once_date)},
        {"paid", typed.tick(field("cust_paid"), c.paid)},
        {"premiums",
         typed.kept ? premium_options(text("cust_premium", "")) : premium_options(c.premium)},
        {"weekends", options(holidays::HOLIDAY_WEEKEND_LABELS, text("cust_weekend", c.weekend))},
        {"delete", typed.tick(field("cust_delete"), false)},
        {"said", said}};
}

bool ticked(const db::Row& company, const char* column) {
    return company.has(column) && numbers::truthy(db::value_json(company[column]));
}

std::string setting_text(const db::Row& company, const char* column) {
    return company.has(column) ? company.text(column) : "";
}

// The birthday holiday's section: its settings as saved and who has no birthday on file.
json birthday_section(web::Request& rq, db::Connection& conn, const db::Row& company) {
    std::string missing;
    for (const auto& r : conn.query("SELECT first_name, last_name FROM employees WHERE "
                                    "company_id=? AND active=1 AND COALESCE(birth_date,'')='' "
                                    "ORDER BY last_name, first_name",
                                    {company.integer("id")}))
        missing += (missing.empty() ? "" : ", ") + r.text("first_name") + " " + r.text("last_name");
    const bool on = ticked(company, "float_birthday");
    // As it was typed when it was refused, each sentence beside its box.
    const Shown typed{typed_form::take(rq, kept_form_name("birthday"))};
    json out = {
        {"on", typed.tick("float_birthday", on)},
        {"rules",
         options(holidays::FLOAT_BDAY,
                 typed.text("float_birthday_rule", setting_text(company, "float_birthday_rule")))},
        {"window",
         typed.text("float_birthday_window", setting_text(company, "float_birthday_window"))},
        {"wait", typed.text("float_birthday_wait", setting_text(company, "float_birthday_wait"))},
        {"said", typed.said()},
        {"missing", missing},
        {"has_missing", on && !missing.empty()}};
    // The section's form is saved with the holiday rules, when that page is there.
    if (rq.app.router.has_endpoint("holidays.birthday"))
        out["url"] = rq.url_for("holidays.birthday");
    return out;
}

web::Response library(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");
    const PageYear shown_year = page_year(rq);
    const int year = shown_year.year;

    if (rq.method == "POST") {
        const bool preset = rq.form().get_or("preset") == "usual";
        try {
            holidays::save_library(conn, company_id, posted(rq),
                                   preset ? holiday_dates::usual_six()
                                          : std::vector<std::string>{});
            const auto warnings = refresh_drafts(rq);
            rq.flash(std::string("Holidays saved.") + (preset ? " The usual six are ticked." : ""),
                     "success");
            flash_warnings(rq, warnings);
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
        }
        return web::redirect(rq.url_for("holidays.library", {{"year", year}}));
    }

    int extra = 3;
    if (auto raw = rq.args.get("rows"))
        extra = strict_whole(*raw).value_or(0);
    if (extra == 0)
        extra = 3;
    extra = std::clamp(extra, 1, 20);

    const auto saved = holidays::customs(conn, company_id);
    // The custom days as typed when they were refused: every row that was sent is drawn again.
    const Shown typed{typed_form::take(rq, CUSTOM_FORM)};
    if (typed.kept)
        for (const auto& [name, value] : typed.kept->fields)
            if (name.starts_with("cust_name_"))
                if (const auto row = strict_whole(name.substr(10)))
                    extra = std::max(extra, std::min(*row, 40) - int(saved.size()));
    json rows = json::array();
    int n = 0;
    for (const auto& c : saved)
        rows.push_back(custom_row(++n, &c, typed));
    for (int i = 0; i < extra; ++i)
        rows.push_back(custom_row(++n, nullptr, typed));

    json links = {{"prev", rq.url_for("holidays.library", {{"year", std::max(year - 1, 2000)}})},
                  {"next", rq.url_for("holidays.library", {{"year", std::min(year + 1, 2100)}})},
                  {"self", rq.url_for("holidays.library")},
                  {"save", rq.url_for("holidays.library", {{"year", year}})},
                  {"custom", rq.url_for("holidays.custom")},
                  {"more_rows", rq.url_for("holidays.library",
                                           {{"year", year}, {"rows", std::min(extra + 3, 20)}}) +
                                    "#custom-days"},
                  {"year_page", rq.url_for("holidays.index", {{"year", year}})}};
    return rq.render("holidays_library.html",
                     {{"company_name", company.text("name")},
                      {"year", year},
                      {"year_box", year_box(shown_year)},
                      {"first_year", year <= 2000},
                      {"prev_year", year - 1},
                      {"next_year", year + 1},
                      {"last_year", year >= 2100},
                      {"groups", library_groups(holidays::choices(conn, company_id),
                                                holidays::library_dates(year, &company))},
                      {"customs", rows},
                      {"has_saved", !saved.empty()},
                      {"can_add_rows", extra < 20},
                      {"bday", birthday_section(rq, conn, company)},
                      {"lib_ok", holiday_dates::library_ok()},
                      {"links", links}});
}

// The boxes of the custom-days form the save reads no further: a day of the month typed in any
// row is read as a whole number from 1 to 31, and a new row with a day or a date typed needs a
// name, as a row without one is left out. Each refusal is about one box.
typed_form::Fields refused_boxes(const holidays::Form& form) {
    typed_form::Fields out;
    auto sent = [&](const std::string& name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : text::strip(it->second);
    };
    for (const auto& [name, value] : form) {
        if (!name.starts_with("cust_name_"))
            continue;
        const std::string n = name.substr(10);
        const std::string day = "cust_day_" + n;
        if (!sent(day).empty())
            if (const auto read = web::fields::whole_number(
                    form.at(day),
                    web::fields::WholeNumberRule(1, 31,
                                                 "Type the day of the month, a whole number from 1 "
                                                 "to 31.")
                        .digits_at_most(9));
                !read)
                out.emplace_back(day, read.error);
        if (sent(name).empty() && sent("cust_id_" + n).empty() &&
            (!sent(day).empty() || !sent("cust_date_" + n).empty()))
            out.emplace_back(name, "Name this day, or clear its day and date.");
    }
    return out;
}

web::Response custom(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::string back = rq.url_for("holidays.library") + "#custom-days";
    // The days it saves and the form's claim are one write: the form posted again adds no second
    // copy of a new day, and is told it was sent twice rather than what a second save would say.
    // A refused save gives the claim back with the rest.
    db::Transaction tx(*rq.g.conn);
    if (!form_once::claim(rq, "custom_holiday")) {
        rq.flash(form_once::again("holiday"), "info");
        return web::redirect(back);
    }
    const holidays::Form form = posted(rq);
    typed_form::Fields refused = refused_boxes(form);
    holidays::CustomsSaved result;
    if (refused.empty()) {
        result = holidays::save_customs(*rq.g.conn, rq.g.company->integer("id"), form);
        for (std::size_t i = 0; i < result.errors.size(); ++i)
            refused.emplace_back(i < result.boxes.size() ? result.boxes[i] : "", result.errors[i]);
    }
    if (!refused.empty()) {
        // Nothing is written; the form comes back as typed, each sentence beside its box.
        std::vector<std::string> sentences;
        for (const auto& [box, sentence] : refused) {
            rq.flash(sentence, "error");
            sentences.push_back(sentence);
        }
        typed_form::keep(rq, CUSTOM_FORM, rq.form().items(), sentences, refused);
        return web::redirect(back);
    }
    tx.commit();
    const auto warnings = refresh_drafts(rq);
    rq.flash(fmt::format("Custom days saved: {} added, {} changed, {} deleted.", result.added,
                         result.updated, result.deleted),
             "success");
    flash_warnings(rq, warnings);
    return web::redirect(back);
}

} // namespace

void library_routes(web::Blueprint& bp) {
    bp.route("/library", {"GET", "POST"}, "library", library);
    bp.route("/custom", {"POST"}, "custom", custom);
}

} // namespace tw::views::holidays_views
