// One employee's paycheck line for one payroll: rounds of figuring the line until one finishes
// it (a court order may ask for pre-tax deductions to be cut, a repayment of an overpayment is
// sized and the line figured again with it), and one round as a fixed sequence of steps.
// Reads the database, never writes it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "engine/line/state.hpp"

namespace tw::engine {

// One step of a round: reads what the earlier steps left in the state and adds its own.
struct RoundStep {
    const char* name;
    void (*run)(const LineArgs& args, const RoundArgs& round, LineState& st);
};

// The 28 steps of a round, in the order they run.
extern const std::array<RoundStep, 28> ROUND_STEPS;

// One round: the finished line, or (only when the round may cut) the complete new pre-tax caps.
RoundResult figure_line(const LineArgs& args, const RoundArgs& round);

// What a test puts in place of the rounds' services; each one left empty is the real one.
struct LineHooks {
    // The corrections waiting for the employee on this payroll; empty: corrections::pending.
    std::function<std::optional<PendingCorrections>(const LineArgs& args)> pending;
    // The repayments of this check, sized on the line figured without them; empty:
    // corrections::plan_recovery.
    std::function<std::vector<RecoveryEntry>(const LineArgs& args, const LineResult& line,
                                             PendingCorrections& corr)>
        plan_recovery;
    // One round; empty: figure_line.
    std::function<RoundResult(const LineArgs& args, const RoundArgs& round)> round;
};

// The employee's line: rounds until one finishes it, at most PRETAX_CUT_ROUNDS of them cutting,
// then once more from the first round when a repayment is taken; the corrections waiting are
// carried on it.
LineResult compute_line(const LineArgs& args, const LineHooks& hooks = {});

// Puts the waiting corrections and the repayments on a finished line: the detail's corrections
// items (none when there are none), the repayments' overtime-premium share off corr_ot_premium,
// the notes after the warnings.
void finish_corrections(LineResult& result, const PendingCorrections& corr,
                        const std::vector<RecoveryEntry>& plan);

} // namespace tw::engine
