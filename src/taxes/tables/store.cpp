/*
 * Keeps tax tables as rows that move between active, superseded and rolled_back, and serves them
 * to payroll by date or id. An install supersedes the active rows of its effective date, and a
 * rollback brings back the latest superseded one. Both write their rows and history entry, run the
 * optional guard's check and commit on the caller's connection, or roll everything back, so other
 * work pending there shares their fate. Reads for payroll share parsed documents held under their
 * stored text. At start-up after_schema does any clean-up that is due, then installs the shipped
 * files.
 */
#include "taxes/tables/store.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "store/id_lists.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/table_extras.hpp"
#include "taxes/tables/taxtables.hpp"
#include "taxes/tables/user_edits.hpp"

namespace tw::taxtables {
namespace {

namespace fs = std::filesystem;

// Why a shipped file cannot be installed, or nothing when it is a table to consider. Manifests
// are not tables and are passed over without a word.
std::optional<std::string> shipped_problem(const std::string& path, json& t, bool& manifest) {
    // The answer and the manifest flag must be read together: no problem with the flag set means
    // there is nothing to install. When neither is set, t holds the validated document, ready for
    // apply_table.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in)
        text << in.rdbuf();
    if (!in || in.bad())
        return std::string("the file could not be read");
    try {
        t = parse_text(text.str());
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    // Tested before validate, so a manifest is not reported as a broken table.
    if (t.is_object() && t.contains("tables")) {
        manifest = true;
        return std::nullopt;
    }
    auto errors = validate(t);
    if (!errors.empty())
        return "it is not a valid tax table (" + text::join(errors, "; ") + ")";
    return std::nullopt;
}

void warn(const std::string& message) {
    std::cerr << "payroll WARNING: " << message << "\n";
}

// The sections and kept values named in the history of a clean-up.
std::string upgrade_detail(const json& stored, const json& stripped) {
    // Names each top-level key of the stored document that the clean-up removed or changed. With
    // {"a":1,"b":2} stored and {"b":3} left, both a and b are named; a key found only in the
    // stripped document is not.
    std::vector<std::string> sections;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        auto s = stripped.find(it.key());
        if (s == stripped.end() || !json_value::equal(*s, it.value()))
            sections.push_back(it.key());
    }
    std::sort(sections.begin(), sections.end());
    std::vector<std::string> kept;
    // A document without a year is looked up as year 0.
    std::int64_t year = stored.contains("year") ? numbers::whole_number(stored["year"]) : 0;
    auto figures = table_extras::EXTRAS().find(year);
    if (figures != table_extras::EXTRAS().end()) {
        std::vector<std::string> owned;
        for (auto it = figures->second.begin(); it != figures->second.end(); ++it)
            owned.push_back(it.key());
        std::sort(owned.begin(), owned.end());
        // Among the sections the program has figures for in that year, whatever is still in the
        // stripped document is listed as a kept value. A section x left holding b and a adds "x.a,
        // x.b".
        for (const auto& section : owned) {
            auto s = stripped.find(section);
            if (s == stripped.end() || !s->is_object())
                continue;
            std::vector<std::string> keys;
            for (auto k = s->begin(); k != s->end(); ++k)
                keys.push_back(k.key());
            std::sort(keys.begin(), keys.end());
            for (const auto& k : keys)
                kept.push_back(section + "." + k);
        }
    }
    std::string detail =
        "built-in sections now come from the program (" + text::join(sections, ", ") + ")";
    if (!kept.empty())
        detail += "; kept your own values: " + text::join(kept, ", ");
    return detail;
}

// A payroll page asks for the tables of many dates, and parsing a stored document costs more than
// the rest of such a request: the parsed form is kept, keyed by the stored text itself, so a row
// whose text changed (an edit, an update, a clean-up) is never answered from what it held before.
// The parsing depends on nothing but the text and the program's own figures.
std::shared_ptr<const ParsedTable> parsed_table(const std::string& text) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const ParsedTable>> kept;
    {
        std::lock_guard lock(mutex);
        if (auto it = kept.find(text); it != kept.end())
            return it->second;
    }
    // Parsing runs outside the lock so that a slow document does not hold up readers of others.
    // Two threads may then parse the same text; emplace keeps the first result and each caller
    // still gets a complete table. If parsing throws, nothing is kept and the next call tries
    // again.
    auto parsed = std::make_shared<ParsedTable>();
    parsed->data = loaded(text);
    parsed->figures = read_table(parsed->data);
    std::lock_guard lock(mutex);
    // A handful of tables are in use at a time; past that the store starts again from empty.
    if (kept.size() >= 16)
        kept.clear();
    // With 16 texts held, a 17th empties the map and is then the only one in it. Tables already
    // handed out live on through their shared pointers.
    kept.emplace(text, parsed);
    return parsed;
}

// The same for a document read as it is, without the figures payroll needs from it (a table
// lacking one still answers): what get_table's `data` holds.
std::shared_ptr<const json> loaded_table(const std::string& text) {
    // This map is separate from the one in parsed_table, so a text read both ways is parsed once
    // for each.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const json>> kept;
    {
        std::lock_guard lock(mutex);
        if (auto it = kept.find(text); it != kept.end())
            return it->second;
    }
    auto data = std::make_shared<const json>(loaded(text));
    std::lock_guard lock(mutex);
    if (kept.size() >= 16)
        kept.clear();
    kept.emplace(text, data);
    return data;
}

} // namespace

namespace {

// One guard serves the whole process and is empty until set_write_guard fills it. Being a
// function-local static, it is built on first use, whatever the order in which other statics
// start.
WriteGuard& write_guard() {
    static WriteGuard guard;
    return guard;
}

// The guard's check of one write, or none.
WriteCheck write_check(db::Connection& conn, TableWrite what) {
    // The guard runs before the write and sees the old state; the check it returns is called after
    // the write and before the commit. An empty check means there is nothing to ask.
    const WriteGuard& guard = write_guard();
    return guard ? guard(conn, what) : WriteCheck{};
}

} // namespace

void set_write_guard(WriteGuard guard) {
    write_guard() = std::move(guard);
}

// A folder that is missing or cannot be read sets ec, so the loop does not run and nothing is
// installed, without an error.
void install_bundled(db::Connection& conn, const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.ends_with(".json"))
            files.push_back(it->path().string());
    }
    // Directory order is unspecified, so sorting fixes the order of installs. If a.json and b.json
    // share a date and b.json has the higher version, a.json goes in first and b.json supersedes
    // it; the other way round, the lower version is skipped with a warning.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        json t;
        bool manifest = false;
        // One bad file must not keep the others, or the rest of the unlock, from running.
        if (auto problem = shipped_problem(path, t, manifest)) {
            warn("Skipped the shipped tax table " + path + ": " + *problem + ".");
            continue;
        }
        if (manifest)
            continue;
        const std::string effective_date = t["effective_date"].get<std::string>();
        const std::string version = t["version"].get<std::string>();
        // Looks at rows of any status on purpose: a shipped version that was superseded or rolled
        // back must not come back at the next start.
        if (conn.query_one("SELECT 1 FROM tax_tables WHERE effective_date=? AND version=? LIMIT 1",
                           {effective_date, version}))
            continue;
        // An older shipped version must not quietly replace a newer one installed since.
        std::optional<std::string> newer;
        for (const auto& row :
             conn.query("SELECT version FROM tax_tables WHERE status='active' AND effective_date=?",
                        {effective_date}))
            if (version_key(json(row.text("version"))) > version_key(json(version)))
                newer = row.text("version");
        if (newer) {
            warn("Skipped the shipped tax table " + path + " (version " + version +
                 "): the installed version " + *newer + " for " + effective_date + " is newer.");
            continue;
        }
        apply_table(conn, t, "bundled");
    }
}

// Changes t in place through validate. An invalid table throws before the try block, so nothing is
// rolled back and the caller's pending work stays as it was; a failure after that discards that
// work too.
std::int64_t apply_table(db::Connection& conn, json& t, const std::string& origin,
                         const std::string& note, const Asked& asked) {
    auto errors = validate(t);
    if (!errors.empty())
        throw UserError(text::join(errors, "; "));
    try {
        // A shipped document never supersedes a table already installed, so it asks nothing.
        const WriteCheck check =
            origin == "bundled"
                ? WriteCheck{}
                : write_check(conn, origin == "manual" ? TableWrite::edit : TableWrite::install);
        // Manual edits go in as given; for other origins, the user's earlier edits are carried
        // over while the old table of that date is still active.
        Carried carried;
        if (origin != "manual")
            carried = carry_user_edits(conn, t);
        const std::string effective_date = t["effective_date"].get<std::string>();
        std::vector<std::string> replaced;
        // Every active row of the date is superseded, not just one, and their versions are
        // collected for the history line.
        for (const auto& row :
             conn.query("SELECT id, version FROM tax_tables WHERE status='active' AND "
                        "effective_date=? ORDER BY id",
                        {effective_date})) {
            conn.execute("UPDATE tax_tables SET status='superseded' WHERE id=?", {row["id"]});
            replaced.push_back(row.text("version"));
        }
        bool program_made = std::find(PROGRAM_ORIGINS.begin(), PROGRAM_ORIGINS.end(), origin) !=
                            PROGRAM_ORIGINS.end();
        // A row made by the program is stored without the sections the program owns. The stripping
        // is done on a copy because the history entries below still use the whole t.
        json stored;
        if (program_made) {
            stored = t;
            table_extras::strip_code_owned(stored, origin == "manual", false);
            // The carried edits are written after the strip, which might otherwise take them out
            // again. Entries without a path are passed over.
            for (const auto& e : carried.kept)
                if (auto path = e.find("path"); path != e.end()) {
                    Path p;
                    for (const auto& k : *path)
                        p.push_back(k.get<std::string>());
                    put_p(stored, p, e);
                }
        }
        const json& doc = program_made ? stored : t;
        // Missing notes are stored as empty text, not as NULL.
        json notes = member_or_null(t, "source_notes");
        conn.execute("INSERT INTO tax_tables (year, version, effective_date, status, origin, "
                     "source_notes, data) VALUES (?, ?, ?, 'active', ?, ?, ?)",
                     {column_value(t["year"]), column_value(t["version"]), effective_date, origin,
                      notes.is_null() ? db::Value(std::string()) : column_value(notes),
                      stored_json::dumps(doc)});
        // Read straight after the insert, since another insert on this connection, such as one for
        // the history, would change the answer.
        std::int64_t id = conn.last_insert_rowid();
        // With origin "update", an old version "v1" and the note "by hand", the line reads
        // "update; replaced v1 by hand".
        std::string detail = origin;
        if (!replaced.empty())
            detail += "; replaced " + text::join(replaced, ", ");
        if (!note.empty())
            detail += " " + note;
        log(conn, "install", id, t, detail);
        if (!carried.kept.empty() || !carried.replaced.empty())
            record_carry(conn, id, t, carried);
        // The check sees the finished write and can still refuse it: an exception here takes the
        // new row, the superseded marks and the history back out together.
        if (check)
            check(asked);
        // Called at the last moment before the commit, so a hook that throws exercises the
        // rollback of a complete install.
        if (testing::before_commit())
            testing::before_commit()();
        conn.commit();
        return id;
    } catch (...) {
        // Half an install must never become durable.
        conn.rollback();
        throw;
    }
}

// Gives the id of the table put back in use, or nothing when the date is left without one. Rows
// marked rolled_back are never chosen, so repeated calls step backwards: with 3 and 5 superseded
// and 8 active, rolling back 8 restores 5, and rolling back 5 then restores 3.
std::optional<std::int64_t> rollback(db::Connection& conn, std::int64_t table_id,
                                     const Asked& asked) {
    auto row = conn.query_one("SELECT * FROM tax_tables WHERE id=?", {table_id});
    if (!row || row->text("status") != "active")
        throw UserError("Only an active table can be rolled back.");
    auto prev = conn.query_one("SELECT id, version FROM tax_tables WHERE effective_date=? AND "
                               "status='superseded' AND id<>? ORDER BY id DESC LIMIT 1",
                               {(*row)["effective_date"], table_id});
    // Counts active tables of all dates. Without an earlier version to restore, the rollback is
    // allowed only if some other table stays active; otherwise date lookups would have nothing to
    // answer with.
    auto others = conn.query_one(
        "SELECT COUNT(*) AS n FROM tax_tables WHERE status='active' AND id<>?", {table_id});
    if (!prev && (!others || others->integer("n") == 0))
        throw UserError("This is the only installed tax table; it cannot be rolled back.");
    // Parsed before the try block, so an unreadable document stops the rollback before any row
    // changes.
    json doc = stored_json::loads(row->text("data"));
    try {
        const WriteCheck check = write_check(conn, TableWrite::roll_back);
        conn.execute("UPDATE tax_tables SET status='rolled_back' WHERE id=?", {table_id});
        if (prev)
            conn.execute("UPDATE tax_tables SET status='active' WHERE id=?", {(*prev)["id"]});
        log(conn, "rollback", table_id, doc,
            prev ? "restored version " + prev->text("version")
                 : std::string("no prior version; table removed from use"));
        if (check)
            check(asked);
        conn.commit();
    } catch (...) {
        conn.rollback();
        throw;
    }
    if (prev)
        return prev->integer("id");
    return std::nullopt;
}

// The documents are left out, so listing does not load or parse them.
db::Rows list_tables(db::Connection& conn) {
    return conn.query("SELECT id, year, version, effective_date, status, origin, source_notes, "
                      "installed_at FROM tax_tables ORDER BY effective_date DESC, id DESC");
}

db::Rows history(db::Connection& conn, std::int64_t limit) {
    return conn.query("SELECT * FROM tax_table_history ORDER BY id DESC LIMIT ?", {limit});
}

// Finds a row of any status. The document is parsed anew and not taken from the shared store, so
// the caller may change the result freely.
std::optional<json> get_table(db::Connection& conn, std::int64_t table_id) {
    auto row = conn.query_one("SELECT * FROM tax_tables WHERE id=?", {table_id});
    if (!row)
        return std::nullopt;
    json out = json::object();
    for (std::size_t i = 0; i < row->size(); ++i) {
        const std::string& name = row->columns()[i];
        out[name] = name == "data" ? loaded(row->text("data")) : db::value_json((*row)[i]);
    }
    return out;
}

// Null when there is no such row. The document is shared with later callers, which is why it is
// handed out as const.
std::shared_ptr<const json> table_data(db::Connection& conn, std::int64_t table_id) {
    const auto row = conn.query_one("SELECT data FROM tax_tables WHERE id=?", {table_id});
    if (!row)
        return nullptr;
    return loaded_table(row->text("data"));
}

SharedTable shared_table_for_date(db::Connection& conn, const std::string& date_str) {
    // Both lookups are served by the (status, effective_date) index and read one row.
    auto row = conn.query_one(
        "SELECT id, year, version, effective_date, data FROM tax_tables WHERE status='active' "
        "AND effective_date<=? ORDER BY effective_date DESC, id DESC LIMIT 1",
        {date_str});
    // A date before every active table gets the earliest one instead of an error. With tables from
    // 2024-01-01 and 2025-01-01, "2024-06-30" finds the first, "2025-01-01" the second, and
    // "2023-05-01" falls back to the first. Dates are compared as text, so they must be written as
    // YYYY-MM-DD.
    if (!row)
        row = conn.query_one("SELECT id, year, version, effective_date, data FROM tax_tables WHERE "
                             "status='active' ORDER BY effective_date, id DESC LIMIT 1");
    if (!row)
        throw NoTaxTable();
    SharedTable out;
    out.id = row->integer("id");
    out.version = row->text("version");
    out.year = row->integer("year");
    out.effective_date = row->text("effective_date");
    out.parsed = parsed_table(row->text("data"));
    // Four leading digits are required before the conversion, so short or odd text gives
    // exact_year false and std::stoll cannot throw. "2023-05-01" answered by a table of 2024 also
    // gives false, which tells the caller that another year's figures are in use.
    bool digits =
        date_str.size() >= 4 && std::all_of(date_str.begin(), date_str.begin() + 4,
                                            [](unsigned char c) { return std::isdigit(c); });
    out.exact_year = digits && std::stoll(date_str.substr(0, 4)) == out.year;
    return out;
}

// Copies the document and figures out of the shared table, so the record can be changed without
// touching what other readers see. Callers that only read avoid that cost with
// shared_table_for_date.
TableRecord table_for_date(db::Connection& conn, const std::string& date_str) {
    const SharedTable shared = shared_table_for_date(conn, date_str);
    TableRecord out;
    out.id = shared.id;
    out.version = shared.version;
    out.year = shared.year;
    out.effective_date = shared.effective_date;
    out.data = shared.parsed->data;
    out.figures = shared.parsed->figures;
    out.exact_year = shared.exact_year;
    return out;
}

std::optional<TableRecord> table_by_id(db::Connection& conn, std::int64_t table_id) {
    const auto row = conn.query_one(
        "SELECT id, year, version, effective_date, data FROM tax_tables WHERE id=?", {table_id});
    if (!row)
        return std::nullopt;
    const auto parsed = parsed_table(row->text("data"));
    TableRecord out;
    out.id = row->integer("id");
    out.version = row->text("version");
    out.year = row->integer("year");
    out.effective_date = row->text("effective_date");
    out.data = parsed->data;
    out.figures = parsed->figures;
    // No date was asked for, so there is no year to differ from.
    out.exact_year = true;
    return out;
}

std::vector<std::string> after_schema(db::Connection& conn, const std::string& folder) {
    std::vector<std::string> done;
    if (db::get_setting(conn, db::TAX_TABLES_CLEANUP_DUE) == "1") {
        // The clean-up and the clearing of its mark are one write: a stop between them leaves
        // the mark, and the next start does the clean-up again from the start.
        // Whatever the caller left open is committed first, so the clean-up is a transaction of
        // its own that takes the write lock before it reads anything.
        conn.commit();
        db::Transaction tx(conn);
        // The name is reported only when some row changed, but the mark is cleared either way.
        if (!reapply_code_owned(conn).empty())
            done.push_back("tax_tables.code_owned_sections");
        tx.execute("DELETE FROM app_settings WHERE key=?",
                   {std::string(db::TAX_TABLES_CLEANUP_DUE)});
        tx.commit();
    }
    // Must stay outside the transaction above, because apply_table commits on the same connection
    // and would end it early.
    install_bundled(conn, folder);
    return done;
}

// Does not commit; the caller's transaction decides whether the changes last. Rows of every status
// are covered, as long as a program origin made them.
std::vector<std::int64_t> reapply_code_owned(db::Connection& conn) {
    const db::Params origins(std::begin(PROGRAM_ORIGINS), std::end(PROGRAM_ORIGINS));
    std::vector<std::int64_t> changed;
    for (const auto& row : conn.query("SELECT id, origin, data FROM tax_tables WHERE origin IN (" +
                                          db::placeholders(origins.size()) + ")",
                                      origins)) {
        json stored;
        try {
            stored = stored_json::loads(row.text("data"));
        } catch (const std::exception&) {
            // A row whose document cannot be parsed is left as it is, so that it does not stop the
            // clean-up of the others.
            continue;
        }
        const bool editor_copy = row.text("origin") == "manual";
        json stripped = stored;
        table_extras::strip_code_owned(stripped, editor_copy, true);
        // A row the strip leaves equal gets no update and no history entry, and its id is not in
        // the result.
        if (json_value::equal(stripped, stored))
            continue;
        conn.execute("UPDATE tax_tables SET data=? WHERE id=?",
                     {stored_json::dumps(stripped), row["id"]});
        // The history entry gets the document as it was before the strip, and the detail line is
        // worked out from the difference between the two.
        log(conn, "upgrade", row.integer("id"), stored, upgrade_detail(stored, stripped));
        changed.push_back(row.integer("id"));
    }
    return changed;
}

namespace testing {
// Returned by reference so that a test can set the hook. It stays set for the whole process until
// it is assigned an empty function.
std::function<void()>& before_commit() {
    static std::function<void()> hook;
    return hook;
}
} // namespace testing

} // namespace tw::taxtables
