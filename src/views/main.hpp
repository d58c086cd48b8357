// The main pages. So far the Dashboard, where an owner or payroll user lands after signing in:
// the notices that need an answer and the way to the pages of Setup; and the plain list of the
// pages a sign-in may open, where the others land while their own start page isn't built.
#pragma once

#include <nlohmann/json.hpp>

#include "output/mail/mailer.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::main {

// GET /.
web::Response dashboard(web::Request& rq);
// POST /paid-before: the answer whether employees were paid this year before Tallyworth.
web::Response paid_before(web::Request& rq);
// What any page's template may ask of the current request, null instead of failing: the "Pay
// from before Tallyworth" card and the notice to check earlier pay against the old system.
nlohmann::ordered_json prior_steps();
nlohmann::ordered_json prior_recon_notice();
// GET /your-pages.
web::Response your_pages(web::Request& rq);

void register_routes(web::Blueprint& bp);

namespace testing {
// The mail connection the weekly Who's off e-mail uses instead of the company's server.
mailer::Connect& weekly_mail_connect();
// Waits until the jobs the Dashboard started (the weekly e-mail) have ended.
void wait_for_jobs();
} // namespace testing
// The Dashboard's routes (GET /, and the answers it posts).
void dashboard_routes(web::Blueprint& bp);

} // namespace tw::views::main
