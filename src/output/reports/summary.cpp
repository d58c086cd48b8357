/*
 * Builds the withholding summary and the paycheck list from a single read of the span. read_paid
 * returns the rows in display order, sums_of adds them per person, per month and in all, and the
 * section builders lay out those sums as tables. Since every section of the summary starts from
 * the same rows, its tables describe the same paychecks. Figures are added as stored and rounded
 * only once a sum is complete: to four places in the totals, then to cents where figures are
 * combined or totalled.
 */
#include "output/reports/summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/ytd.hpp"
#include "output/figures/totals.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::reports {

namespace {

constexpr const char* PRIOR_NOTE =
    "Pay before Tallyworth is entered as monthly totals without net pay: its Net is what is left "
    "of its gross after its taxes and deductions.";
constexpr const char* OLD_PROGRAM_NOTE =
    "Paychecks marked (old program) were paid by your old payroll program and uploaded into "
    "Tallyworth as past payrolls.";

// A totals row: "TOTAL", the text cells given, then each amount column's sum to the cent.
CellRow totals_row(const std::vector<CellRow>& rows, std::size_t first_amount,
                   std::vector<Cell> leading) {
    CellRow out = std::move(leading);
    // The column count comes from the first row, so every row must be as wide as that one. Without
    // rows there is no count to take: only the leading cells would come back, which is why the
    // callers handle an empty table themselves.
    const std::size_t width = rows.empty() ? 0 : rows.front().size();
    std::vector<double> sums(width > first_amount ? width - first_amount : 0, 0.0);
    for (const auto& row : rows)
        for (std::size_t i = first_amount; i < row.size(); ++i)
            if (const double* v = std::get_if<double>(&row[i]))
                sums[i - first_amount] += *v;
    // Rounded after adding, not before, so fractions of a cent in the rows count towards the
    // total.
    for (double s : sums)
        out.emplace_back(rounding::r2(s));
    return out;
}

// The totals row of a table without rows. The caller passes the number of amount columns, which
// must match its headings: 9 of the 10 columns for employee withholding, 5 of the 6 for employer
// taxes.
CellRow zero_totals(std::size_t amounts) {
    CellRow out{std::string("TOTAL")};
    for (std::size_t i = 0; i < amounts; ++i)
        out.emplace_back(0.0);
    return out;
}

// One row a person, in the order given. Additional Medicare has its own column here, while the
// paycheck list adds it to Medicare, so the two Medicare columns can differ for the same pay.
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

// The employer's side of the same people. Total ER is added across the row: 62.00 + 14.50 + 6.00 +
// 27.00 gives 109.50.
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

// Works from the totals of the whole span, not from the rows of the tables per person. A tax that
// only one side pays has 0.00 in the other side's column, so each row still adds across.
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
    // The two totals must name the same taxes as the rows above: a tax added as a row but not here
    // would be missing from TOTAL. The grand total adds these two rounded figures, so the row adds
    // across to the cent.
    const double ee_total = rounding::r2(fit + ss + med + addl + mi + city);
    const double er_total = rounding::r2(er_ss + er_med + futa + suta);
    s.totals = CellRow{std::string("TOTAL"), ee_total, er_total, rounding::r2(ee_total + er_total),
                       std::string()};
    return s;
}

// Puts both sides' shares of Social Security and of Medicare in one column each, unlike the tables
// per person. Months come in the order given, and a month without pay has no row.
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
    // A recorded check number wins over the amounts. Number 1042 with 300.00 deposited reads
    // "check #1042 + direct deposit"; two checks read "check #1042, 1043". With no number and no
    // money either way the result is empty.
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

// The pay-line figures the summary shows, in the order of Paid::figures.
constexpr std::array<const char*, 17> FIGURES{
    "gross",    "fit",      "ss",         "medicare",    "addl_medicare", "mi_tax",
    "city_tax", "net",      "er_ss",      "er_medicare", "futa",          "suta",
    "ded_401k", "ded_403b", "ded_simple", "ded_125",     "ded_hsa"};

// Finds a figure's place in FIGURES, so callers needn't know the order. A name not listed there is
// a mistake in the code, not in the data, hence the logic_error.
std::size_t figure(std::string_view name) {
    for (std::size_t i = 0; i < FIGURES.size(); ++i)
        if (name == FIGURES[i])
            return i;
    throw std::logic_error("not a summary figure");
}

using Figures = std::array<double, FIGURES.size()>;

// One finished paycheck of the span, or one row of pay before this program.
struct Paid {
    // ISO text: its first seven characters are the month, and sorting it as text sorts by date.
    std::string pay_date;
    bool prior = false, old_program = false;
    std::int64_t employee_id = 0;
    std::string first_name, last_name, employee_number;
    std::string check_no; // the checks in force, in number order
    double check_amount = 0, dd_amount = 0;
    // Indexed like FIGURES; use figure() to turn a name into an index.
    Figures figures{};
};

// Every paycheck of the company's finished payrolls (every run type) and every row of pay before
// this program with a pay date in the span, in the list's order: by pay date and name, this
// program's before pay before it, then payroll and line. One pass over the lines, one over
// their checks.
std::vector<Paid> read_paid(db::Connection& conn, std::int64_t cid, const std::string& start,
                            const std::string& end) {
    // The two halves of a UNION ALL must give the same columns in the same order. The names in the
    // first half become the names of the result, which the ORDER BY relies on, so the second half
    // needs no aliases.
    std::string lines = "SELECT r.pay_date AS pay_date, COALESCE(NULLIF(r.run_type,''),'regular') "
                        "AS run_type, 0 AS is_prior";
    std::string before = "SELECT pl.pay_date, 'regular', 1";
    // Adds the figures to both halves in one loop, so they stay in step with each other and with
    // the positions read below.
    for (const char* f : FIGURES) {
        lines += fmt::format(", pl.{0} AS {0}", f);
        before += fmt::format(", pl.{}", f);
    }
    // The inner SELECT sorts the check numbers before GROUP_CONCAT joins them. Only issued checks
    // are named, and the subquery keeps a paycheck with several checks on one row, where a join
    // would repeat it and count its pay more than once.
    lines += ", pl.dd_amount AS dd_amount, pl.check_amount AS check_amount, e.id AS "
             "employee_id, e.first_name AS first_name, e.last_name AS last_name, "
             "e.employee_number AS employee_number, (SELECT GROUP_CONCAT(n, ', ') FROM (SELECT "
             "c.check_number AS n FROM checks c WHERE c.line_id = pl.id AND c.status = "
             "'issued' ORDER BY c.check_number, c.id)) AS check_no, r.id AS run_id, pl.id AS "
             "line_id FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id JOIN employees e "
             "ON e.id = "
             "pl.employee_id WHERE r.company_id = ? AND r.status = 'final' AND r.pay_date "
             "BETWEEN ? AND ?";
    // Zeros and a NULL stand in for the payment amounts, check numbers, run and line ids, to match
    // the first half's columns. The is_prior = 1 filter matters: this program's own lines already
    // come from the first half and would otherwise be counted twice.
    before += ", 0, 0, e.id, e.first_name, e.last_name, e.employee_number, NULL, 0, 0 FROM " +
              engine::all_lines_sql() +
              " pl JOIN employees e ON e.id = pl.employee_id WHERE pl.is_prior = 1 AND "
              "pl.company_id = ? AND pl.pay_date BETWEEN ? AND ?";
    // Company, start and end are bound twice, once for each half, in the order of the question
    // marks.
    const db::Rows rows =
        conn.query(lines + " UNION ALL " + before +
                       " ORDER BY pay_date, last_name, first_name, is_prior, run_id, line_id",
                   {cid, start, end, cid, start, end});
    if (rows.empty())
        return {};

    // Read by position, in the select list's order: thousands of rows of some twenty figures.
    const auto number = [](const db::Row& r, std::size_t i) {
        // A value that is missing, NaN or infinite counts as 0; a single NaN would otherwise turn
        // every sum it enters into NaN.
        const auto v = db::value_number(r[i]);
        return v && std::isfinite(*v) ? *v : 0.0;
    };
    const auto text = [](const db::Row& r, std::size_t i) { return db::value_text(r[i]); };
    // The first column after the figures: 3 leading columns plus 17 figures make 20. So dd_amount
    // is at 20, check_amount at 21, the employee id at 22 and the check numbers at 26. The run and
    // line ids that follow serve only the sort. A column added to the query must move these
    // positions too.
    constexpr std::size_t after = 3 + FIGURES.size();
    std::vector<Paid> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        Paid p;
        p.pay_date = text(r, 0);
        p.prior = number(r, 2) != 0;
        // The run type "imported" marks a paycheck of the old program; a row of earlier pay is
        // never marked so.
        p.old_program = !p.prior && text(r, 1) == "imported";
        for (std::size_t i = 0; i < FIGURES.size(); ++i)
            p.figures[i] = number(r, 3 + i);
        p.dd_amount = number(r, after);
        p.check_amount = number(r, after + 1);
        const auto* id = std::get_if<std::int64_t>(&r[after + 2]);
        p.employee_id = id ? *id : 0;
        p.first_name = text(r, after + 3);
        p.last_name = text(r, after + 4);
        p.employee_number = text(r, after + 5);
        p.check_no = text(r, after + 6);
        out.push_back(std::move(p));
    }
    return out;
}

// A sum of paychecks as the totals give it, to four places.
std::map<std::string, double> to_four_places(const Figures& sums) {
    // Keyed by figure name, because the totals are asked for by name.
    std::map<std::string, double> out;
    for (std::size_t i = 0; i < FIGURES.size(); ++i)
        out[FIGURES[i]] = rounding::half_even_on_binary(sums[i], 4);
    return out;
}

void add(Figures& into, const Figures& figures) {
    for (std::size_t i = 0; i < figures.size(); ++i)
        into[i] += figures[i];
}

// The paychecks summed per employee (by last, then first name), per month (ascending) and in
// all, as by_employee, totals_by_month and totals would give them.
struct Sums {
    std::vector<EmployeeTotals> people;
    std::vector<Totals> months;
    Totals whole;
};

// Adds each row to its person, its month and the whole in one pass. The whole is summed from the
// paychecks themselves, not from the rounded sums of people or months.
Sums sums_of(const std::vector<Paid>& paid) {
    struct Person {
        // Points into `paid`, which therefore must not change while the sums are made. The
        // person's name and number are copied from this first row.
        const Paid* first = nullptr;
        Figures sums{};
    };
    // Keyed by id, so two people with the same name stay apart.
    std::map<std::int64_t, Person> people;
    std::map<std::string, Figures> months;
    Figures whole{};
    Sums out;
    for (const Paid& p : paid) {
        Person& person = people[p.employee_id];
        if (!person.first)
            person.first = &p;
        add(person.sums, p.figures);
        // "2025-03-14" goes under "2025-03"; the map then yields the months in ascending order.
        add(months[p.pay_date.substr(0, 7)], p.figures);
        add(whole, p.figures);
        // Counts only this program's paychecks, old-program ones included: a row of earlier pay is
        // a monthly total, not a paycheck.
        if (!p.prior)
            ++out.whole.line_count;
    }
    for (const auto& [id, person] : people) {
        EmployeeTotals t;
        t.employee_id = id;
        t.first_name = person.first->first_name;
        t.last_name = person.first->last_name;
        t.employee_number = person.first->employee_number;
        for (const auto& [f, v] : to_four_places(person.sums))
            t.sums.emplace_back(f, v);
        out.people.push_back(std::move(t));
    }
    // People with the same name keep the order of their ids, which the map gave, so the list comes
    // out the same each time.
    std::stable_sort(out.people.begin(), out.people.end(), [](const auto& a, const auto& b) {
        return std::tie(a.last_name, a.first_name) < std::tie(b.last_name, b.first_name);
    });
    for (const auto& [month, sums] : months) {
        Totals t;
        t.group = month;
        t.sums = to_four_places(sums);
        out.months.push_back(std::move(t));
    }
    out.whole.sums = to_four_places(whole);
    // Everyone with a row in the span, including people who have only pay before this program.
    out.whole.emp_count = static_cast<std::int64_t>(people.size());
    return out;
}

// Adds nothing for an empty list, which also means totals_row below has at least one row to take
// its width from.
void add_paycheck_rows(const std::vector<Paid>& paid, Report& rep) {
    if (paid.empty())
        return;
    Section s;
    s.heading = "Each paycheck";
    s.columns = {"Pay date", "Employee",      "Paid by", "Gross",   "Fed WH",
                 "SS (EE)",  "Medicare (EE)", "MI WH",   "City WH", "Net"};
    bool old_program = false;
    const auto fig = [](const Paid& p, const char* name) { return p.figures[figure(name)]; };
    for (const Paid& p : paid) {
        std::string date = p.pay_date;
        std::string how;
        if (p.prior) {
            date += " (pay before Tallyworth)";
            how = "monthly total";
        } else if (p.old_program) {
            date += " (old program)";
            how = "old program";
            old_program = true;
        } else {
            how = paid_by(p.check_no, p.check_amount, p.dd_amount);
        }
        // The Medicare column holds Medicare and Additional Medicare together. The first three
        // cells are text, so the amounts start at column 3.
        s.rows.push_back({std::move(date), name(p.last_name, p.first_name, p.employee_number),
                          std::move(how), fig(p, "gross"), fig(p, "fit"), fig(p, "ss"),
                          rounding::r2(fig(p, "medicare") + fig(p, "addl_medicare")),
                          fig(p, "mi_tax"), fig(p, "city_tax"), fig(p, "net")});
    }
    const std::size_t n = s.rows.size();
    // Three leading cells fill the text columns, keeping the sums under their amounts. The middle
    // one counts every row listed, rows of earlier pay included.
    s.totals = totals_row(s.rows, 3,
                          {std::string("TOTAL"),
                           text::counted(static_cast<long long>(n), "paycheck"), std::string()});
    rep.sections.push_back(std::move(s));
    // One note however many old-program paychecks there are.
    if (old_program)
        rep.notes.emplace_back(OLD_PROGRAM_NOTE);
}

} // namespace

// Gives the list alone to a report built elsewhere. It adds the old-program note where needed but
// not the one about earlier pay's net.
void paycheck_rows(db::Connection& conn, const db::Row& company, const std::string& start,
                   const std::string& end, Report& rep) {
    const db::ReadSnapshot one_state(conn);
    add_paycheck_rows(read_paid(conn, company.integer("id"), start, end), rep);
}

Report withholding_summary(db::Connection& conn, const db::Row& company, const std::string& start,
                           const std::string& end, const std::string& label) {
    // Held until the function returns, so all that is read for the report comes from one state of
    // the data.
    const db::ReadSnapshot one_state(conn);
    Report rep = base(company, "Payroll Tax Withholding Summary",
                      fmt::format("{}  ({} to {}, by pay date)", label, start, end));
    // The company's own paychecks alone, never its employer group's: nobody is merged across
    // companies. Every figure below comes from this one read of the span.
    const std::vector<Paid> paid = read_paid(conn, company.integer("id"), start, end);
    const Sums sums = sums_of(paid);
    rep.sections.push_back(employee_withholding(sums.people));
    if (std::any_of(paid.begin(), paid.end(), [](const Paid& p) { return p.prior; }))
        rep.notes.emplace_back(PRIOR_NOTE);
    rep.sections.push_back(employer_taxes(sums.people));
    rep.sections.push_back(summary_by_tax(sums.whole));
    // A span within one month gets no monthly table, which would only repeat the totals. The year
    // is part of the comparison, so 2024-03 to 2025-03 does get one.
    if (start.substr(0, 7) != end.substr(0, 7))
        rep.sections.push_back(by_month(sums.months));
    add_paycheck_rows(paid, rep);
    return rep;
}

} // namespace tw::reports
