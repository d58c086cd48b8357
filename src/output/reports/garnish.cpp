/*
 * Builds the garnishment report for one company and one span of pay dates: a table of orders with
 * totals, a table with one row per withholding, and notes on where payments go. The figures for
 * the orders come ready from garnish::report, while the detail rows are queried here from finished
 * payrolls. The kinds met while filling the first table are collected in a set, and that set later
 * decides which notes are added. All reads happen under one snapshot, so the two tables describe
 * the same state of the database.
 */
#include "output/reports/garnish.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/rules/garnish.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::reports {

namespace {

using rounding::r2;
using json = nlohmann::ordered_json;

// The kinds that get a note of where to send, in the order the notes come.
const std::pair<const char*, const char*> KIND_NOTES[] = {
    {"levy", "IRS levy (Form 668-W): pay the IRS the amount withheld on each payday, to the "
             "address and in the way the levy notice gives, until the IRS sends a release."},
    {"student_loan", "Student loan (wage garnishment order): send each payment to the agency "
                     "named on the order, within the time the order gives, with the employee's "
                     "name and case number."},
    {"creditor", "Creditor garnishment (court order): send each payment to the person named on "
                 "the order within the time the order or writ gives, with the case number."},
    {"other", "Other orders (bankruptcy, state levy and others): send each payment where and "
              "within the time the order or notice gives."},
};

// A value of the table's disbursement unit as it reads in the note; a value it lacks is left
// blank rather than written "None".
std::string misdu_text(const json& misdu, const char* key) {
    // The value must already be an object, which the caller checks before asking for any key. Text
    // is returned as it is, without JSON quotes, and other types are turned into text.
    const auto it = misdu.find(key);
    if (it == misdu.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : json_value::str(*it);
}

// Only the first four characters are examined: "2025-03-01" gives 2025 and passes, while
// "0000-01-01" fails the range test. The length test comes first so that a short text such as
// "202" is not taken for the year 202.
void refuse_without_year(const std::string& start) {
    const auto y = start.size() >= 4 ? numbers::read_int(start.substr(0, 4)) : std::nullopt;
    if (!y || *y < 1 || *y > 9999)
        throw std::invalid_argument("The report's first day must begin with its year.");
}

// A yes/no column as the stored value's truth: NULL, 0 and empty text are not set.
bool is_set(const db::Row& row, std::string_view column) {
    return row.has(column) && numbers::truthy(db::value_json(row[column]));
}

} // namespace

// Throws std::invalid_argument before any database read when the start has no usable year. Both
// ends of the span are included.
Report garnish_report(db::Connection& conn, const db::Row& company, const std::string& start,
                      const std::string& end, const std::string& label) {
    refuse_without_year(start);
    // Held until the function returns, so a payroll finished meanwhile can't appear in the detail
    // rows but be absent from the order totals.
    db::ReadSnapshot one_state(conn);
    const std::int64_t cid = company.integer("id");
    Report r = base(company, "Garnishments", label);
    const std::vector<garnish::ReportRow> orders = garnish::report(conn, cid, start, end);

    Section list{"Orders",
                 SectionKind::table,
                 {"Employee", "SSN", "Kind", "Name", "Case", "Pay to", "Paychecks", "Withheld",
                  "Balance left", "Status"},
                 {},
                 std::nullopt};
    std::set<std::string> kinds;
    std::int64_t checks = 0;
    double withheld = 0.0;
    for (const auto& o : orders) {
        const std::string kind = db::column_text(o.order, "kind");
        kinds.insert(kind);
        // A missing balance reads as 0 and so gives a blank cell. With a balance of 1000, 400
        // taken in all and 150 of it in this span, the row shows 150 withheld and 600 left.
        const double balance = db::number_or_zero(o.order, "balance");
        // What is left after everything finished payrolls withheld, later ones included; an
        // order without a balance (ongoing support) has none left.
        const Cell left = balance > 0 ? Cell(r2(balance - o.taken_all)) : Cell(std::string());
        // Rounded before it is summed, so the total agrees with the rows as printed.
        const double taken = r2(o.taken);
        checks += o.checks;
        withheld += taken;
        list.rows.push_back({name(o.last_name, o.first_name, ""), mask_ssn(o.ssn),
                             garnish::kind_label(kind), db::column_text(o.order, "name"),
                             db::column_text(o.order, "case_number"),
                             db::column_text(o.order, "payee"), std::int64_t{o.checks}, taken, left,
                             std::string(is_set(o.order, "active") ? "Active" : "Stopped")});
    }
    // The ten cells must stay in step with the ten column headings. The paycheck figure adds up
    // the orders' own counts, so a paycheck counted under two orders counts twice. Rounding the
    // sum again removes floating-point drift.
    list.totals = CellRow{std::string("TOTAL"), "", "", "", "", "", checks, r2(withheld), "", ""};
    r.sections.push_back(std::move(list));

    Section detail{"Payment detail (send with each payment)",
                   SectionKind::table,
                   {"Pay date", "Employee", "SSN", "Order", "Case", "Pay to", "Disposable pay",
                    "Ordered", "Withheld", "Note"},
                   {},
                   std::nullopt};
    // Drafts and other unfinished runs are left out by the status test. The closing gl.id keeps
    // the order of rows stable when date, name and order are equal.
    const db::Rows lines = conn.query(
        "SELECT r.pay_date, e.first_name, e.last_name, e.ssn, g.name, g.case_number, g.payee, "
        "gl.disposable, gl.wanted, gl.amount, gl.note FROM garnish_lines gl JOIN garnishments g "
        "ON g.id=gl.garnishment_id JOIN pay_lines pl ON pl.id=gl.pay_line_id JOIN payroll_runs "
        "r ON r.id=pl.run_id JOIN employees e ON e.id=pl.employee_id WHERE r.company_id=? AND "
        "r.status='final' AND r.pay_date BETWEEN ? AND ? ORDER BY r.pay_date, e.last_name, g.id, "
        "gl.id",
        {cid, start, end});
    // "Ordered" is the wanted amount and "Withheld" the amount actually taken, so the two can
    // differ on one row.
    for (const auto& l : lines)
        detail.rows.push_back(
            {db::column_text(l, "pay_date"),
             name(db::column_text(l, "last_name"), db::column_text(l, "first_name"), ""),
             mask_ssn(db::column_text(l, "ssn")), db::column_text(l, "name"),
             db::column_text(l, "case_number"), db::column_text(l, "payee"),
             r2(db::number_or_zero(l, "disposable")), r2(db::number_or_zero(l, "wanted")),
             r2(db::number_or_zero(l, "amount")), db::column_text(l, "note")});
    r.sections.push_back(std::move(detail));

    if (kinds.count("support")) {
        // The span's paychecks' table: the address their withholding was sent to.
        const json data = tt_for_span(conn, {cid}, start, end).data;
        // The pointer leads into `data`, which is why the table is kept in a local variable while
        // the note is built. A missing or empty entry adds no note here.
        const json* misdu = json_value::member_at(data, {"garnishment", "misdu"});
        if (misdu && misdu->is_object() && !misdu->empty())
            r.notes.push_back(fmt::format("Child support: send to {}, {} ({}). {}",
                                          misdu_text(*misdu, "name"), misdu_text(*misdu, "address"),
                                          misdu_text(*misdu, "web"), misdu_text(*misdu, "note")));
    }
    r.notes.push_back("Send each support payment to MiSDU, PO Box 30350, Lansing, MI 48909-7850, "
                      "within 3 days of the withholding, with the Remittance ID (Michigan DHS Pub "
                      "95). Tallyworth does not send garnishment payments.");
    // Walks the list of notes rather than the set, whose alphabetical order would put creditor
    // before levy. Each note appears once, however many orders share its kind.
    for (const auto& [kind, note] : KIND_NOTES)
        if (kinds.count(kind))
            r.notes.push_back(note);
    // Both tables are still in the report in this case, the first with a total row of zeros.
    if (orders.empty())
        r.notes.push_back("No garnishments entered. Add them on the employee's page.");
    return r;
}

} // namespace tw::reports
