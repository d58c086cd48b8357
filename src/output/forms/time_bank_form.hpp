// The time bank consent form: the one page an employee signs before any pay is set aside in the
// after-tax time bank, since Michigan allows a deduction for the employee's benefit only with
// their written consent (MCL 408.477).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tw::forms {

// The PDF for a company (its `name`) and an employee's columns (`first_name`, `last_name`,
// `tb_mode`, `tb_per_check`). Reads and writes nothing else.
std::string time_bank_form(const nlohmann::ordered_json& company,
                           const nlohmann::ordered_json& emp);

} // namespace tw::forms
