// The company's time-off settings: the weekdays that count, approving over the balance, adding
// approved time off by itself, e-mailing decisions, and where the Who's off e-mails go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/timeoff.hpp"

namespace tw::timeoff {

// Stores the posted settings and commits, answering nothing; or answers the one sentence saying
// why nothing was stored.
std::vector<std::string> save_settings(db::Connection& conn, std::int64_t company_id,
                                       const Form& form);

} // namespace tw::timeoff
