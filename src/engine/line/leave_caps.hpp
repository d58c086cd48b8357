// The most time off one payroll may pay (no more vacation weeks than the period's weeks, no more
// sick, vacation and holiday hours than the scheduled hours of the period), each breach a text
// that holds the payroll, and the closing of the line's blocking: every blocking text shown as a
// warning and all of them joined into the line's one blocking text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "engine/line/state.hpp"

namespace tw::engine {

// What the limits weigh for one line.
struct LeaveCapFacts {
    PeriodCap cap;
    std::string who; // the employee's name as the texts write it
    bool in_weeks = false;
    double vac_weeks_used = 0;
    double vac_pay_hours = 0;
    std::string vacation_unit; // as typed on the line: "hours", "days" or "weeks"
    double vacation_weeks = 0; // weeks typed on the line
    double sick_hours = 0;
    double holiday_hours = 0; // on the line
    std::optional<HolidayOverlap> hol_chk;
};

// Whether the texts compare the cap's hours: only leave of more than 0.005 hours can be over
// them.
bool cap_hours_asked(const LeaveCapFacts& f);

// The texts for leave over what this payroll may pay (empty when it all fits). `names` gives the
// holidays paid on the line, asked only when a text names them.
std::vector<std::string> leave_cap_texts(const LeaveCapFacts& f,
                                         const std::function<std::string()>& names = {});

// The line's one blocking text: the vacation over-balance text, then every blocking text of the
// line, the empty ones left out, joined by one blank.
std::string join_block(const std::string& vacation_block, const std::vector<std::string>& blocks);

// The step: the limits (not on a bonus payroll or a final paycheck), then the closing.
void leave_limits_and_block(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine
