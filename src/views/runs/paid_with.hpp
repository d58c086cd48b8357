// A correction draft's card of what each corrected check was paid with: the pay terms taken from
// the voided check (rate or salary, pay type, city, W-4 and MI-W4), what differs in the
// employee's record today, and the form that changes them for this correction alone.
#pragma once

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

// The card's part of the payroll page (`paid_with`), for a correction draft only.
void add_paid_with(web::Request& rq, const db::Row& run, nlohmann::ordered_json& view);

// "/<id>/paid-with/<emp>": saves one employee's terms and figures the draft again.
void register_paid_with_routes(web::Blueprint& bp);

} // namespace tw::views::runs
