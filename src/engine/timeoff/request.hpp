// Saving a time-off request: the one way a request is made, and changed while it waits, after a
// fixed order of checks. Also the two refusals approving shares with saving: days a finished
// payroll already paid, and leave hours that would pay a paid holiday twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/quantity.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "timekeeping/base/places.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

// The request form's tick that lets time off be paid over a paid holiday, in the words the form
// shows: the refusals that ask for it quote it so.
inline constexpr const char* PAY_ANYWAY_TICK = "Pay it anyway when a paid holiday is in the dates";

// A request refused for what its Amount box holds: the page says it beside that box.
class AmountRefused : public UserError {
public:
    using UserError::UserError;
};

// A request refused for what one of its date boxes holds (`box`: "tor_start" or "tor_end"):
// the page says it beside that box.
class DateRefused : public UserError {
public:
    DateRefused(std::string box_name, const std::string& sentence)
        : UserError(sentence), box(std::move(box_name)) {}
    std::string box;
};

// A box of a request's amount in the unit it is kept in ("hours", "days", "weeks"), read as
// every such box is: at most a (leap) year of them; the dates asked for bound it more closely.
quantity::Box amount_box(const std::string& unit);

// Where a new request came from, stored with it in the same write: `source` ("" for the
// time-off page, "employee" for My pay) and who typed it.
struct Origin {
    std::string source;
    std::string recorded_by;
};

// The years before and after today's that a request's days may fall in.
constexpr int REQUEST_YEARS_BACK = 2;
constexpr int REQUEST_YEARS_AHEAD = 4;

// Saves the posted request form (`rid`: the waiting request to change; nothing makes a new one)
// for the person `who`, commits and answers the id with the warnings on it. A refusal is a
// UserError raised before anything is written (AmountRefused for the Amount box, read as every
// box of its unit is); days outside the years around `today`
// (REQUEST_YEARS_BACK, REQUEST_YEARS_AHEAD) are refused. `origin` is written on a new request
// only; a change keeps the request's own.
std::pair<std::int64_t, std::vector<std::string>>
save_request(db::Connection& conn, const db::Row& company, const Form& form,
             std::optional<std::int64_t> rid, const std::optional<users::SignedIn>& who,
             dates::Date today, const Origin& origin = {});

// The sentence refusing days from `start` to `end` that a finished payroll already paid
// (`verb`: "requested" or "approved"), worded for `audience`; nothing when no day is refused.
std::optional<std::string> final_refusal(db::Connection& conn, const db::Row& company,
                                         const db::Row& emp, dates::Date start, dates::Date end,
                                         std::string_view verb, places::Audience audience);

// The sentence refusing days from `start` to `end` that a payroll being finalized pays (`verb`:
// "approved", "recorded as a call-in"): that payroll takes what its lines hold at its claim, so
// time off added now would be paid by no payroll. Nothing when none is being finalized.
std::optional<std::string> finalizing_refusal(db::Connection& conn, const db::Row& company,
                                              const db::Row& emp, dates::Date start,
                                              dates::Date end, std::string_view verb);

// A refusal of sick or vacation hours that would also pay a paid holiday: its sentence, and the
// hours the dates take without the holiday (`sug`, in words `sug_text`) for the caller's advice.
struct Refusal {
    std::string text;
    double sug = 0.0;
    std::string sug_text;
    bool empty() const { return text.empty(); }
};
Refusal holiday_refusal(db::Connection& conn, const db::Row& company, const db::Row& emp,
                        std::string_view kind, double amount, dates::Date start, dates::Date end);

} // namespace tw::timeoff
