/*
 * Gives each pay line its own JSON copy of the employee and company details that go with it, so
 * that later edits to those records don't alter what the line shows. A Printed is filled from
 * database rows by from_row, written by to_stored and read back by printed_from_stored.
 * printed_lines prefers the line's own copy and falls back to the current records. fill_printed
 * stores a copy for lines that have none, and fill_printed_once does so a single time, with a
 * marker in app_settings.
 */
#include "engine/base/printed.hpp"

#include <nlohmann/json.hpp>

#include "core/stored_json.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"

namespace tw::engine {

namespace {

using json = nlohmann::ordered_json;

// A stored scalar as text: a number as the row's text of it would be, a flag 0 or 1.
std::string text_in(const json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return "";
    if (it->is_string())
        return it->get<std::string>();
    // Whole numbers are written out in digits, so a zip or employee number stored as a number
    // still reads as text.
    if (it->is_number_integer())
        return std::to_string(it->get<std::int64_t>());
    if (it->is_boolean())
        return it->get<bool>() ? "1" : "0";
    // What remains, such as a fraction, comes out as its JSON text.
    return it->dump();
}

// Accepts JSON numbers and nothing else: the text "12" and the value true both read as 0.
double number_in(const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The record from a row of the employees and companies columns, the company's prefixed "co_".
Printed from_row(const db::Row& row, std::string_view company_prefix) {
    // With an empty prefix the company fields are read from the plain column names; in the joined
    // query they need "co_", because both tables have address, city, state and zip.
    Printed p;
    auto& e = p.employee;
    e.first_name = db::column_text(row, "first_name");
    e.last_name = db::column_text(row, "last_name");
    e.employee_number = db::column_text(row, "employee_number");
    e.ssn_last4 = db::column_text(row, "ssn_last4");
    e.address = db::column_text(row, "address");
    e.city = db::column_text(row, "city");
    e.state = db::column_text(row, "state");
    e.zip = db::column_text(row, "zip");
    e.pay_type = db::column_text(row, "pay_type");
    e.hourly_rate = db::number_or_zero(row, "hourly_rate");
    e.salary_per_period = db::number_or_zero(row, "salary_per_period");
    e.filing_status = db::column_text(row, "filing_status");
    e.step2 = db::number_or_zero(row, "step2") != 0.0;
    e.mi_exemptions = db::column_text(row, "mi_exemptions");
    const std::string pre(company_prefix);
    auto& c = p.company;
    c.name = db::column_text(row, pre + "name");
    c.address = db::column_text(row, pre + "address");
    c.city = db::column_text(row, pre + "city");
    c.state = db::column_text(row, pre + "state");
    c.zip = db::column_text(row, pre + "zip");
    return p;
}

// The query of lines with what each reads now beside its own record.
const std::string& lines_sql() {
    // Built on the first call and reused afterwards. The text stops before any WHERE, so callers
    // add their own conditions, using the alias l for the line. The joins are inner ones: a line
    // whose employee, payroll or company row is gone isn't returned.
    static const std::string sql = [] {
        std::string s = "SELECT l.id AS line_id, l.printed AS printed";
        for (const char* c : PRINTED_EMPLOYEE_COLUMNS)
            s += std::string(", e.") + c;
        for (const char* c : PRINTED_COMPANY_COLUMNS)
            s += std::string(", c.") + c + " AS co_" + c;
        return s + " FROM pay_lines l JOIN employees e ON e.id = l.employee_id JOIN payroll_runs "
                   "r ON r.id = l.run_id JOIN companies c ON c.id = r.company_id";
    }();
    return sql;
}

} // namespace

// lines_sql selects these names and from_row reads them by name, so a new field has to be added in
// both, and in to_stored and printed_from_stored. The size must match the list: with fewer names
// the remaining entries would be null pointers, which the loop in lines_sql would try to append.
const char* const PRINTED_EMPLOYEE_COLUMNS[14] = {"first_name",
                                                  "last_name",
                                                  "employee_number",
                                                  "ssn_last4",
                                                  "address",
                                                  "city",
                                                  "state",
                                                  "zip",
                                                  "pay_type",
                                                  "hourly_rate",
                                                  "salary_per_period",
                                                  "filing_status",
                                                  "step2",
                                                  "mi_exemptions"};
const char* const PRINTED_COMPANY_COLUMNS[5] = {"name", "address", "city", "state", "zip"};

Printed printed_of(const db::Row& employee, const db::Row& company) {
    Printed p = from_row(employee, "");
    // The first call also filled the company half, but from the employee's row, where address and
    // city are the employee's own. It has to be replaced with the half read from the company row.
    p.company = from_row(company, "").company;
    return p;
}

// The keys must be the ones printed_from_stored looks up, since a key it can't find reads as blank
// or 0 without an error. step2 is written as 1 or 0 because number_in would read a JSON true as 0,
// and the flag would be lost.
std::string to_stored(const Printed& p) {
    const auto& e = p.employee;
    const auto& c = p.company;
    return stored_json::dumps(json{{"employee",
                                    {{"first_name", e.first_name},
                                     {"last_name", e.last_name},
                                     {"employee_number", e.employee_number},
                                     {"ssn_last4", e.ssn_last4},
                                     {"address", e.address},
                                     {"city", e.city},
                                     {"state", e.state},
                                     {"zip", e.zip},
                                     {"pay_type", e.pay_type},
                                     {"hourly_rate", e.hourly_rate},
                                     {"salary_per_period", e.salary_per_period},
                                     {"filing_status", e.filing_status},
                                     {"step2", e.step2 ? 1 : 0},
                                     {"mi_exemptions", e.mi_exemptions}}},
                                   {"company",
                                    {{"name", c.name},
                                     {"address", c.address},
                                     {"city", c.city},
                                     {"state", c.state},
                                     {"zip", c.zip}}}});
}

// Nothing is returned when the text is empty, isn't JSON or lacks either half, which tells the
// caller to use another source. A single field missing inside a half doesn't reject the copy; it
// reads as blank or 0.
std::optional<Printed> printed_from_stored(std::string_view stored) {
    if (stored.empty())
        return std::nullopt;
    // The last argument turns exceptions off, so damaged text gives a discarded value to test for
    // instead of a throw.
    const json doc = json::parse(stored.begin(), stored.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto e = doc.find("employee");
    const auto c = doc.find("company");
    if (e == doc.end() || !e->is_object() || c == doc.end() || !c->is_object())
        return std::nullopt;
    Printed p;
    auto& pe = p.employee;
    pe.first_name = text_in(*e, "first_name");
    pe.last_name = text_in(*e, "last_name");
    pe.employee_number = text_in(*e, "employee_number");
    pe.ssn_last4 = text_in(*e, "ssn_last4");
    pe.address = text_in(*e, "address");
    pe.city = text_in(*e, "city");
    pe.state = text_in(*e, "state");
    pe.zip = text_in(*e, "zip");
    pe.pay_type = text_in(*e, "pay_type");
    pe.hourly_rate = number_in(*e, "hourly_rate");
    pe.salary_per_period = number_in(*e, "salary_per_period");
    pe.filing_status = text_in(*e, "filing_status");
    pe.step2 = number_in(*e, "step2") != 0.0;
    pe.mi_exemptions = text_in(*e, "mi_exemptions");
    auto& pc = p.company;
    pc.name = text_in(*c, "name");
    pc.address = text_in(*c, "address");
    pc.city = text_in(*c, "city");
    pc.state = text_in(*c, "state");
    pc.zip = text_in(*c, "zip");
    return p;
}

std::map<std::int64_t, Printed> printed_lines(db::Connection& conn, std::int64_t run_id,
                                              std::optional<std::int64_t> line_id) {
    // The run stays in the condition when a line is given, so a line belonging to another payroll
    // yields an empty map.
    std::string sql = lines_sql() + " WHERE l.run_id = ?";
    db::Params params{run_id};
    if (line_id) {
        sql += " AND l.id = ?";
        params.emplace_back(*line_id);
    }
    std::map<std::int64_t, Printed> out;
    for (const auto& row : conn.query(sql, params)) {
        auto own = printed_from_stored(db::column_text(row, "printed"));
        // An unreadable copy is treated like an absent one, and the line then shows the details as
        // they are now.
        out.emplace(row.integer("line_id"), own ? std::move(*own) : from_row(row, "co_"));
    }
    return out;
}

// Lines are filled with the details as they stand at this moment, not as they were when the line
// was made. A copy that is present but unreadable isn't blank, so it is left as it is.
int fill_printed(db::Connection& conn, std::optional<std::int64_t> line_id) {
    db::Transaction tx(conn);
    int filled = 0;
    std::string sql = lines_sql() + " WHERE COALESCE(l.printed, '') = ''";
    db::Params params;
    if (line_id) {
        sql += " AND l.id = ?";
        params.emplace_back(*line_id);
    }
    // The UPDATE repeats the blank test, so a copy already in place is not overwritten.
    for (const auto& row : conn.query(sql, params))
        filled += tx.execute("UPDATE pay_lines SET printed = ? WHERE id = ? AND "
                             "COALESCE(printed, '') = ''",
                             {to_stored(from_row(row, "co_")), row.integer("line_id")});
    tx.commit();
    return filled;
}

int fill_printed_once(db::Connection& conn) {
    db::Transaction tx(conn);
    // Returning here leaves the transaction without a commit, and nothing has been written by
    // then. The 0 returned is the same as for a first run that found no lines to fill.
    if (conn.query_one("SELECT 1 FROM app_settings WHERE key = ?",
                       {std::string(setting_keys::PAY_LINES_PRINTED_FILLED)}))
        return 0;
    const int filled = fill_printed(conn);
    // The marker is written after the fill, so a fill that throws leaves no marker behind and the
    // next call tries again.
    tx.execute("INSERT INTO app_settings (key, value) VALUES (?, '1')",
               {std::string(setting_keys::PAY_LINES_PRINTED_FILLED)});
    tx.commit();
    return filled;
}

} // namespace tw::engine
