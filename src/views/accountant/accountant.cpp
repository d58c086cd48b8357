#include "views/accountant/accountant.hpp"

namespace tw::views::accountant_views {

void register_routes(web::Blueprint&) {}

} // namespace tw::views::accountant_views
