// Three read-only views over the corrections of finished paychecks: the short lines the
// employee page shows for those still under way, what the employer weighs a dispute with (the
// hours the check paid, the punches and time off of its period), and everything that happened
// to one correction and its overpayment, oldest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// One line of the employee page, about the correction `id`.
struct EmployeeNote {
    std::int64_t id = 0;
    std::string text; // "Owes $18.00 back (check #1234), next deduction 4/10"
};
// The lines of the employee's open corrections in the company, oldest first; none without the
// correction tables.
std::vector<EmployeeNote> employee_notes(db::Connection& conn, const db::Row& company,
                                         std::int64_t emp_id,
                                         std::optional<dates::Date> today = std::nullopt);

// One time-clock row of the period examined.
struct Punch {
    std::string work_date, time_in, time_out;
    double hours = 0;
    bool fixed = false, excluded = false;
    std::string note, fixed_by, fixed_at, raw_text;
    std::string file_name, imported_at, import_status; // the import it came from
    std::optional<std::int64_t> run_id;                // the payroll the import was applied to
};

// One time-off request or call-in overlapping the period.
struct TimeOffRow {
    std::string kind, start_date, end_date;
    double amount = 0;
    std::string unit, status, source, note, recorded_by, created_at;
};

struct Evidence {
    std::string period_start, period_end; // YYYY-MM-DD, the corrected check's period
    std::vector<Punch> punches;           // by work date, then time in
    std::vector<TimeOffRow> timeoff;      // by start date
    std::optional<Hours> hours;           // what the check paid by type; none when its line is gone
};
Evidence evidence(db::Connection& conn, const db::Row& company, const Correction& c);

// One entry of a correction's history.
struct HistoryEntry {
    std::string when; // the company's local time "YYYY-MM-DD HH:MM:SS", or a pay date
    std::string who, what;
};
// The changes recorded about the correction and its overpayment and the payrolls that carried
// them, oldest first, every time on the company's clock.
std::vector<HistoryEntry> history(db::Connection& conn, const db::Row& company,
                                  const Correction& c);

} // namespace tw::corrections
