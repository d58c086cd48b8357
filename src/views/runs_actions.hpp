// Calculate and Finalize on the payroll page, after the boxes are saved.
#pragma once

#include "views/runs.hpp"

namespace tw::views::runs {

// Performs the action the draft's form asked for; answers the redirect.
web::Response run_action(web::Request& rq, const LoadedRun& loaded);

} // namespace tw::views::runs
