// The payroll page: one handler that saves a draft's boxes, performs the chosen action and shows
// the payroll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

// The payroll and the company record it is figured with (its pay group's pay frequency).
struct LoadedRun {
    db::Row run;
    db::Row company;
};
// The current company's payroll, or nothing (the page answers 404).
std::optional<LoadedRun> load_run(web::Request& rq, std::int64_t run_id);

// One change-history row about the payroll (kind "payroll"), written after its change was
// committed.
void payroll_history(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                     const std::string& note);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::runs
