// Which earlier time clock files of a payroll a new file replaces, which it is added beside, and
// which the owner must decide on: every hour worked is paid once, so a file sent again must not
// count twice, and a second clock's file must not push out the first's. Reads only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/workweeks/shares.hpp"

namespace tw::timeclock {

// The earlier applied imports of a payroll (their time_imports columns, the file's stored rows
// left out), each list in ascending id order: those the new file replaces, and those the owner
// must decide on. An applied import of the payroll in neither list stays beside the new file.
struct EarlierFiles {
    std::vector<db::Row> replace, ask;
    // For each file of `ask`, in its order, the employees and days it shares with the new file.
    std::vector<std::string> shared;
    // When there is a question: the hours the payroll keeps with each answer.
    std::string keeps;
};

// `imp` is the file being sent (its id, source_name and file_name are used). Its own id is never
// an earlier file of itself. Two files are from the same clock when their layout names match
// (trimmed, any case), or, when neither has a layout, their file names do. A file sent again
// replaces an earlier one of the same clock only when it has every employee of it and their
// punches overlap on every day both have, unless it both leaves out days of the earlier file and
// brings days of its own (a later stretch, whose replacing would drop hours); an overlap seen only
// through rows of total hours (which can't be told apart) is put to the owner instead. A file of
// another clock is added beside, its punches counted once, unless a day of an employee both files
// have holds a row of total hours in either: those can't be counted once, so the owner is asked
// whatever the clocks are called.
EarlierFiles earlier_imports(db::Connection& conn, std::int64_t company_id, const Import& imp,
                             std::int64_t run_id);

// The employees of an import's rows that are not left out.
std::set<std::int64_t> emps_of(db::Connection& conn, std::int64_t iid);

// One row's real span; none for a row without both punches (total hours only).
using Span = std::optional<std::pair<Moment, Moment>>;
// An import's rows that are not left out: employee, then work date, then the day's spans.
using PunchMap = std::map<std::int64_t, std::map<std::string, std::vector<Span>>>;
PunchMap punches(db::Connection& conn, std::int64_t iid);

} // namespace tw::timeclock
