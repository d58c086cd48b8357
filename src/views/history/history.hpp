// The change history pages: the list of the current company's changes with its filters, page by
// page, and the same rows as a CSV download.
#pragma once

#include "web/routing.hpp"

namespace tw::views::history {

// Adds the pages of the "history" group.
void register_routes(web::Blueprint& bp);

} // namespace tw::views::history
