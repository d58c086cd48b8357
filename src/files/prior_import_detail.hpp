// Small text tests shared by the earlier-pay upload's own files.
#pragma once

#include <optional>
#include <string_view>

namespace tw::prior_import::detail {

// The digits before the point of "<digits>" or "<digits>.<zeros>" (as a spreadsheet writes a
// whole number), when there are `min_digits` to `max_digits` of them; none for any other text.
std::optional<std::string_view> whole_number(std::string_view s, std::size_t min_digits,
                                             std::size_t max_digits);
// A four-digit year of 1900 to 2099, optionally with a point and zeros ("2026", "2026.0").
bool year_form(std::string_view s);

} // namespace tw::prior_import::detail
