// Calculate and Finalize on the payroll page, after the boxes are saved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/run/finalize.hpp"
#include "engine/run/review.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "views/runs/runs.hpp"

namespace tw::views::runs {

// The field a Finalize posts as "1" once the person answered its question; without it the page
// asks first and nothing is finalized.
inline constexpr const char* FINALIZE_CONFIRMED_FIELD = "finalize_confirmed";

// Performs the action the draft's form asked for; answers the redirect.
web::Response run_action(web::Request& rq, const LoadedRun& loaded);

// Everyone on the payroll as (employee id, "First Last"), by last name, then first name.
std::vector<std::pair<std::int64_t, std::string>> payroll_names(db::Connection& conn,
                                                                std::int64_t run_id);

// "Ann Lee, Bo Diaz, ..." : the first five names, then " and N more" for the rest.
std::string names_text(const std::vector<std::string>& names);

namespace testing {
// Stand-ins for the modules the actions call, for tests only; an empty member calls the real one.
struct Hooks {
    std::function<void(db::Connection&, std::int64_t)> compute_run;
    std::function<std::int64_t(db::Connection&, std::int64_t, bool, const engine::AfterFiguring&)>
        finalize_run;
    std::function<std::string(db::Connection&, std::int64_t)> preview_sig;
    std::function<void(db::Connection&, std::int64_t)> forget_sig;
    std::function<engine::ReviewState(db::Connection&, std::int64_t)> review_state;
    std::function<std::vector<holidays::Occurrence>(db::Connection&, const db::Row&,
                                                    const db::Row&)>
        open_collisions;
};
Hooks& hooks();
} // namespace testing

} // namespace tw::views::runs
