/*
 * Turns document values into database column values and holds the two queries the table code
 * shares. The history insert reads three members of the document through member_or_null and then
 * column_value, so a document that lacks one still gets its row, with NULL in that column. Both
 * queries run on the connection they are given and keep no state between calls.
 */
#include "taxes/tables/stored.hpp"

#include <variant>

#include "core/stored_json.hpp"

namespace tw::taxtables {

using json = nlohmann::ordered_json;

db::Value column_value(const json& v) {
    switch (v.type()) {
    case json::value_t::null:
        return std::monostate{};
    case json::value_t::boolean:
        return std::int64_t(v.get<bool>());
    case json::value_t::number_integer:
        return v.get<std::int64_t>();
    case json::value_t::number_unsigned:
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    case json::value_t::number_float:
        return v.get<double>();
    case json::value_t::string:
        return v.get<std::string>();
    // Lists and records have no column type of their own, so they are bound as their JSON text.
    default:
        return stored_json::dumps(v);
    }
}

json member_or_null(const json& t, const char* key) {
    if (!t.is_object())
        return nullptr;
    auto it = t.find(key);
    return it == t.end() ? json() : *it;
}

void log(db::Connection& conn, const std::string& action, std::int64_t table_id, const json& t,
         const std::string& detail) {
    conn.execute("INSERT INTO tax_table_history (action, table_id, year, version, effective_date, "
                 "detail) VALUES (?, ?, ?, ?, ?, ?)",
                 {action, table_id, column_value(member_or_null(t, "year")),
                  column_value(member_or_null(t, "version")),
                  column_value(member_or_null(t, "effective_date")), detail});
}

std::optional<db::Row> active_for_year(db::Connection& conn, std::int64_t year) {
    // When two active rows share an effective date, the higher id wins.
    return conn.query_one("SELECT * FROM tax_tables WHERE status='active' AND year=? "
                          "ORDER BY effective_date DESC, id DESC LIMIT 1",
                          {year});
}

} // namespace tw::taxtables
