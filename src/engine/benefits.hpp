// The deduction types an employee's deductions are kept under, with the label each is shown by.
#pragma once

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

} // namespace tw::benefits
