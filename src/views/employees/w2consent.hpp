// The W-2 consent section's routes: record or withdraw one employee's consent to an electronic
// W-2, and print the consent form the employee reads first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/application.hpp"

namespace tw::views::employees_w2consent {

// What refuses the consent date box holding `typed` on `today` (YYYY-MM-DD), said beside the
// box; nothing when it is a day of today or earlier. The date is read by the one reader of a typed
// date.
std::optional<std::string> date_refused(std::string_view typed, const std::string& today);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_w2consent
