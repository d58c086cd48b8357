#include "output/stubs/stubs_pdf.hpp"

namespace tw::stubs {

namespace {

void block(pdf::PageWriter& w, const char* heading, const std::vector<Amount>& rows,
           bool with_hours) {
    if (rows.empty())
        return;
    w.down(18.0f);
    w.text(w.left(), heading, 10.0f, true);
    if (with_hours) {
        w.text_right(w.left() + 300.0f, "Hours", 9.0f, true);
        w.text_right(w.left() + 400.0f, "Amount", 9.0f, true);
    }
    for (const auto& r : rows) {
        w.down(13.0f);
        w.text(w.left() + 10.0f, r.label);
        if (r.hours >= 0.0)
            w.text_right(w.left() + 300.0f, pdf::money(r.hours));
        w.text_right(w.left() + 400.0f, pdf::money(r.amount));
    }
}

} // namespace

void draw_stub(pdf::PageWriter& w, const Stub& s) {
    w.text(w.left(), s.company, 11.0f, true);
    w.text_right(w.right(), "Pay stub", 11.0f, true);
    w.down(16.0f);
    w.text(w.left(), s.employee, 10.0f);
    w.text_right(w.right(), "Pay date " + s.pay_date);
    w.down(13.0f);
    w.text(w.left(), "Period " + s.period_start + " to " + s.period_end);
    for (const auto& how : s.paid_by) {
        w.down(13.0f);
        w.text(w.left(), how);
    }
    block(w, "Earnings", s.earnings, true);
    block(w, "Taxes", s.taxes, false);
    block(w, "Deductions", s.deductions, false);
    block(w, "Added after taxes", s.added, false);
    w.down(18.0f);
    w.rule(w.left(), w.left() + 400.0f);
    w.down(13.0f);
    w.text(w.left(), "Gross pay", 10.0f, true);
    w.text_right(w.left() + 400.0f, pdf::money(s.gross), 10.0f, true);
    w.down(14.0f);
    w.text(w.left(), "Net pay", 10.0f, true);
    w.text_right(w.left() + 400.0f, pdf::money(s.net), 10.0f, true);
    if (!s.notes.empty())
        w.down(6.0f);
    for (const auto& n : s.notes) {
        w.down(13.0f);
        w.text(w.left(), n);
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
