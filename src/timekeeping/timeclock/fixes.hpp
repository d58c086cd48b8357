// The owner's corrections of an import's entries under review: leaving rows out
// and putting them back, giving a row its employee, correcting its date,
// punches or hours, picking the reading of a shift across the autumn change,
// and adding a row the file lacks. Each records who and when, and each is one
// write transaction that holds only while the import pays no payroll (under review, or
// replaced by a later file).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace tw::timeclock {

// The submitted form of a fix: field name to text; a field that wasn't sent is
// absent.
using FixForm = std::map<std::string, std::string, std::less<>>;

// Carries out one request on entry `entry_id` of the company's import `iid`
// ("action": "exclude", "include", "exclude_employee", "dst_choose", else a
// fix) and answers the sentence the page shows. Throws UserError with the
// sentence when it can't be done (also for a date typed anew that date_refusal refuses); nothing is
// changed then, except a label the owner asked to remember. A change of the row's employee, date,
// times or hours takes back the approvals of that row's exceptions in the same commit.
std::string fix_entry(db::Connection& conn, const db::Row& company, std::int64_t iid,
                      std::int64_t entry_id, const FixForm& form);

// Adds a row typed by the owner: the employee, the work date (YYYY-MM-DD) and
// the hours, marked fixed. Hours must be finite and not negative, the date one date_refusal
// lets stand.
void add_entry(db::Connection& conn, const db::Row& company, std::int64_t iid, std::int64_t emp_id,
               std::string_view work_date, double hours, std::string_view note = "");

// The sentence refusing a date typed for a row of the import `imp` (a fix or an added row): a
// day outside its pay period, or, for an import without one, outside the years a typed date may
// have. Nothing when the day may stand.
std::optional<std::string> date_refusal(const Import& imp, dates::Date day);

// Whether an exception key names the entry (the row kinds and duplicates), so
// an approval of it no longer holds once the row changes.
bool key_names_entry(std::string_view key, std::int64_t entry_id);

} // namespace tw::timeclock
