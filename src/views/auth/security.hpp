// The password and security page: everyone's own password, and for the owner the idle-lock
// time and a new Recovery Key (which gives the data a new data key).
#pragma once

#include <optional>
#include <string>

#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::auth_security {

// GET/POST /settings/security.
web::Response security_settings(web::Request& rq);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::auth_security
