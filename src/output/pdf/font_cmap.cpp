/*
 * Finds which characters of a string a TrueType font has no glyph for, by walking the table
 * directory to the cmap table and asking its usable subtables. The file entry point loads the
 * bytes and hands them to the in-memory one, which gathers subtable positions first and then puts
 * each character through glyph_of. Two answers are kept apart: 0 is a readable map without the
 * character, nothing is data that couldn't be read.
 */
#include "output/pdf/font_cmap.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tw::pdf {

namespace {

constexpr std::uintmax_t LARGEST_FONT = 64u * 1024u * 1024u;

// Big-endian reads that fail (nothing) past the end of the data rather than read beyond it.
struct Bytes {
    std::string_view d;
    std::optional<std::uint32_t> u16(std::size_t at) const {
        // Testing `at` against the size first keeps the unsigned subtraction from wrapping when
        // the position lies past the end.
        if (at > d.size() || d.size() - at < 2)
            return std::nullopt;
        return (std::uint32_t(std::uint8_t(d[at])) << 8) | std::uint8_t(d[at + 1]);
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        const auto hi = u16(at), lo = u16(at + 2);
        if (!hi || !lo)
            return std::nullopt;
        return (*hi << 16) | *lo;
    }
};

// The glyph of `c` in the subtable at `at` (formats 0, 4, 6 and 12), 0 for none; nothing when
// the subtable can't be read or is of another format.
std::optional<std::uint32_t> glyph_of(const Bytes& b, std::size_t at, std::uint32_t c) {
    const auto format = b.u16(at);
    if (!format)
        return std::nullopt;
    switch (*format) {
    case 0: {
        if (c > 255)
            return 0u;
        if (at + 6 + c >= b.d.size())
            return std::nullopt;
        return std::uint32_t(std::uint8_t(b.d[at + 6 + c]));
    }
    case 4: {
        const auto seg_x2 = b.u16(at + 6);
        if (!seg_x2 || *seg_x2 == 0 || *seg_x2 % 2 != 0)
            return std::nullopt;
        // The segment count is stored doubled, so `n` is also the byte length of each parallel
        // array and `i` steps by 2 as a byte offset. The extra 2 skips a padding word after the
        // end codes.
        const std::size_t n = *seg_x2;
        const std::size_t ends = at + 14, starts = ends + n + 2, deltas = starts + n,
                          ranges = deltas + n;
        for (std::size_t i = 0; i < n; i += 2) {
            const auto end = b.u16(ends + i), start = b.u16(starts + i), delta = b.u16(deltas + i),
                       range = b.u16(ranges + i);
            if (!end || !start || !delta || !range)
                return std::nullopt;
            // Segments are sorted by end code, so the first one ending at or after `c` is the sole
            // candidate; a start above `c` means a gap.
            if (c > *end)
                continue;
            if (c < *start)
                return 0u;
            // With no range offset the glyph is code plus delta modulo 65536: code 65 with delta
            // 65507 gives 65572, which wraps to 36.
            if (*range == 0)
                return (c + *delta) & 0xFFFFu;
            // The range offset counts from its own position in the array, hence `ranges + i` in
            // the sum. A 0 found there stays 0, without the delta.
            const auto g = b.u16(ranges + i + *range + 2 * (c - *start));
            if (!g)
                return std::nullopt;
            return *g == 0 ? 0u : (*g + *delta) & 0xFFFFu;
        }
        return 0u;
    }
    case 6: {
        const auto first = b.u16(at + 6), count = b.u16(at + 8);
        if (!first || !count)
            return std::nullopt;
        // With first 32 and count 95, code 65 reads the entry at byte 10 + 66, while code 127 is
        // 95 past the first and has no glyph.
        if (c < *first || c - *first >= *count)
            return 0u;
        return b.u16(at + 10 + 2 * (c - *first));
    }
    case 12: {
        const auto groups = b.u32(at + 12);
        // A group takes 12 bytes, so a count above size / 12 can't be true and is refused before
        // the loop.
        if (!groups || *groups > b.d.size() / 12)
            return std::nullopt;
        for (std::uint32_t i = 0; i < *groups; ++i) {
            const std::size_t g = at + 16 + std::size_t(i) * 12;
            const auto first = b.u32(g), last = b.u32(g + 4), glyph = b.u32(g + 8);
            if (!first || !last || !glyph)
                return std::nullopt;
            if (c >= *first && c <= *last)
                return *glyph + (c - *first);
        }
        return 0u;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> unmapped_chars(std::string_view font_data, std::string_view chars) {
    const Bytes b{font_data};
    const auto version = b.u32(0), tables = b.u16(4);
    if (!version || !tables || (*version != 0x00010000u && *version != 0x74727565u /* true */))
        return std::nullopt;
    std::optional<std::size_t> cmap;
    for (std::uint32_t i = 0; i < *tables; ++i) {
        const std::size_t rec = 12 + std::size_t(i) * 16;
        if (rec + 16 > font_data.size())
            return std::nullopt;
        if (font_data.substr(rec, 4) == "cmap") {
            const auto offset = b.u32(rec + 8);
            if (!offset)
                return std::nullopt;
            cmap = *offset;
            break;
        }
    }
    if (!cmap)
        return std::nullopt;
    const auto count = b.u16(*cmap + 2);
    if (!count)
        return std::nullopt;

    // The subtables a printer looks a character up in: Unicode ones at the character itself,
    // a Windows symbol one at U+F000 and up as well, the old Macintosh Roman one at the byte.
    struct Sub {
        std::size_t at;
        bool symbol;
    };
    std::vector<Sub> subs;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t rec = *cmap + 4 + std::size_t(i) * 8;
        const auto platform = b.u16(rec), encoding = b.u16(rec + 2), offset = b.u32(rec + 4);
        if (!platform || !encoding || !offset)
            return std::nullopt;
        const bool unicode =
            *platform == 0 || (*platform == 3 && (*encoding == 1 || *encoding == 10));
        const bool symbol = *platform == 3 && *encoding == 0;
        const bool roman = *platform == 1 && *encoding == 0;
        if (unicode || symbol || roman)
            subs.push_back({*cmap + *offset, symbol});
    }
    if (subs.empty())
        return std::nullopt;

    std::string missing;
    bool readable = false;
    for (const char ch : chars) {
        const auto c = std::uint32_t(std::uint8_t(ch));
        bool found = false;
        for (const auto& s : subs) {
            // In a symbol subtable 'A' (65) is tried at 65 and at 0xF041; elsewhere both entries
            // are the same code, so the second lookup changes nothing.
            for (const std::uint32_t code : {c, s.symbol ? 0xF000u + c : c}) {
                const auto g = glyph_of(b, s.at, code);
                readable = readable || g.has_value();
                found = found || (g && *g != 0);
            }
        }
        if (!found)
            missing += ch;
    }
    // One lookup that gave an answer, even 0, makes the list meaningful. With none, reporting
    // every character as missing would pass off an unreadable map as an empty one.
    if (!readable && !chars.empty())
        return std::nullopt;
    return missing;
}

std::optional<std::string> unmapped_chars_in_file(const std::string& path, std::string_view chars) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > LARGEST_FONT)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string data(static_cast<std::size_t>(size), '\0');
    // A short read or a file that didn't open ends here. An empty file gets through with zero
    // bytes and is refused by the version read in unmapped_chars.
    if (!in.read(data.data(), static_cast<std::streamsize>(data.size())))
        return std::nullopt;
    return unmapped_chars(data, chars);
}

} // namespace tw::pdf
