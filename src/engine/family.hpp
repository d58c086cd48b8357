// Family employees of the owner: which payroll taxes the law leaves off their pay, judged on the
// pay period's end date. Income tax is always withheld.
#pragma once

#include <string>
#include <string_view>

#include "store/db.hpp"

namespace tw::family {

struct Exemptions {
    bool fica = false, futa = false, suta = false;
    std::string note;  // the sentence for the payroll page, "" when none
    std::string block; // stops the payroll (an owner's child without a birthday), "" when none
    std::string warn;  // a warning for the line, "" when none
};

// What the employee's pay for a period ending `on_date` (YYYY-MM-DD) is free of. Never throws for
// a missing or empty field.
Exemptions exemptions(const db::Row& company, const db::Row& emp, std::string_view on_date);

} // namespace tw::family
