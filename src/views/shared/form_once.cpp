#include "views/shared/form_once.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

#include "core/log.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"

namespace tw::views::form_once {

void register_global(web::Application& app) {
    app.template_globals[GLOBAL] = [](web::Request&) {
        return nlohmann::ordered_json(form_token::make());
    };
}

std::string again(std::string_view what) {
    return "This " + std::string(what) +
           " was just recorded; the form was sent twice, so it is recorded once.";
}

bool claim(web::Request& rq, std::string_view form) {
    return form_token::claim_posted(*rq.g.conn, form,
                                    rq.form().get_or(std::string(form_token::FIELD)));
}

std::optional<std::string> posted(web::Request& rq) {
    return form_token::read(rq.form().get_or(std::string(form_token::FIELD)));
}

namespace {

// The forms whose work runs now, by database, form and token: one process serves a database.
std::mutex running_mutex;
std::condition_variable running_ended;
std::set<std::string> running;

} // namespace

Ahead::Ahead(web::Request& rq, std::string_view form) : rq_(rq), form_(form), token_(posted(rq)) {
    if (!token_) {
        taken_ = true; // a form without a token adds without the guard, as claim() does
        return;
    }
    {
        std::unique_lock l(running_mutex);
        const std::string key = rq.app.db_path() + '\n' + form_ + '\n' + *token_;
        running_ended.wait(l, [&] { return !running.contains(key); });
        running.insert(key);
        key_ = key;
    }
    try {
        db::Connection& conn = *rq.g.conn;
        taken_ = db::in_write_transaction(
            conn, [&](db::Transaction&) { return form_token::claim(conn, form_, token_); });
    } catch (...) {
        leave();
        throw;
    }
    if (!taken_)
        leave();
}

Ahead::~Ahead() {
    if (taken_ && !made_ && token_) {
        try {
            form_token::give_back(*rq_.g.conn, form_, token_);
        } catch (...) {
            log_ignored("Giving back the claim of a form that made nothing");
        }
    }
    leave();
}

void Ahead::leave() noexcept {
    if (key_.empty())
        return;
    std::lock_guard l(running_mutex);
    running.erase(key_);
    key_.clear();
    running_ended.notify_all();
}

} // namespace tw::views::form_once
