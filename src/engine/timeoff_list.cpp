#include "engine/timeoff_list.hpp"

#include <stdexcept>

namespace tw::timeoff {

std::vector<ListedRequest> requests(db::Connection&, const db::Row&, const std::string&,
                                    std::optional<std::int64_t>, std::optional<int>) {
    throw std::logic_error("timeoff::requests is not built yet");
}

} // namespace tw::timeoff
