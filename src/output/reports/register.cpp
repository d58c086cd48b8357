/*
 * Turns one stored payroll run into a report, adding up and rounding the amounts its lines hold
 * without working out any pay again. payroll_register first gathers the lines and the names kept
 * with them, then goes over the lines several times to fill the sections. The list of names runs
 * parallel to the list of lines, so names[i] belongs to lines[i] in each of those passes. Pay,
 * employer taxes, payment method and tax liability are always shown; holidays, premium,
 * corrections and warnings appear only when they have rows. Totals are taken before a section is
 * moved into the report.
 */
#include "output/reports/register.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/printed.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/holidaypay/rows.hpp"

namespace tw::reports {

namespace {

using json = nlohmann::ordered_json;

const char* const REIMB_NOTE =
    "Reimb. = mileage and other expense reimbursements paid with the check (not wages, not "
    "taxed).";

double num(const db::Row& row, std::string_view field) {
    return db::number_or_zero(row, field);
}

// A totals row: "TOTAL", then each number column's sum rounded once to the cent.
CellRow column_totals(const std::vector<CellRow>& rows, std::size_t width) {
    // Cells that hold text are skipped, so a column of text comes out as 0.00. Each row needs at
    // least `width` cells, because the index is not checked.
    CellRow out{std::string("TOTAL")};
    for (std::size_t c = 1; c < width; ++c) {
        double sum = 0;
        for (const auto& r : rows)
            if (const auto* d = std::get_if<double>(&r[c]))
                sum += *d;
        out.emplace_back(rounding::r2(sum));
    }
    return out;
}

// A kind not listed here is shown as stored, so a new one still appears in the report.
std::string holiday_kind(const std::string& kind) {
    if (kind == "off")
        return "Day off";
    if (kind == "worked")
        return "Worked (premium)";
    if (kind == "payout_floating")
        return "Personal days paid out";
    return kind;
}

// "%g" of the multiplier: 1.5 is "1.5x", 2.0 is "2x".
std::string multiplier_text(double m) {
    return fmt::format("{:g}x", m);
}

// Text is taken out directly because dump() would put quotation marks round it. Other values
// appear as JSON, so the number 5 gives "5".
std::string json_text(const json& v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return "";
    return v.dump();
}

// A number written as text, such as "12.50", counts as 0 here.
double json_number(const json& v) {
    return v.is_number() ? v.get<double>() : 0.0;
}

} // namespace

Report payroll_register(db::Connection& conn, const db::Row& company, std::int64_t run_id) {
    const db::ReadSnapshot one_state(conn);
    auto run = engine::get_run(conn, run_id);
    // A run of another company gets the same exception as one that doesn't exist, so a run number
    // alone never opens another company's payroll.
    if (!run || run->integer("company_id") != company.integer("id"))
        throw std::out_of_range("no such payroll");
    // An empty type counts as a regular run. Only "imported" changes the report: it alters the
    // subtitle and the tax table row.
    const std::string type = run->text("run_type").empty() ? "regular" : run->text("run_type");
    const bool old_program = type == "imported";
    // Each check's employee and the company as its line keeps them: a name, number or company
    // name changed since never reaches a payroll already paid.
    const auto lines = engine::run_lines(conn, run_id);
    const auto printed = engine::printed_lines(conn, run_id);
    std::vector<std::string> names;
    std::map<std::int64_t, std::string> name_of; // by employee, for the holiday rows
    for (const auto& l : lines) {
        const auto p = printed.find(l.row.integer("id"));
        const engine::Printed::Employee none;
        // A line without kept details takes its name from an empty record. The reference is good
        // only within this pass, so the names are copied out as text.
        const engine::Printed::Employee& who = p == printed.end() ? none : p->second.employee;
        names.push_back(name(who.last_name, who.first_name, who.employee_number));
        // The holiday rows go by employee and not by line, so they need this second list, without
        // the employee number. With two lines for one employee, emplace keeps the first.
        name_of.emplace(l.row.integer("employee_id"), name(who.last_name, who.first_name, ""));
    }
    // Works on a copy, so the caller's row keeps its present name and address.
    db::Row firm = company;
    if (!printed.empty()) {
        // One heading serves the whole report, so the company details of the first printed entry
        // stand for the run.
        const engine::Printed::Company& c = printed.begin()->second.company;
        const std::array<std::pair<const char*, const std::string*>, 5> kept{
            {{"name", &c.name},
             {"address", &c.address},
             {"city", &c.city},
             {"state", &c.state},
             {"zip", &c.zip}}};
        // Replaces only columns the row already has, so a row read with fewer columns gains none.
        for (const auto& [column, value] : kept)
            if (firm.has(column))
                firm.at(column) = *value;
    }

    Report rep = base(firm, "Payroll Register",
                      fmt::format("Run #{}  |  Period {} to {}  |  Pay date {}  |  Status: {}{}",
                                  run_id, run->text("period_start"), run->text("period_end"),
                                  run->text("pay_date"), text::upper(run->text("status")),
                                  old_program ? "  |  Paid by your old payroll program" : ""));

    // Employee pay, with the reimbursement column when any line pays one (even cancelling out).
    const bool reimb = std::any_of(lines.begin(), lines.end(),
                                   [](const auto& l) { return num(l.row, "reimburse") != 0.0; });
    Section pay;
    pay.heading = "Employee pay";
    pay.columns = {"Employee", "Reg Hrs", "OT Hrs",   "Sick Hrs", "Vac Hrs", "Hol Hrs",   "Gross",
                   "Fed WH",   "Soc Sec", "Medicare", "MI WH",    "City WH", "Deductions"};
    // The same flag adds the heading here and the cell in the loop below. Both must go by it, or
    // net pay would slide under the wrong column.
    if (reimb)
        pay.columns.emplace_back("Reimb.");
    pay.columns.emplace_back("Net Pay");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const db::Row& l = lines[i].row;
        CellRow row{names[i]};
        for (const char* f : {"reg_hours", "ot_hours", "sick_hours", "vac_hours", "holiday_hours",
                              "gross", "fit", "ss"})
            row.emplace_back(num(l, f));
        // Additional Medicare is shown inside Medicare.
        row.emplace_back(num(l, "medicare") + num(l, "addl_medicare"));
        for (const char* f : {"mi_tax", "city_tax", "total_deductions"})
            row.emplace_back(num(l, f));
        if (reimb)
            row.emplace_back(num(l, "reimburse"));
        row.emplace_back(num(l, "net"));
        pay.rows.push_back(std::move(row));
    }
    pay.totals = column_totals(pay.rows, pay.columns.size());
    if (reimb)
        rep.notes.emplace_back(REIMB_NOTE);
    rep.sections.push_back(std::move(pay));

    Section er;
    er.heading = "Employer taxes";
    er.columns = {"Employee", "Soc Sec (ER)", "Medicare (ER)", "FUTA", "MI UIA (SUTA)", "Total ER"};
    Section how;
    how.heading = "Payment method";
    how.columns = {"Employee", "Direct deposit", "Paper check"};
    // These sums stay unrounded through the loop and are rounded once in the liability section.
    // The employer total of each employee is rounded by itself.
    double liab = 0, mi = 0, city = 0, futa = 0, suta = 0;
    std::set<std::string> versions;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const db::Row& l = lines[i].row;
        er.rows.push_back({names[i], num(l, "er_ss"), num(l, "er_medicare"), num(l, "futa"),
                           num(l, "suta"),
                           rounding::r2(num(l, "er_ss") + num(l, "er_medicare") + num(l, "futa") +
                                        num(l, "suta"))});
        how.rows.push_back({names[i], num(l, "dd_amount"), num(l, "check_amount")});
        // The same terms, in the same order, as LIAB_941.
        liab += num(l, "fit") + num(l, "ss") + num(l, "er_ss") + num(l, "medicare") +
                num(l, "er_medicare") + num(l, "addl_medicare");
        mi += num(l, "mi_tax");
        city += num(l, "city_tax");
        futa += num(l, "futa");
        suta += num(l, "suta");
        // The set keeps each version once, in text order, so "v10" comes before "v9".
        versions.insert("v" + db::column_text(l, "tax_table_version"));
    }
    er.totals = column_totals(er.rows, er.columns.size());
    how.totals = column_totals(how.rows, how.columns.size());
    rep.sections.push_back(std::move(er));
    rep.sections.push_back(std::move(how));

    Section owed;
    owed.heading = "Tax liability from this payroll";
    owed.kind = SectionKind::kv;
    const std::string blank;
    // The first five rows are sums over the lines, while the last names the tax table. A run from
    // the old program has its amounts listed too, but no table version is claimed for it.
    owed.rows = {{std::string("Federal 941 deposit liability (FIT + SS + Medicare, both shares)"),
                  rounding::r2(liab), blank},
                 {std::string("Michigan income tax withheld (Form 5080)"), rounding::r2(mi), blank},
                 {std::string("City income tax withheld"), rounding::r2(city), blank},
                 {std::string("FUTA accrued (Form 940)"), rounding::r2(futa), blank},
                 {std::string("Michigan UIA accrued (UIA 1028)"), rounding::r2(suta), blank},
                 {std::string("Tax table used"),
                  old_program ? std::string("none: paid by your old payroll program")
                              : text::join({versions.begin(), versions.end()}, ", "),
                  blank}};
    rep.sections.push_back(std::move(owed));

    const auto holidays = holidays::rows_for_run(conn, run_id);
    if (!holidays.empty()) {
        Section hol;
        hol.heading = "Holidays in this payroll";
        hol.columns = {"Employee", "Holiday", "Date", "Kind", "Hours", "Paid hours / rate", "Why"};
        for (const auto& h : holidays) {
            const std::string kind = db::column_text(h, "kind");
            std::string why = db::column_text(h, "reason");
            // The mark is added to the reason and not put in its place, so the row still says why
            // the holiday was treated as it was.
            if (!db::column_text(h, "flag").empty())
                why += " [check]";
            // An employee with holiday rows but no line in this run gets a blank name, and the row
            // is kept.
            const auto who = name_of.find(h.integer("employee_id"));
            // The sixth column changes meaning with the kind: a worked holiday shows its rate,
            // such as "1.5x", and the others show the number applied.
            hol.rows.push_back({who == name_of.end() ? std::string() : who->second,
                                db::column_text(h, "name"), db::column_text(h, "hdate"),
                                holiday_kind(kind), num(h, "hours"),
                                kind == "worked" ? Cell{multiplier_text(num(h, "multiplier"))}
                                                 : Cell{num(h, "applied")},
                                why});
        }
        rep.sections.push_back(std::move(hol));
    }

    Section premium;
    premium.heading = "Holiday premium and overtime credit";
    premium.columns = {"Employee", "Holiday hrs worked", "Premium", "OT premium covered",
                       "Added to gross"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const db::Row& l = lines[i].row;
        const double prem = num(l, "hol_premium_pay"), credit = num(l, "ot_credit");
        // Skips a line only when both are zero, so a credit without a premium still shows.
        if (prem == 0.0 && credit == 0.0)
            continue;
        // The last figure is the premium less the overtime credit: 60.00 with a credit of 25.00
        // gives 35.00.
        premium.rows.push_back(
            {names[i], num(l, "hol_work_hours"), prem, credit, rounding::r2(prem - credit)});
    }
    if (!premium.rows.empty()) {
        premium.totals = column_totals(premium.rows, premium.columns.size());
        rep.sections.push_back(std::move(premium));
    }

    Section corr;
    corr.heading = "Corrections of earlier checks (in Gross)";
    corr.columns = {"Employee", "Correction", "Amount"};
    Section warn;
    warn.heading = "Warnings";
    warn.columns = {"Employee", "Warning"};
    double corrected = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const json& d = lines[i].detail;
        // The key is tested first because reading a missing key from a constant JSON object is
        // undefined. A value that isn't a list is passed over.
        if (d.contains("corrections") && d["corrections"].is_array())
            for (const auto& c : d["corrections"]) {
                // value() throws on anything but an object, so the type is tested first. Such an
                // entry still gets a row, with blank text and an amount of 0.
                const double amount = c.is_object() ? json_number(c.value("amount", json())) : 0;
                corr.rows.push_back(
                    {names[i], c.is_object() ? json_text(c.value("text", json())) : "", amount});
                corrected += amount;
            }
        if (d.contains("warnings") && d["warnings"].is_array())
            for (const auto& w : d["warnings"])
                warn.rows.push_back({names[i], json_text(w)});
    }
    if (!corr.rows.empty()) {
        // Built by hand because column_totals would print 0.00 under the text column "Correction".
        corr.totals = CellRow{std::string("TOTAL"), std::string(), rounding::r2(corrected)};
        rep.sections.push_back(std::move(corr));
    }
    if (!warn.rows.empty())
        rep.sections.push_back(std::move(warn));
    return rep;
}

} // namespace tw::reports
