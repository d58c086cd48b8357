// The checks of a Company Setup post that stand on their own: the company's identifying
// numbers and UIA rate range, the sick accrual warning, the sick-time employer size shown with
// the page, and the strict reading of numbers typed on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/leave/esta.hpp"
#include "store/db.hpp"
#include "views/company/setup.hpp"

namespace tw::views::company_setup {

// The highest Michigan UIA rate in percent, used when the tax table gives none.
inline constexpr double UIA_MAX_RATE = 10.3;
// The lowest sick accrual rate the Michigan sick time law allows: 1 hour per 30 worked.
inline constexpr double ESTA_MIN_RATE = 1.0 / 30.0;

// The text with every character that is not a digit removed.
std::string digits_of(std::string_view text);

// A plain decimal number: an optional sign, digits with at most one decimal point (at least one
// digit), nothing else; blanks around it allowed. No exponent, no "nan" or "inf", no grouping
// commas. Nothing when the text is not such a number.
std::optional<double> plain_decimal(std::string_view text);

// The sentence refusing a UIA rate outside 0% to `max_rate`%, the most the state's table gives.
std::string uia_range_sentence(double max_rate);

// Checks and tidies the tax ids, ZIP and phone in `vals` (EIN as NN-NNNNNNN, ZIP as 12345 or
// 12345-6789, phone as (517) 555-0100, Treasury account NN-NNNNNNN or TRnnnnnn, UIA account
// digits only); a blank value is fine. Then, when `suta_pct` is given, the rate range from 0 to
// `max_rate` percent (both ends allowed, to within 1e-9). The problems come back in that order.
std::vector<Problem> validate_company_ids(Vals& vals, std::optional<double> suta_pct,
                                          double max_rate = UIA_MAX_RATE);

// The warning for a sick accrual rate below the legal minimum, or "" (none, empty text, or a
// rate at or above 1/30 less 1e-9). The rate is a number or its text.
std::string sick_rate_warning(const db::Value& rate);

// The company's sick-time employer size with the tax table in force today, recording an
// automatic switch of size as the payroll does; nothing when no usable tax table is installed.
std::optional<engine::EstaStatus> esta(db::Connection& conn, db::Row& company, dates::Date today);

// The highest UIA rate in percent from the tax table in force on `today` ("suta" "max_rate",
// a fraction), else UIA_MAX_RATE; never fails.
double max_uia_rate(db::Connection& conn, dates::Date today);

} // namespace tw::views::company_setup
