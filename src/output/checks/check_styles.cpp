#include "output/checks/check_styles.hpp"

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
