// The dates the taking back of an overpayment turns on. Michigan lets an employer deduct it from
// pay only after a written notice given at least one full pay period before the first
// deduction: the day a notice counts as received, the day after which deductions may start,
// and the employee's next pay date. Only reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// One full pay period after d: 7, 14 or 16 days (weekly, biweekly, semimonthly), the same day
// of the next month (its last day when shorter) for monthly, and 7 days for anything else.
dates::Date period_after(std::string_view freq, dates::Date d);

// The pay frequency the employee is paid on: their pay group's, else the company's, else
// "weekly".
std::string frequency_for(db::Connection& conn, const db::Row& company, const db::Row& emp);

// Deductions of the overpayment may be taken on payrolls dated after this day (never on it);
// nothing while its notice isn't received. The employee is read when not given.
std::optional<std::string> first_allowed_after(db::Connection& conn, const db::Row& company,
                                               const Overpayment& op,
                                               const std::optional<db::Row>& emp = std::nullopt);

// The day a notice given by `method` on `given` (YYYY-MM-DD) counts as received: a mailed one
// `mail_days` business days later (DEFAULT_MAIL_DAYS when none), any other on the day itself;
// empty when `given` is empty. std::invalid_argument when `given` is not a date.
std::string received_date(std::string_view method, std::string_view given,
                          std::optional<int> mail_days);

// The employee's first pay date after `after`: a draft regular payroll of their pay group, else
// the group's schedule walked on from its last payroll (at most 80 periods); nothing when none
// is found.
std::optional<std::string> next_pay_date_after(db::Connection& conn, const db::Row& company,
                                               const db::Row& emp, std::string_view after,
                                               std::optional<dates::Date> today = std::nullopt);

} // namespace tw::corrections
