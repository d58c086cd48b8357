// The card that asks how much vacation and earned sick time an employee has left this year: its
// answers, waivers and calculator (whether to ask at all is views/leave_left).
#pragma once

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees_left {

// The largest answer taken: hours in a leap year, or weeks in a year.
inline constexpr double MAX_HOURS = 8784.0;
inline constexpr double MAX_WEEKS = 53.0;

// The card's part of the Edit employee page's context (nothing on the New page).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_left
