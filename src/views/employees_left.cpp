#include "views/employees_left.hpp"

namespace tw::views::employees_left {

void add_context(web::Request&, const db::Row&, nlohmann::ordered_json&) {}

void register_routes(web::Blueprint&) {}

} // namespace tw::views::employees_left
