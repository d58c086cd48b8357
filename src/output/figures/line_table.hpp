// The tax table finished pay was figured with: each pay line keeps the table it was figured on,
// so what a year's pay owes is read from that table, not from a newer version saved since.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.hpp"

namespace tw::reports {

// The document of the table the latest finished pay line of the companies paid in `year` was
// figured with; null when no such line names a stored table. Kept while the data stands as it
// was read, shared and read-only. A database failure passes on.
std::shared_ptr<const nlohmann::ordered_json>
lines_table(db::Connection& conn, const std::vector<std::int64_t>& company_ids, int year);

} // namespace tw::reports
