// Pay before this program on the employee pages: one employee's year by quarter or by month,
// and the company's earlier quarters with the Michigan withholding it already paid.
#pragma once

#include <string>
#include <vector>

#include "web/application.hpp"

namespace tw::views::employees_prior {

// The message of a period typed in a quarter that holds the employee's old-program checks.
inline constexpr const char* IMP_Q_MSG =
    "{}: quarter {} already has this employee's checks from the old payroll program, kept as past "
    "payrolls, so pay typed here would count twice. Leave it blank, or remove those payrolls "
    "(Payroll, each one marked Old payroll program) first.";

// What a save of earlier pay says when this program had already finished paychecks of the
// employee after it (their pay dates, YYYY-MM-DD, ascending; at most six are named): those
// paychecks were figured without it and stay as they are.
std::string later_paychecks_warning(const std::vector<std::string>& paydays);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_prior
