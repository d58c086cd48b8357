// What the payroll page shows, draft or finished.
#pragma once

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "views/runs/rows_html.hpp"
#include "views/runs/runs.hpp"

namespace tw::views::runs {

// Changes the page's view record and its hours grid last, before they are drawn.
using BeforeDrawing =
    std::function<void(nlohmann::ordered_json& view, std::vector<HoursRow>& rows)>;

// Gathers the page (a draft first takes timesheet hours and stores its fingerprint) and draws it;
// `before_drawing`, when given, changes the view record and the grid last (a refused post's
// typed boxes).
web::Response show_run(web::Request& rq, const LoadedRun& loaded,
                       const BeforeDrawing& before_drawing = nullptr);

} // namespace tw::views::runs
