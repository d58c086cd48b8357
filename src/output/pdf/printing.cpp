/*
 * Prepares text for the standard PDF fonts and spells check amounts in words. UTF-8 is split into
 * code points and each is tested for a Windows-1252 byte; printable folds what has none and still
 * returns UTF-8, while cp1252_bytes makes the final bytes. printable has to run first, because
 * cp1252_bytes turns every character without a byte into "?", even one that has a plain
 * replacement. Nothing is kept between calls.
 */
#include "output/pdf/printing.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"

namespace tw::pdf {

namespace {

// The characters Windows-1252 puts at 0x80..0x9F (0 where it has none); the rest of its upper
// half is Latin-1.
constexpr char32_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a character; -1 when the code page has none.
int cp1252_byte(char32_t c) {
    // Control characters below 0x20 count as having a byte too, so a caller that doesn't want them
    // drawn has to drop them itself.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    // The zeros marking empty places never match, since U+0000 has returned above. U+2019 stands
    // at index 18 and so gives 0x92.
    for (int i = 0; i < 32; ++i)
        if (CP1252_HIGH[i] == c)
            return 0x80 + i;
    return -1;
}

// Letters whose compatibility form is no help (or has no Windows-1252 form) and their plain
// replacements.
struct Plain {
    char32_t letter;
    const char* shown;
};
constexpr Plain PLAIN_LETTERS[] = {
    {0x0141, "L"}, {0x0142, "l"}, {0x0110, "D"}, {0x0111, "d"},  {0x0126, "H"}, {0x0127, "h"},
    {0x0166, "T"}, {0x0167, "t"}, {0x0131, "i"}, {0x1E9E, "SS"}, {0x02BC, "'"}, {0x02BB, "'"},
    {0x2010, "-"}, {0x2011, "-"}, {0x2212, "-"}, {0x2248, "~"},
};

// Has no Windows-1252 byte itself, so broken input ends up as "?".
constexpr char32_t BAD = 0xFFFD;

// The code points of UTF-8 text; a broken sequence reads as U+FFFD, one byte at a time.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A stray continuation byte, or one that can't start a sequence, gets length 0.
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        // A sequence cut off by the end of the text is caught here, which keeps the reads of s[i +
        // k] below in range.
        if (len == 0 || i + len > s.size()) {
            out.push_back(BAD);
            ++i;
            continue;
        }
        // The lead byte gives its low bits and each further byte adds six: C3 A9 starts as 3 and
        // becomes 0xE9, "é".
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0u) != 0x80u)
                ok = false;
            cp = (cp << 6) | (n & 0x3Fu);
        }
        // Skipping just the lead byte lets a good character right after it survive: C3 41 reads as
        // U+FFFD and then "A".
        if (!ok) {
            out.push_back(BAD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// A character's compatibility decomposition without its combining marks, as UTF-8 when every
// character left has a Windows-1252 form; none otherwise.
std::optional<std::string> plain_form(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || !nfkd)
        return std::nullopt;
    const icu::UnicodeString decomposed =
        nfkd->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out;
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 part = decomposed.char32At(i);
        // One or two UTF-16 units, so a surrogate pair is read as one character.
        i += U16_LENGTH(part);
        // "ő" decomposes to "o" and a combining accent; the accent is dropped here and "o"
        // remains. A combining mark standing alone therefore yields an empty string, not "?".
        if (u_getCombiningClass(part) != 0)
            continue;
        if (cp1252_byte(static_cast<char32_t>(part)) < 0)
            return std::nullopt;
        text::append_utf8(out, static_cast<char32_t>(part));
    }
    return out;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `s` holds a date written YYYY-MM-DD at `at`, standing alone.
bool iso_date_at(std::string_view s, std::size_t at) {
    // Must come first: the loop below reads ten characters without checking the end.
    if (at + 10 > s.size())
        return false;
    for (std::size_t k = 0; k < 10; ++k) {
        const bool dash = k == 4 || k == 7;
        if (dash ? s[at + k] != '-' : !is_digit(s[at + k]))
            return false;
    }
    if (at > 0 && (is_digit(s[at - 1]) || s[at - 1] == '/' || s[at - 1] == '-'))
        return false;
    if (at + 10 < s.size() && (is_digit(s[at + 10]) || s[at + 10] == '-'))
        return false;
    return true;
}

const char* const ONES[] = {"Zero",    "One",     "Two",       "Three",    "Four",
                            "Five",    "Six",     "Seven",     "Eight",    "Nine",
                            "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                            "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
// Indexed by the tens digit; the first two places are fillers, as words takes numbers below 20
// from ONES.
const char* const TENS[] = {"_",     "_",     "Twenty",  "Thirty", "Forty",
                            "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

} // namespace

DateStyle date_style(const std::optional<std::string>& date_format) {
    return date_format && *date_format == "iso" ? DateStyle::iso : DateStyle::us;
}

std::string show_dates(std::string_view text, DateStyle style) {
    if (style == DateStyle::iso)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The neighbours are tested in the source text, not in what was already written, so a
        // rewritten date doesn't affect the next test.
        if (iso_date_at(text, i)) {
            out.append(text.substr(i + 5, 2)).append("/");
            out.append(text.substr(i + 8, 2)).append("/");
            out.append(text.substr(i, 4));
            i += 10;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char32_t c : code_points(utf8)) {
        if (cp1252_byte(c) >= 0) {
            text::append_utf8(out, c);
            continue;
        }
        // The table goes before the decomposition: U+2011 decomposes to U+2010, which has no byte
        // either, and would print as "?" instead of "-".
        const Plain* plain = nullptr;
        for (const auto& p : PLAIN_LETTERS)
            if (p.letter == c)
                plain = &p;
        if (plain) {
            out += plain->shown;
        } else if (const auto form = c == BAD ? std::nullopt : plain_form(c)) {
            out += *form;
        } else {
            out += '?';
        }
    }
    return out;
}

std::string cp1252_bytes(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char32_t c : code_points(utf8)) {
        const int b = cp1252_byte(c);
        // Tested before the range check, which would drop the tab as a control character.
        if (c == '\t')
            out += ' ';
        else if (b < 0)
            out += '?';
        else if (b >= 0x20 && b != 0x7F)
            out += static_cast<char>(b);
    }
    return out;
}

std::string pdf_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each sign is three bytes: two are skipped in the branch and one by the loop. Near the end
    // compare sees fewer bytes and doesn't match.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+2212 is E2 88 92 and U+2248 is E2 89 88 in UTF-8
        if (text.compare(i, 3, "\xE2\x88\x92") == 0) {
            out += '-';
            i += 2;
        } else if (text.compare(i, 3, "\xE2\x89\x88") == 0) {
            out += '~';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string trim_rate(double v) {
    // fmt rounds the exact binary value, as printf's "%.4f" does: 2.00005 is 2.0000499...
    std::string s = fmt::format("{:.4f}", v);
    const auto point = s.find('.');
    // Stops at two decimals: 18.7250 becomes 18.725 and 12.0000 becomes 12.00.
    while (point != std::string::npos && s.size() - point - 1 > 2 && s.back() == '0')
        s.pop_back();
    return s;
}

std::string words(std::uint64_t n) {
    if (n < 20)
        return ONES[n];
    if (n < 100)
        return std::string(TENS[n / 10]) + (n % 10 ? std::string("-") + ONES[n % 10] : "");
    if (n < 1000)
        return std::string(ONES[n / 100]) + " Hundred" + (n % 100 ? " " + words(n % 100) : "");
    static const std::pair<std::uint64_t, const char*> groups[] = {
        {1000000000ULL, "Billion"}, {1000000ULL, "Million"}, {1000ULL, "Thousand"}};
    // The largest group goes first and both parts recurse: 1234 is words(1), "Thousand",
    // words(234). A zero remainder adds nothing, so "Zero" appears only for 0 itself. Beyond the
    // billions the quotient takes its own group: 2000000000000 reads "Two Thousand Billion".
    for (const auto& [divisor, label] : groups)
        if (n >= divisor)
            return words(n / divisor) + " " + label + (n % divisor ? " " + words(n % divisor) : "");
    return {}; // not reached: n is at least 1000 here
}

std::string amount_in_words(double amount) {
    // Has to precede the cast below, which is undefined for NaN or a value out of range; at the
    // limit the cents are 1e17, which fits 64 bits.
    if (!std::isfinite(amount) || std::fabs(amount) > 1e15)
        throw std::domain_error("no words for an amount that is not finite or this large");
    // the product's nearest whole number, a tie going to the even one: 0.125 dollars is 12 cents
    const auto cents = static_cast<std::uint64_t>(std::nearbyint(std::fabs(amount) * 100.0));
    // Splitting whole cents lets rounding carry into the dollars: 1.999 gives 200 cents, "Two and
    // 00/100 Dollars".
    return fmt::format("{} and {:02d}/100 Dollars", words(cents / 100),
                       static_cast<int>(cents % 100));
}

} // namespace tw::pdf
