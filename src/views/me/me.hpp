// My pay: the pages of an employee sign-in, kept to that one employee record: its finished
// paychecks and year-to-date pay, its pay stubs, the W-2s of its finished years, its leave
// balances, and its own time-off requests, asked for and, while they wait, cancelled. Every
// lookup goes by the sign-in's own employee id; nothing the browser posts names the employee.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::me {

// One finished paycheck as the list shows it.
struct Paycheck {
    std::int64_t id = 0; // the pay line
    std::int64_t run_id = 0;
    double gross = 0, net = 0, total_taxes = 0, total_deductions = 0;
    std::string pay_date, period_start, period_end;
    std::string run_type; // "regular" when the payroll has none
};

// The employee's paychecks of finished payrolls, newest pay date first (the higher line first
// on one date); the old program's checks brought in as past payrolls are left out. `limit` 0
// lists them all.
std::vector<Paycheck> my_lines(db::Connection& conn, std::int64_t employee_id,
                               std::size_t limit = 0);

// The years whose W-2 the employee may open, newest first: years before `today`'s with a
// finished paycheck of the employee (of any kind) and no draft payroll of the company dated in
// them.
std::vector<int> w2_years(db::Connection& conn, std::int64_t company_id, std::int64_t employee_id,
                          const std::string& today);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::me
