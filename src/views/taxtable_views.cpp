#include "views/taxtable_views.hpp"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>

#include "core/errors.hpp"
#include "core/pyjson.hpp"
#include "core/text.hpp"
#include "engine/pay_schedule.hpp"
#include "security/security.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "taxes/autoupdate.hpp"
#include "taxes/local_versions.hpp"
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

db::Connection &conn_of(Request &rq) {
    if (!rq.g.conn)
        throw web::HttpError(403);
    return *rq.g.conn;
}

std::optional<std::chrono::sys_days> today_of(Request &rq) {
    if (rq.g.today.empty())
        return std::nullopt;
    return engine::parse_date(rq.g.today);
}

std::optional<std::int64_t> company_id(Request &rq) {
    return rq.g.company ? web::row_int(*rq.g.company, "id") : std::nullopt;
}

// A value as Python's "%s" writes it.
std::string text_of(const json &v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return "None";
    if (v.is_boolean())
        return v.get<bool>() ? "True" : "False";
    if (v.is_number_float())
        return pyjson::float_repr(v.get<double>());
    return pyjson::dumps(v);
}

// A figure as shown on a page: text as it is, everything else as JSON.
std::string shown(const json &v) {
    return v.is_string() ? v.get<std::string>() : text_of(v);
}

std::string index_url(Request &rq) {
    return rq.url_for("taxtables.index");
}

std::string dashboard_url(Request &rq) {
    return rq.app.router.has_endpoint("main.dashboard") ? rq.url_for("main.dashboard") : "/";
}

json parse_or(const std::string &text, json fallback) {
    try {
        return pyjson::loads(text);
    } catch (const std::exception &) {
        return fallback;
    }
}

json pending_tables(db::Connection &conn) {
    std::string raw = db::get_setting(conn, "pending_tables");
    json list = parse_or(raw.empty() ? "[]" : raw, json::array());
    return list;
}

void stash(db::Connection &conn, const json &tables, const std::string &origin) {
    db::set_setting(conn, "pending_tables", db::Value(pyjson::dumps(tables)));
    db::set_setting(conn, "pending_origin", db::Value(origin));
}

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
    static const std::regex NUMBER(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
    std::string s = text::strip(raw);
    if (!std::regex_match(s, NUMBER))
        return std::nullopt;
    double v = std::strtod(s.c_str(), nullptr);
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
    for (const auto &n : taxtables::notices(conn, today_of(rq), true))
        notices.push_back(notice_view(n));
    for (const auto &n : autoupdate::notices(conn, today_of(rq)))
        notices.push_back(notice_view(n));
    json auto_result = parse_or(db::get_setting(conn, "tt_auto_result"), nullptr);
    return rq.render("taxtables.html",
                     {{"title", "Tax Tables"},
                      {"tables", tables},
                      {"has_tables", !tables.empty()},
                      {"history", history},
                      {"all_notices", notices},
                      {"auto_result", auto_result.is_object() ? auto_result : json(nullptr)},
                      {"auto_last_ok", db::get_setting(conn, "tt_auto_last_ok")},
                      {"update_url", db::get_setting(conn, "update_url")}});
}

Response view(Request &rq) {
    auto &conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    auto t = taxtables::get_table(conn, id);
    if (!t)
        throw web::HttpError(404);
    const json &doc = (*t)["data"];
    if (rq.args.get("format") == std::optional<std::string>("json")) {
        Response r;
        r.body = pretty(doc);
        r.set_header("Content-Type", "application/json");
        r.set_header("Content-Disposition",
                     "attachment; filename=" +
                         taxtables::download_name((*t)["year"], (*t)["version"]));
        return r;
    }
    std::set<std::string> verify;
    if (doc.is_object() && doc.contains("verify") && doc["verify"].is_array())
        for (const auto &v : doc["verify"])
            verify.insert(shown(v));
    json flat = json::array();
    const json figures = taxtables::flat(without_meta(doc));
    for (auto &[path, value] : figures.items())
        flat.push_back(
            {{"path", path}, {"value", shown(value)}, {"verify", verify.count(path) > 0}});
    json edits = json::array();
    if (doc.is_object() && doc.contains("user_edits") && doc["user_edits"].is_array()) {
        std::vector<json> entries(doc["user_edits"].begin(), doc["user_edits"].end());
        try {
            for (const auto &label : taxtables::labels(entries))
                edits.push_back(label);
        } catch (const std::exception &) {
        }
    }
    json t_view = *t;
    t_view.erase("data");
    t_view["source_notes_text"] = doc.is_object() ? doc.value("source_notes", json("")) : json("");
    return rq.render(
        "taxtable_view.html",
        {{"title", "Tax table " + text_of((*t)["year"]) + " v" + text_of((*t)["version"])},
         {"t", t_view},
         {"flat", flat},
         {"verify", json(std::vector<std::string>(verify.begin(), verify.end()))},
         {"user_edits", edits},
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
        auto previous = taxtables::rollback(conn, id);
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
    if (it == files.end() || it->second.filename.empty()) {
        rq.flash("Choose a tax table JSON file to import.", "error");
        return web::redirect(index_url(rq));
    }
    json tables;
    try {
        const std::string &bytes = it->second.content;
        if (!text::valid_utf8(bytes))
            throw UserError("The file is not UTF-8 text.");
        json value = taxtables::parse_text(bytes);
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
    stash(conn, tables, "file");
    return web::redirect(rq.url_for("taxtables.preview"));
}

Response check_now(Request &rq) {
    auto &conn = conn_of(rq);
    json comparison;
    try {
        comparison = taxtables::check_now(conn, today_of(rq));
    } catch (const std::exception &err) {
        rq.flash(std::string("Update check failed: ") + err.what(), "error");
        return web::redirect(back_or(rq, index_url(rq)));
    }
    json docs = json::array();
    int newer = 0;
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
    json comp = taxtables::compare_to_installed(conn, list);
    json entries = json::array();
    std::size_t i = 0;
    for (auto &e : comp) {
        const json &t = e["table"];
        auto field = [&](const char *k) {
            return t.is_object() && t.contains(k) ? text_of(t[k]) : std::string();
        };
        json diff = json::array();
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
             {"installed_version",
              e["installed_version"].is_null() ? std::string() : shown(e["installed_version"])},
             {"diff", diff},
             {"diff_count", diff.size()},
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
    if (!list.is_array() || idx < 0 || static_cast<std::size_t>(idx) >= list.size())
        throw web::HttpError(404);
    json candidate = list[static_cast<std::size_t>(idx)];
    std::string origin = db::get_setting(conn, "pending_origin");
    try {
        auto new_id = taxtables::apply_table(conn, candidate, origin.empty() ? "file" : origin);
        auto field = [&](const char *k) {
            return candidate.is_object() && candidate.contains(k) ? candidate[k] : json();
        };
        rq.flash("Tax table " + text_of(field("year")) + " v" + text_of(field("version")) +
                     " installed (effective " + text_of(field("effective_date")) + ").",
                 "success");
        std::string summary = db::get_setting(conn, "remote_summary");
        if (!summary.empty()) {
            json entries = pyjson::loads(summary);
            for (auto &s : entries)
                if (s.is_object() && s.contains("version") && s.contains("effective_date") &&
                    s["version"] == field("version") &&
                    s["effective_date"] == field("effective_date"))
                    s["state"] = "same";
            db::set_setting(conn, "remote_summary", db::Value(pyjson::dumps(entries)));
        }
        return web::redirect(rq.url_for("taxtables.view", {{"table_id", new_id}}));
    } catch (const UserError &err) {
        rq.flash(err.what(), "error");
        return web::redirect(rq.url_for("taxtables.preview"));
    }
}

// The editor's view of a stored document.
json edit_view(Request &rq, const json &t, std::int64_t id) {
    const json &doc = t["data"];
    json scal = json::array();
    const json figures = scalars(doc);
    for (auto &[path, value] : figures.items()) {
        json f = {{"name", "f__" + path}, {"path", path}};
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
                for (std::size_t i = 0; i <= n; ++i) {
                    json cells = json::array();
                    for (int c = 0; c < 3; ++c) {
                        std::string value;
                        if (i < n && rows[i].is_array() && rows[i].size() > std::size_t(c))
                            value = shown(rows[i][std::size_t(c)]);
                        cells.push_back({{"name", "b__" + schedule + "__" + status + "__" +
                                                      std::to_string(i) + "__" + std::to_string(c)},
                                         {"value", value}});
                    }
                    out_rows.push_back({{"cells", cells}, {"blank", i == n}});
                }
                brackets.push_back({{"schedule", schedule},
                                    {"status", replace_all(status, '_', ' ')},
                                    {"rows", out_rows}});
            }
        }
    json cities = json::array();
    std::size_t row = 0;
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
    std::string new_city = text::truncate(text::strip(rq.args.get_or("city")), 60);
    city_row(new_city, json::object());
    city_row("", json::object());
    json verify = json::array();
    if (doc.is_object() && doc.contains("verify") && doc["verify"].is_array())
        for (const auto &v : doc["verify"])
            verify.push_back(shown(v));
    std::string verify_text;
    for (const auto &v : verify)
        verify_text += v.get<std::string>() + "\n";
    json raw = doc;
    if (raw.is_object())
        raw.erase("user_edits");
    json t_view = t;
    t_view.erase("data");
    return {{"title", "Edit tax table " + text_of(t["year"]) + " v" + text_of(t["version"])},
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
    const auto &form = rq.form();
    json doc = stored;
    const json figures = scalars(stored);
    for (auto &[path, value] : figures.items()) {
        auto field = form.get("f__" + path);
        if (value.is_boolean()) {
            set_path(doc, path, field && !field->empty());
        } else if (value.is_number()) {
            if (!field)
                continue;
            auto v = read_number(*field);
            if (!v)
                throw UserError(path + " must be a number");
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
                    if (filled == 0)
                        continue;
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
                rows = kept;
            }
        }
    static const std::regex CITY_NAME(R"(c__(\d+)__name)");
    std::vector<std::string> numbers;
    for (const auto &[name, value] : form.items()) {
        std::smatch m;
        if (std::regex_match(name, m, CITY_NAME))
            numbers.push_back(m[1]);
    }
    std::stable_sort(numbers.begin(), numbers.end(), digits_less);
    json cities = json::object();
    for (const auto &n : numbers) {
        std::string name = text::strip(form.get_or("c__" + n + "__name"));
        if (name.empty())
            continue;
        json entry = json::object();
        for (const char *k : {"resident", "nonresident", "exemption"}) {
            std::string raw = text::strip(form.get_or("c__" + n + "__" + k));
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
    doc["city"]["cities"] = cities;
    json verify = json::array();
    std::string lines = form.get_or("verify");
    std::size_t start = 0;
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
        return db::Value(v.is_string() ? v.get<std::string>() : text_of(v));
    };
    std::size_t n = 0;
    for (const auto &c : changes) {
        if (n++ == 200)
            break;
        audit::Entry e;
        e.company_id = company_id(rq);
        e.entity = "tax_table";
        e.entity_id = new_id;
        e.field = c.path;
        e.old_value = as_value(c.old_value);
        e.new_value = as_value(c.new_value);
        e.note = "Tax table " + text_of((*t)["year"]) + " edited by hand";
        audit::log(conn, "taxtable", e);
    }
    conn.commit();
    rq.flash("Saved as new version (" + std::to_string(changes.size()) +
                 " change(s)). The previous version is kept and can be restored with Rollback.",
             "success");
    return web::redirect(rq.url_for("taxtables.view", {{"table_id", new_id}}));
}

} // namespace

const std::set<std::string> &META() {
    static const std::set<std::string> keys = {
        "year",         "version",   "effective_date", "schema_version", "table_id",
        "published_at", "publisher", "source_notes",   "verify",         "user_edits"};
    return keys;
}

json scalars(const json &doc) {
    json d = without_meta(doc);
    d.erase("city");
    json out = json::object();
    const json figures = taxtables::flat(d);
    for (auto &[path, value] : figures.items())
        if (path.rfind("federal.brackets", 0) != 0)
            out[path] = value;
    return out;
}

void set_path(json &doc, const std::string &path, const json &value) {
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

std::string back_or(Request &rq, const std::string &fallback) {
    std::string ref = rq.header("Referer");
    std::string root = rq.host_url();
    if (!ref.empty() && ref.rfind(root, 0) == 0)
        ref = ref.substr(root.size() - 1);
    if (auto safe = security::safe_next(ref))
        return *safe;
    return fallback;
}

void register_routes(web::Blueprint &bp) {
    bp.route("/", {"GET"}, "index", index);
    bp.route("/<int:table_id>", {"GET"}, "view", view);
    bp.route("/<int:table_id>/edit", {"GET", "POST"}, "edit", edit);
    bp.route("/<int:table_id>/rollback", {"POST"}, "rollback", rollback);
    bp.route("/import", {"POST"}, "import_file", import_file);
    bp.route("/check", {"POST"}, "check_now", check_now);
    bp.route("/preview", {"GET"}, "preview", preview);
    bp.route("/apply/<int:idx>", {"POST"}, "apply", apply);
    bp.route("/kept/dismiss", {"POST"}, "kept_dismiss", kept_dismiss);
}

} // namespace tw::views::taxtable_views
