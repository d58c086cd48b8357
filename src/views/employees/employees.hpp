// The employee page group ("/employees"): the New and Edit employee pages, and what the cards of
// the Edit page share (the employee of the current company, the way back to a card).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees {

// The employee of the current company with every column (sealed values opened); a request for
// anyone else ends with 404.
db::Row get_emp(web::Request& rq, std::int64_t emp_id);

// Back to the employee's Edit page at a card ("#banks").
web::Response back_to_card(web::Request& rq, std::int64_t emp_id, std::string_view fragment);

// The SSN as a page may show it: "XXX-XX-" and the last four of its digits ("" stays "").
std::string masked_ssn(const std::string& ssn);

// The day a hire within 30 days of today must be reported by (20 days after it), MM/DD/YYYY;
// nothing for a date that isn't one or is further away.
std::optional<std::string> new_hire_due(const std::string& hire_date, const std::string& today);

// The reminder to report a new hire (hire date and today YYYY-MM-DD), or nothing when the hire
// date is not a date or lies more than 30 days from today.
std::optional<std::string> new_hire_reminder(const std::string& hire_date,
                                             const std::string& today);

// The New employee page's record: every field of the save blank, then the defaults.
nlohmann::ordered_json new_employee_record(const db::Row& company, const std::string& today);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees
