/*
 * Works out which values a user changed by hand in a stored tax table and moves those changes onto
 * a newer table. An edit record maps a key path to an entry with the user's value and the value it
 * had before the edit; a missing key in the entry means the value was absent on that side.
 * carry_user_edits reads the record of the table in force and applies it to the incoming document.
 * record_carry, which needs the id of the stored new table, then writes the outcome to the change
 * history and to a notice setting. The notice functions read, word and dismiss that setting.
 */
#include "taxes/tables/user_edits.hpp"
#include "core/text.hpp"

#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "store/audit.hpp"
#include "store/setting_keys.hpp"
#include "taxes/tables/stored.hpp"
#include "taxes/tables/table_extras.hpp"
#include "taxes/tables/taxtables.hpp"

namespace tw::taxtables {
namespace {

// Deepest chain of hand-edited tables followed back to find a record.
constexpr int MAX_EDIT_DEPTH = 20;

// Value equality with the absent marker (nullptr) equal only to itself.
bool same(const json* a, const json* b) {
    // Null pointers mean absent, which differs from a JSON null that is present: a key removed and
    // a key set to null are two different edits.
    if (!a || !b)
        return !a && !b;
    return json_value::equal(*a, *b);
}

// The result points into entry, so it lasts only as long as entry does and is unchanged. Null
// comes back for a missing key and for a non-object, which lets callers chain checks without
// testing the type first.
const json* field(const json& entry, const char* key) {
    if (!entry.is_object())
        return nullptr;
    auto it = entry.find(key);
    return it == entry.end() ? nullptr : &*it;
}

std::string dotted(const Path& path) {
    std::string out;
    for (const auto& k : path)
        out += (out.empty() ? "" : ".") + k;
    return out;
}

json path_json(const Path& path) {
    json out = json::array();
    for (const auto& k : path)
        out.push_back(k);
    return out;
}

// An entry {path, value?, was?} with its keys in their written order.
json make_entry(const Path& path, const json* value, const json* was) {
    json e = json::object();
    e["path"] = path_json(path);
    // An absent side is left out rather than written as null, because later code tells added,
    // removed and changed apart by which keys exist.
    if (value)
        e["value"] = *value;
    if (was)
        e["was"] = *was;
    return e;
}

// The entry's path when it is a non-empty list of texts.
std::optional<Path> entry_path(const json& entry) {
    const json* p = field(entry, "path");
    if (!p || !p->is_array() || p->empty())
        return std::nullopt;
    Path path;
    for (const auto& k : *p) {
        if (!k.is_string())
            return std::nullopt;
        path.push_back(k.get<std::string>());
    }
    return path;
}

// A stored table's own fields the record rules read.
struct RowInfo {
    std::int64_t id = 0;
    std::string version;
    std::string effective_date;
    std::string origin;
};

// A copy of a raw stored document as payroll uses it.
json loaded_copy(const json& raw) {
    // normalize fills its argument in place, so the work is done on a copy and the caller's
    // document stays as it was stored.
    json t = raw;
    normalize(t);
    table_extras::michigan_support_cap(t);
    return t;
}

// Finds the record in one of two ways. A user_edits list in the document is taken as it stands;
// otherwise a manual table is compared with the earlier table it was based on, whose own record is
// found first through user_edits, so the two functions call each other back along the chain.
EditRecord record_of(db::Connection& conn, const RowInfo& info, const json& doc, bool is_loaded,
                     int depth) {
    const json* list = field(doc, "user_edits");
    // An empty list also ends the search here: it says there are no edits. Entries without a
    // usable path are skipped, and of two entries with the same path the later one wins.
    if (list && list->is_array()) {
        EditRecord out;
        for (const auto& e : *list) {
            if (!e.is_object())
                continue;
            if (auto path = entry_path(e))
                out[*path] = e;
        }
        return out;
    }
    // Tables of other origins without a list have no edits. Past the depth limit the record starts
    // empty, so edits are then counted only from the oldest table reached.
    if (info.origin != "manual" || depth > MAX_EDIT_DEPTH)
        return {};
    // The base is the latest earlier row with the same effective date and the version left after
    // root_version drops the local suffix. It may be manual itself. Requiring a smaller id means
    // each step goes back, so the chain cannot loop.
    auto base = conn.query_one("SELECT * FROM tax_tables WHERE id<? AND effective_date=? AND "
                               "version=? ORDER BY id DESC LIMIT 1",
                               {info.id, info.effective_date, root_version(info.version)});
    // With no row of that version, the latest earlier row of the same date that is not manual
    // serves as the base; a null origin counts as not manual.
    if (!base)
        base = conn.query_one("SELECT * FROM tax_tables WHERE id<? AND effective_date=? AND "
                              "COALESCE(origin, '')<>'manual' ORDER BY id DESC LIMIT 1",
                              {info.id, info.effective_date});
    if (!base)
        return {};
    EditRecord prev = user_edits(conn, *base, depth + 1);
    // Both sides must be in loaded form. Comparing a raw document with a loaded one would report
    // every filled-in default as an edit by the user.
    return merge_edits(prev, loaded(base->text("data")), is_loaded ? doc : loaded_copy(doc));
}

// A value as the change history writes it: Python's str(), absent or null as nothing.
db::Value history_value(const json* v) {
    if (!v || v->is_null())
        return std::monostate{};
    return json_value::str(*v);
}

std::vector<std::string> text_list(const json& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& x : v)
            out.push_back(x.is_string() ? x.get<std::string>() : json_value::str(x));
    return out;
}

} // namespace

const std::set<std::string>& NO_CARRY() {
    static const std::set<std::string> keys = {
        "year",         "version",   "effective_date", "schema_version", "source_notes", "verify",
        "published_at", "publisher", "auto",           "table_id",       "user_edits"};
    return keys;
}

// Flattens a document into path and value pairs. Arrays and empty objects count as single leaves,
// so a change inside an array is one edit of the whole array. For example, {"year": 2026, "fica":
// {"ss_rate": 0.062}} gives the one leaf fica, ss_rate.
Leaves leaves(const json& d, const Path& prefix) {
    Leaves out;
    if (d.is_object() && !d.empty()) {
        for (auto it = d.begin(); it != d.end(); ++it) {
            // These keys are skipped only at the top level; a nested key named "version" is still
            // a leaf.
            if (prefix.empty() && NO_CARRY().count(it.key()))
                continue;
            Path p = prefix;
            p.push_back(it.key());
            out.merge(leaves(it.value(), p));
        }
    } else if (!prefix.empty()) {
        out.emplace(prefix, d);
    }
    return out;
}

const json* get_p(const json& d, const Path& path) {
    return json_value::member_at(d, path);
}

// Applies one entry to d: with a value it sets the path, without one it removes it. The entry must
// not live inside d, because adding keys can move d's elements while value still points at the old
// place.
void put_p(json& d, const Path& path, const json& entry) {
    if (path.empty())
        return;
    const json* value = field(entry, "value");
    json* cur = &d;
    if (!value) {
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            auto it = cur->is_object() ? cur->find(path[i]) : cur->end();
            // If a parent is missing, the value is already gone, so nothing is created. Removing
            // the last key leaves its empty parent object behind.
            if (!cur->is_object() || it == cur->end())
                return;
            cur = &*it;
        }
        if (cur->is_object())
            cur->erase(path.back());
        return;
    }
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (!cur->is_object())
            *cur = json::object();
        json& next = (*cur)[path[i]];
        // A parent that is missing or not an object becomes an empty object, which discards any
        // plain value that stood there.
        if (!next.is_object())
            next = json::object();
        cur = &next;
    }
    if (!cur->is_object())
        *cur = json::object();
    (*cur)[path.back()] = *value;
}

// Adds the differences between two documents to an earlier record. Paths that did not change
// between them keep their earlier entry.
EditRecord merge_edits(const EditRecord& prev, const json& old_doc, const json& new_doc) {
    EditRecord out = prev;
    Leaves a = leaves(old_doc), b = leaves(new_doc);
    std::set<Path> paths;
    for (const auto& [p, v] : a)
        paths.insert(p);
    for (const auto& [p, v] : b)
        paths.insert(p);
    for (const auto& p : paths) {
        auto ia = a.find(p), ib = b.find(p);
        const json* ov = ia == a.end() ? nullptr : &ia->second;
        const json* nv = ib == b.end() ? nullptr : &ib->second;
        if (same(ov, nv))
            continue;
        const json* was = ov;
        auto before = prev.find(p);
        // The first "was" is kept through repeated edits. If 100 became 120 and now becomes 130,
        // the entry says was 100, value 130; going back to 100 drops the entry. An earlier entry
        // without "was" marks an added value, so removing that value drops it too.
        if (before != prev.end())
            was = field(before->second, "was");
        if ((nv && was && same(nv, was)) || (!nv && !was))
            out.erase(p);
        else
            out[p] = make_entry(p, nv, was);
    }
    return out;
}

EditRecord user_edits(db::Connection& conn, const db::Row& row, int depth) {
    RowInfo info{row.integer("id"), row.text("version"), row.text("effective_date"),
                 row.text("origin")};
    return record_of(conn, info, stored_json::loads(row.text("data")), false, depth);
}

// Data held as text is parsed and treated as raw, while data already held as JSON is taken to be
// in loaded form, so callers must pass it that way. Without a whole-number id, 0 is used, and the
// search for a base then looks only below 0.
EditRecord user_edits(db::Connection& conn, const json& record, int depth) {
    auto text = [&](const char* k) {
        const json* v = field(record, k);
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    const json* id = field(record, "id");
    RowInfo info{id && id->is_number_integer() ? id->get<std::int64_t>() : 0, text("version"),
                 text("effective_date"), text("origin")};
    const json* data = field(record, "data");
    if (data && data->is_string())
        return record_of(conn, info, stored_json::loads(data->get<std::string>()), false, depth);
    return record_of(conn, info, data ? *data : json(), true, depth);
}

std::string edit_label(const Path& path, const std::vector<json>& entries) {
    bool any_was = false, any_value = false;
    for (const auto& e : entries) {
        any_was = any_was || field(e, "was");
        any_value = any_value || field(e, "value");
    }
    // The wording covers the whole group: a city with one value added and another removed has both
    // "was" and "value" somewhere, so it reads as changed.
    std::string how = !any_was ? "added by you" : !any_value ? "removed by you" : "changed by you";
    if (path.size() >= 3 && path[0] == "city" && path[1] == "cities")
        return path[2] + " city tax (" + how + ")";
    std::string key = dotted(path);
    auto it = autoupdate::LABELS().find(key);
    return (it == autoupdate::LABELS().end() ? key : it->second) + " (" + how + ")";
}

std::vector<std::string> labels(const std::vector<json>& entries) {
    std::map<Path, std::vector<json>> groups;
    for (const auto& e : entries) {
        auto path = entry_path(e);
        if (!path)
            continue;
        // Cutting the path to three keys puts all edits of one city in one group, giving one label
        // per city instead of one per rate or amount.
        if (path->size() >= 3 && (*path)[0] == "city" && (*path)[1] == "cities")
            path->resize(3);
        groups[*path].push_back(e);
    }
    std::vector<std::string> out;
    for (const auto& [path, group] : groups)
        out.push_back(edit_label(path, group));
    return out;
}

Carried carry_user_edits(db::Connection& conn, json& t) {
    Carried result;
    if (!t.is_object())
        return result;
    // A list that arrives with the new document is dropped first, so the record ends up holding
    // only edits taken from this database.
    t.erase("user_edits");
    std::int64_t year = t.contains("year") ? numbers::whole_number(t["year"]) : 0;
    if (year == 0)
        return result;
    auto cur = active_for_year(conn, year);
    // When the year has no active table yet, the latest active table of an earlier year supplies
    // the edits, which is how they pass into a new year.
    if (!cur)
        cur = conn.query_one("SELECT * FROM tax_tables WHERE status='active' AND year<? "
                             "ORDER BY year DESC, effective_date DESC, id DESC LIMIT 1",
                             {year});
    if (!cur)
        return result;
    for (const auto& [path, entry] : user_edits(conn, *cur)) {
        const json* nv = get_p(t, path);
        const json* want = field(entry, "value");
        const json* was = field(entry, "was");
        // A three-way choice for each edit. Say the user changed 0.0425 to 0.04: a new table with
        // 0.04 needs no change, one still at 0.0425 gets 0.04 put in, and one with 0.0405 keeps
        // its own figure and the edit goes to replaced. The document is compared as passed, so a
        // path missing from it counts as absent.
        if (same(nv, want)) {
            result.kept.push_back(entry);
        } else if (same(nv, was)) {
            put_p(t, path, entry);
            result.kept.push_back(entry);
        } else {
            json replaced = entry;
            replaced["official"] = nv ? *nv : json();
            result.replaced.push_back(std::move(replaced));
        }
    }
    // Storing the kept entries lets the next lookup read them straight from this table, whose
    // origin may not be manual. Replaced edits are left out, so they are not carried again.
    if (!result.kept.empty())
        t["user_edits"] = json(result.kept);
    return result;
}

// Expects the result of carry_user_edits for this same document, since "official" is present only
// in replaced entries. It does not commit; that is left to the caller.
void record_carry(db::Connection& conn, std::int64_t table_id, const json& t,
                  const Carried& carried) {
    const std::string year = json_value::str(t.value("year", json()));
    const std::string version = json_value::str(t.value("version", json()));
    auto write = [&](const json& e, const json* old_value, const json* new_value,
                     const std::string& note) {
        audit::Entry row;
        row.entity = "tax_table";
        row.entity_id = table_id;
        auto path = entry_path(e);
        row.field = path ? dotted(*path) : "";
        row.old_value = history_value(old_value);
        row.new_value = history_value(new_value);
        row.note = note;
        audit::log(conn, "taxtable", row);
    };
    for (const auto& e : carried.kept)
        write(e, field(e, "was"), field(e, "value"),
              "Your change kept on the newer " + year + " tax table (version " + version + ")");
    for (const auto& e : carried.replaced)
        write(e, field(e, "value"), field(e, "official"),
              "Your change replaced by the official figure on the newer " + year +
                  " tax table (version " + version + "): the agency changed the same item");
    auto kl = labels(carried.kept), rl = labels(carried.replaced);
    std::string detail = "kept your changes: " + (kl.empty() ? "none" : text::join(kl, ", "));
    if (!rl.empty())
        detail += "; the agency changed the same item, so its figure replaced yours: " +
                  text::join(rl, ", ");
    log(conn, "kept", table_id, t, detail);
    json notice = {{"table_id", table_id},
                   {"year", t.value("year", json())},
                   {"version", t.value("version", json())},
                   {"kept", kl},
                   {"replaced", rl},
                   {"dismissed", false}};
    // Written with the install it belongs to: a setting saved the usual way would commit the
    // install half done, before its last check.
    conn.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                 {std::string(setting_keys::TT_KEPT_NOTICE), stored_json::dumps(notice)});
}

std::optional<json> kept_notice(db::Connection& conn) {
    auto n = db::setting_json(conn, setting_keys::TT_KEPT_NOTICE);
    // A notice without the dismissed key still shows. A dismissed one stays hidden until
    // record_carry writes a new notice over it.
    if (!n || !n->is_object() || numbers::truthy(n->value("dismissed", json(false))))
        return std::nullopt;
    return n;
}

std::string kept_notice_text(const json& n) {
    // Reading a key with a default throws on anything but an object, so other values are worded as
    // an empty notice.
    if (!n.is_object())
        return kept_notice_text(json::object());
    auto kept = text_list(n.value("kept", json()));
    auto replaced = text_list(n.value("replaced", json()));
    std::string out = "Kept your changes on the new " + json_value::str(n.value("year", json())) +
                      " tax table (version " + json_value::str(n.value("version", json())) +
                      "): " + (kept.empty() ? "none" : text::join(kept, ", ")) + ".";
    if (!replaced.empty())
        out += " The agency changed these items itself, so the official figures replaced "
               "yours: " +
               text::join(replaced, ", ") + ".";
    return out;
}

void dismiss_kept_notice(db::Connection& conn) {
    auto n = kept_notice(conn);
    if (!n)
        return;
    (*n)["dismissed"] = true;
    db::set_setting(conn, setting_keys::TT_KEPT_NOTICE, stored_json::dumps(*n));
    // This commits everything pending on the connection, not just the flag. With no notice to
    // dismiss, nothing is written or committed.
    conn.commit();
}

// Removes one trailing "-local" plus digits: "2026.1-local3" gives "2026.1". Without digits after
// it, as in "2026.1-local", or without the suffix, the text comes back whole.
std::string root_version(const std::string& version) {
    std::size_t end = version.size();
    while (end > 0 && version[end - 1] >= '0' && version[end - 1] <= '9')
        --end;
    static const std::string suffix = "-local";
    // The length test comes before the subtraction, which would wrap round on a short text such as
    // "12".
    if (end == version.size() || end < suffix.size() ||
        version.compare(end - suffix.size(), suffix.size(), suffix) != 0)
        return version;
    return version.substr(0, end - suffix.size());
}

} // namespace tw::taxtables

namespace tw::autoupdate {

// The keys must match the dotted paths edit_label builds; a path not listed here is shown to the
// user as the dotted path itself.
const std::map<std::string, std::string>& LABELS() {
    static const std::map<std::string, std::string> labels = {
        {"fica.ss_wage_base", "Social Security wage base"},
        {"fica.ss_rate", "Social Security tax rate"},
        {"fica.medicare_rate", "Medicare tax rate"},
        {"futa.wage_base", "FUTA wage base"},
        {"futa.credit_reduction_rate", "FUTA credit reduction (Michigan)"},
        {"michigan.rate", "Michigan withholding rate"},
        {"michigan.exemption_amount", "Michigan personal exemption"},
        {"federal.step2_unchecked_adjustment.married_jointly",
         "W-4 adjustment, married filing jointly (Step 2 not checked)"},
        {"federal.step2_unchecked_adjustment.other",
         "W-4 adjustment, other filing statuses (Step 2 not checked)"},
        {"federal.dependent_credits.child_under_17", "W-4 amount per qualifying child under 17"},
        {"federal.dependent_credits.other_dependent", "W-4 amount per other dependent"},
        {"fica.addl_medicare_rate", "Additional Medicare Tax rate"},
        {"fica.addl_medicare_threshold",
         "Additional Medicare Tax threshold (wages in a calendar year)"},
    };
    return labels;
}

} // namespace tw::autoupdate
