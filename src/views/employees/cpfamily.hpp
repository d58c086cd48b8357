// The employee page's workers' compensation class, certified payroll, family employee and
// statement of residence fields, and the printable statement of residence.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "views/employees/save.hpp"

namespace tw::views::employees {

// The class box's choices (code, label): "The first class (...)" first; empty without classes.
std::vector<std::pair<std::string, std::string>> wc_options(const db::Row* company);

// Save step: the class when the form sent `wc_code`, the certified payroll fields with
// `cp_shown`, the family and residence fields with `family_shown`.
void cpfamily_fields(Save& s);

// The cards' choices with the selected ones, whether the certified payroll fields are shown, and
// the statement's address (Edit page only): key `cp_form`.
json cpfamily_context(web::Request& rq, const json& rec);

} // namespace tw::views::employees
