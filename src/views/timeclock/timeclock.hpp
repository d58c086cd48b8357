// The time clock pages: the import page (upload a clock's export for a draft payroll or a pay
// period), the columns page (which column holds what, saved under the clock's name) and the
// review page (rows, exceptions and hours by workweek) with its actions: fixing and adding rows,
// approving, sending the hours to a draft payroll and deleting the import; and the Time settings
// page (the company's time clock and time-off settings and its saved column layouts). The model is
// timekeeping/timeclock_*; these pages read the form, call it, flash what it says and redirect.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::timeclock_views {

using json = nlohmann::ordered_json;

// A file set aside to make room for a newer upload: its pages flash the sentence and go back to
// the import page.
class SetAside : public UserError {
public:
    using UserError::UserError;
};

// The company's import `iid`; answers 404 for an unknown id or another company's import, and
// throws SetAside for one set aside.
timeclock::Import imp_of(web::Request& rq, std::int64_t iid, bool with_rows = true);
// The company's draft payrolls a file can be sent to (no bonus payrolls), latest period first:
// id, period_start, period_end and pay_date only.
json drafts(web::Request& rq);
// Every employee of the company, active first, then by last and first name: id, names, the
// time clock ID, the employee number and whether active; nothing else of the row.
json emps(web::Request& rq);

// The first and last day (YYYY-MM-DD) of the company's next pay period on its own schedule.
std::pair<std::string, std::string> next_pay_period(web::Request& rq);

// The Time clock menu on its pages: imports, the built-in clock and the time settings, as far
// as the sign-in opens them (`items`), with `here` (an endpoint) marked as the page shown; null
// when it would hold nothing.
json menu(web::Request& rq, std::string_view here);

// A whole number of digits only (no sign), or nothing.
std::optional<std::int64_t> digits(const std::optional<std::string>& text);

// A refused form of the review page, drawn again as typed with a sentence beside each field that
// couldn't be read.
struct Typed {
    std::map<std::string, std::string> values; // field name -> the text posted
    std::map<std::string, std::string> errors; // field name -> the sentence beside it
};
struct ReviewForms {
    std::int64_t fix_row = 0; // the row whose fix was refused (0: none)
    Typed fix, add;
};
// The review page of an import past its columns, with the refused forms as typed.
// The import's exceptions as the review shows them and sending checks them: the sister
// companies' hours counted, and what approving someone without hours does to their line.
std::vector<timeclock::ImportException>
review_exceptions(db::Connection& conn, const db::Row& company, const timeclock::Import& imp);

web::Response review_page(web::Request& rq, const timeclock::Import& imp,
                          const ReviewForms& forms = {});

void index_routes(web::Blueprint& bp);    // the import page
void columns_routes(web::Blueprint& bp);  // the columns page
void review_routes(web::Blueprint& bp);   // the review page
void action_routes(web::Blueprint& bp);   // fixing and adding rows, approving
void send_routes(web::Blueprint& bp);     // sending to a payroll, deleting
void settings_routes(web::Blueprint& bp); // the Time settings page
void builtin_routes(web::Blueprint& bp);  // the built-in clock page, hours to the Timesheet

void register_routes(web::Blueprint& bp);

} // namespace tw::views::timeclock_views
