// The last step of a round: the pay line record of 88 figures and its detail, as the run
// computation stores them in one pay_lines row. The detail's 34 fixed keys are always present
// (null where the line has nothing of that kind); the later keys only when their line has them.
#pragma once

#include <array>
#include <string_view>

#include "engine/line/state.hpp"

namespace tw::engine {

// The detail's fixed keys, in their order.
extern const std::array<const char*, 35> DETAIL_FIXED_KEYS;

// The line record and its detail from the round's state; the round's warnings move into the
// detail. Figures nothing new but the few sums and roundings of the record itself.
LineResult assemble_line(const LineArgs& args, LineState& st);

// The dollars of one deduction type on the check (0 when the line has none of it).
double by_type_amount(const LineState& st, std::string_view type);

} // namespace tw::engine
