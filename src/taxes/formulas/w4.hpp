// An employee's Form W-4 as the federal formulas read it, made once from the stored values
// (an employees row, or a stored W-4 map) with the loose readings of those values settled here:
// "set" flags, counts that are whole and never negative, and amounts where empty means 0.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "store/db.hpp"
#include "taxes/formulas/tax_table.hpp"

namespace tw::taxcalc {

// Which Form W-4: 2020 or later, or 2019 or earlier.
enum class W4Form { y2020, pre2020 };

// The marital status box of a 2019-or-earlier form.
enum class OldStatus { single, married, married_single_rate };

struct W4 {
    W4Form form = W4Form::y2020;
    taxtables::FilingStatus filing_status = taxtables::FilingStatus::single;
    OldStatus old_status = OldStatus::single;
    bool step2 = false, fit_exempt = false, nra = false;
    // Step 3 by dependents; absent when the W-4 does not hold the value at all, which selects
    // the single-amount form of Step 3.
    std::optional<long> children, other_deps;
    std::optional<double> other_credits;
    double step3 = 0; // Step 3 as one amount a year
    double step4a = 0, step4b = 0, step4c = 0;
    long allowances = 0; // 2019-or-earlier form
    double fit_extra_pct = 0;
};

// An employee's Michigan MI-W4 and city withholding choices.
struct MiW4 {
    double exemptions = 0; // Michigan exemptions; whole ones count
    double additional = 0; // additional Michigan withholding per pay period
    double extra_pct = 0;  // extra Michigan withholding as a percent of gross
    bool exempt = false;   // claims exemption from Michigan withholding
    std::string city_name; // the taxing city as stored; empty for none
    bool city_resident = false;
    double city_exemptions = 0;
};

// The filing status of a stored text ("mfj", "married", "hoh", ... ; anything else is single).
taxtables::FilingStatus filing_status_of(const nlohmann::ordered_json& v);

// A count of the W-4: whole, never negative, 0 when empty or unreadable.
long count(const nlohmann::ordered_json& v);

// The W-4 of a stored map of W-4 values (keys as the employees columns). An amount that is
// present but not a number throws std::invalid_argument.
W4 read_w4(const nlohmann::ordered_json& values);

// The W-4 of an employees row (every W-4 column it holds).
W4 read_w4(const db::Row& employee);

// The Michigan and city choices of a stored map (keys as the employees columns); empty amounts
// are 0, and an amount that is present but not a number throws std::invalid_argument.
MiW4 read_mi_w4(const nlohmann::ordered_json& values);

// The Michigan and city choices of an employees row.
MiW4 read_mi_w4(const db::Row& employee);

} // namespace tw::taxcalc
