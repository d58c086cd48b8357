// One employee copy of Form W-2 (copy B, C or 2) in one half of a letter page: on plain paper
// the IRS box grid with its labels, the entries and the copy's legend; on pre-printed forms the
// entries alone, at the same places, moved by the printer offsets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/w2/copies/canvas.hpp"
#include "output/w2/copies/forms.hpp"
#include "store/db.hpp"

namespace tw::w2forms {

// One box of the form: its key, the label in its top-left corner, and its left edge, top edge
// (down from the half page's top), width and height in inches.
struct BoxSpot {
    std::string key, label;
    double x = 0, y = 0, w = 0, h = 0;
};

// The 29 boxes in the order the grid is drawn; only box 14's label depends on the year (the old
// form's single "14 Other" before 2026; no year counts as the new form).
std::vector<BoxSpot> boxes(std::optional<int> year);

// The copy legends and the IRS sentence under every copy on plain paper.
const std::string& copy_text(const std::string& copy);
extern const char* const NOTICE;

// The copy's coordinates: inches from the page's left edge, and inches down from the top of
// the copy's half page, as page points with the printer offsets in.
struct Place {
    float top = 792.0f, ox = 0.0f, oy = 0.0f;
    float x(double inches) const { return 72.0f * static_cast<float>(inches) + ox; }
    float y(double inches) const { return top - 72.0f * static_cast<float>(inches) - oy; }
};

// The line naming the program under each copy, and where Copy A stands: in the EFW2 file made
// on `efw2_made` (a day as a person reads it), or, with none made yet, still to be filed.
std::string program_line(const std::string& app_name, const std::string& efw2_made);

// The legend block under one copy on plain paper (the copy's line, the IRS sentence, the
// program's line); nothing on pre-printed forms.
void legend(Canvas& c, const std::string& copy, bool blank, const Place& at,
            const std::string& last_line);

// Draws one copy of `form` of the person's W-2 `b`; `top` is the half page's top edge in
// points, `ox` and `oy` the printer offsets in points (right, down).
void draw_copy(Canvas& c, const db::Row& company, int year, const W2Box& b, const W2Form& form,
               const std::string& copy, bool blank, bool full_ssn, float ox, float oy, float top,
               const std::string& last_line);

// Box a: "XXX-XX-" and the last four digits, or the three groups when `full` and 9 digits.
std::string ssn_text(const std::string& ssn, bool full);
// Box b: the EIN's digits, "NN-NNNNNNN" when there are nine.
std::string ein_text(const std::string& ein);
// Box c's four lines: the name for forms, "DBA " and the trade name when there is one, the
// address and the city line; an empty line keeps its place.
std::vector<std::string> employer_lines(const db::Row& company);

} // namespace tw::w2forms
