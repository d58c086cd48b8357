// One pay stub, the employee's earnings statement for one pay line, drawn into a box of a
// page: the header block (company, period, employee, pay basis and W-4), the earnings table,
// and what the rest of the stub under and beside it needs (the notes, the room the rows have).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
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
    std::optional<std::int64_t> check_number;     // the latest issued check of the line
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

// Draws the header and the earnings table into the box from (x, y_top) down, `width` by
// `height`; answers what the rest of the stub needs.
StubTop draw_stub_top(pdf::PageWriter& w, float x, float y_top, float width, float height,
                      const StubData& s);

} // namespace tw::stubs
