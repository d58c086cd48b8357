#include "output/timeoff_settings.hpp"

#include <stdexcept>

namespace tw::timeoff {

std::vector<std::string> save_settings(db::Connection&, std::int64_t, const Form&) {
    throw std::logic_error("timeoff::save_settings is not built yet");
}

} // namespace tw::timeoff
