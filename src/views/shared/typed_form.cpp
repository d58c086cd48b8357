#include "views/shared/typed_form.hpp"

#include "core/text.hpp"
#include "web/application.hpp"

namespace tw::views::typed_form {

namespace {

// One slot of the session's kept forms: a new refusal takes the place of one never shown.
constexpr const char* SLOT = "typed_form";
constexpr const char* NAME_FIELD = "\x1f"
                                   "form";

} // namespace

std::optional<std::string> Kept::typed(const std::string& field) const {
    for (const auto& [k, v] : fields)
        if (k == field)
            return v;
    return std::nullopt;
}

std::string Kept::beside(const std::string& field) const {
    std::string out;
    for (const auto& [k, v] : boxes)
        if (k == field)
            out += (out.empty() ? "" : " ") + v;
    return out;
}

void keep(web::Request& rq, const std::string& name, const Fields& fields,
          const std::vector<std::string>& refused, const Fields& boxes) {
    web::KeptForm form;
    form.fields.emplace_back(NAME_FIELD, name);
    for (const auto& [k, v] : fields)
        if (k != "csrf_token")
            form.fields.emplace_back(k, v);
    form.refused = refused;
    form.boxes = boxes;
    rq.app.kept_forms.put(rq.server_id(), SLOT, std::move(form), web::poster_of(rq));
}

std::optional<Kept> take(web::Request& rq, const std::string& name) {
    const std::string sid = rq.session.sign_in().flash_id;
    if (sid.empty())
        return std::nullopt;
    auto kept = rq.app.kept_forms.take(sid, SLOT);
    if (!kept)
        return std::nullopt;
    if (kept->fields.empty() || kept->fields.front().first != NAME_FIELD ||
        kept->fields.front().second != name) {
        // Another page's form: it stays for that page.
        rq.app.kept_forms.put(sid, SLOT, std::move(*kept), web::poster_of(rq));
        return std::nullopt;
    }
    Kept out;
    out.fields.assign(kept->fields.begin() + 1, kept->fields.end());
    out.refused = std::move(kept->refused);
    out.boxes = std::move(kept->boxes);
    return out;
}

web::json beside_box(const std::string& box, const std::string& sentence) {
    return {{"id", "err-" + box}, {"text", sentence}};
}

std::string refused_boxes_sentence(std::size_t boxes) {
    return "Nothing was saved: " + text::counted(static_cast<long long>(boxes), "box", "boxes") +
           (boxes == 1 ? " needs correcting; it says why under it."
                       : " need correcting; each says why under it.");
}

} // namespace tw::views::typed_form
