// The check's total taxes, and the income tax on cash tips: held back when the check's own pay
// can't cover it (social security and Medicare on the tips left uncollected after that), and
// withheld on a later check of the year that has room, oldest first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/line/state.hpp"

namespace tw::engine {

// Tip tax still owed by earlier finished checks of the employee: (kind "fit", "mi" or "city",
// the city for "city") -> owed entries, oldest first.
using TipOwedLookup =
    std::function<std::vector<TipOwed>(const std::string& kind, const std::string& city)>;

// The round's step: total taxes; the tax on cash tips the check can't cover held back or left
// uncollected, and said so.
void total_taxes_and_tip_tax(const LineArgs& args, const RoundArgs& round, LineState& st);

// The round's step: tip tax held back on earlier checks withheld from this one, as far as its
// pay allows, with what is still owed said per kind.
void earlier_tip_tax(const LineArgs& args, const RoundArgs& round, LineState& st);

// The same with the owed entries from `owed` (the database's finished checks in the step).
void earlier_tip_tax_from(const TipOwedLookup& owed, LineState& st);

} // namespace tw::engine
