// The tax payment setup page (how each tax is paid, from which tax bank account, lead and
// reminder days, filing frequency, deposit schedule, city methods, the checklist ticks) and the
// tax bank account page (add, change, turn off).
#pragma once

#include "web/application.hpp"

namespace tw::views::taxpay {

void register_setup_routes(web::Blueprint& bp);

} // namespace tw::views::taxpay
