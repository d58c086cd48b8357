#include "output/checks/check_styles.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/text.hpp"
#include "store/row_numbers.hpp"

namespace tw::check_styles {

const std::vector<std::pair<std::string, std::string>>& NAMES() {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"top", "Check on top"},
        {"middle", "Check in the middle"},
        {"bottom", "Check on the bottom"},
    };
    return names;
}

const std::vector<Style>& STYLES() {
    static const std::vector<Style> styles = {
        {"top", "Check on top",
         "The check is the top third; the two pay stubs are below it. The most common payroll "
         "check, often sold as \"laser top\" or \"voucher\" checks (QuickBooks-compatible).",
         0},
        {"middle", "Check in the middle",
         "A pay stub above the check and one below it. Often sold as \"laser middle\" checks.", 1},
        {"bottom", "Check on the bottom",
         "The two pay stubs are on top; the check is the bottom third. Often sold as \"laser "
         "bottom\" checks.",
         2},
    };
    return styles;
}

namespace {

// The three parts of the sheet, top to bottom, in inches below its top edge; the last is four
// inches tall.
constexpr Section SECTIONS[] = {{0.0, 3.5}, {3.5, 7.0}, {7.0, 11.0}};

// The part holding the check for a style key as given; anything else counts as "top".
int check_part(std::string_view style) {
    for (const auto& s : STYLES())
        if (s.key == style)
            return s.part;
    return 0;
}

std::string one_place(double v) {
    return fmt::format("{:.1f}", v);
}

// The drawing's units are tenths of an inch: 85 across, 110 down.
std::string check_elements(double y0, double y1) {
    return "<rect x=\"1\" y=\"" + one_place(y0 + 1) + "\" width=\"83\" height=\"" +
           one_place(y1 - y0 - 2) + "\" fill=\"#dff1e3\"/>" + "<text x=\"5\" y=\"" +
           one_place(y0 + 8) +
           "\" font-size=\"5\" font-weight=\"bold\" fill=\"#1f6b35\">CHECK</text>" +
           "<rect x=\"60\" y=\"" + one_place(y0 + 12) +
           "\" width=\"20\" height=\"6\" fill=\"#fff\" stroke=\"#1f6b35\" "
           "stroke-width=\"0.6\"/>" +
           "<line x1=\"5\" y1=\"" + one_place(y0 + 17) + "\" x2=\"56\" y2=\"" + one_place(y0 + 17) +
           "\" stroke=\"#1f6b35\" stroke-width=\"0.6\"/>" + "<line x1=\"48\" y1=\"" +
           one_place(y0 + 27) + "\" x2=\"80\" y2=\"" + one_place(y0 + 27) +
           "\" stroke=\"#1f6b35\" stroke-width=\"0.6\"/>" + "<text x=\"5\" y=\"" +
           one_place(y0 + 32) +
           "\" font-size=\"3.6\" fill=\"#1f6b35\" font-family=\"monospace\">"
           "123456789 : 0001234567 : 1001</text>";
}

std::string stub_elements(double y0) {
    std::string out = "<text x=\"5\" y=\"" + one_place(y0 + 8) +
                      "\" font-size=\"4.4\" fill=\"#666\">PAY STUB</text>";
    for (int k = 0; k < 4; ++k) {
        const std::string yy = one_place(y0 + 13 + 5 * k);
        out += "<line x1=\"5\" y1=\"" + yy + "\" x2=\"" + (k % 2 == 0 ? "60" : "40") + "\" y2=\"" +
               yy + "\" stroke=\"#b8b8b8\" stroke-width=\"1.6\"/>";
        out += "<line x1=\"66\" y1=\"" + yy + "\" x2=\"80\" y2=\"" + yy +
               "\" stroke=\"#b8b8b8\" stroke-width=\"1.6\"/>";
    }
    return out;
}

} // namespace

std::string svg(std::string_view style, int width) {
    const int part = check_part(style);
    bool known = false;
    for (const auto& s : STYLES())
        known = known || s.key == style;
    // whole widths never land on a half, so the even-neighbour rule never decides
    const auto height = static_cast<long>(std::nearbyint(width * 110.0 / 85.0));
    const std::string shown = known ? name(style) : text::escape_html(style);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 85 110\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) +
                      "\" role=\"img\" aria-label=\"" + shown +
                      ": where the check and the pay stubs sit on the sheet\">";
    out += "<rect x=\"0.5\" y=\"0.5\" width=\"84\" height=\"109\" fill=\"#fff\" "
           "stroke=\"#444\"/>";
    for (int i = 0; i < 3; ++i) {
        const double y0 = SECTIONS[i].start * 10, y1 = SECTIONS[i].end * 10;
        out += i == part ? check_elements(y0, y1) : stub_elements(y0);
    }
    for (const double p : PERFORATIONS_IN)
        out += "<line x1=\"0.5\" y1=\"" + one_place(p * 10) + "\" x2=\"84.5\" y2=\"" +
               one_place(p * 10) +
               "\" stroke=\"#555\" stroke-width=\"0.7\" stroke-dasharray=\"2,1.5\"/>";
    return out + "</svg>";
}

std::string name(std::string_view style) {
    const std::string k = key(style);
    for (const auto& [each, shown] : NAMES())
        if (each == k)
            return shown;
    return NAMES().front().second;
}

std::string key(std::string_view style) {
    const std::string k = text::lower(text::strip(std::string(style)));
    for (const auto& [each, shown] : NAMES())
        if (each == k)
            return k;
    return "top";
}

std::string key(const db::Row& company) {
    return key(db::column_text(company, "check_style"));
}

Section check_section(std::string_view style) {
    return SECTIONS[check_part(style)];
}

std::array<Section, 2> stub_sections(std::string_view style) {
    const int part = check_part(style);
    std::array<Section, 2> out{};
    std::size_t n = 0;
    for (int i = 0; i < 3; ++i)
        if (i != part)
            out[n++] = SECTIONS[i];
    return out;
}

} // namespace tw::check_styles
