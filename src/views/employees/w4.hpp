// The federal W-4 fields of the employee save: the Step 3 total figured from the dependents and
// the tax table in force today, and the checks of either form (2020 or later, 2019 or earlier).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "store/db.hpp"
#include "views/employees/save.hpp"

namespace tw::views::employees {

// The dollars a year per dependent in force on `today` and the table's version (none when no
// table is installed or it has no amounts, in which case the built-in amounts apply).
struct DependentAmounts {
    std::optional<std::string> version;
    double child = 0, other = 0;
};
DependentAmounts dep_amounts(db::Connection& conn, const std::string& today);

// The Step 3 total of a record's children, other dependents and other credits.
double step3_total(const json& rec, const DependentAmounts& amounts);

// Other credits not negative, then step3 figured and w4_step3_migrated cleared.
void w4_step3_fields(Save& s);
// The form's version and old-form status, the boxes an old form lacks, nonresident alien against
// exempt, the exempt year, and the extra amount per paycheck.
void w4_form_fields(Save& s);

// The page's `w4` value: {version, child, other}.
json w4_context(db::Connection& conn, const std::string& today);

} // namespace tw::views::employees
