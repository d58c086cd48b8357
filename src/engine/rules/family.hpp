// Family employees of the owner: which payroll taxes the law leaves off their pay, judged on the
// pay period's end date. Income tax is always withheld.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Business types whose family rules are those of one owner (sole proprietorship, single-member
// LLC), and of a partnership (the rules then need every partner to be family).
bool sole_owner(const std::string& business_type);
bool partnership(const std::string& business_type);

// The one sentence the employee page shows: what the family rules do for a company of this type of
// business ("" when not chosen) and an employee of this relation ("" when not family) who is, or
// is not, related to every partner; "" for an employee who is not family.
std::string summary(const std::string& business_type, const std::string& relation,
                    bool all_partners_family);

// The relations to the owner (code, label) in the order pages offer them, "" (not family) first.
const std::vector<std::pair<std::string, std::string>>& RELATIONS();

// The states with a Michigan income tax reciprocal agreement (postal code, name).
const std::vector<std::pair<std::string, std::string>>& RECIPROCAL_STATES();

// The postal code of the reciprocal state a typed state names ("OH" for "oh", "Ohio" or
// " Ohio. "), or "" when it names none.
std::string reciprocal_state(const std::string& state);
// The name of a reciprocal state from its postal code, or "".
std::string reciprocal_state_name(const std::string& code);

} // namespace tw::family
