#include "engine/timeoff_warnings.hpp"

#include <stdexcept>

namespace tw::timeoff {

db::Rows overlaps(db::Connection&, std::int64_t, std::int64_t, const std::string&,
                  const std::string&, std::optional<std::int64_t>) {
    throw std::logic_error("timeoff::overlaps is not built yet");
}

std::vector<std::string> warnings(db::Connection&, const db::Row&, const db::Row&, std::string_view,
                                  double, std::int64_t) {
    throw std::logic_error("timeoff::warnings is not built yet");
}

} // namespace tw::timeoff
