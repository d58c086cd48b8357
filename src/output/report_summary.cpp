#include "output/report_summary.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/rounding.hpp"
#include "engine/base/ytd.hpp"
#include "output/report_totals.hpp"
#include "store/row_numbers.hpp"

namespace tw::reports {

namespace {

constexpr const char* PRIOR_NOTE =
    "Pay before Tallyworth is entered as monthly totals without net pay, so Net doesn't include "
    "it.";
constexpr const char* OLD_PROGRAM_NOTE =
    "Paychecks marked (old program) were paid by your old payroll program and uploaded into "
    "Tallyworth as past payrolls.";

// A totals row: "TOTAL", the text cells given, then each amount column's sum to the cent.
CellRow totals_row(const std::vector<CellRow>& rows, std::size_t first_amount,
                   std::vector<Cell> leading) {
    CellRow out = std::move(leading);
    const std::size_t width = rows.empty() ? 0 : rows.front().size();
    std::vector<double> sums(width > first_amount ? width - first_amount : 0, 0.0);
    for (const auto& row : rows)
        for (std::size_t i = first_amount; i < row.size(); ++i)
            if (const double* v = std::get_if<double>(&row[i]))
                sums[i - first_amount] += *v;
    for (double s : sums)
        out.emplace_back(rounding::r2(s));
    return out;
}

CellRow zero_totals(std::size_t amounts) {
    CellRow out{std::string("TOTAL")};
    for (std::size_t i = 0; i < amounts; ++i)
        out.emplace_back(0.0);
    return out;
}

Section employee_withholding(const std::vector<EmployeeTotals>& people) {
    Section s;
    s.heading = "Employee withholding";
    s.columns = {"Employee",      "Gross", "Fed WH",  "SS (EE)",     "Medicare (EE)",
                 "Addl Medicare", "MI WH", "City WH", "Pre-tax Ded", "Net"};
    for (const auto& p : people) {
        double pretax = 0.0;
        for (const auto& f : PRETAX_DED)
            pretax += p.get(f); // a figure not asked for or empty counts 0
        s.rows.push_back({name(p.last_name, p.first_name, p.employee_number), p.get("gross"),
                          p.get("fit"), p.get("ss"), p.get("medicare"), p.get("addl_medicare"),
                          p.get("mi_tax"), p.get("city_tax"), rounding::r2(pretax), p.get("net")});
    }
    s.totals = s.rows.empty() ? zero_totals(9) : totals_row(s.rows, 1, {std::string("TOTAL")});
    return s;
}

Section employer_taxes(const std::vector<EmployeeTotals>& people) {
    Section s;
    s.heading = "Employer taxes";
    s.columns = {"Employee", "SS (ER)", "Medicare (ER)", "FUTA", "MI UIA", "Total ER"};
    for (const auto& p : people) {
        const double er_ss = p.get("er_ss"), er_med = p.get("er_medicare"), futa = p.get("futa"),
                     suta = p.get("suta");
        s.rows.push_back({name(p.last_name, p.first_name, p.employee_number), er_ss, er_med, futa,
                          suta, rounding::r2(er_ss + er_med + futa + suta)});
    }
    s.totals = s.rows.empty() ? zero_totals(5) : totals_row(s.rows, 1, {std::string("TOTAL")});
    return s;
}

Section summary_by_tax(const Totals& t) {
    Section s;
    s.heading = "Summary by tax";
    s.columns = {"Tax", "Employee withheld", "Employer paid", "Total", "Paid to"};
    const double fit = t.get("fit"), ss = t.get("ss"), er_ss = t.get("er_ss"),
                 med = t.get("medicare"), er_med = t.get("er_medicare"),
                 addl = t.get("addl_medicare"), futa = t.get("futa"), mi = t.get("mi_tax"),
                 city = t.get("city_tax"), suta = t.get("suta");
    const auto row = [&s](const char* tax, double ee, double er, double total, const char* to) {
        s.rows.push_back({std::string(tax), ee, er, total, std::string(to)});
    };
    row("Federal income tax", fit, 0.0, fit, "IRS (Form 941)");
    row("Social Security", ss, er_ss, rounding::r2(ss + er_ss), "IRS (Form 941)");
    row("Medicare", med, er_med, rounding::r2(med + er_med), "IRS (Form 941)");
    row("Additional Medicare", addl, 0.0, addl, "IRS (Form 941)");
    row("FUTA", 0.0, futa, futa, "IRS (Form 940)");
    row("Michigan income tax", mi, 0.0, mi, "MI Treasury (5080/5081)");
    row("City income tax", city, 0.0, city, "City / MI Treasury");
    row("Michigan UIA (SUTA)", 0.0, suta, suta, "MI UIA (UIA 1028)");
    const double ee_total = rounding::r2(fit + ss + med + addl + mi + city);
    const double er_total = rounding::r2(er_ss + er_med + futa + suta);
    s.totals = CellRow{std::string("TOTAL"), ee_total, er_total, rounding::r2(ee_total + er_total),
                       std::string()};
    return s;
}

Section by_month(const std::vector<Totals>& months) {
    Section s;
    s.heading = "By month";
    s.columns = {"Month", "Gross",   "Fed WH", "SS (EE+ER)", "Medicare (EE+ER+Addl)",
                 "MI WH", "City WH", "FUTA",   "MI UIA"};
    for (const auto& m : months)
        s.rows.push_back(
            {m.group, m.get("gross"), m.get("fit"), rounding::r2(m.get("ss") + m.get("er_ss")),
             rounding::r2(m.get("medicare") + m.get("er_medicare") + m.get("addl_medicare")),
             m.get("mi_tax"), m.get("city_tax"), m.get("futa"), m.get("suta")});
    return s; // no totals row: the summary by tax holds them
}

// How a paycheck of this program was paid: its checks in force, else the money it sent.
std::string paid_by(const std::string& check_no, double check_amount, double dd_amount) {
    std::string how;
    if (!check_no.empty())
        how = "check #" + check_no;
    else if (check_amount > 0)
        how = "check, number not recorded";
    else if (dd_amount > 0)
        how = "direct deposit";
    if (!check_no.empty() && dd_amount > 0)
        how += " + direct deposit";
    return how;
}

} // namespace

void paycheck_rows(db::Connection& conn, const db::Row& company, const std::string& start,
                   const std::string& end, Report& rep) {
    const std::int64_t cid = company.integer("id");
    // Check numbers come in number order, and rows of one pay date and name keep one order
    // (this program's before pay before it, then payroll and line).
    const std::string sql = fmt::format(
        "SELECT r.pay_date AS pay_date, COALESCE(NULLIF(r.run_type,''),'regular') AS run_type, "
        "0 AS is_prior, pl.gross AS gross, pl.fit AS fit, pl.ss AS ss, pl.medicare AS medicare, "
        "pl.addl_medicare AS addl_medicare, pl.mi_tax AS mi_tax, pl.city_tax AS city_tax, "
        "pl.net AS net, pl.dd_amount AS dd_amount, pl.check_amount AS check_amount, "
        "e.first_name AS first_name, e.last_name AS last_name, "
        "e.employee_number AS employee_number, "
        "(SELECT GROUP_CONCAT(n, ', ') FROM (SELECT c.check_number AS n FROM checks c "
        "WHERE c.line_id = pl.id AND c.status = 'issued' ORDER BY c.check_number, c.id)) "
        "AS check_no, r.id AS run_id, pl.id AS line_id "
        "FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
        "JOIN employees e ON e.id = pl.employee_id "
        "WHERE r.company_id = ? AND r.status = 'final' AND r.pay_date BETWEEN ? AND ? "
        "UNION ALL "
        "SELECT pl.pay_date, 'regular', 1, pl.gross, pl.fit, pl.ss, pl.medicare, "
        "pl.addl_medicare, pl.mi_tax, pl.city_tax, pl.net, 0, 0, e.first_name, e.last_name, "
        "e.employee_number, NULL, 0, 0 FROM {} pl JOIN employees e ON e.id = pl.employee_id "
        "WHERE pl.is_prior = 1 AND pl.company_id = ? AND pl.pay_date BETWEEN ? AND ? "
        "ORDER BY 1, 15, 14, 3, 18, 19",
        engine::all_lines_sql());
    const db::Rows rows = conn.query(sql, {cid, start, end, cid, start, end});
    if (rows.empty())
        return;
    Section s;
    s.heading = "Each paycheck";
    s.columns = {"Pay date", "Employee",      "Paid by", "Gross",   "Fed WH",
                 "SS (EE)",  "Medicare (EE)", "MI WH",   "City WH", "Net"};
    bool old_program = false;
    for (const auto& r : rows) {
        std::string date = db::column_text(r, "pay_date");
        std::string how;
        if (r.integer("is_prior") != 0) {
            date += " (pay before Tallyworth)";
            how = "monthly total";
        } else if (db::column_text(r, "run_type") == "imported") {
            date += " (old program)";
            how = "old program";
            old_program = true;
        } else {
            how = paid_by(db::column_text(r, "check_no"), db::number_or_zero(r, "check_amount"),
                          db::number_or_zero(r, "dd_amount"));
        }
        s.rows.push_back({std::move(date), name(r), std::move(how), db::number_or_zero(r, "gross"),
                          db::number_or_zero(r, "fit"), db::number_or_zero(r, "ss"),
                          rounding::r2(db::number_or_zero(r, "medicare") +
                                       db::number_or_zero(r, "addl_medicare")),
                          db::number_or_zero(r, "mi_tax"), db::number_or_zero(r, "city_tax"),
                          db::number_or_zero(r, "net")});
    }
    const std::size_t n = s.rows.size();
    s.totals = totals_row(
        s.rows, 3,
        {std::string("TOTAL"), fmt::format("{} paycheck{}", n, n == 1 ? "" : "s"), std::string()});
    rep.sections.push_back(std::move(s));
    if (old_program)
        rep.notes.emplace_back(OLD_PROGRAM_NOTE);
}

Report withholding_summary(db::Connection& conn, const db::Row& company, const std::string& start,
                           const std::string& end, const std::string& label) {
    const std::int64_t cid = company.integer("id");
    // The company's own id alone, never its employer group: nobody is merged across companies.
    const Scope scope{cid};
    Report rep = base(company, "Payroll Tax Withholding Summary",
                      fmt::format("{}  ({} to {}, by pay date)", label, start, end));
    const std::vector<EmployeeTotals> people = by_employee(conn, scope, start, end);
    rep.sections.push_back(employee_withholding(people));
    if (!conn.query(fmt::format("SELECT 1 FROM {} pl WHERE pl.company_id = ? AND "
                                "pl.is_prior = 1 AND pl.pay_date BETWEEN ? AND ? LIMIT 1",
                                engine::all_lines_sql()),
                    {cid, start, end})
             .empty())
        rep.notes.emplace_back(PRIOR_NOTE);
    rep.sections.push_back(employer_taxes(people));
    rep.sections.push_back(summary_by_tax(totals(conn, scope, start, end)));
    if (start.substr(0, 7) != end.substr(0, 7))
        rep.sections.push_back(by_month(totals_by_month(conn, scope, start, end)));
    paycheck_rows(conn, company, start, end, rep);
    return rep;
}

} // namespace tw::reports
