// The W-2 consent section's routes: record or withdraw one employee's consent to an electronic
// W-2, and print the consent form the employee reads first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/application.hpp"

namespace tw::views::employees_w2consent {

// An ISO 8601 calendar date as the page's date field or a person writes it: YYYY-MM-DD, YYYYMMDD,
// or a week date (YYYY-Www-D, YYYYWwwD, YYYY-Www, YYYYWww); answered as YYYY-MM-DD. Nothing for
// anything else, blanks around it included.
std::optional<std::string> read_iso_date(std::string_view text);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_w2consent
