// Social security and Medicare of one paycheck line: the wages within the yearly wage base,
// the employee's tax with the year-end catch-up of earlier checks' rounding, Medicare and
// Additional Medicare above the yearly threshold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/line/state.hpp"
#include "taxes/formulas/tax_table.hpp"

namespace tw::engine {

// A figure of the line's year-to-date record; 0 when it is absent or empty. A value that is no
// finite number is refused (std::invalid_argument), so it never reaches a tax.
double ytd_figure(const json& ytd, std::string_view key);

// Paychecks of the calendar year up to and including this one: the employee's earlier regular
// paychecks of this program (`earlier`) plus this one, or the pay periods elapsed by the pay date
// (YYYY-MM-DD) when that is more. Pay from before the program carries no count of checks.
int checks_so_far(std::string_view pay_date, int periods, double earlier);

struct SocialSecurityOnLine {
    double wages = 0, tax = 0;
    std::optional<std::string> warning; // the year's tax still short after this check
};

// This check's social security wages and the employee's tax. On the check that reaches the wage
// base the tax catches up to the year's maximum, never by more than a cent for each paycheck of
// the year so far (checks_so_far of the pay date, `periods` and the `earlier` regular checks).
SocialSecurityOnLine social_security_on_line(double subject, double ytd_wages, double ytd_tax,
                                             std::string_view pay_date, int periods, double earlier,
                                             const taxtables::TaxTable& tt);

// The part of this check's Medicare wages above the yearly Additional Medicare threshold; 0 when
// the check withholds no Additional Medicare.
double additional_medicare_wages(double med_wages, double ytd_med_wages, double additional,
                                 const taxtables::TaxTable& tt);

// The round's step: ss_w, ss, med, addl, er_med and addl_w.
void social_security_medicare(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine
