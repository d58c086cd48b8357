/*
 * Serves the pages around installed tax tables: list, view, edit, import, preview, install and
 * undo, plus the state of the automatic table and form checks. Candidate tables travel through two
 * settings, pending_tables and pending_origin: import_file and check_now write them with stash,
 * preview compares them with what is installed, and apply installs one by its position in that
 * list. An edit goes from the named boxes of edit_view through edited_document and validation to
 * manual_edit, which returns the id of a new version. Every handler takes its connection from
 * conn_of, and results reach the user as flashed messages after a redirect.
 */
#include "views/taxtable_views.hpp"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/pyjson.hpp"
#include "core/pyvalue.hpp"
#include "core/pypath.hpp"
#include "core/text.hpp"
#include "core/log.hpp"
#include "engine/pay_schedule.hpp"
#include "output/form_updates.hpp"
#include "output/official_forms.hpp"
#include "security/security.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "taxes/autoupdate.hpp"
#include "taxes/local_versions.hpp"
#include "taxes/official_sources.hpp"
#include "taxes/taxtable_notices.hpp"
#include "taxes/taxtables.hpp"
#include "taxes/taxtables_publisher.hpp"
#include "taxes/taxtables_store.hpp"
#include "taxes/user_edits.hpp"
#include "web/rows.hpp"

namespace tw::views::taxtable_views {

namespace {

using web::Request;
using web::Response;

// Stops a request that has no database connection with a 403, so the handlers can use the returned
// reference without a test of their own.
db::Connection &conn_of(Request &rq) {
    if (!rq.g.conn)
        throw web::HttpError(403);
    return *rq.g.conn;
}

// No value when the request carries no day. index and check_now pass that on as it is; code that
// needs a real day goes through day_of.
std::optional<std::chrono::sys_days> today_of(Request &rq) {
    if (rq.g.today.empty())
        return std::nullopt;
    return engine::parse_date(rq.g.today);
}

// Empty when no company is open: tax tables can be worked on without one, and the audit entry then
// simply names no company.
std::optional<std::int64_t> company_id(Request &rq) {
    return rq.g.company ? web::row_int(*rq.g.company, "id") : std::nullopt;
}

// A figure as shown on a page: text as it is, lists and maps as JSON, other values as Python
// writes them.
std::string shown(const json &v) {
    if (v.is_string())
        return v.get<std::string>();
    return v.is_structured() ? pyjson::dumps(v) : pyvalue::str(v);
}

std::string index_url(Request &rq) {
    return rq.url_for("taxtables.index");
}

// The router is asked first because the dashboard may not be registered in the running
// application; the site root stands in for it.
std::string dashboard_url(Request &rq) {
    return rq.app.router.has_endpoint("main.dashboard") ? rq.url_for("main.dashboard") : "/";
}

// Any parse failure yields the fallback, so a damaged stored text can't break the page that reads
// it.
json parse_or(const std::string &text, json fallback) {
    try {
        return pyjson::loads(text);
    } catch (const std::exception &) {
        return fallback;
    }
}

// An empty or unreadable setting comes back as an empty list. Valid JSON of another type is
// returned as it is, so preview and apply both test is_array before they use the result.
json pending_tables(db::Connection &conn) {
    std::string raw = db::get_setting(conn, "pending_tables");
    json list = parse_or(raw.empty() ? "[]" : raw, json::array());
    return list;
}

// The list and its origin are written together because apply_table is later given the origin as
// the source of whichever table is chosen. Each call replaces the earlier list, and the idx of
// apply counts positions in this one.
void stash(db::Connection &conn, const json &tables, const std::string &origin) {
    db::set_setting(conn, "pending_tables", db::Value(pyjson::dumps(tables)));
    db::set_setting(conn, "pending_origin", db::Value(origin));
}

// Drops the META keys at the top level only; a nested key of the same name stays. Anything but an
// object gives an empty object, which callers can flatten without a test.
json without_meta(const json &doc) {
    json out = json::object();
    if (doc.is_object())
        for (auto &[k, v] : doc.items())
            if (!META().count(k))
                out[k] = v;
    return out;
}

// A number typed into a figure box: finite decimal text only, surrounding white space ignored.
std::optional<double> read_number(const std::string &raw) {
    // The pattern decides before strtod sees the text, since strtod alone would also take "nan",
    // "inf" and hexadecimal, and would stop quietly at trailing characters. "12", "12.", ".5" and
    // "-1e3" pass; an empty box, "1,000" and "5%" are refused.
    static const std::regex NUMBER(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
    std::string s = text::strip(raw);
    if (!std::regex_match(s, NUMBER))
        return std::nullopt;
    double v = std::strtod(s.c_str(), nullptr);
    // Text can match the pattern and still be too large: "1e999" becomes infinity here and is
    // refused like any other bad number.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string replace_all(std::string s, char from, char to) {
    for (auto &c : s)
        if (c == from)
            c = to;
    return s;
}

// Row-number text compared as whole numbers.
bool digits_less(const std::string &a, const std::string &b) {
    // Compares digits as text so that a number of any length works without overflow. After leading
    // zeros go, the shorter one is smaller: "007" against "12" becomes "7" against "12", length 1
    // against 2. Text of zeros only becomes "0".
    auto trim = [](const std::string &s) {
        auto p = s.find_first_not_of('0');
        return p == std::string::npos ? std::string("0") : s.substr(p);
    };
    std::string x = trim(a), y = trim(b);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

std::string pretty(const json &doc) {
    pyjson::DumpOptions o;
    o.indent = 2;
    return pyjson::dumps(doc, o);
}

// Adds the message category the page styles by: "critical" becomes "error", other levels keep
// their own word, and a notice without a level counts as "info".
json notice_view(const json &n) {
    json v = n;
    std::string level = n.value("level", std::string("info"));
    v["category"] = level == "critical" ? "error" : level;
    return v;
}

Response index(Request &rq) {
    auto &conn = conn_of(rq);
    json tables = json::array();
    for (const auto &row : taxtables::list_tables(conn)) {
        json t = web::row_to_json(row);
        std::string status = web::row_text(row, "status");
        t["status_word"] = status == "rolled_back" ? "rolled back" : status;
        t["is_active"] = status == "active";
        tables.push_back(t);
    }
    json history = json::array();
    for (const auto &row : taxtables::history(conn, 50))
        history.push_back(web::row_to_json(row));
    json notices = json::array();
    // Notices are gathered apart from the tables: if reading or preparing one of them throws, the
    // part already collected is dropped too, so the page shows a full list or none.
    try {
        for (const auto &n : taxtables::notices(conn, today_of(rq), true))
            notices.push_back(notice_view(n));
    } catch (const std::exception &) {
        notices = json::array(); // the tables themselves are still worth showing
    }
    // The update notices come with the layout, as on every page.
    json auto_result = autoupdate::load_result(conn).value_or(json(nullptr));
    return rq.render("taxtables.html",
                     {{"title", "Tax Tables"},
                      {"tables", tables},
                      {"has_tables", !tables.empty()},
                      {"history", history},
                      {"all_notices", notices},
                      {"auto_result", auto_result.is_object() ? auto_result : json(nullptr)},
                      {"auto_last_ok", db::get_setting(conn, "tt_auto_last_ok")},
                      {"update_url", db::get_setting(conn, "update_url")},
                      {"updates_href", rq.url_for("taxtables.updates")}});
}

Response view(Request &rq) {
    auto &conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    auto t = taxtables::get_table(conn, id);
    if (!t)
        throw web::HttpError(404);
    // A reference into *t, not a copy, so t has to stay alive and unchanged for as long as doc is
    // used below.
    const json &doc = (*t)["data"];
    // With format=json the same address downloads the whole stored document, metadata and user
    // edits included, while the page built further down lists only the figures.
    if (rq.args.get("format") == std::optional<std::string>("json")) {
        Response r;
        r.body = pretty(doc);
        r.set_header("Content-Type", "application/json");
        r.set_header("Content-Disposition",
                     "attachment; filename=" +
                         taxtables::download_name((*t)["year"], (*t)["version"]));
        return r;
    }
    // Holds the paths marked for checking, compared as whole strings with the paths that flat
    // produces. Being a set, it also removes duplicates and sorts the list handed to the page.
    std::set<std::string> verify;
    if (doc.is_object() && doc.contains("verify") && doc["verify"].is_array())
        for (const auto &v : doc["verify"])
            verify.insert(shown(v));
    json flat = json::array();
    // items() keeps only a reference to the object it walks, so the flattened figures need a named
    // variable that outlives the loop. The same holds for the other loops over flat or scalars.
    const json figures = taxtables::flat(without_meta(doc));
    for (auto &[path, value] : figures.items())
        flat.push_back(
            {{"path", path}, {"value", shown(value)}, {"verify", verify.count(path) > 0}});
    json edits = json::array();
    if (doc.is_object() && doc.contains("user_edits") && doc["user_edits"].is_array()) {
        std::vector<json> entries(doc["user_edits"].begin(), doc["user_edits"].end());
        // The descriptions of hand edits are an extra: a failure is logged and costs this list,
        // while the figures still show.
        try {
            for (const auto &label : taxtables::labels(entries))
                edits.push_back(label);
        } catch (const std::exception &) {
            tw::log_ignored("Describing the tax table's own edits");
        }
    }
    // The page reads the figures from flat, so its copy of the table record goes without the
    // document. The notes are taken from doc because they leave with it.
    json t_view = *t;
    t_view.erase("data");
    t_view["source_notes_text"] = doc.is_object() ? doc.value("source_notes", json("")) : json("");
    return rq.render(
        "taxtable_view.html",
        {{"title", "Tax table " + pyvalue::str((*t)["year"]) + " v" + pyvalue::str((*t)["version"])},
         {"t", t_view},
         {"flat", flat},
         {"verify", json(std::vector<std::string>(verify.begin(), verify.end()))},
         {"user_edits", edits},
         {"has_user_edits", !edits.empty()},
         {"is_active", (*t)["status"] == "active"},
         {"download_href", rq.url_for("taxtables.view", {{"table_id", id}, {"format", "json"}})},
         {"edit_href", rq.url_for("taxtables.edit", {{"table_id", id}})},
         {"rollback_href", rq.url_for("taxtables.rollback", {{"table_id", id}})},
         {"index_href", index_url(rq)}});
}

Response rollback(Request &rq) {
    auto &conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    audit::Entry e;
    e.company_id = company_id(rq);
    e.entity = "tax_table";
    e.entity_id = id;
    e.note = "Tax table version rolled back";
    e.commit = true;
    audit::log(conn, "taxtable", e);
    try {
        auto t = taxtables::get_table(conn, id);
        // A missing table, or an origin that isn't text, gives an empty string and so takes the
        // taxtables::rollback branch below.
        std::string origin =
            t && (*t)["origin"].is_string() ? (*t)["origin"].get<std::string>() : std::string();
        // Tables that came from the official sources or the publisher are undone through
        // autoupdate, as auto_rollback does; all others go back through the plain table store. A
        // result that tests true means an earlier version took over, otherwise the year's table is
        // just out of use.
        auto previous = origin == "official" || origin == "publisher"
                            ? autoupdate::rollback_auto(conn, id)
                            : taxtables::rollback(conn, id);
        rq.flash(std::string("Rolled back. ") +
                     (previous ? "Previous version restored." : "Table removed from use."),
                 "success");
    } catch (const UserError &err) {
        rq.flash(err.what(), "error");
    }
    return web::redirect(index_url(rq));
}

Response kept_dismiss(Request &rq) {
    taxtables::dismiss_kept_notice(conn_of(rq));
    return web::redirect(back_or(rq, dashboard_url(rq)));
}

Response import_file(Request &rq) {
    auto &conn = conn_of(rq);
    const auto &files = rq.files();
    auto it = files.find("file");
    // Browsers send the file field with an empty name when nothing was chosen, so both a missing
    // field and an empty name mean no file.
    if (it == files.end() || it->second.filename.empty()) {
        rq.flash("Choose a tax table JSON file to import.", "error");
        return web::redirect(index_url(rq));
    }
    json tables;
    try {
        const std::string &bytes = it->second.content;
        // Checked before parsing so that a file in another encoding is refused with a plain
        // sentence instead of a parser's message.
        if (!text::valid_utf8(bytes))
            throw UserError("The file is not UTF-8 text.");
        json value = taxtables::parse_text(bytes);
        // An object with both a signature and a payload is treated as a signed envelope and opened
        // with the publisher's key; other JSON is read as a plain payload. Refusals thrown as
        // UserError end in the catch below, before anything is stashed.
        if (value.is_object() && value.contains("signature") && value.contains("payload")) {
            auto [opened, is_signed] = taxtables::open_signed(value, taxtables::publisher_key());
            tables = std::move(opened);
            if (is_signed)
                rq.flash("The file's publisher signature checks out.", "success");
        } else {
            tables = taxtables::parse_payload(value);
        }
    } catch (const UserError &err) {
        rq.flash(std::string("That file could not be used: ") + err.what(), "error");
        return web::redirect(index_url(rq));
    }
    // Importing installs nothing. It only puts the tables on the pending list, and the user picks
    // one from the preview, where differences and errors are shown.
    stash(conn, tables, "file");
    return web::redirect(rq.url_for("taxtables.preview"));
}

Response check_now(Request &rq) {
    auto &conn = conn_of(rq);
    json comparison;
    try {
        // The catch takes every standard exception, not just UserError, so a failed check ends in
        // a message and the pending list keeps what it held before.
        comparison = taxtables::check_now(conn, today_of(rq));
    } catch (const std::exception &err) {
        rq.flash(std::string("Update check failed: ") + err.what(), "error");
        return web::redirect(back_or(rq, index_url(rq)));
    }
    json docs = json::array();
    int newer = 0;
    // Collects each offered table for the preview and counts those in state "new" or "newer", the
    // same two states preview calls installable. With the states same, newer and new the message
    // reports 3 tables, 2 newer than installed.
    for (const auto &e : comparison) {
        docs.push_back(e["table"]);
        std::string state = e.value("state", std::string());
        if (state == "new" || state == "newer")
            ++newer;
    }
    stash(conn, docs, "url");
    rq.flash("Update check complete: " + std::to_string(comparison.size()) +
                 " table(s) at the update source, " + std::to_string(newer) +
                 " newer than installed.",
             "success");
    return web::redirect(rq.url_for("taxtables.preview"));
}

Response preview(Request &rq) {
    auto &conn = conn_of(rq);
    json list = pending_tables(conn);
    if (!list.is_array())
        list = json::array();
    // The comparison has to keep one entry for each pending table in the same order: the idx
    // counted below goes into the install link, and apply uses it to index the stored list, not
    // this comparison.
    json comp = taxtables::compare_to_installed(conn, list);
    json entries = json::array();
    std::size_t i = 0;
    for (auto &e : comp) {
        const json &t = e["table"];
        // Reads a field of the offered table as text. The table comes from outside and may be no
        // object or lack the key; such a field is shown empty beside its errors.
        auto field = [&](const char *k) {
            return t.is_object() && t.contains(k) ? pyvalue::str(t[k]) : std::string();
        };
        json diff = json::array();
        // Each difference row is a triple of path, installed value and offered value, in that
        // order.
        for (const auto &row : e["diff"])
            diff.push_back(
                {{"path", shown(row[0])}, {"old", shown(row[1])}, {"new", shown(row[2])}});
        std::string state = e.value("state", std::string());
        entries.push_back(
            {{"idx", i},
             {"year", field("year")},
             {"version", field("version")},
             {"effective_date", field("effective_date")},
             {"state", state},
             {"installable", state == "new" || state == "newer"},
             {"errors", e["errors"]},
             {"has_errors", e["errors"].is_array() && !e["errors"].empty()},
             {"installed_version",
              e["installed_version"].is_null() ? std::string() : shown(e["installed_version"])},
             {"diff", diff},
             {"diff_count", diff.size()},
             {"has_diff", !diff.empty()},
             {"apply_href", rq.url_for("taxtables.apply", {{"idx", i}})}});
        ++i;
    }
    return rq.render("taxtable_preview.html", {{"title", "Tax table preview"},
                                               {"comp", entries},
                                               {"has_entries", !entries.empty()},
                                               {"origin", db::get_setting(conn, "pending_origin")},
                                               {"index_href", index_url(rq)}});
}

Response apply(Request &rq) {
    auto &conn = conn_of(rq);
    json list = pending_tables(conn);
    auto idx = rq.arg_int("idx");
    // The sign is tested before the cast: a negative number turned into an unsigned size would be
    // huge, and an index past the end must not reach the list. A setting that isn't a list answers
    // 404 as well.
    if (!list.is_array() || idx < 0 || static_cast<std::size_t>(idx) >= list.size())
        throw web::HttpError(404);
    json candidate = list[static_cast<std::size_t>(idx)];
    std::string origin = db::get_setting(conn, "pending_origin");
    // Read before installing: once the table is in, nothing may turn the answer into an error.
    std::optional<json> summary;
    if (std::string text = db::get_setting(conn, "remote_summary"); !text.empty()) {
        try {
            summary = pyjson::loads(text);
        } catch (const std::exception &) {
            // The reminders read such a text as no summary; there is nothing to mark.
        }
    }
    std::int64_t new_id = 0;
    try {
        // A pending list stored without an origin is installed as "file". A refusal goes back to
        // the preview, with the pending list left as it was.
        new_id = taxtables::apply_table(conn, candidate, origin.empty() ? "file" : origin);
    } catch (const UserError &err) {
        rq.flash(err.what(), "error");
        return web::redirect(rq.url_for("taxtables.preview"));
    }
    // Gives null for a missing field, so the message can be built for any candidate that was
    // accepted, and the comparisons with the summary below need no separate test.
    auto field = [&](const char *k) {
        return candidate.is_object() && candidate.contains(k) ? candidate[k] : json();
    };
    rq.flash("Tax table " + pyvalue::str(field("year")) + " v" + pyvalue::str(field("version")) +
                 " installed (effective " + pyvalue::str(field("effective_date")) + ").",
             "success");
    // The stored summary of the last check still lists this table as newer. The entry with the
    // same version and effective date is set to "same", so the reminders needn't wait for the next
    // check to stop naming it; other entries keep their state.
    if (summary) {
        if (summary->is_array())
            for (auto &s : *summary)
                if (s.is_object() && s.contains("version") && s.contains("effective_date") &&
                    s["version"] == field("version") &&
                    s["effective_date"] == field("effective_date"))
                    s["state"] = "same";
        try {
            db::set_setting(conn, "remote_summary", db::Value(pyjson::dumps(*summary)));
        } catch (const std::exception &) {
            // The table is installed; the reminder may name it once more until the next check.
        }
    }
    return web::redirect(rq.url_for("taxtables.view", {{"table_id", new_id}}));
}

// The editor's view of a stored document.
json edit_view(Request &rq, const json &t, std::int64_t id) {
    // The box names made here are a contract with edited_document: "f__" plus the path for single
    // figures, "b__" plus schedule, status, row and column for brackets, and "c__" plus a row
    // number for cities. A name changed on one side only would make the other miss the value.
    const json &doc = t["data"];
    json scal = json::array();
    const json figures = scalars(doc);
    for (auto &[path, value] : figures.items()) {
        json f = {{"name", "f__" + path}, {"path", path}};
        // Booleans become ticks, numbers and text become boxes. Anything else, such as null, is
        // only passed along to be shown, and edited_document leaves it as stored.
        if (value.is_boolean()) {
            f["is_bool"] = true;
            f["checked"] = value.get<bool>();
        } else if (value.is_number() || value.is_string()) {
            f["is_input"] = true;
            f["value"] = shown(value);
        } else {
            f["is_other"] = true;
            f["value"] = shown(value);
        }
        scal.push_back(f);
    }
    json brackets = json::array();
    if (doc.is_object() && doc.contains("federal") && doc["federal"].is_object() &&
        doc["federal"].contains("brackets") && doc["federal"]["brackets"].is_object())
        for (auto &[schedule, statuses] : doc["federal"]["brackets"].items()) {
            if (!statuses.is_object())
                continue;
            for (auto &[status, rows] : statuses.items()) {
                json out_rows = json::array();
                std::size_t n = rows.is_array() ? rows.size() : 0;
                // The loop runs one past the last stored row to offer an empty row for adding a
                // bracket. With 7 stored rows, numbers 0 to 6 are filled and number 7 is blank.
                for (std::size_t i = 0; i <= n; ++i) {
                    json cells = json::array();
                    for (int c = 0; c < 3; ++c) {
                        std::string value;
                        // A row with fewer than three values gets empty cells for the rest, and a
                        // row that isn't a list gets three, so the editor shows damaged data
                        // instead of failing on it.
                        if (i < n && rows[i].is_array() && rows[i].size() > std::size_t(c))
                            value = shown(rows[i][std::size_t(c)]);
                        cells.push_back({{"name", "b__" + schedule + "__" + status + "__" +
                                                      std::to_string(i) + "__" + std::to_string(c)},
                                         {"value", value}});
                    }
                    out_rows.push_back({{"cells", cells}, {"blank", i == n}});
                }
                // The spaces are for display only; the cell names keep the status key with its
                // underscores, which is how edited_document finds them.
                brackets.push_back({{"schedule", schedule},
                                    {"status", replace_all(status, '_', ' ')},
                                    {"rows", out_rows}});
            }
        }
    json cities = json::array();
    std::size_t row = 0;
    // Adds one city row and numbers it by a counter shared by all calls, so stored and new rows
    // never get the same prefix. Rates the city lacks are left empty.
    auto city_row = [&](const std::string &name, const json &rates) {
        auto r = [&](const char *k) {
            return rates.is_object() && rates.contains(k) ? shown(rates[k]) : std::string();
        };
        std::string n = std::to_string(row++);
        cities.push_back({{"prefix", "c__" + n + "__"},
                          {"name", name},
                          {"resident", r("resident")},
                          {"nonresident", r("nonresident")},
                          {"exemption", r("exemption")}});
    };
    if (doc.is_object() && doc.contains("city") && doc["city"].is_object() &&
        doc["city"].contains("cities") && doc["city"]["cities"].is_object())
        for (auto &[name, rates] : doc["city"]["cities"].items())
            city_row(name, rates);
    // A link can open the editor with a city name already filled in. The text comes from the
    // address, so it is trimmed and limited to 60 before it is put in a row.
    std::string new_city = text::truncate(text::strip(rq.args.get_or("city")), 60);
    // Two rows follow the stored cities: one with the name from the address, which is blank if
    // none was given, and one blank. With 3 cities they are numbers 3 and 4. Rows left without a
    // name are skipped on saving.
    city_row(new_city, json::object());
    city_row("", json::object());
    json verify = json::array();
    if (doc.is_object() && doc.contains("verify") && doc["verify"].is_array())
        for (const auto &v : doc["verify"])
            verify.push_back(shown(v));
    std::string verify_text;
    // One path to a line for the text box; edited_document splits it at the same line breaks.
    for (const auto &v : verify)
        verify_text += v.get<std::string>() + "\n";
    // The raw JSON box leaves out the record of earlier hand edits, so the user isn't shown it as
    // something to edit.
    json raw = doc;
    if (raw.is_object())
        raw.erase("user_edits");
    json t_view = t;
    t_view.erase("data");
    return {{"title", "Edit tax table " + pyvalue::str(t["year"]) + " v" + pyvalue::str(t["version"])},
            {"t", t_view},
            {"scalars", scal},
            {"brackets", brackets},
            {"cities", cities},
            {"verify", verify},
            {"verify_text", verify_text},
            {"source_notes", doc.is_object() ? shown(doc.value("source_notes", json(""))) : ""},
            {"new_city", new_city},
            {"raw", pretty(raw)},
            {"action", rq.url_for("taxtables.edit", {{"table_id", id}})},
            {"view_href", rq.url_for("taxtables.view", {{"table_id", id}})}};
}

// Builds the edited document from the form; a refusal is a UserError.
json edited_document(Request &rq, const json &stored) {
    // Works on a copy of the stored document, so whatever has no box in the editor is carried over
    // unchanged. The stored types steer how each box is read.
    const auto &form = rq.form();
    json doc = stored;
    const json figures = scalars(stored);
    for (auto &[path, value] : figures.items()) {
        auto field = form.get("f__" + path);
        // A browser sends nothing for an unticked box, so for a boolean a missing field means
        // false. For numbers and text a missing field means the box wasn't on the form, and the
        // stored value stays.
        if (value.is_boolean()) {
            set_path(doc, path, field && !field->empty());
        } else if (value.is_number()) {
            if (!field)
                continue;
            auto v = read_number(*field);
            if (!v)
                throw UserError(path + " must be a number");
            // A figure stored as a whole number stays one if the typed value is whole: "5" and
            // "5.0" both give 5, while "5.5" is stored as a fraction. The limit of 9.0e18 keeps
            // the cast inside the 64-bit range, which ends near 9.22e18.
            if (value.is_number_integer() && std::floor(*v) == *v && std::fabs(*v) < 9.0e18)
                set_path(doc, path, static_cast<std::int64_t>(*v));
            else
                set_path(doc, path, *v);
        } else if (value.is_string()) {
            if (field)
                set_path(doc, path, *field);
        }
    }
    if (doc.contains("federal") && doc["federal"].is_object() &&
        doc["federal"].contains("brackets") && doc["federal"]["brackets"].is_object())
        for (auto &[schedule, statuses] : doc["federal"]["brackets"].items()) {
            if (!statuses.is_object())
                continue;
            for (auto &[status, rows] : statuses.items()) {
                // Counted from the stored table, as edit_view did when it named the boxes, so the
                // loop below reads the same row numbers, including the extra blank one.
                std::size_t n = rows.is_array() ? rows.size() : 0;
                json kept = json::array();
                for (std::size_t i = 0; i <= n; ++i) {
                    std::string cells[3];
                    int filled = 0;
                    for (int c = 0; c < 3; ++c) {
                        cells[c] =
                            text::strip(form.get_or("b__" + schedule + "__" + status + "__" +
                                                    std::to_string(i) + "__" + std::to_string(c)));
                        filled += !cells[c].empty();
                    }
                    // Leaving out a cleared row is how a bracket is removed, and it also skips the
                    // blank row when it wasn't used. The rows that remain close up in their order.
                    if (filled == 0)
                        continue;
                    // A half-filled row is refused rather than guessed at: it could be a mistake
                    // in a kept bracket or an unfinished new one. The message counts rows from 1,
                    // while i counts from 0.
                    if (filled < 3)
                        throw UserError("Federal brackets, " + schedule + ", " +
                                        replace_all(status, '_', ' ') + ", row " +
                                        std::to_string(i + 1) +
                                        ": fill in all three boxes, or clear the whole row to "
                                        "remove it.");
                    json row = json::array();
                    for (const auto &cell : cells) {
                        auto v = read_number(cell);
                        if (!v)
                            throw UserError("Bracket values must be numbers");
                        row.push_back(*v);
                    }
                    kept.push_back(row);
                }
                // rows refers into doc, so this assignment changes the edited document itself. It
                // comes after the loop because the new list is built apart from the stored one.
                rows = kept;
            }
        }
    // Row numbers are taken from the field names that arrived instead of being counted up, so gaps
    // in the numbering do no harm.
    static const std::regex CITY_NAME(R"(c__(\d+)__name)");
    std::vector<std::string> numbers;
    for (const auto &[name, value] : form.items()) {
        std::smatch m;
        if (std::regex_match(name, m, CITY_NAME))
            numbers.push_back(m[1]);
    }
    // Sorted as numbers, because as text "10" would come before "9". The order matters when two
    // rows hold the same city name: the later row replaces the earlier one.
    std::stable_sort(numbers.begin(), numbers.end(), digits_less);
    json cities = json::object();
    for (const auto &n : numbers) {
        std::string name = text::strip(form.get_or("c__" + n + "__name"));
        // Clearing the name removes the city, whatever its rate boxes still hold, because the
        // whole list is rebuilt from the named rows.
        if (name.empty())
            continue;
        json entry = json::object();
        for (const char *k : {"resident", "nonresident", "exemption"}) {
            std::string raw = text::strip(form.get_or("c__" + n + "__" + k));
            // An empty rate box counts as 0, unlike an empty figure box, which is refused. A box
            // with text in it still has to be a number.
            double v = 0.0;
            if (!raw.empty()) {
                auto read = read_number(raw);
                if (!read)
                    throw UserError("City rates must be numbers");
                v = *read;
            }
            entry[k] = v;
        }
        cities[name] = entry;
    }
    if (!doc.contains("city") || !doc["city"].is_object())
        doc["city"] = json::object();
    // Only the list of cities is replaced; other keys under "city" stay as stored.
    doc["city"]["cities"] = cities;
    json verify = json::array();
    std::string lines = form.get_or("verify");
    std::size_t start = 0;
    // The test allows start to equal the length so that empty text and a last line without a break
    // are handled. For "a\nb", of length 3, start goes 0, 2, 4 and then stops. Stripping each line
    // also removes the carriage return browsers send before the break.
    while (start <= lines.size()) {
        auto end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        std::string line = text::strip(lines.substr(start, end - start));
        if (!line.empty())
            verify.push_back(line);
        start = end + 1;
    }
    doc["verify"] = verify;
    doc["source_notes"] = form.get_or("source_notes");
    return doc;
}

Response edit(Request &rq) {
    auto &conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    auto t = taxtables::get_table(conn, id);
    if (!t)
        throw web::HttpError(404);
    if (rq.method != "POST")
        return rq.render("taxtable_edit.html", edit_view(rq, *t, id));
    auto back = web::redirect(rq.url_for("taxtables.edit", {{"table_id", id}}));
    const json &stored = (*t)["data"];
    json doc;
    try {
        std::string raw = rq.form().get_or("raw");
        // Text in the raw box wins over all the other boxes, which are then not read. Its nesting
        // is limited by MAX_DOCUMENT_DEPTH, and a parse error is turned into a UserError so both
        // ways of editing fail alike.
        if (!raw.empty()) {
            try {
                doc = pyjson::loads(raw, taxtables::MAX_DOCUMENT_DEPTH);
            } catch (const std::exception &err) {
                throw UserError(std::string("Invalid JSON: ") + err.what());
            }
        } else {
            doc = edited_document(rq, stored);
        }
    } catch (const UserError &err) {
        rq.flash(err.what(), "error");
        return back;
    }
    // Validation runs on a copy that carries the year and effective date of the table being
    // edited, and its version if the typed document has none. doc itself doesn't get these values;
    // manual_edit receives it as typed.
    json check = doc;
    if (check.is_object()) {
        check["year"] = (*t)["year"];
        check["effective_date"] = (*t)["effective_date"];
        if (!check.contains("version"))
            check["version"] = (*t)["version"];
    }
    auto errors = taxtables::validate(check);
    if (!errors.empty()) {
        for (const auto &e : errors)
            rq.flash(e, "error");
        return back;
    }
    // Taken before saving, because the number of changes goes into the version's note and the list
    // feeds the audit entries below.
    auto changes = taxtables::diff(stored, doc);
    std::int64_t new_id = 0;
    try {
        new_id = taxtables::manual_edit(conn, id, doc,
                                        std::to_string(changes.size()) + " value(s) changed");
    } catch (const UserError &err) {
        rq.flash(err.what(), "error");
        return back;
    }
    auto as_value = [](const json &v) {
        return db::Value(v.is_string() ? v.get<std::string>() : pyvalue::str(v));
    };
    std::size_t n = 0;
    for (const auto &c : changes) {
        // At most 200 changes are written to the audit log, so pasting a very different document
        // doesn't flood it. The note and the message still give the full count: with 350 changes,
        // 200 are logged and 350 reported.
        if (n++ == 200)
            break;
        audit::Entry e;
        e.company_id = company_id(rq);
        e.entity = "tax_table";
        // The entries are tied to the new version, not to the table the user opened.
        e.entity_id = new_id;
        e.field = c.path;
        e.old_value = as_value(c.old_value);
        e.new_value = as_value(c.new_value);
        e.note = "Tax table " + pyvalue::str((*t)["year"]) + " edited by hand";
        audit::log(conn, "taxtable", e);
    }
    // One commit covers the audit entries of the loop, where e.commit isn't set as it is in
    // rollback.
    conn.commit();
    rq.flash("Saved as new version (" + std::to_string(changes.size()) +
                 " change(s)). The previous version is kept and can be restored with Rollback.",
             "success");
    return web::redirect(rq.url_for("taxtables.view", {{"table_id", new_id}}));
}

std::string updates_url(Request &rq) {
    return rq.url_for("taxtables.updates");
}

// The request's day if it has one, otherwise the computer's local date, for the checks and year
// lists that can't do without a day.
engine::Date day_of(Request &rq) {
    auto d = today_of(rq);
    return d ? *d : engine::local_today();
}

std::string or_never(const std::string &shown_time) {
    return shown_time.empty() ? "never" : shown_time;
}

// Any status not named here, the empty one included, counts as an error, so a new kind of failure
// can't pass for success.
std::string category_of(const std::string &status) {
    if (status == "up_to_date" || status == "installed")
        return "success";
    if (status == "offline" || status == "busy")
        return "warning";
    return "error";
}

std::string state_word(const std::string &state) {
    static const std::map<std::string, std::string> words = {
        {"waiting", "No table could be built yet"},
        {"failed", "Couldn't verify"},
        {"same", "Matches the installed table"},
        {"manual_kept", "Your own edit kept"},
        {"declined", "Not installed again (you undid it)"},
        {"available", "Available (automatic installation is off)"},
        {"installed", "Installed"},
    };
    auto it = words.find(state);
    // A state without an entry is shown by its own name rather than left blank.
    return it == words.end() ? state : it->second;
}

// Described difference rows, or none when stored rows can't be read.
json described(const json &rows) {
    // Input that isn't a list is treated like a list without changes, so old or damaged results
    // still give a page.
    if (!rows.is_array())
        return json::array();
    try {
        return autoupdate::describe(std::vector<json>(rows.begin(), rows.end()));
    } catch (const std::exception &) {
        return json::array();
    }
}

json texts(const json &v) {
    json out = json::array();
    if (v.is_array())
        for (const auto &x : v)
            out.push_back(shown(x));
    return out;
}

json result_view(const json &res) {
    if (!res.is_object())
        return nullptr;
    // The type is tested first because value() with a text default throws when the key is there
    // but holds another type. A null or numeric status in a stored result thus becomes empty text.
    // The state of each year is read the same way.
    std::string status = res.value("status", json("")).is_string() ? res.value("status", "") : "";
    json years = json::array();
    if (res.contains("years") && res["years"].is_array())
        for (const auto &y : res["years"]) {
            if (!y.is_object())
                continue;
            std::string state = y.value("state", json("")).is_string() ? y.value("state", "") : "";
            json rows = described(y.value("diff", json::array()));
            years.push_back({{"year", shown(y.value("year", json("")))},
                             {"state", state},
                             {"state_word", state_word(state)},
                             {"errors", texts(y.value("errors", json::array()))},
                             {"waiting", texts(y.value("waiting", json::array()))},
                             {"flags", texts(y.value("flags", json::array()))},
                             {"rows", rows},
                             {"has_rows", !rows.empty()}});
        }
    // Starts from the stored result and adds to it, so the page can still reach the original keys;
    // only status is overwritten, with the text read above.
    json v = res;
    v["status"] = status;
    v["category"] = category_of(status);
    v["message_text"] = shown(res.value("message", json("")));
    v["checked_shown"] = _shown_time(shown(res.value("checked_at", json(""))));
    v["year_rows"] = years;
    v["has_years"] = !years.empty();
    return v;
}

json table_summary(Request &rq, const std::optional<json> &t) {
    if (!t)
        return nullptr;
    json v = *t;
    // The comparison rows show what changed, so the summary goes without the document.
    v.erase("data");
    v["href"] = rq.url_for("taxtables.view", {{"table_id", (*t)["id"]}});
    return v;
}

// Stored notices may hold an id as a number or as digits. Text is limited to 17 digits, which
// stoll can read without overflow, as the 64-bit limit has 19. Empty text, a sign or any other
// character gives no id.
std::optional<std::int64_t> id_of(const json &v) {
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_string() && !v.get<std::string>().empty()) {
        const std::string s = v.get<std::string>();
        if (s.find_first_not_of("0123456789") == std::string::npos && s.size() < 18)
            return std::stoll(s);
    }
    return std::nullopt;
}

Response updates(Request &rq) {
    auto &conn = conn_of(rq);
    auto res = autoupdate::load_result(conn);
    auto note = autoupdate::load_notice(conn);
    json side = nullptr, note_view = nullptr;
    // The stored notice about the last automatic installation names the new and the previous table
    // by id. Either id may be unreadable or its table gone, so both lookups are optional.
    if (note && note->is_object()) {
        const json &n = *note;
        auto new_id = id_of(n.value("table_id", json()));
        auto prev_id = id_of(n.value("prev_id", json()));
        std::optional<json> new_t, old_t;
        if (new_id)
            new_t = taxtables::get_table(conn, *new_id);
        if (prev_id)
            old_t = taxtables::get_table(conn, *prev_id);
        // The side-by-side view needs the new table; without a previous one it is compared with an
        // empty document.
        if (new_t) {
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
        note_view["installed_shown"] = _shown_time(shown(n.value("installed_at", json(""))));
        note_view["flag_texts"] = texts(n.value("flags", json::array()));
        // Undo needs a readable table id and an installation not already rolled back. Dismissing
        // doesn't depend on the id, but a notice that was rolled back or dismissed can't be
        // dismissed again.
        note_view["can_undo"] = !rolled_back && new_id.has_value();
        note_view["can_dismiss"] = !dismissed && !rolled_back;
        note_view["is_rolled_back"] = rolled_back;
        if (new_id)
            note_view["undo_href"] = rq.url_for("taxtables.auto_rollback", {{"table_id", *new_id}});
    }
    json editable = json::array();
    // Offers an edit link only for those checked years that have a table in use; the others are
    // left out of the list.
    for (int y : autoupdate::years_to_check(day_of(rq)))
        if (auto row = taxtables::active_for_year(conn, y)) {
            auto id = row->integer("id");
            editable.push_back({{"year", y},
                                {"id", id},
                                {"edit_href", rq.url_for("taxtables.edit", {{"table_id", id}})}});
        }
    json links = json::array();
    for (const auto &[title, url] : official_sources::HUMAN_LINKS())
        links.push_back({{"title", title}, {"url", url}});
    // For auto_on, only the stored text "0" means off, so a setting that is empty shows automatic
    // installation as on.
    return rq.render(
        "taxtable_updates.html",
        {{"title", "Tax table updates"},
         {"res", res ? result_view(*res) : json(nullptr)},
         {"note", note_view},
         {"side", side},
         {"links", links},
         {"editable", editable},
         {"auto_on", db::get_setting(conn, "tt_auto_enabled") != "0"},
         {"last_ok", _shown_time(db::get_setting(conn, "tt_auto_last_ok"))},
         {"last_run", _shown_time(db::get_setting(conn, "tt_auto_last_run"))},
         {"last_ok_text", or_never(_shown_time(db::get_setting(conn, "tt_auto_last_ok")))},
         {"last_run_text", or_never(_shown_time(db::get_setting(conn, "tt_auto_last_run")))},
         {"has_editable", !editable.empty()},
         {"two_years", autoupdate::years_to_check(day_of(rq)).size() > 1},
         {"interval", autoupdate::interval_hours(day_of(rq))},
         {"forms", _forms_ctx(rq)},
         {"index_href", index_url(rq)},
         {"update_now_href", rq.url_for("taxtables.update_now")},
         {"settings_href", rq.url_for("taxtables.auto_settings")},
         {"dismiss_href", rq.url_for("taxtables.auto_dismiss")},
         {"forms_check_href", rq.url_for("taxtables.forms_check")},
         {"forms_dismiss_href", rq.url_for("taxtables.forms_dismiss")}});
}

Response update_now(Request &rq) {
    auto &conn = conn_of(rq);
    json result;
    try {
        autoupdate::RunOptions o;
        o.today = day_of(rq);
        // Marks the run as asked for by the user. Whatever it throws is reported as a stopped
        // check, and an ordinary outcome, good or bad, goes through _flash_result.
        o.manual = true;
        result = autoupdate::run_check(conn, o);
    } catch (const std::exception &err) {
        rq.flash(std::string("Couldn't verify: the check stopped with an error (") + err.what() +
                     "). Nothing was changed.",
                 "error");
        return web::redirect(updates_url(rq));
    }
    _flash_result(rq, result);
    return web::redirect(updates_url(rq));
}

Response auto_rollback(Request &rq) {
    auto &conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    try {
        // Unlike rollback, this takes the autoupdate way without looking at the table's origin,
        // since its button belongs to the notice of an automatic installation. It returns to the
        // page the user came from.
        auto previous = autoupdate::rollback_auto(conn, id);
        rq.flash(std::string("Undone. ") +
                     (previous ? "The previous table is back in use."
                               : "The table was removed from use.") +
                     " The same figures won't be installed again automatically.",
                 "success");
    } catch (const UserError &err) {
        rq.flash(err.what(), "error");
    }
    return web::redirect(back_or(rq, updates_url(rq)));
}

Response auto_dismiss(Request &rq) {
    autoupdate::dismiss_notice(conn_of(rq));
    return web::redirect(back_or(rq, dashboard_url(rq)));
}

Response auto_settings(Request &rq) {
    auto &conn = conn_of(rq);
    // An unticked box isn't sent, so anything but "1" switches the setting off. It is stored as
    // "0", not removed, because the updates page reads an empty value as on.
    bool on = rq.form().get("tt_auto_enabled") == std::optional<std::string>("1");
    db::set_setting(conn, "tt_auto_enabled", db::Value(std::string(on ? "1" : "0")));
    rq.flash(std::string("Automatic installation is ") + (on ? "on" : "off") +
                 ". The app still checks the official sources and tells you what it finds.",
             "success");
    return web::redirect(updates_url(rq));
}

Response forms_check(Request &rq) {
    auto &conn = conn_of(rq);
    const std::string forms_anchor = updates_url(rq) + "#forms";
    json result;
    try {
        form_updates::RunOptions o;
        o.today = day_of(rq);
        o.manual = true;
        // The data folder is empty for a database held in memory; run_check is given that as it
        // is.
        result = form_updates::run_check(conn, _data_dir(rq), o);
    } catch (const std::exception &err) {
        rq.flash(std::string("The form check stopped with an error (") + err.what() +
                     "). Nothing was changed.",
                 "error");
        return web::redirect(forms_anchor);
    }
    std::string status =
        result.value("status", json("")).is_string() ? result.value("status", "") : "";
    rq.flash(shown(result.value("message", json(""))),
             status == "up_to_date" || status == "installed" ? "success" : "warning");
    // The form can name the page to return to. It is followed only if safe_next accepts it;
    // otherwise the user lands at the forms section of the updates page.
    auto target = security::safe_next(rq.form().get_or("next"));
    return web::redirect(target ? *target : forms_anchor);
}

Response forms_dismiss(Request &rq) {
    form_updates::dismiss(conn_of(rq), rq.form().get_or("id"));
    return web::redirect(back_or(rq, dashboard_url(rq)));
}

} // namespace

// Top-level keys that describe a table rather than hold its figures. Leaving a key out of this set
// makes it appear among the figures in view and as a box in the editor, where edited_document
// would write it back.
const std::set<std::string> &META() {
    static const std::set<std::string> keys = {
        "year",         "version",   "effective_date", "schema_version", "table_id",
        "published_at", "publisher", "source_notes",   "verify",         "user_edits"};
    return keys;
}

json scalars(const json &doc) {
    json d = without_meta(doc);
    // Cities and federal brackets have row editors of their own, so they are left out here: the
    // city key is erased, and bracket paths are recognised by how they begin. edit_view and
    // edited_document both call this on the stored table, which keeps the boxes sent and the boxes
    // read the same.
    d.erase("city");
    json out = json::object();
    const json figures = taxtables::flat(d);
    for (auto &[path, value] : figures.items())
        if (path.rfind("federal.brackets", 0) != 0)
            out[path] = value;
    return out;
}

void set_path(json &doc, const std::string &path, const json &value) {
    // Follows the path one key at a time: for "a.b.c" it steps into "a", then "b", and sets "c"
    // there. Keys that don't exist are created on the way. Each step must reach an object or null,
    // because a text key on any other JSON value throws.
    json *node = &doc;
    std::size_t start = 0;
    for (;;) {
        auto dot = path.find('.', start);
        if (dot == std::string::npos) {
            (*node)[path.substr(start)] = value;
            return;
        }
        node = &(*node)[path.substr(start, dot - start)];
        start = dot + 1;
    }
}

std::string _shown_time(const std::string &stamp) {
    // Turns a stamp of the form YYYY-MM-DDTHH:MM:SS into one with a space, cut at 16 characters,
    // the length up to the minutes. An empty stamp stays empty, which or_never then shows as
    // "never".
    std::string s = replace_all(stamp, 'T', ' ');
    return text::truncate(s, 16);
}

// Puts a check's outcome into pairs of sentence and message category. The first pair is about the
// official sources and is there for any input, with an unknown or missing status worded as a
// failure. A second one may follow about the publisher's file.
std::vector<std::pair<std::string, std::string>> result_messages(const json &result) {
    std::vector<std::pair<std::string, std::string>> out;
    auto field = [](const json &o, const char *key) {
        return o.is_object() && o.contains(key) ? shown(o[key]) : std::string();
    };
    std::string status =
        result.is_object() && result.contains("status") && result["status"].is_string()
            ? result["status"].get<std::string>()
            : "";
    std::string message = field(result, "message");
    if (status == "up_to_date")
        out.emplace_back("Up to date. " + message, "success");
    else if (status == "installed")
        out.emplace_back(message + " See what changed below; you can undo it with one click.",
                         "success");
    else if (status == "offline")
        out.emplace_back("Couldn't check: " + message, "warning");
    else if (status == "busy")
        out.emplace_back(message, "warning");
    else
        out.emplace_back("Couldn't verify: " + message + " Nothing was changed.", "error");
    if (!result.is_object() || !result.contains("publisher") || !result["publisher"].is_object())
        return out;
    const json &pub = result["publisher"];
    // The publisher's file is optional, so its failure is a warning and doesn't change the message
    // already made for the official sources.
    if (pub.value("status", json()) == json("error")) {
        out.emplace_back("Publisher file (optional): " + field(pub, "message"), "warning");
    } else if (pub.contains("installed") && pub["installed"].is_array() &&
               !pub["installed"].empty()) {
        std::string items;
        for (const auto &t : pub["installed"])
            items += (items.empty() ? "" : ", ") + pyvalue::str(t.value("year", json())) + " v" +
                     pyvalue::str(t.value("version", json()));
        out.emplace_back("Also installed from the publisher's signed file: " + items + ".",
                         "success");
    }
    return out;
}

void _flash_result(web::Request &rq, const json &result) {
    for (const auto &[message, category] : result_messages(result))
        rq.flash(message, category);
}

std::optional<std::string> _data_dir(web::Request &rq) {
    // A database in memory has no folder, hence no value. Otherwise the path is made absolute
    // first, because a bare file name has no folder part to take.
    std::string path = rq.app.db_path();
    if (path == ":memory:")
        return std::nullopt;
    return pypath::dirname(pypath::abspath(path));
}

// Builds the forms section of the updates page from three sources: the years available for each
// kind of form, the manifest of downloaded forms, and the stored result of the last form check.
json _forms_ctx(web::Request &rq) {
    auto &conn = conn_of(rq);
    json have = json::array();
    for (const auto &kind : form_updates::KINDS()) {
        auto years = official_forms::years_available(kind);
        std::string years_text;
        for (int y : years)
            years_text += (years_text.empty() ? "" : ", ") + std::to_string(y);
        have.push_back({{"label", form_updates::label(kind)},
                        {"years", years},
                        {"years_text", years_text},
                        {"has_years", !years.empty()}});
    }
    json downloaded = json::array();
    const json manifest = official_forms::load_manifest();
    // The manifest must hold "forms", and each entry "years": indexing a const json doesn't create
    // a missing key the way it does on a changeable one.
    for (const auto &e : manifest["forms"]) {
        json d = e;
        d["label"] = form_updates::label(shown(e.value("kind", json(""))));
        std::string years_text;
        for (const auto &y : e["years"])
            years_text += (years_text.empty() ? "" : ", ") + shown(y);
        d["years_text"] = years_text;
        d["downloaded_shown"] = _shown_time(shown(e.value("downloaded", json(""))));
        downloaded.push_back(d);
    }
    json res = nullptr;
    // Without a stored result, or with one that isn't an object, res stays null and the page has
    // no outcome to show.
    if (auto r = form_updates::load_result(conn); r && r->is_object()) {
        res = *r;
        std::string status =
            res.value("status", json("")).is_string() ? res.value("status", "") : "";
        res["category"] = status == "up_to_date" || status == "installed" ? "success" : "warning";
        res["message_text"] = shown(res.value("message", json("")));
        res["checked_shown"] = _shown_time(shown(res.value("checked_at", json(""))));
        json outcomes = json::array();
        if (res.contains("forms") && res["forms"].is_array())
            for (const auto &f : res["forms"])
                if (f.is_object())
                    outcomes.push_back(
                        {{"label", form_updates::label(shown(f.value("kind", json(""))))},
                         {"state", shown(f.value("state", json("")))},
                         {"message", shown(f.value("message", json("")))}});
        // Replaces the raw entries for display with label, state and message as text; entries that
        // weren't objects have been skipped.
        res["outcomes"] = outcomes;
        res["has_outcomes"] = !outcomes.empty();
    }
    json labels = json::array();
    for (const auto &[kind, words] : form_updates::LABELS())
        labels.push_back({{"kind", kind}, {"label", words}});
    return {{"have", have},
            {"downloaded", downloaded},
            {"has_downloaded", !downloaded.empty()},
            {"res", res},
            {"last_run", _shown_time(db::get_setting(conn, "forms_auto_last_run"))},
            {"last_ok", _shown_time(db::get_setting(conn, "forms_auto_last_ok"))},
            {"last_run_text", or_never(_shown_time(db::get_setting(conn, "forms_auto_last_run")))},
            {"last_ok_text", or_never(_shown_time(db::get_setting(conn, "forms_auto_last_ok")))},
            {"labels", labels}};
}

std::string back_or(Request &rq, const std::string &fallback) {
    // The Referer is a full address, so its own-host part is cut to leave a path. The cut keeps
    // the last character of root: with a root of 12 characters ending in a slash it starts at
    // index 11, and the path keeps its leading slash. What safe_next refuses, an empty Referer or
    // another host among it, can end at the fallback.
    std::string ref = rq.header("Referer");
    std::string root = rq.host_url();
    if (!ref.empty() && ref.rfind(root, 0) == 0)
        ref = ref.substr(root.size() - 1);
    if (auto safe = security::safe_next(ref))
        return *safe;
    return fallback;
}

// The third argument is the endpoint name that url_for asks for after "taxtables.", so renaming
// one breaks the links built in this code. The handlers that install, undo, dismiss or change
// settings answer POST only; edit takes both methods and saves only on POST. The int rule keeps
// "/<int:table_id>" from catching word paths such as "/updates".
void register_routes(web::Blueprint &bp) {
    bp.route("/", {"GET"}, "index", index);
    bp.route("/<int:table_id>", {"GET"}, "view", view);
    bp.route("/<int:table_id>/edit", {"GET", "POST"}, "edit", edit);
    bp.route("/<int:table_id>/rollback", {"POST"}, "rollback", rollback);
    bp.route("/import", {"POST"}, "import_file", import_file);
    bp.route("/check", {"POST"}, "check_now", check_now);
    bp.route("/preview", {"GET"}, "preview", preview);
    bp.route("/apply/<int:idx>", {"POST"}, "apply", apply);
    bp.route("/update-now", {"POST"}, "update_now", update_now);
    bp.route("/updates", {"GET"}, "updates", updates);
    bp.route("/forms-check", {"POST"}, "forms_check", forms_check);
    bp.route("/forms-dismiss", {"POST"}, "forms_dismiss", forms_dismiss);
    bp.route("/updates/rollback/<int:table_id>", {"POST"}, "auto_rollback", auto_rollback);
    bp.route("/updates/dismiss", {"POST"}, "auto_dismiss", auto_dismiss);
    bp.route("/kept/dismiss", {"POST"}, "kept_dismiss", kept_dismiss);
    bp.route("/updates/settings", {"POST"}, "auto_settings", auto_settings);
}

} // namespace tw::views::taxtable_views
