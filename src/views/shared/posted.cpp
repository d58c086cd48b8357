/*
 * Lays posted values over an ordered record, using a side index from name to position in place of
 * repeated walks.
 */
#include "views/shared/posted.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tw::views::posted {

void lay_over(nlohmann::ordered_json& record, const web::MultiDict& form,
              const std::function<bool(std::string_view name)>& keep) {
    if (!record.is_object())
        record = nlohmann::ordered_json::object();
    // The record's own lookup by name walks every key: with many names, a set of them is kept.
    auto& fields = record.get_ref<nlohmann::ordered_json::object_t&>();
    // Positions, not pointers: adding a field can move the others in memory.
    std::unordered_map<std::string, std::size_t> at;
    at.reserve(fields.size() + form.items().size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        at.emplace((fields.begin() + std::ptrdiff_t(i))->first, i);
    std::unordered_set<std::string_view> seen;
    for (const auto& [name, value] : form.items()) {
        // A name is marked seen before `keep` is asked, so a repeat is skipped even when the first
        // was refused.
        if (!seen.insert(name).second || !keep(name))
            continue;
        // The size before the insertion is the new field's position.
        const auto [place, added] = at.try_emplace(name, fields.size());
        if (added)
            fields.emplace_back(name, value);
        else
            (fields.begin() + std::ptrdiff_t(place->second))->second = value;
    }
}

} // namespace tw::views::posted
