// The payroll engine's shared vocabulary: pay frequencies and their paychecks a year, run types,
// the year-to-date field lists, the engine's thresholds, fixed texts and its two error kinds.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/errors.hpp"

namespace tw::engine {

struct Frequency {
    const char* key;
    const char* label;
    int periods;
    const char* short_label;
};

// The pay frequencies in the order pages offer them.
inline const std::vector<Frequency> FREQUENCIES = {
    {"weekly", "Weekly (52 paychecks a year)", 52, "Weekly"},
    {"biweekly", "Every two weeks - biweekly (26 a year)", 26, "Biweekly"},
    {"semimonthly", "Twice a month - semimonthly (24 a year)", 24, "Semimonthly"},
    {"monthly", "Once a month (12 a year)", 12, "Monthly"},
};

// Paychecks a year by frequency key.
const std::map<std::string, int>& FREQ_PERIODS();
// Long label by frequency key.
const std::map<std::string, std::string>& FREQ_LABELS();
// Short label by frequency key.
const std::map<std::string, std::string>& FREQ_LABEL();

// The kinds of payroll a user can create, with their labels, in order.
inline const std::vector<std::pair<std::string, std::string>> RUN_TYPES = {
    {"regular", "Regular payroll"},
    {"bonus", "Bonus / off-cycle payroll"},
};

// Amounts summed year to date, in order.
inline const std::vector<std::string> YTD_FIELDS = {
    "gross",      "fit_wages",    "ss_wages",   "med_wages",    "state_wages",
    "city_wages", "futa_subject", "futa_wages", "suta_subject", "suta_wages"};

// Year-to-date figures in which pay from companies sharing the employer's EIN counts too.
inline const std::vector<std::string> WAGE_LIMIT_FIELDS = {
    "ss_wages", "ss", "med_wages", "futa_subject", "futa_wages", "suta_subject", "suta_wages"};

inline constexpr int WEEKS_RULE = 20;
inline constexpr int WEEKS_WARN = 15;
inline constexpr double FULL_TIME_WEEK = 40.0;
inline constexpr int PRETAX_CUT_ROUNDS = 60;
inline constexpr double SUPPLEMENTAL_1M = 1000000.0;
inline constexpr int REVIEW_HISTORY = 6;
inline constexpr int REVIEW_MIN_HISTORY = 3;
inline constexpr double REVIEW_MIN_HOURS = 5.0;
inline constexpr double REVIEW_MIN_TIPS = 10.0;
inline constexpr double REVIEW_BONUS_DOLLARS = 500.0;

// Pre-tax deduction types cut first to last when a court order leaves too little pay.
inline const std::vector<std::string> PRETAX_CUT_ORDER = {"pretax_401k", "pretax_403b",
                                                          "simple_ira", "hsa_pretax", "pretax_125"};
// Kinds of income tax on tips that a later paycheck may withhold.
inline const std::vector<std::string> TIP_TAX_KINDS = {"fit", "mi", "city"};
// The vacation method kept in weeks.
inline const std::string VAC_WEEKS = "weeks_avg";
// Bases of the average week for vacation pay, in order.
inline const std::vector<std::pair<std::string, std::string>> AVG_BASES = {
    {"prev_year", "Hours worked in the previous calendar year"},
    {"last_52", "Hours worked in the last 52 weeks"},
    {"ytd", "Hours worked so far this year (annualized)"},
};
// Form W-4 values used once a W-4 claiming exemption has expired (JSON text, in order).
inline const char* const EXPIRED_W4 =
    R"({"w4_version": "2020", "filing_status": "single", "step2": 0, "step3": 0, "w4_children": 0, )"
    R"("w4_other_deps": 0, "w4_other_credits": 0, "step4a": 0, "step4b": 0, "step4c": 0, )"
    R"("fit_extra_pct": 0})";

// The tick beside Finalize that pays with another year's tax table, as the page labels it; every
// sentence that asks for the tick quotes these words.
inline std::string older_table_tick(const std::string& version) {
    return "Use the older tax table (version " + version + ") for this payroll";
}
inline const std::string IMPORTED_NO =
    "This payroll's checks were paid by your old payroll program, so Tallyworth can't void, "
    "correct, pay, print or email them. If it was uploaded by mistake, use Remove this "
    "old-program payroll.";
inline const std::string COPY_NOT_COPIED =
    "Sick, vacation and holiday hours are not copied: they come from the call-in calendar, "
    "approved time-off requests and the Holidays page. One-time bonuses (Gift bonus and Earned "
    "bonus) are never copied: type a bonus only when it is paid this time.";

// The payroll is no longer a draft and cannot be claimed for finalizing.
class AlreadyFinalizing : public UserError {
public:
    using UserError::UserError;
};

// A hand-written check number is already in the company's check register.
class DuplicateCheckNumber : public UserError {
public:
    using UserError::UserError;
};

} // namespace tw::engine
