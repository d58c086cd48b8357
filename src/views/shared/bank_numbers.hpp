// Checks of typed bank numbers, shared by the employee's accounts card, the employee import and
// the pay groups' own payroll accounts: a routing number's ABA check and an account number's form.
#pragma once

#include <string>

namespace tw::views::bank_numbers {

// A routing number that passes the ABA check (all zeros never does).
bool aba_valid(const std::string& routing);
// 1 to 17 letters and digits, with spaces and hyphens between: the bank files' own test.
bool account_valid(const std::string& account);

} // namespace tw::views::bank_numbers
