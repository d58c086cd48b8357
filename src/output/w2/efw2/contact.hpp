// Checks of values typed for the electronic W-2 file: the contact e-mail SSA writes to, the
// Employer Signature PIN SSA issues, and (in w2/w2.hpp) the tipped occupation codes. Each
// returns a plain sentence naming the problem and what to do, or nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::w2forms {

// "" when SSA can use the address as typed (it is not trimmed here), else the sentence.
std::string email_problem(std::string_view email);

// True when `pin` is exactly "S-", six digits, "-" and the Luhn check digit of the six.
bool signature_pin_ok(std::string_view pin);

// The Luhn check digit of a run of ASCII digits.
int luhn_digit(std::string_view digits);

// The top-level domains of IANA's root zone, lower case, sorted.
const std::vector<std::string_view>& iana_tlds();

} // namespace tw::w2forms
