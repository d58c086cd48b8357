#include "engine/timeoff_request.hpp"

#include <stdexcept>

namespace tw::timeoff {

std::pair<std::int64_t, std::vector<std::string>>
save_request(db::Connection&, const db::Row&, const Form&, std::optional<std::int64_t>,
             const std::optional<users::SignedIn>&) {
    throw std::logic_error("timeoff::save_request is not built yet");
}

std::optional<std::string> final_refusal(db::Connection&, const db::Row&, const db::Row&,
                                         dates::Date, dates::Date, std::string_view) {
    throw std::logic_error("timeoff::final_refusal is not built yet");
}

Refusal holiday_refusal(db::Connection&, const db::Row&, const db::Row&, std::string_view, double,
                        dates::Date, dates::Date) {
    throw std::logic_error("timeoff::holiday_refusal is not built yet");
}

} // namespace tw::timeoff
