// The pure tax and pay formulas: money rounding, overtime and gross pay, federal income tax
// withholding (Publication 15-T Worksheet 1A), social security, Medicare, FUTA, state
// unemployment, Michigan and city withholding, and sick and vacation accrual. Every rate and
// limit comes from the tax table passed in; nothing here touches a database.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rounding.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/formulas/w4.hpp"

namespace tw::taxcalc {

using json = nlohmann::ordered_json;
using taxtables::TaxTable;

// Value of one withholding allowance on a Form W-4 from 2019 or earlier, when the table has none.
inline constexpr double PRE2020_ALLOWANCE = 4300.0;

// The vacation accrual methods, in the order pages offer them.
inline const char* const VAC_METHODS[] = {"none", "per_hour", "per_period", "annual",
                                          "annual_spread"};

using rounding::r2;
using rounding::r4;
// Numeric text rounded to cents as written ("1.005" gives 1.01).
double r2(std::string_view text);
// Numeric text rounded to four places as written.
double r4(std::string_view text);

// (regular, overtime) hours of a period from the hours of each workweek, overtime counted per week.
std::pair<double, double> split_overtime(const std::vector<double>& weekly_hours,
                                         double threshold = 40.0);

// An hourly employee's gross pay for one period, every part rounded before it is added.
struct GrossPay {
    double reg_hours = 0, ot_hours = 0, reg_pay = 0, ot_pay = 0, ot_premium = 0, sick_pay = 0,
           vac_pay = 0, holiday_pay = 0, bonus = 0, gross = 0;
    // The ten entries as a map in their fixed order.
    json to_json() const;
};

// Gross pay from the rate, each workweek's hours, leave and holiday hours and the bonus; a given
// `ot_hours` (from a time clock import) replaces the weekly overtime split.
GrossPay gross_pay(double rate, const std::vector<double>& weekly_hours, double sick_hours = 0,
                   double vac_hours = 0, double holiday_hours = 0, double bonus = 0,
                   double threshold = 40.0, double multiplier = 1.5,
                   std::optional<double> ot_hours = std::nullopt);

// Form W-4 Step 3: the dependents counted, the table's amounts and the totals.
struct Step3 {
    bool single_amount = false; // the one-amount form: counts and amounts are written as 0
    long children = 0, other_deps = 0;
    double child_amount = 0, other_amount = 0, children_total = 0, other_total = 0,
           other_credits = 0, total = 0;
    // The parts map as the worksheet stores it.
    json to_json() const;
};

// The lines of Publication 15-T Worksheet 1A for one paycheck.
struct Worksheet1A {
    enum class Kind { y2020, pre2020, exempt };
    Kind kind = Kind::y2020;
    double a1 = 0;
    int b1 = 0;
    double c1 = 0;
    std::optional<double> nra_add; // only when the addition changed line 1c
    double d1 = 0, e1 = 0, f1 = 0, g1 = 0, h1 = 0;
    long j1 = 0;
    double k1 = 0, l1 = 0, i1 = 0, g2 = 0, h2 = 0, a3 = 0;
    Step3 step3;
    double b3 = 0, c3 = 0, a4 = 0, b4 = 0;
    // The worksheet map as a paycheck's detail stores it, lines in their order.
    json to_json() const;
};

// (amount to withhold this period, Worksheet 1A) for a Form W-4 of either generation.
std::pair<double, Worksheet1A> federal_withholding(double taxable_wages, int periods, const W4& w4,
                                                   const TaxTable& tt);

// The nonresident alien addition to one period's wages, 0.0 when none applies.
double nra_addition(const W4& w4, int periods, const TaxTable& tt);

// Step 3 of a Form W-4 (its total is the yearly amount).
Step3 w4_step3(const W4& w4, const TaxTable& tt);

// Annual tax for an adjusted annual wage from one schedule.
double annual_tax_from_schedule(double amount, const taxtables::Schedule& rows);

// Extra withholding of `pct` percent of the period's gross pay, in dollars.
double percent_extra(double gross, double pct);

// (social security wages of this check, social security tax) against the yearly wage base.
std::pair<double, double> social_security(double ss_subject_wages, double ytd_ss_wages,
                                          const TaxTable& tt);

struct MedicareTax {
    double employee = 0, additional = 0, employer = 0;
};
// Employee Medicare, Additional Medicare above the yearly threshold, employer Medicare.
MedicareTax medicare(double med_wages, double ytd_med_wages, const TaxTable& tt);

// (FUTA wages of this check, FUTA tax) within what the year's FUTA wages so far leave of the
// yearly wage base.
std::pair<double, double> futa(double futa_subject, double ytd_futa_wages, const TaxTable& tt);

// (state unemployment wages of this check, tax) for the company's rate, within what the year's
// unemployment wages so far leave of the wage base.
std::pair<double, double> suta(double suta_subject, double ytd_suta_wages, double rate,
                               double wage_base);

// Michigan income tax to withhold after the prorated exemption allowance (whole exemptions
// count), plus the additional amount.
double michigan_withholding(double state_wages, int periods, double exemptions, double additional,
                            const TaxTable& tt, bool exempt = false);

// City income tax to withhold at the city's resident or nonresident rate after its exemptions
// (whole exemptions count); 0.0 for a city the table does not list.
double city_withholding(double city_wages, int periods, std::string_view city_name, bool resident,
                        double exemptions, const TaxTable& tt);

// The legal minimum sick accrual rate (sick hours per hour worked).
double sick_min_rate(const TaxTable& tt);

// The places a paycheck's accrual by the hour (sick time, vacation per hour worked) is kept to:
// eight, so the checks of a year add up to what their hours earn (six checks of 40 hours at 1 per
// 30 keep 1.33333333 each, 7.99999998 in all, which is 8.0000 at a balance's four places; at four
// places each they would lose 0.0002 hour).
inline constexpr int ACCRUAL_PLACES = 8;

// Sick hours earned for hours worked, at the company's rate or, when none, the legal minimum,
// rounded half up to `places` (four for a total, ACCRUAL_PLACES for one paycheck's part).
double sick_accrual(double hours_worked, const TaxTable& tt,
                    std::optional<double> rate = std::nullopt, int places = 4);

struct SickCaps {
    bool small_employer = false;
    double usage_cap = 0, carryover_cap = 0;
};
// Whether the employer is small and the sick-time caps that go with its size; an override of 0
// counts as none.
SickCaps sick_caps(double employee_count, const TaxTable& tt,
                   std::optional<double> override_size = std::nullopt);

// Hours for paycheck number checks_before + 1 of a yearly amount spread evenly over the year.
double spread_share(double annual, double checks_before, double periods);

// Vacation hours earned on one check by the accrual method, kept under the maximum balance
// (none: no limit; 0 is a limit of 0 hours): per hour worked to ACCRUAL_PLACES, else to four.
double vacation_accrual(const std::string& method, double rate, double hours_worked,
                        double current_balance, std::optional<double> max_balance,
                        bool first_check_of_year, double checks_before = 0, double periods = 52);

// Hours carried into the next year under an optional cap, never negative.
double carry_over(double balance, std::optional<double> cap);

// Hours rounded up to a tenth of an hour (12.3 stays 12.3).
double ceil_tenth(double x);

// The sick-time frontload granted for one calendar year.
struct FrontloadGrant {
    double hours = 0;
    std::string basis = "full"; // "full", "full_no_hire_date" or "prorated"
    std::optional<long> num, den;
    std::optional<std::string> unit, warning;
    double full_hours = 0;
    std::string label;
    // The grant as a map in its fixed order (absent values null).
    json to_json() const;
};

// The frontload granted for a calendar year from an ISO hire date ("" for none), prorated for
// a mid-year hire when asked.
FrontloadGrant frontload_grant(double full_hours, std::string_view hire_date, int year,
                               const std::string& midyear_mode = "full",
                               const std::string& prorate_method = "days");

} // namespace tw::taxcalc
