// What the printed documents (checks, pay stubs, the small forms) share: their fixed sizes and
// texts, the style their dates print in, and the text helpers for the standard PDF fonts (the
// letters they can print, rates without needless zeros, a check's amount in words).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::pdf {

// Points of a pay stub's height taken by its fixed parts; the earnings table gets the rest for
// its rows.
inline constexpr double STUB_FIXED_PT = 92.0;
// Height in inches of the check part of a check sheet.
inline constexpr double CHECK_PANEL_IN = 3.5;
// Where a check sheet's two perforations lie, in inches below its top edge; equal to the check
// styles' own.
inline constexpr std::array<double, 2> PERFORATIONS_IN = {3.5, 7.0};
// Printed on a direct-deposit advice in the place of a check.
inline constexpr char ADVICE_TEXT[] = "NON-NEGOTIABLE \u2014 THIS IS NOT A CHECK";
// Printed across every check of the demo company.
inline constexpr char DEMO_CHECK_TEXT[] = "VOID - NOT A REAL CHECK";

// How the dates of printed text read: MM/DD/YYYY, or YYYY-MM-DD as stored.
enum class DateStyle { us, iso };

// The style of the stored `date_format` setting (none when it was never stored, or when no
// database is open to read it from): ISO only for the exact text "iso".
DateStyle date_style(const std::optional<std::string>& date_format);

// `text` with every date written YYYY-MM-DD inside it (four digits, "-", two, "-", two, not
// preceded by a digit, "/" or "-" nor followed by a digit or "-") as MM/DD/YYYY under the US
// style; unchanged under the ISO style.
std::string show_dates(std::string_view text, DateStyle style);

// UTF-8 text folded to what the standard PDF fonts print (Windows-1252): such characters stay,
// a few letters without a Windows-1252 form get a plain one ("Ł" is "L", "−" is "-"), any
// other character its compatibility form without accents when that one prints, else "?".
std::string printable(std::string_view utf8);

// Text already `printable` as Windows-1252 bytes, as the standard fonts take them; control
// characters are left out, a tab is a blank, anything else without a byte is "?".
std::string cp1252_bytes(std::string_view utf8);

// Minus signs as "-" and almost-equal signs as "~", all else unchanged: notes built with those
// signs elsewhere pass through it before they are drawn.
std::string pdf_safe(std::string_view text);

// An hourly rate with four decimals less the zeros beyond the cents: 14.24, 18.725, 12.00.
std::string trim_rate(double v);

// A whole number in English words, every word capitalised: "One Hundred Five", "Forty-Two".
std::string words(std::uint64_t n);

// What a check prints on its words line: "One Thousand Two Hundred Thirty-Four and 56/100
// Dollars" for 1234.56. The cents are the amount times 100 to the nearest whole number, a tie
// going to the even one; a negative amount is written by its size. std::domain_error for an
// amount that is not finite or beyond a million billion dollars (no check carries it).
std::string amount_in_words(double amount);

} // namespace tw::pdf
