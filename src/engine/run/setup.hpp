// Creating a payroll run: the draft row, a line for every employee who belongs on it, the hours
// filled in the way the user chose, then the steps that rework them in a fixed order (days paid
// in another pay group, holiday rows, room for paid leave, the Timesheet).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "store/db.hpp"

namespace tw::engine {

// Stand-ins tests may put in place of the steps of creating a payroll that live in their own
// modules; an empty member runs the real step.
struct RunSetupHooks {
    // Copies hours and tips from the group's last finished regular payroll onto the new lines;
    // runs inside the creating transaction and must not commit.
    std::function<void(db::Connection&, const db::Row& company, std::int64_t run_id)>
        copy_last_payroll;
    // Handles employees whose days of the period another pay group already paid; told how the
    // hours were filled in (nothing: each employee's schedule; else hours a week). Commits its
    // own work.
    std::function<void(db::Connection&, const db::Row& company, std::int64_t run_id,
                       std::optional<double> per_week)>
        apply_paid_elsewhere;
};
RunSetupHooks& run_setup_hooks();

// The draft was made and committed (with its change-history row) but a later step of filling it
// in failed; the draft stays, and the caller learns its id.
class RunSetupIncomplete : public UserError {
public:
    RunSetupIncomplete(std::int64_t run_id, const std::string& cause);
    std::int64_t run_id() const { return run_id_; }
    const std::string& cause() const { return cause_; }

private:
    std::int64_t run_id_;
    std::string cause_;
};

struct NewRun {
    std::int64_t company_id = 0;
    std::string period_start, period_end, pay_date; // YYYY-MM-DD, checked by the page
    double defaults_hours = 0.0;                    // hours a week for everyone; 0 = none
    bool use_schedule = false;                      // each employee's own schedule instead
    std::string run_type = "regular";               // "regular" or "bonus"
    std::optional<std::int64_t> pay_group_id = 0;   // nothing: a bonus for every employee
    bool copy_last = false;                         // hours as on the group's last payroll
    // A draft of the company this payroll takes the place of: deleted in the same transaction
    // that makes the new one, so a failure keeps it, and no "created" history row is written
    // (the caller records the replacement).
    std::optional<std::int64_t> replace_draft;
    // The New payroll form's one-time token (store/form_token.hpp), claimed in the transaction
    // that makes the draft: a form sent twice throws form_token::SentTwice and makes nothing.
    std::optional<std::string> once_token;
};

// The draft to be replaced was no longer a draft of the company (finalized or deleted meanwhile,
// or a Void & correct copy); nothing was changed.
class DraftNotReplaceable : public UserError {
public:
    using UserError::UserError;
};

// The steps that rework a draft's lines once they are on it, in a fixed order: days paid in
// another pay group (told how the hours were filled in: nothing, each employee's schedule; else
// hours a week), the holiday rows when the company adds them, room for paid leave in pre-filled
// hours, the Timesheet. Each commits its own work; `company` is the record the payroll is
// figured with. Answers the notes of days paid elsewhere, in order.
std::vector<std::string> rework_lines(db::Connection& conn, const db::Row& company,
                                      std::int64_t run_id, std::optional<double> per_week);

// Makes the draft payroll and answers its id. Refuses to run inside an open transaction (it
// commits its own work). A draft already open for the same period, type and group is refused
// rather than made twice; a form sent twice is form_token::SentTwice. A failure after the draft
// was committed is RunSetupIncomplete.
std::int64_t create_run(db::Connection& conn, const NewRun& args);

} // namespace tw::engine
