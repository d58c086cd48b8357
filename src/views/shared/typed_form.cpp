#include "views/shared/typed_form.hpp"

#include <nlohmann/json.hpp>

namespace tw::views::typed_form {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* KEY = "typed_form";
// The session is a cookie: a browser keeps about 4 KB of it, so a kept form stays well under.
constexpr std::size_t MAX_KEPT = 1500;

} // namespace

void keep(web::Request& rq, const std::string& name, const Fields& fields,
          const std::vector<std::string>& refused) {
    std::size_t size = name.size();
    json f = json::array();
    for (const auto& [k, v] : fields) {
        if (k == "csrf_token")
            continue;
        size += k.size() + v.size();
        f.push_back(json::array({k, v}));
    }
    json r = json::array();
    for (const auto& s : refused) {
        size += s.size();
        r.push_back(s);
    }
    if (size > MAX_KEPT) {
        rq.session.erase(KEY);
        return;
    }
    rq.session.set(KEY, {{"name", name}, {"fields", f}, {"refused", r}});
}

std::optional<Kept> take(web::Request& rq, const std::string& name) {
    if (!rq.session.has(KEY))
        return std::nullopt;
    const json kept = rq.session.get(KEY);
    if (!kept.is_object() || kept.value("name", std::string()) != name)
        return std::nullopt;
    rq.session.erase(KEY);
    Kept out;
    if (const auto f = kept.find("fields"); f != kept.end() && f->is_array())
        for (const auto& pair : *f)
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                out.fields.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    if (const auto r = kept.find("refused"); r != kept.end() && r->is_array())
        for (const auto& s : *r)
            if (s.is_string())
                out.refused.push_back(s.get<std::string>());
    return out;
}

} // namespace tw::views::typed_form
