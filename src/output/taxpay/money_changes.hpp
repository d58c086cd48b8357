// Changes of where money goes or comes from: the agencies' receiving bank numbers and the
// company's own account numbers that its files for a bank name, as the change history keeps
// them, made since the company's last such file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::taxpay {

// One change, as the history keeps it: numbers masked to their last four.
struct MoneyChange {
    std::string at, who, what, old_value, new_value;
    std::int64_t id = 0; // the change history row, whose id tells the zone `at` was written in
    bool operator==(const MoneyChange&) const = default;
};

// The changes made since the company's last file for a bank (every one when it has made none),
// oldest first, at most `limit`.
std::vector<MoneyChange> since_last_file(db::Connection& conn, std::int64_t company_id,
                                         int limit = 20);

} // namespace tw::taxpay
