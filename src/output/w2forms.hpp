// Forms W-2: the checks of the employee's W-2 details that the employee page applies on save.
#pragma once

#include <string>

namespace tw::w2forms {

// The first problem with the employee's two tipped occupation codes (box 14b), as one sentence,
// or "" when both are acceptable: blank, "000", or a three-digit code of Treasury's list.
std::string ttoc_problem(const std::string& code1, const std::string& code2);

} // namespace tw::w2forms
