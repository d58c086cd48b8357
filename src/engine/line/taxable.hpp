// The wages subject to each tax on a line: the gross less the pre-tax deductions the tax table
// exempts from that tax, then less what the family rules take out.
#pragma once

#include <string_view>

#include "engine/line/state.hpp"
#include "engine/rules/family.hpp"

namespace tw::engine {

// The gross less the deductions whose type carries the exemption `flag`, in cents.
double subject_wages(const LineState& st, std::string_view flag);

// The step, with the family rules it applies.
using FamilyRule = family::Exemptions (*)(const db::Row&, const db::Row&, std::string_view);
void taxable_wages_with(const LineArgs& a, const RoundArgs& r, LineState& st, FamilyRule rule);
void taxable_wages(const LineArgs& a, const RoundArgs& r, LineState& st);

} // namespace tw::engine
