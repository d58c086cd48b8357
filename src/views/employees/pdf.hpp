// Drawing helpers the employee's printed forms share: paragraphs wrapped to a width, centred
// lines, the colours of the forms, file names made safe for a download header.
#pragma once

#include <initializer_list>
#include <string>

#include "output/pdf/page_writer.hpp"

namespace tw::views::employees::forms {

// The margins of the forms (0.9 inch each side) on letter paper.
inline constexpr float LEFT = 64.8f;
inline constexpr float WIDTH = 612.0f - 2 * 64.8f;

// Draws `text` wrapped to `width` from the current line down, `leading` between lines, then moves
// down by `after`; later lines start at `indent` from x.
void paragraph(pdf::PageWriter& pw, const std::string& text, float size, float leading,
               float after = 0.0f, bool bold = false, float x = LEFT, float width = WIDTH,
               float indent = 0.0f);
// One line centred on the page.
void centred(pdf::PageWriter& pw, const std::string& text, float size, bool bold = false);
// Text colours: the grey of notes and subtitles (#4a5561), the signature labels' (#333333), black.
void grey(pdf::PageWriter& pw);
void dark(pdf::PageWriter& pw);
void black(pdf::PageWriter& pw);
// A form's first page with its head: the document's title and author, the title large and bold,
// and under it `subtitle` in grey.
void form_head(pdf::PageWriter& pw, const std::string& title, const std::string& author,
               const std::string& subtitle);
// The points of a form numbered "1. ", "2. "..., each wrapped under its number.
void numbered_points(pdf::PageWriter& pw, std::initializer_list<const char*> points, float size,
                     float leading);
// The forms' foot from the current line down: the employee's signature line and the employer's
// "received by" line, each with a date line beside it, then `note` small and grey.
void signature_foot(pdf::PageWriter& pw, const std::string& company_name, const std::string& note);
// A person's name for a file name: letters A-Z and a-z, digits, blank, "." and "-" only.
std::string file_part(const std::string& name);

} // namespace tw::views::employees::forms
