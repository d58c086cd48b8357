/*
 * Builds the accountant's workbook as five report records and turns them into an Excel file.
 * workbook_reports reads the pay lines once through read_lines; the register and the "By tax"
 * table add up that list directly, while the deductions and employer cost sheets use the totals
 * per employee that people makes of it. The "By payroll" table asks sums for each payroll instead,
 * and the journal sheet lists the entries handed to it. The section builders push cells in the
 * order of their column headings, so the two must change together. workbook_xlsx makes the book
 * and locked_workbook encrypts it.
 */
#include "output/accountant/workbook.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "core/local_time.hpp"
#include "core/money.hpp"
#include "output/csv/cells.hpp"
#include "output/figures/scope.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "store/id_lists.hpp"
#include "store/row_numbers.hpp"

namespace tw::accountant {

namespace {

using reports::Cell;
using reports::CellRow;
using reports::Report;
using reports::Section;

// One pay line with what the sheets read of its payroll and employee.
struct Line {
    // The pay line's own id, the last tie-breaker when the lines are sorted.
    std::int64_t id = 0;
    std::int64_t run_id = 0;
    std::int64_t employee_id = 0;
    std::string pay_date, run_type;
    std::string first_name, last_name, employee_number;
    // Kept as stored; ssn_cell chooses the full or the masked form when a sheet is made.
    db::Value ssn;
    double hours = 0.0;              // the five kinds of hours, added and rounded
    std::map<std::string, double> f; // every field of SUM_FIELDS, as stored (NULL counts 0)
};

// These names are pasted into the SQL of read_lines and are also the aliases it reads back, so
// each must be a column of pay_lines.
constexpr const char* HOURS[] = {"reg_hours", "ot_hours", "sick_hours", "vac_hours",
                                 "holiday_hours"};

// Collects the distinct payroll ids, reads their pay lines in chunks and sorts the whole list at
// the end. The order of `runs` therefore has no effect on the order of the lines.
std::vector<Line> read_lines(db::Connection& conn, const std::vector<db::Row>& runs) {
    // Each payroll once: a payroll named twice is one set of lines.
    std::vector<std::int64_t> ids;
    std::set<std::int64_t> seen;
    for (const auto& r : runs) {
        const std::int64_t id = r.integer("id");
        if (seen.insert(id).second)
            ids.push_back(id);
    }
    std::string sql = "SELECT pl.id AS line_id, pl.run_id AS run_id, pl.employee_id AS "
                      "employee_id, r.pay_date AS pay_date, r.run_type AS run_type, "
                      "e.first_name AS first_name, e.last_name AS last_name, "
                      "e.employee_number AS employee_number, e.ssn AS ssn";
    for (const char* h : HOURS)
        sql += std::string(", pl.") + h + " AS " + h;
    for (const char* f : SUM_FIELDS)
        sql += std::string(", pl.") + f + " AS " + f;
    // The left join keeps a pay line whose employee record is gone; an inner join would drop its
    // amounts from every total.
    sql += " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
           "LEFT JOIN employees e ON e.id = pl.employee_id WHERE pl.run_id IN (" +
           std::string(db::IDS_MARK) + ")";
    std::vector<Line> lines;
    // More than 999 payrolls don't fit one statement: the chunks are put back in one order.
    db::for_id_chunks(conn, sql, ids, {}, {}, [&](db::Row& row) {
        Line l;
        l.id = row.integer("line_id");
        l.run_id = row.integer("run_id");
        l.employee_id = row.integer("employee_id");
        l.pay_date = db::column_text(row, "pay_date");
        l.run_type = db::column_text(row, "run_type");
        l.first_name = db::column_text(row, "first_name");
        l.last_name = db::column_text(row, "last_name");
        l.employee_number = db::column_text(row, "employee_number");
        l.ssn = row["ssn"];
        double hours = 0.0;
        for (const char* h : HOURS)
            hours += db::number_or_zero(row, h);
        // Rounded once after all five are added, so that binary remainders of the sum don't reach
        // the cell.
        l.hours = money::r2(hours);
        for (const char* f : SUM_FIELDS)
            l.f[f] = db::number_or_zero(row, f);
        lines.push_back(std::move(l));
    });
    // Dates are compared as text, then payroll, last name, first name and line id. The id makes
    // the order complete: two paychecks of one employee in one payroll come out the same way each
    // time.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return std::tie(a.pay_date, a.run_id, a.last_name, a.first_name, a.id) <
               std::tie(b.pay_date, b.run_id, b.last_name, b.first_name, b.id);
    });
    return lines;
}

Cell text(std::string_view s) {
    return clean_cell(s);
}

// The rounded sum of each column from `from` on, over the rows (amount cells only).
CellRow column_totals(const std::vector<CellRow>& rows, std::size_t width, std::size_t from) {
    // Needs a width of at least one, and rows with at least `width` cells, since the cells are
    // reached without a bounds check. Columns between the first and `from` stay empty text.
    CellRow totals(width, std::string());
    totals[0] = std::string("TOTAL");
    // Every column from `from` on gets a number, even one that holds only text: it would show 0.
    // Callers therefore pass the first amount column and use this only where amounts run to the
    // last column.
    for (std::size_t j = from; j < width; ++j) {
        double sum = 0.0;
        for (const auto& r : rows)
            if (const double* d = std::get_if<double>(&r[j]))
                sum += *d;
        totals[j] = money::r2(sum);
    }
    return totals;
}

Section table(std::string heading, std::vector<std::string> columns, std::vector<CellRow> rows,
              CellRow totals) {
    Section s;
    s.heading = std::move(heading);
    s.kind = reports::SectionKind::table;
    s.columns = std::move(columns);
    s.rows = std::move(rows);
    s.totals = std::move(totals);
    return s;
}

Section register_section(const std::vector<Line>& lines, bool full_ssn) {
    // The Reimbursements column appears only when some paycheck has one. The same flag governs the
    // heading here and the cell in each row below; if they differed, every later amount would
    // stand under the wrong heading.
    bool reimbursed = false;
    for (const auto& l : lines)
        if (l.f.at("reimburse") != 0.0)
            reimbursed = true;
    std::vector<std::string> columns = {"Pay date", "Payroll #", "Employee", "SSN",
                                        "Hours",    "Gross",     "Fed WH",   "Soc Sec",
                                        "Medicare", "MI WH",     "City WH",  "Deductions"};
    if (reimbursed)
        columns.emplace_back("Reimbursements");
    for (const char* c : {"Net pay", "Direct deposit", "Check"})
        columns.emplace_back(c);
    std::vector<CellRow> rows;
    for (const auto& l : lines) {
        CellRow r;
        r.push_back(text(l.pay_date));
        // An imported payroll 12 reads "12 (old program)", the mark that OLD_PROGRAM_NOTE
        // explains.
        if (l.run_type == "imported")
            r.push_back(std::to_string(l.run_id) + " (old program)");
        else
            // As text, like the old-program form beside it: a number cell would show "12.00".
            r.push_back(std::to_string(l.run_id));
        r.push_back(text(reports::name(l.last_name, l.first_name, l.employee_number)));
        r.push_back(ssn_cell(l.ssn, full_ssn));
        r.push_back(l.hours);
        r.push_back(l.f.at("gross"));
        r.push_back(l.f.at("fit"));
        r.push_back(l.f.at("ss"));
        // The regular and the additional Medicare tax share one column; 14.50 and 0.90 show as
        // 15.40.
        r.push_back(money::r2(l.f.at("medicare") + l.f.at("addl_medicare")));
        r.push_back(l.f.at("mi_tax"));
        r.push_back(l.f.at("city_tax"));
        r.push_back(l.f.at("total_deductions"));
        if (reimbursed)
            r.push_back(l.f.at("reimburse"));
        r.push_back(l.f.at("net"));
        r.push_back(l.f.at("dd_amount"));
        r.push_back(l.f.at("check_amount"));
        rows.push_back(std::move(r));
    }
    // Column 4 is Hours, the first number after date, payroll, employee and SSN. The totals are
    // made before the next line moves the columns and rows away.
    CellRow totals = column_totals(rows, columns.size(), 4);
    return table("Every paycheck", std::move(columns), std::move(rows), std::move(totals));
}

// Makes two tables from two sources: "By tax" from the pay lines already read, "By payroll" from
// sums, called once for each entry of `runs` and in that order.
std::vector<Section> tax_sections(db::Connection& conn, const std::vector<db::Row>& runs,
                                  const std::vector<Line>& lines) {
    std::map<std::string, double> t;
    // Each field is added over all lines at full precision and rounded once; everything in the
    // first table is built from these rounded sums.
    for (const char* f : SUM_FIELDS) {
        double sum = 0.0;
        for (const auto& l : lines)
            sum += l.f.at(f);
        t[f] = money::r2(sum);
    }
    // What was withheld from employees. With fit 100.00, ss 62.00, medicare 14.50 and mi_tax
    // 42.50, and the rest zero, this is 219.00.
    const double ee = money::r2(t["fit"] + t["ss"] + t["medicare"] + t["addl_medicare"] +
                                t["mi_tax"] + t["city_tax"]);
    // The employer's own taxes. With er_ss 62.00, er_medicare 14.50, futa 6.00 and suta 27.00 this
    // is 109.50, which makes the grand total with the example above 328.50.
    const double er = money::r2(t["er_ss"] + t["er_medicare"] + t["futa"] + t["suta"]);
    const double medicare = money::r2(t["medicare"] + t["addl_medicare"]);
    auto row = [](const char* tax, double employee, double employer, double total,
                  const char* paid_to) {
        return CellRow{std::string(tax), employee, employer, total, std::string(paid_to)};
    };
    // A tax that one side doesn't pay carries 0.0 on that side, so every amount cell of this table
    // is a number. The employee column adds up to `ee` and the employer column to `er`; a new tax
    // needs a row here and a term in one of those sums.
    std::vector<CellRow> by_tax = {
        row("Federal income tax", t["fit"], 0.0, t["fit"], "IRS (Form 941)"),
        row("Social Security", t["ss"], t["er_ss"], money::r2(t["ss"] + t["er_ss"]),
            "IRS (Form 941)"),
        row("Medicare (incl. Additional)", medicare, t["er_medicare"],
            money::r2(t["medicare"] + t["addl_medicare"] + t["er_medicare"]), "IRS (Form 941)"),
        row("FUTA", 0.0, t["futa"], t["futa"], "IRS (Form 940)"),
        row("Michigan income tax", t["mi_tax"], 0.0, t["mi_tax"], "Michigan Treasury (5080/5081)"),
        row("City income tax", t["city_tax"], 0.0, t["city_tax"], "City / Michigan Treasury"),
        row("Michigan UIA", 0.0, t["suta"], t["suta"], "Michigan UIA (UIA 1028)"),
    };
    // Written by hand because the last column is text, where column_totals would put a zero.
    CellRow tax_totals = {std::string("TOTAL"), ee, er, money::r2(ee + er), std::string()};

    std::vector<std::string> columns = {
        "Pay date",         "Payroll #", "Gross",   "Fed WH", "Soc Sec (EE+ER)",
        "Medicare (EE+ER)", "MI WH",     "City WH", "FUTA",   "MI UIA"};
    std::vector<CellRow> by_run;
    for (const auto& run : runs) {
        const std::int64_t id = run.integer("id");
        const auto s = sums(conn, id);
        by_run.push_back({text(db::column_text(run, "pay_date")), std::to_string(id), s.at("gross"),
                          s.at("fit"), money::r2(s.at("ss") + s.at("er_ss")),
                          money::r2(s.at("medicare") + s.at("addl_medicare") + s.at("er_medicare")),
                          s.at("mi_tax"), s.at("city_tax"), s.at("futa"), s.at("suta")});
    }
    // Column 2 is Gross, the first amount after the date and the payroll number.
    CellRow run_totals = column_totals(by_run, columns.size(), 2);
    std::vector<Section> out;
    out.push_back(table("By tax", {"Tax", "Employee withheld", "Employer", "Total", "Paid to"},
                        std::move(by_tax), std::move(tax_totals)));
    out.push_back(
        table("By payroll", std::move(columns), std::move(by_run), std::move(run_totals)));
    return out;
}

// One employee's entry: the name and SSN cells and the running totals of every summed field.
struct Person {
    std::string name, ssn;
    // Keyed by the names in SUM_FIELDS. The sections read it with at(), which throws for a name
    // that isn't there.
    std::map<std::string, double> p;
};

// Adds the lines up by employee id, not by name, so two employees of the same name stay apart.
// People come out in the order of their first line, which is by pay date first and not
// alphabetical overall.
std::vector<Person> people(const std::vector<Line>& lines, bool full_ssn) {
    std::vector<Person> out;
    std::map<std::int64_t, std::size_t> at;
    for (const auto& l : lines) {
        // The map holds positions in `out`, not pointers, because push_back may move the entries.
        // out.size() is the place the new entry takes when the id is seen for the first time.
        auto [it, first] = at.try_emplace(l.employee_id, out.size());
        if (first) {
            Person p;
            // Name and SSN come from the employee's first line; later lines only add amounts.
            p.name = clean_cell(reports::name(l.last_name, l.first_name, l.employee_number));
            p.ssn = ssn_cell(l.ssn, full_ssn);
            for (const char* f : SUM_FIELDS)
                p.p[f] = 0.0;
            out.push_back(std::move(p));
        }
        // Looked up after the push_back above, so the reference is valid for new and known
        // employees alike.
        Person& p = out[it->second];
        // Rounded after every paycheck, as the paychecks were.
        for (const char* f : SUM_FIELDS)
            p.p[f] = money::r2(p.p[f] + l.f.at(f));
    }
    return out;
}

Section deductions_section(const std::vector<Person>& ps) {
    // Same order as the headings from "401(k)" on. The last one is the stored total of deductions
    // and isn't added up from the nine before it.
    constexpr const char* FIELDS[] = {"ded_401k",   "ded_roth401k",    "ded_403b", "ded_roth403b",
                                      "ded_simple", "ded_hsa",         "ded_125",  "ded_post",
                                      "garnish",    "total_deductions"};
    std::vector<CellRow> rows;
    for (const auto& p : ps) {
        CellRow r = {p.name, p.ssn};
        for (const char* f : FIELDS)
            r.push_back(p.p.at(f));
        rows.push_back(std::move(r));
    }
    std::vector<std::string> columns = {"Employee",    "SSN",         "401(k)",       "Roth 401(k)",
                                        "403(b)",      "Roth 403(b)", "SIMPLE IRA",   "HSA",
                                        "Section 125", "After-tax",   "Garnishments", "Total"};
    CellRow totals = column_totals(rows, columns.size(), 2);
    return table("Deductions by employee", std::move(columns), std::move(rows), std::move(totals));
}

Section employer_cost_section(const std::vector<Person>& ps) {
    std::vector<CellRow> rows;
    for (const auto& p : ps) {
        const auto& v = p.p;
        // The last cell is gross plus the employer's taxes and HSA share: 1000.00 + 62.00 + 14.50
        // + 6.00 + 27.00 + 0.00 gives 1109.50.
        rows.push_back({p.name, p.ssn, v.at("gross"), v.at("er_ss"), v.at("er_medicare"),
                        v.at("futa"), v.at("suta"), v.at("er_hsa"),
                        money::r2(v.at("gross") + v.at("er_ss") + v.at("er_medicare") +
                                  v.at("futa") + v.at("suta") + v.at("er_hsa"))});
    }
    std::vector<std::string> columns = {"Employee",     "SSN",           "Gross pay",
                                        "Soc Sec (ER)", "Medicare (ER)", "FUTA",
                                        "MI UIA",       "HSA (ER)",      "Total employer cost"};
    CellRow totals = column_totals(rows, columns.size(), 2);
    return table("What each employee cost the business", std::move(columns), std::move(rows),
                 std::move(totals));
}

Section journal_section(const std::vector<JournalEntry>& entries, const Names& names) {
    std::vector<CellRow> rows;
    double debits = 0.0, credits = 0.0;
    for (const auto& e : entries)
        for (const auto& jl : e.lines) {
            // A side of exactly zero is left blank. A line carrying both sides shows both here,
            // whereas the IIF file nets them into one amount.
            rows.push_back({text(e.date), text(e.number), text(names.at(jl.account)),
                            jl.debit == 0.0 ? Cell(std::string()) : Cell(jl.debit),
                            jl.credit == 0.0 ? Cell(std::string()) : Cell(jl.credit),
                            text(e.memo)});
            debits += jl.debit;
            credits += jl.credit;
        }
    // Added up here and not by column_totals, which would put a zero under Memo.
    CellRow totals = {std::string("TOTAL"), std::string(),      std::string(),
                      money::r2(debits),    money::r2(credits), std::string()};
    return table("One entry per payroll (dated the pay date)",
                 {"Date", "Journal no.", "Account", "Debit", "Credit", "Memo"}, std::move(rows),
                 std::move(totals));
}

} // namespace

std::string clean_cell(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Works byte by byte. Bytes of 0x80 and above pass through unchanged except for the C1 pairs,
    // so accented letters survive.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Each such character gives its own blank, so CR LF becomes two.
        if (c == '\t' || c == '\n' || c == '\r') {
            out += ' ';
            continue;
        }
        if (c < 0x20 || c == 0x7f)
            continue;
        // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            // Steps over the second byte of the pair; left behind, it would be a stray
            // continuation byte and break the UTF-8.
            ++i;
            continue;
        }
        out += static_cast<char>(c);
    }
    // The formula check comes last: a control character followed by "=1+1" begins with "=" only
    // once that character is out.
    return cells::csv_text(out);
}

std::string ssn_cell(const db::Value& stored, bool full) {
    if (full)
        return clean_cell(db::value_text(reports::fmt_ssn(stored)));
    return reports::mask_ssn(stored);
}

std::vector<Sheet> workbook_reports(db::Connection& conn, const db::Row& company,
                                    const std::vector<db::Row>& runs, const std::string& label,
                                    bool full_ssn, const std::vector<JournalEntry>& entries,
                                    const Names& names) {
    // The common part: one company heading (only what the sheet prints, cleaned), one time.
    Report common = reports::base(company, "", clean_cell(label));
    // Whatever base filled in for the company is emptied, and only the name is put back.
    common.company = reports::ReportCompany{};
    common.company.name = clean_cell(db::column_text(company, "name"));
    // Taken once, so all five sheets show the same minute.
    common.generated = local_time::now("%Y-%m-%d %H:%M");

    const std::vector<Line> lines = read_lines(conn, runs);
    // One imported paycheck is enough to put the note on every sheet, since `common` is copied
    // into each record.
    for (const auto& l : lines)
        if (l.run_type == "imported") {
            common.notes = {OLD_PROGRAM_NOTE};
            break;
        }
    const std::vector<Person> ps = people(lines, full_ssn);

    // One list of sections per sheet, in the order of WORKBOOK_SHEETS. The loop below pairs the
    // two by position, so a new sheet needs an entry in both, at the same place.
    std::vector<std::vector<Section>> sections;
    sections.push_back({register_section(lines, full_ssn)});
    sections.push_back(tax_sections(conn, runs, lines));
    sections.push_back({deductions_section(ps)});
    sections.push_back({employer_cost_section(ps)});
    sections.push_back({journal_section(entries, names)});

    std::vector<Sheet> out;
    for (std::size_t k = 0; k < WORKBOOK_SHEETS.size(); ++k) {
        Report r = common;
        r.title = WORKBOOK_SHEETS[k];
        r.sections = std::move(sections[k]);
        // The pair sets its first member before its second, so the title is copied before the
        // record is moved.
        out.emplace_back(r.title, std::move(r));
    }
    return out;
}

std::vector<Sheet> workbook_reports(db::Connection& conn, const db::Row& company,
                                    const std::vector<db::Row>& runs, const std::string& label,
                                    bool full_ssn,
                                    const std::optional<std::vector<JournalEntry>>& entries,
                                    const std::optional<Period>& period) {
    // A given but empty list still counts as given: the journal sheet then has no rows, and
    // `period` plays no part.
    if (entries)
        return workbook_reports(conn, company, runs, label, full_ssn, *entries, AsIs());
    return workbook_reports(conn, company, runs, label, full_ssn,
                            journal(conn, company, runs, period), accounts(company));
}

std::string workbook_xlsx(const std::vector<Sheet>& sheets) {
    std::vector<std::pair<nlohmann::ordered_json, nlohmann::ordered_json>> book;
    for (const auto& [name, rep] : sheets) {
        // The ordered JSON type keeps the keys in the order in which they were put in.
        auto j = reports::to_json(rep);
        // The workbook's records go to the Excel writer only: no demo mark of the pages.
        j.erase("demo");
        book.emplace_back(name, std::move(j));
    }
    return xlsx_export::build_workbook(book);
}

std::string locked_workbook(const std::vector<Sheet>& sheets, std::string_view password) {
    return xlsx_export::encrypt(workbook_xlsx(sheets), password);
}

} // namespace tw::accountant
