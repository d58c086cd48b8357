/*
 * Judges links by the request's sign-in and the router's endpoints, so that link_for gives an
 * address only where may_open agrees.
 */
#include "web/links.hpp"

#include "security/users.hpp"
#include "web/application.hpp"

namespace tw::web {

bool may_open(const Request& rq, const std::string& endpoint) {
    if (!rq.app.router.has_endpoint(endpoint))
        return false;
    const SignIn who = rq.session.sign_in();
    return !who.auth || users::allowed(who.role, endpoint);
}

std::string link_for(const Request& rq, const std::string& endpoint, const json& values) {
    return may_open(rq, endpoint) ? rq.url_for(endpoint, values) : std::string();
}

std::string home_link(const Request& rq) {
    const SignIn who = rq.session.sign_in();
    const auto built = [&](const std::string& e) { return rq.app.router.has_endpoint(e); };
    // The landing choice gets the same existence test; a home that still has no page falls back to
    // "/" below.
    const std::string home = who.auth ? users::landing(who.role, built) : "main.dashboard";
    return built(home) ? rq.url_for(home) : "/";
}

} // namespace tw::web
