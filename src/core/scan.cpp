// Small hand scanners over text of any length.
#include "core/scan.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tw::scan {

// The length of the run of digits that begins at `at`; 0 when none stands there or `at` is past
// the end.
std::size_t digits(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size() && digit(s[i]))
        ++i;
    return i - at;
}

std::size_t spaces(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size() && space(s[i]))
        ++i;
    return i - at;
}

// Both ends of the text count as non-word, so a two-letter text has boundaries at 0 and 2 but not
// at 1, and an empty text has none.
bool boundary(std::string_view s, std::size_t at) {
    const bool before = at > 0 && at <= s.size() && word(s[at - 1]);
    const bool after = at < s.size() && word(s[at]);
    return before != after;
}

bool shaped_at(std::string_view s, std::size_t at, std::string_view shape) {
    // `at` is compared first because the unsigned subtraction would wrap for a start past the end.
    if (at > s.size() || s.size() - at < shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = s[at + i];
        // "#" in a shape stands for one digit and other characters for themselves, so "##:##" fits
        // "07:30" but not "7:30".
        if (shape[i] == '#' ? !digit(c) : c != shape[i])
            return false;
    }
    return true;
}

bool shaped(std::string_view s, std::string_view shape) {
    return s.size() == shape.size() && shaped_at(s, 0, shape);
}

// Only the text is lowered, so a capital in `lower_word` never matches. What follows the word is
// not looked at: "any" is found at the start of "Anyone".
bool word_at(std::string_view s, std::size_t at, std::string_view lower_word) {
    if (at > s.size() || s.size() - at < lower_word.size())
        return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i) {
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower_word[i])
            return false;
    }
    return true;
}

// The first place at or after `from` where "<" is followed by one of `starts`, or npos. Text is
// folded to lower case before comparing, so starts must be given in lower case; only the first
// four of exactly two bytes are used.
std::size_t tag_start(std::string_view s, std::size_t from,
                      std::initializer_list<std::string_view> starts) {
    constexpr std::size_t MOST = 4;
    char first[MOST], second[MOST];
    std::size_t count = 0;
    for (const std::string_view start : starts)
        if (count < MOST && start.size() == 2) {
            first[count] = start[0];
            second[count++] = start[1];
        }
    const std::size_t n = s.size();
    // Or-ing 0x20 lowers a capital and makes no other byte a lower-case letter.
    const auto at_start = [&](std::size_t at) {
        if (s[at] != '<')
            return false;
        const char a = char(s[at + 1] | 0x20), b = char(s[at + 2] | 0x20);
        for (std::size_t k = 0; k < count; ++k)
            if (a == first[k] && b == second[k])
                return true;
        return false;
    };
    std::size_t i = from;
#if defined(__GNUC__)
    if constexpr (std::endian::native == std::endian::little) {
        // Sixteen places at once: the byte at each, the one after and the one after that.
        using Bytes = unsigned char __attribute__((vector_size(16)));
        const auto each = [](unsigned char c) {
            Bytes v;
            std::memset(&v, c, sizeof v);
            return v;
        };
        Bytes a[MOST], b[MOST];
        for (std::size_t k = 0; k < count; ++k) {
            a[k] = each(static_cast<unsigned char>(first[k]));
            b[k] = each(static_cast<unsigned char>(second[k]));
        }
        const Bytes open = each('<'), fold = each(0x20);
        // The load at i + 2 reads up to i + 18, hence that bound. With no usable start, a[0] and
        // b[0] are unset, so the loop must not run.
        for (; count > 0 && i + 18 <= n; i += 16) {
            Bytes here, next, after;
            std::memcpy(&here, s.data() + i, 16);
            std::memcpy(&next, s.data() + i + 1, 16);
            std::memcpy(&after, s.data() + i + 2, 16);
            next |= fold;
            after |= fold;
            auto named = (next == a[0]) & (after == b[0]);
            for (std::size_t k = 1; k < count; ++k)
                named |= (next == a[k]) & (after == b[k]);
            const auto hit = (here == open) & named;
            std::uint64_t low, high;
            std::memcpy(&low, &hit, 8);
            std::memcpy(&high, reinterpret_cast<const char*>(&hit) + 8, 8);
            // A matching place is a byte of all ones, and in little-endian order the lowest set
            // bit belongs to the earliest match: a hit at i + 3 has 24 zero bits below it, and 24
            // / 8 = 3.
            if (low != 0)
                return i + std::size_t(std::countr_zero(low)) / 8;
            if (high != 0)
                return i + 8 + std::size_t(std::countr_zero(high)) / 8;
        }
    }
#endif
    // Takes the tail too short for a block, or the whole text where the block loop is not built; i
    // + 2 < n keeps both letters inside the text.
    for (; i + 2 < n; ++i)
        if (at_start(i))
            return i;
    return std::string_view::npos;
}

} // namespace tw::scan
