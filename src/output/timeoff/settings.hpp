// The company's time-off settings: the weekdays that count, approving over the balance, adding
// approved time off by itself, e-mailing decisions, and where the Who's off e-mails go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

// The refusals, each about one field of the form: the weekday ticks (tor_day_0 to tor_day_6)
// or the Who's off address (whosoff_email).
inline constexpr const char* NO_DAY_COUNTS = "Tick at least one day that counts for time off.";
inline constexpr const char* BAD_WHOSOFF_EMAIL =
    "The email address for Who's off doesn't look right (it should be like office@example.com).";
inline constexpr const char* NO_WHOSOFF_EMAIL =
    "Type the email address for Who's off, or untick its emails.";

// Stores the posted settings, with a change-history row (kind "settings") for each column it
// changed, and commits, answering nothing; or answers the one sentence saying why nothing was
// stored. A history that can't be written never stops the save.
std::vector<std::string> save_settings(db::Connection& conn, std::int64_t company_id,
                                       const Form& form);

} // namespace tw::timeoff
