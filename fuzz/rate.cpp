// The typed accrual-rate reader and the rate's display forms.
#include "core/errors.hpp"
#include "taxes/formulas/rates.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<double> rate;
    try {
        rate = tw::rates::parse_rate(text, "Rate", true);
    } catch (const tw::UserError&) {
    }
    // An accepted rate is a finite number that is never negative.
    if (rate && (!std::isfinite(*rate) || *rate < 0))
        __builtin_trap();
    const nlohmann::ordered_json values[] = {text, rate ? nlohmann::ordered_json(*rate) : nullptr};
    for (const auto& value : values) {
        (void)tw::rates::format_rate(value);
        (void)tw::rates::per_hours(value);
        (void)tw::rates::one_over(value);
    }
    return 0;
}
