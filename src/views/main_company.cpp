#include "views/company_setup.hpp"

namespace tw::views::company_setup {

void register_routes(web::Blueprint&) {}

} // namespace tw::views::company_setup
