/*
 * Reads the corrections a paycheck carries, from its parsed detail or from the stored correction
 * lines, and writes those lines for a new pay line. The two sources are treated differently: odd
 * entries in a detail are passed over, while stored hours that are not numbers stop the read.
 * save_lines writes the rows that lines_of_run later returns, under short JSON keys that differ
 * from the column names.
 */
#include "engine/line/corrections.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "store/json_column.hpp"

namespace tw::corrections {

namespace {

std::string text_member(const nlohmann::ordered_json& rec, const char* key) {
    const auto it = rec.find(key);
    return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A null column counts as no hours, but a value that is not a finite number throws, since taking
// it as 0 would quietly lose hours that a correction moved.
double hours(const db::Row& row, const char* column) {
    if (row.is_null(column))
        return 0.0;
    const auto v = db::value_number(row[column]);
    if (!v || !std::isfinite(*v))
        throw std::runtime_error(std::string("A correction line's ") + column +
                                 " is not a number.");
    return *v;
}

} // namespace

std::vector<Item> items(const nlohmann::ordered_json& detail) {
    std::vector<Item> out;
    if (!detail.is_object())
        return out;
    const auto list = detail.find("corrections");
    if (list == detail.end() || !list->is_array())
        return out;
    for (const auto& rec : *list)
        if (rec.is_object())
            out.push_back({text_member(rec, "kind"), text_member(rec, "ref")});
    return out;
}

std::vector<std::string> corrected_refs(const nlohmann::ordered_json& detail) {
    std::vector<std::string> refs;
    // The search through `refs` keeps first-seen order, which a sorted set would lose: B, A, B
    // gives B, A.
    for (const auto& item : items(detail))
        if (item.kind == CORRECTION && !item.ref.empty() &&
            std::find(refs.begin(), refs.end(), item.ref) == refs.end())
            refs.push_back(item.ref);
    return refs;
}

std::vector<Line> lines_of_run(db::Connection& conn, std::int64_t run_id) {
    std::vector<Line> out;
    // The ids follow the order of insertion, so sorting by them returns the lines as save_lines
    // wrote them.
    for (const auto& row :
         conn.query("SELECT run_id, employee_id, kind, sick_hours, vac_hours, used_date "
                    "FROM correction_lines WHERE run_id = ? ORDER BY id",
                    {run_id}))
        out.push_back({row.integer("run_id"), row.integer("employee_id"), row.text("kind"),
                       hours(row, "sick_hours"), hours(row, "vac_hours"), row.text("used_date")});
    return out;
}

void save_lines(db::Connection& conn, std::int64_t pay_line_id, std::int64_t run_id,
                std::int64_t emp_id, const nlohmann::ordered_json& items) {
    if (!items.is_array())
        return;
    // Entries that are not records are skipped. If an insert throws, the rows before it are
    // already in the caller's open transaction, so the caller must roll back to avoid a
    // half-stored list.
    for (const auto& item : items) {
        if (!item.is_object())
            continue;
        // A missing key, a null and an empty text are treated alike: 0 for figures and ids, a
        // database null for the rest.
        auto value = [&item](const char* key, bool zero_when_empty) -> db::Value {
            const auto it = item.find(key);
            const bool empty = it == item.end() || it->is_null() ||
                               (it->is_string() && it->get_ref<const std::string&>().empty());
            if (empty)
                return zero_when_empty ? db::Value(std::int64_t{0}) : db::Value();
            return db::json_column(*it);
        };
        const db::Value kind = value("kind", false), text = value("text", false);
        // Kind and text become empty text when missing, while used_date stays null. The values are
        // matched to the columns by position, with "id" going to correction_id and "op" to
        // overpayment_id, so both lists must change together.
        conn.execute(
            "INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, correction_id, "
            "overpayment_id, amount, ot_premium, sick_hours, vac_hours, hol_hours, used_date, "
            "text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {pay_line_id, run_id, emp_id,
             std::holds_alternative<std::monostate>(kind) ? db::Value(std::string()) : kind,
             value("id", true), value("op", true), value("amount", true), value("ot_premium", true),
             value("sick", true), value("vac", true), value("hol", true), value("used_date", false),
             std::holds_alternative<std::monostate>(text) ? db::Value(std::string()) : text});
    }
}

} // namespace tw::corrections
