// Whether an employee is paid for one paid day off: hire and termination dates, the new-hire
// waiting period, normal workdays, and the scheduled workday before and after as approved time
// off and the time clock show it. Reads only.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/holidays/holidays.hpp"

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

// How far around a period the test of the workdays next to a holiday looks.
inline constexpr std::chrono::days NEAR_PERIOD{14};

// A paid day off as one employee is paid it: the holiday's name (two on one day joined by
// "and"), whether the payroll pays it to them, and when it doesn't, the eligibility sentence why.
struct DayOffNote {
    std::string name;
    bool paid = true;
    std::string why;
};
// The occurrences a day-off note needs for `first`..`last`: those from 14 days before to 14 days
// after, as the test of the workdays around a holiday looks that far.
std::vector<Occurrence> occurrences_near(db::Connection& conn, const db::Row& company,
                                         dates::Date first, dates::Date last);
// The company's paid days off observed from `first` to `last` (YYYY-MM-DD keys) as the employee
// is paid them, from `near` (occurrences_near of the same days). Reads only.
std::map<std::string, DayOffNote> days_off_for(db::Connection& conn, const db::Row& company,
                                               const db::Row& emp,
                                               const std::vector<Occurrence>& near,
                                               dates::Date first, dates::Date last);

} // namespace tw::holidays
