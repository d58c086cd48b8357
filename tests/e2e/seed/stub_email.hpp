// The stub e-mail walk's company: the usual bakery, its mail going to a loopback server.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "store/db.hpp"

namespace tw::e2e_seed {

// Sends mail to 127.0.0.1:`smtp_port` without sign-in and e-mails the stubs on finalize. Ann
// (ZIP and SSN on file) and Cara get their stubs by e-mail; Ben asks for a random PIN he was
// never given, so his stub is held. Cara has a new account waiting for its prenote.
void seed_stub_email(db::Connection& c, std::int64_t company, const nlohmann::ordered_json& ids,
                     int smtp_port);

} // namespace tw::e2e_seed
