#include "views/main.hpp"

#include <nlohmann/json.hpp>

#include "security/users.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

// A notice with the page's category for its level and, where the notice can be answered here,
// the form that answers it.
json notice_view(web::Request &rq, const json &n) {
    json v = {{"message", n.value("message", std::string())}};
    const std::string level = n.value("level", std::string("info"));
    v["category"] = level == "critical" ? "error" : level;
    const std::string code = n.value("code", std::string());
    auto action = [&](const char *endpoint, const char *label) {
        if (rq.app.router.has_endpoint(endpoint))
            v["action"] = {{"href", rq.url_for(endpoint)}, {"label", label}};
    };
    if (code == "kept_changes")
        action("taxtables.kept_dismiss", "OK");
    else if (code == "auto_installed")
        action("taxtables.auto_dismiss", "Hide");
    else if (code == "form_installed" || code == "form_changed") {
        action("taxtables.forms_dismiss", "Hide");
        if (v.contains("action"))
            v["action"]["id"] = n.value("id", std::string());
    }
    return v;
}

} // namespace

web::Response dashboard(web::Request &rq) {
    const auto &sv = rq.app.services;
    json notices = json::array();
    if (rq.g.conn) {
        // The Dashboard carries on without the reminders that can't be worked out.
        try {
            json tax = json::array();
            if (sv.taxtable_notices)
                for (const auto &n : sv.taxtable_notices(*rq.g.conn, rq.g.today, false))
                    tax.push_back(notice_view(rq, n));
            for (auto &n : tax)
                notices.push_back(std::move(n));
        } catch (const std::exception &) {
        }
        if (sv.autoupdate_notices)
            for (const auto &n : sv.autoupdate_notices(*rq.g.conn, rq.g.today))
                notices.push_back(notice_view(rq, n));
        if (sv.form_notices)
            for (const auto &n : sv.form_notices(*rq.g.conn))
                notices.push_back(notice_view(rq, n));
    }
    // The pages of Setup this person may open.
    const std::string role = rq.session.text("role");
    json links = json::array();
    for (const auto &[endpoint, label, about] :
         {std::tuple{"taxtables.index", "Tax tables", "The tables in force, their history and imports."},
          {"taxtables.updates", "Tax-table updates", "Checks of the official sources and forms."},
          {"users.index", "Users", "Who signs in, their roles, and the office network."},
          {"settings.app_settings", "Settings", "Name, colors, dates and text size."},
          {"auth.security_settings", "Password & security", "Your password, the idle lock and the Recovery Key."}}) {
        if (rq.app.router.has_endpoint(endpoint) && users::allowed(role, endpoint))
            links.push_back({{"href", rq.url_for(endpoint)}, {"label", label}, {"about", about}});
    }
    return rq.render("dashboard.html", {{"title", "Dashboard"},
                                        {"notices", notices},
                                        {"has_notices", !notices.empty()},
                                        {"links", links}});
}

void register_routes(web::Blueprint &bp) {
    bp.route("/", {"GET"}, "dashboard", dashboard);
}

} // namespace tw::views::main
