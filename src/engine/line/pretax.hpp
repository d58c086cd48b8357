// The pre-tax deductions of a line, held to their yearly limits, the pay left on the check and
// the caps a court order set in an earlier round; the after-tax ones set aside for later.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/line/state.hpp"
#include "engine/rules/limits.hpp"

namespace tw::engine {

// Whether the tax table exempts a deduction type from any tax (a type it doesn't list: no).
bool is_pretax(const json& dtypes, std::string_view type);

// Whether a deduction is taken on a bonus payroll: a percentage always is (a share of the
// bonus); a fixed amount only when it is marked "on bonus".
bool taken_on_bonus(const db::Row& deduction);

// The dollars a deduction asks for before any limit: its percentage of `base_gross` (the gross
// before an overpayment repayment) when it has one, else its amount; unrounded.
double wanted_amount(const db::Row& deduction, double base_gross);

// What each deduction of the after-tax list asks of this check within its yearly limit, in list
// order: figured once a round, whichever step asks first, so a limit counts each deduction once.
// The court orders reserve these amounts, and the after-tax step takes them as far as the pay
// allows: a deduction its limit stops is reserved at nothing.
const std::vector<double>& after_tax_wants(LineState& st);

// Where a pre-tax deduction type stands when a court order needs its pay: its place in the
// cutting order, a type not in that order after all of them.
std::size_t pretax_cut_key(std::string_view type);

// Adds dollars to a deduction type's entry, adding the type after the others when it is new.
void add_by_type(LineState& st, std::string_view type, double amount);

// The step, with the year-to-date reader the yearly limits start from.
void pretax_deductions_with(const LineArgs& a, const RoundArgs& r, LineState& st,
                            const benefits::YtdFn& ytd_fn);
void pretax_deductions(const LineArgs& a, const RoundArgs& r, LineState& st);

} // namespace tw::engine
