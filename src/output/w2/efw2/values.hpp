// The forms of value SSA's EFW2 fields take: text upper case in plain letters with only the
// characters SSA accepts, names stricter still, money in whole cents, the ZIP code apart from
// its extension, the phone number apart from its extension and the street address apart from
// its suite or apartment. Pure functions; lengths count characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::w2forms {

// The text in plain letters, case kept: accents and other marks dropped, compatibility forms
// (ligatures, full-width, superscripts) made ordinary, a few letters without a decomposition
// given their usual plain spelling ("Ł" is "L", "ß" is "ss"); other scripts pass unchanged.
std::string plain(std::string_view s);

// The characters of a name that SSA's name fields can't hold (anything but A-Z, blank, hyphen
// and apostrophe once in plain capitals; periods and commas are dropped without a word), in
// order, repeats kept.
std::vector<std::string> name_lost(std::string_view s);

// A text field of `width` characters: plain capitals with only the characters SSA accepts
// (names: letters, blank, hyphen, apostrophe), runs of blanks made one, cut and filled with
// blanks. An e-mail keeps its case and every character, only trimmed and cut.
std::string txt(std::string_view v, std::size_t width, bool name_field = false,
                bool email_field = false);

// A money field: dollars as whole cents, right-justified and zero-filled to `width`. Throws
// UserError "negative amount in EFW2" below zero and "amount too large for EFW2 field" when the
// cents don't fit; the writer refuses such amounts by name before it gets here.
std::string cents(double dollars, std::size_t width);

// The ZIP code (first five digits) and its extension (sixth to ninth).
std::pair<std::string, std::string> split_zip(std::string_view z);

// The phone number's digits (a leading country code 1 of an 11-digit number dropped) and the
// digits of an extension it ends with ("x12", "ext. 12", "extension: 12", "#12").
std::pair<std::string, std::string> split_phone(std::string_view phone);

// The location part (suite, apartment, floor, "#4"...) and the delivery part (the street) of
// an address.
std::pair<std::string, std::string> split_addr(std::string_view addr);

} // namespace tw::w2forms
