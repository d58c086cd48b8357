// The holiday premium step of a round: hours worked on premium holidays add the premium part of
// their rate to gross, less what the company credits against the overtime premium owed for the
// same hours.
#pragma once

#include <vector>

#include "engine/line/state.hpp"
#include "timekeeping/holidaypay/premium.hpp"

namespace tw::engine {

// The premium record capped the way the line caps it: for a salaried non-exempt employee each
// workweek's credit at that workweek's salaried overtime premium (`sn_weeks`), then for everyone
// at the line's overtime premium.
HolidayPremium capped_premium(const holidays::PremiumResult& raw, bool salaried_nonexempt,
                              const std::vector<benefits::SalaryWeek>& sn_weeks,
                              double line_ot_premium);

void holiday_premium(const LineArgs& a, const RoundArgs& round, LineState& st);

} // namespace tw::engine
