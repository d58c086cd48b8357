// The question an action that changes forms already made or marked filed asks on its page: what
// the page shows beside the action's button with its tick, whether the post carries the tick,
// why the action isn't done without it, and what is said once the action was done with it.
// A refusal keeps its own question for the next drawing of the page that holds the action's
// button, so the page draws the very tick the refusal names, whatever the page itself foresaw.
#pragma once

#include "output/made_forms.hpp"
#include "web/request.hpp"

namespace tw::views::made_ask {

// {said, tick, field} for the page's _made_ask.html, or null when the action changes no form
// made or filed: the question a refused post of this action's button kept, when one waits (taken
// out), else the page's own of `changes`.
web::json view(web::Request& rq, const madeforms::Action& action,
               const madeforms::Changes& changes);

// Whether the post carries the owner's tick.
bool ticked(web::Request& rq);

// Why the action isn't done without the tick (madeforms::refusal), empty when it changes no form
// made or filed or `ticked`; a refusal keeps its question for the page that draws the button.
std::string refusal(web::Request& rq, const madeforms::Action& action,
                    const madeforms::Changes& changes, bool ticked);
// The same, of the post's own tick.
std::string refusal(web::Request& rq, const madeforms::Action& action,
                    const madeforms::Changes& changes);
// Throws that refusal (a UserError) when there is one.
void ask(web::Request& rq, const madeforms::Action& action, const madeforms::Changes& changes,
         bool ticked);

// Flashes what the action changed of forms already made or filed (nothing when it changed none).
void say_done(web::Request& rq, const madeforms::Changes& changes);

} // namespace tw::views::made_ask
