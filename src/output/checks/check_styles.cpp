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
         "The check is the top third of the sheet; the two pay stubs fill the rest.", 0},
        {"middle", "Check in the middle",
         "The check is the middle third of the sheet, between the two pay stubs.", 1},
        {"bottom", "Check on the bottom",
         "The check is the bottom third of the sheet; the two pay stubs are above it.", 2},
    };
    return styles;
}

std::string svg(std::string_view style, int width) {
    const std::string k = key(style);
    int part = 0;
    for (const auto& s : STYLES())
        if (s.key == k)
            part = s.part;
    const long height = std::lround(width * 110.0 / 85.0);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 85 110\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) +
                      "\" role=\"img\" aria-label=\"" + name(k) + "\">";
    out += "<rect x=\"0.5\" y=\"0.5\" width=\"84\" height=\"109\" fill=\"#fff\" "
           "stroke=\"#888\"/>";
    // Each third of the letter sheet is 110 / 3 units tall.
    const double third = 110.0 / 3.0;
    auto num = [](double v) { return fmt::format("{:.1f}", v); };
    for (int i = 0; i < 3; ++i) {
        const double top = i * third;
        if (i == part) {
            out += "<rect x=\"2\" y=\"" + num(top + 2) + "\" width=\"81\" height=\"" +
                   num(third - 4) + "\" fill=\"#e3f2e1\" stroke=\"#3c8a3a\"/>";
            out += "<rect x=\"62\" y=\"" + num(top + 9) +
                   "\" width=\"18\" height=\"6\" fill=\"#fff\" stroke=\"#3c8a3a\"/>";
            out += "<line x1=\"6\" y1=\"" + num(top + 17) + "\" x2=\"58\" y2=\"" + num(top + 17) +
                   "\" stroke=\"#3c8a3a\"/>";
            out += "<line x1=\"50\" y1=\"" + num(top + 27) + "\" x2=\"80\" y2=\"" + num(top + 27) +
                   "\" stroke=\"#3c8a3a\"/>";
            out += "<line x1=\"6\" y1=\"" + num(top + 32) + "\" x2=\"40\" y2=\"" + num(top + 32) +
                   "\" stroke=\"#3c8a3a\" stroke-dasharray=\"1 1\"/>";
        } else {
            for (int l = 0; l < 4; ++l)
                out += "<line x1=\"6\" y1=\"" + num(top + 8 + l * 6) + "\" x2=\"" +
                       num(l % 2 ? 60 : 78) + "\" y2=\"" + num(top + 8 + l * 6) +
                       "\" stroke=\"#bbb\"/>";
        }
        if (i > 0)
            out += "<line x1=\"0\" y1=\"" + num(top) + "\" x2=\"85\" y2=\"" + num(top) +
                   "\" stroke=\"#666\" stroke-dasharray=\"3 2\"/>";
    }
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
    const std::string k = key(style);
    if (k == "middle")
        return {3.5, 7.0};
    if (k == "bottom")
        return {7.0, 11.0};
    return {0.0, 3.5};
}

std::array<Section, 2> stub_sections(std::string_view style) {
    const std::string k = key(style);
    if (k == "middle")
        return {Section{0.0, 3.5}, Section{7.0, 11.0}};
    if (k == "bottom")
        return {Section{0.0, 3.5}, Section{3.5, 7.0}};
    return {Section{3.5, 7.0}, Section{7.0, 11.0}};
}

} // namespace tw::check_styles
