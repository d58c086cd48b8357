#include "views/shared/form_once.hpp"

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

bool claim_ahead(web::Request& rq, std::string_view form) {
    db::Connection& conn = *rq.g.conn;
    return db::in_write_transaction(
        conn, [&](db::Transaction&) { return form_token::claim(conn, form, posted(rq)); });
}

void give_back(web::Request& rq, std::string_view form) noexcept {
    try {
        form_token::give_back(*rq.g.conn, form, posted(rq));
    } catch (...) {
        log_ignored("Giving back the claim of a form that made nothing");
    }
}

} // namespace tw::views::form_once
