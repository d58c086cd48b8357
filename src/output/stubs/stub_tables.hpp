// The two tables of a pay stub drawn side by side (earnings; taxes and deductions), and the
// rows of the income tax on tips that earlier checks held back and this one withheld.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/pdf/page_writer.hpp"
#include "output/stubs/stub_rows.hpp"

namespace tw::stubs {

// Draws one table with its top left corner at (x0, y0), `col_w` wide: a tinted header band
// with the column titles, then every row 9.5 points apart in Helvetica 7.5, the label at the
// left and every other cell right-aligned 2 points inside its column's right edge (amounts as
// money, texts as given, empty cells not at all). Returns the baseline a further row would
// have: y0 - 21 - 9.5 x the rows.
float table(pdf::PageWriter& w, float x0, float y0, float col_w,
            const std::vector<std::string>& cols, const std::vector<TableRow>& rows,
            const std::vector<float>& widths);

// What this check withheld for the tax on tips of earlier checks, of one kind of tax ("fit",
// "mi" or "city"): its amount on this check and in the year, and the rows shown under the
// tax's own row (label, current, year to date).
struct Carried {
    double cur = 0.0, cur_ytd = 0.0;
    std::vector<TableRow> rows;
};

// One row per entry of the detail's `tip_tax_carry` of that kind ("%s from MM/DD check", its
// amount, the year's carried amount on the last one); without entries, one "%s from earlier
// checks" row when the year carried some; else none. An entry without `pay_date` or `amount`
// throws json::out_of_range.
Carried carry(std::string_view kind, const std::string& label, double line_carried,
              double ytd_carried, const json& detail);

} // namespace tw::stubs
