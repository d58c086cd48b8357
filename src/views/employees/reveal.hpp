// The Show buttons of the employee page: one employee's full SSN, or the full numbers of one of
// the employee's bank accounts, each showing written to the change history before it is sent.
#pragma once

#include "web/application.hpp"

namespace tw::views::employees_reveal {

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_reveal
