// A reviewed time clock import sent to the draft payroll of its period: each employee's hours of
// the payroll's live files written into their line (by week, by workweek piece, and the
// overtime by workweek), the earlier files replaced or kept, then the payroll figured again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/timeclock/exceptions.hpp"

namespace tw::timeclock {

// What sending did, for the page's message.
struct Sent {
    int employees = 0;                  // lines whose hours were written
    double hours = 0;                   // their hours in all, rounded to two places
    std::vector<std::string> added;     // employees given a line by this sending
    std::vector<std::string> replaced;  // the earlier files replaced, as the question names them
    std::vector<std::string> kept;      // employees who kept hours from a replaced file
    std::vector<std::string> timesheet; // employees whose hours worked the Timesheet had filled
    std::vector<std::string> notes;     // lines whose days another pay group already paid
    std::string not_figured; // why the payroll couldn't be figured again; the hours stand
};

// What the employee's line of payroll `run_id` holds when a file has no hours of theirs, by the
// rule sending such a file follows (schedule hours pre-filled and untouched are taken off).
HeldHours held_hours(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                     std::int64_t emp_id);

// Sends import `iid` to draft payroll `run_id`. `earlier` is the owner's answer to the question
// about earlier files ("replace" or "add"; none lets the files decide). The import is linked to
// the payroll first, and that link stays when sending is refused. Everything else is one write
// transaction that holds only while the payroll is a draft and the import pays no other payroll
// that isn't void; then the holiday rows and the figures are made again after the commit, a failure
// there coming back in `not_figured`. Throws UserError (EarlierImportChoice for the question)
// with nothing but the link written.
Sent apply_to_run(db::Connection& conn, const db::Row& company, std::int64_t iid,
                  std::int64_t run_id, const std::optional<std::string>& earlier = std::nullopt);

// "Hours for 1 employee (7.50 in all) are in the payroll. Check them, then Calculate and
// Finalize." followed by the sentences of what else sending did.
std::string sent_message(const Sent& s, std::int64_t run_id);

namespace testing {
// Called after the first checks and the link, before the write lock is taken; and inside the
// write transaction once the entries are read, before anything is written.
inline std::function<void()> before_lock, while_locked;
} // namespace testing

} // namespace tw::timeclock
