// The help of the time clock pages: importing a clock's file, its columns, the review with its
// fixes and added rows, the daylight-saving question, and the built-in time clock.
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Gathers the help for two ways of getting punches, a clock's exported file and the built-in
// clock, in one list. The prefix keeps them apart: timeclock. for the import, its columns and its
// review, clock. for the office's side of the built-in clock, and clockpage. for the page where
// employees punch. That matters because names after the dot recur: timeclock.kind is a bulk
// approval while clock.kind is in or out, and clock.pin sets a PIN while clockpage.pin is where it
// is typed. The numeric settings for rounding, breaks and flags are in time_keeping(), not here.
Entries time_clock() {
    // Topic name shared by the five entries that choose the payroll or period, the clock and the
    // file. Naming it once means a misspelled variable fails to compile, where a misspelled
    // literal in one entry would compile unnoticed. The period limit in these texts counts both
    // ends: March 1 to March 31 is 31 days and fits, March 1 to April 1 is 32 and doesn't.
    const std::string imp = "time-clock-import";
    // Shared by the col_ and map_ entries and by confirm_remap. time_keeping() writes the same
    // topic as a literal for employee.timeclock_id, since the ID column is matched to that field,
    // so renaming the topic means changing both places. Two texts are easier to follow with
    // numbers. With 2 rows skipped and headings ticked, row 3 holds the titles and row 4 is the
    // first one read. With 8 in the hours column and 2 in the overtime column, "The whole day"
    // means 8 hours and "Regular hours only" means 10.
    const std::string col = "time-clock-columns";
    // Shared by the review's entries: approvals, the fix_ fields for a row already in the file,
    // the add_ fields for a row the clock missed, and the final step into a draft payroll. Fixing
    // and adding have separate keys because their rules differ: a blank fix_hours falls back to
    // the times, so 8:00 to 16:30 spans 8.5 hours, while add_hours has no times to fall back on
    // and is required. Both accept decimals or hours and minutes, so 7.5 and 7:30 are the same
    // amount.
    const std::string ex = "time-clock-exceptions";
    // Used by the clock. entries and by clockpage.pin, so the office's settings and the employee's
    // punch page lead to one topic. The PIN's length is written in both PIN texts, 4 to 8 digits,
    // and a change to it has to reach both. The stricter rules are told only where a PIN is
    // chosen: 1111 is refused as all one digit and 1234 as digits in a row.
    const std::string clock = "builtin-clock";
    // Elements have the same four parts as in the other lists, with one of the variables above as
    // the topic. The daylight-saving question is the exception and names its topic directly, as no
    // other entry here shares it. Its two readings come from the hour that is skipped or repeated:
    // a shift from 22:00 to 6:00 looks like 8 hours, but lasts 7 when the clocks go forward that
    // night and 9 when they go back. The variables end with the function, so the returned entries
    // have to own their text rather than point into these strings.
    return {
        {"timeclock.time_run",
         {"Draft payroll",
          "The draft payroll these hours are for; its pay period is then used. None = type the "
          "pay period below.",
          imp}},
        {"timeclock.time_period_start",
         {"Pay period first day",
          "The first day of the pay period the file covers, when no draft payroll is picked. "
          "The period is 1 to 31 days long.",
          imp}},
        {"timeclock.time_period_end",
         {"Last day",
          "The last day of that pay period, on or after the first day and at most 31 days in "
          "all.",
          imp}},
        {"timeclock.time_source",
         {"Time clock",
          "A clock whose columns were saved before, to read the file with them at once; A new "
          "one opens the columns page to pick them.",
          imp}},
        {"timeclock.time_file",
         {"File",
          "The file your time clock exports: CSV, tab-separated text, Excel (.xlsx, .xls) or "
          "OpenDocument (.ods), up to 8 MB and 20,000 rows. Nothing goes into a payroll before "
          "you review it.",
          imp}},

        {"timeclock.col_emp_id",
         {"Employee ID column",
          "The column with the clock's number for each employee, matched to the Time clock ID "
          "(or else the employee number) on the employee's page. Pick it or a name column.",
          col}},
        {"timeclock.col_name",
         {"Employee name column",
          "The column with the whole name in one cell; say under Names how it is written.", col}},
        {"timeclock.col_first",
         {"First name column",
          "The column with first names, when the file keeps first and last names apart.", col}},
        {"timeclock.col_last",
         {"Last name column",
          "The column with last names, when the file keeps first and last names apart.", col}},
        {"timeclock.col_date",
         {"Date column",
          "The column with each row's work date. Needed, except with punches whose Time in "
          "cells carry the date too.",
          col}},
        {"timeclock.col_in",
         {"Time in column",
          "The column with the punch in time (with or without its date). Needed for In and "
          "out times.",
          col}},
        {"timeclock.col_out",
         {"Time out column", "The column with the punch out time. Needed for In and out times.",
          col}},
        {"timeclock.col_hours",
         {"Total hours column",
          "The column with each row's hours, like 7.5 or 7:30. Needed for Total hours per row; "
          "with an Overtime hours column it holds the regular hours.",
          col}},
        {"timeclock.col_ot_hours",
         {"Overtime hours column",
          "A column of overtime hours that is added to the Total hours column. (none) = the "
          "file has no such column.",
          col}},
        {"timeclock.map_header",
         {"The first row holds headings",
          "Tick when the first row after the skipped ones holds column titles rather than "
          "hours; it is then not read as a row. Default: on.",
          col}},
        {"timeclock.map_skip_rows",
         {"Rows to skip at the top",
          "How many rows above the headings (a report title, a blank line) are passed over, a "
          "whole number from 0 to 50. Default: 0.",
          col}},
        {"timeclock.map_layout",
         {"Each row holds",
          "In and out times (punches), whose hours Tallyworth works out with the rounding and "
          "break settings, or Total hours per row. Default: In and out times.",
          col}},
        {"timeclock.map_date_format",
         {"Dates",
          "The order of day and month in the file's dates: figure it out, Month/Day/Year, "
          "Day/Month/Year or Year-Month-Day. Default: Figure it out.",
          col}},
        {"timeclock.map_name_format",
         {"Names",
          "How the one name column is written: Last, First or First Last. Default: Figure it "
          "out.",
          col}},
        {"timeclock.map_hours_ot",
         {"Is the hours column the whole day, or only the regular hours?",
          "Asked when the file has both an hours and an overtime column: The whole day means "
          "the overtime is already inside the hours; Regular hours only adds the overtime "
          "column to them.",
          col}},
        {"timeclock.map_source_name",
         {"Time clock name",
          "A name for this clock, 1 to 60 characters, so its columns are used again for its next "
          "file. Example: Front door clock.",
          col}},
        {"timeclock.confirm_remap",
         {"Confirm: read every row again (clears fixes and approvals)",
          "Tick to save changed columns for a file already under review: every row is read "
          "again and its fixes and approved exceptions are lost.",
          col}},

        {"timeclock.kind",
         {"Approve all",
          "Approves every open exception of that kind at once, for a kind that may be approved "
          "in bulk; the Open and Approved counts beside it change.",
          ex}},
        {"timeclock.ex_note",
         {"Note for the approval",
          "Why the ticked exceptions are all right, up to 200 characters; it stays beside each "
          "approval. Blank = none.",
          ex}},
        {"timeclock.fix_employee",
         {"Employee",
          "The employee this row belongs to, for a name or number the file has that matched "
          "nobody or the wrong person. Default: Keep as it is.",
          ex}},
        {"timeclock.fix_remember",
         {"Remember the file's name for this employee",
          "Tick to match the file's name or number to the picked employee in this and later "
          "files, so the fix isn't needed again.",
          ex}},
        {"timeclock.fix_date",
         {"Date", "The row's work date; a changed date must be a day of this import's pay period.",
          ex}},
        {"timeclock.fix_in",
         {"In",
          "The punch in time, like 8:00 or 4:30 PM; type both times or neither. The hours are "
          "worked out from them.",
          ex}},
        {"timeclock.fix_out",
         {"Out", "The punch out time, like 16:30 or 4:30 PM; type both times or neither.", ex}},
        {"timeclock.fix_hours",
         {"Hours instead",
          "The row's hours typed outright, like 7.5 or 7:30, from 0 to 24, in place of what the "
          "times give. Blank = from the times.",
          ex}},
        {"timeclock.fix_note",
         {"Note",
          "Why the row was fixed, up to 200 characters; it shows in the Note column. Blank = "
          "none.",
          ex}},
        {"timeclock.add_employee",
         {"Employee", "Whose hours the added row holds, for hours the clock missed. Required.",
          ex}},
        {"timeclock.add_date",
         {"Date", "The day the hours were worked, a day of this import's pay period. Required.",
          ex}},
        {"timeclock.add_hours",
         {"Hours", "The hours worked that day, like 7.5 or 7:30, from 0 to 24. Required.", ex}},
        {"timeclock.add_note",
         {"Note",
          "Where the hours came from, such as a paper slip, up to 200 characters. Blank = "
          "none.",
          ex}},
        {"timeclock.apply_run",
         {"Draft payroll",
          "The draft payroll the reviewed hours go into; open exceptions must be fixed or "
          "approved first. If it has hours from another file, you choose to replace or add to "
          "them.",
          ex}},
        {"timeclock.dst_hours",
         {"The clocks changed that night: which length was meant?",
          "A shift across a daylight-saving change can be read two ways: pick the length that "
          "was really worked, then Use this length.",
          "time-clock-dst"}},

        {"clock.clock_on",
         {"Turn the time clock on",
          "Tick to let employees clock in and out with their PIN at the clock page; off, nobody "
          "can punch. Default: off.",
          clock}},
        {"clock.clock_devices_only",
         {"Take punches only from this office's registered clock devices",
          "Tick so punches are taken only from browsers made a time clock below, such as a "
          "tablet by the door, not from any browser that opens the page. Default: off.",
          clock}},
        {"clock.pin",
         {"PIN",
          "4 to 8 digits that nobody else has and that aren't all one digit or digits in a row "
          "(like 1234). It is shown once when saved; New PIN picks one for you.",
          clock}},
        {"clock.emp", {"Employee", "Whose missed punch to add. Required.", clock}},
        {"clock.day", {"Day", "The day of the missed punch, from two years back to today.", clock}},
        {"clock.time",
         {"Time", "The time of the missed punch, in the company's time zone. Example: 08:00.",
          clock}},
        {"clock.kind",
         {"Punch", "Whether the missed punch was clocking in or clocking out. Default: In.",
          clock}},
        {"clock.note",
         {"Why",
          "Why the punch is added or removed, up to 200 characters, for the change history. "
          "Required. Example: forgot to clock in, started at 8:00.",
          clock}},
        {"clock.from",
         {"Punches from",
          "The first day of the two weeks of punches listed; Two weeks earlier and Two weeks "
          "later move it.",
          clock}},
        {"clock.run",
         {"Draft payroll",
          "The draft payroll whose period's punches are paired into shifts for review. None = "
          "use the first and last day here.",
          clock}},
        {"clock.ps",
         {"First day",
          "The first day of the punches to check, when no draft payroll is picked; up to 31 "
          "days are checked at once.",
          clock}},
        {"clock.pe",
         {"Last day", "The last day of the punches to check, not before the first day.", clock}},
        {"clock.device_name",
         {"This device's name",
          "A name for this browser in the list of clock devices, up to 40 characters. Example: "
          "Tablet by the door. Blank = Time clock.",
          clock}},
        {"clockpage.pin",
         {"Your PIN",
          "The 4 to 8 digits the office gave you, then Clock in or Clock out. After five wrong "
          "PINs in a minute the clock waits a minute.",
          clock}},
    };
}

} // namespace tw::help_text::entries
