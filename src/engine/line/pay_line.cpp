/*
 * Moves a paycheck's figures between a pay_lines row, the PayLine record and JSON. The conversions
 * walk two parallel lists by one index, the column names in db::PAY_LINE_NUM_FIELDS and the member
 * pointers in PAY_LINE_MEMBERS, so a position must mean the same figure in both. Reading fills
 * absent figures with 0.0, while storing builds its column list, its placeholders and its values
 * in that same order.
 */
#include "engine/line/pay_line.hpp"

#include "core/text.hpp"

namespace tw::engine {
namespace {

// A linear search that compares the whole name, case included; the position it gives also indexes
// PAY_LINE_MEMBERS.
std::optional<std::size_t> index_of(std::string_view name) {
    for (std::size_t i = 0; i < db::PAY_LINE_NUM_FIELDS.size(); ++i)
        if (db::PAY_LINE_NUM_FIELDS[i] == name)
            return i;
    return std::nullopt;
}

} // namespace

double* figure(PayLine& line, std::string_view name) {
    auto i = index_of(name);
    return i ? &(line.*PAY_LINE_MEMBERS[*i]) : nullptr;
}

const double* figure(const PayLine& line, std::string_view name) {
    auto i = index_of(name);
    return i ? &(line.*PAY_LINE_MEMBERS[*i]) : nullptr;
}

nlohmann::ordered_json to_json(const PayLine& line) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < PAY_LINE_MEMBERS.size(); ++i)
        out[std::string(db::PAY_LINE_NUM_FIELDS[i])] = line.*PAY_LINE_MEMBERS[i];
    return out;
}

PayLine read_figures(const db::Row& row) {
    PayLine line;
    for (std::size_t i = 0; i < PAY_LINE_MEMBERS.size(); ++i) {
        std::string_view name = db::PAY_LINE_NUM_FIELDS[i];
        // The has check comes first because a narrower SELECT may lack the column; the member then
        // keeps the 0.0 it starts with.
        if (row.has(name))
            line.*PAY_LINE_MEMBERS[i] = db::value_number(row[name]).value_or(0.0);
    }
    return line;
}

PayLineRow read_pay_line(const db::Row& row) {
    PayLineRow out;
    out.id = row.integer("id");
    out.run_id = row.integer("run_id");
    out.employee_id = row.integer("employee_id");
    out.city_name = row.text("city_name");
    if (!row.is_null("tax_table_id"))
        out.tax_table_id = row.integer("tax_table_id");
    if (!row.is_null("tax_table_version"))
        out.tax_table_version = row.text("tax_table_version");
    // NULL becomes an empty JSON object, so code that parses the detail still gets valid JSON.
    out.detail = row.is_null("detail") ? "{}" : row.text("detail");
    out.figures = read_figures(row);
    out.paid_with = row.has("paid_with") ? row.text("paid_with") : std::string();
    out.printed =
        row.has("printed") && !row.is_null("printed") ? row.text("printed") : std::string();
    return out;
}

const std::string& figure_columns() {
    static const std::string text = [] {
        std::vector<std::string> names(db::PAY_LINE_NUM_FIELDS.begin(),
                                       db::PAY_LINE_NUM_FIELDS.end());
        return text::join(names, ", ");
    }();
    return text;
}

std::int64_t insert_pay_line(db::Connection& conn, const PayLineRow& line) {
    static const std::string sql = [] {
        std::string marks;
        // Eight heading columns come before the figures, so 88 figures make 96 marks; a new
        // heading column needs this 8 and the parameters below changed with it.
        for (std::size_t i = 0; i < 8 + db::PAY_LINE_NUM_FIELDS.size(); ++i)
            marks += i ? ", ?" : "?";
        return "INSERT INTO pay_lines (run_id, employee_id, city_name, tax_table_id, "
               "tax_table_version, detail, paid_with, printed, " +
               figure_columns() + ") VALUES (" + marks + ")";
    }();
    db::Params params{line.run_id,
                      line.employee_id,
                      line.city_name,
                      line.tax_table_id ? db::Value(*line.tax_table_id) : db::Value(),
                      line.tax_table_version ? db::Value(*line.tax_table_version) : db::Value(),
                      line.detail,
                      line.paid_with,
                      line.printed};
    params.reserve(params.size() + PAY_LINE_MEMBERS.size());
    // Appended after the eight headings in the order figure_columns() names them, since the marks
    // bind by position.
    for (auto member : PAY_LINE_MEMBERS)
        params.emplace_back(line.figures.*member);
    conn.execute(sql, params);
    return conn.last_insert_rowid();
}

} // namespace tw::engine
