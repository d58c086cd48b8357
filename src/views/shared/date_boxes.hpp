// Dates typed into a page's boxes. Pages show dates as MM/DD/YYYY (unless the display setting
// says YYYY-MM-DD), and their messages give examples in that form, so a box takes either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::views {

// The day typed, as YYYY-MM-DD: either YYYY-MM-DD or MM/DD/YYYY (month and day of one or two
// digits, a four-digit year), white space at both ends ignored. Nothing for any other text, a day
// the calendar lacks (02/30/2026) or a year before 1900 or after 2100 (a slip of the keyboard).
std::optional<std::string> typed_date(std::string_view typed);

// What a date box holds after reading: blank stays blank, a date becomes YYYY-MM-DD, anything
// else is nothing (the caller refuses it with its own sentence).
std::optional<std::string> typed_date_or_blank(std::string_view typed);

// The sentence refusing a date box that didn't read, beginning with the box's label: a date in
// the right form the calendar lacks, or of a year no date of the program has, is told so; other
// text is told to look like `example`.
std::string date_refusal(const std::string& label, std::string_view typed,
                         const std::string& example);

} // namespace tw::views
