/*
 * Lays out text and signature lines on one PDF page through a page writer. The vertical position
 * in `flow.top` is the shared state: it starts at the top margin, and each paragraph, gap or
 * signature row lowers it, so calls must come in reading order. The page is opened once, when the
 * Flow is built, and no call here starts another, so a form has to fit on it.
 */
#include "output/forms/flowing.hpp"

#include <algorithm>

namespace tw::forms {

namespace {

void ink(pdf::PageWriter& pw, pdf::Rgb c) {
    pw.color(c.r, c.g, c.b);
}

} // namespace

Flow::Flow(pdf::PageWriter& writer, const std::string& title, const std::string& author)
    : pw(writer) {
    pw.info(title, author);
    pw.new_page();
}

void Flow::paragraph(const pdf::Runs& runs, const Style& style, float x, float width) {
    const auto lines = pw.wrap(runs, width, style.size);
    ink(pw, style.colour);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The writer's position is a baseline, so the text size is taken off first to keep the
        // first line below `top`.
        pw.at(top - style.size - static_cast<float>(i) * style.leading);
        const float left =
            style.centred ? x + (width - pw.text_width(lines[i], style.size)) / 2 : x;
        pw.text(left, lines[i], style.size);
    }
    ink(pw, BLACK);
    // Two lines at 14 points of leading with 7 after them lower `top` by 35; no lines at all still
    // take 14 and the 7.
    top -= static_cast<float>(std::max<std::size_t>(lines.size(), 1)) * style.leading + style.after;
}

pdf::Runs plain(const std::string& text) {
    return {{text, false}};
}

pdf::Runs bold(const std::string& text) {
    return {{text, true}};
}

void signature_table(Flow& flow, const std::string& company_name) {
    auto& pw = flow.pw;
    const float col1 = 3.6f * 72, col2 = 0.4f * 72, col3 = 2.0f * 72;
    // The columns add up to 432 points of the 482.4 available, so the table starts 25.2 in from
    // the left margin, at 90.
    const float x = LEFT + (WIDTH - (col1 + col2 + col3)) / 2;
    const float date_x = x + col1 + col2;
    const float pad = 6.0f, size = 9.0f, leading = 10.8f;
    // Each caption stands under its own line; one too long for its column wraps there, into
    // the room under it, rather than running under the date line.
    auto captions = [&](const std::string& left, float height) {
        pw.at(flow.top);
        ink(pw, BLACK);
        pw.rule(x, x + col1, 0.7f);
        pw.rule(date_x, date_x + col3, 0.7f);
        ink(pw, CAPTION_GREY);
        const auto lines = pw.wrap(left, col1 + col2 - 2 * pad, size);
        const float first = flow.top - height + 3.0f + 1.0f;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            pw.at(first - static_cast<float>(i) * leading);
            pw.text(x + pad, lines[i], size);
        }
        pw.at(first);
        pw.text(date_x + pad, "Date", size);
        ink(pw, BLACK);
        // Wrapped captions need more room: three lines take 16 + 2 * 10.8 = 37.6 points, so what
        // follows stays clear of them.
        flow.top -= height + static_cast<float>(lines.size() > 1 ? lines.size() - 1 : 0) * leading;
    };
    captions("Employee signature", 16.0f);
    flow.space(26.0f);
    captions("For " + (company_name.empty() ? std::string("the employer") : company_name) +
                 ": received by",
             16.0f);
}

} // namespace tw::forms
