// The lookup of the HTML5 named character references, made by
// scripts/make-html-entities from the WHATWG list. Names without a closing ";" are the
// legacy ones a browser still reads without it.
#include "taxes/sources/entities.hpp"

#include <algorithm>
#include <span>

#include "taxes/sources/entities_table.hpp"

namespace tw::official_sources::entities {

std::optional<std::string_view> named(std::string_view name) {
    if (name.empty())
        return std::nullopt;
    const std::span<const Entry> table = name[0] < 'a'    ? capitals()
                                         : name[0] <= 'l' ? a_to_l()
                                                          : m_to_z();
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const Entry& e, std::string_view n) { return e.name < n; });
    if (it != table.end() && it->name == name)
        return it->text;
    return std::nullopt;
}

} // namespace tw::official_sources::entities
