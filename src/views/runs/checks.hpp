// The check register and the actions on single checks: void, reprint with the next number, void
// for a replacement written by hand, and recording a check written by hand.
#pragma once

#include "web/application.hpp"

namespace tw::views::runs {

// "/checks", "/checks/<id>/<action>" and "/<id>/handwritten".
void register_checks_routes(web::Blueprint& bp);

} // namespace tw::views::runs
