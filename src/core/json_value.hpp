// JSON values compared and written by the rules the stored records were made with: deep
// equality where true == 1, 2 == 2.0 and maps are equal whatever their key order, and the
// "%s" text of a value (None, True, 2.0, ...).
#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tw::json_value {

using json = nlohmann::ordered_json;

// Python's == between two decoded JSON values.
bool equal(const json& a, const json& b);

// Python's "%s" % value (str()): None, True/False, integers, floats in repr form, text as is,
// lists and maps in Python's repr form.
std::string str(const json& v);

// The member reached by following `keys` through nested maps, or nullptr when a key is absent or
// a step is not a map.
template <class Keys> const json* member_at(const json& doc, const Keys& keys) {
    const json* cur = &doc;
    for (const auto& k : keys) {
        if (!cur->is_object())
            return nullptr;
        auto it = cur->find(k);
        if (it == cur->end())
            return nullptr;
        cur = &*it;
    }
    return cur;
}
inline const json* member_at(const json& doc, std::initializer_list<std::string_view> keys) {
    return member_at<std::initializer_list<std::string_view>>(doc, keys);
}

} // namespace tw::json_value
