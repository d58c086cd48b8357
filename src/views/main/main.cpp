/*
 * Joins the main pages into one blueprint and holds two things they share: the plain list of pages
 * a role may open, and the way back after a posted answer. back_or_dashboard asks
 * same_origin_referrer for the page the request came from and falls back to the Dashboard when
 * there is none to use.
 */
#include "views/main/main.hpp"

#include <nlohmann/json.hpp>

#include "security/users.hpp"
#include "web/security.hpp"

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
        // The route is tested before url_for is asked for its address, and the role decides the
        // rest.
        if (rq.app.router.has_endpoint(endpoint) && users::allowed(role, endpoint))
            links.push_back({{"href", rq.url_for(endpoint)}, {"label", label}, {"about", about}});
    }
    // A role without a label is shown by its stored name.
    auto named = users::ROLE_LABELS.find(role);
    return rq.render("your_pages.html",
                     {{"title", "Your pages"},
                      {"role_label", named == users::ROLE_LABELS.end() ? role : named->second},
                      {"links", links}});
}

std::optional<std::string> same_origin_referrer(const web::Request& rq) {
    const std::string ref = rq.header("Referer");
    const auto scheme = ref.find("://");
    if (scheme == std::string::npos)
        return std::nullopt;
    const std::string rest = ref.substr(scheme + 3);
    const auto slash = rest.find_first_of("/?#");
    const std::string netloc = rest.substr(0, slash);
    // The host must match exactly, port included, so a page on another server never decides where
    // the redirect goes.
    if (netloc.empty() || netloc != rq.host())
        return std::nullopt;
    // Only the part after the host is kept, without the fragment: "/help?x=1#top" becomes
    // "/help?x=1". security::safe_next has the last word on it.
    std::string target = slash == std::string::npos ? std::string() : rest.substr(slash);
    if (auto hash = target.find('#'); hash != std::string::npos)
        target.erase(hash);
    return security::safe_next(target);
}

std::string back_or_dashboard(web::Request& rq) {
    if (auto back = same_origin_referrer(rq))
        return *back;
    return rq.url_for("main.dashboard");
}

// Registers the functions themselves, not their results.
void register_globals(web::Application& app) {
    // Each gives null rather than fail the page that shows it.
    app.template_globals["prior_steps"] = prior_steps;
    app.template_globals["prior_recon_notice"] = prior_recon_notice;
}

void register_routes(web::Blueprint& bp) {
    data_folder_routes(bp);
    dashboard_routes(bp);
    companies_routes(bp);
    demo_routes(bp);
    help_routes(bp);
    support_routes(bp);
    manual_routes(bp);
    pay_groups_routes(bp);
    email_routes(bp);
    bp.route("/your-pages", {"GET"}, "your_pages", your_pages);
}

} // namespace tw::views::main
