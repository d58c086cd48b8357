// Building an import's time entries from its stored rows and column layout: one
// entry per row that names an employee, with the matched employee, the date,
// the punches, the paid hours and at most one problem for the owner to fix or
// approve. Nothing in a row stops the build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace tw::timeclock {

// The cell of the row at that column, trimmed; "" for a column not chosen or
// past the row's end.
std::string cell(const FileRow& row, std::optional<std::int64_t> column);
// The same of row `r` of a file's rows, read in place.
std::string cell(const Grid& rows, std::size_t r, std::optional<std::int64_t> column);

// The hours the clock printed itself: the Hours cell plus the Overtime cell (a
// blank one adds nothing). `unreadable` when a cell that isn't blank holds no
// hours; then there are no hours.
struct GivenHours {
    std::optional<double> hours;
    bool unreadable = false;
};
GivenHours given_hours(const FileRow& row, const Mapping& m);

// Whether the row's name is a total line of the report ("Total", "TOTALS:",
// "Grand total", "Subtotals - week 1"), not a shift; `name` lower-cased.
bool total_line(std::string_view name);

// Remakes every entry of the company's import `iid` from its rows with layout
// `m` and leaves it under review with no approvals, all in one write
// transaction: a failure (an unknown company zone) leaves the former entries as
// they were. Refuses an import already in a payroll.
void build_entries(db::Connection& conn, const db::Row& company, std::int64_t iid,
                   const Mapping& m);

} // namespace tw::timeclock
