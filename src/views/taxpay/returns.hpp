// The Returns page of the tax payment pages: the tax returns due for the current company, with
// marking one filed (date, confirmation, note) and taking the mark back. Other pages may post
// the same two actions and name the page to come back to.
#pragma once

#include "web/application.hpp"

namespace tw::views::taxpay_returns {

// How far the page looks ahead (days past today a period may still end) and back (days past a
// return's due date).
inline constexpr int LOOK_AHEAD_DAYS = 120;
inline constexpr int LOOK_BACK_DAYS = 800;

// "/returns", "/returns/filed" and "/returns/unfiled".
void register_routes(web::Blueprint& bp);

} // namespace tw::views::taxpay_returns
