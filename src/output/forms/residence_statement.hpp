// The statement of residence: the page an employee who lives in a state with a Michigan
// reciprocal agreement signs so that no Michigan income tax is withheld. Michigan issues no form
// for it; the employer's own must carry the name, legal address and SSN and a signed, dated
// statement that the address is the employee's legal address (Revenue Administrative Bulletin
// 2017-13).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tw::forms {

// The PDF for a company (its `name`) and an employee's columns (names, address, city, state,
// zip and the opened `ssn`): the SSN whole only when `full_ssn` and it has exactly nine digits,
// else "XXX-XX-" and its last four (or a blank to write them in). Reads and writes nothing else.
std::string nonres_statement(const nlohmann::ordered_json& company,
                             const nlohmann::ordered_json& emp, bool full_ssn);

// The number as the statement prints it (see above).
std::string statement_ssn(const std::string& ssn, bool full_ssn);

} // namespace tw::forms
