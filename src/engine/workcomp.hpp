// Workers' compensation: the class codes of the company's policy, typed in Company Setup.
#pragma once

#include <string>
#include <vector>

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

} // namespace tw::workcomp
