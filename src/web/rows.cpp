/*
 * Reads single columns out of a database row as a raw value, a whole number or text, and turns a
 * whole row into a JSON object. The number and text readers both go through the same
 * case-insensitive lookup and then branch on the type the value holds.
 */
#include "web/rows.hpp"

#include <cctype>

#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"

namespace tw::web {

// The pointer reaches into the row, so it must not be used after the row is gone. A NULL column
// still gives a pointer; nullptr means the column is absent.
const db::Value* row_value(const db::Row& row, const std::string& column) {
    if (row.size() == 0)
        return nullptr;
    const auto& cols = row.columns();
    const std::string wanted = text::lower(column);
    for (std::size_t i = 0; i < cols.size() && i < row.size(); ++i)
        if (text::lower(cols[i]) == wanted)
            return &row[i];
    return nullptr;
}

std::optional<std::int64_t> row_int(const db::Row& row, const std::string& column) {
    const db::Value* v = row_value(row, column);
    if (!v)
        return std::nullopt;
    if (auto i = std::get_if<std::int64_t>(v))
        return *i;
    // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (auto d = std::get_if<double>(v))
        return static_cast<std::int64_t>(*d);
    if (auto s = std::get_if<std::string>(v))
        return numbers::read_int(*s);
    return std::nullopt;
}

std::string row_text(const db::Row& row, const std::string& column) {
    const db::Value* v = row_value(row, column);
    if (!v)
        return "";
    if (auto s = std::get_if<std::string>(v))
        return *s;
    if (auto i = std::get_if<std::int64_t>(v))
        return std::to_string(*i);
    if (auto d = std::get_if<double>(v))
        return stored_json::float_repr(*d);
    // NULL and blobs end here, so callers can't tell them from an empty text.
    return "";
}

nlohmann::ordered_json row_to_json(const db::Row& row) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (row.size() == 0)
        return out;
    const auto& cols = row.columns();
    for (std::size_t i = 0; i < cols.size() && i < row.size(); ++i) {
        // The first of two equal names wins, as in row_value, but here case counts: "ID" and "id"
        // both become keys.
        if (out.contains(cols[i]))
            continue;
        const db::Value& v = row[i];
        if (auto n = std::get_if<std::int64_t>(&v))
            out[cols[i]] = *n;
        else if (auto d = std::get_if<double>(&v))
            out[cols[i]] = *d;
        else if (auto s = std::get_if<std::string>(&v))
            out[cols[i]] = *s;
        else
            out[cols[i]] = nullptr;
    }
    return out;
}

} // namespace tw::web
