// The federal W-4 fields of the employee save: the Step 3 total figured from the dependents and
// the tax table in force today, and the checks of either form (2020 or later, 2019 or earlier).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Step 3 as the form has it: "Multiply the number of qualifying children under age 17 by $2,200"
// and "the number of other dependents by $500". The page takes either the counts or those dollar
// amounts (`w4_step3_as` "counts" or "dollars"); the counts are what is stored and what the
// withholding figures from.
struct Step3Counts {
    std::int64_t children = 0, others = 0;
    std::vector<std::pair<std::string, std::string>> refusals; // (field, sentence)
};
// The counts the two dollar boxes stand for: blank is 0; an amount must be a whole multiple of
// the amount per dependent in force, for at most MAX_COUNT dependents.
Step3Counts step3_from_amounts(const std::string& children_typed, const std::string& others_typed,
                               const DependentAmounts& amounts);
// An amount per dependent as the form writes it: "$2,200" (cents only when it has them).
std::string dollars_text(double amount);

// With the dollar amounts chosen, the counts are read from them; a box of the way not chosen that
// was typed and says something else is refused beside it rather than dropped unread.
void w4_step3_typed(Save& s);

// Other credits not negative, then step3 figured and w4_step3_migrated cleared.
void w4_step3_fields(Save& s);
// The form's version and old-form status, the boxes an old form lacks, nonresident alien against
// exempt, the exempt year, and the extra amount per paycheck.
void w4_form_fields(Save& s);

// The page's `w4` value: {version, child, other}.
json w4_context(db::Connection& conn, const std::string& today);

} // namespace tw::views::employees
