#include "views/shared/made_ask.hpp"

namespace tw::views::made_ask {

web::json view(const madeforms::Action& action, const madeforms::Changes& changes) {
    const auto q = madeforms::question(action, changes);
    if (!q)
        return nullptr;
    // Said by itself on the page, it begins as a sentence does.
    std::string said = q->said;
    if (!said.empty() && said[0] >= 'a' && said[0] <= 'z')
        said[0] = static_cast<char>(said[0] - 'a' + 'A');
    return {{"said", said}, {"tick", q->tick}, {"field", madeforms::TICK_FIELD}};
}

bool ticked(web::Request& rq) {
    return !rq.form().get_or(madeforms::TICK_FIELD).empty();
}

void say_done(web::Request& rq, const madeforms::Changes& changes) {
    if (const std::string note = madeforms::done_note(changes); !note.empty())
        rq.flash(note, "warning");
}

} // namespace tw::views::made_ask
