// Workers' compensation: the class codes of the company's policy, typed in Company Setup.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::workcomp {

// One class of the policy.
struct Class {
    std::string code, name;
    double rate = 0.0; // dollars per $100 of payroll
};

// The company's classes in the order typed, from its `wc_classes` JSON: entries without a code
// left out, codes and names trimmed, a missing rate 0; none when empty or unreadable. An employee
// with no class code counts in the first class.
std::vector<Class> classes(const db::Row& company);

// The number of class rows Company Setup offers.
inline constexpr int MAX_CLASSES = 6;

// The classes typed on Company Setup and the problems found, each (form field, sentence).
struct FormRead {
    std::vector<Class> classes;
    std::vector<std::pair<std::string, std::string>> errors;
};

// Reads rows 1 to MAX_CLASSES from wc_code_N, wc_name_N and wc_rate_N (`field` answers a
// posted field's first value, nothing when absent). Blank rows are skipped; a row without a
// code, a code typed twice, or a rate that isn't a number from 0 to 100 gives its sentence, one
// per row at most, and is left out. A code counts as taken only once its row is taken.
FormRead from_form(const std::function<std::optional<std::string>(const std::string&)>& field);

// A rate as typed in a class row, read the way the save reads it: dollars per $100 as a rate of
// dollars is typed ("$2.15", commas only between thousands, every place kept; no sign or
// exponent) from 0 to 100, white space around it allowed; nothing when it is blank or isn't one.
std::optional<double> rate_of(std::string_view typed);

// The class list as stored in wc_classes: JSON of {"code", "name", "rate"} records, "" for none.
std::string to_stored(const std::vector<Class>& classes);

// The policy year holding `today`, first and last day: it begins each year on the month and
// day of the company's `wc_policy_start` (a start on February 29 begins on March 1 in other
// years) and ends the day before the next begins, so no day lies in two years; without a
// readable start, the calendar year of `today`.
std::pair<dates::Date, dates::Date> policy_year(const db::Row& company, dates::Date today);

} // namespace tw::workcomp
