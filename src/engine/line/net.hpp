// The money side's last steps: after-tax deductions as far as the pay allows, the time bank,
// the line's total deductions and net pay; a negative net pay refused; expenses paid back and
// the time bank's payout added to what the employee receives.
#pragma once

#include <functional>
#include <optional>

#include "engine/line/state.hpp"
#include "engine/rules/timebank.hpp"

namespace tw::engine {

// This check's time bank given the most that may go in; nothing when it has none.
using TimeBankLookup = std::function<std::optional<timebank::ForLine>(double room)>;

// The round's step: after-tax deductions, the time bank, total deductions and net pay.
void after_tax_deductions(const LineArgs& args, const RoundArgs& round, LineState& st);

// The same with the given time bank.
void after_tax_deductions_with(const TimeBankLookup& bank, const LineArgs& args, LineState& st);

// The round's step: a negative net pay blocks the line; reimbursements and the time bank's
// payout are added to net pay after that test.
void negative_net_and_reimbursements(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine
