// Income tax on tips that a finished check held back because its own pay couldn't cover it:
// what the employee's later checks of the same calendar year still have to withhold, one owed
// entry per check that held it back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::engine {

// Tip tax of earlier checks: one owed entry, oldest first.
struct TipOwed {
    std::int64_t run_id = 0;
    std::string pay_date;
    double held = 0, left = 0;
};

// The tip tax of `kind` ("fit", "mi" or "city") held back by the employee's finished checks of
// pay_date's year dated before it (or on it with a lower payroll id; without a payroll id every
// payroll of that date counts), less what finished checks of the year already withheld for
// them, set against the oldest first; only entries with more than $0.004 left. For "city" only
// checks of that city count. Reads only.
std::vector<TipOwed> tip_tax_owed(db::Connection& conn, std::int64_t employee_id,
                                  const std::string& pay_date, std::optional<std::int64_t> run_id,
                                  const std::string& kind = "fit", const std::string& city = "");

// The employees included on payroll `run_id` who held back tip tax of any kind on a finished
// check (another payroll's) of pay_date's year dated on or before it: nobody else can owe any, so
// figuring the payroll asks tip_tax_owed only for them.
std::set<std::int64_t> tip_tax_holders(db::Connection& conn, std::int64_t run_id,
                                       const std::string& pay_date);
// Whether the employee is one of tip_tax_holders of payroll `run_id` (whether or not included).
bool holds_tip_tax(db::Connection& conn, std::int64_t employee_id, std::int64_t run_id,
                   const std::string& pay_date);

// The cities (empty text for lines without one) of the employee's finished checks of `year`
// (four digits) that held back city tax on tips; in no fixed order. Reads only.
std::vector<std::string> tip_cities(db::Connection& conn, std::int64_t employee_id,
                                    const std::string& year);

// Tip tax of `kind` still to withhold from the employee's later checks of the year of `date`,
// counting every finished check of that year whatever `date` within it is given; for "city"
// every city together. Reads only.
double tip_tax_balance(db::Connection& conn, std::int64_t employee_id, const std::string& date,
                       const std::string& kind = "fit");

// The balances above $0.004 as (name, dollars), in the order federal, Michigan, city.
std::vector<std::pair<std::string, double>>
tip_tax_balances(db::Connection& conn, std::int64_t employee_id, const std::string& date);

// Tip tax that later checks withheld for a payroll that has since been voided, and so was
// withheld without being owed.
struct TipOverWithheld {
    std::string name;                         // "First Last"
    std::optional<std::int64_t> later_run_id; // the latest finished payroll that withheld it
    double amount = 0;
    std::string tax_words; // "federal income tax", "Michigan income tax", "city income tax"
    bool operator==(const TipOverWithheld&) const = default;
};

// The employees of the voided payroll `run_id` whose finished checks of its year now withheld
// more tip tax of a kind (per city for city tax) than the year's finished checks held back; by
// kind (federal, Michigan, city), then by name. Empty for a payroll that does not exist.
std::vector<TipOverWithheld> tip_tax_over_withheld(db::Connection& conn, std::int64_t run_id);

// The warning a payroll page gives for one such row after voiding `voided_run_id`.
std::string tip_over_withheld_warning(const TipOverWithheld& row, std::int64_t voided_run_id);

// "MM/DD" of a YYYY-MM-DD date.
std::string mmdd(const std::string& iso);

} // namespace tw::engine
