// The garnishment report of one company for a period: what each court order withheld and the
// balance left on it, the payment detail to send with each remittance (one row per paycheck and
// order), and where each kind of payment goes. The program sends none of these payments itself.
// Covers the one company given, never its EIN's other companies. Reads only, in one state.
#pragma once

#include <string>

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// `company` is the companies row; `start` and `end` the first and last pay date (YYYY-MM-DD);
// `label` names the period and is the subtitle ("Year 2026", "Q1 2026").
Report garnish_report(db::Connection& conn, const db::Row& company, const std::string& start,
                      const std::string& end, const std::string& label);

} // namespace tw::reports
