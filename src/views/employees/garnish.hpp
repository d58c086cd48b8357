// The employee's garnishment orders card: add, stop, restart, delete; what was taken and is left.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "store/db.hpp"
#include "views/employees/employees.hpp"
#include "web/application.hpp"

namespace tw::views::employees_garnish {

// The card's part of the Edit employee page's context (nothing on the New page).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

// The employee's orders as the card shows them: active ones first, then stopped ones, each
// group oldest first; every column of the order with `taken` (withheld on finished payrolls)
// and `left` (the balance less taken, to the cent, or null when the order has no balance above 0).
nlohmann::ordered_json card_rows(db::Connection& conn, std::int64_t emp_id);

} // namespace tw::views::employees_garnish
