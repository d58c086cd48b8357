// Time-off requests: their kinds, and what of them was applied to a payroll.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::timeoff {

// The kind of a request for unpaid absence.
inline const std::string UNPAID = "unpaid";

// The kinds of request in order, each with the words people read.
inline constexpr std::array<std::pair<const char*, const char*>, 5> KINDS = {{
    {"vacation", "Vacation"},
    {"sick", "Sick time"},
    {"floating", "Personal day"},
    {"birthday", "Birthday holiday"},
    {"unpaid", "Unpaid absence"},
}};

// One request's share put on a payroll, in the request's own unit ("hours", "days", "weeks").
struct Applied {
    double amount = 0.0;
    std::string unit = "hours";
};

// What of an employee's requests of one kind was applied to a payroll, in the order applied.
// An empty unit reads as "hours"; an amount that is not a finite number is left out, so one bad
// row never stops the payroll that reads it.
std::vector<Applied> applied_to_run(db::Connection& conn, std::int64_t run_id,
                                    std::int64_t employee_id, const std::string& kind);

// The days a request from `start` to `end` counts: those whose weekday (0 Monday to 6 Sunday) is
// one of the company's time-off weekdays (`tor_weekdays`; Monday to Friday when none is valid),
// or every date when none of them is one.
std::vector<dates::Date> counted_days(const db::Row& company, dates::Date start, dates::Date end);

} // namespace tw::timeoff
