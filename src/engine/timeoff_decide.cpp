#include "engine/timeoff_decide.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace tw::timeoff {

std::string decide(db::Connection&, const db::Row&, std::int64_t, std::string_view,
                   const DecisionForm&, const std::optional<users::SignedIn>&, const Notifier&) {
    throw std::logic_error("timeoff::decide is not built yet");
}

std::string not_added_text(std::int64_t run_id, const std::string& error) {
    std::string reason = error;
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return fmt::format("Recorded, but not added to draft #{}: {}. Fix that, then use Add approved "
                       "time off on the payroll.",
                       run_id, reason);
}

std::string not_figured_text(std::int64_t run_id, const std::string& error) {
    std::string reason = error;
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return fmt::format("Added to draft #{}, but it could not be figured again: {}.", run_id,
                       reason);
}

} // namespace tw::timeoff
