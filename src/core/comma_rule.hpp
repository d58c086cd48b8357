// The reason a typed figure with a comma where its point belongs ("12,5", "1.234,56") is
// refused, said wherever that comma is the cause, so no box answers only "must be a number".
#pragma once

#include <string>
#include <string_view>

#include "core/numbers.hpp"

namespace tw::numbers {

// The sentence of the rule.
inline constexpr std::string_view DECIMAL_COMMA_RULE =
    "A comma may only separate thousands: type a decimal point, like 1,234.50.";

// `refusal` followed by the rule when `typed`, refused, would read in `form` with its comma
// taken as the point; `refusal` alone otherwise (the rule alone when `refusal` is empty).
std::string with_comma_rule(std::string_view refusal, std::string_view typed,
                            const AmountForm& form = TYPED_AMOUNT);

} // namespace tw::numbers
