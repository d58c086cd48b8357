/*
 * Picks out of the change log the edits to bank numbers that money is sent to or paid from, and
 * words each one for display. The time of the company's latest bank file sets the starting point;
 * one query then matches agency, company and tax bank rows against lists of field names. Those
 * same lists give the labels of the rows found, so a field added to a list is both searched for
 * and named.
 */
#include "output/taxpay/money_changes.hpp"

#include <map>

#include "core/local_time.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::taxpay {

namespace {

// Company Setup's numbers of the company's own accounts that a file for a bank names.
const std::map<std::string, std::string>& company_accounts() {
    static const std::map<std::string, std::string> m = {
        {"ach_offset_routing", "Your account routing number (for the balanced file)"},
        {"ach_offset_account", "Your account number (for the balanced file)"},
        {"fund_gen_routing", "General account routing number"},
        {"fund_gen_account", "General account number"},
        {"fund_pay_routing", "Payroll account routing number"},
        {"fund_pay_account", "Payroll account number"}};
    return m;
}

const std::map<std::string, std::string>& tax_bank_fields() {
    static const std::map<std::string, std::string> m = {
        {"routing", "routing number"},
        {"account", "account number"},
        {"taxpay_bank_id", "The account tax payments are paid from"}};
    return m;
}

// Builds the placeholders of an IN list, so that names are bound and not written into the SQL: 3
// gives "?, ?, ?".
std::string marks(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += i ? ", ?" : "?";
    return out;
}

} // namespace

std::vector<MoneyChange> since_last_file(db::Connection& conn, std::int64_t company_id, int limit) {
    // The history writes the company's local time; the database writes the files' time in UTC.
    db::Value last_file;
    // MAX over no rows still returns a row, holding NULL, so the text is tested too; last_file
    // then stays unset and the query takes its first-file branch.
    if (const auto last = conn.query_one(
            "SELECT MAX(created_at) AS at FROM ach_files WHERE company_id = ?", {company_id});
        last && !db::column_text(*last, "at").empty())
        last_file = local_time::from_utc(db::column_text(*last, "at"));
    // Values are bound by position: this order must match the question marks in the SQL below,
    // from the cutoff to the limit.
    db::Params params{last_file};
    for (const auto& [agency, key] : RECEIVING_FACTS)
        params.emplace_back(key);
    // Less one for the cutoff, already in the list.
    const std::size_t agency_count = params.size() - 1;
    params.emplace_back(company_id);
    for (const auto& [field, label] : company_accounts())
        params.emplace_back(field);
    params.emplace_back(company_id);
    for (const auto& [field, label] : tax_bank_fields())
        params.emplace_back(field);
    params.emplace_back(std::int64_t(limit));
    // Before the company's first file, a number filled in where there was none is setting up,
    // not news.
    const std::string sql =
        "WITH last AS (SELECT ? AS at) "
        "SELECT id, at, who, entity, field, old_value, new_value, note FROM change_log WHERE "
        "((kind = 'agency' AND entity = 'agency' AND field IN (" +
        marks(agency_count) + ")) OR (company_id = ? AND entity = 'company' AND field IN (" +
        marks(company_accounts().size()) +
        ")) OR (company_id = ? AND entity = 'tax_bank' AND field IN (" +
        marks(tax_bank_fields().size()) +
        "))) AND (at >= (SELECT at FROM last) OR ((SELECT at FROM last) IS NULL AND "
        "COALESCE(old_value, '') <> '')) ORDER BY id LIMIT ?";
    std::vector<MoneyChange> out;
    for (const auto& r : conn.query(sql, params)) {
        const std::string entity = db::column_text(r, "entity");
        const std::string field = db::column_text(r, "field");
        // Agency rows and taxpay_bank_id keep the note as their wording. A tax bank's routing row
        // with the note "Main " becomes "Main: routing number".
        std::string what = db::column_text(r, "note");
        // The lookup can't throw, because the query admits only company fields that are keys of
        // this map.
        if (entity == "company")
            what = company_accounts().at(field);
        else if (entity == "tax_bank" && field != "taxpay_bank_id")
            what = text::strip(what) + ": " + tax_bank_fields().at(field);
        out.push_back({db::column_text(r, "at"), db::column_text(r, "who"), what,
                       db::column_text(r, "old_value"), db::column_text(r, "new_value"),
                       r.integer("id")});
    }
    return out;
}

} // namespace tw::taxpay
