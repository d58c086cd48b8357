/*
 * Loads no payroll, whatever the id, and adds no routes.
 */
#include "views/runs.hpp"

namespace tw::views::runs {

std::optional<LoadedRun> load_run(web::Request&, std::int64_t) {
    return std::nullopt;
}

void register_routes(web::Blueprint&) {}

} // namespace tw::views::runs
