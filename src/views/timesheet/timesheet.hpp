// The Timesheet pages: one company workweek with a row of day boxes for each employee (hours
// worked, sick and vacation hours), each box saved when it changes; filling in usual hours,
// clearing a span of days; and the location hours sheet, downloaded and uploaded. Every change
// ends by bringing the draft payrolls of its days up to date, their preview figured again.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "views/shared/pages.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::timesheet_views {

// Short day names by weekday number (0 = Monday).
extern const std::array<const char*, 7> DAY_NAMES;
const char* day_name(dates::Date d);

// The date in the first ten characters of `raw` (YYYY-MM-DD), or nothing.
std::optional<dates::Date> read_day(const std::optional<std::string>& raw);
using views::today_of;

// Nothing when there is a current company; else the answer that sends the person where a company
// is added (a sign-in that may not add one is told so on the week page, never sent round).
std::optional<web::Response> company_needed(web::Request& rq);

// The company's draft regular payrolls whose period touches `start`..`end`, by pay date.
db::Rows drafts_for(db::Connection& conn, const db::Row& company, dates::Date start,
                    dates::Date end);

// Brings the company's draft payrolls for `start`..`end` up to date with the Timesheet, after the
// caller committed its change: each takes its hours again, and one with a preview is figured
// again. Answers a warning for each payroll that could not be figured again; its figuring was
// undone and its fingerprint dropped, so it can't be finalized on figures nobody saw.
std::vector<std::string> after_change(web::Request& rq, dates::Date start, dates::Date end);

// The address of the week page (with `week` and `location` when given), and `anchor` after it.
std::string week_url(web::Request& rq, std::optional<dates::Date> week,
                     const std::string& location = "", const std::string& anchor = "");
// "#ts-emp-<id>": an employee's row on the week page.
std::string row_anchor(std::int64_t emp_id);

// The week's boxes a save refused, kept for the week page's next showing, where each comes back
// as typed with its sentence beside it.
inline constexpr char REFUSED_BOXES[] = "timesheet_boxes";

// The routes of each part, registered by register_routes in the page's order.
void week_routes(web::Blueprint& bp);   // the week page
void sheet_routes(web::Blueprint& bp);  // the hours sheet download and upload
void change_routes(web::Blueprint& bp); // saving boxes, filling and clearing

void register_routes(web::Blueprint& bp);

} // namespace tw::views::timesheet_views
