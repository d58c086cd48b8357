// The password and security page: everyone's own password, and for the owner the idle-lock
// time and a new Recovery Key (which gives the data a new data key).
#pragma once

#include <optional>
#include <string>

#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::auth_security {

// The check of a new password typed twice: a sentence for the person, or nothing when fine.
std::optional<std::string> pw_error(const web::MultiDict &form, const std::string &a = "password",
                                    const std::string &b = "password2");
// The throttle's waiting sentence for this client, or nothing when no wait is due.
std::optional<std::string> wait_message(web::Request &rq);
// Holds a new Recovery Key for this browser session; answers its token.
std::string stash_recovery(web::Request &rq, const std::string &key);

// GET/POST /settings/security.
web::Response security_settings(web::Request &rq);

void register_routes(web::Blueprint &bp);

} // namespace tw::views::auth_security
