#include "views/shared/date_boxes.hpp"

namespace tw::views {

std::optional<std::string> typed_date(std::string_view typed) {
    if (const auto d = dates::read_typed(typed))
        return dates::iso(*d);
    return std::nullopt;
}

std::optional<std::string> typed_date_or_blank(std::string_view typed) {
    return dates::read_typed_or_blank(typed);
}

std::string date_refusal(const std::string& label, std::string_view typed) {
    return dates::typed_refusal(label, typed);
}

} // namespace tw::views
