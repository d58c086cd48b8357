// The installed tables: the list with history and notices, one table, rollback.
#include "views/taxtables/shared.hpp"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/lexical_path.hpp"
#include "core/log.hpp"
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
#include "views/shared/pages.hpp"
#include "web/fields.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::taxtable_views {

namespace {

// The question a refused rollback asked, kept for the table's page.
std::string rollback_ask(std::int64_t id) {
    // Table 7 gives "taxtable_rollback_ask_7". rollback keeps the question under this key and view
    // takes it for the same table, so another table's page doesn't show it.
    return "taxtable_rollback_ask_" + std::to_string(id);
}

} // namespace

// Builds the list page from the stored rows, the latest history and the notices. Links and flags
// are worked out here per row, so the template has no states to interpret.
Response index(Request& rq) {
    auto& conn = conn_of(rq);
    json tables = json::array();
    for (const auto& row : taxtables::list_tables(conn)) {
        json t = web::row_to_json(row);
        std::string status = web::row_text(row, "status");
        // The stored status stays in the row as it is; this copy is for reading, with
        // "rolled_back" as "rolled back" and other states unchanged.
        t["status_word"] = status == "rolled_back" ? "rolled back" : status;
        t["installed_at"] = views::local_time(web::row_text(row, "installed_at"));
        t["is_active"] = status == "active";
        t["view_href"] = rq.url_for("taxtables.view", {{"table_id", t["id"]}});
        t["rollback_action"] = rq.url_for("taxtables.rollback", {{"table_id", t["id"]}});
        tables.push_back(t);
    }
    json history = json::array();
    // Asks for at most 50 history rows, which keeps the page short however long the history grows.
    for (const auto& row : taxtables::history(conn, 50)) {
        json h = web::row_to_json(row);
        // The time is converted only when the row has one, so no empty "ts" is added to the
        // others.
        if (h.contains("ts"))
            h["ts"] = views::local_time(web::row_text(row, "ts"));
        history.push_back(std::move(h));
    }
    json notices = json::array();
    try {
        for (const auto& n : taxtables::notices(conn, today_of(rq), true))
            notices.push_back(notice_view(n));
    } catch (const std::exception&) {
        // An error can come halfway through the loop, so the notices gathered up to then are
        // dropped too and the page shows none rather than a part of them.
        notices = json::array(); // the tables themselves are still worth showing
    }
    // The update notices come with the layout, as on every page.
    json auto_result = autoupdate::load_result(conn).value_or(json(nullptr));
    return rq.render(
        "taxtables.html",
        {{"title", "Tax Tables"},
         {"tables", tables},
         {"has_tables", !tables.empty()},
         {"history", history},
         {"all_notices", notices},
         {"auto_result", auto_result.is_object() ? auto_result : json(nullptr)},
         {"auto_last_ok", views::local_stamp(db::get_setting(conn, setting_keys::TT_AUTO_LAST_OK))},
         {"update_url", db::get_setting(conn, setting_keys::UPDATE_URL)},
         {"updates_href", rq.url_for("taxtables.updates")},
         {"import_action", rq.url_for("taxtables.import_file")},
         {"check_action", rq.url_for("taxtables.check_now")}});
}

// Serves one table in two ways: as a page, or with format=json as a download of the whole
// document, figures and descriptive keys alike.
Response view(Request& rq) {
    auto& conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    auto t = taxtables::get_table(conn, id);
    if (!t)
        throw web::HttpError(404);
    // Refers into t without copying, so t has to stay unchanged while doc is used. The page's own
    // changes go to the copy t_view further down.
    const json& doc = (*t)["data"];
    if (rq.args.get("format") == std::optional<std::string>("json")) {
        Response r;
        r.body = pretty(doc);
        r.set_header("Content-Type", "application/json");
        r.set_header("Content-Disposition",
                     "attachment; filename=" +
                         taxtables::download_name((*t)["year"], (*t)["version"]));
        return r;
    }
    // The document's list of paths still to verify, as a set: duplicates fall away, and a figure
    // is flagged when its flat path equals one of these texts exactly.
    std::set<std::string> verify;
    if (doc.is_object() && doc.contains("verify") && doc["verify"].is_array())
        for (const auto& v : doc["verify"])
            verify.insert(shown(v));
    json flat = json::array();
    // Held in a named variable because items() refers to the object it is called on: on a
    // temporary, the loop would walk over a destroyed one.
    const json figures = taxtables::flat(without_meta(doc));
    for (auto& [path, value] : figures.items())
        flat.push_back(
            {{"path", path}, {"value", shown(value)}, {"verify", verify.count(path) > 0}});
    json edits = json::array();
    if (doc.is_object() && doc.contains("user_edits") && doc["user_edits"].is_array()) {
        // labels takes a vector, hence the copy. It finishes before the loop starts, so when it
        // throws, edits is still empty and the page simply shows no edits.
        std::vector<json> entries(doc["user_edits"].begin(), doc["user_edits"].end());
        try {
            for (const auto& label : taxtables::labels(entries))
                edits.push_back(label);
        } catch (const std::exception&) {
            tw::log_ignored("Describing the tax table's own edits");
        }
    }
    json t_view = *t;
    // The figures are passed as flat rows, so the whole document is taken out of what the template
    // gets.
    t_view.erase("data");
    t_view["installed_at"] = views::local_time(t->value("installed_at", json("")));
    t_view["source_notes_text"] = doc.is_object() ? doc.value("source_notes", json("")) : json("");
    return rq.render(
        "taxtable_view.html",
        {{"title",
          "Tax table " + json_value::str((*t)["year"]) + " v" + json_value::str((*t)["version"])},
         {"t", t_view},
         {"flat", flat},
         {"verify", json(std::vector<std::string>(verify.begin(), verify.end()))},
         {"user_edits", edits},
         {"has_user_edits", !edits.empty()},
         {"is_active", (*t)["status"] == "active"},
         {"download_href", rq.url_for("taxtables.view", {{"table_id", id}, {"format", "json"}})},
         {"edit_href", rq.url_for("taxtables.edit", {{"table_id", id}})},
         {"rollback_href", rq.url_for("taxtables.rollback", {{"table_id", id}})},
         {"ask", kept_question(rq, rollback_ask(id))},
         {"index_href", index_url(rq)}});
}

// Rolls a table back by the route that fits its origin. Success and plain errors end on the list,
// while a question about forms goes back to the table's page, where view shows it beside the
// button.
Response rollback(Request& rq) {
    auto& conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    audit::Entry e;
    e.company_id = company_id(rq);
    e.entity = "tax_table";
    e.entity_id = id;
    e.note = "Tax table version rolled back";
    e.commit = true;
    audit::log(conn, "taxtable", e);
    try {
        // A table that isn't found, or whose origin isn't text, gives an empty origin and so takes
        // the taxtables::rollback branch below.
        auto t = taxtables::get_table(conn, id);
        std::string origin =
            t && (*t)["origin"].is_string() ? (*t)["origin"].get<std::string>() : std::string();
        // Asked holds a pointer to this string, so it has to outlive the call. After the rollback
        // it holds what changed in the forms made or filed, or stays empty.
        std::string forms_changed;
        const taxtables::Asked asked = asked_of(rq, &forms_changed);
        // Origins "official" and "publisher" go through autoupdate, the same call the Undo button
        // on the Updates page makes. Others, such as "file" or "url" from the pending list, are
        // rolled back by taxtables directly.
        auto previous = origin == "official" || origin == "publisher"
                            ? autoupdate::rollback_auto(conn, id, asked)
                            : taxtables::rollback(conn, id, asked);
        rq.flash(std::string("Rolled back. ") +
                     (previous ? "Previous version restored." : "Table removed from use."),
                 "success");
        if (!forms_changed.empty())
            rq.flash(forms_changed, "warning");
    } catch (const taxtables::FormsWouldChange& err) {
        // Asked beside the table's own Roll back button.
        rq.flash(err.what(), "error");
        // Kept before the redirect, under the key view reads, so the question appears on the page
        // the user lands on.
        keep_question(rq, rollback_ask(id), err);
        return web::redirect(rq.url_for("taxtables.view", {{"table_id", id}}));
    } catch (const UserError& err) {
        rq.flash(err.what(), "error");
    }
    return web::redirect(index_url(rq));
}

// Returns to the page the button was pressed on, or to the dashboard when the Referer can't be
// used.
Response kept_dismiss(Request& rq) {
    taxtables::dismiss_kept_notice(conn_of(rq));
    return web::redirect(back_or(rq, dashboard_url(rq)));
}

} // namespace tw::views::taxtable_views
