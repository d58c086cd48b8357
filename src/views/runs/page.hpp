// What the payroll page shows, draft or finished.
#pragma once

#include "views/runs/runs.hpp"

namespace tw::views::runs {

// Gathers the page (a draft first takes timesheet hours and stores its fingerprint) and draws it.
web::Response show_run(web::Request& rq, const LoadedRun& loaded);

} // namespace tw::views::runs
