// The tax ACH file: the payments ticked on the list made into one ACH credit file, stored sealed
// and handed to the browser, and a stored tax file downloaded again.
#pragma once

#include "web/application.hpp"

namespace tw::views::taxpay {

void register_ach_routes(web::Blueprint& bp);

} // namespace tw::views::taxpay
