// The location hours sheet: a workbook of one workweek's Timesheet for one work location (or
// everyone), filled in at the location and read back onto the Timesheet day by day as if typed
// there. The import finds every column by its name, so the file reads back after any spreadsheet
// program and in any format the file reader takes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/dates.hpp"
#include "files/fileread.hpp"
#include "security/users.hpp"
#include "store/db.hpp"

namespace tw::hours_sheet {

// The company's work locations: distinct locations of its active employees, trimmed, sorted.
std::vector<std::string> locations(db::Connection& conn, std::int64_t company_id);

// The Timesheet field of each day column and the word of its name, in the order of a day's three
// columns.
struct Kind {
    const char* key;
    const char* label;
};
inline constexpr std::array<Kind, 3> KINDS = {
    {{"worked", "Worked"}, {"sick", "Sick"}, {"vacation", "Vacation"}}};

// A column name that names a day column: optional blanks, a date written YYYY-MM-DD, one or more
// blanks, worked, sick or vacation in any capitals, optional blanks. Blanks and digits are ASCII
// only, so a no-break space between date and word makes no day column.
struct DayColumn {
    std::string date; // as written: not yet known to be a calendar date
    std::string kind; // "worked", "sick" or "vacation"
};
std::optional<DayColumn> day_column(std::string_view name);

// The employees of `emps` at `location` (trimmed, capitals ignored), in their order; everyone
// when `location` is empty.
std::vector<db::Row> for_location(const std::vector<db::Row>& emps, std::string_view location);

// One cell of the sheet: text, or hours as a number.
using Cell = std::variant<std::string, double>;
using SheetRow = std::vector<Cell>;

// The sheet for `days` (in order, at least one): the row of column names ("Employee number",
// "Employee", "Location", then "<date> Worked", "<date> Sick", "<date> Vacation" for each day),
// then a row for each Timesheet employee of those days at `location`, filled with what the
// Timesheet holds (a zero or a day without a row is an empty cell).
std::vector<SheetRow> sheet_rows(db::Connection& conn, const db::Row& company,
                                 const std::vector<dates::Date>& days,
                                 std::string_view location = "");

// The .xlsx bytes of that sheet, on a worksheet named "Hours <first day>".
std::string workbook(db::Connection& conn, const db::Row& company,
                     const std::vector<dates::Date>& days, std::string_view location = "");

// The most an upload may hold.
inline constexpr std::uint64_t MAX_BYTES = 2097152;
inline constexpr std::int64_t MAX_ROWS = 2000;

// The table of an uploaded sheet within the limits above, or fileread::FileReadError.
fileread::Table read_table(std::string_view filename, std::string_view data);

struct Imported {
    int saved = 0;                     // days saved, one per employee, date and row
    std::vector<std::string> problems; // one line per row or day left out, in file order
    // When any day was saved: the sheet's first and last day, whose drafts were brought up to
    // date.
    std::optional<dates::Date> first, last;
};

// Puts a filled-in sheet on the Timesheet through timesheet::save_day for `who`: rows matched by
// employee number, else by "first last" name, among the employees `who` sees
// (users::scoped_employees); an empty cell leaves that value as it is. A row
// that matches no one, or more than one, and a day the Timesheet refuses become problem lines and
// the rest goes on. Refuses a file the reader can't read (fileread::FileReadError) and a file
// that is no hours sheet (UserError) before saving anything. Commits its days in one write
// transaction, then, when any were saved, brings the draft payrolls of the sheet's days up to
// date. Call it outside a transaction.
Imported import_sheet(db::Connection& conn, const db::Row& company,
                      const std::optional<users::SignedIn>& who, std::string_view filename,
                      std::string_view data);

} // namespace tw::hours_sheet
