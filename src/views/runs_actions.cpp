#include "views/runs_actions.hpp"

#include <stdexcept>

namespace tw::views::runs {

web::Response run_action(web::Request&, const LoadedRun&) {
    throw std::logic_error("run_action is not built yet");
}

} // namespace tw::views::runs
