// What the payroll page shows, draft or finished.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "views/runs/runs.hpp"

namespace tw::views::runs {

// Gathers the page (a draft first takes timesheet hours and stores its fingerprint) and draws it;
// `before_drawing`, when given, changes the view record last (a refused post's typed boxes).
web::Response
show_run(web::Request& rq, const LoadedRun& loaded,
         const std::function<void(nlohmann::ordered_json&)>& before_drawing = nullptr);

} // namespace tw::views::runs
