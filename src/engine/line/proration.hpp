// A salary cut for a partial pay period: the scheduled workdays a salaried line pays for out of
// those of the period (a hire or termination inside it, days already paid by another pay
// group), the Company Setup switch that pays the full salary instead, each workweek's share of
// a prorated salary, and the short date texts of its reasons. Reads only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "engine/line/state.hpp"
#include "store/db.hpp"

namespace tw::engine {

// Company Setup's "Pay the full salary in a partial pay period": the stored value read as a
// whole number, on when not 0. A missing company or a value that is no whole number is off.
bool salary_full_partial(const db::Row* company);

// "11/02/2026 to 11/04/2026 and 11/09/2026": a one-day range is its date alone.
std::string date_ranges_text(const std::vector<Piece>& ranges);

// The proration of a salaried line, or nothing when the full salary is paid (a bonus payroll,
// an hourly employee, the company switch on, or every scheduled workday paid for). `paid_other`
// is the employee's days of the period paid by another pay group, or nullptr when none were;
// `inp` may be nullptr (no 'Pay full salary this time' box). A period date that is no date, or
// a salary or box that is no number, throws std::invalid_argument.
std::optional<SalaryProration> salary_proration(const db::Row& company, const db::Row& run,
                                                const db::Row& emp, const db::Row* inp,
                                                const PaidElsewhere* paid_other);

// The same, looking up the days paid by another pay group (nothing is looked up for a payroll
// without an id, such as the paycheck calculator's).
std::optional<SalaryProration> salary_proration(db::Connection& conn, const db::Row& company,
                                                const db::Row& run, const db::Row& emp,
                                                const db::Row* inp);

// Per row starting on each of `starts` (ISO text, first ten characters read), the share of its
// scheduled workdays the employee was employed, to 6 places; 1.0 for a row without a scheduled
// workday. A row ends 6 days after its start, at the next start, or at the period end `pe`.
std::vector<double> salary_week_coverage(const SalaryProration& pr,
                                         const std::vector<std::string>& starts, Date pe);

} // namespace tw::engine
