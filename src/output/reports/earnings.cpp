/*
 * Checks that the employee belongs to the company, reads the year's finished pay lines and turns
 * each into one table row. Reimbursements wait beside the rows until it is known whether the year
 * has any, so their column has to go in before the totals are summed.
 */
#include "output/reports/earnings.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::reports {

namespace {

using rounding::r2;

constexpr const char* OLD_PROGRAM = " (old program)";
// Counted from 0, index 9 is "Net" among the ten starting headings, so an insert there pushes it
// to 10. A heading added or removed before "Net" changes this number too.
constexpr std::size_t REIMB_AT = 9; // "Reimb." goes between "Deductions" and "Net"

} // namespace

Report earnings_record(db::Connection& conn, const db::Row& company, std::int64_t employee_id,
                       int year) {
    db::ReadSnapshot one_state(conn);
    const auto emp = conn.query_one("SELECT * FROM employees WHERE id=? AND company_id=?",
                                    {employee_id, company.integer("id")});
    if (!emp)
        throw UnknownReport("No such employee in this company.");
    const std::string num = text::strip(db::column_text(*emp, "employee_number"));
    Report r = base(company, "Employee Earnings Record",
                    fmt::format("{} {}{}  |  {}", db::column_text(*emp, "first_name"),
                                db::column_text(*emp, "last_name"),
                                num.empty() ? std::string() : "  (#" + num + ")", year));

    const auto [first, last] = year_range(year);
    // The lines are picked by employee alone; the company was settled by the lookup above. Two
    // checks of one payday keep the order of their runs, then of their lines.
    const db::Rows lines = conn.query(
        "SELECT r.pay_date, r.run_type, pl.* FROM pay_lines pl JOIN payroll_runs r ON "
        "r.id=pl.run_id WHERE pl.employee_id=? AND r.status='final' AND r.pay_date BETWEEN ? "
        "AND ? ORDER BY r.pay_date, r.id, pl.id",
        {employee_id, first, last});

    Section s{"Pay history",
              SectionKind::table,
              {"Pay date", "Hours", "Gross", "Fed WH", "SS", "Medicare", "MI WH", "City WH",
               "Deductions", "Net"},
              {},
              std::nullopt};
    std::vector<double> reimb;
    bool any_reimb = false, any_old = false;
    for (const auto& l : lines) {
        auto n = [&](const char* column) { return db::number_or_zero(l, column); };
        const bool old = db::column_text(l, "run_type") == "imported";
        any_old = any_old || old;
        // The first cell is text and the rest must be doubles, since the totals loop reads them
        // with std::get<double>, which throws on any other type.
        s.rows.push_back({db::column_text(l, "pay_date") + (old ? OLD_PROGRAM : ""),
                          n("reg_hours") + n("ot_hours"), n("gross"), n("fit"), n("ss"),
                          r2(n("medicare") + n("addl_medicare")), n("mi_tax"), n("city_tax"),
                          n("total_deductions"), n("net")});
        reimb.push_back(n("reimburse"));
        any_reimb = any_reimb || reimb.back() != 0.0;
    }
    if (any_reimb) {
        // The heading and every row shift together; reimb holds one amount per row in the same
        // order, so index i matches.
        s.columns.insert(s.columns.begin() + REIMB_AT, "Reimb.");
        for (std::size_t i = 0; i < s.rows.size(); ++i)
            s.rows[i].insert(s.rows[i].begin() + REIMB_AT, reimb[i]);
        r.notes.push_back("Reimb. = mileage and other expense reimbursements paid with the check "
                          "(not wages, not taxed).");
    }
    CellRow totals{std::string("TOTAL")};
    // Starts at 1 to skip the date text. A year without paychecks totals 0 in each column.
    for (std::size_t c = 1; c < s.columns.size(); ++c) {
        double sum = 0.0;
        for (const auto& row : s.rows)
            sum += std::get<double>(row[c]);
        totals.emplace_back(r2(sum));
    }
    s.totals = std::move(totals);
    r.sections.push_back(std::move(s));
    if (any_old)
        r.notes.push_back("Checks marked (old program) were paid by your old payroll program and "
                          "uploaded as past payrolls; they count in every total and tax form like "
                          "Tallyworth's own checks.");
    return r;
}

} // namespace tw::reports
