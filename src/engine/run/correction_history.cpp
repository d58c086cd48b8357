#include "engine/run/correction_history.hpp"

#include <stdexcept>

namespace tw::corrections {

std::vector<EmployeeNote> employee_notes(db::Connection&, const db::Row&, std::int64_t,
                                         std::optional<dates::Date>) {
    throw std::logic_error("The employee's correction lines are not ready yet.");
}

Evidence evidence(db::Connection&, const db::Row&, const Correction&) {
    throw std::logic_error("The evidence is not ready yet.");
}

std::vector<HistoryEntry> history(db::Connection&, const db::Row&, const Correction&) {
    throw std::logic_error("The history is not ready yet.");
}

} // namespace tw::corrections
