#include "views/shared/acctsend_buttons.hpp"

#include "output/acctsend/documents.hpp"
#include "output/acctsend/settings.hpp"
#include "output/lockfile/locks.hpp"
#include "web/application.hpp"

namespace tw::views::acctsend_views {

namespace {

// The endpoints of the posts: the frame's own when registered, else their fixed paths.
std::string address(const web::Request& rq, const std::string& endpoint, const char* path) {
    return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint) : std::string(path);
}

acctsend::LinkArgs query_of(const std::string& link) {
    acctsend::LinkArgs out;
    const auto q = link.find('?');
    if (q == std::string::npos)
        return out;
    const web::MultiDict fields = web::parse_query(link.substr(q + 1));
    for (const auto& [k, v] : fields.items())
        out.emplace(k, v);
    return out;
}

} // namespace

bool buttons_shown(const web::Request& rq) {
    return rq.g.company && acctsend::ready(&*rq.g.company);
}

nlohmann::ordered_json send_button(web::Request& rq, std::string_view endpoint,
                                   const std::string& doc_url, const std::string& label) {
    if (!buttons_shown(rq))
        return nullptr;
    const std::string kind = acctsend::natural_kind(endpoint, query_of(doc_url));
    const acctsend::Button b = acctsend::button(*rq.g.company, kind);
    const bool ask = b.action == "confirm";
    const bool zipped = b.choice == acctsend::CHOICE_ZIP;
    const bool zip_only = kind == acctsend::KIND_ZIP_ONLY;
    return {{"label", label},
            {"doc_url", doc_url},
            {"back", rq.full_path()},
            {"choice", b.choice},
            {"kind", kind},
            {"word", acctsend::form_word(kind)},
            {"zipped", zipped},
            {"ask", ask},
            // It asks because the zip is the first choice and the reminder is on: the question
            // can be turned off. A file that goes only zipped always asks.
            {"remind", ask && !zip_only},
            {"zip_only", zip_only},
            {"text", zip_only ? std::string(lockfile::ZIP_ONLY_TEXT) : acctsend::choice_text(kind)},
            {"action", ask ? address(rq, "acctsend.confirm", "/send-to-accountant/confirm")
                           : address(rq, "acctsend.send", "/send-to-accountant/")}};
}

nlohmann::ordered_json send_dialog(web::Request& rq) {
    if (!buttons_shown(rq))
        return nullptr;
    return {{"send_href", address(rq, "acctsend.send", "/send-to-accountant/")},
            {"reminder_href",
             address(rq, "acctsend.zip_reminder_off", "/send-to-accountant/zip-reminder-off")}};
}

} // namespace tw::views::acctsend_views
