// What the who's-off list shares with the Holidays page: the anchor of one holiday's row, so a
// day off on the list links straight to that holiday in its year.
#pragma once

#include <string>
#include <string_view>

#include "core/dates.hpp"

namespace tw::whosoff {

// "hol-<key>-<own date>": the key with every character other than a letter, a digit, "_" or "-"
// written as "-", and the holiday's own date as YYYY-MM-DD ("hol-custom-12-2027-06-01").
std::string holiday_row_id(std::string_view hkey, dates::Date actual);
// The same for an own date already written YYYY-MM-DD; the text is used as it stands.
std::string holiday_row_id(std::string_view hkey, std::string_view actual);

} // namespace tw::whosoff
