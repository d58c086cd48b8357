// The second looks a saved request deserves: requests of the same employee over the same days,
// more hours than the schedule, a paid holiday inside, the balance and the sick-time law. Reads
// only; a warning never stops or undoes a save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/base/places.hpp"

namespace tw::timeoff {

// The employee's waiting and approved requests and call-ins (id, kind, start_date, end_date,
// status) whose dates meet `start`..`end`, leaving out `exclude_id`, by first day.
db::Rows overlaps(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id,
                  const std::string& start, const std::string& end,
                  std::optional<std::int64_t> exclude_id = std::nullopt);

// Who reads the warnings: the employer deciding requests, or the employee who asked on My pay,
// who is told only what concerns them (never the employer's duties or the employee settings).
enum class Reader { employer, employee };

// The warnings on request `rid` just saved, in order: overlaps, more than the schedule, a paid
// holiday inside, the balance, the sick-time law (the employer's alone). `amount` is in the
// request's unit (days for a personal day typed in hours).
std::vector<std::string> warnings(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                  std::string_view kind, double amount, std::int64_t rid,
                                  Reader reader, places::Audience audience);

} // namespace tw::timeoff
