// The two number maskers (the error log's and the support file's) over text of any length:
// whatever comes in, no number of six digits or more standing as a word of its own comes out.
#include "output/support.hpp"
#include "web/frame_hooks.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool word(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether a run of six digits or more has neither a letter, digit nor underscore beside it.
bool bare_long_number(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] < '0' || s[i] > '9') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            ++j;
        if (j - i >= 6 && (i == 0 || !word(s[i - 1])) && (j == s.size() || !word(s[j])))
            return true;
        i = j;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (bare_long_number(tw::web::mask_numbers(text)))
        __builtin_trap();
    if (bare_long_number(tw::support::mask(text)))
        __builtin_trap();
    return 0;
}
