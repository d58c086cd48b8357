// Call-ins: days off recorded after the fact from the call-in calendar, one approved record a day
// that goes at once into the drafts covering it; their list with where each stands, and changing
// or deleting one until a finished payroll holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "security/users.hpp"
#include "store/db.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

// What recording answers: the new records' ids by day, the one success sentence, and the
// warnings (balance, not added to a draft, the sick-time law).
struct Recorded {
    std::vector<std::int64_t> ids;
    std::vector<std::string> messages;
    std::vector<std::string> warnings;
};
// Records the posted call-in form for the person `who`; a refusal is a UserError raised before
// anything is written.
Recorded save_callins(db::Connection& conn, const db::Row& company, const Form& form,
                      const std::optional<users::SignedIn>& who);

// A payroll that holds a call-in, by pay date.
struct Placement {
    std::int64_t id = 0;
    std::string status, pay_date;
};
// The payrolls that aren't void holding request `rid`, earliest pay date first.
std::vector<Placement> in_runs(db::Connection& conn, std::int64_t rid);

// One listed call-in: its row (every request column and the employee's first_name, last_name,
// scheduled_hours_day, scheduled_hours_week, scheduled_days_week, week_schedule) and where it
// stands.
struct CallinRow {
    db::Row row;
    bool locked = false; // a finished payroll holds it
    std::string where;
    std::optional<std::int64_t> run_id;
    std::string label;
    double hours = 0.0;
    std::string day;
};
// The company's call-ins that stand, by day (newest first), last name and id.
std::vector<CallinRow> callins(db::Connection& conn, const db::Row& company,
                               std::optional<int> year = std::nullopt,
                               std::optional<std::int64_t> emp_id = std::nullopt);

// Changes the hours of call-in `rid` and answers "Changed to 4 hours."; a UserError refuses.
std::string change_callin(db::Connection& conn, const db::Row& company, std::int64_t rid,
                          const std::optional<std::string>& hours,
                          const std::optional<users::SignedIn>& who);
// Deletes call-in `rid` and answers "Deleted."; a UserError refuses.
std::string delete_callin(db::Connection& conn, const db::Row& company, std::int64_t rid,
                          const std::optional<users::SignedIn>& who);
// Takes call-in `r` (its id, employee_id, kind, unit) out of every draft holding it, each draft
// figured again.
void take_out_of_drafts(db::Connection& conn, const db::Row& r);

} // namespace tw::timeoff
