// The company's time-off requests as the time-off page lists them, each with what it holds in
// payrolls, whether it overlaps another, whether it was approved in part and, while it waits,
// the employee's balance. Call-ins are listed apart. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::timeoff {

// The balance figures of a waiting request.
struct PendingBalance {
    std::optional<double> balance; // nothing when the kind isn't tracked
    double other = 0.0;
    bool over = false;
    std::optional<double> free;
    bool over_allowed = false;
};

// One listed request: its row (every request column and the employee's first_name, last_name,
// vac_method, scheduled_hours_day, scheduled_hours_week, scheduled_days_week,
// vac_carryover_cap) and what is figured for it.
struct ListedRequest {
    db::Row row;
    double applied = 0.0;
    std::string amount_text;
    bool overlap = false;
    bool partial = false;
    std::optional<std::string> requested_text; // only when partial
    std::optional<PendingBalance> pending;     // only for a waiting request
};

// Waiting first, then approved, then the rest; each by first day and id, newest first. Empty
// `status`, no `emp_id` and no `year` (or 0) list everything.
std::vector<ListedRequest> requests(db::Connection& conn, const db::Row& company,
                                    const std::string& status = "",
                                    std::optional<std::int64_t> emp_id = std::nullopt,
                                    std::optional<int> year = std::nullopt);

// The employee of each request that waits for a decision, whatever its year (call-ins never
// wait): what a count of the waiting requests needs, with nothing figured.
std::vector<std::int64_t> waiting_employees(db::Connection& conn, std::int64_t company_id);

} // namespace tw::timeoff
