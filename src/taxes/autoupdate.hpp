// The tax-table self-update: so far the words shown for tax-table items and its Dashboard
// notices about the user's changes kept on a newly installed table.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace tw::autoupdate {

// The words shown for a tax-table item, by its dotted path.
const std::map<std::string, std::string> &LABELS();

// The self-update's Dashboard notices {level, code, message, ...}.
nlohmann::ordered_json notices(db::Connection &conn,
                               std::optional<std::chrono::sys_days> today = std::nullopt);

} // namespace tw::autoupdate
