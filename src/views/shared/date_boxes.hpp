// Dates typed into a page's boxes, read by the one reader of a typed date (core/dates): pages
// show dates as MM/DD/YYYY (unless the display setting says YYYY-MM-DD), so a box takes either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"

namespace tw::views {

// The day typed, as YYYY-MM-DD (dates::read_typed); nothing for any other text.
std::optional<std::string> typed_date(std::string_view typed);

// What a date box holds after reading: blank stays blank, a date becomes YYYY-MM-DD, anything
// else is nothing (the caller refuses it with date_refusal beside the box).
std::optional<std::string> typed_date_or_blank(std::string_view typed);

// The sentence refusing a date box that didn't read (dates::typed_refusal), ending in a period.
std::string date_refusal(const std::string& label, std::string_view typed);

} // namespace tw::views
