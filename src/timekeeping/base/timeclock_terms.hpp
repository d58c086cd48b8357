// The time clock import's fixed vocabulary: the columns a layout can point at, the choices of its
// form, the limits of one file, the company's time clock settings with their ranges, the kinds of
// exception with their labels, and the time clock's two errors. Nothing here changes while the
// program runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "store/db.hpp"

namespace tw::timeclock {

// A choice of a list: the value stored and the label shown.
struct Choice {
    const char* key;
    const char* label;
};

// The columns of a time clock file a layout can point at, with the label of their select.
inline constexpr Choice FIELDS[] = {
    {"col_emp_id", "Employee ID column"},
    {"col_name", "Employee name column"},
    {"col_first", "First name column"},
    {"col_last", "Last name column"},
    {"col_date", "Date column"},
    {"col_in", "Time in column"},
    {"col_out", "Time out column"},
    {"col_hours", "Total hours column"},
    {"col_ot_hours", "Overtime hours column"},
};
inline constexpr std::size_t COLUMN_COUNT = std::size(FIELDS);
inline constexpr std::array<const char*, COLUMN_COUNT> COLUMN_FIELDS = {
    "col_emp_id", "col_name", "col_first", "col_last",    "col_date",
    "col_in",     "col_out",  "col_hours", "col_ot_hours"};

// The orders of day and month a date column may use; the date reader takes these keys. The
// year-first example is written with non-breaking hyphens, so a page showing dates in US order
// leaves it as the file writes it.
inline constexpr Choice DATE_FORMATS[] = {
    {"auto", "Figure it out (recommended)"},
    {"mdy", "Month/Day/Year (10/14/2026)"},
    {"dmy", "Day/Month/Year (14/10/2026)"},
    {"ymd", "Year-Month-Day (2026\u201110\u201114)"},
};
// How a single name column is written.
inline constexpr Choice NAME_FORMATS[] = {
    {"auto", "Figure it out"}, {"last_first", "Last, First"}, {"first_last", "First Last"}};
// The two shapes of a file.
inline constexpr Choice LAYOUTS[] = {{"punches", "In and out times (punches)"},
                                     {"hours", "Total hours per row"}};

// Whether `key` is one of the choices.
bool is_choice(const Choice* first, const Choice* last, std::string_view key);
template <std::size_t N> bool is_choice(const Choice (&list)[N], std::string_view key) {
    return is_choice(list, list + N, key);
}

// A file's column layout; every layout starts from these defaults.
struct Mapping {
    bool header = true;               // the first row after the skipped ones holds headings
    std::string layout = "punches";   // a key of LAYOUTS
    std::string date_format = "auto"; // a key of DATE_FORMATS
    std::string name_format = "auto"; // a key of NAME_FORMATS
    std::int64_t skip_rows = 0;       // rows skipped at the top (the form keeps 0 to 50)
    std::array<std::optional<std::int64_t>, COLUMN_COUNT> columns{}; // zero-based; none: not chosen
    // The column chosen for a key of COLUMN_FIELDS (none also for an unknown key).
    std::optional<std::int64_t> column(std::string_view key) const;
};
inline const Mapping MAPPING_DEFAULTS{};

// The largest file taken, in bytes, and the most rows it may hold once blank rows are dropped;
// both refuse only what exceeds them.
inline constexpr std::uint64_t MAX_BYTES = 8388608;
inline constexpr std::int64_t MAX_ROWS = 20000;

// One time clock setting: a column of companies of the same name, with the range a save takes.
struct Setting {
    const char* key;
    const char* label;
    double default_value;
    double min;
    double max;
    bool whole;           // minutes are whole numbers; the others decimal numbers
    bool percent = false; // a percent takes no sign, as every percent box reads
};
inline constexpr Setting SETTINGS[] = {
    {"tc_round_minutes", "Round punches to the nearest (minutes)", 0, 0, 30, true},
    {"tc_break_minutes", "Unpaid break to deduct (minutes)", 0, 0, 120, true},
    {"tc_break_after_hours", "Deduct the break from shifts of at least (hours)", 6, 0, 24, false},
    {"tc_max_shift_hours", "Longest believable shift (hours)", 14, 1, 24, false},
    {"tc_high_day_hours", "Flag days over (hours)", 12, 1, 24, false},
    {"tc_low_day_hours", "Flag shifts under (hours)", 1, 0, 24, false},
    {"tc_ot_week_hours", "Flag overtime over (hours per workweek)", 40, 1, 168, false},
    {"tc_high_week_hours", "Flag weeks over (hours)", 50, 1, 168, false},
    {"tc_low_week_pct", "Flag weeks under this % of scheduled hours", 50, 0, 100, false, true},
};
// The setting of that key, or none.
const Setting* setting(std::string_view key);

// Rounding steps the law accepts (not every value of the 0 to 30 range).
inline constexpr int ROUND_CHOICES[] = {0, 5, 6, 10, 15};
inline constexpr const char* ROUND_REFUSED =
    "Round punches to the nearest: choose 0 (no rounding), 5, 6, 10 or 15 minutes. Federal rules "
    "accept rounding to the nearest 5 minutes, tenth of an hour (6) or quarter hour (15), and "
    "only when it evens out over time (29 CFR 785.48(b)).";
// For an unpaid break of 1 to 29 minutes.
inline constexpr const char* BREAK_REFUSED =
    "Unpaid break to deduct: a break of 1 to 29 minutes can't be unpaid. Rest breaks of up to "
    "about 20 minutes are paid work time (29 CFR 785.18); only a real meal break, normally 30 "
    "minutes or more with the employee fully relieved of duty, can be unpaid (29 CFR 785.19). "
    "Use 0, or 30 or more.";

// What an exception's key names after its prefix: one entry, two entries, an employee and a
// work date, an employee and a workweek's first date, or an employee.
enum class KeyLevel { row, pair, day, week, employee };

// An exception kind, its label on the review page, the sets it belongs to, and the prefix of its
// key ("long" for "long:<entry id>"): the one list both the exceptions and the fixes that take
// approvals back read.
struct Kind {
    const char* kind;
    const char* label;
    bool approvable; // the owner may approve it
    bool no_bulk;    // approving a whole kind at once passes over it
    bool dst;        // a daylight-saving question, open until answered
    const char* key;
    KeyLevel level;
};
inline constexpr Kind KIND_LABELS[] = {
    {"unknown_employee", "Unknown employee", false, false, false, "emp", KeyLevel::row},
    {"bad_row", "Unreadable row", false, false, false, "bad", KeyLevel::row},
    {"missed_punch", "Missed punch", false, false, false, "miss", KeyLevel::row},
    {"long_shift", "Very long shift (missed punch?)", true, true, false, "long", KeyLevel::row},
    {"duplicate", "Duplicate", true, true, false, "dup", KeyLevel::pair},
    {"outside_period", "Outside the pay period", false, false, false, "out", KeyLevel::row},
    {"overtime", "Overtime", true, false, false, "ot", KeyLevel::week},
    {"high_day", "Unusually long day", true, false, false, "highd", KeyLevel::day},
    {"low_day", "Unusually short shift", true, false, false, "lowd", KeyLevel::row},
    {"high_week", "Unusually high hours", true, false, false, "highw", KeyLevel::week},
    {"low_week", "Unusually low hours", true, false, false, "loww", KeyLevel::week},
    {"no_hours", "No hours", true, false, false, "noh", KeyLevel::employee},
    {"dst_change", "Daylight saving change (confirm the hours)", true, false, true, "dstc",
     KeyLevel::row},
    {"dst_ambiguous", "Time that happened twice (pick one)", false, false, true, "dsta",
     KeyLevel::row},
    {"dst_invalid", "Time that doesn't exist (clocks skipped it)", false, false, true, "dsti",
     KeyLevel::row},
    {"typed_prior", "Hours on another payroll (check the overtime)", true, false, false, "typed",
     KeyLevel::week},
    {"inactive_employee", "Inactive employee (approve to pay these hours)", true, false, false,
     "inact", KeyLevel::employee},
    {"clock_mismatch", "Clock total differs from the punches", false, false, false, "cmis",
     KeyLevel::row},
    {"hours_only", "Hours without punches", true, true, false, "honly", KeyLevel::row},
    {"other_group", "Employee in another pay group", false, false, false, "grp",
     KeyLevel::employee},
    {"bad_cell", "Hours cell unreadable (punches used)", true, false, false, "bcell",
     KeyLevel::row},
};
// The kind of that name, or none.
const Kind* kind(std::string_view name);
// The kinds of one set, in the table's order.
std::vector<std::string> approvable_kinds();
std::vector<std::string> no_bulk_kinds();

// The column guess: which key a file's heading stands for. Headings come lower-cased and
// cleaned; each key's forms are tried in the order of COLUMN_GUESS_ORDER, and the first key
// whose forms take the whole heading wins. Blanks between the words are optional ("empid",
// "emp id", "employee #", "clock no", "time in", "clocked out", "total hrs worked", "o.t. hours").
inline constexpr std::array<const char*, COLUMN_COUNT> COLUMN_GUESS_ORDER = {
    "col_emp_id", "col_first", "col_last",  "col_name",    "col_date",
    "col_in",     "col_out",   "col_hours", "col_ot_hours"};
// Whether the heading is one of the forms of the key (false for an unknown key).
bool guess_matches(std::string_view key, std::string_view heading);
// The first key whose forms take the heading, or none.
std::optional<std::string> guess_column(std::string_view heading);
// A heading of regular hours only ("reg hours", "regular hrs worked") and one of a whole day's
// hours ("total", "total hours worked", "duration").
bool regular_hours_heading(std::string_view heading);
bool total_hours_heading(std::string_view heading);

// For queries naming the import table `i`: its payroll exists and is a draft or finished, so
// hours of an import of no payroll, or of a voided or deleted one, are not counted.
inline constexpr const char* LIVE_RUN = "EXISTS (SELECT 1 FROM payroll_runs lr WHERE "
                                        "lr.id=i.run_id AND lr.status IN ('draft','final'))";

// The zone of a punch written in UTC ("Z", "UTC").
inline constexpr const char* UTC = "UTC";

// Weekday names, Monday first: the numbering of the company's workweek start day.
inline constexpr const char* WEEKDAY_NAMES[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                "Friday", "Saturday", "Sunday"};

// A time clock file that can't be read, or a company time zone that isn't known: the sentence
// tells the owner what to do.
class ImportError_ : public UserError {
public:
    using UserError::UserError;
};

// Applying an import to a payroll that already holds hours of other imports for the same
// employees and days, when it can't be told whether this file replaces them: the page asks.
class EarlierImportChoice : public UserError {
public:
    // `imports`: the earlier imports (rows of time_imports), in the order given; `shared`, when
    // given, what each shares with the file being sent ("Ann Lee on 2026-03-02 and 2026-03-03"),
    // named after the file in the question; `keeps`, when given, the hours each answer keeps,
    // said last.
    explicit EarlierImportChoice(std::vector<db::Row> imports,
                                 const std::vector<std::string>& shared = {},
                                 const std::string& keeps = {});
    std::vector<db::Row> imports;
};

// How an earlier import is named in that question: its file name ("file #<id>" without one), and
// its source in brackets when it has one.
std::string import_label(const db::Row& import);

} // namespace tw::timeclock
