#include "engine/finalize.hpp"

#include <stdexcept>

namespace tw::engine {

std::int64_t finalize_run(db::Connection&, std::int64_t, bool, const AfterFiguring&) {
    throw std::logic_error("finalize_run is not built yet");
}

} // namespace tw::engine
