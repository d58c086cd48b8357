// The difference between what a finished check paid and what it should have paid: the hours
// typed, the change of each kind in hours and dollars at the check's own rates, its kind (hours
// moved with no money, wages owed, an overpayment) and whether it may be saved. Only reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/correctable.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// Hours of each kind as typed; none: that kind stays as it is.
using TypedHours = std::array<std::optional<double>, 5>;

// The hours typed in the boxes of each kind (in the order of TYPES): empty leaves a kind as it
// is; commas only between thousands. Refused with a tw::UserError naming the first bad box.
TypedHours parse_hours(const std::array<std::string, 5>& typed);

// One row of the difference: an hour kind, or the regular-rate overtime or the tip top-up
// (which have no hours or rate).
struct DiffRow {
    std::string key, label;
    std::optional<double> paid, want, delta, rate;
    double dollars = 0;
};

struct Figured {
    PaidView view;
    Hours want{}, hours{}; // the hours wanted and the change, wanted less paid
    std::vector<std::string> warnings;
    std::string refusal; // why it may not be saved; empty when it may
    std::vector<DiffRow> rows;
    double total = 0;   // positive owed to the employee, negative overpaid
    double premium = 0; // the change of the overtime premium inside it
    std::string kind;   // "owed", "over" or "hours"
    // The day the hours added were worked, and the overtime hours among them: what the check's
    // carrying payroll stores for that day's workweek when it is finished. Empty: none given.
    std::string worked_on;
    double added_ot = 0;
};

// The day typed in the box of the day the hours added were worked, read by the program's date
// reader: nothing when the box is empty; refused with a tw::UserError (for beside the box) when it
// doesn't read, falls outside the check's pay period or comes after `today`.
std::optional<dates::Date> parse_worked_on(const std::string& typed, const CheckLine& line,
                                           dates::Date today);

// The sentence beside the day box when hours worked are added without the day they were worked.
inline constexpr const char* DAY_NEEDED =
    "Enter the day the hours added were worked, in the pay period of the check.";
// The same when hours worked are taken back without the day they were paid for.
inline constexpr const char* DAY_TAKEN_NEEDED =
    "Enter the day of the hours taken back, in the pay period of the check.";

// The difference the wanted hours make. Hours worked added on day `worked_on` are placed in its
// workweek: those past the threshold, with what the week's finished checks paid there, are
// overtime; hours worked added to an hourly or tipped check without the day are refused with
// DAY_NEEDED. An overpayment of a check paid in a year before `today`'s (the program's clock when
// none) is refused with `prior_year_refusal`'s sentence, before anything asks to save it.
Figured figure(db::Connection& conn, const db::Row& company, std::int64_t line_id,
               const TypedHours& wanted, std::optional<dates::Date> today = std::nullopt,
               std::optional<dates::Date> worked_on = std::nullopt);

// Why an overpayment of a check paid on `pay_date` (YYYY-MM-DD) can't be taken back when it is
// corrected on `today`: its year's W-2 is out. Empty for a check of `today`'s year.
std::string prior_year_refusal(const std::string& pay_date, dates::Date today);

// What the list of checks says beside one paid in a year before `today`'s: hours still owed
// can be paid, an overpayment can't be taken back. Empty for a check of `today`'s year.
std::string prior_year_note(const std::string& pay_date, dates::Date today);

// The 6-month limit of an overpayment of a check paid on the day (YYYY-MM-DD).
std::string deadline_for(const std::string& orig_pay_date);

} // namespace tw::corrections
