// The money side's last steps: after-tax deductions as far as the pay allows, the time bank,
// the line's total deductions and net pay; a negative net pay refused; expenses paid back and
// the time bank's payout added to what the employee receives.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/line/state.hpp"
#include "engine/rules/timebank.hpp"

namespace tw::engine {

// This check's time bank given the most that may go in; nothing when it has none.
using TimeBankLookup = std::function<std::optional<timebank::ForLine>(double room)>;

// The round's step: after-tax deductions, the time bank, total deductions and net pay.
void after_tax_deductions(const LineArgs& args, const RoundArgs& round, LineState& st);

// The same with the given time bank.
void after_tax_deductions_with(const TimeBankLookup& bank, const LineArgs& args, LineState& st);

// What a check whose taxes and deductions are more than its pay holds that lowers them: the
// facts its one sentence names, and nothing the check doesn't have.
struct ShortCheck {
    double net = 0;                  // below 0
    std::vector<std::string> pretax; // the pre-tax deductions it takes, by name
    double step4a = 0;               // the W-4's other income, when it raises the income tax
    bool step2 = false;              // the W-4's Step 2 box, when it raises the income tax
    bool extra = false;              // extra federal or Michigan withholding taken
    double tips_cash = 0;            // cash tips the employee already holds
    bool payroll = true;             // on a payroll (else the paycheck calculator)
};
ShortCheck short_check(const LineArgs& args, const LineState& st);
// "Net pay would be -$234.45: the taxes are more than the pay. Lower the W-4's Step 4(a) other
// income ($72,000.00) for this employee before finishing." The payroll stops such a check with
// it; the calculator shows it beside the check, without the finishing.
std::string short_check_sentence(const ShortCheck& c);

// The round's step: a negative net pay blocks the line; reimbursements and the time bank's
// payout are added to net pay after that test.
void negative_net_and_reimbursements(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine
