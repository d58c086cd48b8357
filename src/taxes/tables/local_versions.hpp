// Hand-edited copies of a stored tax table, saved as new local versions of the same table
// ("<version>-local<n>", origin "manual") that carry the record of the user's own changes.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "store/db.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/user_edits.hpp"

namespace tw::taxtables {

// Saves the edited document as the next local version of the base table's effective date and
// installs it (changing `edited` in place); answers the new table's id. An unknown base id and
// an invalid document are UserErrors, and nothing is stored.
// `asked` is the owner's answer to the tables' question (store.hpp).
std::int64_t manual_edit(db::Connection& conn, std::int64_t base_id, nlohmann::ordered_json& edited,
                         const std::string& note = "manual edit", const Asked& asked = {});

} // namespace tw::taxtables
