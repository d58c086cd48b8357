// How much vacation and earned sick time an employee has left this year: the questions and answers.
#pragma once

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees_left {

// The card's part of the Edit employee page's context (nothing on the New page).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_left
