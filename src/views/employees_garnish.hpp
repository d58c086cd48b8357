// The employee's garnishment orders card: add, stop, restart, delete; what was taken and is left.
#pragma once

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees_garnish {

// The card's part of the Edit employee page's context (nothing on the New page).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_garnish
