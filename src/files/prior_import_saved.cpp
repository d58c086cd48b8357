// Column choices of earlier-pay files kept by name: each chosen column by its normalised name
// (never its position) with the file's layout, so a later export of the same program fits.
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "files/emp_import.hpp"
#include "files/fileread_internal.hpp"
#include "files/prior_import.hpp"
#include "store/transaction.hpp"

#include <set>

namespace tw::prior_import {

namespace {

constexpr std::size_t NAME_CHARS = 60;

// The settings text as a JSON object; anything unreadable is an empty object.
json settings_object(const std::string& text) {
    if (text.empty())
        return json::object();
    try {
        json j = stored_json::loads(text);
        // Text that parses but isn't an object, such as a list, also counts as empty, so the
        // caller can use find() without a check.
        return j.is_object() ? j : json::object();
    } catch (const std::exception&) {
        return json::object();
    }
}

} // namespace

// Blanks at the ends come off before the cut, so they use up none of the NAME_CHARS. save_map
// looks up and stores the name in this form, so two long names that differ only past the cut share
// one row.
std::string map_name(std::string_view name) {
    return text::truncate(fileread::detail::strip_utf8(name), NAME_CHARS);
}

// The order by name settles ties in best_saved. A row with unusable settings is still returned,
// without columns, so its id stays available for delete_map.
std::vector<SavedMap> saved_maps(db::Connection& conn, std::int64_t company_id) {
    std::vector<SavedMap> out;
    for (const db::Row& r : conn.query("SELECT id, name, settings FROM import_mappings WHERE "
                                       "company_id=? AND kind='prior' ORDER BY name",
                                       {company_id})) {
        SavedMap m;
        m.id = r.integer("id");
        m.name = r.text("name");
        const json s = settings_object(r.text("settings"));
        if (const auto c = s.find("columns"); c != s.end() && c->is_object())
            for (const auto& [name, key] : c->items())
                if (key.is_string())
                    m.columns.emplace_back(name, key.get<std::string>());
        if (const auto l = s.find("layout"); l != s.end() && l->is_string())
            m.layout = l->get<std::string>();
        out.push_back(std::move(m));
    }
    return out;
}

// A map fits when the header holds every one of its columns; further header cells don't matter. Of
// several that fit, the one with the most columns is taken, and between equal counts the earlier
// in `maps`: with fitting maps of 2, 3 and 3 columns, the first of the two with 3 is returned.
std::optional<SavedMap> best_saved(const std::vector<SavedMap>& maps,
                                   const std::vector<std::string>& header) {
    std::set<std::string, std::less<>> names;
    for (const std::string& h : header)
        if (std::string n = emp_import::norm(h); !n.empty())
            names.insert(std::move(n)); // a blank or punctuation cell names nothing
    const SavedMap* best = nullptr;
    for (const SavedMap& m : maps) {
        // A map without columns would pass the test below against any header, as all_of holds when
        // there are no elements.
        if (m.columns.empty())
            continue;
        const bool all_there = std::all_of(m.columns.begin(), m.columns.end(),
                                           [&](const auto& c) { return names.count(c.first) > 0; });
        if (all_there && (!best || m.columns.size() > best->columns.size()))
            best = &m;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

// A saved name the header lacks, or a key is_field refuses, is left out instead of failing, so the
// result may be smaller than the saved map, or empty.
Mapping apply_saved(const SavedMap& saved, const std::vector<std::string>& header) {
    std::map<std::string, int, std::less<>> position;
    // Equal normalised names at positions 1 and 4 leave 4 in the table.
    for (std::size_t i = 0; i < header.size(); ++i)
        if (std::string n = emp_import::norm(header[i]); !n.empty())
            position[n] = int(i); // the last of several equal names wins
    Mapping out;
    for (const auto& [name, key] : saved.columns)
        if (const auto p = position.find(name); p != position.end() && is_field(key))
            out[p->second] = key;
    return out;
}

std::int64_t save_map(db::Connection& conn, std::int64_t company_id, std::string_view name,
                      const std::vector<std::string>& header, const Mapping& mapping,
                      std::string_view layout) {
    const std::string kept = map_name(name);
    json columns = json::object();
    for (const auto& [i, key] : mapping) {
        // A position outside this header has no name to save under, so the entry is dropped and
        // the rest are kept.
        if (i < 0 || std::size_t(i) >= header.size())
            continue;
        if (const std::string n = emp_import::norm(header[std::size_t(i)]); !n.empty())
            columns[n] = key; // a repeated name keeps its first place and takes the later field
    }
    json settings = json::object();
    settings["columns"] = std::move(columns);
    settings["layout"] = std::string(layout);
    const std::string text = stored_json::dumps(settings);

    // The look-up and the write in one write transaction, so two saves of one name make one row.
    db::Transaction tx(conn);
    std::int64_t id = 0;
    // The match ignores letter case and the update changes the settings only: saving "payroll"
    // over "Payroll" keeps the name "Payroll".
    if (const auto row = conn.query_one("SELECT id FROM import_mappings WHERE company_id=? AND "
                                        "kind='prior' AND lower(name)=lower(?)",
                                        {company_id, kept})) {
        id = row->integer("id");
        tx.execute("UPDATE import_mappings SET settings=?, updated_at=CURRENT_TIMESTAMP WHERE id=?",
                   {text, id});
    } else {
        tx.execute("INSERT INTO import_mappings (company_id, kind, name, settings) VALUES (?, "
                   "'prior', ?, ?)",
                   {company_id, kept, text});
        id = conn.last_insert_rowid();
    }
    tx.commit();
    return id;
}

// The company and the kind are part of the condition, so the id of another company's row removes
// nothing and gives false.
bool delete_map(db::Connection& conn, std::int64_t company_id, std::int64_t mid) {
    db::Transaction tx(conn);
    const auto removed =
        tx.execute("DELETE FROM import_mappings WHERE id=? AND company_id=? AND kind='prior'",
                   {mid, company_id});
    tx.commit();
    return removed > 0;
}

} // namespace tw::prior_import
