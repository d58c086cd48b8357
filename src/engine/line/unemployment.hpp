// The employer's unemployment taxes of one paycheck line: FUTA (none for a 501(c)(3)
// organization) and the Michigan UIA contribution, each within its yearly wage base.
#pragma once

#include "engine/line/state.hpp"

namespace tw::engine {

// The Michigan unemployment wage base of the company: the delinquent base when the company is
// set to it, else the qualified base.
double suta_wage_base(const db::Row& company, const taxtables::TaxTable& tt);

// The round's step: futa_subj (0 for a 501(c)(3) organization), futa_w, futa, suta_w, suta.
void unemployment_taxes(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine
