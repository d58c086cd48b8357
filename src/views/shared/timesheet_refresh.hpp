// Bringing the draft payrolls of changed Timesheet days up to date.
#pragma once

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "web/request.hpp"

namespace tw::views {

// Brings the company's draft payrolls for `start`..`end` up to date with the Timesheet, after the
// caller committed its change: each takes its hours again, and one with a preview is figured
// again. Answers a warning for each payroll that could not be figured again; its figuring was
// undone and its fingerprint dropped, so it can't be finalized on figures nobody saw.
std::vector<std::string> refresh_timesheet_drafts(web::Request& rq, dates::Date start,
                                                  dates::Date end);

// Run after every request: once a post has changed anything, every draft regular payroll takes
// the Timesheet again where what it takes from it changed (days saved, a payroll restored or
// made a draft again, another pay group's payroll finished, a time clock file sent or taken
// back, an employee's or the company's settings). A page view writes nothing, so it can show a
// draft as it is stored. Never fails the post it follows: a failure is logged.
void drafts_take_the_timesheet(web::Request& rq, web::Response& res);

} // namespace tw::views
