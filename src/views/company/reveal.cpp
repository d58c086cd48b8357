// The Show buttons of Company Setup's bank numbers: the owner asks for one full number, and the
// showing is written to the change history before the number is sent, never kept by the browser.
#include "views/company/setup.hpp"

#include "core/log.hpp"
#include "store/fieldcrypt.hpp"
#include "views/company/choices.hpp"

namespace tw::views::company_setup {

web::Response company_reveal(web::Request& rq) {
    nlohmann::ordered_json answer = {{"ok", false}};
    const std::string what = rq.form().get_or("what");
    const std::string_view label = bank_number_label(what);
    // The guard lets only the owner in; asked again here, since this hands out a full number.
    if (rq.g.company && rq.g.conn && rq.session.sign_in().role == "owner" && !label.empty()) {
        const std::int64_t id = rq.g.company->integer("id");
        const std::string number = rq.g.company->text(what);
        // a value that didn't open is a token, not a number: nothing to show
        if (!number.empty() && !fieldcrypt::is_sealed(number)) {
            try {
                fieldcrypt::reveal(*rq.g.conn, id, std::nullopt, what, "", "company", id,
                                   "Full bank number shown: " + std::string(label));
                answer = {{"ok", true}, {"number", number}};
            } catch (const std::exception&) {
                log_ignored("Recording that a company bank number was shown");
            }
        }
    }
    web::Response r = web::json_response(answer);
    r.set_header("Cache-Control", "no-store");
    return r;
}

} // namespace tw::views::company_setup
