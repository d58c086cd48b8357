// The employee's pay stub PIN card: the PDF password kind, a new PIN shown once, its one-time slip.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees_pin {

// The card's part of the Edit employee page's context (nothing on the New page).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

// The PIN in groups of four digits ("1234 5678 90"), as the slip prints it.
std::string pin_groups(const std::string& pin);

} // namespace tw::views::employees_pin
