#include "timekeeping/timeclock/layouts.hpp"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timeclock/match.hpp"

namespace tw::timeclock {

namespace {

using json = stored_json::json;

constexpr const char* KNOWN_KEYS[] = {"header",      "layout",    "date_format",
                                      "name_format", "skip_rows", "header_row"};

bool is_column_key(std::string_view key) {
    for (const char* k : COLUMN_FIELDS)
        if (key == k)
            return true;
    return false;
}

bool is_known_key(std::string_view key) {
    if (is_column_key(key))
        return true;
    for (const char* k : KNOWN_KEYS)
        if (key == k)
            return true;
    return false;
}

// A column as stored: its position in digits (or a number); anything else is no column.
std::optional<std::int64_t> stored_column(const json& v) {
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return v.get<std::int64_t>();
    if (v.is_string())
        return numbers::read_typed_whole(v.get<std::string>());
    return std::nullopt;
}

std::int64_t stored_skip(const json& v) {
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_string())
        return numbers::read_typed_whole(v.get<std::string>(), true).value_or(0);
    return numbers::whole_number(v);
}

std::string choice_list(const Choice* first, const Choice* last) {
    std::string out;
    for (const Choice* c = first; c != last; ++c) {
        if (c != first)
            out += c + 1 == last ? " or " : ", ";
        out += fmt::format("\"{}\"", c->label);
    }
    return out;
}

template <std::size_t N> std::string choice_list(const Choice (&list)[N]) {
    return choice_list(list, list + N);
}

// The non-empty titles of a header row.
std::vector<std::string> titles(const std::vector<std::string>& row) {
    std::vector<std::string> out;
    for (const std::string& t : row)
        if (!t.empty())
            out.push_back(t);
    return out;
}

SavedLayout saved_of(const db::Row& r) {
    SavedLayout s;
    s.id = r.integer("id");
    s.company_id = r.integer("company_id");
    s.name = r.text("name");
    s.settings = r.text("settings");
    s.created_at = r.text("created_at");
    if (!r.is_null("updated_at"))
        s.updated_at = r.text("updated_at");
    s.layout = read_layout(s.settings);
    return s;
}

} // namespace

Layout read_layout(std::string_view settings) {
    Layout out;
    if (text::strip(settings).empty())
        return out;
    json stored = stored_json::loads(settings);
    if (!stored.is_object())
        throw std::invalid_argument("A saved time clock layout is not a JSON object.");
    Mapping& m = out.cfg;
    for (const auto& [key, v] : stored.items()) {
        if (!is_known_key(key)) {
            out.extra[key] = v;
        } else if (is_column_key(key)) {
            for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
                if (key == COLUMN_FIELDS[i])
                    m.columns[i] = stored_column(v);
        } else if (key == "header") {
            m.header = v.is_boolean() ? v.get<bool>() : numbers::truthy(v);
        } else if (key == "layout" && v.is_string()) {
            m.layout = v.get<std::string>();
        } else if (key == "date_format" && v.is_string()) {
            m.date_format = v.get<std::string>();
        } else if (key == "name_format" && v.is_string()) {
            m.name_format = v.get<std::string>();
        } else if (key == "skip_rows") {
            m.skip_rows = stored_skip(v);
        } else if (key == "header_row" && v.is_array()) {
            std::vector<std::string> row;
            for (const json& cell : v)
                row.push_back(cell.is_string() ? cell.get<std::string>() : cell.dump());
            out.header_row = std::move(row);
        }
    }
    return out;
}

std::string layout_json(const Layout& layout) {
    json j = layout.extra.is_object() ? layout.extra : json::object();
    const Mapping& m = layout.cfg;
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
        j[COLUMN_FIELDS[i]] = m.columns[i] ? std::to_string(*m.columns[i]) : std::string();
    j["header"] = m.header;
    j["layout"] = m.layout;
    j["date_format"] = m.date_format;
    j["name_format"] = m.name_format;
    j["skip_rows"] = m.skip_rows;
    if (layout.header_row)
        j["header_row"] = *layout.header_row;
    else
        j.erase("header_row");
    stored_json::DumpOptions options;
    options.sort_keys = true;
    return stored_json::dumps(j, options);
}

std::vector<SavedLayout> mappings(db::Connection& conn, std::int64_t company_id) {
    std::vector<SavedLayout> out;
    for (const db::Row& r :
         conn.query("SELECT id, company_id, name, settings, created_at, updated_at FROM "
                    "time_mappings WHERE company_id=? ORDER BY name, id",
                    {company_id}))
        out.push_back(saved_of(r));
    return out;
}

std::optional<SavedLayout> get_mapping(db::Connection& conn, std::int64_t company_id,
                                       std::int64_t mid) {
    auto r = conn.query_one("SELECT id, company_id, name, settings, created_at, updated_at FROM "
                            "time_mappings WHERE id=? AND company_id=?",
                            {mid, company_id});
    if (!r)
        return std::nullopt;
    return saved_of(*r);
}

bool delete_mapping(db::Connection& conn, std::int64_t company_id, std::int64_t mid) {
    db::Transaction tx(conn);
    const auto gone = get_mapping(conn, company_id, mid);
    if (!gone || tx.execute("DELETE FROM time_mappings WHERE id = ? AND company_id = ?",
                            {mid, company_id}) != 1)
        return false;
    // In a savepoint of its own: a history that can't be written never keeps the layout.
    try {
        db::Transaction history(conn);
        audit::log_or_throw(conn, "settings",
                            {.company_id = company_id,
                             .entity = "time_mapping",
                             .entity_id = mid,
                             .field = "deleted",
                             .old_value = gone->name,
                             .note = "Saved time clock columns deleted: " + gone->name});
        history.commit();
    } catch (const std::exception&) {
    }
    tx.commit();
    return true;
}

LayoutForm mapping_from_form(const FormFields& form) {
    LayoutForm out;
    auto field = [&](const char* name) -> std::optional<std::string> {
        auto it = form.find(name);
        if (it == form.end())
            return std::nullopt;
        return text::strip_spaces(it->second);
    };
    auto refuse = [&](const char* name, std::string sentence) {
        out.errors.emplace_back(name, std::move(sentence));
    };

    for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
        auto v = field(COLUMN_FIELDS[i]);
        if (!v || v->empty())
            continue;
        auto col = numbers::read_typed_whole(*v);
        if (col && *col <= MAX_COLUMN)
            out.cfg.columns[i] = *col;
        else
            refuse(COLUMN_FIELDS[i],
                   fmt::format("{}: choose one of the file's columns, or leave it empty.",
                               FIELDS[i].label));
    }

    auto header = form.find("map_header");
    out.cfg.header = header != form.end() && !header->second.empty();

    auto choice = [&](const char* name, std::string& into, auto& list, const char* what) {
        auto v = field(name);
        if (!v || v->empty())
            return;
        if (is_choice(list, *v))
            into = *v;
        else
            refuse(name, fmt::format("{}: choose {}.", what, choice_list(list)));
    };
    choice("map_layout", out.cfg.layout, LAYOUTS, "What each row holds");
    choice("map_date_format", out.cfg.date_format, DATE_FORMATS, "How the file writes dates");
    choice("map_name_format", out.cfg.name_format, NAME_FORMATS, "How the file writes names");

    if (auto v = field("map_skip_rows"); v && !v->empty()) {
        auto n = numbers::read_typed_whole(*v, true);
        if (n && *n >= 0 && *n <= MAX_SKIP_ROWS)
            out.cfg.skip_rows = *n;
        else
            refuse("map_skip_rows",
                   fmt::format("Rows to skip at the top: type a whole number from 0 to {}.",
                               MAX_SKIP_ROWS));
    }
    return out;
}

std::vector<std::string> validate_mapping(const Mapping& m) {
    std::vector<std::string> out;
    auto picked = [&](const char* key) { return m.column(key).has_value(); };
    if (!picked("col_emp_id") && !picked("col_name") && !picked("col_first") && !picked("col_last"))
        out.emplace_back("Pick the column with the employee ID or the employee's name.");
    if (m.layout == "punches") {
        if (!picked("col_in") || !picked("col_out"))
            out.emplace_back(
                "Pick the Time in and Time out columns (or choose 'Total hours per row').");
        // A time-in column may carry the date itself.
        if (!picked("col_date") && !picked("col_in"))
            out.emplace_back("Pick the Date column.");
    } else {
        if (!picked("col_hours"))
            out.emplace_back("Pick the Total hours column.");
        if (!picked("col_date"))
            out.emplace_back("Pick the Date column.");
    }
    if (picked("col_ot_hours") && !picked("col_hours"))
        out.emplace_back("Pick the hours column too (Total hours column: the regular hours when "
                         "the overtime is in its own column); the Overtime hours column is added "
                         "to it.");
    std::set<std::int64_t> seen;
    for (const auto& c : m.columns)
        if (c && !seen.insert(*c).second) {
            out.emplace_back("The same column is picked for two different things.");
            break;
        }
    return out;
}

std::optional<std::vector<std::string>> header_row(const Grid& rows, const Mapping& m) {
    // A negative count from a hand-made layout skips nothing.
    std::int64_t at = std::max<std::int64_t>(m.skip_rows, 0);
    if (!m.header || at >= static_cast<std::int64_t>(rows.size()))
        return std::nullopt;
    std::vector<std::string> out;
    for (const std::string& cell : rows[static_cast<std::size_t>(at)])
        out.push_back(text::squeeze(text::plain_spaces(cell)));
    return out;
}

std::string header_warning(const Layout& layout, const std::vector<std::vector<std::string>>& rows,
                           std::string_view name) {
    if (!layout.header_row || layout.header_row->empty())
        return "";
    auto now = header_row(rows, layout.cfg);
    if (!now)
        return "";
    std::vector<std::string> saved = titles(*layout.header_row), current = titles(*now);
    auto lowered = [](std::vector<std::string> v) {
        for (std::string& t : v)
            t = lower_text(t);
        return v;
    };
    if (lowered(saved) == lowered(current))
        return "";
    return fmt::format("This file's header row is not the one the saved columns{} were made with "
                       "(saved: {}; this file: {}). Check the columns (Change the columns) before "
                       "sending hours.",
                       name.empty() ? std::string() : fmt::format(" for {}", name),
                       text::truncate(text::join(saved, ", "), 200),
                       text::truncate(text::join(current, ", "), 200));
}

std::string col_letter(std::int64_t position) {
    std::string out;
    // Base 26 without a zero digit: n counts from 1 for column A.
    for (std::int64_t n = position + 1; n > 0; n = (n - 1) / 26)
        out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    return out;
}

std::int64_t save_mapping(db::Connection& conn, std::int64_t company_id, std::string_view name,
                          const Layout& layout, std::optional<std::int64_t> mid) {
    std::string n = text::strip_spaces(name);
    if (n.empty())
        throw UserError("Give this time clock (source) a name, e.g. the time clock's brand.");
    if (text::length(n) > MAX_SOURCE_NAME)
        throw UserError(fmt::format("The time clock's name can be at most {} characters long; "
                                    "shorten it.",
                                    MAX_SOURCE_NAME));
    std::string settings = layout_json(layout);
    db::Transaction tx(conn);
    std::int64_t id = 0;
    // An id of a layout that is gone, or another company's, changes nothing of it: the layout is
    // saved by its name as if no id had come.
    if (mid && *mid != 0 &&
        tx.execute("UPDATE time_mappings SET name=?, settings=?, updated_at=CURRENT_TIMESTAMP "
                   "WHERE id=? AND company_id=?",
                   {n, settings, *mid, company_id}) == 1) {
        id = *mid;
    } else if (auto same = conn.query_one("SELECT id FROM time_mappings WHERE company_id=? AND "
                                          "lower(name)=lower(?) ORDER BY id LIMIT 1",
                                          {company_id, n})) {
        id = same->integer("id");
        tx.execute("UPDATE time_mappings SET settings=?, updated_at=CURRENT_TIMESTAMP WHERE id=?",
                   {settings, id});
    } else {
        tx.execute("INSERT INTO time_mappings (company_id, name, settings) VALUES (?, ?, ?)",
                   {company_id, n, settings});
        id = conn.last_insert_rowid();
    }
    tx.commit();
    return id;
}

} // namespace tw::timeclock
