// One-time tokens of the forms that add a row (a payment, a deduction): the row is stored with its
// form's token, so the same form posted twice (a double click, a post sent again) adds one row,
// while the form shown again gets a new token and may add the same thing on purpose.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::form_token {

// A new token: 32 hex digits from the secure random source.
std::string make();

// The posted token when it has that shape; nothing otherwise (a page shown before tokens, or a
// hand-made post), which adds without the guard.
std::optional<std::string> read(std::string_view posted);

} // namespace tw::form_token
