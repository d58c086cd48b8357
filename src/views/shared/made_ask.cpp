#include "views/shared/made_ask.hpp"

namespace tw::views::made_ask {

web::json view(const madeforms::Action& action, const madeforms::Changes& changes) {
    const auto q = madeforms::question(action, changes);
    if (!q)
        return nullptr;
    return {{"said", q->said}, {"tick", q->tick}, {"field", madeforms::TICK_FIELD}};
}

bool ticked(web::Request& rq) {
    return !rq.form().get_or(madeforms::TICK_FIELD).empty();
}

void say_done(web::Request& rq, const madeforms::Changes& changes) {
    if (const std::string note = madeforms::done_note(changes); !note.empty())
        rq.flash(note, "warning");
}

} // namespace tw::views::made_ask
