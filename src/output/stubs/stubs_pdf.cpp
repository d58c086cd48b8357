#include "output/stubs/stubs_pdf.hpp"

#include <algorithm>

namespace tw::stubs {

namespace {

constexpr float GAP = 8.0f;
constexpr float HOURS_RIGHT = 300.0f;  // from the left margin
constexpr float AMOUNT_RIGHT = 400.0f; // from the left margin

// A line of text at the left with `right_text` at the right margin: the left text wraps in the
// room the right one leaves, so a long name never runs into it.
void left_and_right(pdf::PageWriter& w, const std::string& left_text, float left_size,
                    bool left_bold, const std::string& right_text, float right_size,
                    bool right_bold, float leading) {
    const float room =
        w.right() - w.left() - w.text_width(right_text, right_size, right_bold) - GAP;
    const auto lines = w.wrap(left_text, room, left_size, left_bold);
    if (!lines.empty())
        w.text(w.left(), lines[0], left_size, left_bold);
    w.text_right(w.right(), right_text, right_size, right_bold);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        w.down(leading);
        w.text(w.left(), lines[i], left_size, left_bold);
    }
}

void block(pdf::PageWriter& w, const char* heading, const std::vector<Amount>& rows,
           bool with_hours) {
    if (rows.empty())
        return;
    w.down(18.0f);
    w.text(w.left(), heading, 10.0f, true);
    if (with_hours) {
        w.text_right(w.left() + HOURS_RIGHT, "Hours", 9.0f, true);
        w.text_right(w.left() + AMOUNT_RIGHT, "Amount", 9.0f, true);
    }
    // the labels wrap left of the widest figure of the block
    float widest_hours = with_hours ? w.text_width("Hours", 9.0f, true) : 0.0f;
    float widest_amount = w.text_width("Amount", 9.0f, true);
    for (const auto& r : rows) {
        if (r.hours >= 0.0)
            widest_hours = std::max(widest_hours, w.text_width(pdf::money(r.hours)));
        widest_amount = std::max(widest_amount, w.text_width(pdf::money(r.amount)));
    }
    const float label_right =
        with_hours ? HOURS_RIGHT - widest_hours : AMOUNT_RIGHT - widest_amount;
    const float room = label_right - 10.0f - GAP;
    for (const auto& r : rows) {
        w.down(13.0f);
        const auto lines = w.wrap(r.label, room);
        if (!lines.empty())
            w.text(w.left() + 10.0f, lines[0]);
        if (r.hours >= 0.0)
            w.text_right(w.left() + HOURS_RIGHT, pdf::money(r.hours));
        w.text_right(w.left() + AMOUNT_RIGHT, pdf::money(r.amount));
        for (std::size_t i = 1; i < lines.size(); ++i) {
            w.down(11.0f);
            w.text(w.left() + 10.0f, lines[i]);
        }
    }
}

} // namespace

void draw_stub(pdf::PageWriter& w, const Stub& s) {
    left_and_right(w, s.company, 11.0f, true, "Pay stub", 11.0f, true, 13.0f);
    w.down(16.0f);
    left_and_right(w, s.employee, 10.0f, false, "Pay date " + s.pay_date, 9.0f, false, 12.0f);
    w.down(13.0f);
    w.paragraph(w.left(), "Period " + s.period_start + " to " + s.period_end, w.right() - w.left(),
                11.0f);
    for (const auto& how : s.paid_by) {
        w.down(13.0f);
        w.paragraph(w.left(), how, w.right() - w.left(), 11.0f);
    }
    block(w, "Earnings", s.earnings, true);
    block(w, "Taxes", s.taxes, false);
    block(w, "Deductions", s.deductions, false);
    block(w, "Added after taxes", s.added, false);
    w.down(18.0f);
    w.rule(w.left(), w.left() + AMOUNT_RIGHT);
    w.down(13.0f);
    w.text(w.left(), "Gross pay", 10.0f, true);
    w.text_right(w.left() + AMOUNT_RIGHT, pdf::money(s.gross), 10.0f, true);
    w.down(14.0f);
    w.text(w.left(), "Net pay", 10.0f, true);
    w.text_right(w.left() + AMOUNT_RIGHT, pdf::money(s.net), 10.0f, true);
    if (!s.notes.empty())
        w.down(6.0f);
    for (const auto& n : s.notes) {
        w.down(13.0f);
        w.paragraph(w.left(), n, w.right() - w.left(), 11.0f);
    }
}

std::string stubs_pdf(const std::vector<Stub>& stubs, const std::string& mark,
                      const std::string& empty_text) {
    pdf::PageWriter w;
    w.mark = mark;
    if (stubs.empty()) {
        w.new_page();
        w.text(w.left(), empty_text, 12.0f);
    }
    for (const auto& s : stubs) {
        w.new_page();
        draw_stub(w, s);
    }
    return w.bytes();
}

} // namespace tw::stubs
