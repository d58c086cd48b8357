#include "engine/workcomp.hpp"

#include <cmath>
#include <exception>

#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"

namespace tw::workcomp {
namespace {

std::string text_of(const stored_json::json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

} // namespace

std::vector<Class> classes(const db::Row& company) {
    std::vector<Class> out;
    if (!company.has("wc_classes"))
        return out;
    stored_json::json doc;
    try {
        doc = stored_json::loads(db::value_text(company["wc_classes"]));
    } catch (const std::exception&) {
        return out; // unreadable: no classes
    }
    if (!doc.is_array())
        return out;
    for (const auto& item : doc) {
        if (!item.is_object())
            continue;
        Class c;
        c.code = item.contains("code") ? text::strip(text_of(item, "code")) : "";
        if (c.code.empty())
            continue;
        c.name = text::strip(text_of(item, "name"));
        if (item.contains("rate"))
            if (auto r = numbers::read_number(item["rate"]); r && std::isfinite(*r))
                c.rate = *r;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace tw::workcomp
