// The days banks are closed: weekends and the holidays the Federal Reserve Banks observe, so a
// pay date (and later a tax deposit due date) can be moved to a day money actually moves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"

namespace tw::engine::bank_days {

using dates::Date;

struct Holiday {
    Date date;        // the day the banks are closed
    std::string name; // "New Year's Day"; "Christmas Day, observed" for a Sunday one
};

// The holidays on which the Federal Reserve Banks are closed in the calendar year, in date
// order. A holiday on Sunday closes them the Monday after; one on Saturday closes nothing (they
// stay open the Friday before).
std::vector<Holiday> holidays(int year);

// The holiday that closes the banks on d, if any.
std::optional<Holiday> holiday_on(Date d);

// Monday to Friday, not a bank holiday and not one of `extra_closed` (days a caller knows to be
// closed as well, such as an agency's own).
bool is_business_day(Date d, const std::vector<Date>& extra_closed = {});

// d itself when it is a business day, else the nearest business day before it.
Date on_or_before(Date d, const std::vector<Date>& extra_closed = {});
// d itself when it is a business day, else the nearest business day after it.
Date on_or_after(Date d, const std::vector<Date>& extra_closed = {});

// Why d is closed, as words that follow "is": "a bank holiday (New Year's Day)", "a Saturday";
// empty for a business day.
std::string closed_because(Date d, const std::vector<Date>& extra_closed = {});

} // namespace tw::engine::bank_days
