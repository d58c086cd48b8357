// The installments of owners' estimated tax that are overdue or due soon: those of one estimate,
// and those of every active owner of a company for the Dashboard, in due-date order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/owners/estimate.hpp"
#include "store/db.hpp"

namespace tw::selfemp {

// An installment is no longer reminded of once it is overdue by this many days.
inline constexpr int REMINDED_OVERDUE_DAYS = 400;

// The Dashboard's window when a profile gives none.
inline constexpr int DEFAULT_REMIND_DAYS = 30;

// A copy of one schedule row with how far off it is and, on the Dashboard, whose it is.
struct Reminder {
    Installment row;
    int days = 0;       // from today to the due date; negative once it has passed
    std::string status; // "overdue" below 0 days, else "due_soon"
    std::int64_t owner_id = 0;
    std::string owner_name;
    std::string agency_label;
};

// The estimate's installments that need paying (the agency needs payments, more than half a
// cent still due) and fall due within `window_days` of `today`, or are overdue by less than
// REMINDED_OVERDUE_DAYS, in schedule order.
std::vector<Reminder> reminders(const Estimate& est, dates::Date today,
                                int window_days = DEFAULT_REMIND_DAYS);

// The reminders of every active owner of the company whose tax year is this year or last,
// each owner's own window, sorted by due date (owners in list order, then schedule order, on one
// date). An owner whose estimate can't be figured is left out; the others are still reminded.
std::vector<Reminder> dashboard_reminders(db::Connection& conn, std::int64_t company_id,
                                          dates::Date today);

} // namespace tw::selfemp
