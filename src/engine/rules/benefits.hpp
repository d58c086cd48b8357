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

// Every deduction type, in the order of TYPE_LABELS.
inline const std::vector<std::string> TYPES = {"pretax_401k", "pretax_125", "posttax",
                                               "pretax_403b", "simple_ira", "roth_401k",
                                               "roth_403b",   "hsa_pretax"};

// The pay-line column that holds what a check took of each deduction type.
inline const std::vector<std::pair<std::string, std::string>> TYPE_COLUMN = {
    {"pretax_401k", "ded_401k"},   {"pretax_125", "ded_125"},    {"posttax", "ded_post"},
    {"pretax_403b", "ded_403b"},   {"simple_ira", "ded_simple"}, {"roth_401k", "ded_roth401k"},
    {"roth_403b", "ded_roth403b"}, {"hsa_pretax", "ded_hsa"},
};

// The pay-line column of a deduction type; nothing for a type without one.
std::optional<std::string> type_column(std::string_view type);

// The deduction types that share one yearly limit; a type not listed has none.
inline const std::vector<std::pair<std::string, std::string>> GROUP_OF = {
    {"pretax_401k", "elective"}, {"pretax_403b", "elective"}, {"roth_401k", "elective"},
    {"roth_403b", "elective"},   {"simple_ira", "simple"},    {"hsa_pretax", "hsa"},
};

// A limit group: its words in notes and the pay-line columns whose year totals count against it.
// The HSA group counts the employer's contribution with the employee's own.
struct LimitGroup {
    std::string key, label;
    std::vector<std::string> columns;
};
inline const std::vector<LimitGroup> LIMIT_GROUPS = {
    {"elective",
     "401(k)/403(b) elective deferral",
     {"ded_401k", "ded_403b", "ded_roth401k", "ded_roth403b"}},
    {"simple", "SIMPLE IRA deferral", {"ded_simple"}},
    {"hsa", "HSA", {"ded_hsa", "er_hsa"}},
};

// The limit group of a deduction type ("elective", "simple", "hsa"); nothing for a type no
// yearly limit holds.
std::optional<std::string> group_of(std::string_view dtype);

// A limit group by its key; nothing for an unknown key.
const LimitGroup* find_group(std::string_view key);

// A year with any of these above 0 is a year of taking part in a retirement plan (W-2 box 13).
inline const std::vector<std::string> RETIREMENT_COLUMNS = {"ded_401k", "ded_403b", "ded_roth401k",
                                                            "ded_roth403b", "ded_simple"};

// The W-2 box 12 codes that come from deductions and tips, with their labels and the pay-line
// columns whose year totals make each amount.
struct Box12Code {
    std::string code, label;
    std::vector<std::string> columns;
};
inline const std::vector<Box12Code> BOX12 = {
    {"D", "401(k) elective deferrals", {"ded_401k"}},
    {"E", "403(b) elective deferrals", {"ded_403b"}},
    {"S", "SIMPLE IRA salary deferrals", {"ded_simple"}},
    {"AA", "Roth 401(k) contributions", {"ded_roth401k"}},
    {"BB", "Roth 403(b) contributions", {"ded_roth403b"}},
    {"W", "HSA contributions (employee pre-tax + employer)", {"ded_hsa", "er_hsa"}},
    {"A", "Uncollected social security tax on tips", {"uncoll_ss_tips"}},
    {"B", "Uncollected Medicare tax on tips", {"uncoll_med_tips"}},
};

// The choice lists the employee page and Company Setup offer, as (stored key, label); the first
// row is what an unknown answer is stored as.
using Choices = std::vector<std::pair<std::string, std::string>>;
inline const Choices CATCHUP_CHOICES = {{"auto", "Yes, from the birthday (50+, or 60-63)"},
                                        {"no", "No catch-up"}};
inline const Choices HSA_COVERAGE = {
    {"", "Not set"}, {"self", "Self-only HDHP coverage"}, {"family", "Family HDHP coverage"}};
inline const Choices MIN_WAGE_CLASSES = {{"regular", "Regular minimum wage"},
                                         {"tipped", "Tipped employee (tip credit)"},
                                         {"minor", "Minor under 18 (85% rate)"},
                                         {"training", "Training wage (under 20, first 90 days)"}};
inline const Choices SALARY_METHODS = {{"fixed", "Salary covers a fixed number of hours"},
                                       {"fww", "Fluctuating workweek (salary covers all hours)"}};
inline const Choices SIMPLE_KINDS = {
    {"standard", "Standard SIMPLE limit"},
    {"applicable", "Higher limit (25 or fewer employees, or plan elects it)"}};
inline const Choices W2_PLAN = {{"auto", "Automatic (ticked if any retirement deferral this year)"},
                                {"yes", "Always tick box 13"},
                                {"no", "Never tick box 13"}};

// Money in an explanation: two decimals and thousands commas, ".00" dropped, so 24500 reads
// "24,500" and 3850.5 reads "3,850.50".
std::string money_words(double v);

// The age a person born on `birth` (text starting YYYY-MM-DD) reaches in `year`, counted as
// reached from January 1; nothing when the birth date can't be read.
std::optional<int> age_at_year_end(std::string_view birth, int year);

// The Michigan minimum wage for one minimum-wage class on a date: what each hour must pay in
// wages (`cash`), what it must be worth in all, tips included (`full`), and the words that name
// that minimum after "below the" in a message.
struct RequiredRate {
    double cash = 0, full = 0;
    std::string why;
};

// The exact age in whole years on `on` (ISO text), or nothing when a date doesn't read.
std::optional<int> age_on(std::string_view birth_date, std::string_view on);

// The Michigan minimum-wage row of the tax-table document in force on `on` (ISO text): the last
// by `effective` date on or before it, a later row of the list winning a tie; nothing when none
// is. `section` is the document's min_wage section (an empty object when it has none).
struct MiRates {
    const nlohmann::ordered_json* row = nullptr;
    const nlohmann::ordered_json* section = nullptr;
};
MiRates mi_rates(const nlohmann::ordered_json& tt, std::string_view on);

// The minimum for the class `min_wage_class` ("regular" when empty; "tipped", "minor",
// "training") of an employee with that birth and hire date, from the tax-table document's
// min_wage section in force on `on`; the federal rate when no Michigan row is in force. A row
// lacking a figure its class reads throws std::invalid_argument.
RequiredRate required_rate(const nlohmann::ordered_json& tt, std::string_view min_wage_class,
                           std::string_view birth_date, std::string_view hire_date,
                           std::string_view on);

} // namespace tw::benefits
