/*
 * Holds the helpers the Tax Tables pages lean on: reaching the request's database and day, reading
 * stored JSON without failing, and turning values into page text. Two pairs hand data from one
 * request to the next. stash writes the pending tables with their origin and pending_tables reads
 * the tables back; keep_question stores what a refused write asked and kept_question takes it for
 * the page that shows it, under the same form name.
 */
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
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/sources/sources.hpp"
#include "taxes/tables/local_versions.hpp"
#include "taxes/tables/notices.hpp"
#include "taxes/tables/publisher.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/taxtables.hpp"
#include "taxes/tables/user_edits.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/typed_form.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::taxtable_views {

// The pages take their connection from here, so a request without an open database ends as a 403
// before anything is read or written.
db::Connection& conn_of(Request& rq) {
    if (!rq.g.conn)
        throw web::HttpError(403);
    return *rq.g.conn;
}

// Empty when the request carries no day. Callers that need a real date have to supply one, as
// day_of does with the local date.
std::optional<std::chrono::sys_days> today_of(Request& rq) {
    if (rq.g.today.empty())
        return std::nullopt;
    return engine::parse_date(rq.g.today);
}

std::optional<std::int64_t> company_id(Request& rq) {
    return rq.g.company ? web::row_int(*rq.g.company, "id") : std::nullopt;
}

// A figure as shown on a page: text as it is, lists and maps as JSON, other values as Python
// writes them.
std::string shown(const json& v) {
    if (v.is_string())
        return v.get<std::string>();
    return v.is_structured() ? stored_json::dumps(v) : json_value::str(v);
}

std::string index_url(Request& rq) {
    return rq.url_for("taxtables.index");
}

std::string dashboard_url(Request& rq) {
    // The endpoint is looked up first, so a program set up without a dashboard still gets a usable
    // address, the root.
    return rq.app.router.has_endpoint("main.dashboard") ? rq.url_for("main.dashboard") : "/";
}

json parse_or(const std::string& text, json fallback) {
    try {
        return stored_json::loads(text);
    } catch (const std::exception&) {
        return fallback;
    }
}

json pending_tables(db::Connection& conn) {
    std::string raw = db::get_setting(conn, setting_keys::PENDING_TABLES);
    // A setting that was not stored reads as an empty list, and so does text that can't be parsed.
    // Valid JSON of another kind comes back as it is, so callers check for an array.
    json list = parse_or(raw.empty() ? "[]" : raw, json::array());
    return list;
}

void stash(db::Connection& conn, const json& tables, const std::string& origin) {
    // Tables and origin belong together and are replaced together: apply records this origin with
    // a table it installs from the list.
    db::set_setting(conn, setting_keys::PENDING_TABLES, db::Value(stored_json::dumps(tables)));
    db::set_setting(conn, setting_keys::PENDING_ORIGIN, db::Value(origin));
}

json without_meta(const json& doc) {
    json out = json::object();
    // Drops META keys at the top level only; a key of the same name inside a section stays. A
    // document that isn't an object gives an empty one.
    if (doc.is_object())
        for (auto& [k, v] : doc.items())
            if (!META().count(k))
                out[k] = v;
    return out;
}

std::string replace_all(std::string s, char from, char to) {
    for (auto& c : s)
        if (c == from)
            c = to;
    return s;
}

// Row-number text compared as whole numbers.
bool digits_less(const std::string& a, const std::string& b) {
    // Leading zeros are cut, then the longer text is the larger number, and equal lengths compare
    // as text: "007" is less than "12" because one digit is fewer than two. No conversion means
    // long digits can't overflow. Empty text counts as "0".
    auto trim = [](const std::string& s) {
        auto p = s.find_first_not_of('0');
        return p == std::string::npos ? std::string("0") : s.substr(p);
    };
    std::string x = trim(a), y = trim(b);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

std::string pretty(const json& doc) {
    stored_json::DumpOptions o;
    o.indent = 2;
    return stored_json::dumps(doc, o);
}

json notice_view(const json& n) {
    json v = n;
    std::string level = n.value("level", std::string("info"));
    // Pages know the category "error" for the gravest level; other levels are used under their own
    // name, and a notice without one counts as "info".
    v["category"] = level == "critical" ? "error" : level;
    return v;
}

taxtables::Asked asked_of(Request& rq, std::string* done) {
    // `done` is stored as a pointer, so the caller's string has to live until the write has
    // returned.
    return {made_ask::ticked(rq), done};
}

void keep_question(Request& rq, const std::string& form, const taxtables::FormsWouldChange& e) {
    typed_form::keep(rq, form, {{"said", e.said}, {"tick", e.tick}}, {});
}

json kept_question(Request& rq, const std::string& form) {
    const auto kept = typed_form::take(rq, form);
    if (!kept)
        return nullptr;
    // Said by itself on the page, it begins as a sentence does.
    std::string said = kept->typed("said").value_or("");
    // Tests the plain range a to z, so a text that starts with a capital, a digit or a non-ASCII
    // letter is left alone.
    if (!said.empty() && said[0] >= 'a' && said[0] <= 'z')
        said[0] = static_cast<char>(said[0] - 'a' + 'A');
    return {{"said", said},
            {"tick", kept->typed("tick").value_or("")},
            {"field", madeforms::TICK_FIELD}};
}

} // namespace tw::views::taxtable_views
