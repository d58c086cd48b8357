#include "views/settings/settings.hpp"

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"
#include "web/request.hpp"
#include "web/security.hpp"

namespace tw::views::settings_views {

using json = nlohmann::ordered_json;

const std::vector<std::string> KEYS = {
    "app_name",           "app_tagline",          "accent_color", "footer_text", "update_url",
    "known_change_dates", "reminder_window_days", "date_format",  "text_size",   "theme"};

const Choices DATE_FORMATS = {{"us", "10/22/2026 (month/day/year)"},
                              {"iso", "2026\u201110\u201122 (year-month-day)"}};
const Choices TEXT_SIZES = {
    {"normal", "A - normal"}, {"large", "A+ - large"}, {"larger", "A++ - extra large"}};
const Choices THEMES = {
    {"auto", "Automatic (follows Windows)"}, {"light", "Light"}, {"dark", "Dark"}};

namespace {

// White space at both ends removed, as Python's str.strip does for ASCII text.
std::string stripped(const std::string& s) {
    return text::strip(s);
}

bool hex_colour(const std::string& s) {
    if (s.size() != 7 || s[0] != '#')
        return false;
    return s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
}

bool change_dates_ok(const std::string& s) {
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t comma = s.find(',', start);
        std::string piece = stripped(
            s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) {
            bool ok = piece.size() == 5 && std::isdigit((unsigned char)piece[0]) &&
                      std::isdigit((unsigned char)piece[1]) && piece[2] == '-' &&
                      std::isdigit((unsigned char)piece[3]) &&
                      std::isdigit((unsigned char)piece[4]);
            if (!ok)
                return false;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

json choices(const Choices& list, const std::string& current) {
    json out = json::array();
    for (const auto& [v, label] : list)
        out.push_back({{"value", v}, {"label", label}, {"selected", v == current}});
    return out;
}

// The page; after a refused save, the boxes hold what was typed and each refused one says why
// beside it.
web::Response show(web::Request& rq, const web::MultiDict* typed = nullptr,
                   const std::vector<std::pair<std::string, std::string>>& refused = {}) {
    auto current = [&](const std::string& key) {
        if (typed)
            return typed->get_or(key);
        auto it = rq.g.settings.find(key);
        return it == rq.g.settings.end() ? std::string() : it->second;
    };
    json v = json::object();
    for (const auto& key : KEYS)
        v[key] = current(key);
    json err = json::object();
    for (const auto& [box, sentence] : refused)
        if (!err.contains(box))
            err[box] = typed_form::beside_box(box, sentence);
    return rq.render("settings.html",
                     {{"title", "Settings"},
                      {"v", v},
                      {"err", err},
                      {"date_formats", choices(DATE_FORMATS, current("date_format"))},
                      {"text_sizes", choices(TEXT_SIZES, current("text_size"))},
                      {"themes", choices(THEMES, current("theme"))},
                      // A plain http address can be changed on the way: signed tables are still
                      // checked, but an unsigned one offered from it deserves a careful look.
                      {"update_url_plain", current("update_url").starts_with("http://")}});
}

void store(web::Request& rq, const std::string& key, const std::string& value) {
    if (!rq.g.conn)
        throw vault::Locked(vault::LOCKED_MESSAGE);
    db::set_setting(*rq.g.conn, key, db::Value(value));
}

} // namespace

std::vector<std::pair<std::string, std::string>> check_boxes(const web::MultiDict& f) {
    std::vector<std::pair<std::string, std::string>> errors;
    if (!hex_colour(f.get_or("accent_color", "#1f5f8b")))
        errors.emplace_back("accent_color", "Accent color must look like #1f5f8b");
    if (!change_dates_ok(f.get_or("known_change_dates")))
        errors.emplace_back("known_change_dates",
                            "Change dates must be MM-DD separated by commas, e.g. 01-01,07-01");
    const std::string url = stripped(f.get_or("update_url"));
    if (!url.empty() && !url.starts_with("https://") && !url.starts_with("http://") &&
        !url.starts_with("file://"))
        errors.emplace_back("update_url", "Update URL must start with https://");
    const auto window = web::fields::whole_number(
        f.get_or("reminder_window_days", "30"),
        web::fields::WholeNumberRule(0, MAX_REMINDER_WINDOW,
                                     "Reminder window must be a whole number of days")
            .out_of_range("Reminder window must be from 0 to " +
                          std::to_string(MAX_REMINDER_WINDOW) + " days")
            .as_typed());
    if (!window)
        errors.emplace_back("reminder_window_days", window.error);
    const std::pair<const char*, web::fields::Field<std::string>> chosen[] = {
        {"date_format", web::fields::one_of(f.get_or("date_format", "us"), DATE_FORMATS,
                                            "Date format is not valid")},
        {"text_size", web::fields::one_of(f.get_or("text_size", "normal"), TEXT_SIZES,
                                          "Text size is not valid")},
        {"theme", web::fields::one_of(f.get_or("theme", "auto"), THEMES, "Theme is not valid")}};
    for (const auto& [key, field] : chosen)
        if (!field)
            errors.emplace_back(key, field.error);
    return errors;
}

std::vector<std::string> check_form(const web::MultiDict& f) {
    std::vector<std::string> out;
    for (const auto& [box, sentence] : check_boxes(f))
        out.push_back(sentence);
    return out;
}

web::Response app_settings(web::Request& rq) {
    if (rq.method != "POST")
        return show(rq);
    const auto& f = rq.form();
    const auto errors = check_boxes(f);
    if (!errors.empty()) {
        rq.flash(typed_form::refused_boxes_sentence(errors.size()), "error");
        return show(rq, &f, errors);
    }
    for (const auto& key : KEYS) {
        const bool chosen = key == "date_format" || key == "text_size" || key == "theme";
        if (chosen && !f.has(key))
            continue;
        store(rq, key, stripped(f.get_or(key)));
    }
    rq.flash("Settings saved.", "success");
    auto res = web::redirect(rq.url_for("settings.app_settings"));
    if (auto theme = f.get("theme"))
        res.add_header("Set-Cookie", std::string(THEME_COOKIE) + "=" + *theme +
                                         "; Max-Age=315360000; Path=/; SameSite=Lax; HttpOnly");
    return res;
}

web::Response text_size(web::Request& rq) {
    const std::string value = rq.form().get_or("text_size", "normal");
    if (web::fields::one_of(value, TEXT_SIZES, ""))
        store(rq, "text_size", value);
    if (auto next = security::safe_next(rq.form().get_or("next")))
        return web::redirect(*next);
    return web::redirect(views::start_page(rq));
}

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET", "POST"}, "app_settings", app_settings);
    bp.route("/text-size", {"POST"}, "text_size", text_size);
}

} // namespace tw::views::settings_views
