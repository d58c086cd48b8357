// Extra income tax the employee asked for (a percent of gross, a flat amount per check), held
// within the pay the check has left after its deductions and every other tax.
#pragma once

#include "engine/line/state.hpp"

namespace tw::engine {

// What the pay can't cover comes off the extras in this order: Michigan percent, federal
// percent, Michigan flat amount, federal Step 4(c) amount. Each cut is in cents.
struct ExtraCuts {
    double mi_pct = 0, fit_pct = 0, mi_flat = 0, fit_flat = 0;
};

// The cuts that bring the extras within `available` (a negative pay counts as none); nothing
// when they already fit (within a tenth of a cent) or there are no extras.
std::optional<ExtraCuts> extra_cuts(double available, double mi_pct_amt, double fit_pct_amt,
                                    double mi_flat, double fit_flat);

// The round's step: percent extras added to federal and Michigan tax, all extras capped by the
// pay available, the federal worksheet told.
void extra_withholding(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine
