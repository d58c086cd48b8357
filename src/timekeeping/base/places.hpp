// Where a sentence about time off and the Timesheet sends its reader. The owner and a payroll
// sign-in open every page these sentences name (an employee's page, Company Setup, the holiday
// rules, Corrections, the time clock); a supervisor or an employee opens none of them, so the
// same refusal or warning tells them who can put it right instead. Every such sentence a
// supervisor's pages can show is worded here, and only here (scripts/check-reader-places).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "security/users.hpp"

namespace tw::places {

// Who reads the sentence: `office` opens every named place, `outside` none of them.
enum class Audience { office, outside };

// The places the office's sentences name, each with the endpoint of its page.
extern const std::vector<std::pair<std::string, std::string>> NAMED;

// The audience of the person signed in: the office when their role opens every place of NAMED
// (nobody signed in is the program's one owner), else outside.
Audience audience(const std::optional<users::SignedIn>& who);

// "Ann's vacation isn't tracked …, then approve." `then` ends the sentence.
std::string untracked_vacation(Audience a, const std::string& first, std::string_view then);
// The warning on a request of vacation that isn't tracked.
std::string untracked_vacation_warning(Audience a);
// "… and this company doesn't allow a negative vacation balance (Company Setup)." without its end.
std::string no_negative_vacation(Audience a);
// The way out of a vacation refusal when none is left: deny, or allow a negative balance.
std::string deny_or_allow_negative(Audience a);
// How days a finished payroll already paid are put right.
std::string paid_already_fix(Audience a);
// Why an employee's usual hours of a day are none (`how`, which names the employee's page).
std::string no_hours_why(Audience a, const std::string& how);
// A personal day or birthday holiday that can't be paid for want of usual hours (`how`: why).
std::string day_kind_unpaid(Audience a, const std::string& kind_label, const std::string& how,
                            const std::string& first);
// An employee who gets no personal days.
std::string no_personal_days(Audience a, const std::string& first);
// Personal days taken in hours where the company takes them only in whole or half days; `here`
// says so of this company.
std::string personal_days_whole(Audience a, bool here);
// Personal time that can't be turned into part of a day (`how`: why).
std::string personal_time_unsplit(Audience a, const std::string& first, const std::string& how);
// Vacation kept in weeks for an employee with no weekly schedule.
std::string weeks_without_schedule(Audience a, const std::string& first);
// The birthday holiday turned off, paid with each payroll, or an employee with no birthday.
std::string birthday_off(Audience a);
std::string birthday_each_payroll(Audience a);
std::string birthday_missing(Audience a);
// Where a paid day of the Timesheet is put right.
std::string fix_a_paycheck(Audience a);
// Hours saved on the Timesheet that a payroll takes from its time clock file instead.
std::string kept_by_clock_file(Audience a, const std::string& name, std::int64_t run_id,
                               const std::string& pay_date);

} // namespace tw::places
