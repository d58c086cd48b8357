// The payroll list, the old-program refusal the per-payroll routes share, and the "Check this"
// ticks a payroll page saves one click at a time.
#pragma once

#include <optional>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

// For a payroll paid by the old payroll program: flashes the refusal and answers the redirect
// to its page, which the caller returns at once. Nothing for any other payroll.
std::optional<web::Response> imported_block(web::Request& rq, const db::Row& run);

// "/" (the list) and "/<id>/review-ticks".
void register_list_routes(web::Blueprint& bp);

} // namespace tw::views::runs
