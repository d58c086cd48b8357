#include "views/shared/backup_made.hpp"

#include <optional>

#include "core/json_value.hpp"
#include "core/local_time.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "views/shared/pages.hpp"

namespace tw::views {

std::string backup_made_at(const nlohmann::ordered_json& manifest, bool for_record) {
    if (!manifest.is_object() || !manifest.contains("created_at"))
        return "?";
    const auto& v = manifest["created_at"];
    if (!v.is_string()) {
        if (v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
            (v.is_number() && v.get<double>() == 0.0) || (v.is_structured() && v.empty()))
            return "?";
        return json_value::str(v);
    }
    const std::string made = v.get<std::string>();
    if (made.empty())
        return "?";
    // The zone comes from a file: only a name of the zone database's form is looked up.
    std::optional<local_time::ZoneScope> written_on;
    if (const auto it = manifest.find("created_zone");
        it != manifest.end() && it->is_string() && timeclock::valid_zone(it->get<std::string>()))
        written_on.emplace(it->get<std::string>());
    return for_record ? local_time::shown_local_stamp(made) : local_stamp(made);
}

} // namespace tw::views
