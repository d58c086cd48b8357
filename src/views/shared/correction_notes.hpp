// The short lines of an employee's corrections still under way ("Owes $18.00 back (check
// #1234), next deduction 4/10"), each linked to its correction's record page, for the employee
// page. A fault in them never stops the page that shows them.
#pragma once

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views {

// [{id, text, href}] of the employee's open corrections in the current company, oldest first;
// empty when there are none, without a company, or when reading them fails.
nlohmann::ordered_json correction_notes(web::Request& rq, const db::Row& emp) noexcept;

} // namespace tw::views
