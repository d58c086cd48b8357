/*
 * Connects the page modules to the application. A constant table pairs a blueprint name and URL
 * prefix with the function that adds the routes; register_all goes through it in order, lets each
 * row fill a new blueprint and hands that to the application. The shared page services follow:
 * static file versions, template globals and two after hooks. Several rows may carry the same
 * name, which lets one group of pages be spread over many source files under a common prefix.
 */
#include "views/views.hpp"

#include "views/accountant/accountant.hpp"
#include "views/acctsend/acctsend.hpp"
#include "views/auth/auth.hpp"
#include "views/auth/security.hpp"
#include "views/backup/backup.hpp"
#include "views/calc/calc.hpp"
#include "views/certified/certified.hpp"
#include "views/clock/clock.hpp"
#include "views/company/setup.hpp"
#include "views/contractors/contractors.hpp"
#include "views/corrections/corrections.hpp"
#include "views/employees/banks.hpp"
#include "views/employees/deductions.hpp"
#include "views/employees/docs.hpp"
#include "views/employees/employees.hpp"
#include "views/employees/garnish.hpp"
#include "views/employees/import.hpp"
#include "views/employees/leave.hpp"
#include "views/employees/left.hpp"
#include "views/employees/list.hpp"
#include "views/employees/photo.hpp"
#include "views/employees/pin.hpp"
#include "views/employees/prior.hpp"
#include "views/employees/prior_import.hpp"
#include "views/employees/reveal.hpp"
#include "views/employees/w2consent.hpp"
#include "views/history/history.hpp"
#include "views/holidays/holidays.hpp"
#include "views/main/main.hpp"
#include "views/me/me.hpp"
#include "views/owners/owners.hpp"
#include "views/reports/reports.hpp"
#include "views/runs/runs.hpp"
#include "views/settings/settings.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/timesheet_refresh.hpp"
#include "views/taxpay/ach.hpp"
#include "views/taxpay/agencies.hpp"
#include "views/taxpay/papers.hpp"
#include "views/taxpay/returns.hpp"
#include "views/taxpay/setup.hpp"
#include "views/taxpay/taxpay.hpp"
#include "views/taxtables/taxtables.hpp"
#include "views/timeclock/timeclock.hpp"
#include "views/timeoff/timeoff.hpp"
#include "views/timesheet/timesheet.hpp"
#include "views/users/network.hpp"
#include "views/users/users.hpp"

namespace tw::views {

namespace {

// One page module: its blueprint's name, URL prefix and the function that adds its routes.
struct PageModule {
    // The part before the dot in endpoint names such as users.index, so changing it breaks the
    // url_for calls that use it. Rows may repeat a name: one users row brings users.edit and the
    // other users.network_settings.
    const char* name;
    // Stands before the path of every route the module adds, so "/users" and "/network" answer at
    // "/users/network". An empty prefix, as for auth and main, leaves the routes at the root. Rows
    // that share a name in this table share the prefix too, and a new row for an existing name
    // should keep to that.
    const char* prefix;
    // A plain function pointer, which carries no state of its own: the module works only on the
    // blueprint it is given. It must not be null, because register_all calls it without a test.
    void (*add_routes)(web::Blueprint&);
};

// Page modules in registration order. A module is one file, src/views/<module>.cpp, defining
// `void tw::views::<module>::register_routes(web::Blueprint&)` (its routes, each handler a
// function of web::Request& answering a web::Response); it is declared below and given its line
// here with the blueprint's name and URL prefix. Hooks, guard, CSRF, flashes and the connection
// are the frame's; a page reads its inputs, calls the model modules and renders or redirects.
const std::vector<PageModule> PAGE_MODULES = {
    {"auth", "", &auth_views::register_routes},
    {"auth", "", &auth_security::register_routes},
    {"users", "/users", &users_views::register_routes},
    {"users", "/users", &network_views::register_routes},
    {"settings", "/settings", &settings_views::register_routes},
    {"taxtables", "/tax-tables", &taxtable_views::register_routes},
    {"main", "", &main::register_routes},
    {"main", "", &company_setup::register_routes},
    {"runs", "/payroll", &runs::register_routes},
    {"corrections", "/corrections", &corrections_views::register_routes},
    {"contractors", "/contractors", &contractors_views::register_routes},
    {"certpay", "/certified", &certified_views::register_routes},
    {"reports", "/reports", &reports_pages::register_routes},
    {"taxpay", "/tax-payments", &taxpay::register_routes},
    {"taxpay", "/tax-payments", &taxpay::register_setup_routes},
    {"taxpay", "/tax-payments", &taxpay::register_ach_routes},
    {"taxpay", "/tax-payments", &taxpay::register_paper_routes},
    {"timesheet", "/timesheet", &timesheet_views::register_routes},
    {"calc", "/calculator", &calc_views::register_routes},
    {"holidays", "/holidays", &holidays_views::register_routes},
    {"timeoff", "/timeoff", &timeoff_views::register_routes},
    {"timeclock", "/timeclock", &timeclock_views::register_routes},
    {"clock", "/clock", &clock_views::register_routes},
    {"employees", "/employees", &employees::register_routes},
    {"employees", "/employees", &employees_banks::register_routes},
    {"employees", "/employees", &employees_deductions::register_routes},
    {"employees", "/employees", &employees_garnish::register_routes},
    {"employees", "/employees", &employees_leave::register_routes},
    {"employees", "/employees", &employees_left::register_routes},
    {"employees", "/employees", &employees_pin::register_routes},
    {"employees", "/employees", &employees_docs::register_routes},
    {"employees", "/employees", &employees_prior::register_routes},
    {"employees", "/employees", &employees_prior_import::register_routes},
    {"employees", "/employees", &employees_photo::register_routes},
    {"employees", "/employees", &employees_list::register_routes},
    {"employees", "/employees", &employees_reveal::register_routes},
    {"employees", "/employees", &employees_w2consent::register_routes},
    {"employees", "/employees", &employees_import::register_routes},
    {"me", "/me", &me::register_routes},
    {"history", "/history", &history::register_routes},
    {"backup", "/backup", &backup_views::register_routes},
    {"acct", "/accountant", &accountant_views::register_routes},
    {"acct", "/accountant", &accountant_views::register_account_routes},
    {"acctsend", "/send-to-accountant", &acctsend_views::register_routes},
    {"taxpay", "/tax-payments", &taxpay_returns::register_routes},
    {"taxpay", "/tax-payments", &taxpay_agencies::register_routes},
    {"owners", "/owners", &owners_views::register_routes},
};

} // namespace

// Passing false for `page_modules` leaves out the table alone; the static versions, template
// globals and after hooks below are installed either way.
void register_all(web::Application& app, bool page_modules) {
    // Both arms of the conditional yield one temporary vector, a copy of the table or an empty
    // one, which the range-for keeps alive until the loop ends. The copy is small and made once
    // per call.
    for (const auto& m : page_modules ? PAGE_MODULES : std::vector<PageModule>{}) {
        // Each row gets its own blueprint even when the name was used before, so
        // register_blueprint receives "employees" fifteen times, each time with different routes.
        web::Blueprint bp(m.name, m.prefix);
        // The routes have to be in place before the blueprint is registered on the next line. The
        // blueprint is a local that ends with this turn of the loop, so a module must not keep a
        // pointer or reference to it.
        m.add_routes(bp);
        app.register_blueprint(bp);
    }
    // One StaticVersions object is made per call and held by shared pointer in the application's
    // extensions.
    app.extensions.static_versions.set(std::make_shared<web::StaticVersions>());
    // Read only for a page whose template names it.
    app.template_globals["photo_ids"] = photo_ids;
    form_once::register_global(app);
    main::register_globals(app);
    // The two after hooks are added by name, with the date display ahead of the one that lets
    // draft payrolls take the timesheet. Keep this order when adding another hook, unless you have
    // checked how the application runs them.
    app.add_after("display_dates", display_dates);
    app.add_after("drafts_take_the_timesheet", drafts_take_the_timesheet);
}

} // namespace tw::views
