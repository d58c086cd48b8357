// The Time-off pages: the requests page with its form, decisions, the year's call-ins and who's
// off; the balance answer while a request is typed; the call-in calendar; adding approved time
// off to a draft payroll; and the time-off settings. Every check and write is the time-off
// model's: these pages read the form, call it, flash what it says and redirect.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "security/users.hpp"
#include "store/db.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::timeoff_views {

using json = nlohmann::ordered_json;

// The columns of an employee these pages read: names, location, the vacation method and the
// schedule. Nothing sealed, no pay rate: a template never sees more than it shows.
extern const char* const EMP_COLUMNS;

// The company's active employees (EMP_COLUMNS only), by last then first name.
db::Rows emps(db::Connection& conn, std::int64_t company_id);
// The company's employee `emp_id` (EMP_COLUMNS only); nothing for another company's number.
std::optional<db::Row> emp(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id);

// The signed-in person, for the model's location checks.
std::optional<users::SignedIn> who(const web::Request& rq);
// The ids of `rows` the signed-in person may handle; nothing when they aren't limited.
std::optional<std::set<std::int64_t>> in_scope_ids(web::Request& rq, const db::Rows& rows);

// The view record of an employee for a picker: id and name only.
json emp_choice(const db::Row& emp);

// A whole number of a query or form field: digits with an optional "-", nothing else.
std::optional<std::int64_t> whole(const std::optional<std::string>& text);

// A row's refused box on the requests page (the amount to approve of a waiting request, the new
// hours of a call-in): kept under `name` with the row's id, for the list's next showing, where
// the box comes back as typed with its sentence beside it.
inline constexpr char DECIDE_KEPT[] = "timeoff_decide";
inline constexpr char CALLIN_KEPT[] = "timeoff_callin";
void keep_row_box(web::Request& rq, const char* name, std::int64_t id, const std::string& field,
                  const std::string& sentence);

void callin_routes(web::Blueprint& bp); // the call-in page and its change and delete
void run_routes(web::Blueprint& bp);    // adding approved time off to a payroll; the settings

void register_routes(web::Blueprint& bp);

} // namespace tw::views::timeoff_views
