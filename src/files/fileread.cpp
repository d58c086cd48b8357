/*
 * Turns an uploaded file into a Table: a header row, data rows, notes and the kind of file found.
 * read_table is the entry; it tries the workbook readers first, then dBASE, then text, and judges
 * mainly by the leading bytes, with the file name's extension as a second hint. Text goes through
 * decode_utf8 to become UTF-8, then read_text looks for a delimiter and, failing that, for columns
 * lined up with spaces. Typed cells become plain text through cell_text. A refused upload is
 * reported by throwing FileReadError with a sentence for the user, and no state is kept from one
 * read to the next.
 */
#include "files/fileread.hpp"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "files/fileread_internal.hpp"

namespace tw::fileread {

using detail::append_utf8;
using detail::fill;
using detail::is_space;
using detail::strip32;
using detail::to_utf8;

namespace detail {

bool is_space(char32_t c) {
    return text::is_space(c);
}

// Trims white space at both ends. The second loop stops at b, so a text of white space alone gives
// an empty result instead of running past the start.
std::u32string strip32(std::u32string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    while (e > b && is_space(s[e - 1]))
        --e;
    return std::u32string(s.substr(b, e - b));
}

void append_utf8(std::string& out, char32_t c) {
    text::append_utf8(out, c);
}

std::string to_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s)
        append_utf8(out, c);
    return out;
}

namespace {

// One UTF-8 sequence at `i`: its code point and length, or a length of the invalid bytes to
// replace (code point none).
std::pair<std::optional<char32_t>, std::size_t> utf8_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t need;
    char32_t cp;
    // These bounds apply to the second byte alone; later bytes are held to 0x80-0xBF. They are
    // narrowed below for four lead bytes whose full range would admit sequences that UTF-8
    // forbids.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // After E0 a second byte under A0 would spell a character that fits in two bytes, and
        // after ED one over 9F would spell a surrogate (ED A0 80 would be U+D800). Both count as
        // invalid.
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // The same idea for four bytes: after F0 a second byte under 90 would be an overlong form,
        // and after F4 one over 8F would lie past U+10FFFF.
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {std::nullopt, 1};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size())
            return {std::nullopt, k};
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        // The length answered covers the lead byte and the continuation bytes accepted so far,
        // never the byte that failed. In E2 82 41 the fault is found at k = 2, so two bytes are
        // replaced and the 41 is then read as the letter A.
        if (b < l || b > h)
            return {std::nullopt, k};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1};
}

} // namespace

// Never fails: an invalid sequence becomes one U+FFFD. utf8_at answers a length of at least 1,
// which is what makes the loop end.
std::u32string from_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, n] = utf8_at(s, i);
        out += cp ? *cp : U'\uFFFD';
        i += n;
    }
    return out;
}

// Goes through code points so that white space outside ASCII is trimmed too. As a side effect,
// invalid bytes in the middle come back as U+FFFD.
std::string strip_utf8(std::string_view s) {
    return to_utf8(strip32(from_utf8(s)));
}

// Reads an optional sign and ASCII digits with white space around them; empty text, a lone sign or
// any other character gives none. A number too large gives none as well, or the limit of the range
// when `saturate` is set.
std::optional<std::int64_t> whole(std::string_view s, bool saturate) {
    std::u32string t = strip32(from_utf8(s));
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == U'+' || t[i] == U'-'))
        neg = t[i++] == U'-';
    if (i == t.size())
        return std::nullopt;
    std::int64_t v = 0;
    bool over = false;
    for (; i < t.size(); ++i) {
        if (t[i] < U'0' || t[i] > U'9')
            return std::nullopt;
        // After an overflow the loop goes on without adding, because a later character that is no
        // digit must still refuse the text even when saturating.
        if (!over) {
            // Tests before multiplying, since signed overflow is undefined. With v =
            // 922337203685477580 the digit 7 still fits and the digit 8 does not.
            if (v > (INT64_MAX - (t[i] - U'0')) / 10)
                over = true;
            else
                v = v * 10 + (t[i] - U'0');
        }
    }
    if (over) {
        if (!saturate)
            return std::nullopt;
        v = INT64_MAX;
    }
    // v is never negative here and at most INT64_MAX, so negating it can't overflow. A negative
    // number that saturates therefore ends at -INT64_MAX.
    return neg ? -v : v;
}

// Replaces each %s or %d with the next argument, both as plain text. Once the arguments run out,
// further placeholders are copied as they stand. Inserted text isn't scanned again, so a % in a
// file's extension does no harm to the sentence.
std::string fill(std::string_view pattern, const std::vector<std::string>& args) {
    std::string out;
    std::size_t a = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd') && a < args.size()) {
            out += args[a++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace detail

std::string too_many_rows(std::int64_t most) {
    return "The file has more than " + text::group_thousands(std::to_string(most)) + " rows.";
}

std::string too_many_columns(std::uint64_t most) {
    return "The file has more than " + text::group_thousands(std::to_string(most)) + " columns.";
}

std::string too_long_cell(bool quoted) {
    return "The file has a cell of more than " +
           text::group_thousands(std::to_string(detail::FIELD_LIMIT)) + " characters" +
           (quoted ? " (a quote may be missing)." : ".");
}

// Whole megabytes, cut by the division: 5242880 bytes is "5 MB". A limit that is no multiple of
// 1048576 is therefore named lower than it is.
std::string too_large(std::uint64_t most_bytes) {
    return "The file is larger than " +
           text::group_thousands(std::to_string(most_bytes / 1048576)) + " MB.";
}

std::string too_large_unpacked(const std::string& what, std::uint64_t most_bytes) {
    // Tenths of a megabyte, cut rather than rounded up, so "more than" stays true.
    const std::uint64_t tenths = most_bytes * 10 / 1048576;
    // The tenth is written only when there is one: 1572864 bytes gives tenths = 15 and "1.5",
    // while 104857600 gives 1000 and plain "100".
    std::string mb = text::group_thousands(std::to_string(tenths / 10));
    if (tenths % 10 != 0)
        mb += "." + std::to_string(tenths % 10);
    return "The " + what + " file takes more than " + mb +
           " MB once unpacked. Save only the list you need as .xlsx or CSV and try again.";
}

Grid Table::all_rows() const {
    return rows.after(header);
}

// `n` counts data rows without the header, and exactly max_rows still passes. An empty message is
// treated like an absent one, so the user never gets a blank error.
void Limits::check(std::int64_t n) const {
    if (n <= max_rows)
        return;
    if (msg && !msg->empty())
        throw FileReadError(*msg);
    // The row sentence with the reason, when the upload gives no advice of its own.
    std::string sentence = too_many_rows(max_rows);
    // Swaps the closing full stop for a comma so the reason can follow: "... more than 2,000 rows,
    // more than ... reads at once." This relies on too_many_rows ending in a single full stop.
    sentence.back() = ',';
    throw FileReadError(sentence + " more than Tallyworth reads at once.");
}

// The unpacking limit grows with the rows allowed, from a fixed base, and never exceeds the
// caller's own cap. A small row limit thus also bounds what an archive may unpack to.
std::uint64_t unpack_cap(const Limits& lim, std::uint64_t max_unpacked) {
    // A negative limit is made 0 first; cast to unsigned as it is, it would become a huge number
    // and lift the cap to the caller's maximum.
    const auto rows = static_cast<std::uint64_t>(std::max<std::int64_t>(lim.max_rows, 0));
    // Past this many rows the product can only be larger than any cap a caller passes.
    if (rows > (UINT64_MAX - UNPACK_BASE) / UNPACK_PER_ROW)
        return max_unpacked;
    return std::min(max_unpacked, UNPACK_BASE + UNPACK_PER_ROW * rows);
}

// ---- decoding ----

namespace {

// Indexed by the byte less 0x80, for the bytes 0x80 to 0x9F. A zero marks a byte without a
// character, which makes cp1252 give up on the whole text.
constexpr char32_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The texts below are made UTF-8 (the file's own bytes when they are UTF-8 already), never a
// code point a character: a file of 20 MB read four bytes a character would be 80 MB.

bool utf8_strict(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        auto [cp, n] = detail::utf8_at(s, i);
        if (!cp)
            return false;
        i += n;
    }
    return true;
}

// UTF-8 with each invalid sequence made U+FFFD.
std::string utf8_lenient(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, n] = detail::utf8_at(s, i);
        if (cp)
            out.append(s.substr(i, n));
        else
            out += "\xEF\xBF\xBD";
        i += n;
    }
    return out;
}

// Turns UTF-16 without its mark into UTF-8. It is all or nothing: an odd number of bytes or a
// surrogate without its partner gives none, so the caller can refuse the file or try another
// encoding.
std::optional<std::string> utf16(std::string_view s, bool little) {
    if (s.size() % 2)
        return std::nullopt;
    std::string out;
    out.reserve(s.size() / 2 * 3 / 2 + 4);
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        return little ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
    };
    for (std::size_t i = 0; i < s.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= s.size())
                return std::nullopt;
            char32_t v = unit(i + 2);
            if (v < 0xDC00 || v > 0xDFFF)
                return std::nullopt;
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            // The extra step of i below skips the second half, which would otherwise be met alone
            // and refused.
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// Windows-1252 where each of its bytes is assigned, else none.
std::optional<std::string> cp1252(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char ch : data) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b < 0xA0) {
            if (!CP1252_HIGH[b - 0x80])
                return std::nullopt;
            append_utf8(out, CP1252_HIGH[b - 0x80]);
        } else {
            // Outside 0x80-0x9F a Windows-1252 byte has the same number as its Unicode code point,
            // so no table is needed.
            append_utf8(out, char32_t(b));
        }
    }
    return out;
}

// Each byte is its own code point, so this can't fail. That makes it the last resort of
// single_byte, which therefore has an answer for any bytes.
std::string latin1(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char ch : data)
        append_utf8(out, char32_t(static_cast<unsigned char>(ch)));
    return out;
}

bool utf16_mark(std::string_view data) {
    return data.substr(0, 2) == "\xFF\xFE" || data.substr(0, 2) == "\xFE\xFF";
}

// The text made, or the file's own bytes where they were UTF-8 already.
Utf8Text made(std::string text, const char* encoding) {
    Utf8Text out;
    out.owned = std::move(text);
    out.is_owned = true;
    out.encoding = encoding;
    return out;
}
Utf8Text as_is(std::string_view text, const char* encoding) {
    Utf8Text out;
    out.borrowed = text;
    out.encoding = encoding;
    return out;
}

// The file's own bytes when valid UTF-8; else Windows-1252, then Latin-1.
Utf8Text single_byte(std::string_view data) {
    // Strict UTF-8 has to be tried first: Windows-1252 accepts nearly any bytes, so the other
    // order would turn an accented UTF-8 letter into two wrong characters.
    if (utf8_strict(data))
        return as_is(data, "utf-8");
    if (auto t = cp1252(data))
        return made(std::move(*t), "cp1252");
    return made(latin1(data), "latin-1");
}

// A time clock's export: the mark or the zero bytes of the first four settle UTF-16 alone;
// UTF-8 is strict, its mark dropped.
Utf8Text decode_exact(std::string_view data) {
    const auto refuse = [] {
        return FileReadError(fill("The file's text (UTF-16) couldn't be read. %s", {CSV_HELP}));
    };
    if (utf16_mark(data)) {
        // The first byte of the mark tells the byte order: FF FE is little-endian, FE FF
        // big-endian. The mark itself is cut off so it doesn't become part of the first column's
        // name.
        auto t = utf16(data.substr(2), data[0] == '\xFF');
        if (!t)
            throw refuse();
        return made(std::move(*t), "utf-16");
    }
    // ASCII text in little-endian UTF-16 has its zeros at the odd places ("I\0D\0"), in big-endian
    // at the even ones. Four bytes are enough to settle it under this rule, and a text that then
    // fails to decode is refused rather than tried as another encoding.
    if (data.size() >= 4 && data[1] == '\0' && data[3] == '\0') {
        auto t = utf16(data, true);
        if (!t)
            throw refuse();
        return made(std::move(*t), "utf-16-le");
    }
    if (data.size() >= 4 && data[0] == '\0' && data[2] == '\0') {
        auto t = utf16(data, false);
        if (!t)
            throw refuse();
        return made(std::move(*t), "utf-16-be");
    }
    if (data.substr(0, 3) == "\xEF\xBB\xBF" && utf8_strict(data.substr(3)))
        return as_is(data.substr(3), "utf-8-sig");
    return single_byte(data);
}

} // namespace

// The exact rule is handed to decode_exact. The other rule is more forgiving: bad bytes after a
// UTF-8 mark are replaced, and UTF-16 without a mark is recognised by how many zeros a longer
// sample holds and where.
Utf8Text decode_utf8(std::string_view data, DecodeRule rule) {
    if (rule == DecodeRule::exact)
        return decode_exact(data);
    if (data.substr(0, 3) == "\xEF\xBB\xBF") {
        const std::string_view rest = data.substr(3);
        // The mark has declared the text UTF-8, so invalid bytes become U+FFFD instead of sending
        // the whole file to Windows-1252. Valid text is used as it is, without a copy being made
        // here.
        return utf8_strict(rest) ? as_is(rest, "utf-8-sig") : made(utf8_lenient(rest), "utf-8-sig");
    }
    if (utf16_mark(data)) {
        auto t = utf16(data.substr(2), data[0] == '\xFF');
        if (!t)
            throw FileReadError(fill("The file's text (UTF-16) couldn't be read. %s", {CSV_HELP}));
        return made(std::move(*t), "utf-16");
    }
    const std::string_view sample = data.substr(0, 4000);
    if (sample.size() >= 8) {
        std::size_t odd = 0, even = 0;
        for (std::size_t i = 0; i < sample.size(); ++i)
            if (sample[i] == '\0')
                ++(i % 2 ? odd : even);
        const std::size_t quarter = sample.size() / 4;
        // A file cut off in the middle of a character has an odd length, which utf16 refuses; the
        // last byte is left out so that the rest can still be read.
        const std::string_view even_part = data.substr(0, data.size() - data.size() % 2);
        // Zeros must fill more than a quarter of the sample at one parity and be rare at the
        // other. In 400 bytes of little-endian English text odd is about 200, over the quarter of
        // 100, and even must stay under 25. As odd / 8 is a whole division, fewer than eight zeros
        // never qualify. When decoding fails, control falls through to single_byte.
        if (odd > quarter && even < odd / 8)
            if (auto t = utf16(even_part, true))
                return made(std::move(*t), "utf-16-le");
        if (even > quarter && odd < even / 8)
            if (auto t = utf16(even_part, false))
                return made(std::move(*t), "utf-16-be");
    }
    return single_byte(data);
}

Decoded decode(std::string_view data, DecodeRule rule) {
    const Utf8Text t = decode_utf8(data, rule);
    return {detail::from_utf8(t.text()), t.encoding};
}

// Guesses from the first 4000 bytes whether unknown content is text. The byte-order marks are
// tested first because UTF-16 is full of zero bytes, which would otherwise count as binary.
bool looks_like_text(std::string_view data) {
    const std::string_view s = data.substr(0, 4000);
    if (s.substr(0, 3) == "\xEF\xBB\xBF" || s.substr(0, 2) == "\xFF\xFE" ||
        s.substr(0, 2) == "\xFE\xFF")
        return true;
    std::size_t control = 0;
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0)
            return false;
        // Bytes 9 to 13 (tab, line feed, carriage return and their kin) are ordinary in text and
        // aren't counted.
        if (b <= 8 || (b >= 14 && b <= 31))
            ++control;
    }
    // About one control byte in a hundred is tolerated: a full sample of 4000 passes with up to
    // 40, a sample under 100 bytes with none.
    return control < s.size() / 100 + 1;
}

// ---- delimited text ----

namespace detail {

// Splits delimited text into records with a small state machine and hands each to `on_record` as
// soon as its line ends. The same Record is cleared and used again afterwards, so the callback
// must copy whatever it wants to keep. Limits are reported by throwing CsvError, which callers
// turn into their own message.
void each_record(std::string_view t, const CsvDialect& d,
                 const std::function<void(const Record&)>& on_record) {
    // The delimiters and quotes are ASCII, so UTF-8 splits byte by byte: no byte of a longer
    // character is one of them. A field's length counts characters (bytes that start one).
    const char delim = char(d.delim), quote = char(d.quote);
    Record rec;
    std::size_t field_start = 0, field_chars = 0;
    bool quoted = false;
    enum { start_record, start_field, in_field, in_quoted, quote_in_quoted } st = start_record;
    auto save_field = [&] {
        if (rec.ends.size() >= d.max_fields)
            throw CsvError{CsvError::wide_record, false};
        // A field past keep_fields is dropped by cutting the text back to where that field began,
        // so a very wide line costs no more memory than its kept fields. `ends` stops growing
        // there, so a record's size tells "this many or more".
        if (rec.ends.size() < d.keep_fields)
            rec.ends.push_back(rec.text.size());
        else
            rec.text.resize(field_start);
        field_start = rec.text.size();
        field_chars = 0;
        quoted = false;
    };
    auto end_record = [&] {
        on_record(rec);
        rec.text.clear();
        rec.ends.clear();
        field_start = field_chars = 0;
        quoted = false;
        st = start_record;
    };
    auto add = [&](char c) {
        // Continuation bytes of UTF-8 are added without being counted, so a character is never cut
        // in half. Exactly max_chars characters pass and the next one throws. `quoted` goes along
        // so the message can mention a missing quote.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && field_chars++ >= d.max_chars)
            throw CsvError{CsvError::long_field, quoted};
        rec.text += c;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const bool eol = c == '\n' || c == '\r';
        switch (st) {
        case start_record:
            if (eol) {
                // A carriage return and line feed together are one line end; without skipping the
                // second, each Windows line would be followed by a blank record. A carriage return
                // alone also ends a line.
                if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                    ++i;
                end_record(); // a blank line: a record with no fields
                break;
            }
            st = start_field;
            [[fallthrough]];
        case start_field:
            // A quote opens a quoted field only at the field's start. Further in, in_field adds it
            // as an ordinary character, so a cell such as 5" pipe keeps its quote.
            if (c == quote) {
                st = in_quoted;
                quoted = true;
            } else if (c == ' ' && d.skip_blanks) {
                // blanks before a field (and before its opening quote) are no part of it
            } else if (c == delim) {
                save_field();
            } else if (eol) {
                save_field();
                if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                    ++i;
                end_record();
            } else {
                add(c);
                st = in_field;
            }
            break;
        case in_field:
            if (c == delim) {
                save_field();
                st = start_field;
            } else if (eol) {
                save_field();
                if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                    ++i;
                end_record();
            } else {
                add(c);
            }
            break;
        case in_quoted:
            // Inside quotes, delimiters and line breaks are plain text. Whether a quote closes the
            // field is known only from the next character, hence the separate state.
            if (c == quote)
                st = quote_in_quoted;
            else
                add(c);
            break;
        case quote_in_quoted:
            // A doubled quote stands for one: "a""b" is read as a"b.
            if (c == quote) {
                add(c);
                st = in_quoted;
            } else if (c == delim) {
                save_field();
                st = start_field;
            } else if (eol) {
                save_field();
                if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                    ++i;
                end_record();
            } else {
                // Text after a closing quote is joined to the field instead of being refused:
                // "ab"c becomes abc. Quotes later in that field are then ordinary characters.
                add(c);
                st = in_field;
            }
            break;
        }
    }
    // Hands over a last line that has no line break. A text ending in a delimiter gets its empty
    // last field here ("a," has two), and a quote never closed gives everything after it as one
    // field.
    if (st != start_record) {
        save_field();
        end_record();
    }
}

// One character of UTF-8 text at `i` (valid text: it was decoded) and its length.
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return {b, 1};
    auto [cp, n] = utf8_at(s, i);
    return {cp ? *cp : U'\uFFFD', n};
}

std::string_view rstrip_view(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0) {
        // Steps back over continuation bytes to the one that starts the character, so white space
        // of several bytes is recognised whole and never cut in the middle.
        std::size_t start = e - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        if (!is_space(char_at(s, start).first))
            break;
        e = start;
    }
    return s.substr(0, e);
}

// Trims without copying: the result points into `s` and is valid only as long as that text is.
std::string_view strip_view(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        auto [c, n] = char_at(s, b);
        if (!is_space(c))
            break;
        b += n;
    }
    return rstrip_view(s.substr(b));
}

} // namespace detail

namespace {

using detail::char_at;
using detail::CsvError;
using detail::strip_view;

// Wider than the breaks each_record knows, which are carriage return and line feed alone. A
// vertical tab or U+2028 in a delimited cell thus counts as a line in read_text but stays part of
// the cell when the records are read.
bool is_line_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
           c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool has_text(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto [c, n] = char_at(s, i);
        if (!is_space(c))
            return true;
        i += n;
    }
    return false;
}

// The characters of UTF-8 text (the bytes that start one).
std::size_t characters(std::string_view s) {
    return std::size_t(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The delimiter test of sniff_delimiter over UTF-8 lines.
std::optional<char32_t> sniff_lines(const std::vector<std::string_view>& lines) {
    std::string sample;
    const std::size_t n = std::min<std::size_t>(lines.size(), 60);
    for (std::size_t i = 0; i < n; ++i) {
        sample += lines[i];
        sample += '\n';
    }
    std::optional<char32_t> best;
    double best_same = 0;
    std::size_t best_h = 0;
    // Only the cells' number counts, taken as each record is read; a record keeps at most this
    // many cells, so a line of delimiters can't fill the memory. A header wider than that is
    // refused for its columns by whichever delimiter splits it.
    constexpr std::size_t COUNTED_CELLS = 65537;
    for (const auto& d : DELIMITERS) {
        std::vector<std::size_t> recs;
        try {
            detail::each_record(std::string_view(sample),
                                {d.ch, U'"', false, SIZE_MAX, COUNTED_CELLS, SIZE_MAX},
                                [&](const detail::Record& r) { recs.push_back(r.size()); });
        } catch (const CsvError&) {
            continue; // none comes: the test bounds neither a field's length nor the fields
        }
        // A delimiter that leaves the header in one piece is out at once. For "Name;Rate" over
        // "Ann;12,50" the comma is dropped here though it splits the row, and the semicolon wins.
        if (recs.empty() || recs[0] < 2)
            continue;
        const std::size_t h = recs[0];
        std::size_t same_n = 0, fits_n = 0, split_n = 0, counted = 0;
        for (const std::size_t r : recs) {
            if (r == 0)
                continue; // a blank line says nothing of the columns
            ++counted;
            same_n += r == h;
            // A spreadsheet's export leaves out a row's empty cells at its end: a shorter row is
            // the header's width with its last cells empty.
            fits_n += r <= h;
            split_n += r >= 2;
        }
        const double same = double(same_n) / double(counted);
        const double fits = double(fits_n) / double(counted);
        const double split = double(split_n) / double(counted);
        // At least nine rows in ten must be no wider than the header, and at least half must have
        // two cells or more. The second test keeps out a delimiter that appears in the header but
        // hardly in the rows, since one-cell rows always fit.
        if (fits < 0.9 || split < 0.5)
            continue;
        // The delimiter with the most rows of exactly the header's width wins, then the one giving
        // more columns. On a full tie the earlier entry of DELIMITERS stays, so the order of that
        // list matters.
        if (!best || same > best_same || (same == best_same && h > best_h)) {
            best = d.ch;
            best_same = same;
            best_h = h;
        }
    }
    return best;
}

constexpr std::size_t MAX_WIDTH = 2000;

// A line of a lined-up report with its end trimmed and its tabs expanded; none for a blank or
// rule line (kept false) or one wider than any report (wide true).
struct Expanded {
    // Held as code points, one to a column, so that a name with accented letters doesn't shift the
    // columns after it as its UTF-8 bytes would.
    std::u32string line;
    bool kept = false, wide = false;
};
Expanded expand(std::string_view raw) {
    // Tabs are white space, so the end is trimmed and a rule line told before the tabs are
    // expanded; a line that expands past the widest report is no report, however long.
    Expanded out;
    const std::string_view rest = detail::rstrip_view(raw);
    if (rest.empty())
        return out;
    bool rule = true;
    for (std::size_t i = 0; i < rest.size() && rule;) {
        auto [c, n] = char_at(rest, i);
        rule = is_space(c) || c == U'-' || c == U'=' || c == U'_' || c == U'+' || c == U'*' ||
               c == U'.';
        i += n;
    }
    if (rule)
        return out;
    out.kept = true;
    for (std::size_t i = 0; i < rest.size();) {
        auto [c, n] = char_at(rest, i);
        i += n;
        // Fills up to the next multiple of 8: after 3 characters a tab adds 5 spaces, after 8 it
        // adds 8.
        if (c == U'\t')
            out.line.append(8 - out.line.size() % 8, U' ');
        else
            out.line += c;
        // Stops as soon as the limit is passed, so a long line of tabs can't grow to eight times
        // its size in memory.
        if (out.line.size() > MAX_WIDTH) {
            out.wide = true;
            return out;
        }
    }
    return out;
}

// The lined-up report's rows, read in two passes over the lines so that no line is held
// twice: the first finds the columns, the second cuts each line.
std::optional<Grid> fixed_width_rows(const std::vector<std::string_view>& lines) {
    std::vector<char> used;
    std::size_t kept = 0;
    for (const auto raw : lines) {
        const Expanded e = expand(raw);
        if (e.wide)
            return std::nullopt;
        if (!e.kept)
            continue;
        ++kept;
        if (used.size() < e.line.size())
            used.resize(e.line.size(), 0);
        for (std::size_t i = 0; i < e.line.size(); ++i)
            if (e.line[i] != U' ')
                used[i] = 1;
    }
    if (kept < 2)
        return std::nullopt;
    const std::size_t width = used.size();
    auto gap = [&](std::size_t i) {
        if (used[i])
            return false;
        // A blank position separates columns only next to another blank one, so at least two
        // blanks in a row are needed. "First Name" stays one column even where no row fills its
        // single space.
        return (i > 0 && !used[i - 1]) || (i + 1 < width && !used[i + 1]);
    };
    std::vector<std::pair<std::size_t, std::size_t>> cols;
    for (std::size_t i = 0; i < width;) {
        if (gap(i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < width && !gap(j))
            ++j;
        // Worked through for "Name      Hours" over "Ann Lee   40": positions 0 to 6 and 10 to 14
        // are used and 7 to 9 are blank in both, so the columns are 0-7 and 10-15, the ends not
        // included.
        cols.emplace_back(i, j);
        i = j;
    }
    if (cols.size() < 2 || cols.size() > MAX_COLS)
        return std::nullopt;
    Grid rows;
    bool header = true;
    for (const auto raw : lines) {
        const Expanded e = expand(raw);
        if (!e.kept)
            continue;
        for (auto [b, en] : cols) {
            // A line may stop before a later column starts, because its end was trimmed; its cell
            // is then empty. The test also keeps substr from throwing on a start past the end.
            const std::string cell =
                b < e.line.size() ? to_utf8(strip32(std::u32string_view(e.line).substr(b, en - b)))
                                  : "";
            // A column with no name in the first line shows that the text isn't lined up under its
            // header, for instance because a title line comes first. Guessing further would give
            // columns nobody can match.
            if (header && cell.empty())
                return std::nullopt;
            rows.add(cell);
        }
        rows.end_row();
        header = false;
    }
    return rows;
}

} // namespace

std::optional<char32_t> sniff_delimiter(const std::vector<std::u32string>& lines) {
    std::vector<std::string> utf8;
    // The strings are completed before the views are made from them: views taken while the vector
    // still grows could be left pointing at moved text.
    for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 60); ++i)
        utf8.push_back(to_utf8(lines[i]));
    return sniff_lines(std::vector<std::string_view>(utf8.begin(), utf8.end()));
}

std::optional<Rows> fixed_width(const std::vector<std::u32string>& lines) {
    std::vector<std::string> utf8;
    for (const auto& l : lines)
        utf8.push_back(to_utf8(l));
    auto g = fixed_width_rows(std::vector<std::string_view>(utf8.begin(), utf8.end()));
    if (!g)
        return std::nullopt;
    return g->rows();
}

// Reads text in three ways, tried in order: delimited, one column, lined up with spaces. `notes`
// receives a sentence only for the last, where the user should check the cuts.
TextRows read_text(std::string_view data, const Limits& lim, std::vector<std::string>& notes) {
    const Utf8Text decoded = decode_utf8(data);
    // `body` and `lines` below are views into `decoded`, so it must stay alive and unchanged until
    // the rows have been copied out.
    std::string_view body = decoded.text();
    // UTF-16 has been converted by now, so a zero that is still there points to a binary file.
    if (body.find('\0') != std::string_view::npos)
        throw FileReadError(
            fill("This doesn't look like a text file Tallyworth can read. %s", {CSV_HELP}));
    // The decoder drops at most one mark. Another left by a program that added its own would stick
    // to the first column's name and keep it from being recognised.
    while (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    // The lines are places in the text, and counted as they are found: a file past the row
    // limit is refused before the rest is split.
    std::vector<std::string_view> lines;
    std::size_t breaks = 0;
    for (std::size_t i = 0; i <= body.size();) {
        std::size_t j = i, n = 0;
        while (j < body.size()) {
            auto [c, len] = char_at(body, j);
            if (is_line_break(c)) {
                n = len;
                break;
            }
            j += len;
        }
        auto line = body.substr(i, j - i);
        if (has_text(line)) {
            lines.push_back(line);
            // The first line with text is the header and isn't counted, hence the 1 taken off.
            // With a limit of 2000, the 2002nd such line stops the reading.
            if (static_cast<std::int64_t>(lines.size()) - 1 > lim.max_rows)
                lim.check(static_cast<std::int64_t>(lines.size()) - 1);
        }
        if (j >= body.size())
            break;
        ++breaks;
        // Steps over the break: two bytes for a carriage return with its line feed, else the
        // length of the break character, which is 2 or 3 bytes for those outside ASCII.
        i = j + (body[j] == '\r' && j + 1 < body.size() && body[j + 1] == '\n' ? 2 : n);
    }
    if (lines.empty())
        throw FileReadError("The file is empty.");
    lim.check(static_cast<std::int64_t>(lines.size()) - 1);
    if (auto delim = sniff_lines(lines)) {
        // Each record becomes its row as it is read, and a record keeps one cell past the column
        // limit at most: a line of delimiters is refused for its width without being held. A
        // blank record is dropped here, as the entry would drop it, so a file of line feeds
        // holds no row per line.
        const std::size_t most_cells =
            std::size_t(std::count(body.begin(), body.end(), char(*delim))) + breaks + 1;
        Grid rows;
        rows.reserve(lines.size() + 1,
                     std::min({most_cells, lines.size() * (MAX_COLS + 1), std::size_t(MAX_CELLS)}),
                     body.size());
        lines = {};
        bool wide = false;
        try {
            // Reads from the whole body and not from the lines found above, because a quoted cell
            // may contain line breaks and would be torn apart by them.
            detail::each_record(body, {*delim, U'"', false, SIZE_MAX, MAX_COLS + 1},
                                [&](const detail::Record& r) {
                                    // Set before blank records are dropped, so a line of nothing
                                    // but delimiters still counts as too wide. The refusal waits
                                    // until the whole text is read, so a cell that is too long or
                                    // too many cells are reported first.
                                    wide = wide || r.size() > MAX_COLS;
                                    bool any = false;
                                    for (std::size_t k = 0; k < r.size() && !any; ++k)
                                        any = has_text(r.field(k));
                                    if (!any)
                                        return;
                                    // Tested before the record is added, so the grid never holds
                                    // more than MAX_CELLS.
                                    if (rows.cells() + r.size() > MAX_CELLS)
                                        throw FileReadError(TOO_MANY_CELLS);
                                    for (std::size_t k = 0; k < r.size(); ++k)
                                        rows.add(strip_view(r.field(k)));
                                    rows.end_row();
                                });
        } catch (const CsvError& e) {
            // Only a field can fail here: a wide record is read, and refused below.
            throw FileReadError(too_long_cell(e.quoted));
        }
        if (wide)
            throw FileReadError(too_many_columns(MAX_COLS));
        return {std::move(rows), "csv"};
    }
    const bool inner_space = std::any_of(lines.begin(), lines.end(), [](std::string_view l) {
        return strip_view(l).find(' ') != std::string_view::npos;
    });
    // With no space inside any line there can be no second column, so the file is a list of single
    // values. A lone line is let through the same way, and read_table then answers that a row is
    // needed below the header.
    if (lines.size() == 1 || !inner_space) {
        Grid rows;
        for (const auto l : lines) {
            // A line is its one cell here, held to the length of any other cell.
            if (const auto cell = strip_view(l);
                cell.size() > detail::FIELD_LIMIT && characters(cell) > detail::FIELD_LIMIT)
                throw FileReadError(too_long_cell());
            rows.add(strip_view(l));
            rows.end_row();
        }
        return {std::move(rows), "csv"};
    }
    auto rows = fixed_width_rows(lines);
    // fixed_width_rows answers none for several reasons; the lines are looked at again to name the
    // one the user can act on, a line that is too wide.
    if (!rows &&
        std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return expand(l).wide; }))
        throw FileReadError(
            fill("The file has no commas or tabs between its columns, and a line of it is wider "
                 "than %s characters, wider than Tallyworth reads columns lined up with spaces. %s",
                 {text::group_thousands(std::to_string(MAX_WIDTH)), CSV_HELP}));
    if (!rows)
        throw FileReadError(
            fill("Tallyworth couldn't find the columns in this text file: it has no commas or "
                 "tabs between them, and they don't line up under the column names. %s",
                 {CSV_HELP}));
    const std::size_t cols = rows->width(0);
    notes.push_back(
        fill("This file has no commas or tabs between its columns, so Tallyworth split it where "
             "the columns line up under their names (%d columns). Check the columns and their "
             "first rows on the next page; if anything is cut in the wrong place, export the file "
             "as CSV instead.",
             {std::to_string(cols)}));
    return {std::move(*rows), "fixed"};
}

// ---- typed cells ----

namespace {

std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string ymd(int y, int m, int d) {
    return fmt::format("{:04d}-{:02d}-{:02d}", y, m, d);
}

// Digits and decimal exponent written without an exponent: value = digits * 10^exp.
std::string positional(bool neg, std::string digits, long exp, bool keep_point) {
    std::string out = neg ? "-" : "";
    if (exp >= 0) {
        out += digits + std::string(static_cast<std::size_t>(exp), '0');
        if (keep_point)
            out += ".0";
        return out;
    }
    const auto frac = static_cast<std::size_t>(-exp);
    if (digits.size() <= frac)
        out += "0." + std::string(frac - digits.size(), '0') + digits;
    else
        out += digits.substr(0, digits.size() - frac) + "." + digits.substr(digits.size() - frac);
    return out;
}

// Writes a number the way a person would type it, never with an exponent. Infinite and
// not-a-number values become an empty cell.
std::string float_text(double x) {
    if (!std::isfinite(x))
        return "";
    const double mag = std::fabs(x);
    // Whole numbers lose their point, so an employee number stored as 1042.0 reads "1042". The
    // sign is added by hand from x < 0, which makes a negative zero plain "0".
    if (x == std::trunc(x) && mag < 1e15) {
        char b[32];
        std::snprintf(b, sizeof b, "%.0f", mag);
        return (x < 0 ? std::string("-") : std::string()) + b;
    }
    if (mag >= 1e-4 && mag < 1e16) {
        char b[64];
        // Without a precision, to_chars gives the shortest digits that read back as the same
        // number, so 0.1 stays "0.1" and doesn't show its binary remainder.
        auto r = std::to_chars(b, b + sizeof b, mag, std::chars_format::scientific);
        std::string sci(b, r.ptr);
        const auto e = sci.find('e');
        std::string digits = sci.substr(0, e);
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        // Moves the point behind the last digit: 17.25 is "1.725e+01", so the digits are 1725 and
        // the exponent is 1 - 3 = -2, which positional writes as 17.25.
        long exp = std::stol(sci.substr(e + 1)) - long(digits.size() - 1);
        while (digits.size() > 1 && digits.back() == '0') {
            digits.pop_back();
            ++exp;
        }
        return positional(x < 0, digits, exp, true);
    }
    // Very small and very large numbers end here, with six decimals at most: 0.00005 gives
    // "0.00005" and 0.0000001 gives "0". The buffer holds the largest double, which has 309 digits
    // before the point.
    char b[400];
    std::snprintf(b, sizeof b, "%.6f", x);
    std::string s = b;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// Works on the digits and never through a double, so a long decimal keeps all of them. Text that
// split_decimal can't read becomes an empty cell.
std::string decimal_text(const std::string& literal) {
    bool neg = false;
    std::string digits;
    long exp = 0;
    if (!numbers::split_decimal(literal, neg, digits, exp))
        return "";
    // find_first_not_of answers npos when the digits are all zeros; the min then erases the lot,
    // and the value is written "0" without a sign. It also ensures that the loop below meets a
    // digit other than zero and stops.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty())
        return "0";
    // Zeros at the end move into the exponent: 4050 with -2 becomes 405 with -1, written 40.5. A
    // whole number gets them back in positional.
    while (digits.back() == '0') {
        digits.pop_back();
        ++exp;
    }
    return positional(neg, digits, exp, false);
}

} // namespace

std::string cell_text(const Value& v) {
    struct Visit {
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(bool b) const { return b ? "Y" : "N"; }
        std::string operator()(const DateTime& d) const {
            std::string s = ymd(d.year, d.month, d.day);
            // Spreadsheets store a plain date as midnight of that day, so midnight is written as
            // the date alone; any other time follows it after a space.
            if (d.hour == 0 && d.minute == 0 && d.second == 0)
                return s;
            s += " " + two(d.hour) + ":" + two(d.minute) + ":" + two(d.second);
            if (d.microsecond) {
                char b[16];
                std::snprintf(b, sizeof b, ".%06d", d.microsecond);
                s += b;
            }
            return s;
        }
        std::string operator()(const Date& d) const { return ymd(d.year, d.month, d.day); }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double x) const { return float_text(x); }
        std::string operator()(const Decimal& d) const { return decimal_text(d.text); }
        // Raw bytes have no text form and give an empty cell, as an absent value does.
        std::string operator()(const Bytes&) const { return ""; }
        std::string operator()(const std::string& s) const { return detail::strip_utf8(s); }
    };
    return std::visit(Visit{}, v);
}

// ---- the entry ----

namespace {

// Answers a reference to one of its arguments, and callers pass temporaries as `fallback`. The
// result must therefore be used up in the same expression, as the throws here do.
const std::string& or_default(const std::optional<std::string>& msg, const std::string& fallback) {
    return msg && !msg->empty() ? *msg : fallback;
}

bool one_of(const std::string& ext, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

} // namespace

namespace {

// Chooses the reader by content first, so a workbook with the wrong extension is still read. None
// means the file is no workbook and the caller may try other kinds; a file that claims to be one
// and can't be opened throws instead.
std::optional<SheetRows> workbook_rows(std::string_view ext, std::string_view data,
                                       const Limits& lim, std::uint64_t max_unpacked) {
    // Both .xlsx and .ods are ZIP archives, and those start with "PK".
    if (data.substr(0, 2) == "PK") {
        std::unique_ptr<detail::Archive> z;
        try {
            z = std::make_unique<detail::Archive>(data);
        } catch (const detail::Unreadable&) {
            throw FileReadError(
                fill("The file looks like an Excel or OpenDocument file but couldn't be opened. %s",
                     {CSV_HELP}));
        }
        const auto& names = z->names();
        const bool has_content =
            std::find(names.begin(), names.end(), "content.xml") != names.end();
        const bool has_xl = std::any_of(names.begin(), names.end(), [](const std::string& n) {
            return n.rfind("xl/", 0) == 0;
        });
        // The archive was opened only for its names. It is closed before the sheet reader goes
        // over the same data, so the two aren't held in memory together.
        z.reset();
        // An OpenDocument sheet has content.xml at the top, an Excel workbook a folder xl/. Any
        // archive that isn't clearly the first goes to the .xlsx reader.
        if (has_content && !has_xl)
            return SheetRows{detail::ods_grid(data, lim, max_unpacked), "ods"};
        return SheetRows{detail::xlsx_grid(data, lim, max_unpacked), "xlsx"};
    }
    // The eight bytes open the container format of old .xls files. The extension alone is enough
    // too, so a file named .xls never reaches the text readers.
    if (data.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) ||
        ext == "xls")
        return SheetRows{detail::xls_grid(data, lim), "xls"};
    // The content has matched neither kind by now, so the name is wrong. Refusing here keeps such
    // a file from being taken for text further down.
    if (one_of(std::string(ext), {"xlsx", "xlsm", "ods"}))
        throw FileReadError(
            fill("The file is named .%s but isn't an Excel or OpenDocument file inside. %s",
                 {std::string(ext), CSV_HELP}));
    return std::nullopt;
}

} // namespace

std::optional<SheetRows> read_workbook(std::string_view ext, std::string_view data,
                                       const Limits& lim, std::uint64_t max_unpacked) {
    try {
        return workbook_rows(ext, data, lim, max_unpacked);
    } catch (const FileReadError&) {
        // What a refused read held is freed by now; handed back to the system, so a run of
        // refused uploads doesn't leave the program the size of their peak.
        malloc_trim(0);
        throw;
    }
}

// Checks the size before anything is parsed, picks a reader, then brings the result into one
// shape: no blank rows, a header and at least one row below it. The caller's own messages, where
// given, replace the general ones for size, emptiness and rows.
Table read_table(std::string_view filename, std::string_view data, const ReadOptions& opts) {
    if (data.size() > opts.max_bytes)
        throw FileReadError(or_default(opts.big_msg, too_large(opts.max_bytes)));
    if (data.empty())
        throw FileReadError(or_default(opts.empty_msg, "The file is empty."));
    // Lower-cased because one_of compares exactly: "Staff.CSV" gives "csv". Only the part after
    // the last dot counts, and a name without a dot gives an empty extension, which the tests
    // below treat as text.
    const std::string name = text::lower(filename);
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    const Limits lim{opts.max_rows, opts.rows_msg};
    std::vector<std::string> notes;
    Grid rows;
    std::string kind;
    if (auto book = read_workbook(ext, data, lim, opts.max_unpacked)) {
        rows = std::move(book->rows);
        kind = std::move(book->kind);
    } else if (ext == "dbf" ||
               (!one_of(ext, {"csv", "txt", "tsv", "prn", "tab", ""}) && looks_like_dbf(data))) {
        rows = read_dbf(data, lim, notes);
        kind = "dbf";
    } else if (one_of(ext, {"csv", "txt", "tsv", "prn", "tab", "asc", "dat", ""}) ||
               looks_like_text(data)) {
        auto t = read_text(data, lim, notes);
        rows = std::move(t.rows);
        kind = t.kind;
    } else {
        throw FileReadError(fill("Tallyworth can't read a .%s file. Choose a %s file. %s",
                                 {ext, FORMATS, CSV_HELP}));
    }
    // Rows of blank cells go first, so the header is the first row with any text, and spacer rows
    // count neither toward the two rows needed nor toward the limit.
    rows.keep_rows([&](std::size_t r) {
        for (std::size_t c = 0, w = rows.width(r); c < w; ++c)
            if (!detail::strip_view(rows.cell(r, c)).empty())
                return true;
        return false;
    });
    if (rows.size() < 2)
        throw FileReadError(or_default(
            opts.empty_msg,
            "The file needs a header row (the column names) and at least one row below it."));
    // Repeated here for whatever reader was used, and on the rows that are really kept.
    lim.check(static_cast<std::int64_t>(rows.size()) - 1);
    // Rows can differ in length, as exports often leave out empty cells at the end. The widest row
    // sets the width, so a value beyond the header's last name isn't lost, up to MAX_COLS.
    std::size_t width = 0;
    for (std::size_t r = 0; r < rows.size(); ++r)
        width = std::max(width, rows.width(r));
    rows.set_width(std::min(width, MAX_COLS));
    Table t;
    t.header = rows.row(0);
    t.rows = rows.from(1);
    t.notes = std::move(notes);
    t.kind = kind;
    return t;
}

} // namespace tw::fileread
