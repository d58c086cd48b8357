#include "engine/run/correction_lists.hpp"

#include <stdexcept>

namespace tw::corrections {

std::vector<Record> all_records(db::Connection&, const db::Row&, std::optional<dates::Date>) {
    throw std::logic_error("The correction lists are not ready yet.");
}

Lists lists(db::Connection&, const db::Row&, std::optional<dates::Date>) {
    throw std::logic_error("The correction lists are not ready yet.");
}

} // namespace tw::corrections
