// The schema's blocks of time, leave and holidays: sick-time weeks and years, the Timesheet,
// the time clock's imports and punches, time off and the holidays.
#include "store/schema.hpp"
#include "store/schema_blocks.hpp"

namespace tw::schema {
namespace {

// Time, leave and holidays.
constexpr std::string_view esta_weeks = R"sql(
CREATE TABLE IF NOT EXISTS esta_weeks (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    week_start TEXT NOT NULL,
    headcount INTEGER NOT NULL DEFAULT 0,
    paid INTEGER NOT NULL DEFAULT 0,
    additional INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (company_id, week_start)
);
)sql";

// IF NOT EXISTS leaves a table that is already there untouched, so a column added to this text
// reaches new databases only. The composite key allows one row per company and year, and a second
// plain INSERT for the pair fails.
constexpr std::string_view esta_years = R"sql(
CREATE TABLE IF NOT EXISTS esta_years (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    large INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (company_id, year)
);
)sql";

// One row per employee and day: company_id is outside the UNIQUE pair, so the same employee and
// date cannot appear again under another company. CURRENT_TIMESTAMP fills updated_at on INSERT
// only; an UPDATE has to set it.
constexpr std::string_view timesheet_days = R"sql(
CREATE TABLE IF NOT EXISTS timesheet_days (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    work_date TEXT NOT NULL,
    worked REAL DEFAULT 0,
    sick REAL DEFAULT 0,
    vacation REAL DEFAULT 0,
    note TEXT DEFAULT '',
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (employee_id, work_date)
);
)sql";

// The UNIQUE pair's own index starts with employee_id and cannot find a company's days. This one
// reads a company's date range as one slice, for example 2024-03-01 to 2024-03-31, because ISO
// dates sort correctly as text.
constexpr std::string_view ix_ts_co_date = R"sql(
CREATE INDEX IF NOT EXISTS ix_ts_co_date ON timesheet_days(company_id, work_date);
)sql";

// Names may repeat within a company, so a row is identified by id. settings starts as an empty
// JSON object, and updated_at stays NULL until a write sets it.
constexpr std::string_view time_mappings = R"sql(
CREATE TABLE IF NOT EXISTS time_mappings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    settings TEXT DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT
);
)sql";

// mapping_id and run_id have no REFERENCES, so deleting the mapping or the run neither fails nor
// clears them; a reader must expect a number that no longer leads to a row.
constexpr std::string_view time_imports = R"sql(
CREATE TABLE IF NOT EXISTS time_imports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    mapping_id INTEGER,
    source_name TEXT DEFAULT '',
    file_name TEXT DEFAULT '',
    raw TEXT DEFAULT '[]',
    run_id INTEGER,
    period_start TEXT,
    period_end TEXT,
    status TEXT DEFAULT 'mapping',
    approvals TEXT DEFAULT '{}',
    applied_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

// The company is reached only through import_id. employee_id may be NULL, so a row can be kept
// with just its raw text before an employee is known. An unset fixed_at is '' while an unset
// start_at is NULL, so the two need different tests.
constexpr std::string_view time_entries = R"sql(
CREATE TABLE IF NOT EXISTS time_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    import_id INTEGER NOT NULL REFERENCES time_imports(id) ON DELETE CASCADE,
    row_no INTEGER,
    employee_id INTEGER,
    raw_employee TEXT DEFAULT '',
    raw_text TEXT DEFAULT '',
    work_date TEXT,
    time_in TEXT,
    time_out TEXT,
    hours REAL,
    problem TEXT DEFAULT '',
    excluded INTEGER DEFAULT 0,
    fixed INTEGER DEFAULT 0,
    note TEXT DEFAULT '',
    src TEXT DEFAULT '',
    dst TEXT DEFAULT '',
    hours_alt TEXT DEFAULT '',
    start_at TEXT,
    end_at TEXT,
    fixed_by TEXT DEFAULT '',
    fixed_at TEXT DEFAULT ''
);
)sql";

// By import for the review; by employee and date for the hours earlier imports put in a workweek.
constexpr std::string_view ix_time_entries = R"sql(
CREATE INDEX IF NOT EXISTS ix_time_entries ON time_entries(import_id, employee_id, work_date);
CREATE INDEX IF NOT EXISTS ix_time_entries_emp ON time_entries(employee_id, work_date);
)sql";

// UNIQUE on line_hash spans all companies and refuses a line stored before. SQLite treats NULLs as
// distinct, so many punches may have no hash, but '' counts as a value and fits one row only. A
// punch marked removed keeps its row, and its hash still blocks the same line.
constexpr std::string_view clock_punches = R"sql(
CREATE TABLE IF NOT EXISTS clock_punches (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    punch_at TEXT NOT NULL,
    kind TEXT NOT NULL,
    device TEXT DEFAULT '',
    ip TEXT DEFAULT '',
    line_hash TEXT UNIQUE,
    source TEXT DEFAULT 'clock',
    note TEXT DEFAULT '',
    added_by TEXT DEFAULT '',
    removed INTEGER DEFAULT 0,
    removed_by TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

// Despite its name, the index holds company and punch time, not the employee; a query for one
// employee still filters the company's rows in that time range.
constexpr std::string_view ix_clock_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_clock_emp ON clock_punches(company_id, punch_at);
)sql";

// There is no CHECK here, so the code that writes a row is what keeps end_date from preceding
// start_date and kind and status to known words. amount must be given, while requested_amount may
// stay NULL.
constexpr std::string_view time_off_requests = R"sql(
CREATE TABLE IF NOT EXISTS time_off_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL,
    amount REAL NOT NULL,
    unit TEXT DEFAULT 'hours',
    note TEXT DEFAULT '',
    status TEXT DEFAULT 'pending',
    decision_note TEXT DEFAULT '',
    decided_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    requested_amount REAL,
    notify_status TEXT DEFAULT '',
    notify_detail TEXT DEFAULT '',
    notified_at TEXT,
    source TEXT DEFAULT '',
    recorded_by TEXT DEFAULT '',
    hours_typed INTEGER DEFAULT 1,
    pay_anyway INTEGER DEFAULT 0
);
)sql";

// Column order matters: with company and status fixed, rows come out sorted by start_date. A query
// that leaves out status cannot use the date part as one range.
constexpr std::string_view ix_tor = R"sql(
CREATE INDEX IF NOT EXISTS ix_tor ON time_off_requests(company_id, status, start_date);
)sql";

// Links requests to payroll runs, and the row goes when either side is deleted. No UNIQUE pair
// exists, so a request can have several rows, for example 16 hours taken as 8 in one run and 8 in
// the next.
constexpr std::string_view time_off_applied = R"sql(
CREATE TABLE IF NOT EXISTS time_off_applied (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    request_id INTEGER NOT NULL REFERENCES time_off_requests(id) ON DELETE CASCADE,
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    amount REAL NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    hours REAL
);
)sql";

// A row starts as unpaid here, whereas custom_holidays starts as paid, so an INSERT that omits
// paid means different things in the two tables.
constexpr std::string_view company_holidays = R"sql(
CREATE TABLE IF NOT EXISTS company_holidays (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    hkey TEXT NOT NULL,
    paid INTEGER DEFAULT 0,
    premium REAL DEFAULT 1.0,
    weekend TEXT DEFAULT 'company',
    PRIMARY KEY (company_id, hkey)
);
)sql";

// month, day, nth, weekday and once_date may all be NULL, so a row can fill just the ones its rule
// uses; the database does not tie them to rule.
constexpr std::string_view custom_holidays = R"sql(
CREATE TABLE IF NOT EXISTS custom_holidays (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    rule TEXT DEFAULT 'fixed',
    month INTEGER,
    day INTEGER,
    nth INTEGER,
    weekday INTEGER,
    once_date TEXT,
    paid INTEGER DEFAULT 1,
    premium REAL DEFAULT 1.0,
    weekend TEXT DEFAULT 'company',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

// The year is part of the key, so a change to one year's holiday leaves other years alone. odate
// may be NULL, which lets a row set only skip or a note.
constexpr std::string_view holiday_overrides = R"sql(
CREATE TABLE IF NOT EXISTS holiday_overrides (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    hkey TEXT NOT NULL,
    year INTEGER NOT NULL,
    odate TEXT,
    skip INTEGER DEFAULT 0,
    note TEXT DEFAULT '',
    PRIMARY KEY (company_id, hkey, year)
);
)sql";

// Keyed by actual rather than by year: when that value changes, the earlier decision no longer
// matches. decision has no default, so an undecided holiday is one without a row.
constexpr std::string_view holiday_decisions = R"sql(
CREATE TABLE IF NOT EXISTS holiday_decisions (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    hkey TEXT NOT NULL,
    actual TEXT NOT NULL,
    decision TEXT NOT NULL,
    decided_at TEXT DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (company_id, hkey, actual)
);
)sql";

// Nothing here stops a second row for the same run, employee and hkey, so code that fills a run
// again must clear or update the earlier rows. The name is stored with the row and does not follow
// later renames.
constexpr std::string_view holiday_pay = R"sql(
CREATE TABLE IF NOT EXISTS holiday_pay (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    hkey TEXT NOT NULL,
    name TEXT DEFAULT '',
    hdate TEXT,
    kind TEXT NOT NULL,
    hours REAL DEFAULT 0,
    applied REAL DEFAULT 0,
    multiplier REAL DEFAULT 1.0,
    source TEXT DEFAULT 'auto',
    eligible INTEGER DEFAULT 1,
    reason TEXT DEFAULT '',
    flag TEXT DEFAULT '',
    days REAL DEFAULT 0
);
)sql";

// Serves lookups by run alone and by run with employee, but not by employee alone.
constexpr std::string_view ix_holpay = R"sql(
CREATE INDEX IF NOT EXISTS ix_holpay ON holiday_pay(run_id, employee_id);
)sql";

} // namespace

namespace blocks {

// These functions give other files access to the constants, which the unnamed namespace hides. The
// views point at string literals, so they stay valid for the whole program.
std::string_view esta_weeks() {
    // The schema:: qualifier is needed: inside blocks the bare name would find this function
    // instead of the constant.
    return schema::esta_weeks;
}
std::string_view esta_years() {
    return schema::esta_years;
}
std::string_view timesheet_days() {
    return schema::timesheet_days;
}
// Must be run after timesheet_days, because CREATE INDEX fails when its table does not exist.
std::string_view ix_ts_co_date() {
    return schema::ix_ts_co_date;
}
std::string_view time_mappings() {
    return schema::time_mappings;
}
std::string_view time_imports() {
    return schema::time_imports;
}
std::string_view time_entries() {
    return schema::time_entries;
}
// This text holds two statements. It has to be run as a script, since preparing it once in SQLite
// compiles only the first.
std::string_view ix_time_entries() {
    return schema::ix_time_entries;
}
std::string_view clock_punches() {
    return schema::clock_punches;
}
std::string_view ix_clock_emp() {
    return schema::ix_clock_emp;
}
std::string_view time_off_requests() {
    return schema::time_off_requests;
}
std::string_view ix_tor() {
    return schema::ix_tor;
}
std::string_view time_off_applied() {
    return schema::time_off_applied;
}
std::string_view company_holidays() {
    return schema::company_holidays;
}
std::string_view custom_holidays() {
    return schema::custom_holidays;
}
std::string_view holiday_overrides() {
    return schema::holiday_overrides;
}
std::string_view holiday_decisions() {
    return schema::holiday_decisions;
}
std::string_view holiday_pay() {
    return schema::holiday_pay;
}
std::string_view ix_holpay() {
    return schema::ix_holpay;
}

} // namespace blocks
} // namespace tw::schema
