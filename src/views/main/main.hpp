// The main pages: the Dashboard, the companies and the switch between them, the demo company,
// Help with its guides, the notices' small answers, the support page, the data folder choice;
// and the plain list of the pages a sign-in may open, where the others land while their own
// start page isn't built.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/guide/expand.hpp"
#include "output/mail/mailer.hpp"
#include "store/db.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::main {

// GET /.
web::Response dashboard(web::Request& rq);
// One link of the Dashboard's Setup menu: its page, its words and what it is for.
struct SetupLink {
    const char* endpoint;
    const char* label;
    const char* about;
};
// The Setup menu (the top menu's Setup page and the Dashboard's Setup list), in its order, before
// the sign-in's role leaves some out. Messages name its pages as "Setup > <label>".
const std::vector<SetupLink>& setup_menu();
// The Setup menu's links the sign-in's role may open: href, label and about.
nlohmann::ordered_json setup_links(web::Request& rq);
// GET /setup-pages: the Setup menu, as the top menu's Setup opens it.
web::Response setup_pages(web::Request& rq);
// POST /paid-before: the answer whether employees were paid this year before Tallyworth.
web::Response paid_before(web::Request& rq);
// GET /your-pages.
web::Response your_pages(web::Request& rq);

// GET and POST /company/pay-groups.
web::Response pay_groups(web::Request& rq);
// GET and POST /company/email.
web::Response email_settings(web::Request& rq);

void register_routes(web::Blueprint& bp);

// The tax payments the Dashboard lists, in their order: those overdue or due soon that are less
// than 400 days late (a due date still to come always passes).
nlohmann::ordered_json tax_payments_due(const nlohmann::ordered_json& obligations,
                                        dates::Date today);

// What the Dashboard's reads need written first, done by the unlock sequence so a visit never
// writes: the one-time notices a schema upgrade left, each taken out of the data by exactly one
// caller (a conditional delete that counts its row, committed on its own) and answered in their
// order for telling (empty ones are neither answered nor taken); and every demo company not yet
// settled today settled (filings::settle_demo).
std::vector<std::string> ready_dashboard(db::Connection& conn);

namespace testing {
// The day the Dashboard works with instead of the computer's, when set.
std::optional<dates::Date>& today();
} // namespace testing
// The Dashboard's routes (GET /, and the answers it posts).
void dashboard_routes(web::Blueprint& bp);
// The companies: list and add, switch, delete.
void companies_routes(web::Blueprint& bp);
// The demo company: start it over, remove it.
void demo_routes(web::Blueprint& bp);
// Help, the version check and the notices' answers (snooze, dismiss, hide Getting started).
void help_routes(web::Blueprint& bp);
// The support page and its file.
void support_routes(web::Blueprint& bp);
// The User's Manual and the Startup Guide, as pages, PDFs and screenshots.
void manual_routes(web::Blueprint& bp);
// What the manual's marks are filled with: this version, `build_date` and the field help table.
guide::Marks manual_marks(const std::string& build_date);
// The Dashboard's data folder choice.
void data_folder_routes(web::Blueprint& bp);

// The two values every template of the application may use: the pay-before-this-program card
// and the notice to check earlier pay; each is null when there is nothing to show or it can't be
// worked out.
nlohmann::ordered_json prior_steps(web::Request& rq);
nlohmann::ordered_json prior_recon_notice(web::Request& rq);
// Offers the two values above to every template, worked out only for a page that names them.
void register_globals(web::Application& app);

// A same-origin return address taken from the request's Referer: its path and query when the
// Referer names this server (host and port as the request's Host), else nothing.
std::optional<std::string> same_origin_referrer(const web::Request& rq);
// The referring page's path when it is safe to return to, else the Dashboard.
std::string back_or_dashboard(web::Request& rq);
// The Pay groups page's route.
void pay_groups_routes(web::Blueprint& bp);
// The E-mail settings page's route.
void email_routes(web::Blueprint& bp);

} // namespace tw::views::main
