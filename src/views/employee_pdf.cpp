/*
 * Draws wrapped paragraphs, centred lines and text colours through a PDF page writer, and strips a
 * name down to plain characters for use in a file name.
 */
#include "views/employee_pdf.hpp"

namespace tw::views::employees::forms {

void paragraph(pdf::PageWriter& pw, const std::string& text, float size, float leading, float after,
               bool bold, float x, float width, float indent) {
    bool first = true;
    // Every line, the first included, is wrapped to the width less the indent, so the indented
    // later lines still end inside the width.
    for (const auto& line : pw.wrap(text, width - indent, size, bold)) {
        pw.down(leading);
        pw.text(first ? x : x + indent, line, size, bold);
        first = false;
    }
    pw.down(after);
}

void centred(pdf::PageWriter& pw, const std::string& text, float size, bool bold) {
    // A US Letter page is 612 points wide: text 100 points wide starts at 256.
    pw.text((612.0f - pw.text_width(text, size, bold)) / 2, text, size, bold);
}

void grey(pdf::PageWriter& pw) {
    pw.color(0x4a / 255.0f, 0x55 / 255.0f, 0x61 / 255.0f);
}

void dark(pdf::PageWriter& pw) {
    pw.color(0x33 / 255.0f, 0x33 / 255.0f, 0x33 / 255.0f);
}

void black(pdf::PageWriter& pw) {
    pw.color(0, 0, 0);
}

std::string file_part(const std::string& name) {
    std::string out;
    // Other bytes are dropped, so the result can be empty.
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '.' || c == '-')
            out += c;
    return out;
}

} // namespace tw::views::employees::forms
