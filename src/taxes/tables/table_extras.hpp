// The program's own figures for the tax-table sections it keeps itself (self-employment and
// estimated tax, retirement and HSA limits, minimum wages, garnishment, tips, the information
// returns' reporting amount) by tax year, and the operations that fill them into a table, strip
// them before storing, cap Michigan support withholding and derive the Form 1040 schedules from
// a withholding schedule.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace tw::table_extras {

using json = nlohmann::ordered_json;

// The program's figures: tax year to a record of sections, in their order.
const std::map<long long, json>& EXTRAS();

// Deduction types that tables made before them lack, keyed by type, in order.
const json& NEW_DEDUCTION_TYPES();

// The limit group given to an existing deduction type that has none.
const json& LIMIT_GROUP_DEFAULTS();

// Figures that tables stored by earlier releases may still carry, by year.
const std::map<long long, json>& EARLIER_EXTRAS();

// The highest share of pay support withholding may take in Michigan.
inline constexpr double MI_SUPPORT_CAP = 0.5;

// Program-owned items (dotted paths or whole sections) no agency publication supplies.
inline constexpr std::array<std::string_view, 7> CARRIED_SECTIONS = {
    "self_employment.addl_medicare_threshold",
    "estimated_tax.qbi_threshold",
    "estimated_tax.aged_blind_addition",
    "retirement_limits",
    "hsa_limits",
    "min_wage",
    "garnishment"};

// The program's figures for a tax year (0 allowed) and the year they belong to. The record is
// the shared constant: copy it before changing anything.
std::pair<const json&, long long> defaults_for(long long year);

// Gives table `t` every program-owned section and key, and the newer deduction types, it lacks;
// marks sections carried from another year. Changes `t` in place and returns it.
json& fill(json& t);

// Removes the program's figures of t's year from `t` (whole sections, or with keep_changed only
// the values equal to the program's, or with earlier also to the earlier figures). In place.
json& strip_code_owned(json& t, bool keep_changed = true, bool earlier = false);

// Caps t's Michigan support withholding percents at MI_SUPPORT_CAP, arrears included. In place.
json& michigan_support_cap(json& t);

// The Form 1040 schedules and standard deductions {brackets, standard_deduction} worked out
// from a table's `federal` section, or nothing when the section lacks what that needs.
std::optional<json> derive_1040(const json& federal);

} // namespace tw::table_extras
