#include "views/main.hpp"

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "security/users.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

// A tax-table notice with the page's category for its level. The frame's own notices (updates,
// forms, the data folder) come with the layout, each with the button that answers it.
json notice_view(const json& n) {
    json v = {{"message", n.value("message", std::string())}};
    const std::string level = n.value("level", std::string("info"));
    v["category"] = level == "critical" ? "error" : level;
    return v;
}

} // namespace

web::Response dashboard(web::Request& rq) {
    const auto& sv = rq.app.services;
    json notices = json::array();
    if (rq.g.conn) {
        // The Dashboard carries on without the reminders that can't be worked out.
        try {
            json tax = json::array();
            if (sv.taxtable_notices)
                for (const auto& n : sv.taxtable_notices(*rq.g.conn, rq.g.today, false))
                    tax.push_back(notice_view(n));
            for (auto& n : tax)
                notices.push_back(std::move(n));
        } catch (const std::exception&) {
            tw::log_ignored("Working out the tax-table reminders for the Dashboard");
        }
    }
    // The pages of Setup this person may open.
    const std::string role = rq.session.sign_in().role;
    json links = json::array();
    for (const auto& [endpoint, label, about] :
         {std::tuple{"taxtables.index", "Tax tables",
                     "The tables in force, their history and imports."},
          {"taxtables.updates", "Tax-table updates", "Checks of the official sources and forms."},
          {"users.index", "Users", "Who signs in, their roles, and the office network."},
          {"settings.app_settings", "Settings", "Name, colors, dates and text size."},
          {"auth.security_settings", "Password & security",
           "Your password, the idle lock and the Recovery Key."}}) {
        if (rq.app.router.has_endpoint(endpoint) && users::allowed(role, endpoint))
            links.push_back({{"href", rq.url_for(endpoint)}, {"label", label}, {"about", about}});
    }
    return rq.render("dashboard.html", {{"title", "Dashboard"},
                                        {"notices", notices},
                                        {"has_notices", !notices.empty()},
                                        // Its own list holds the tax-table notices already.
                                        {"startup_notice", false},
                                        {"links", links}});
}

void dashboard_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "dashboard", dashboard);
}

} // namespace tw::views::main
