// The pure tax and pay formulas: money rounding, overtime and gross pay, federal income tax
// withholding (Publication 15-T Worksheet 1A), social security, Medicare, FUTA, state
// unemployment, Michigan and city withholding, and sick and vacation accrual. Every rate and
// limit comes from the tax-table document passed in; nothing here touches a database.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace tw::taxcalc {

using json = nlohmann::ordered_json;

// Value of one withholding allowance on a Form W-4 from 2019 or earlier, when the table has none.
inline constexpr double PRE2020_ALLOWANCE = 4300.0;

// The vacation accrual methods, in the order pages offer them.
inline const char *const VAC_METHODS[] = {"none", "per_hour", "per_period", "annual",
                                          "annual_spread"};

// Dollars rounded to cents, half up on the shortest decimal text.
double r2(double x);
// Hours and rates rounded to four places, half up on the shortest decimal text.
double r4(double x);
// Numeric text rounded to cents as written ("1.005" gives 1.01).
double r2(const json &x);
// Numeric text rounded to four places as written.
double r4(const json &x);

// (regular, overtime) hours of a period from the hours of each workweek, overtime counted per week.
std::pair<double, double> split_overtime(const json &weekly_hours, double threshold = 40.0);

// An hourly employee's gross pay for one period, every part rounded before it is added.
struct GrossPay {
    double reg_hours = 0, ot_hours = 0, reg_pay = 0, ot_pay = 0, ot_premium = 0, sick_pay = 0,
           vac_pay = 0, holiday_pay = 0, bonus = 0, gross = 0;
    // The ten entries as a map in their fixed order.
    json to_json() const;
};

// Gross pay from the rate, each workweek's hours, leave and holiday hours and the bonus; a given
// `ot_hours` (from a time clock import) replaces the weekly overtime split.
GrossPay gross_pay(double rate, const json &weekly_hours, double sick_hours = 0,
                   double vac_hours = 0, double holiday_hours = 0, const json &bonus = 0,
                   double threshold = 40.0, double multiplier = 1.5,
                   const std::optional<json> &ot_hours = std::nullopt);

// (amount to withhold this period, Worksheet 1A lines) for a Form W-4 of either generation.
std::pair<double, json> federal_withholding(double taxable_wages, int periods, const json &w4,
                                            const json &tt);

// The nonresident alien addition to one period's wages, 0.0 when none applies.
double nra_addition(const json &w4, int periods, const json &tt);

// (Step 3 total per year, Step 3 parts) of a Form W-4.
std::pair<double, json> w4_step3(const json &w4, const json &tt);

// Annual tax for an adjusted annual wage from one schedule of [at_least, base_tax, rate] rows.
double annual_tax_from_schedule(double amount, const json &rows);

// "married_jointly", "head_of_household" or "single" for a filing status as stored.
std::string schedule_key(const json &filing_status);

// A count of the W-4: whole, never negative, 0 when empty or unreadable.
long count(const json &v);

// Extra withholding of `pct` percent of the period's gross pay, in dollars.
double percent_extra(const json &gross, const json &pct);

// (social security wages of this check, social security tax) against the yearly wage base.
std::pair<double, double> social_security(double ss_subject_wages, double ytd_ss_wages,
                                          const json &tt);

struct MedicareTax {
    double employee = 0, additional = 0, employer = 0;
};
// Employee Medicare, Additional Medicare above the yearly threshold, employer Medicare.
MedicareTax medicare(double med_wages, double ytd_med_wages, const json &tt);

// (FUTA wages of this check, FUTA tax) against the yearly wage base.
std::pair<double, double> futa(double futa_subject, double ytd_futa_subject, const json &tt);

// (state unemployment wages of this check, tax) for the company's rate and wage base.
std::pair<double, double> suta(double suta_subject, double ytd_suta_subject, double rate,
                               double wage_base);

// Michigan income tax to withhold after the prorated exemption allowance, plus the additional
// amount.
double michigan_withholding(double state_wages, int periods, const json &exemptions,
                            const json &additional, const json &tt, bool exempt = false);

// City income tax to withhold at the city's resident or nonresident rate after its exemptions.
double city_withholding(double city_wages, int periods, const std::string &city_name, bool resident,
                        const json &exemptions, const json &tt);

// The legal minimum sick accrual rate (sick hours per hour worked).
double sick_min_rate(const json &tt);

// Sick hours earned for hours worked, at the company's rate or else the legal minimum.
double sick_accrual(double hours_worked, const json &tt, const json &rate = nullptr);

struct SickCaps {
    bool small_employer = false;
    double usage_cap = 0, carryover_cap = 0;
};
// Whether the employer is small and the sick-time caps that go with its size.
SickCaps sick_caps(const json &employee_count, const json &tt, const json &override_size = nullptr);

// Hours for paycheck number checks_before + 1 of a yearly amount spread evenly over the year.
double spread_share(const json &annual, const json &checks_before, const json &periods);

// Vacation hours earned on one check by the accrual method, kept under the maximum balance.
double vacation_accrual(const std::string &method, const json &rate, double hours_worked,
                        double current_balance, const json &max_balance, bool first_check_of_year,
                        const json &checks_before = 0, const json &periods = 52);

// Hours carried into the next year under an optional cap, never negative.
double carry_over(double balance, const json &cap);

// Hours rounded up to a tenth of an hour (12.3 stays 12.3).
double ceil_tenth(double x);

// The sick-time frontload granted for a calendar year, prorated for a mid-year hire when asked.
json frontload_grant(const json &full_hours, const json &hire_date, int year,
                     const std::string &midyear_mode = "full",
                     const std::string &prorate_method = "days");

} // namespace tw::taxcalc
