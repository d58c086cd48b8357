// A tax payment on paper: the slip for the bank and the check instructions, shown in the browser.
#pragma once

#include "web/application.hpp"

namespace tw::views::taxpay {

void register_paper_routes(web::Blueprint& bp);

} // namespace tw::views::taxpay
