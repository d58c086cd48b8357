#include "views/shared/form_once.hpp"

#include "store/form_token.hpp"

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

} // namespace tw::views::form_once
