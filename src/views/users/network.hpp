// The office network section's two actions: the switch and port of the listener through which
// the office's other computers reach the program, and the office certificate download.
#pragma once

#include "web/application.hpp"

namespace tw::views::network_views {

// The office network form refused, kept for the Users page that draws it.
inline constexpr char KEPT_NETWORK_FORM[] = "office_network";

// POST /users/network.
web::Response network_settings(web::Request& rq);
// GET /users/office-certificate.crt.
web::Response office_certificate(web::Request& rq);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::network_views
