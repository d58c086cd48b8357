// The seniority schedule reader: typed or stored text, shown again for editing and stored.
#include "core/errors.hpp"
#include "engine/leave/vacation.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tw::engine::Steps steps;
    try {
        steps = tw::engine::parse_steps(text);
    } catch (const tw::UserError&) {
        (void)tw::engine::steps_text(text);
        return 0;
    }
    // An accepted step is finite and in range, so no nan or endless weeks reach pay; the stored
    // form reads back as the same schedule.
    for (const auto& s : steps)
        if (!std::isfinite(s.years) || !std::isfinite(s.weeks) || s.years < 0 || s.weeks < 0 ||
            s.weeks >= 52)
            __builtin_trap();
    if (tw::engine::parse_steps(tw::engine::steps_json(steps)) != steps)
        __builtin_trap();
    (void)tw::engine::steps_text(text);
    return 0;
}
