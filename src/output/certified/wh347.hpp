// The week's certified payroll printed over the Department of Labor's blank Form WH-347 (Rev.
// January 2025): as many copies of the form's payroll sheet as the rows need, 8 to a sheet with
// the header on each, then its Statement of Compliance, boxes 1, 2, 3 and 6 always ticked, 4
// with apprentices and 5 with claimed fringe plans. No field of the blank is filled: every value
// is drawn on a page laid over a copy of the blank's page. Every name and figure is printed
// whole, made smaller to fit its box (down to 4 points) but never cut; rates print as kept, to 4
// places. What the statement has no room for (more apprentices, plans, workers with credits or
// remark lines) goes on continuation sheets after it, so nothing certified is left out. The
// certifying official signs by hand; the program never signs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/certified/week.hpp"
#include "output/pdf/page_writer.hpp"
#include "store/db.hpp"

namespace tw::certpay {

// An amount as the form's money boxes print it: cents, two decimals, no commas ("1441.60"),
// empty for nothing.
std::string fmt_money(std::optional<double> v);
// A rate as kept: up to 4 decimals, at least 2 ("47.055", "30.00").
std::string fmt_rate(double v);
// Hours as the day boxes print them: empty for 0, else to 2 places (ties to even on the
// binary value) without trailing zeros ("8", "7.5").
std::string fmt_hours(double v);

// The size at which `text` fits `width` points in Helvetica (bold when asked): `size`, lowered in
// steps of 0.25 while it is wider, never below 4 (a text still too wide at 4 is drawn at 4).
double fitted(pdf::PageWriter& w, const std::string& text, double size, double width,
              bool bold = false);

// The pages drawn over the blank, in order: the sheets (page 1 of the blank under each), the
// statement (page 2 under it), then the continuation sheets drawn on plain pages.
struct Drawn {
    std::string pdf; // uncompressed, one page per output page
    int sheets = 0;
    int continued = 0;
};

// Draws the week's pages. `payroll_no` is the week's certified payroll number; `company` gives
// the contractor's name and address.
Drawn draw_wh347(const WeekRecord& week, const db::Row& company, std::int64_t payroll_no,
                 std::string_view app_name = "Tallyworth");

// The drawn pages laid over copies of the blank's pages (`blank`: the form's bytes, at least two
// pages). official_forms::FormError when the blank can't be read or has fewer than two pages.
std::string over_blank(const std::string& blank, const Drawn& drawn);

// The week's WH-347 as a PDF file: the week record, the blank read from `blank_path` (when not
// given, the program's forms folder, else the forms folder of `data_dir`), then the week's number
// (given now, and committed, the first time the week is printed or saved), drawn and laid over
// the blank; the demo company's file carries its mark on every page. A missing or unreadable
// blank is refused before the week is numbered, with the sentence that says where to put one.
std::string wh347_pdf(db::Connection& conn, const db::Row& company, const Project& project,
                      std::string_view week_end, std::string_view app_name = "Tallyworth",
                      const std::optional<std::string>& blank_path = std::nullopt,
                      const std::optional<std::string>& data_dir = std::nullopt);

// The sentence a print without an installed blank answers: where the user puts the blank (the
// forms folder of `data_dir`, else the program's).
std::string missing_blank_sentence(const std::optional<std::string>& data_dir);

} // namespace tw::certpay
