// Defaults for keys added to the tax-table format after some tables were made, so an older
// table works with the current formulas without being replaced.
#pragma once

#include <nlohmann/json.hpp>

#include <map>

namespace tw::taxtables {

// Per-dependent amounts of Form W-4 Step 3 filled into federal.dependent_credits.
const nlohmann::ordered_json& DEPENDENT_CREDIT_DEFAULTS();

// Keys of the `federal` section filled in by tax year.
const std::map<long long, nlohmann::ordered_json>& YEAR_FEDERAL_DEFAULTS();

// Fills the keys `t` lacks (dependent credits, the year's federal keys, the program-owned
// sections) in place and returns `t`; values `t` carries always win.
nlohmann::ordered_json& normalize(nlohmann::ordered_json& t);

}  // namespace tw::taxtables
