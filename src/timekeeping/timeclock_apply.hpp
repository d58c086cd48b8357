// What putting an import's hours into a payroll shares with the import's exceptions: the hours an
// entry's punches give, the company's paid days off in a period, and the pay group of the
// payroll an import is for.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "store/db.hpp"
#include "timekeeping/timeclock_imports.hpp"

namespace tw::timeclock {

// The paid hours the entry's two punches give on its work date with the company's rounding and
// unpaid break; none when a punch or the date is missing or unreadable, or the company's zone is
// unknown. Never throws.
std::optional<double> punch_hours(const db::Row& company, const Entry& e);

// The company's paid days off from `ps` to `pe` (YYYY-MM-DD), observed date to the holiday's
// name; empty when the holidays can't be read. Never throws.
std::map<std::string, std::string> paid_holidays(db::Connection& conn, const db::Row& company,
                                                 const std::string& ps, const std::string& pe);

// A stored pay group id: a whole number, else the main group (0).
std::int64_t group_id_of(const db::Value& v);

// The pay group a payroll row (pay_group_id, run_type) pays: its pay_group_id; when empty, none
// (every employee) for a bonus payroll and the main group (0) otherwise.
std::optional<std::int64_t> run_pay_group(const db::Row& run);

// The pay group of the payroll the import is for: none without a payroll, or for a payroll of
// every employee.
std::optional<std::int64_t> import_group(db::Connection& conn, const Import& imp);

} // namespace tw::timeclock
