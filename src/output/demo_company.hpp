// The demo company a new user practises on: a made-up Michigan bakery with three hourly people
// and a year of weekly payrolls, each made, filled in and finished through the same operations
// as a user's payroll, so every figure of it is a real figure of the made-up business. Built at
// the first unlock and on the owner's reset. It sits above the engine because it also makes the
// corrected payroll's direct-deposit file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/twister.hpp"
#include "store/db.hpp"

namespace tw::seed {

inline constexpr const char* DEMO_NAME = "DEMO - Cedar Hollow Ovens LLC";
// The last pay date of a build when none is given: a fixed date, never today's.
inline constexpr const char* DEFAULT_THROUGH = "2026-10-16";
// The demo's paid holidays; a payroll whose period holds one pays 8 hours for it.
inline const std::vector<std::string> HOLIDAYS_2026 = {"2026-01-01", "2026-05-25", "2026-07-03",
                                                       "2026-09-07"};

// Sick, vacation and worked hours of one person in one payroll.
struct WeekHours {
    double sick = 0, vacation = 0, worked = 0;
};

// One person's hours of one payroll, drawn from `gen` in a fixed order that never depends on the
// balances (they only decide what of a drawn sick day or vacation is paid), so every build draws
// the same numbers. Person 1 (the second) draws a second worked-hours pick that replaces the
// first.
WeekHours draw_hours(twister::Generator& gen, int index, double sick_balance,
                     double vacation_balance, double holiday_hours);

// Called before each weekly payroll is finished with its pay date (a failure it throws ends the
// build there, as any other error would); empty in normal use.
using BeforeFinalize = std::function<void(const std::string& pay_date)>;

// Builds the whole demo company on `conn` step by step, committing as it goes (each payroll is
// finished on its own, so this must never run inside a db::Transaction); answers its id. Any
// error propagates, leaving what was committed before it.
std::int64_t create_demo_company(db::Connection& conn,
                                 std::optional<dates::Date> through = std::nullopt,
                                 const BeforeFinalize& before_finalize = {});

// After a failed build at unlock: deletes every demo company; never throws (a failure is
// logged and the rest stay).
void remove_partial_demo(db::Connection& conn);

// Throws every demo company away and builds a fresh one; answers its id. When the build fails,
// the half-made new company is deleted and the old demo companies are kept, and the error
// reaches the caller.
std::int64_t reset_demo(db::Connection& conn, const BeforeFinalize& before_finalize = {});

} // namespace tw::seed
