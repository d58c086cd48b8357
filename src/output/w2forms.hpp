// Forms W-2: the checks of the employee's W-2 details that the employee page applies on save.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tw::w2forms {

// The first problem with the employee's two tipped occupation codes (box 14b), as one sentence,
// or "" when both are acceptable: blank, "000", or a three-digit code of Treasury's list.
std::string ttoc_problem(const std::string& code1, const std::string& code2);

// The Kind of Employer codes of the electronic W-2 file's employer record: federal government,
// state or local government, tax-exempt, state or local tax-exempt, none of these.
inline constexpr std::array<std::string_view, 5> EMPLOYER_KINDS = {"F", "S", "T", "Y", "N"};

} // namespace tw::w2forms
