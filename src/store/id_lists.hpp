// Long lists of ids in `IN (...)`: SQLite 3.15 refuses more than 999 host parameters in one
// statement, so a list runs as several statements of one chunk each.
#pragma once

#include "store/db.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::db {

// Ids in one statement; the rest of the 999 is left for the parameters around them.
inline constexpr std::size_t ID_CHUNK = 500;
// Where a chunked statement takes its placeholders: "... WHERE id IN (%IDS%) ...".
inline constexpr std::string_view IDS_MARK = "%IDS%";

// "?,?,?" for n values.
std::string placeholders(std::size_t n);

// Runs `sql` once per chunk of `ids` (in their order) with the chunk's placeholders put at
// IDS_MARK; the parameters are `before`, the chunk's ids, then `after`. Each row goes to `each`.
// No ids run no statement.
void for_id_chunks(Connection& conn, std::string_view sql, const std::vector<std::int64_t>& ids,
                   const Params& before, const Params& after,
                   const std::function<void(Row&)>& each);

} // namespace tw::db
