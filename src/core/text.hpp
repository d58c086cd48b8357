// Text measured and cut in characters (Unicode code points), never in bytes, and never
// splitting a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tw::text {

// Number of characters in UTF-8 text.
std::size_t length(std::string_view utf8);

// The first `n` characters of UTF-8 text.
std::string truncate(std::string_view utf8, std::size_t n);

// Appends the code point `c` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each byte that starts no well-formed character read as U+FFFD (as a
// browser shows it); well-formed text unchanged.
std::string mend_utf8(std::string_view bytes);

// ASCII lower-case and upper-case copies.
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// The text without leading and trailing whitespace (Python's str.strip() for ASCII whitespace).
std::string strip(std::string_view s);

// Unicode white space as Python's str.isspace() sees it: 29 code points, from tab and the
// no-break space to the narrow no-break space (U+202F) that new locale data puts before AM/PM.
bool is_space(char32_t c);
// The byte length of the Unicode white space character that starts at `at` (0 when none).
std::size_t space_at(std::string_view utf8, std::size_t at);
// UTF-8 text with every Unicode white space character made one ASCII blank and those at both
// ends dropped, so readers of typed or exported values see only ASCII blanks. Other bytes,
// invalid ones included, stay as they are.
std::string plain_spaces(std::string_view utf8);
// UTF-8 text without the Unicode white space at both ends (Python's str.strip()); what lies
// between stays as it is.
std::string strip_spaces(std::string_view utf8);
// Every run of ASCII whitespace made one blank, none at either end (Python's " ".join(s.split())).
std::string squeeze(std::string_view s);

// The items with `sep` between them (Python's sep.join(items)).
std::string join(const std::vector<std::string>& items, std::string_view sep);

// A count in words, its noun in the number the count needs: "1 contractor", "2 contractors",
// "0 rows", "1,500 rows"; `many` for a noun that doesn't just take an "s" ("1 child",
// "3 children").
std::string counted(long long n, std::string_view one, std::string_view many = {});
// A quantity that may have a fraction, in words: "1 hour", "1.5 hours", "0.5 days", "0 weeks".
// The number is written with at most `places` decimals (the exact binary value rounded, ties to
// even, as printf does), thousands grouped, trailing zeros dropped and never "-0"; the noun is
// `one` only when that written number is 1 or -1, so a figure that rounds to one reads as one.
std::string quantity(double x, std::string_view one, std::string_view many = {}, int places = 2);

// A plain decimal text with commas between its thousands: "-1234567.5" gives "-1,234,567.5".
std::string group_thousands(std::string_view plain);

// The text as Python's repr writes it, for messages that show what was typed: between single
// quotes, or double quotes when it holds a ' and no "; the quote and backslashes escaped, tab,
// line feed and carriage return as \t, \n and \r, other characters that don't print (controls,
// Unicode blanks other than the space, invisible format characters) as \xhh, \uhhhh or
// \Uhhhhhhhh, and a byte that is not UTF-8 as \xhh.
std::string quoted(std::string_view s);

// The text safe inside HTML markup and attribute values: & < > " ' escaped.
std::string escape_html(std::string_view text);
// The same, written onto the end of `out`, for texts escaped where they go.
void append_escaped_html(std::string& out, std::string_view text);

// The text with every `from` replaced by `to`, left to right; an empty `from` changes nothing.
std::string replace_all(std::string s, std::string_view from, std::string_view to);

// The template with each {name} found in `names` replaced in one pass, so a value holding braces
// is never read again; any other braced name stays as written.
std::string fill_braced(std::string_view tmpl,
                        const std::map<std::string, std::string, std::less<>>& names);

// The names a template writes in braces ({ein} gives "ein"), in order, repeats kept.
std::vector<std::string> braced_names(std::string_view tmpl);

// The bytes with each one other than an ASCII letter, a digit, one of "_.-~" and the
// characters of `safe` written as "%XX" (upper-case hex), as in a URL's path.
std::string percent_encode(std::string_view bytes, std::string_view safe = "/");
// The value of one hexadecimal digit (either case); -1 for any other character.
int hex_value(char c);
// Each "%XX" of two hex digits read back as its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

} // namespace tw::text
