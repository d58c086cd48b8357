// The leave balances of a company's employees as of one date: earned sick time and vacation of
// that date's year, personal days and the birthday holiday of the year when the company has
// them, and the after-tax time bank when anyone has one. Every figure comes from the leave,
// holiday and time-bank rules; this only lays them out. Reads only, in one state.
#pragma once

#include <string>

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// `company` is the companies row; `as_of` a date as YYYY-MM-DD (std::invalid_argument
// otherwise). Fails as the tax-table lookup does when no table is installed.
Report leave_report(db::Connection& conn, const db::Row& company, const std::string& as_of);

} // namespace tw::reports
