#include "views/employees/pdf.hpp"

#include <fmt/format.h>

namespace tw::views::employees::forms {

void paragraph(pdf::PageWriter& pw, const std::string& text, float size, float leading, float after,
               bool bold, float x, float width, float indent) {
    bool first = true;
    for (const auto& line : pw.wrap(text, width - indent, size, bold)) {
        pw.down(leading);
        pw.text(first ? x : x + indent, line, size, bold);
        first = false;
    }
    pw.down(after);
}

void centred(pdf::PageWriter& pw, const std::string& text, float size, bool bold) {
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
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '.' || c == '-')
            out += c;
    return out;
}

void form_head(pdf::PageWriter& pw, const std::string& title, const std::string& author,
               const std::string& subtitle) {
    pw.info(title, author);
    pw.new_page();
    pw.down(10);
    pw.down(15);
    centred(pw, title, 15, true);
    pw.down(4);
    grey(pw);
    pw.down(13);
    centred(pw, subtitle, 10);
    pw.down(10);
    black(pw);
}

void numbered_points(pdf::PageWriter& pw, std::initializer_list<const char*> points, float size,
                     float leading) {
    int n = 0;
    for (const char* point : points)
        paragraph(pw, fmt::format("{}. {}", ++n, point), size, leading, 6, false, LEFT, WIDTH, 12);
}

void signature_foot(pdf::PageWriter& pw, const std::string& company_name, const std::string& note) {
    const float col1 = 3.6f * 72, col2 = 0.4f * 72, col3 = 2.0f * 72;
    const float date_x = LEFT + col1 + col2;
    auto signature_row = [&](const std::string& label) {
        pw.rule(LEFT, LEFT + col1, 0.7f);
        pw.rule(date_x, date_x + col3, 0.7f);
        dark(pw);
        pw.down(11);
        // a long company name wraps short of the date column
        const auto lines = pw.wrap(label, col1 + col2 - 8, 9);
        pw.text(LEFT + 2, lines.empty() ? std::string() : lines[0], 9);
        pw.text(date_x + 2, "Date", 9);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            pw.down(11);
            pw.text(LEFT + 2, lines[i], 9);
        }
        black(pw);
        pw.down(5);
    };
    signature_row("Employee signature");
    pw.down(26);
    signature_row("For " + (company_name.empty() ? std::string("the employer") : company_name) +
                  ": received by");
    pw.down(14);
    grey(pw);
    paragraph(pw, note, 8.5f, 11.0f);
    black(pw);
}

} // namespace tw::views::employees::forms
