#include "views/shared/made_ask.hpp"

#include "core/errors.hpp"
#include "web/application.hpp"
#include "web/kept_forms.hpp"

namespace tw::views::made_ask {

namespace {

// Where a refused question waits: one a button, as the page that holds the button takes it.
std::string slot_of(const madeforms::Action& action) {
    return "made_ask:" + action.button;
}

// The group of pages a request is of, by its address's first part ("/contractors/payment" and
// "/contractors/" alike): a question waits only for a page of the group that refused it.
std::string group_of(const web::Request& rq) {
    const auto end = rq.path.find('/', 1);
    return rq.path.substr(0, end);
}

web::json drawn(std::string said, const std::string& tick) {
    // Said by itself on the page, it begins as a sentence does.
    if (!said.empty() && said[0] >= 'a' && said[0] <= 'z')
        said[0] = static_cast<char>(said[0] - 'a' + 'A');
    return {{"said", said}, {"tick", tick}, {"field", madeforms::TICK_FIELD}};
}

} // namespace

web::json view(web::Request& rq, const madeforms::Action& action,
               const madeforms::Changes& changes) {
    if (const std::string sid = rq.session.sign_in().flash_id; !sid.empty())
        if (auto kept = rq.app.kept_forms.take(sid, slot_of(action));
            kept && kept->fields.size() == 2) {
            if (kept->page == group_of(rq))
                return drawn(kept->fields[0].second, kept->fields[1].second);
            // Another group's button of the same name: it stays for that page.
            rq.app.kept_forms.put(sid, slot_of(action), std::move(*kept), web::poster_of(rq));
        }
    const auto q = madeforms::question(action, changes);
    if (!q)
        return nullptr;
    return drawn(q->said, q->tick);
}

bool ticked(web::Request& rq) {
    return !rq.form().get_or(madeforms::TICK_FIELD).empty();
}

std::string refusal(web::Request& rq, const madeforms::Action& action,
                    const madeforms::Changes& changes, bool ticked) {
    std::string why = madeforms::refusal(action, changes, ticked);
    if (!why.empty())
        if (const auto q = madeforms::question(action, changes)) {
            web::KeptForm kept;
            kept.fields = {{"said", q->said}, {"tick", q->tick}};
            kept.refused = {why};
            kept.page = group_of(rq);
            rq.app.kept_forms.put(rq.server_id(), slot_of(action), std::move(kept),
                                  web::poster_of(rq));
        }
    return why;
}

std::string refusal(web::Request& rq, const madeforms::Action& action,
                    const madeforms::Changes& changes) {
    return refusal(rq, action, changes, ticked(rq));
}

void ask(web::Request& rq, const madeforms::Action& action, const madeforms::Changes& changes,
         bool ticked) {
    if (std::string why = refusal(rq, action, changes, ticked); !why.empty())
        throw UserError(why);
}

void say_done(web::Request& rq, const madeforms::Changes& changes) {
    if (const std::string note = madeforms::done_note(changes); !note.empty())
        rq.flash(note, "warning");
}

} // namespace tw::views::made_ask
