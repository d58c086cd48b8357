// The employee page's time bank fields (mode, amount each paycheck, the date the consent form was
// signed) and the consent form itself.
#pragma once

#include <string>

#include "views/employee_save.hpp"

namespace tw::views::employees {

// Save step: only when the form carries the card's marker `tb_shown`.
void timebank_fields(Save& s);

// The card's choices with the one selected, whether the card is shown, and the form's address
// (Edit page only): key `tb_form`.
json timebank_context(web::Request& rq, const json& rec);

// The one-page consent form for a company (its `name`) and an employee's columns.
std::string time_bank_form_pdf(const json& company, const json& emp);

} // namespace tw::views::employees
