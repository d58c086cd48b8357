#include "output/stubs/stubs_pdf.hpp"

#include "output/pdf/marks.hpp"

namespace tw::stubs {

namespace {

constexpr float INCH = 72.0f;
constexpr float PAGE_W = 612.0f;
constexpr float PAGE_H = 792.0f;
// The two stub boxes of a page: 0.5 inch in from the left and from the top, the second 5.25
// inches under the first, each 7.5 by 4.8 inches.
constexpr float SLOT_TOP = PAGE_H - 0.5f * INCH;
constexpr float SLOT_STEP = 5.25f * INCH;
constexpr float STUB_W = PAGE_W - 1.0f * INCH;
constexpr float STUB_H = 4.8f * INCH;

} // namespace

void draw_stub_pages(pdf::PageWriter& w, const std::vector<StubData>& stubs, bool demo,
                     bool draft) {
    for (std::size_t i = 0; i < stubs.size(); ++i) {
        const StubData& s = stubs[i];
        const auto slot = static_cast<float>(i % 2);
        if (i % 2 == 0) {
            w.new_page();
            // drawn first, so the marks lie under the stubs
            pdf::watermark(w, demo, PAGE_W, PAGE_H, draft);
        }
        const float top = SLOT_TOP - slot * SLOT_STEP;
        if (s.line.dd_amount != 0.0 && s.line.check_amount == 0.0) {
            w.at(top + 4.0f);
            w.color(0x55 / 255.0f, 0x55 / 255.0f, 0x55 / 255.0f);
            w.text_centred(PAGE_W / 2.0f, "DIRECT DEPOSIT ADVICE - NON-NEGOTIABLE", 8.0f, true);
            w.color(0.0f, 0.0f, 0.0f);
        }
        draw_stub(w, 0.5f * INCH, top, STUB_W, STUB_H, s, "Other deductions");
        if (i % 2 == 0 && i + 1 < stubs.size())
            w.line(0.3f * INCH, PAGE_H / 2.0f, PAGE_W - 0.3f * INCH, PAGE_H / 2.0f, 1.0f, 2, 3);
    }
}

std::string stubs_pdf(const std::vector<StubData>& stubs, bool demo, bool draft,
                      pdf::DateStyle dates, const std::string& empty_text) {
    pdf::PageWriter w;
    w.dates = dates;
    if (stubs.empty()) {
        w.new_page();
        w.at(PAGE_H - 1.0f * INCH);
        w.text(1.0f * INCH, empty_text, 12.0f);
    }
    draw_stub_pages(w, stubs, demo, draft);
    return w.bytes();
}

} // namespace tw::stubs
