#include "store/companies.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "store/schema.hpp"
#include "store/transaction.hpp"

namespace tw::companies {

std::int64_t add(db::Connection& conn, const std::string& name) {
    // Stub passwords of a new company are random PINs: a PIN nobody can guess from an SSN or a
    // ZIP code.
    std::vector<std::pair<std::string, db::Value>> cols;
    for (const auto& d : db::NEW_COMPANY_DEFAULTS) {
        db::Value v = std::holds_alternative<std::int64_t>(d.value)
                          ? db::Value(std::get<std::int64_t>(d.value))
                          : db::Value(std::string(std::get<std::string_view>(d.value)));
        cols.emplace_back(std::string(d.column), std::move(v));
    }
    cols.emplace_back("email_pin_kind", db::Value(std::string("random")));
    std::sort(cols.begin(), cols.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string names, marks;
    db::Params params{db::Value(name)};
    for (const auto& [column, value] : cols) {
        names += ", " + column;
        marks += ", ?";
        params.push_back(value);
    }
    conn.execute("INSERT INTO companies (name, state" + names + ") VALUES (?, 'MI'" + marks + ")",
                 params);
    return conn.last_insert_rowid();
}

namespace {

// A company's EIN as its nine digits, in SQL, the separators it is typed with left out.
std::string ein_digits(const std::string& table) {
    return "replace(replace(replace(COALESCE(" + table + ".ein, ''), '-', ''), ' ', ''), '.', '')";
}

} // namespace

std::optional<std::int64_t> hand_on_marks(db::Connection& conn, std::int64_t company_id) {
    const std::string c = ein_digits("c");
    const auto sister = conn.query_one(
        "SELECT s.id FROM companies c JOIN companies s ON s.id <> c.id WHERE c.id = ? AND "
        "COALESCE(c.is_demo, 0) = 0 AND COALESCE(s.is_demo, 0) = 0 AND " +
            c + " GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]' AND " + c +
            " <> '000000000' AND " + ein_digits("s") + " = " + c + " ORDER BY s.id LIMIT 1",
        {db::Value(company_id)});
    if (!sister)
        return std::nullopt;
    const db::Value to(sister->integer("id"));
    // A mark the sister has of the same return already is the one kept.
    conn.execute("UPDATE OR IGNORE filings SET company_id = ? WHERE company_id = ?",
                 {to, db::Value(company_id)});
    return sister->integer("id");
}

bool remove(db::Connection& conn, std::int64_t company_id) {
    const bool removed = db::in_write_transaction(conn, [&](db::Transaction& tx) {
        // The company's employees can no longer sign in to see their pay: their sign-ins stay
        // (with the employee they belonged to) but are turned off with the company.
        tx.execute("UPDATE app_users SET active=0 WHERE role='employee' AND employee_id IN "
                   "(SELECT id FROM employees WHERE company_id=?)",
                   {db::Value(company_id)});
        hand_on_marks(conn, company_id);
        // One statement: every other row of the company goes through ON DELETE CASCADE.
        return tx.execute("DELETE FROM companies WHERE id = ?", {db::Value(company_id)}) > 0;
    });
    // Also what a caller left pending on the connection, as ever.
    conn.commit();
    return removed;
}

} // namespace tw::companies
