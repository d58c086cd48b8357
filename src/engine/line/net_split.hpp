// Net pay split over the employee's direct-deposit accounts and the paper check, and the
// personal-day and birthday holiday balances the stub shows. Changes no amount of the line.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "engine/line/state.hpp"
#include "engine/rules/deposit_split.hpp"

namespace tw::engine {

// The deposits and the check amount of a net pay: with direct deposit off or nothing to pay,
// no deposits and the whole net as the check; otherwise the split over the accounts.
std::pair<std::vector<Deposit>, double> deposits_and_check(bool direct_deposit, double net,
                                                           const db::Rows& bank_accounts,
                                                           std::string_view pay_date);

// The step: deposits (sealed as the detail keeps them) and the check, then the holiday balances.
void net_split(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine
