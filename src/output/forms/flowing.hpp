// What the one-page forms an employee signs share (the time bank consent form, the statement of
// residence): letter paper with margins of 0.9 inch left and right and 0.8 inch top and bottom,
// paragraphs laid from the top down with their styles, and the signature lines at the foot.
// Nothing else is drawn on the page: no header, footer, page number, draft or demo mark.
#pragma once

#include <string>

#include "output/pdf/page_writer.hpp"

namespace tw::forms {

inline constexpr float LEFT = 0.9f * 72;
inline constexpr float WIDTH = 612.0f - 2 * LEFT;
inline constexpr float TOP = 792.0f - 0.8f * 72;

// The forms' greys: notes and the line under the title (#4a5561), the signature captions
// (#333333), the rules under the values of a table (#888888).
inline constexpr pdf::Rgb NOTE_GREY{0x4a / 255.0f, 0x55 / 255.0f, 0x61 / 255.0f};
inline constexpr pdf::Rgb CAPTION_GREY{0x33 / 255.0f, 0x33 / 255.0f, 0x33 / 255.0f};
inline constexpr pdf::Rgb RULE_GREY{0x88 / 255.0f, 0x88 / 255.0f, 0x88 / 255.0f};
inline constexpr pdf::Rgb BLACK{0, 0, 0};

// A paragraph style: points of the text, between baselines and after the paragraph.
struct Style {
    float size = 10.5f;
    float leading = 14.0f;
    float after = 0.0f;
    pdf::Rgb colour = BLACK;
    bool centred = false;
};

// A form drawn from the top of its one page down; `top` is where the next paragraph or table
// starts.
struct Flow {
    Flow(pdf::PageWriter& writer, const std::string& title, const std::string& author);

    pdf::PageWriter& pw;
    float top = TOP;

    // The runs wrapped to `width` from `x`, the first baseline `style.size` below the top; an
    // empty paragraph still takes its one line.
    void paragraph(const pdf::Runs& runs, const Style& style, float x = LEFT, float width = WIDTH);
    void space(float height) { top -= height; }
};

// The runs of a text that is all regular or all bold.
pdf::Runs plain(const std::string& text);
pdf::Runs bold(const std::string& text);

// The signature table, centred: "Employee signature" and "Date" under their lines, room for the
// employer to sign, then "For <company>: received by" (or "the employer") and "Date" under
// theirs; the narrow column between has no line.
void signature_table(Flow& flow, const std::string& company_name);

} // namespace tw::forms
