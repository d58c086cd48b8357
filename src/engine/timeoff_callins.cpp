#include "engine/timeoff_callins.hpp"

#include <stdexcept>

namespace tw::timeoff {

Recorded save_callins(db::Connection&, const db::Row&, const Form&,
                      const std::optional<users::SignedIn>&) {
    throw std::logic_error("timeoff::save_callins is not built yet");
}

std::vector<Placement> in_runs(db::Connection&, std::int64_t) {
    throw std::logic_error("timeoff::in_runs is not built yet");
}

std::vector<CallinRow> callins(db::Connection&, const db::Row&, std::optional<int>,
                               std::optional<std::int64_t>) {
    throw std::logic_error("timeoff::callins is not built yet");
}

std::string change_callin(db::Connection&, const db::Row&, std::int64_t,
                          const std::optional<std::string>&,
                          const std::optional<users::SignedIn>&) {
    throw std::logic_error("timeoff::change_callin is not built yet");
}

std::string delete_callin(db::Connection&, const db::Row&, std::int64_t,
                          const std::optional<users::SignedIn>&) {
    throw std::logic_error("timeoff::delete_callin is not built yet");
}

void take_out_of_drafts(db::Connection&, const db::Row&) {
    throw std::logic_error("timeoff::take_out_of_drafts is not built yet");
}

} // namespace tw::timeoff
