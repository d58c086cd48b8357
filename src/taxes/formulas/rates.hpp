// Accrual rates typed as a decimal ("0.0417") or a fraction ("1/24") and shown back the way a
// person recognises them ("1/24", "1 hour per 24 hours"). Typed text is read by a fixed
// grammar, never evaluated.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tw::rates {

// Decimal places a typed rate is rounded to.
inline constexpr int PLACES = 10;

// The typed rate as a number rounded to PLACES places; nothing for a blank box when
// allow_blank. Throws tw::UserError with a sentence naming `label` for anything else.
std::optional<double> parse_rate(std::string_view text, std::string_view label = "Rate",
                                 bool allow_blank = true);

// N when the value is 1/N within tol (for values in (0, 1]); nothing otherwise or when the
// value can't be read as a number.
std::optional<long long> one_over(const nlohmann::ordered_json& value, double tol = 1e-07);

// A stored rate as text: "" for null or empty, "1/N" for one over a whole N > 1, else the
// decimal with every place it holds; text that is no number comes back unchanged.
std::string format_rate(const nlohmann::ordered_json& value);

// The X of "1 hour per X hours" for a rate, or "" when there is none.
std::string per_hours(const nlohmann::ordered_json& value);

} // namespace tw::rates
