// One pay stub, the employee's earnings statement for one pay line, drawn into a box of a
// page: the header block (company, period, employee, pay basis and W-4), the earnings table and
// beside it the taxes and deductions, then the leave box, the notes, how the pay was paid and
// the employer's taxes. Every stub printed, e-mailed or on a check sheet is drawn by it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/line/pay_line.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/stubs/stub_rows.hpp"

namespace tw::stubs {

// What a stub prints of one pay line, gathered by its caller.
struct StubData {
    struct Company {
        std::string name, address, city, state, zip;
    } company;
    struct Employee {
        std::string first_name, last_name, employee_number;
        std::string pay_type; // "salary_exempt", "salary_nonexempt", anything else hourly
        double salary_per_period = 0.0;
        std::string filing_status; // "married_jointly"
        bool step2 = false;
        std::string mi_exemptions;
    } employee;
    engine::PayLine line;
    std::string city_name;
    json detail = json::object(); // the line's detail
    engine::PayLine ytd;          // the year through this check, in cents
    std::string period_start, period_end, pay_date;
    std::string ssn_masked;
    // the year's salaried non-exempt parts "salary", "extra_straight", "ot_premium"
    std::map<std::string, double> sn_ytd;
    std::map<std::string, double> ytd_deductions; // by deduction name
    // The year's pay before this program, which `ytd` holds too (its net pay, what the earlier
    // payroll paid out, among the year's): its gross, the tips reported in it (cash and charged
    // together), the employee's taxes withheld from it and the
    // deductions taken from it, in cents. The deductions of all earlier pay, this and the old
    // program's checks kept as past payrolls, are in `ytd_deductions` under the first deduction
    // of this check of their type, and in `deduction_rows` by their type's label ("401(k)
    // pre-tax before Tallyworth") when this check has none of that type; an old-program
    // deduction of no kind of its own goes by its name.
    struct Before {
        double gross = 0.0, tips = 0.0, taxes = 0.0, deductions = 0.0;
        std::vector<std::pair<std::string, double>> deduction_rows;
    } before;
    std::optional<std::int64_t> check_number; // the latest issued check of the line
};

// What the header and the earnings table leave for the rest of the stub.
struct StubTop {
    float y = 0.0f;            // the top edge of both tables
    float col_w = 0.0f;        // the width of each table
    float y1 = 0.0f;           // the baseline under the last earnings row
    std::array<float, 3> tw{}; // the taxes and deductions table's column widths
    std::vector<std::string> notes, corr_notes;
    std::string ftxt;   // personal days and birthday holiday
    float below = 0.0f; // the points kept under the tables for the note lines
    int max_rows = 3;   // the rows each table has room for
    // how the pay was paid and the employer's taxes, on the stub's last line; the employer's
    // on a line of their own under it when the two would print over each other
    std::string payment, employer;
    bool employer_below = false;
};

// "Fed: Married Jointly (Step 2)  Step 3: $4,000/yr   MI exemptions: 3", or its short form
// with "MI ex:" when the full one is wider than `room` points at 7.5 points.
std::string w4_text(pdf::PageWriter& w, const StubData& s, float room);

// The header's pay basis: "Salary $1,250.00/paycheck" or "Rate $22.50/hr".
std::string pay_basis(const StubData& s);

// The earnings rows (label, hours, rate, current, year to date), "GROSS PAY" last, before any
// are lumped to fit.
std::vector<TableRow> earnings_rows(const StubData& s);

// The notes printed under the tables, in order: the salary and vacation pay explained, the
// reimbursement, the time bank, extra withholding.
std::vector<std::string> stub_notes(const StubData& s);

// The rows a table of a box `height` points tall has room for, with `below` points kept.
int max_rows(float height, float below);

// The rows of the taxes and deductions table before the deductions are fitted: the taxes (each
// income tax less what it carried for earlier checks' tips, those carried rows under it), the
// deductions with their year to date, and the adjustments from gross pay to net.
struct TaxTable {
    std::vector<TableRow> taxes, deductions, adjustments;
};
TaxTable tax_table(const StubData& s);

// The deductions as they fit `room` rows: when there are more than the larger of `room` and 1,
// the first room - 1 (at least none) and one `more_label` row summing the others.
std::vector<TableRow> fit_deductions(const std::vector<TableRow>& deductions, int room,
                                     const std::string& more_label);

// The leave box's sick line: start, accrued or front-loaded, used, corrections, balance and
// the year's hours used.
std::string sick_text(const StubData& s);

// "Paid by direct deposit: Checking acct xxxx6789 $1,200.00  |  Paid by check #1207  $300.00",
// or "Paid by: -".
std::string payment_text(const StubData& s);

// "Employer taxes (info): SS 99.20  Medicare 23.20  FUTA 9.60  MI UIA 43.20".
std::string employer_taxes_text(const StubData& s);

// Draws the header and the earnings table into the box from (x, y_top) down, `width` by
// `height`; answers what the rest of the stub needs.
StubTop draw_stub_top(pdf::PageWriter& w, float x, float y_top, float width, float height,
                      const StubData& s);

// Draws the whole stub into the box from (x, y_top) down, `width` by `height`: the header and
// earnings table, the taxes and deductions table beside it (deductions beyond its room lumped
// under `more_label`), the leave box, the footnotes, how the pay was paid and the employer's
// taxes. Draws no outline.
void draw_stub(pdf::PageWriter& w, float x, float y_top, float width, float height,
               const StubData& s,
               const std::string& more_label = "Other deductions (see pay "
                                               "stub PDF)");

} // namespace tw::stubs
