#include "views/main.hpp"

#include "views/company_setup.hpp"

#include <nlohmann/json.hpp>

#include "security/users.hpp"

namespace tw::views::main {

using json = nlohmann::ordered_json;

web::Response your_pages(web::Request& rq) {
    const std::string role = rq.session.sign_in().role;
    json links = json::array();
    for (const auto& [endpoint, label, about] :
         {std::tuple{"main.dashboard", "Dashboard", "The notices and the pages of Setup."},
          {"timesheet.index", "Timesheet", "The hours of the employees of your locations."},
          {"timeoff.index", "Time off", "Time-off requests and who is off."},
          {"me.home", "My pay", "Your pay stubs, W-2s, balances and time-off requests."},
          {"main.help_page", "Help", "How Tallyworth works."},
          {"auth.security_settings", "Password & security", "Your own password."}}) {
        if (rq.app.router.has_endpoint(endpoint) && users::allowed(role, endpoint))
            links.push_back({{"href", rq.url_for(endpoint)}, {"label", label}, {"about", about}});
    }
    auto named = users::ROLE_LABELS.find(role);
    return rq.render("your_pages.html",
                     {{"title", "Your pages"},
                      {"role_label", named == users::ROLE_LABELS.end() ? role : named->second},
                      {"links", links}});
}

void register_routes(web::Blueprint& bp) {
    dashboard_routes(bp);
    company_setup::register_routes(bp);
    pay_groups_routes(bp);
    email_routes(bp);
    bp.route("/your-pages", {"GET"}, "your_pages", your_pages);
}

} // namespace tw::views::main
