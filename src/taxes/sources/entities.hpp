// The HTML5 named character references ("amp;", "nbsp;", and the legacy names a browser still
// reads without their ";").
#pragma once

#include <optional>
#include <string_view>

namespace tw::official_sources::entities {

// The UTF-8 text of the reference named `name` (as written after "&", its ";" included when it
// has one), or nothing when HTML5 names no such reference.
std::optional<std::string_view> named(std::string_view name);

} // namespace tw::official_sources::entities
