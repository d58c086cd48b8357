#include "engine/void_run.hpp"

#include <stdexcept>

namespace tw::engine {

void void_run(db::Connection&, std::int64_t, const std::string&) {
    throw std::logic_error("void_run is not built yet");
}

std::int64_t correct_run(db::Connection&, std::int64_t) {
    throw std::logic_error("correct_run is not built yet");
}

} // namespace tw::engine
