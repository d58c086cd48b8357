// The program's own figures for the tax-table sections it owns (self-employment, estimated tax,
// retirement and HSA limits, minimum wage, garnishment, tips) and the deduction types newer
// than some documents, with the filling of a document from them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace tw::table_extras {

using json = nlohmann::ordered_json;

// The program's figures by tax year: {"2026": {section: {...}, ...}}.
const json &EXTRAS();

// The deduction types added to documents that lack them, keyed by type.
const json &NEW_DEDUCTION_TYPES();

// The limit group given to an existing deduction type that has none.
const json &LIMIT_GROUP_DEFAULTS();

// Michigan's cap on the share of pay that support withholding may take.
inline constexpr double MI_SUPPORT_CAP = 0.5;

// (figures, the year they belong to) for a tax year: that year's, else the latest earlier
// listed year's, else the earliest listed year's.
std::pair<const json &, std::int64_t> defaults_for(std::int64_t year);

// Gives a document every program-owned section and key it lacks, and the newer deduction types.
json &fill(json &t);

// Caps the support-order percentages at Michigan's 50%, support and arrears together included.
json &michigan_support_cap(json &t);

// The Form 1040 schedules and standard deductions worked out from a federal withholding section;
// empty when the section lacks what is needed.
std::optional<json> derive_1040(const json &federal);

} // namespace tw::table_extras
