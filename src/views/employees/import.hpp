// The employee import pages ("/employees/import"): a spreadsheet uploaded and held in memory, its
// columns matched to the employee fields, every row checked with the employee page's own rules,
// then the rows that pass added with their bank accounts.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "files/emp_import.hpp"
#include "web/application.hpp"

namespace tw::views::employees_import {

// A sample of a column holding SSNs or bank numbers: "•••" and its last two characters, or "••"
// for a value of two characters or fewer.
std::string mask_sample(const std::string& value);

// The columns page's entries, one per header cell: `i`, `header` ("(column N)" when blank),
// `key` (the mapped field or "") and up to three `samples` from the first three data rows,
// masked when the column is matched to or headed as an SSN or bank number, or when any of its
// samples has the shape of one.
nlohmann::ordered_json column_entries(const emp_import::Rows& rows,
                                      const emp_import::Mapping& mapping);

// What the check page says of one row's pay: `type` (its label), `rate`, `salary` (salaried rows
// only) and `check`, set when the amount looks like a column read the wrong way (an hourly rate
// above 200, or a salary per paycheck above 0 and below 100).
nlohmann::ordered_json pay_note(const emp_import::Form& form);

// "<name> by MM/DD/YYYY" (the hire date plus 20 days) when the hire date (YYYY-MM-DD) lies from
// 30 days before `today` to 30 days after it; nothing otherwise.
std::optional<std::string> new_hire_entry(const std::string& name, const std::string& hire_date,
                                          const std::string& today);

// The message after an import that added `employees` (at least one) with `banks` bank accounts.
std::string imported_message(int employees, int banks);

// The columns page of the staged employee file `token` (its rows, header first), each column's
// choice preselected from `mapping`; the earlier-pay upload sends its missing people here too.
web::Response columns_page(web::Request& rq, const std::string& token, const emp_import::Rows& rows,
                           const emp_import::Mapping& mapping);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_import
