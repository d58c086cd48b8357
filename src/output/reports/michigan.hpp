// The employer's Michigan withholding returns as worksheets: Form 5080 (the withholding part of
// the sales, use and withholding return) for a month or a quarter, and Form 5081 (the annual
// reconciliation), each with the figures the official-forms filler writes on the agency's form.
// Every company of the EIN counts together; only finished pay and pay before this program, by
// pay date. Each worksheet reads one state of the database and writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/figures/record.hpp"
#include "output/figures/scope.hpp"
#include "store/db.hpp"

namespace tw::reports {

// Form 5080 for `month` (1 to 12) of `year`, or, when `month` is 0, for `quarter` (1 to 4).
// std::invalid_argument for a month or quarter outside those. The form map holds year, month
// and quarter (one of them null), mi_tax, paid ([amount, count]) and paid_unknown; and
// paid_by_quarter, true, for a month whose quarter's pay before this program was typed for the
// quarter as a whole, whose balance is not told (paid_unknown too).
Report mi5080(db::Connection& conn, const db::Row& company, int year, int month = 0,
              int quarter = 0);

// Form 5081 for `year`. The form map holds year, state_wages, mi_tax, monthly_total, w2_count,
// paid ([amount, count]) and paid_unknown.
Report mi5081(db::Connection& conn, const db::Row& company, int year);

// Michigan withholding already paid for return periods (period keys, prior::mi_key): the
// payments logged in Tax Payments under exactly these keys and the amounts entered as paid by
// the earlier provider, over the scope's companies; (amount to the cent, how many payments).
// No keys give (0, 0).
std::pair<double, std::int64_t> mi_paid(db::Connection& conn, const Scope& company_ids,
                                        const std::vector<std::string>& period_keys);

// The keys whose payments make up what was paid for one return period: a month's own key; a
// quarter's key and its three months' keys (a quarterly filer may have logged by month).
std::vector<std::string> paid_keys(const std::string& period_key);

// Whether what the earlier provider paid for the period (a month or quarter key) can't be
// known: a company of the scope has pay before this program in it and nothing entered covers it
// (prior::mi_paid_missing), or, for a month, only its quarter's amount is entered, which says
// nothing of the month's share.
bool paid_unknown(db::Connection& conn, const Scope& company_ids, const std::string& period_key);

// The day of the month the Michigan withholding return and the UIA report fall due (the agency
// details' mi_due_day and uia_due_day; 20 and 25 when empty). Either one that is not a whole
// number from 1 to 28 gives both defaults.
std::pair<int, int> due_days(db::Connection& conn);
// The same from the agency details already read (taxpay::facts).
std::pair<int, int> due_days(const std::map<std::string, std::string>& facts);

// A day number with its English ending: "1st", "12th", "22nd".
std::string ordinal(std::int64_t n);

// When a monthly or quarterly return of a period whose last month is (`year`, `last_month`) is
// due, on the company's agency details: the day of the next month its agency sets, moved past a
// weekend or legal holiday, as a sentence's start: "Due 10/26/2026 (the 25th of the month after
// the quarter ends, moved to the next business day)". `uia` picks the UIA report's day over the
// Michigan return's; `after` names the month ("the month after the quarter ends", "the next
// month").
std::string due_after(db::Connection& conn, int year, int last_month, bool uia,
                      std::string_view after);

} // namespace tw::reports
