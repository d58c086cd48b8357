// Whether an employee is paid for one paid day off: hire and termination dates, the new-hire
// waiting period, normal workdays, and the scheduled workday before and after as approved time
// off and the time clock show it. Reads only.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/holidays.hpp"

namespace tw::holidays {

// The answer for one employee and one day off; flag "review" asks the preparer to look.
struct Eligibility {
    bool eligible = true;
    std::string reason; // one sentence, empty when there is nothing to say
    std::string flag;   // "review" or empty
    bool operator==(const Eligibility&) const = default;
};

// Whether the employee is paid for the occurrence's day off. `off_dates` are the company's other
// paid days off near it, which are nobody's scheduled workday.
Eligibility eligibility(db::Connection& conn, const db::Row& company, const db::Row& emp,
                        const Occurrence& o, const std::set<dates::Date>& off_dates);

enum class Worked { yes, no, unknown };

// Whether the employee worked the date, from approved time off and the time clock; unknown when
// nothing tells.
Worked worked_on(db::Connection& conn, const db::Row& company, const db::Row& emp, dates::Date d);

// The scheduled workday before (step -1) or after (step +1) `d`: the first of the next 14 days
// that is one of `workdays` and not a day off; the 14th day when none is.
dates::Date adjacent_workday(dates::Date d, int step, const std::set<int>& workdays,
                             const std::set<dates::Date>& off_dates);

} // namespace tw::holidays
