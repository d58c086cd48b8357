#include "engine/timeoff_apply.hpp"

#include <stdexcept>

namespace tw::timeoff {

db::Rows draft_runs_for(db::Connection&, std::int64_t, const std::string&, const std::string&) {
    throw std::logic_error("timeoff::draft_runs_for is not built yet");
}

Pass apply_to_run(db::Connection&, const db::Row&, std::int64_t, std::optional<std::int64_t>,
                  bool) {
    throw std::logic_error("timeoff::apply_to_run is not built yet");
}

Portion portion(const db::Row&, const db::Row&, dates::Date, dates::Date, db::Connection*,
                const db::Row*) {
    throw std::logic_error("timeoff::portion is not built yet");
}

std::map<dates::Date, double> portion_weights(db::Connection*, const db::Row&, const db::Row&,
                                              dates::Date, dates::Date) {
    throw std::logic_error("timeoff::portion_weights is not built yet");
}

bool pay_anyway_here(db::Connection&, const db::Row&, const db::Row&, dates::Date, dates::Date) {
    throw std::logic_error("timeoff::pay_anyway_here is not built yet");
}

void add_to_inputs(db::Connection&, std::int64_t, std::int64_t, std::string_view, std::string_view,
                   double) {
    throw std::logic_error("timeoff::add_to_inputs is not built yet");
}

} // namespace tw::timeoff
