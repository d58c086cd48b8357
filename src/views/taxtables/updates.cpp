// Automatic updates and the official-forms check: their page, its actions and their messages.
#include "views/taxtables/shared.hpp"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/lexical_path.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "output/official/blank_check.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/sources/sources.hpp"
#include "taxes/sources/status.hpp"
#include "taxes/tables/local_versions.hpp"
#include "taxes/tables/notices.hpp"
#include "taxes/tables/publisher.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/taxtables.hpp"
#include "taxes/tables/user_edits.hpp"
#include "views/shared/pages.hpp"
#include "web/fields.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::taxtable_views {

namespace {

// The question a refused undo asked, kept for the Updates page.
std::string undo_ask(std::int64_t id) {
    // auto_rollback keeps its question under this key and updates takes it for the table named in
    // the notice, so the two meet only when both mean the same table.
    return "taxtable_undo_ask_" + std::to_string(id);
}

} // namespace

namespace {

std::string updates_url(Request& rq) {
    return rq.url_for("taxtables.updates");
}

// The request's day when it carries one, otherwise the local date. The checks, the years offered
// for editing and the interval use this, so they agree on what today is.
engine::Date day_of(Request& rq) {
    auto d = today_of(rq);
    return d ? *d : engine::local_today();
}

int year_of(engine::Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

// An empty time means the setting holds none yet, and the page says so in a word instead of
// leaving a gap.
std::string or_never(const std::string& shown_time) {
    return shown_time.empty() ? "never" : shown_time;
}

// Whether some year of a result could not be verified.
bool any_failed(const json& res) {
    // One failed year is enough. Entries that aren't objects, or a result without a list of years,
    // count as no failure, so a damaged stored result doesn't stop the page.
    if (res.is_object() && res.contains("years") && res["years"].is_array())
        for (const auto& y : res["years"])
            if (y.is_object() && y.value("state", json()) == json("failed"))
                return true;
    return false;
}

// How a run's outcome is shown: a year that could not be verified beside an installed one, and
// figures found but left uninstalled, are warnings, never a plain success.
std::string category_of(const json& res) {
    // A missing status or one that isn't text becomes empty and so ends as "error" below, together
    // with statuses not named here.
    const std::string status =
        res.is_object() && res.contains("status") && res["status"].is_string()
            ? res["status"].get<std::string>()
            : "";
    if (status == "up_to_date")
        return "success";
    // For example, a run that installed one year while another year has the state "failed" shows
    // as a warning, although its status is "installed".
    if (status == "installed")
        return any_failed(res) ? "warning" : "success";
    if (status == "offline" || status == "busy" || status == "available")
        return "warning";
    return "error";
}

// The publications a year's check reads, by the key the reader gives them, in order.
const std::vector<std::pair<std::string, std::string>>& SOURCE_TITLES() {
    // The order here is the order on the page. The keys have to match those in a result's sources,
    // since a source under another key is not shown.
    static const std::vector<std::pair<std::string, std::string>> titles = {
        {"p15t", "IRS Publication 15-T"},
        {"w4", "Form W-4"},
        {"p15", "IRS Publication 15"},
        {"ssa", "Social Security wage base (SSA)"},
        {"dol", "FUTA credit reductions (Department of Labor)"},
        {"mi_calendar", "Michigan withholding rate and exemption"},
        {"mi_446", "Michigan Form 446"},
    };
    return titles;
}

// Each source of a year in words: its title, linked to the document read when it is a web
// address, what was found, and its note without addresses.
json sources_view(const json& sources) {
    json out = json::array();
    if (!sources.is_object())
        return out;
    // Walks the known titles rather than the stored sources, which fixes the order and passes over
    // sources this result doesn't have.
    for (const auto& [key, title] : SOURCE_TITLES()) {
        if (!sources.contains(key) || !sources[key].is_object())
            continue;
        const json& src = sources[key];
        const std::string status =
            src.value("status", json("")).is_string() ? src["status"].get<std::string>() : "";
        const std::string url =
            src.value("url", json("")).is_string() ? src["url"].get<std::string>() : "";
        // A status without a friendly wording is shown as stored, so a new one still appears on
        // the page.
        const auto word = official_sources::FRIENDLY_STATUS().find(status);
        const std::string message =
            src.value("message", json("")).is_string() ? src["message"].get<std::string>() : "";
        const bool linked = url.starts_with("https://");
        out.push_back({{"title", title},
                       {"status_word",
                        word == official_sources::FRIENDLY_STATUS().end() ? status : word->second},
                       {"note", official_sources::friendly_note(message)},
                       {"url", linked ? url : ""},
                       {"has_url", linked}});
    }
    return out;
}

std::string state_word(const std::string& state) {
    static const std::map<std::string, std::string> words = {
        {"waiting", "No table could be built yet"},
        {"failed", "Couldn't verify"},
        {"same", "Matches the installed table"},
        {"manual_kept", "Your own edit kept"},
        {"declined", "Not installed again (you undid it)"},
        {"available", "Available (automatic installation is off)"},
        {"installed", "Installed"},
    };
    // A state that isn't listed is returned unchanged, so the page shows the raw word rather than
    // nothing.
    auto it = words.find(state);
    return it == words.end() ? state : it->second;
}

// Described difference rows, or none when stored rows can't be read.
json described(const json& rows) {
    if (!rows.is_array())
        return json::array();
    // The rows come from a stored result and may have a form describe doesn't accept. The page
    // then leaves the differences out and still shows the rest.
    try {
        return autoupdate::describe(std::vector<json>(rows.begin(), rows.end()));
    } catch (const std::exception&) {
        return json::array();
    }
}

json texts(const json& v) {
    json out = json::array();
    // Anything but a list gives no texts, and items that aren't text are written out by shown, so
    // the template gets plain strings.
    if (v.is_array())
        for (const auto& x : v)
            out.push_back(shown(x));
    return out;
}

// Reads an id stored as a number or as text, so that 12 and "12" compare as the same table. Other
// kinds, and empty text, give no id.
std::optional<std::int64_t> id_of(const json& v) {
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_string() && !v.get<std::string>().empty()) {
        const std::string s = v.get<std::string>();
        // At most 17 characters are read: the largest such number, just under 10^17, fits easily
        // in 64 bits. Longer text counts as no id.
        if (s.size() < 18)
            return numbers::read_id(s);
    }
    return std::nullopt;
}

// The stored result's years as the page shows them. `undone_id` is the automatic table the
// user undid since, if any: its year no longer reads as plainly installed.
json result_view(const json& res, int this_year, std::optional<std::int64_t> undone_id) {
    // A null tells the page that there is no result to show; updates passes the same when none was
    // stored.
    if (!res.is_object())
        return nullptr;
    // With no site reached nothing was read: the reasons each year gives are only the same
    // failed downloads again, and "not published yet" would not be true.
    const bool offline = res.value("status", json()) == json("offline");
    json years = json::array();
    if (res.contains("years") && res["years"].is_array())
        for (const auto& y : res["years"]) {
            if (!y.is_object())
                continue;
            // The type is checked on a JSON value first, because value() with a text default
            // throws when the stored value has another type.
            std::string state = y.value("state", json("")).is_string() ? y.value("state", "") : "";
            json rows = described(y.value("diff", json::array()));
            const json& year = y.value("year", json(""));
            json srcs = sources_view(y.value("sources", json::object()));
            // undone_id is tested before the comparison because two empty optionals are equal:
            // without it, an installed year that has no table id would read as undone although
            // nothing was.
            const bool undone = state == "installed" && undone_id &&
                                id_of(y.value("table_id", json())) == undone_id;
            // A year that isn't a whole number can't be summed up and gets an empty summary; the
            // year itself is still shown as text below.
            std::string summary =
                year.is_number_integer()
                    ? official_sources::year_summary(year.get<int>(), state, this_year)
                    : std::string();
            // The wording is settled in steps, later ones winning: first the state or the undo,
            // then a hold because of forms, and last an offline run, which replaces both.
            std::string word = undone ? "Installed, then undone" : state_word(state);
            // Not installed by itself because it changes forms already made or filed.
            const json& held_value = y.value("held", json(""));
            const std::string held = held_value.is_string() ? held_value.get<std::string>() : "";
            if (!held.empty()) {
                word = "Waiting for you: it changes forms already made or filed";
                summary = held + " Enter its figures in the editor, which asks first.";
            }
            // The check's message says once that no site was reached: each year's row only
            // says the year wasn't checked.
            if (offline) {
                summary.clear();
                word = "Not checked";
            }
            // A held year keeps its state "available" but is_available is false, because it has to
            // go through the editor. When offline, the lists of reasons are emptied here, while
            // sources and difference rows are passed on as stored.
            years.push_back(
                {{"year", shown(year)},
                 {"state", state},
                 {"state_word", word},
                 {"summary", summary},
                 {"is_available", state == "available" && held.empty() && !offline},
                 {"sources", srcs},
                 {"has_sources", !srcs.empty()},
                 {"errors", offline ? json::array() : texts(y.value("errors", json::array()))},
                 {"waiting", offline ? json::array() : texts(y.value("waiting", json::array()))},
                 {"flags", offline ? json::array() : texts(y.value("flags", json::array()))},
                 {"rows", rows},
                 {"row_count", rows.size()},
                 {"has_rows", !rows.empty()}});
        }
    return {{"category", category_of(res)},
            {"message_text", shown(res.value("message", json("")))},
            {"checked_shown", time_as_shown(shown(res.value("checked_at", json(""))))},
            {"year_rows", years},
            {"has_years", !years.empty()}};
}

// The table's row with a link to its page and without its document, since the differences are
// passed separately. No table gives null, which is how a first install without a predecessor
// shows.
json table_summary(Request& rq, const std::optional<json>& t) {
    if (!t)
        return nullptr;
    json v = *t;
    v.erase("data");
    v["href"] = rq.url_for("taxtables.view", {{"table_id", (*t)["id"]}});
    return v;
}

} // namespace

// Puts the page together from the last stored result, the notice of the last automatic install and
// the settings. The notice is worked through first, because whether its table was undone changes
// how the result's years read.
Response updates(Request& rq) {
    auto& conn = conn_of(rq);
    auto res = autoupdate::load_result(conn);
    auto note = autoupdate::load_notice(conn);
    json side = nullptr, note_view = nullptr;
    std::optional<std::int64_t> undone_id;
    if (note && note->is_object()) {
        const json& n = *note;
        auto new_id = id_of(n.value("table_id", json()));
        auto prev_id = id_of(n.value("prev_id", json()));
        std::optional<json> new_t, old_t;
        if (new_id)
            new_t = taxtables::get_table(conn, *new_id);
        if (prev_id)
            old_t = taxtables::get_table(conn, *prev_id);
        // Without the new table there is nothing to compare, so side stays null even if the
        // earlier table still exists.
        if (new_t) {
            // With no earlier table the new one is compared with an empty document, so its figures
            // count as differences from nothing.
            json rows = described(
                autoupdate::auto_diff(old_t ? (*old_t)["data"] : json::object(), (*new_t)["data"]));
            side = {{"new", table_summary(rq, new_t)},
                    {"old", table_summary(rq, old_t)},
                    {"rows", rows},
                    {"has_rows", !rows.empty()}};
        }
        bool rolled_back = numbers::truthy(n.value("rolled_back", json(false)));
        bool dismissed = numbers::truthy(n.value("dismissed", json(false)));
        note_view = n;
        note_view["installed_shown"] = time_as_shown(shown(n.value("installed_at", json(""))));
        note_view["flag_texts"] = texts(n.value("flags", json::array()));
        // Undo needs a table id and a table still in place. A dismissed notice can still be
        // undone, while one already rolled back can be neither undone nor dismissed.
        note_view["can_undo"] = !rolled_back && new_id.has_value();
        note_view["can_dismiss"] = !dismissed && !rolled_back;
        note_view["is_rolled_back"] = rolled_back;
        // Set only after a rollback, and handed to result_view so that year reads "Installed, then
        // undone".
        if (rolled_back)
            undone_id = new_id;
        if (new_id)
            note_view["undo_href"] = rq.url_for("taxtables.auto_rollback", {{"table_id", *new_id}});
        note_view["ask"] = kept_question(rq, undo_ask(*new_id));
    }
    json editable = json::array();
    // Offers the editor for the years the check covers. A year without an active table is left
    // out, as there is no table to open.
    for (int y : autoupdate::years_to_check(day_of(rq)))
        if (auto row = taxtables::active_for_year(conn, y)) {
            auto id = row->integer("id");
            editable.push_back({{"year", y},
                                {"id", id},
                                {"edit_href", rq.url_for("taxtables.edit", {{"table_id", id}})}});
        }
    json links = json::array();
    for (const auto& [title, url] : official_sources::HUMAN_LINKS())
        links.push_back({{"title", title}, {"url", url}});
    // auto_on is true unless the setting is exactly "0", the value auto_settings stores for off,
    // so a setting that was not stored counts as on. two_years tells the page that the check
    // covers more than one year at present.
    return rq.render(
        "taxtable_updates.html",
        {{"title", "Tax table updates"},
         {"res", res ? result_view(*res, year_of(day_of(rq)), undone_id) : json(nullptr)},
         {"just_checked", rq.args.get_or("checked") == "1"},
         {"note", note_view},
         {"side", side},
         {"links", links},
         {"editable", editable},
         {"auto_on", db::get_setting(conn, setting_keys::TT_AUTO_ENABLED) != "0"},
         {"last_ok", time_as_shown(db::get_setting(conn, setting_keys::TT_AUTO_LAST_OK))},
         {"last_run", time_as_shown(db::get_setting(conn, setting_keys::TT_AUTO_LAST_RUN))},
         {"last_ok_text",
          or_never(time_as_shown(db::get_setting(conn, setting_keys::TT_AUTO_LAST_OK)))},
         {"last_run_text",
          or_never(time_as_shown(db::get_setting(conn, setting_keys::TT_AUTO_LAST_RUN)))},
         {"has_editable", !editable.empty()},
         {"two_years", autoupdate::years_to_check(day_of(rq)).size() > 1},
         {"interval", autoupdate::interval_hours(day_of(rq))},
         {"forms", forms_context(rq)},
         {"index_href", index_url(rq)},
         {"update_now_href", rq.url_for("taxtables.update_now")},
         {"settings_href", rq.url_for("taxtables.auto_settings")},
         {"dismiss_href", rq.url_for("taxtables.auto_dismiss")},
         {"forms_check_href", rq.url_for("taxtables.forms_check")},
         {"forms_dismiss_href", rq.url_for("taxtables.forms_dismiss")},
         {"forms_add_href", rq.url_for("taxtables.forms_add")}});
}

// Runs the check within the request and turns its result into flashes. An exception that stops the
// run is reported as an error, and the page then opens without the checked mark.
Response update_now(Request& rq) {
    auto& conn = conn_of(rq);
    json result;
    try {
        autoupdate::RunOptions o;
        o.today = day_of(rq);
        // Tells run_check that a person asked for this run. The same option is set for the form
        // check.
        o.manual = true;
        result = autoupdate::run_check(conn, o);
    } catch (const std::exception& err) {
        rq.flash(std::string("Couldn't verify: the check stopped with an error (") + err.what() +
                     "). Nothing was changed.",
                 "error");
        return web::redirect(updates_url(rq));
    }
    flash_result(rq, result);
    // The flash carries the outcome: the page it lands on doesn't say it again.
    return web::redirect(updates_url(rq) + "?checked=1");
}

Response auto_rollback(Request& rq) {
    auto& conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    try {
        // Receives what the rollback changed in the forms made or filed. It is flashed as a
        // separate warning after the success message, and nothing is flashed when it stays empty.
        std::string forms_changed;
        // `previous` tells whether an earlier table took over again, which picks the wording.
        // Without one, the year's table is simply out of use.
        auto previous = autoupdate::rollback_auto(conn, id, asked_of(rq, &forms_changed));
        rq.flash(std::string("Undone. ") +
                     (previous ? "The previous table is back in use."
                               : "The table was removed from use.") +
                     " The same figures won't be installed again automatically.",
                 "success");
        if (!forms_changed.empty())
            rq.flash(forms_changed, "warning");
    } catch (const taxtables::FormsWouldChange& err) {
        // Asked beside the Undo button.
        rq.flash(err.what(), "error");
        // Kept under the table's own key before the redirect, so the Updates page can ask it
        // beside the button and the next post can carry the tick.
        keep_question(rq, undo_ask(id), err);
    } catch (const UserError& err) {
        rq.flash(err.what(), "error");
    }
    return web::redirect(back_or(rq, updates_url(rq)));
}

Response auto_dismiss(Request& rq) {
    autoupdate::dismiss_notice(conn_of(rq));
    return web::redirect(back_or(rq, dashboard_url(rq)));
}

Response auto_settings(Request& rq) {
    auto& conn = conn_of(rq);
    // A browser doesn't send an unticked checkbox, so a missing field means off, and so does a
    // value other than "1".
    bool on = rq.form().get("tt_auto_enabled") == std::optional<std::string>("1");
    db::set_setting(conn, setting_keys::TT_AUTO_ENABLED, db::Value(std::string(on ? "1" : "0")));
    rq.flash(std::string("Automatic installation is ") + (on ? "on" : "off") +
                 ". The app still checks the official sources and tells you what it finds.",
             "success");
    return web::redirect(updates_url(rq));
}

// Runs the check of the official forms within the request. A `next` field in the post chooses the
// page to return to, otherwise it is the forms section of the Updates page; an error returns to
// that section in either case.
Response forms_check(Request& rq) {
    auto& conn = conn_of(rq);
    const std::string forms_anchor = updates_url(rq) + "#forms";
    json result;
    try {
        form_updates::RunOptions o;
        o.today = day_of(rq);
        o.manual = true;
        result = form_updates::run_check(conn, request_data_dir(rq), o);
    } catch (const std::exception& err) {
        rq.flash(std::string("The form check stopped with an error (") + err.what() +
                     "). Nothing was changed.",
                 "error");
        return web::redirect(forms_anchor);
    }
    std::string status =
        result.value("status", json("")).is_string() ? result.value("status", "") : "";
    // Both "up_to_date" and "installed" count as success. Other outcomes, a missing status among
    // them, show as a warning and not as an error, the same split forms_context uses.
    rq.flash(shown(result.value("message", json(""))),
             status == "up_to_date" || status == "installed" ? "success" : "warning");
    // The target comes from the form, so it goes through safe_next, and the forms section is used
    // when that gives nothing back.
    auto target = security::safe_next(rq.form().get_or("next"));
    return web::redirect(target ? *target : forms_anchor);
}

Response forms_add(Request& rq) {
    const std::string forms_anchor = updates_url(rq) + "#add-blank";
    const auto& files = rq.files();
    auto it = files.find("blank");
    // A browser sends the file field even when nothing was chosen, with an empty file name, so
    // both cases have to be caught.
    if (it == files.end() || it->second.filename.empty()) {
        rq.flash("Choose the PDF of the agency's blank form to add.", "error");
        return web::redirect(forms_anchor);
    }
    try {
        // Reads one byte past the limit, so a file that is too long reaches add_blank longer than
        // MAX_BLANK_BYTES and not cut to exactly that size.
        const form_updates::Added added = form_updates::add_blank(
            it->second.read(form_updates::MAX_BLANK_BYTES + 1), day_of(rq), request_data_dir(rq));
        // A blank that was accepted for no year is reported as a warning, since no year's form can
        // use it.
        rq.flash(added.message, added.years.empty() ? "warning" : "success");
    } catch (const UserError& err) {
        rq.flash(err.what(), "error");
    }
    return web::redirect(forms_anchor);
}

Response forms_dismiss(Request& rq) {
    form_updates::dismiss(conn_of(rq), rq.form().get_or("id"));
    return web::redirect(back_or(rq, dashboard_url(rq)));
}

std::string time_as_shown(const std::string& stamp) {
    return views::local_stamp(stamp);
}

// Builds the messages without flashing them: the outcome of the check first, then at most one
// about the publisher's file. A result without a readable status falls to the last branch and
// reads "Couldn't verify".
std::vector<std::pair<std::string, std::string>> result_messages(const json& result) {
    std::vector<std::pair<std::string, std::string>> out;
    // A missing key gives empty text, so a sentence below is still built when the result has no
    // message.
    auto field = [](const json& o, const char* key) {
        return o.is_object() && o.contains(key) ? shown(o[key]) : std::string();
    };
    std::string status =
        result.is_object() && result.contains("status") && result["status"].is_string()
            ? result["status"].get<std::string>()
            : "";
    std::string message = field(result, "message");
    // "installed" takes its category from category_of, so the flash turns into a warning when
    // another year failed, just as the page's own display does.
    if (status == "up_to_date")
        out.emplace_back("Up to date. " + message, "success");
    else if (status == "available")
        out.emplace_back(message, "warning");
    else if (status == "installed")
        out.emplace_back(message + " See what changed below; you can undo it with one click.",
                         category_of(result));
    else if (status == "offline")
        out.emplace_back("Couldn't check: " + message, "warning");
    else if (status == "busy")
        out.emplace_back(message, "warning");
    else
        out.emplace_back("Couldn't verify: " + message + " Nothing was changed.", "error");
    // The publisher's part is optional; without it the outcome of the check is the one message.
    if (!result.is_object() || !result.contains("publisher") || !result["publisher"].is_object())
        return out;
    const json& pub = result["publisher"];
    // An error here is a warning, as the file is an extra source. It also takes precedence: a list
    // of installed tables beside it is then not reported.
    if (pub.value("status", json()) == json("error")) {
        out.emplace_back("Publisher file (optional): " + field(pub, "message"), "warning");
    } else if (pub.contains("installed") && pub["installed"].is_array() &&
               !pub["installed"].empty()) {
        std::string items;
        // Tables for 2025 version 3 and 2026 version 1 read "2025 v3, 2026 v1". The comma goes in
        // front of an item, and only once the text has something in it.
        for (const auto& t : pub["installed"])
            items += (items.empty() ? "" : ", ") + json_value::str(t.value("year", json())) + " v" +
                     json_value::str(t.value("version", json()));
        out.emplace_back("Also installed from the publisher's signed file: " + items + ".",
                         "success");
    }
    return out;
}

void flash_result(web::Request& rq, const json& result) {
    for (const auto& [message, category] : result_messages(result))
        rq.flash(message, category);
}

std::optional<std::string> request_data_dir(web::Request& rq) {
    return official_forms::app_data_dir(rq.app.db_path());
}

// Gathers three views of the forms: the years available per kind, the downloads named in the
// manifest, and the outcome of the last check. The times of the last run and last success come
// from settings, separate from that outcome.
json forms_context(web::Request& rq) {
    auto& conn = conn_of(rq);
    json have = json::array();
    for (const auto& kind : form_updates::KINDS()) {
        // A kind with no year yet still gets its row, with has_years false, so the page can say
        // that it is missing.
        auto years = official_forms::years_available(kind, request_data_dir(rq));
        std::string years_text;
        for (int y : years)
            years_text += (years_text.empty() ? "" : ", ") + std::to_string(y);
        have.push_back({{"label", form_updates::label(kind)},
                        {"years", years},
                        {"years_text", years_text},
                        {"has_years", !years.empty()}});
    }
    json downloaded = json::array();
    const json manifest = official_forms::load_manifest(request_data_dir(rq));
    // The manifest is const, where [] doesn't create a missing key, so load_manifest has to return
    // an object with "forms", and its entries need "years".
    for (const auto& e : manifest["forms"]) {
        // A copy of the entry, so its stored fields reach the page together with the texts added
        // here.
        json d = e;
        d["label"] = form_updates::label(shown(e.value("kind", json(""))));
        std::string years_text;
        for (const auto& y : e["years"])
            years_text += (years_text.empty() ? "" : ", ") + shown(y);
        d["years_text"] = years_text;
        d["downloaded_shown"] = time_as_shown(shown(e.value("downloaded", json(""))));
        downloaded.push_back(d);
    }
    json res = nullptr;
    // Stays null until a check has stored an object. Otherwise the stored result is copied and the
    // page's own fields are added to it, leaving the stored one as it was.
    if (auto r = form_updates::load_result(conn); r && r->is_object()) {
        res = *r;
        std::string status =
            res.value("status", json("")).is_string() ? res.value("status", "") : "";
        res["category"] = status == "up_to_date" || status == "installed" ? "success" : "warning";
        res["message_text"] = shown(res.value("message", json("")));
        res["checked_shown"] = time_as_shown(shown(res.value("checked_at", json(""))));
        // Entries that aren't objects are passed over, and a missing field becomes empty text, so
        // has_outcomes tells whether there is a row to show and not whether the result had a list.
        json outcomes = json::array();
        if (res.contains("forms") && res["forms"].is_array())
            for (const auto& f : res["forms"])
                if (f.is_object())
                    outcomes.push_back(
                        {{"label", form_updates::label(shown(f.value("kind", json(""))))},
                         {"state", shown(f.value("state", json("")))},
                         {"message", shown(f.value("message", json("")))}});
        res["outcomes"] = outcomes;
        res["has_outcomes"] = !outcomes.empty();
    }
    json labels = json::array();
    for (const auto& [kind, words] : form_updates::LABELS())
        labels.push_back({{"kind", kind}, {"label", words}});
    return {{"have", have},
            {"downloaded", downloaded},
            {"has_downloaded", !downloaded.empty()},
            {"res", res},
            {"last_run", time_as_shown(db::get_setting(conn, setting_keys::FORMS_AUTO_LAST_RUN))},
            {"last_ok", time_as_shown(db::get_setting(conn, setting_keys::FORMS_AUTO_LAST_OK))},
            {"last_run_text",
             or_never(time_as_shown(db::get_setting(conn, setting_keys::FORMS_AUTO_LAST_RUN)))},
            {"last_ok_text",
             or_never(time_as_shown(db::get_setting(conn, setting_keys::FORMS_AUTO_LAST_OK)))},
            {"labels", labels}};
}

} // namespace tw::views::taxtable_views
