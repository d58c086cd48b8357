// The question an action that changes forms already made or marked filed asks on its page: what
// the page shows beside the action's button with its tick, whether the post carries the tick,
// and what is said once the action was done with it.
#pragma once

#include "output/made_forms.hpp"
#include "web/request.hpp"

namespace tw::views::made_ask {

// {said, tick, field} for the page's _made_ask.html, or null when the action changes no form
// made or filed.
web::json view(const madeforms::Action& action, const madeforms::Changes& changes);

// Whether the post carries the owner's tick.
bool ticked(web::Request& rq);

// Flashes what the action changed of forms already made or filed (nothing when it changed none).
void say_done(web::Request& rq, const madeforms::Changes& changes);

} // namespace tw::views::made_ask
