// The main pages. So far the Dashboard, where an owner or payroll user lands after signing in:
// the notices that need an answer and the way to the pages of Setup; and the plain list of the
// pages a sign-in may open, where the others land while their own start page isn't built.
#pragma once

#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::main {

// GET /.
web::Response dashboard(web::Request& rq);
// GET /your-pages.
web::Response your_pages(web::Request& rq);

// GET and POST /company/pay-groups.
web::Response pay_groups(web::Request& rq);
// GET and POST /company/email.
web::Response email_settings(web::Request& rq);

void register_routes(web::Blueprint& bp);
// The Dashboard's routes (GET /, and the answers it posts).
void dashboard_routes(web::Blueprint& bp);
// The Pay groups page's route.
void pay_groups_routes(web::Blueprint& bp);
// The E-mail settings page's route.
void email_routes(web::Blueprint& bp);

} // namespace tw::views::main
