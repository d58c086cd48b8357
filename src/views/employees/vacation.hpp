// The employee page's vacation accrual and work schedule fields: their two steps of the save,
// the vacation card's help record, and the weekly schedule card.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "timekeeping/base/schedule.hpp"
#include "views/employees/save.hpp"

namespace tw::views::employees {

// The accrual methods as (key, label) in the order the page lists them.
const std::vector<std::pair<std::string, std::string>>& VAC_METHOD_LABELS();
// Method key to the unit words beside the Accrual amount box; a method is valid when listed here.
const std::vector<std::pair<std::string, std::string>>& VAC_UNITS();

// Save steps: the vacation method, rate, seniority steps and weeks-average fields; then the Work
// days ticks and the weekly schedule with the older columns that follow it.
void vacation_fields(Save& s);
void schedule_fields(Save& s);

// The page's keys `vac`, `sched_week`, `sched_names` and `sched_kinds` for the record shown.
json vacation_context(web::Request& rq, const json& rec);

// The vacation card's help record for a company (none allowed): unit words and examples that
// follow its pay frequency, the company's averaging and step-up defaults.
json vac_help(const db::Row* company);
// The Accrual amount box: what was typed, or the stored rate ("1/N" for a per-hour rate).
std::string rate_text(const json& value, const std::string& method);
// For a per-hour rate, the N of "1 hour for every N hours worked"; else "".
std::string per_hours_text(const json& value, const std::string& method);
// The Work days ticks of a form ("emp_day_0".."emp_day_6") as stored text ("0,1,2,3,4").
std::string form_work_days(const web::MultiDict& form);

} // namespace tw::views::employees
