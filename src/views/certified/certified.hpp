// Pay > Certified payroll: the company's Davis-Bacon jobs, each job's labor classifications, the
// company's fringe benefit plans and each worker's hourly credit under each plan. Every page
// needs a current company whose certified payroll is turned on in Company Setup; the pages
// figure nothing themselves and save only through the certified payroll records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timekeeping/certified/records.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::certified_views {

// The warning of a page opened while the company's certified payroll is off.
inline constexpr char TURNED_OFF[] =
    "Turn on Certified payroll in Company Setup (Benefits and features) first.";

// The feature gate every route runs first: the answer when there is no company (the company
// guard's) or the company's certified payroll is off (TURNED_OFF, back to Company Setup);
// nothing when the page may go on. It reads nothing of the request's form.
std::optional<web::Response> feature_gate(web::Request& rq);

// The current company's job `pid`; the request ends with 404 when it is none of the company's.
certpay::Project job_of(web::Request& rq, std::int64_t pid);

// One active employee of the current company as the pages show a worker.
struct Worker {
    std::int64_t id = 0;
    std::string first_name, last_name, employee_number;
    double hourly_rate = 0.0;
    std::string pay_type;
};
// The current company's active employees by last name, then first name (character-code order).
std::vector<Worker> workers(web::Request& rq);

// An hourly amount as its box shows it: two places when it has no more ("6.40"), else the
// shortest text that reads back as it ("6.4125").
std::string hourly_text(double x);

void list_routes(web::Blueprint& bp); // the list page: jobs, plans, credits
void job_routes(web::Blueprint& bp);  // the job page: the job and its classifications

void register_routes(web::Blueprint& bp);

} // namespace tw::views::certified_views
