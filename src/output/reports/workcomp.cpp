/*
 * Builds the workers' compensation payroll report of one company for a span of pay dates. Pay
 * lines of final runs are summed into one record per employee, which is rounded to the cent and
 * given a class code. Those same records then feed two tables: one grouped by class, where the
 * rate turns payroll into an estimated premium, and one listing the employees by name. Rounding
 * comes before grouping, so both tables add up the same cents. The closing notes depend on whether
 * classes are set up and whether someone fell back to the first one.
 */
#include "output/reports/workcomp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "engine/rules/workcomp.hpp"
#include "store/row_numbers.hpp"

namespace tw::workcomp {

namespace {

using reports::Cell;
using reports::CellRow;
using rounding::r2;

// One employee's figures over the span, summed unrounded and then rounded once.
struct Person {
    std::int64_t id = 0;
    std::string name, code;
    bool set = false; // the employee's own code is one of the classes
    double gross = 0.0, ot = 0.0, tips = 0.0, wc = 0.0;
};

} // namespace

// The floor and the rounding apply to one line at a time, so a line whose credit exceeds its
// premium gives 0 and takes nothing from other lines. With premium 20, regrate pay 5 and credit 10
// the result is 15; with credit 40 it is 0, not -15.
double ot_extra(const OvertimeParts& line) {
    return r2(std::max(0.0, line.ot_premium + line.ot_regrate_pay - line.ot_credit));
}

reports::Report report(db::Connection& conn, const db::Row& company, const std::string& start,
                       const std::string& end) {
    const std::vector<Class> list = classes(company);
    const std::string first_code = list.empty() ? std::string() : list.front().code;
    // Points into `list`, so `list` must stay unchanged for as long as this map is used.
    std::map<std::string, const Class*> by_code;
    for (const auto& c : list)
        by_code.emplace(c.code, &c);

    // Both end dates are included, and runs in any status other than final are left out. The name
    // order here also fixes the order of `people`, which the stable sort below keeps for equal
    // names.
    const auto rows = conn.query(
        "SELECT pl.employee_id, pl.gross, pl.ot_premium, pl.ot_regrate_pay, pl.ot_credit, "
        "pl.tips_cash, pl.tips_charged, e.first_name, e.last_name, e.employee_number, "
        "COALESCE(e.wc_code, '') AS wc FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
        "JOIN employees e ON e.id = pl.employee_id WHERE r.company_id = ? AND r.status = 'final' "
        "AND r.pay_date BETWEEN ? AND ? ORDER BY e.last_name, e.first_name",
        {company.integer("id"), start, end});

    std::vector<Person> people;
    // Maps an employee id to a position in `people`; a position stays good when the vector grows,
    // where a pointer would not.
    std::map<std::int64_t, std::size_t> at;
    for (const auto& row : rows) {
        const std::int64_t id = row.integer("employee_id");
        // The size before the push is the index the new person will get, so the push below must
        // follow whenever `fresh` is true.
        auto [it, fresh] = at.emplace(id, people.size());
        if (fresh) {
            Person p;
            p.id = id;
            p.name = reports::name(row);
            const std::string wc = row.text("wc");
            // A code that is not among the company's classes counts as not set, just like a blank
            // one.
            p.set = by_code.count(wc) != 0;
            // With no classes at all, `first_code` is empty, so everyone lands under the empty
            // code.
            p.code = p.set ? wc : first_code;
            people.push_back(std::move(p));
        }
        Person& p = people[it->second];
        p.gross += row.real("gross");
        p.ot +=
            ot_extra({row.real("ot_premium"), row.real("ot_regrate_pay"), row.real("ot_credit")});
        p.tips += row.real("tips_cash") + row.real("tips_charged");
    }
    for (auto& p : people) {
        p.gross = r2(p.gross);
        p.ot = r2(p.ot);
        p.tips = r2(p.tips);
        // Taken from the rounded parts so that the printed row adds up: 1000.00 gross less 50.00
        // overtime extra and 120.00 tips gives 830.00.
        p.wc = r2(p.gross - p.ot - p.tips);
    }

    reports::Report rep = reports::base(company, "Workers' Compensation Payroll",
                                        fmt::format("{} to {} (by pay date)", start, end));

    // every class in Company Setup's order, then any code that is no class (only the empty one)
    std::vector<std::string> codes;
    for (const auto& c : list)
        codes.push_back(c.code);
    std::set<std::string> others;
    for (const auto& p : people)
        if (!by_code.count(p.code))
            others.insert(p.code);
    codes.insert(codes.end(), others.begin(), others.end());

    reports::Section classes_section{"By class code",
                                     reports::SectionKind::table,
                                     {"Class code", "Covers", "Employees", "Gross pay",
                                      "Overtime extra half", "Tips", "Payroll for workers' comp",
                                      "Rate per $100", "Estimated premium"},
                                     {},
                                     std::nullopt};
    std::int64_t all_people = 0;
    double sum_gross = 0, sum_ot = 0, sum_tips = 0, sum_wc = 0, sum_premium = 0;
    for (const auto& code : codes) {
        // Null for the empty code, which then shows a blank name, a rate of 0 and no premium.
        const Class* c = by_code.count(code) ? by_code.at(code) : nullptr;
        // A class nobody belongs to still gets its row, with zeros.
        std::int64_t n = 0;
        double gross = 0, ot = 0, tips = 0, wc = 0;
        for (const auto& p : people)
            if (p.code == code) {
                ++n;
                gross += p.gross;
                ot += p.ot;
                tips += p.tips;
                wc += p.wc;
            }
        const double rate = c ? c->rate : 0.0;
        const double payroll = r2(wc);
        // The rate is per 100 of payroll, applied to the rounded figure shown: 830.00 at 2.50
        // gives 20.75.
        const double premium = rounding::r2_share(payroll, rate, 100);
        classes_section.rows.push_back({code.empty() ? std::string("(no class code)") : code,
                                        c ? c->name : std::string(), n, r2(gross), r2(ot), r2(tips),
                                        payroll, rate, premium});
        // The totals add the rounded figures of the rows, so the premium total is the sum of the
        // class premiums shown. No single rate applies to it, so its rate cell stays blank.
        all_people += n;
        sum_gross += r2(gross);
        sum_ot += r2(ot);
        sum_tips += r2(tips);
        sum_wc += payroll;
        sum_premium += premium;
    }
    classes_section.totals =
        CellRow{std::string("TOTAL"), std::string(), all_people,    r2(sum_gross),  r2(sum_ot),
                r2(sum_tips),         r2(sum_wc),    std::string(), r2(sum_premium)};
    rep.sections.push_back(std::move(classes_section));

    // by name, character by character, keeping the order of equal names
    std::vector<const Person*> sorted;
    for (const auto& p : people)
        sorted.push_back(&p);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Person* a, const Person* b) { return a->name < b->name; });
    reports::Section employees{"By employee",
                               reports::SectionKind::table,
                               {"Employee", "Class code", "Gross pay", "Overtime extra half",
                                "Tips", "Payroll for workers' comp"},
                               {},
                               std::nullopt};
    double e_gross = 0, e_ot = 0, e_tips = 0, e_wc = 0;
    for (const Person* p : sorted) {
        employees.rows.push_back({p->name, p->code.empty() ? std::string("(none)") : p->code,
                                  p->gross, p->ot, p->tips, p->wc});
        e_gross += p->gross;
        e_ot += p->ot;
        e_tips += p->tips;
        e_wc += p->wc;
    }
    employees.totals =
        CellRow{std::string("TOTAL"), std::string(), r2(e_gross), r2(e_ot), r2(e_tips), r2(e_wc)};
    rep.sections.push_back(std::move(employees));

    rep.notes.push_back(
        "Payroll for workers' comp = gross pay less the extra half of overtime pay and less tips. "
        "Most insurers figure the premium this way; if yours counts the whole overtime pay, use "
        "Gross pay less Tips. Ask the auditor if you are not sure.");
    rep.notes.push_back("Expense reimbursements are never counted (they aren't pay). Owners or "
                        "officers not paid through Tallyworth aren't here.");
    // The missing-classes note comes first and excludes the fallback note, which would otherwise
    // name an empty first class.
    if (list.empty())
        rep.notes.push_back(
            "No class codes are set up yet: add your policy's class codes and rates "
            "in Company Setup (Workers' compensation) to see each class and the "
            "estimated premium.");
    else if (std::any_of(people.begin(), people.end(), [](const Person& p) { return !p.set; }))
        rep.notes.push_back("Employees with no class code on their page are counted in the first "
                            "class (" +
                            first_code + ").");
    // The class is the one on the employee's page now, for the whole span: an auditor comparing
    // with the employer's own records needs to know that a change of class isn't split.
    if (!people.empty())
        rep.notes.push_back(CLASS_TODAY_NOTE);
    return rep;
}

} // namespace tw::workcomp
