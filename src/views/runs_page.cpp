#include "views/runs_page.hpp"

#include <stdexcept>

namespace tw::views::runs {

web::Response show_run(web::Request&, const LoadedRun&) {
    throw std::logic_error("show_run is not built yet");
}

} // namespace tw::views::runs
