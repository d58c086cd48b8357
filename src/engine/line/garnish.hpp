// Court orders on the check, and the pre-tax deductions cut when an order needs the pay they
// take: a cutting round ends with new caps and the line is figured again on the amounts taken.
#pragma once

#include <functional>

#include "engine/line/state.hpp"
#include "engine/rules/garnish.hpp"

namespace tw::engine {

// The court-order services the step calls.
struct GarnishServices {
    // The employee's orders active on the pay date (only their kind is read here).
    std::function<db::Rows()> active_orders;
    // What the orders take of the check.
    std::function<garnish::Result(const garnish::CheckFigures& check)> compute;
};

// The round's step with the orders of the database.
void garnishments(const LineArgs& args, const RoundArgs& round, LineState& st);

// The same with the given services.
void garnishments_with(const GarnishServices& services, const LineArgs& args,
                       const RoundArgs& round, LineState& st);

} // namespace tw::engine
