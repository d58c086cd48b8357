#include "engine/run_compute.hpp"

#include <stdexcept>

namespace tw::engine {

void compute_run(db::Connection&, std::int64_t, bool) {
    throw std::logic_error("compute_run is not built yet");
}

EmpExtras emp_extras(db::Connection&, std::int64_t) {
    throw std::logic_error("emp_extras is not built yet");
}

} // namespace tw::engine
