// The employees' W-2 copies of one tax year as one PDF: Copy B, C and 2, two to a letter page,
// on plain paper (the whole form drawn, each employee's Notice to Employee after their copies)
// or on pre-printed forms (the entries alone). Copy A never prints: it goes in the W-2 file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/w2/copies/forms.hpp"
#include "store/db.hpp"

namespace tw::w2forms {

// The TrueType font of names and addresses: the DejaVu Sans the other documents embed.
inline constexpr char FONT_FILE[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct CopiesOptions {
    // Copy letters to print for each form, in order, taken from "B", "C" and "2".
    std::vector<std::string> copies{"B", "C", "2"};
    std::string paper = "blank"; // "blank": boxes, labels and notices; else the entries alone
    std::optional<std::int64_t> employee_id; // none: every employee with a W-2 for the year
    bool full_ssn = false;
    double offset_x = 0.0, offset_y = 0.0; // printer offset in inches (right, down)
    std::string app_name = "Tallyworth";
    // The day an EFW2 file of the year was last made, as a person reads it ("01/15/2027"); empty
    // when none was, so the copies never say Copy A went to SSA before it could have.
    std::string efw2_made;
    // The text font's file; a missing or unreadable one prints names and addresses in Courier.
    std::string font_file = FONT_FILE;
    // When given, gets one sentence for each entry too long for its box even in the smallest
    // type, which the copies print cut short.
    std::vector<std::string>* warnings = nullptr;
};

// The change-history note written when the year's EFW2 file is made, and the day the latest
// was made for the company (empty when none was), as `CopiesOptions::efw2_made` takes it.
std::string efw2_log_note(int year);
std::string efw2_made_on(db::Connection& conn, std::int64_t company_id, int year);

// The PDF bytes, the day of the year's EFW2 file read from the change history. A year without W-2
// data gives one page saying "No W-2 data for <year>.". Throws UserError naming the person and the
// box when a W-2 would show a negative amount.
std::string copies_pdf(db::Connection& conn, const db::Row& company, int year,
                       const CopiesOptions& options = {});

// The same PDF of box records already read (`employee_boxes`, those chosen), so that a caller
// keeping the figures it sent draws exactly those; `options.employee_id` is not read here.
std::string copies_pdf(const db::Row& company, int year, const std::vector<W2Box>& boxes,
                       const CopiesOptions& options = {});

} // namespace tw::w2forms
