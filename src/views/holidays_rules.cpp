#include "views/holidays_views.hpp"

namespace tw::views::holidays_views {

void rules_routes(web::Blueprint& /*bp*/) {}

} // namespace tw::views::holidays_views
