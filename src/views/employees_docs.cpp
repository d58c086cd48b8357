#include "views/employees_docs.hpp"

namespace tw::views::employees_docs {

void add_context(web::Request&, const db::Row&, nlohmann::ordered_json&) {}

void register_routes(web::Blueprint&) {}

} // namespace tw::views::employees_docs
