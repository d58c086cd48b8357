// The money one payroll needs and when: net pay in the payroll account by the pay date, then
// the taxes to deposit and the deductions to send on. Reads only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::cashneed {

// One row: its group ("payday", "tax" or "ded"), what it is, the amount, the due date
// (YYYY-MM-DD, or empty where none is known) and who is paid and how.
struct CashRow {
    std::string group, what;
    double amount = 0.0;
    std::string due, note;
};

struct CashNeed {
    std::vector<CashRow> rows;
    double payday_total = 0.0; // net pay needed in the payroll account by the pay date
    double later_total = 0.0;  // taxes and deductions sent later
    double total = 0.0;
    double net = 0.0, tips_cash = 0.0, gross = 0.0;
    // The taxes withheld and matched, as the rows above hold them: the federal deposit, Michigan
    // and the cities' income tax.
    double federal = 0.0, mi_tax = 0.0, city_tax = 0.0;
};

// The cash rows and totals of the payroll `run` (its payroll_runs row). Tax due dates are left
// empty: Tax Payments owns the deposit calendar.
CashNeed build(db::Connection& conn, const db::Row& company, const db::Row& run);

// Money text: "$1,234,567.89", "$-1,234.50", "$0.00" (rounded to cents first).
std::string money(double v);

} // namespace tw::cashneed
