// The clock page: employees clock in and out with their PIN, without signing in and while the
// program is locked. It reads only the published clock file and records a punch only through
// the punch recorder; it never opens the database.
#pragma once

#include "web/application.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tw::views::clock_views {

using json = nlohmann::ordered_json;

// The names of the companies the clock serves, in plain character-code order.
std::vector<std::string> company_names(const json& cfg);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::clock_views
