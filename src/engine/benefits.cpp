#include "engine/benefits.hpp"

namespace tw::benefits {

std::optional<std::string> type_label(std::string_view type) {
    for (const auto& [key, label] : TYPE_LABELS)
        if (key == type)
            return label;
    return std::nullopt;
}

} // namespace tw::benefits
