#include "web/form_text.hpp"

#include "core/text.hpp"
#include "web/application.hpp"
#include "web/security.hpp"

namespace tw::web {

Response default_error_page(int status, const std::string& description);

namespace {

// A box whose text is never kept off the page: passwords, PINs, keys, tax and bank numbers.
bool secret(std::string_view name) {
    for (std::string_view part :
         {"pass", "pin", "secret", "key", "token", "ssn", "tin", "account", "routing"})
        if (name.find(part) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

std::optional<FieldNotText> not_text(const MultiDict& fields, const std::string& page,
                                     const std::set<std::string>& files) {
    const auto judged = [&](const std::string& name) { return !files.contains(name); };
    bool refused = false;
    for (const auto& [name, value] : fields.items())
        if (!text::valid_utf8(name) || (judged(name) && !text::valid_utf8(value))) {
            refused = true;
            break;
        }
    if (!refused)
        return std::nullopt;
    KeptForm kept;
    kept.page = text::valid_utf8(page) ? page : std::string();
    for (const auto& [name, value] : fields.items()) {
        if (!text::valid_utf8(name))
            continue; // no box to put it beside: the sentence at the top says it
        if (!judged(name))
            continue; // a file is never kept to fill a box
        if (!text::valid_utf8(value))
            kept.boxes.emplace_back(name, NOT_TEXT_BOX);
        kept.fields.emplace_back(name, text::mend_utf8(value));
    }
    kept.refused.emplace_back(NOT_TEXT_FORM);
    return FieldNotText(std::move(kept));
}

Response not_text_answer(Request& rq, const FieldNotText& e) {
    const bool query = rq.method == "GET" || rq.method == "HEAD";
    rq.flash(query ? NOT_TEXT_QUERY : NOT_TEXT_FORM, "error");
    KeptForm kept = e.kept();
    // Only a post of this program's own form, carrying the session's token, is kept to fill
    // its page again.
    std::string given;
    for (const auto& [k, v] : kept.fields)
        if (k == "csrf_token")
            given = v;
    const std::string wanted = rq.session.sign_in().csrf;
    const bool own = rq.method == "GET" || rq.method == "HEAD" ||
                     (!wanted.empty() && constant_time_equal(wanted, given));
    std::erase_if(kept.fields, [](const auto& f) { return secret(f.first); });
    if (own)
        rq.app.kept_forms.put(rq.server_id(), NOT_TEXT_SLOT, std::move(kept), poster_of(rq));
    return redirect(security::refused_request_page(rq));
}

Response bad_request(Request& rq, const HttpError& e) {
    if (const auto* refused = dynamic_cast<const FieldNotText*>(&e))
        return not_text_answer(rq, *refused);
    return default_error_page(e.status, e.what());
}

std::optional<KeptForm> take_not_text(Request& rq) {
    const std::string sid = rq.session.sign_in().flash_id;
    if (sid.empty())
        return std::nullopt;
    return rq.app.kept_forms.take(sid, NOT_TEXT_SLOT);
}

} // namespace tw::web
