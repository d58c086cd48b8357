// The Users page: the owner lists the people who sign in, adds them with a first password,
// changes their name, role, locations, employee and active flag, gives new passwords, removes
// them, and switches the two-person rule for finishing a payroll.
#pragma once

#include "web/routing.hpp"

namespace tw::views::users_views {

// Adds the Users page routes to the `users` page module.
void register_routes(web::Blueprint& bp);

} // namespace tw::views::users_views
