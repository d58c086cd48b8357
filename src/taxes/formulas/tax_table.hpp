// The figures payroll computes with, read once from a tax-table document: the federal
// schedules and W-4 amounts, social security and Medicare, FUTA and state unemployment,
// Michigan, the taxing cities, sick time and overtime. Reading refuses a document that lacks a
// figure the formulas need with a sentence naming its dotted path, so a paycheck never meets a
// missing key.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"

namespace tw::taxtables {

// A document lacking, or holding an unreadable, figure that payroll computes with.
class TaxTableError : public UserError {
public:
    using UserError::UserError;
};

// The three schedules of a federal withholding set.
enum class FilingStatus { single, married_jointly, head_of_household };

// One schedule row: annual wages from `at_least`, tax `base_tax` plus `rate` of the excess.
struct BracketRow {
    double at_least = 0, base_tax = 0, rate = 0;
};
using Schedule = std::vector<BracketRow>; // never empty once read

// The schedules of one set (Step 2 box checked or not), by filing status.
struct ScheduleSet {
    Schedule married_jointly, single, head_of_household;
    const Schedule& of(FilingStatus status) const;
};

struct FederalFigures {
    ScheduleSet standard, step2;
    double step2_adjustment_married_jointly = 0, step2_adjustment_other = 0;
    double child_credit = 0, other_dependent_credit = 0;  // 0 when the table has none
    std::optional<double> nra_annual, nra_annual_pre2020; // absent: no addition
    double pre2020_allowance_value = 0;                   // 0: the built-in value applies
};

struct FicaFigures {
    double ss_rate = 0, ss_wage_base = 0, medicare_rate = 0, addl_medicare_rate = 0,
           addl_medicare_threshold = 0;
};

struct WageBaseFigures {
    double rate = 0, wage_base = 0;
};

struct SutaFigures {
    double wage_base_qualified = 0, wage_base_delinquent = 0, new_employer_rate = 0;
};

struct MichiganFigures {
    double rate = 0, exemption_amount = 0;
};

struct CityRates {
    double resident = 0, nonresident = 0, exemption = 0;
};

struct SickFigures {
    double hours_worked_per_hour_accrued = 0, small_employer_max_employees = 0, small_usage_cap = 0,
           large_usage_cap = 0, small_carryover_cap = 0, large_carryover_cap = 0;
};

struct OvertimeFigures {
    double weekly_threshold_hours = 0, multiplier = 0;
};

// What the tax and pay formulas read from one tax table.
struct TaxTable {
    FederalFigures federal;
    FicaFigures fica;
    WageBaseFigures futa;
    SutaFigures suta;
    MichiganFigures michigan;
    std::map<std::string, CityRates, std::less<>> cities; // exact names as the table spells them
    SickFigures sick;
    OvertimeFigures overtime;

    // The city's rates, or nullptr when the table has no such city.
    const CityRates* city(std::string_view name) const;
};

// The figures of a document (defaults already filled in); throws TaxTableError naming the first
// dotted path that is missing or holds no number.
TaxTable read_table(const nlohmann::ordered_json& doc);

} // namespace tw::taxtables
