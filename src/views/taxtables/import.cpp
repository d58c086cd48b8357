// New tables from a file or the publisher: the import, the check, the preview and applying one.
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
#include "views/shared/form_once.hpp"
#include "web/fields.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::taxtable_views {

namespace {

// The question a refused install asked, kept for the preview's entry of that table.
std::string apply_ask(std::size_t idx) {
    // Position 2 gives "taxtable_apply_ask_2". apply keeps the question under this key and preview
    // takes it by the same one, so both have to pass the table's position in the pending list.
    return "taxtable_apply_ask_" + std::to_string(idx);
}

} // namespace

// Takes an upload through the size, encoding, parsing and shape checks in that order and stashes
// it at the end. A refusal returns to the list with its reason before stash is reached, so a
// pending list from an earlier import or check stays as it was.
Response import_file(Request& rq) {
    auto& conn = conn_of(rq);
    const auto& files = rq.files();
    auto it = files.find("file");
    if (it == files.end() || it->second.filename.empty()) {
        rq.flash("Choose a tax table JSON file to import.", "error");
        return web::redirect(index_url(rq));
    }
    json tables;
    try {
        // Refused before a byte is held: a table is a few KB, and a parsed file costs many
        // times its size.
        if (it->second.size() > taxtables::MAX_IMPORT_BYTES)
            throw UserError(taxtables::IMPORT_TOO_LARGE);
        // Asks for one byte past the limit: a file longer than its reported size then shows up as
        // too long below, instead of being cut to a prefix that might still parse.
        const std::string bytes = it->second.read(taxtables::MAX_IMPORT_BYTES + 1);
        if (bytes.size() > taxtables::MAX_IMPORT_BYTES)
            throw UserError(taxtables::IMPORT_TOO_LARGE);
        if (!text::valid_utf8(bytes))
            throw UserError("The file is not UTF-8 text.");
        json value = taxtables::parse_text(bytes);
        // Both keys together mark a signed envelope, whose tables open_signed takes out. A
        // document with just one of them is read as a plain payload.
        if (value.is_object() && value.contains("signature") && value.contains("payload")) {
            auto [opened, is_signed] = taxtables::open_signed(value, taxtables::publisher_key());
            tables = std::move(opened);
            if (is_signed)
                rq.flash("The file's publisher signature checks out.", "success");
        } else {
            tables = taxtables::parse_payload(value);
        }
        // A file of no tax table is refused here, never kept for the preview: what waits there
        // is kept in the data and read again on every visit.
        if (!tables.is_array() || tables.empty())
            throw UserError("it holds no tax table.");
        // One bad table refuses the whole file, and the first of its errors is the one quoted.
        for (const auto& t : tables)
            if (const auto wrong = taxtables::shape_errors(t); !wrong.empty())
                throw UserError("it isn't a tax table (" + wrong.front() + ").");
    } catch (const UserError& err) {
        // Messages above that begin in lower case finish this sentence: an empty list reads "That
        // file could not be used: it holds no tax table."
        rq.flash(std::string("That file could not be used: ") + err.what(), "error");
        return web::redirect(index_url(rq));
    }
    stash(conn, tables, "file");
    return web::redirect(rq.url_for("taxtables.preview"));
}

// Fetches the comparison with the update source and puts its tables where an import puts them, so
// preview and apply treat both alike. A failed check returns before stash and leaves the pending
// list untouched.
Response check_now(Request& rq) {
    auto& conn = conn_of(rq);
    json comparison;
    try {
        comparison = taxtables::check_now(conn, today_of(rq));
    } catch (const std::exception& err) {
        rq.flash(std::string("Update check failed: ") + err.what(), "error");
        return web::redirect(back_or(rq, index_url(rq)));
    }
    json docs = json::array();
    int newer = 0;
    for (const auto& e : comparison) {
        // Tables are stashed whatever their state, including those already installed. The entry
        // has to carry "table", because [] on a const json does not add a missing key.
        docs.push_back(e["table"]);
        std::string state = e.value("state", std::string());
        // With the states "new", "same" and "newer", three tables are stashed and the message
        // counts 2 as newer.
        if (state == "new" || state == "newer")
            ++newer;
    }
    stash(conn, docs, "url");
    rq.flash("Update check complete: " +
                 text::counted(static_cast<long long>(comparison.size()), "table") +
                 " at the update source, " + std::to_string(newer) + " newer than installed.",
             "success");
    return web::redirect(rq.url_for("taxtables.preview"));
}

// Compares the pending list with the installed tables again on each visit, so the states and
// differences follow an install made since the last one.
Response preview(Request& rq) {
    auto& conn = conn_of(rq);
    json list = pending_tables(conn);
    // pending_tables turns unreadable text into an empty list but hands on valid JSON of another
    // kind, such as an object, which becomes an empty list here.
    if (!list.is_array())
        list = json::array();
    json comp = taxtables::compare_to_installed(conn, list);
    json entries = json::array();
    std::size_t i = 0;
    for (auto& e : comp) {
        const json& t = e["table"];
        // A table that isn't an object, or lacks the key, shows a blank instead of stopping the
        // page, so its errors can still be read.
        auto field = [&](const char* k) {
            return t.is_object() && t.contains(k) ? json_value::str(t[k]) : std::string();
        };
        json diff = json::array();
        // A difference row is a triple read by position: path, old value, new value.
        for (const auto& row : e["diff"])
            diff.push_back(
                {{"path", shown(row[0])}, {"old", shown(row[1])}, {"new", shown(row[2])}});
        std::string state = e.value("state", std::string());
        // idx counts the comparison's entries, while apply looks the same number up in the pending
        // list. The two agree as long as compare_to_installed returns one entry per table, in the
        // list's order.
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
             {"apply_href", rq.url_for("taxtables.apply", {{"idx", i}})},
             {"ask", kept_question(rq, apply_ask(i))}});
        ++i;
    }
    return rq.render("taxtable_preview.html",
                     {{"title", "Tax table preview"},
                      {"comp", entries},
                      {"has_entries", !entries.empty()},
                      {"origin", db::get_setting(conn, setting_keys::PENDING_ORIGIN)},
                      {"index_href", index_url(rq)}});
}

// Installs one pending table. The pending list is not cleared afterwards, so a refusal can go back
// to the preview and the other tables there keep their positions.
Response apply(Request& rq) {
    auto& conn = conn_of(rq);
    json list = pending_tables(conn);
    auto idx = rq.arg_int("idx");
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // one. A position equal to the list's size is already out of range.
    if (!list.is_array() || idx < 0 || static_cast<std::size_t>(idx) >= list.size())
        throw web::HttpError(404);
    json candidate = list[static_cast<std::size_t>(idx)];
    std::string origin = db::get_setting(conn, setting_keys::PENDING_ORIGIN);
    // Read before installing: once the table is in, nothing may turn the answer into an error.
    std::optional<json> summary;
    if (std::string text = db::get_setting(conn, setting_keys::REMOTE_SUMMARY); !text.empty()) {
        try {
            summary = stored_json::loads(text);
        } catch (const std::exception&) {
            // The reminders read such a text as no summary; there is nothing to mark.
        }
    }
    // The install commits by itself: the form's claim is committed ahead, so the Install button
    // sent twice installs once, and given back when nothing was installed.
    form_once::Ahead claim(rq, "tax_table_install");
    if (!claim.taken()) {
        rq.flash(form_once::again("tax table"), "info");
        return web::redirect(index_url(rq));
    }
    std::int64_t new_id = 0;
    // Filled by the install through the pointer inside Asked, so it has to be declared outside the
    // try block to be read after it.
    std::string forms_changed;
    // Handlers are tried in order, so the one for FormsWouldChange has to stay ahead of UserError:
    // there the question is kept for the preview, not just flashed.
    try {
        new_id = taxtables::apply_table(conn, candidate, origin.empty() ? "file" : origin, "",
                                        asked_of(rq, &forms_changed));
    } catch (const taxtables::FormsWouldChange& err) {
        // Asked beside the table's Install button.
        rq.flash(err.what(), "error");
        keep_question(rq, apply_ask(static_cast<std::size_t>(idx)), err);
        return web::redirect(rq.url_for("taxtables.preview"));
    } catch (const UserError& err) {
        rq.flash(err.what(), "error");
        return web::redirect(rq.url_for("taxtables.preview"));
    }
    // Marks the claim as used as soon as the table is in. The returns in the handlers above skip
    // this, which is what lets the form be sent again after a refusal.
    claim.made();
    if (!forms_changed.empty())
        rq.flash(forms_changed, "warning");
    // Gives null for a missing key and otherwise the value with its JSON type. The comparison
    // below goes by type too: a version stored as the number 3 does not match the text "3".
    auto field = [&](const char* k) {
        return candidate.is_object() && candidate.contains(k) ? candidate[k] : json();
    };
    rq.flash("Tax table " + json_value::str(field("year")) + " v" +
                 json_value::str(field("version")) + " installed (effective " +
                 json_value::str(field("effective_date")) + ").",
             "success");
    // Marks the installed table as "same" in the stored summary of the last check, matching on
    // version and effective date together. A summary that isn't a list is written back unchanged.
    if (summary) {
        if (summary->is_array())
            for (auto& s : *summary)
                if (s.is_object() && s.contains("version") && s.contains("effective_date") &&
                    s["version"] == field("version") &&
                    s["effective_date"] == field("effective_date"))
                    s["state"] = "same";
        try {
            db::set_setting(conn, setting_keys::REMOTE_SUMMARY,
                            db::Value(stored_json::dumps(*summary)));
        } catch (const std::exception&) {
            // The table is installed; the reminder may name it once more until the next check.
        }
    }
    return web::redirect(rq.url_for("taxtables.view", {{"table_id", new_id}}));
}

} // namespace tw::views::taxtable_views
