// The deduction types an employee's deductions are kept under, with the label each is shown by.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::benefits {

// Each deduction type with its label, in the order pages offer them.
inline const std::vector<std::pair<std::string, std::string>> TYPE_LABELS = {
    {"pretax_401k", "401(k) pre-tax"}, {"pretax_125", "Section 125 pre-tax"},
    {"posttax", "After-tax"},          {"pretax_403b", "403(b) pre-tax"},
    {"simple_ira", "SIMPLE IRA"},      {"roth_401k", "Roth 401(k)"},
    {"roth_403b", "Roth 403(b)"},      {"hsa_pretax", "HSA pre-tax (cafeteria plan)"},
};

// The label of a deduction type; nothing for a type that has none (a court order, say).
std::optional<std::string> type_label(std::string_view type);

// The Michigan minimum wage for one minimum-wage class on a date: what each hour must pay in
// wages (`cash`), what it must be worth in all, tips included (`full`), and the words that name
// that minimum after "below the" in a message.
struct RequiredRate {
    double cash = 0, full = 0;
    std::string why;
};

// The exact age in whole years on `on` (ISO text), or nothing when a date doesn't read.
std::optional<int> age_on(std::string_view birth_date, std::string_view on);

// The minimum for the class `min_wage_class` ("regular" when empty; "tipped", "minor",
// "training") of an employee with that birth and hire date, from the tax-table document's
// min_wage section in force on `on`; the federal rate when no Michigan row is in force. A row
// lacking a figure its class reads throws std::invalid_argument.
RequiredRate required_rate(const nlohmann::ordered_json& tt, std::string_view min_wage_class,
                           std::string_view birth_date, std::string_view hire_date,
                           std::string_view on);

} // namespace tw::benefits
