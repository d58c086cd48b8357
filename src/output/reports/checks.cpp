/*
 * Turns the checks of the range into table rows while adding up what is outstanding and counting
 * voids, then asks the payroll engine for handwritten paychecks still without a check and warns
 * about those paid in the range. Register and warning come from separate reads, so one read
 * snapshot is opened before either of them.
 */
#include "output/reports/checks.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <vector>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/run/checks.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::reports {

namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale. The status goes through
// here before it is compared, so a stored "void" counts just like "VOID".
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A yes/no column as the stored value's truth: NULL, 0 and empty text are not set.
bool is_set(const db::Row& row, std::string_view column) {
    return row.has(column) && numbers::truthy(db::value_json(row[column]));
}

} // namespace

Report check_register(db::Connection& conn, const db::Row& company, const std::string& start,
                      const std::string& end) {
    db::ReadSnapshot one_state(conn);
    Report r = base(company, "Check Register", fmt::format("{} to {}", start, end));
    // The LEFT JOIN keeps checks that replace nothing; for a reprint it brings in the number of
    // the replaced check. Id settles the order of equal numbers.
    const db::Rows checks = conn.query(
        "SELECT c.*, o.check_number AS reprint_of_num FROM checks c LEFT JOIN checks o ON "
        "o.id=c.reprint_of WHERE c.company_id=? AND c.issue_date BETWEEN ? AND ? ORDER BY "
        "c.check_number, c.id",
        {company.integer("id"), start, end});

    Section list{"Checks",
                 SectionKind::table,
                 {"Check #", "Date", "Payee", "Amount", "Status", "Void reason", "Replaces #",
                  "Payroll", "Method"},
                 {},
                 std::nullopt};
    double outstanding = 0.0;
    std::int64_t voided = 0;
    for (const auto& c : checks) {
        const std::string status = upper(db::column_text(c, "status"));
        const double amount = db::number_or_zero(c, "amount");
        // A status other than these two still gets its row but enters neither total.
        if (status == "ISSUED")
            outstanding += amount;
        else if (status == "VOID")
            ++voided;
        list.rows.push_back(
            {db::column_text(c, "check_number"), db::column_text(c, "issue_date"),
             db::column_text(c, "payee"), amount, status, db::column_text(c, "void_reason"),
             db::column_text(c, "reprint_of_num"),
             c.is_null("run_id") ? std::string("deleted") : fmt::format("#{}", c.integer("run_id")),
             std::string(is_set(c, "handwritten") ? "Handwritten" : "Printed")});
    }
    r.sections.push_back(std::move(list));
    Section totals{"Totals", SectionKind::kv, {}, {}, std::nullopt};
    totals.rows.push_back(
        {std::string("Outstanding / issued checks total"), rounding::r2(outstanding), ""});
    totals.rows.push_back({std::string("Voided checks"), std::to_string(voided), ""});
    r.sections.push_back(std::move(totals));

    // The paychecks still without a check go by their payroll's pay date.
    std::size_t unrecorded = 0;
    // A set, so a payroll with several pending paychecks is named once: three in run 12 and one in
    // run 15 give a count of 4 and "#12, #15".
    std::set<std::int64_t> payrolls;
    for (const auto& p : engine::handwritten_pending(conn, company.integer("id"))) {
        // Compared as text, which works because YYYY-MM-DD sorts by day. Both ends of the range
        // are included.
        const std::string pay_date = db::column_text(p.row, "pay_date");
        if (pay_date < start || pay_date > end)
            continue;
        ++unrecorded;
        payrolls.insert(p.row.integer("run_id"));
    }
    if (unrecorded > 0) {
        std::vector<std::string> names;
        for (std::int64_t id : payrolls)
            names.push_back(fmt::format("#{}", id));
        r.notes.push_back(fmt::format("Not yet recorded: {} on {} {}. Record the check numbers "
                                      "(Checks & Deposits) so this register is complete.",
                                      text::counted(unrecorded, "handwritten check"),
                                      names.size() == 1 ? "payroll" : "payrolls",
                                      text::join(names, ", ")));
    }
    return r;
}

} // namespace tw::reports
