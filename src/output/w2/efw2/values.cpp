/*
 * Cuts free-form text, amounts, ZIP codes, phone numbers and addresses down to values that
 * fixed-width fields can hold. Text goes through plain, then plain_upper, then a filter by
 * character; name_lost takes the same path, so it reports what txt would drop from a name, periods
 * and commas aside. The address and phone splitters scan by hand the way a backtracking pattern
 * would: possible ends are listed in order of preference, and the first that leaves an acceptable
 * remainder wins. Nothing is kept between calls, so the functions can be called in any order.
 */
#include "output/w2/efw2/values.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>

#include "core/errors.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "output/w2/copies/forms.hpp"

namespace tw::w2forms {
namespace {

// Bytes that aren't valid UTF-8 become U+FFFD here instead of failing; txt's filters later drop
// that character and name_lost reports it.
icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Letters NFKD leaves whole, with the plain spelling a name on an SSA record takes.
const char* letter_of(UChar32 c) {
    switch (c) {
    case 0x141:
        return "L";
    case 0x142:
        return "l";
    case 0x110:
        return "D";
    case 0x111:
        return "d";
    case 0xD0:
        return "D";
    case 0xF0:
        return "d";
    case 0xD8:
        return "O";
    case 0xF8:
        return "o";
    case 0xC6:
        return "AE";
    case 0xE6:
        return "ae";
    case 0x152:
        return "OE";
    case 0x153:
        return "oe";
    case 0xDE:
        return "TH";
    case 0xFE:
        return "th";
    case 0xDF:
        return "ss";
    case 0x1E9E:
        return "SS";
    case 0x126:
        return "H";
    case 0x127:
        return "h";
    case 0x166:
        return "T";
    case 0x167:
        return "t";
    case 0x131:
        return "i";
    // NFKD turns "ŀ" into "l" and this dot, so the dot goes. An empty string means drop the
    // character, while the null of the default case means keep it as it is.
    case 0xB7:
        return "";
    // Typographic apostrophes become the ASCII one, which name_char accepts; otherwise "O’Brien"
    // would come out as "OBRIEN".
    case 0x2019:
    case 0x2018:
    case 0x2BC:
    case 0x2BB:
        return "'";
    case 0x2010:
    case 0x2011:
    case 0x2013:
        return "-";
    default:
        return nullptr;
    }
}

// Plain capitals (full upper-case mapping, so "ß" of a decomposed text is already "ss").
std::string plain_upper(std::string_view s) {
    icu::UnicodeString u = unicode(plain(s));
    // Capitals come after plain because letter_of can return small letters. The root locale keeps
    // the machine's language out of it: Turkish rules would make "i" a dotted capital, which the
    // filters drop.
    u.toUpper(icu::Locale::getRoot());
    return utf8(u);
}

// Expects text already in capitals: a small letter is refused, and so is each byte of a character
// beyond ASCII.
bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '\'';
}
bool general_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' ||
           c == ',' || c == '\'' || c == '&' || c == '/' || c == '#';
}

bool blank_or_comma(char c) {
    return c == ',' || scan::space(c);
}
bool alnum(char c) {
    return scan::letter(c) || scan::digit(c);
}
// A word character as a Unicode pattern sees it: letters, digits, underscore, and (taken
// whole) any character beyond ASCII.
bool wordc(char c) {
    return scan::word(c) || static_cast<unsigned char>(c) >= 0x80;
}
bool word_end(std::string_view s, std::size_t at) {
    return at >= s.size() || !wordc(s[at]);
}
bool word_start(std::string_view s, std::size_t at) {
    return at == 0 || !wordc(s[at - 1]);
}
// `lower_word` must be in small letters, since just the text's side is folded. A word that would
// run past the end is no match, so callers needn't check the room left.
bool same_ci(std::string_view s, std::size_t at, std::string_view lower_word) {
    if (at + lower_word.size() > s.size())
        return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i) {
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i])
            return false;
    }
    return true;
}
std::size_t skip_spaces(std::string_view s, std::size_t at) {
    while (at < s.size() && scan::space(s[at]))
        ++at;
    return at;
}
bool unit_run_char(char c) {
    return alnum(c) || c == '-';
}

// The ends a unit designator starting at `j` can take, in the order a backtracking pattern
// tries them: "Suite 200", "Apt B", "#4", "2nd Floor".
std::vector<std::size_t> unit_ends(std::string_view s, std::size_t j) {
    std::vector<std::size_t> out;
    const std::size_t n = s.size();
    if (j >= n)
        return out;
    if (scan::letter(s[j]) && word_start(s, j)) {
        for (std::string_view w :
             {"suite", "ste", "apartment", "apt", "unit", "room", "rm", "building", "bldg", "floor",
              "fl", "lot", "space", "spc", "dept"}) {
            // The whole word must match, so "Stewart" isn't taken for "ste".
            if (!same_ci(s, j, w) || !word_end(s, j + w.size()))
                continue;
            std::size_t r = j + w.size();
            if (r < n && s[r] == '.')
                ++r;
            r = skip_spaces(s, r);
            if (r < n && s[r] == '#')
                r = skip_spaces(s, r + 1);
            std::size_t e = r;
            while (e < n && unit_run_char(s[e]))
                ++e;
            // Longest end first, and a shorter one must not cut a word or number in two. For "Apt
            // 4-B" the run is 4 to 7: end 7 is kept, 6 is refused because "B" follows, and 5 is
            // kept because a hyphen follows.
            for (std::size_t len = e; len > r; --len) {
                bool digit = false;
                for (std::size_t k = r; k < len; ++k)
                    digit = digit || scan::digit(s[k]);
                if (digit && (len == n || !alnum(s[len])))
                    out.push_back(len);
            }
            // A lone letter needs no digit: "Apt B" is a designator, but "Apt Bay" isn't, because
            // another letter follows.
            if (r < n && scan::letter(s[r]) && (r + 1 == n || !alnum(s[r + 1])))
                out.push_back(r + 1);
        }
    }
    if (s[j] == '#') {
        const std::size_t r = skip_spaces(s, j + 1);
        std::size_t e = r;
        while (e < n && unit_run_char(s[e]))
            ++e;
        // After "#" letters alone will do, and shorter ends inside the run are offered too; both
        // callers refuse an end that has more of the run right behind it.
        for (std::size_t len = e; len > r; --len)
            out.push_back(len);
    }
    if (scan::digit(s[j]) && word_start(s, j)) {
        std::size_t a = j;
        while (a < n && scan::digit(s[a]))
            ++a;
        // An ordinal counts when a blank and "floor" or "fl" follow, so "2nd Ave" stays part of
        // the street.
        if (same_ci(s, a, "st") || same_ci(s, a, "nd") || same_ci(s, a, "rd") ||
            same_ci(s, a, "th")) {
            const std::size_t b = a + 2;
            const std::size_t c = skip_spaces(s, b);
            if (c > b)
                for (std::string_view w : {"floor", "fl"})
                    if (same_ci(s, c, w) && word_end(s, c + w.size())) {
                        const std::size_t e = c + w.size();
                        if (e < n && s[e] == '.')
                            out.push_back(e + 1);
                        out.push_back(e);
                    }
        }
    }
    return out;
}

std::string trim_blank_comma(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == ','))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == ','))
        --b;
    return std::string(s.substr(a, b - a));
}

// A designator at the end: where the match starts, and the designator.
bool unit_at_end(std::string_view s, std::size_t& start, std::string& unit) {
    for (std::size_t j = 1; j < s.size(); ++j) {
        if (!blank_or_comma(s[j - 1]) || blank_or_comma(s[j]))
            continue;
        for (const std::size_t k : unit_ends(s, j)) {
            // Blanks and a single comma may still follow the designator; with anything else behind
            // it, the next end is tried.
            std::size_t t = skip_spaces(s, k);
            if (t < s.size() && s[t] == ',')
                t = skip_spaces(s, t + 1);
            if (t != s.size())
                continue;
            // The match takes in the separators before the designator, so no comma is left
            // dangling: "12 Oak St, Apt 4" gives start 9 and the unit "Apt 4".
            start = j;
            while (start > 0 && blank_or_comma(s[start - 1]))
                --start;
            unit = text::strip(s.substr(j, k - j));
            return true;
        }
    }
    return false;
}

// A designator at the start followed by more: where the rest begins, and the designator.
bool unit_at_start(std::string_view s, std::size_t& rest, std::string& unit) {
    const std::size_t j = skip_spaces(s, 0);
    const std::size_t n = s.size();
    for (const std::size_t k : unit_ends(s, j)) {
        const std::size_t a = skip_spaces(s, k);
        std::size_t end = std::string::npos;
        // A comma ends the designator if a blank and more text follow: in "Suite 200, 12 Oak St"
        // the comma is at 9 and the rest begins at 11.
        if (a < n && s[a] == ',') {
            const std::size_t c = skip_spaces(s, a + 1);
            if (c > a + 1 && c < n)
                end = c;
        }
        // Without such a comma a blank is enough. The rest can then begin with a comma itself,
        // which split_addr trims.
        if (end == std::string::npos && a > k && a < n)
            end = a;
        if (end == std::string::npos)
            continue;
        rest = end;
        unit = text::strip(s.substr(j, k - j));
        return true;
    }
    return false;
}

} // namespace

std::string plain(std::string_view s) {
    // Fractions are spelled out before normalizing because NFKD writes "½" with U+2044, which
    // general_char refuses: "12½" would end as "1212" instead of "12 1/2".
    std::string in(s);
    in = text::replace_all(in, "\u00BD", " 1/2");
    in = text::replace_all(in, "\u00BC", " 1/4");
    in = text::replace_all(in, "\u00BE", " 3/4");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    // When ICU fails, the text goes back with its accented letters, and txt then drops those
    // letters whole.
    if (U_FAILURE(status) || nfkd == nullptr)
        return in;
    const icu::UnicodeString d = nfkd->normalize(unicode(in), status);
    if (U_FAILURE(status))
        return in;
    std::string out;
    for (std::int32_t i = 0; i < d.length();) {
        const UChar32 c = d.char32At(i);
        i += U16_LENGTH(c);
        // NFKD has split "é" into "e" and a mark of nonzero combining class, so skipping such
        // marks leaves the bare letter.
        if (u_getCombiningClass(c) != 0)
            continue;
        if (const char* p = letter_of(c))
            out += p;
        else
            text::append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

std::vector<std::string> name_lost(std::string_view s) {
    std::vector<std::string> out;
    const icu::UnicodeString u = unicode(plain_upper(s));
    for (std::int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        // The ASCII test must come before the cast, which keeps just the low byte: Cyrillic "Р"
        // (U+0420) would pass as a blank.
        if (c < 0x80 && (name_char(static_cast<char>(c)) || c == '.' || c == ','))
            continue;
        std::string one;
        text::append_utf8(one, static_cast<char32_t>(c));
        out.push_back(std::move(one));
    }
    return out;
}

std::string txt(std::string_view v, std::size_t width, bool name_field, bool email_field) {
    std::string kept;
    if (email_field) {
        kept = text::truncate(text::strip_spaces(v), width);
    } else {
        std::string s;
        // Going byte by byte can't leave half a character, since the filters refuse every byte
        // beyond ASCII. What remains is ASCII, so the cut below by bytes is a cut by characters.
        for (const char c : plain_upper(v))
            if (name_field ? name_char(c) : general_char(c))
                s += c;
        // Squeezed after the filter, because a dropped character can bring two blanks together, as
        // in "A ( B".
        const std::string one = text::squeeze(s);
        kept = one.substr(0, std::min(width, one.size()));
    }
    // An e-mail can hold characters of several bytes, so the fill is reckoned in characters and
    // not from size().
    const std::size_t len = text::length(kept);
    if (len < width)
        kept.append(width - len, ' ');
    return kept;
}

std::string cents(double dollars, std::size_t width) {
    // Rounding absorbs binary error: 0.29 * 100 is slightly under 29, and cutting it would lose a
    // cent.
    const double c = std::nearbyint(dollars * 100.0);
    // Tested first because NaN would slip through the test for negative amounts, and neither NaN
    // nor infinity prints as digits.
    if (!std::isfinite(c))
        throw UserError("amount too large for EFW2 field");
    if (c < 0)
        throw UserError("negative amount in EFW2");
    // An amount such as -0.001 rounds to minus zero, which isn't below zero but would print as
    // "-0"; it is written as plain zero.
    const std::string s = fmt::format("{:.0f}", c == 0 ? 0.0 : c);
    if (s.size() > width)
        throw UserError("amount too large for EFW2 field");
    return std::string(width - s.size(), '0') + s;
}

std::pair<std::string, std::string> split_zip(std::string_view z) {
    const std::string d = digits(z);
    // "48104-1234" gives "48104" and "1234". A shorter ZIP code comes back as it is, without fill,
    // and digits past the ninth are dropped.
    return {d.substr(0, std::min<std::size_t>(5, d.size())),
            d.size() > 5 ? d.substr(5, std::min<std::size_t>(4, d.size() - 5)) : std::string()};
}

std::pair<std::string, std::string> split_phone(std::string_view phone) {
    std::string_view s = phone;
    std::string ext;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n && ext.empty(); ++i) {
        std::vector<std::size_t> after; // where the marker can end
        if (s[i] == '#') {
            // A letter before the marker rules it out; otherwise the "x" of "Fax 5550100" would
            // make the whole number an extension.
            after.push_back(i + 1);
        } else if (i == 0 || !scan::letter(s[i - 1])) {
            for (std::string_view w : {"extension", "ext", "x"})
                if (same_ci(s, i, w)) {
                    const std::size_t e = i + w.size();
                    if (e < n && s[e] == '.')
                        after.push_back(e + 1);
                    after.push_back(e);
                }
        }
        for (const std::size_t m : after) {
            std::size_t t = skip_spaces(s, m);
            if (t < n && s[t] == ':')
                t = skip_spaces(s, t + 1);
            const std::size_t d = t;
            while (t < n && scan::digit(s[t]))
                ++t;
            // The extension needs at least one digit and nothing but blanks after it. In
            // "734-555-0100 x12" the marker is at 13, the digits run from 14 to 16, and 16 is the
            // end.
            if (t == d || skip_spaces(s, t) != n)
                continue;
            ext = std::string(s.substr(d, t - d));
            // `n` no longer fits `s` after this cut, but `ext` is now filled, so the outer loop
            // stops before either is used again.
            s = s.substr(0, i);
            break;
        }
    }
    // Counted after the extension is cut off, or its digits would hide the 11-digit length that
    // tells a leading country code.
    std::string d = digits(s);
    if (d.size() == 11 && d[0] == '1')
        d.erase(0, 1);
    return {d, ext};
}

std::pair<std::string, std::string> split_addr(std::string_view addr) {
    std::string s = trim_blank_comma(text::squeeze(addr));
    if (s.empty())
        return {"", ""};
    std::vector<std::string> trailing, leading;
    std::size_t at = 0;
    std::string unit;
    // Designators come off from the right, so each goes in front of those already found: "100 Main
    // St Apt 4 Bldg 2" yields "Bldg 2", then "Apt 4", and the location reads "Apt 4, Bldg 2".
    while (unit_at_end(s, at, unit)) {
        trailing.insert(trailing.begin(), unit);
        s = s.substr(0, at);
        while (!s.empty() && (s.back() == ' ' || s.back() == ','))
            s.pop_back();
    }
    // A leading designator needs more text after it, and a trailing one needs a separator before
    // it, so "Apt 4" alone stays in the delivery part and the location is empty.
    while (unit_at_start(s, at, unit)) {
        leading.push_back(unit);
        s = trim_blank_comma(s.substr(at));
    }
    leading.insert(leading.end(), trailing.begin(), trailing.end());
    return {text::join(leading, ", "), s};
}

} // namespace tw::w2forms
