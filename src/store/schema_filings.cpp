// The schema's blocks of what is paid to and filed with others: tax tables, tax payments,
// filings, pay from before this program, W-2 e-mails, contractors, self-employed owners,
// certified payroll and the accountant's exports.
#include "store/schema.hpp"
#include "store/schema_blocks.hpp"

namespace tw::schema {
namespace {

// Tax tables, tax payments, filings and pay from before this program.
constexpr std::string_view tax_tables = R"sql(
CREATE TABLE IF NOT EXISTS tax_tables (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    year INTEGER NOT NULL,
    version TEXT NOT NULL,
    effective_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    origin TEXT DEFAULT 'bundled',
    source_notes TEXT DEFAULT '',
    installed_at TEXT DEFAULT CURRENT_TIMESTAMP,
    data TEXT NOT NULL
);
)sql";

// Status comes first because an index in SQLite narrows by equality on its leading column and then
// by range or order on the next. A lookup of the latest table with one status whose effective_date
// is not after a given day reads a single stretch of it. The dates are text, so they sort by day
// only while they are written year first with two-digit months and days.
constexpr std::string_view ix_tt = R"sql(
CREATE INDEX IF NOT EXISTS ix_tt ON tax_tables(status, effective_date);
)sql";

// table_id is a plain number with no REFERENCES, so deleting a row of tax_tables neither fails
// because of this log nor removes its lines. That is why year, version and effective_date are
// copied here: a line still tells which table it was about once that table is gone. ts is filled
// by SQLite in UTC, so 8 pm on March 31 in Michigan is stored as 00:00:00 on April 1.
constexpr std::string_view tax_table_history = R"sql(
CREATE TABLE IF NOT EXISTS tax_table_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts TEXT DEFAULT CURRENT_TIMESTAMP,
    action TEXT,
    table_id INTEGER,
    year INTEGER,
    version TEXT,
    effective_date TEXT,
    detail TEXT
);
)sql";

// A company may have several rows, since nothing makes company_id unique. Text fields left out
// become '' and not NULL, so a missing routing or account number is found by comparing with ''.
// Clearing active retires an account and keeps its row, while deleting the company deletes it. The
// ON DELETE CASCADE here and in the other blocks works only on a connection that has SQLite's
// foreign_keys setting on.
constexpr std::string_view tax_bank_accounts = R"sql(
CREATE TABLE IF NOT EXISTS tax_bank_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    nickname TEXT DEFAULT '',
    bank_name TEXT DEFAULT '',
    bank_phone TEXT DEFAULT '',
    bank_contact TEXT DEFAULT '',
    routing TEXT DEFAULT '',
    account TEXT DEFAULT '',
    acct_type TEXT DEFAULT 'checking',
    ach_immediate_destination TEXT DEFAULT '',
    ach_destination_name TEXT DEFAULT '',
    ach_immediate_origin TEXT DEFAULT '',
    ach_origin_name TEXT DEFAULT '',
    ach_company_id TEXT DEFAULT '',
    notes TEXT DEFAULT '',
    active INTEGER DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    ach_balanced INTEGER DEFAULT 0
);
)sql";

// Nothing is unique beyond id, so one kind and period can hold several payments, and what was paid
// for a period is the sum of its rows. A payment of 600 and one of 400 under the same period_key
// are two rows making 1000. paid_date defaults to '', which marks a row with no payment day given.
// updated_at has no default and stays NULL until a writer sets it.
constexpr std::string_view tax_payments = R"sql(
CREATE TABLE IF NOT EXISTS tax_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    period_key TEXT NOT NULL,
    period_label TEXT DEFAULT '',
    due_date TEXT DEFAULT '',
    amount REAL DEFAULT 0,
    method TEXT DEFAULT '',
    paid_date TEXT DEFAULT '',
    confirmation TEXT DEFAULT '',
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT,
    with_return INTEGER DEFAULT 0
);
)sql";

// Deliberately not UNIQUE, as split payments share all three columns. The order serves a search by
// company, by company and kind, or by all three; a search by period_key alone gets no help from
// it.
constexpr std::string_view ix_taxpay = R"sql(
CREATE INDEX IF NOT EXISTS ix_taxpay ON tax_payments(company_id, kind, period_key);
)sql";

// One row marks one form filed for one period, so marking it again must update the row or handle
// the conflict. The setting triggers cut period_key by position, so its shape matters. For form
// 941 the quarter is the seventh character: '2025-Q3' gives 2025-10-01 and '2025-Q4' gives
// 2026-01-01. For mi5080 both quarters and months are read: '2025-05' becomes quarter (5 + 2) / 3
// = 2, the same as '2025-Q2', and gives 2025-07-01. The latest key is found with MAX on text,
// which needs the four-digit year first.
constexpr std::string_view filings = R"sql(
CREATE TABLE IF NOT EXISTS filings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    form TEXT NOT NULL,
    period_key TEXT NOT NULL,
    filed_date TEXT DEFAULT '',
    confirmation TEXT DEFAULT '',
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (company_id, form, period_key)
);
)sql";

// by_quarter is 1 on a row whose amounts are a total typed for its quarter, or a month's share
// of one: its month's own figures are not known.
constexpr std::string_view prior_wages = R"sql(
CREATE TABLE IF NOT EXISTS prior_wages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    quarter INTEGER NOT NULL,
    through_date TEXT NOT NULL,
    city_name TEXT DEFAULT '',
    note TEXT DEFAULT '',
    %s,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT,
    month INTEGER DEFAULT 0,
    ss_subject REAL,
    by_quarter INTEGER DEFAULT 0,
    UNIQUE (employee_id, year, quarter, month)
);
)sql";

// Serves reading one employee's earlier pay for a year, whatever the quarter or month, without
// going through the rows of the whole company.
constexpr std::string_view ix_prior_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_prior_emp ON prior_wages(employee_id, year);
)sql";

// liability_941 alone among the amounts has no default. Left out it is NULL, which a reader can
// tell from a liability of zero, while the two deposit columns simply start at 0. The unique key
// allows one row per company and quarter, so a correction updates that row and does not add a
// second one to be summed.
constexpr std::string_view prior_quarters = R"sql(
CREATE TABLE IF NOT EXISTS prior_quarters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    quarter INTEGER NOT NULL,
    liability_941 REAL,
    deposits_941 REAL DEFAULT 0,
    deposits_940 REAL DEFAULT 0,
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT,
    UNIQUE (company_id, year, quarter)
);
)sql";

// company_id and employee_id have no REFERENCES, so the log outlives the company and the employee
// it names, and a join to either may find nothing. The index is not unique: sending the same W-2
// again adds another row, and the latest attempt is the one with the highest id.
constexpr std::string_view w2_mail_block = R"sql(
CREATE TABLE IF NOT EXISTS w2_sent_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER,
    year INTEGER,
    employee_id INTEGER,
    to_address TEXT,
    status TEXT,
    error TEXT DEFAULT '',
    protected INTEGER DEFAULT 0,
    sent_at TEXT DEFAULT CURRENT_TIMESTAMP,
    boxes TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS ix_w2mail ON w2_sent_log(company_id, year, employee_id);
)sql";

// The migration also runs this block by itself.
constexpr std::string_view new_tables_1102 = R"sql(
CREATE TABLE IF NOT EXISTS prior_mi_paid (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    period_key TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (company_id, period_key)
);
CREATE TABLE IF NOT EXISTS suta_rates (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    rate REAL NOT NULL,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (company_id, year)
);
CREATE TABLE IF NOT EXISTS import_mappings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'prior',
    name TEXT NOT NULL,
    settings TEXT DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT
);
)sql";

// Contractors and their payments.
// What a company's dated settings held before a change, for the periods whose returns were
// already marked filed: the deposit schedule from the quarter after the last Form 941 filed, the
// Michigan filing frequency from the quarter after the quarter of the last Form 5080 filed. A
// change with no return filed yet holds for every period, as a setting typed first does.
// Marks are the employer's: the returns filed by any company of the EIN (its nine digits, not a
// demo; one without a full EIN is only itself) count, whichever of them marked them.
// Written by the database itself, so no path that changes the setting goes without it.
constexpr std::string_view setting_history = R"sql(
CREATE TABLE IF NOT EXISTS setting_history (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    from_day TEXT NOT NULL,
    value TEXT,
    PRIMARY KEY (company_id, name, from_day)
);
CREATE TRIGGER IF NOT EXISTS setting_history_schedule AFTER UPDATE OF depositor_schedule
ON companies WHEN COALESCE(OLD.depositor_schedule, '') <> COALESCE(NEW.depositor_schedule, '')
AND EXISTS (SELECT 1 FROM filings WHERE company_id IN (
    SELECT s.id FROM companies s, (SELECT replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') AS d) e
    WHERE s.id = NEW.id OR (e.d GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
    AND e.d <> '000000000' AND COALESCE(NEW.is_demo, 0) = 0 AND COALESCE(s.is_demo, 0) = 0
    AND replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') = e.d)) AND form = '941')
BEGIN
    INSERT OR IGNORE INTO setting_history (company_id, name, from_day, value)
        VALUES (OLD.id, 'depositor_schedule', '0000-01-01', OLD.depositor_schedule);
    DELETE FROM setting_history WHERE company_id = NEW.id AND name = 'depositor_schedule'
        AND from_day > (SELECT CASE substr(MAX(period_key), 7, 1) WHEN '4' THEN
            (CAST(substr(MAX(period_key), 1, 4) AS INTEGER) + 1) || '-01-01' ELSE
            substr(MAX(period_key), 1, 4) || CASE substr(MAX(period_key), 7, 1) WHEN '1' THEN
            '-04-01' WHEN '2' THEN '-07-01' ELSE '-10-01' END END FROM filings WHERE company_id IN (
    SELECT s.id FROM companies s, (SELECT replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') AS d) e
    WHERE s.id = NEW.id OR (e.d GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
    AND e.d <> '000000000' AND COALESCE(NEW.is_demo, 0) = 0 AND COALESCE(s.is_demo, 0) = 0
    AND replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') = e.d)) AND form = '941');
    INSERT OR REPLACE INTO setting_history (company_id, name, from_day, value)
        SELECT NEW.id, 'depositor_schedule', CASE substr(MAX(period_key), 7, 1) WHEN '4' THEN
            (CAST(substr(MAX(period_key), 1, 4) AS INTEGER) + 1) || '-01-01' ELSE
            substr(MAX(period_key), 1, 4) || CASE substr(MAX(period_key), 7, 1) WHEN '1' THEN
            '-04-01' WHEN '2' THEN '-07-01' ELSE '-10-01' END END, NEW.depositor_schedule
        FROM filings WHERE company_id IN (
    SELECT s.id FROM companies s, (SELECT replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') AS d) e
    WHERE s.id = NEW.id OR (e.d GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
    AND e.d <> '000000000' AND COALESCE(NEW.is_demo, 0) = 0 AND COALESCE(s.is_demo, 0) = 0
    AND replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') = e.d)) AND form = '941';
END;
-- Each return marked filed and each form made, as it read then, kept by the employer (its EIN's
-- digits, or "company:<id>" for one without a full EIN) so a later write is compared with what
-- was filed: a return once for the employer (`owner` empty), figured in the company that marked
-- it; a company's W-2s made once for it (`owner` its id). `filed_text` is sealed (a W-2 carries SSNs); `now_sum` is the digest of the form as
-- it read once a write last compared it; `reads` the tables and columns figuring it read.
CREATE TABLE IF NOT EXISTS filed_forms (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employer TEXT NOT NULL,
    form TEXT NOT NULL,
    period_key TEXT NOT NULL,
    owner TEXT NOT NULL DEFAULT '',
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    made TEXT NOT NULL DEFAULT '',
    filed_text TEXT NOT NULL DEFAULT '',
    now_sum TEXT NOT NULL DEFAULT '',
    reads TEXT NOT NULL DEFAULT '',
    stored_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (employer, form, period_key, owner)
);
-- The kept forms follow their employer, whatever writes the company's EIN: its own W-2s made go
-- with it (one kept under the new employer from before is stale), and so does each return of the
-- old employer that no company left on the old EIN marked filed, where the new employer keeps
-- none of the same (a return kept there was filed under that EIN); a return another company of
-- the old EIN marked stays its. The key is made_forms' employer_key.
CREATE TRIGGER IF NOT EXISTS filed_forms_follow_ein AFTER UPDATE OF ein, is_demo ON companies
WHEN (CASE WHEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(OLD.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || OLD.id END) <> (CASE WHEN replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(NEW.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || NEW.id END)
BEGIN
    DELETE FROM filed_forms WHERE employer = (CASE WHEN replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(NEW.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || NEW.id END) AND owner = CAST(NEW.id AS TEXT);
    UPDATE filed_forms SET employer = (CASE WHEN replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(NEW.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || NEW.id END)
        WHERE employer = (CASE WHEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(OLD.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || OLD.id END) AND owner = CAST(NEW.id AS TEXT);
    UPDATE OR IGNORE filed_forms SET employer = (CASE WHEN replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(NEW.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || NEW.id END)
        WHERE employer = (CASE WHEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(OLD.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || OLD.id END) AND owner = '' AND NOT EXISTS (SELECT 1 FROM filings f
        JOIN companies s ON s.id = f.company_id WHERE s.id <> NEW.id AND (CASE WHEN replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(s.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || s.id END) = (CASE WHEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(OLD.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || OLD.id END)
        AND f.form = filed_forms.form AND f.period_key = filed_forms.period_key);
END;
-- A company deleted hands the returns figured in it to the first other company of its employer,
-- which keeps them as filed; with none left they go with it.
CREATE TRIGGER IF NOT EXISTS filed_forms_handed_on BEFORE DELETE ON companies
BEGIN
    UPDATE filed_forms SET company_id = (SELECT MIN(s.id) FROM companies s
        WHERE s.id <> OLD.id AND (CASE WHEN replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(s.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || s.id END) = (CASE WHEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(OLD.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || OLD.id END))
        WHERE company_id = OLD.id AND owner = '' AND EXISTS (SELECT 1 FROM companies s
        WHERE s.id <> OLD.id AND (CASE WHEN replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(s.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || s.id END) = (CASE WHEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '') GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
        AND CAST(COALESCE(OLD.is_demo, '') AS TEXT) <> '1' THEN replace(replace(replace(COALESCE(OLD.ein, ''), '-', ''), ' ', ''), '.', '')
        ELSE 'company:' || OLD.id END));
END;
CREATE TRIGGER IF NOT EXISTS setting_history_mi_frequency AFTER UPDATE OF mi_filing_frequency
ON companies WHEN COALESCE(OLD.mi_filing_frequency, '') <> COALESCE(NEW.mi_filing_frequency, '')
AND EXISTS (SELECT 1 FROM filings WHERE company_id IN (
    SELECT s.id FROM companies s, (SELECT replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') AS d) e
    WHERE s.id = NEW.id OR (e.d GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
    AND e.d <> '000000000' AND COALESCE(NEW.is_demo, 0) = 0 AND COALESCE(s.is_demo, 0) = 0
    AND replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') = e.d)) AND form = 'mi5080')
BEGIN
    INSERT OR IGNORE INTO setting_history (company_id, name, from_day, value)
        VALUES (OLD.id, 'mi_filing_frequency', '0000-01-01', OLD.mi_filing_frequency);
    DELETE FROM setting_history WHERE company_id = NEW.id AND name = 'mi_filing_frequency'
        AND from_day > (SELECT CASE WHEN q = 4 THEN (y + 1) || '-01-01'
            ELSE y || CASE q WHEN 1 THEN '-04-01' WHEN 2 THEN '-07-01' ELSE '-10-01' END END FROM (SELECT
            CAST(substr(k, 1, 4) AS INTEGER) AS y, CAST(substr(k, 6, 1) AS INTEGER) AS q FROM
            (SELECT MAX(substr(period_key, 1, 4) || '-' || CASE WHEN substr(period_key, 6, 1) =
            'Q' THEN substr(period_key, 7, 1) ELSE (CAST(substr(period_key, 6, 2) AS INTEGER) +
            2) / 3 END) AS k FROM filings WHERE company_id IN (
    SELECT s.id FROM companies s, (SELECT replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') AS d) e
    WHERE s.id = NEW.id OR (e.d GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
    AND e.d <> '000000000' AND COALESCE(NEW.is_demo, 0) = 0 AND COALESCE(s.is_demo, 0) = 0
    AND replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') = e.d)) AND form = 'mi5080')));
    INSERT OR REPLACE INTO setting_history (company_id, name, from_day, value)
        SELECT NEW.id, 'mi_filing_frequency', CASE WHEN q = 4 THEN (y + 1) || '-01-01'
            ELSE y || CASE q WHEN 1 THEN '-04-01' WHEN 2 THEN '-07-01' ELSE '-10-01' END END, NEW.mi_filing_frequency
        FROM (SELECT CAST(substr(k, 1, 4) AS INTEGER) AS y, CAST(substr(k, 6, 1) AS INTEGER) AS q
            FROM (SELECT MAX(substr(period_key, 1, 4) || '-' || CASE WHEN substr(period_key, 6,
            1) = 'Q' THEN substr(period_key, 7, 1) ELSE (CAST(substr(period_key, 6, 2) AS
            INTEGER) + 2) / 3 END) AS k FROM filings WHERE company_id IN (
    SELECT s.id FROM companies s, (SELECT replace(replace(replace(COALESCE(NEW.ein, ''), '-', ''), ' ', ''), '.', '') AS d) e
    WHERE s.id = NEW.id OR (e.d GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
    AND e.d <> '000000000' AND COALESCE(NEW.is_demo, 0) = 0 AND COALESCE(s.is_demo, 0) = 0
    AND replace(replace(replace(COALESCE(s.ein, ''), '-', ''), ' ', ''), '.', '') = e.d))
            AND form = 'mi5080'));
END;
)sql";

// Deleting a contractor deletes the payments too, through contractor_id, so setting active to 0 is
// the way to drop someone from use and keep what was paid. A payment repeats company_id so that
// ix_contractor_pay can find a company's payments in a span of dates without a join. The database
// does not compare it with the contractor's own company_id, so whoever inserts a payment must give
// the same company. form_token is NULL when not given, and no constraint here makes it unique.
constexpr std::string_view contractor_tables = R"sql(
CREATE TABLE IF NOT EXISTS contractors (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    business_name TEXT DEFAULT '',
    kind TEXT DEFAULT 'individual',
    tin_type TEXT DEFAULT 'SSN',
    tin TEXT DEFAULT '',
    tin_last4 TEXT DEFAULT '',
    address TEXT DEFAULT '',
    city TEXT DEFAULT '',
    state TEXT DEFAULT 'MI',
    zip TEXT DEFAULT '',
    email TEXT DEFAULT '',
    w9_date TEXT DEFAULT '',
    note TEXT DEFAULT '',
    active INTEGER DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS ix_contractors_co ON contractors(company_id, active, name);
CREATE TABLE IF NOT EXISTS contractor_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    contractor_id INTEGER NOT NULL REFERENCES contractors(id) ON DELETE CASCADE,
    pay_date TEXT NOT NULL,
    amount REAL NOT NULL,
    method TEXT DEFAULT 'check',
    check_number TEXT DEFAULT '',
    memo TEXT DEFAULT '',
    fed_withheld REAL DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    form_token TEXT
);
CREATE INDEX IF NOT EXISTS ix_contractor_pay ON contractor_payments(company_id, pay_date);
)sql";

// Self-employed owners, certified payroll and the accountant's exports.
constexpr std::string_view owners = R"sql(
CREATE TABLE IF NOT EXISTS owners (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    owner_name TEXT NOT NULL DEFAULT '',
    tax_year INTEGER NOT NULL,
    active INTEGER DEFAULT 1,
    filing_status TEXT DEFAULT 'single',
    profit_basis TEXT DEFAULT 'books',
    projection TEXT DEFAULT 'annualize',
    expected_profit REAL DEFAULT 0,
    ownership_pct REAL DEFAULT 100,
    w2_ss_wages REAL DEFAULT 0,
    w2_medicare_wages REAL DEFAULT 0,
    other_income REAL DEFAULT 0,
    adjustments REAL DEFAULT 0,
    deduction_mode TEXT DEFAULT 'standard',
    itemized_amount REAL DEFAULT 0,
    aged_blind_count INTEGER DEFAULT 0,
    use_qbi INTEGER DEFAULT 0,
    qbi_sstb INTEGER DEFAULT 0,
    qbi_ubia REAL DEFAULT 0,
    qbi_adjustments REAL DEFAULT 0,
    credits REAL DEFAULT 0,
    other_taxes REAL DEFAULT 0,
    fed_withholding REAL DEFAULT 0,
    prior_year_tax REAL,
    prior_year_agi REAL DEFAULT 0,
    safe_harbor TEXT DEFAULT 'lesser',
    senior_count INTEGER DEFAULT 0,
    mi_exemptions INTEGER DEFAULT 1,
    mi_additions REAL DEFAULT 0,
    mi_subtractions REAL DEFAULT 0,
    mi_credits REAL DEFAULT 0,
    mi_withholding REAL DEFAULT 0,
    mi_prior_year_tax REAL,
    city_name TEXT DEFAULT '',
    city_resident INTEGER DEFAULT 1,
    city_exemptions INTEGER DEFAULT 1,
    city_withholding REAL DEFAULT 0,
    city_due_dates TEXT DEFAULT '04-15,06-15,09-15,01-15',
    remind_days INTEGER DEFAULT 30,
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT
);
)sql";

// An entry has no company or tax year of its own; both come from its row in owners, which stands
// for a single tax_year. Entries therefore belong to one owner in one year, and moving to a new
// year's owner row does not bring them along. Deleting the company removes its owners, and that in
// turn removes these rows.
constexpr std::string_view owner_entries = R"sql(
CREATE TABLE IF NOT EXISTS owner_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id INTEGER NOT NULL REFERENCES owners(id) ON DELETE CASCADE,
    entry_date TEXT NOT NULL,
    kind TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

// With the owner fixed, entries come out in date order, so totals up to a given day read only the
// rows they need.
constexpr std::string_view ix_owner_entries = R"sql(
CREATE INDEX IF NOT EXISTS ix_owner_entries ON owner_entries(owner_id, entry_date);
)sql";

// tax_year and quarter say what a payment is for, and cannot be worked out from paid_date. The
// fourth date in the owners table's default city_due_dates is 01-15, so a payment made on
// 2026-01-15 can belong to quarter 4 of 2025. Several payments for the same agency and quarter are
// allowed and have to be added up. form_token is NULL unless the writer gives one.
constexpr std::string_view owner_payments = R"sql(
CREATE TABLE IF NOT EXISTS owner_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id INTEGER NOT NULL REFERENCES owners(id) ON DELETE CASCADE,
    agency TEXT NOT NULL,
    tax_year INTEGER NOT NULL,
    quarter INTEGER NOT NULL,
    paid_date TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    method TEXT DEFAULT '',
    confirmation TEXT DEFAULT '',
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    form_token TEXT
);
)sql";

// The root of the project's own tables: cp_classes, cp_hours and cp_weeks all refer to it with a
// cascade, so deleting a project also deletes its hours and weekly records. Setting active to 0
// keeps them.
constexpr std::string_view cp_projects = R"sql(
CREATE TABLE IF NOT EXISTS cp_projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    project_no TEXT DEFAULT '',
    location TEXT DEFAULT '',
    wage_det TEXT DEFAULT '',
    role TEXT DEFAULT 'prime',
    prime_name TEXT DEFAULT '',
    cert_name TEXT DEFAULT '',
    cert_title TEXT DEFAULT '',
    cert_phone TEXT DEFAULT '',
    cert_email TEXT DEFAULT '',
    active INTEGER DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

// Rates are kept per project, so the same class name on two projects is two rows that may differ
// in pay. base_rate has no default and an insert without it fails, while a missing fringe_rate
// counts as 0. Deleting a class deletes the hours booked to it; clear active for a class that has
// been used. The row holds only the present rate, so changing it leaves no trace of the one
// before.
constexpr std::string_view cp_classes = R"sql(
CREATE TABLE IF NOT EXISTS cp_classes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES cp_projects(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    base_rate REAL NOT NULL,
    fringe_rate REAL DEFAULT 0,
    active INTEGER DEFAULT 1
);
)sql";

// Plans belong to the company and not to a project, so one plan can count towards work on several
// projects. What it is worth to each employee is kept in cp_credits. funded and active both start
// at 1.
constexpr std::string_view cp_plans = R"sql(
CREATE TABLE IF NOT EXISTS cp_plans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    kind TEXT DEFAULT '',
    plan_no TEXT DEFAULT '',
    funded INTEGER DEFAULT 1,
    active INTEGER DEFAULT 1
);
)sql";

// The pair of plan and employee is the key, so there is one hourly amount for each pair and a
// change must replace it. Someone in two plans has two rows: 1.50 in one and 0.75 in the other are
// stored apart, not as 2.25. The row goes when either the plan or the employee is deleted.
constexpr std::string_view cp_credits = R"sql(
CREATE TABLE IF NOT EXISTS cp_credits (
    plan_id INTEGER NOT NULL REFERENCES cp_plans(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    hourly REAL DEFAULT 0,
    PRIMARY KEY (plan_id, employee_id)
);
)sql";

// One row holds an employee's day in one class on one project, with st and ot side by side in it.
// Someone who changes class during the day gets a second row for the same work_date, so a day's
// total must add up the rows. Saving the same day again meets the UNIQUE rule and has to update or
// replace. Nothing here checks that class_id belongs to project_id; the writer must keep the two
// matched.
constexpr std::string_view cp_hours = R"sql(
CREATE TABLE IF NOT EXISTS cp_hours (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES cp_projects(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    class_id INTEGER NOT NULL REFERENCES cp_classes(id) ON DELETE CASCADE,
    work_date TEXT NOT NULL,
    st REAL DEFAULT 0,
    ot REAL DEFAULT 0,
    UNIQUE (project_id, employee_id, class_id, work_date)
);
)sql";

// The UNIQUE rule of cp_hours already makes an index, but that one starts with project_id. This
// one finds an employee's days across all projects.
constexpr std::string_view ix_cp_hours_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_cp_hours_emp ON cp_hours(employee_id, work_date);
)sql";

// A week exists here only once something is recorded for it, so a reader must expect no row for a
// week that has hours. week_end is part of the key and compared as text: the same day written in
// two ways would make two weeks. payroll_no may be NULL, meaning no number was stored.
constexpr std::string_view cp_weeks = R"sql(
CREATE TABLE IF NOT EXISTS cp_weeks (
    project_id INTEGER NOT NULL REFERENCES cp_projects(id) ON DELETE CASCADE,
    week_end TEXT NOT NULL,
    payroll_no INTEGER,
    remarks TEXT DEFAULT '',
    final INTEGER DEFAULT 0,
    PRIMARY KEY (project_id, week_end)
);
)sql";

// run_id has no REFERENCES, so what an export said about a payroll stays even if that payroll is
// deleted; only deleting the export removes its rows. Each row carries its own totals_hash and
// entry, so it can be compared or shown again without the payroll. A run may appear in many
// exports, and the index that starts with run_id finds them. entry defaults to '{}', which parses
// as an empty JSON object where '' would not.
constexpr std::string_view acct_export_block = R"sql(
CREATE TABLE IF NOT EXISTS acct_exports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    made_at TEXT NOT NULL,
    scope TEXT NOT NULL DEFAULT 'range',
    what TEXT NOT NULL DEFAULT '',
    label TEXT DEFAULT '',
    period_start TEXT,
    period_end TEXT,
    entry_count INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS acct_export_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    export_id INTEGER NOT NULL REFERENCES acct_exports(id) ON DELETE CASCADE,
    run_id INTEGER NOT NULL,
    action TEXT NOT NULL DEFAULT 'book',
    reason TEXT DEFAULT '',
    totals_hash TEXT DEFAULT '',
    entry TEXT DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS ix_acct_export_runs ON acct_export_runs(run_id, export_id);
-- An export's entries are read back in row order (download again, the next comparison).
CREATE INDEX IF NOT EXISTS ix_acct_export_runs_export ON acct_export_runs(export_id, id);
)sql";

} // namespace

namespace blocks {

// The schema:: prefix is needed here and in the functions below: inside blocks the bare name means
// the function itself, which hides the constant of the same name, and the return would not
// compile. The view points at a string literal, which lives as long as the program, so callers may
// keep it without copying.
std::string_view tax_tables() {
    return schema::tax_tables;
}
std::string_view ix_tt() {
    return schema::ix_tt;
}
// Like the other tables, this one is made with IF NOT EXISTS, so running the block on an existing
// database changes nothing. A column added to the text reaches new databases only; older ones need
// an ALTER TABLE as well.
std::string_view tax_table_history() {
    return schema::tax_table_history;
}
std::string_view tax_bank_accounts() {
    return schema::tax_bank_accounts;
}
std::string_view tax_payments() {
    return schema::tax_payments;
}
std::string_view ix_taxpay() {
    return schema::ix_taxpay;
}
// Marks in this table decide whether a changed setting gets a history. With no 941 filed, changing
// depositor_schedule writes nothing. With 2025-Q1 as the latest, the trigger stores the old value
// from 0000-01-01 and the new one from 2025-04-01. The first insert is OR IGNORE, so a later
// change cannot overwrite the earliest value. Rows dated after the computed day are deleted before
// the new one goes in, or they would go on overriding it.
std::string_view filings() {
    return schema::filings;
}
// Not runnable as it stands: the text holds a %s where the amount columns belong, and the caller
// must put their definitions there first. Any other percent sign added to the block would have to
// suit that filling step. month defaults to 0 and should not be NULL, because SQLite treats NULLs
// as different from each other and the UNIQUE rule would then let duplicates in.
std::string_view prior_wages() {
    return schema::prior_wages;
}
std::string_view ix_prior_emp() {
    return schema::ix_prior_emp;
}
std::string_view prior_quarters() {
    return schema::prior_quarters;
}
std::string_view w2_mail_block() {
    return schema::w2_mail_block;
}
// The key of prior_mi_paid is company and period_key without year, so period_key must itself
// contain the year, or the same period of two years would collide. suta_rates holds one rate per
// company and year. import_mappings has no unique name, so two mappings may share one and must be
// told apart by id.
std::string_view new_tables_1102() {
    return schema::new_tables_1102;
}
// Creating a trigger requires its table, so companies must exist before this block runs; filings
// must exist by the time a trigger fires. In filed_forms_follow_ein the order counts: the
// company's own rows under the new employer are deleted first, or moving the old ones would break
// the UNIQUE rule. Shared returns move with OR IGNORE, so one already kept there wins.
// filed_forms_handed_on runs BEFORE DELETE because the cascade on company_id would otherwise
// remove the returns before they could be handed on.
std::string_view setting_history_block() {
    return schema::setting_history;
}
std::string_view contractor_tables() {
    return schema::contractor_tables;
}
// prior_year_tax and mi_prior_year_tax have no default, so NULL (not given) stays apart from a
// real zero; the other amounts start at 0. ownership_pct is in percent, 100 for the whole. A
// company can have several rows for a year, one for each owner, as no constraint limits them.
std::string_view owners() {
    return schema::owners;
}
std::string_view owner_entries() {
    return schema::owner_entries;
}
std::string_view ix_owner_entries() {
    return schema::ix_owner_entries;
}
std::string_view owner_payments() {
    return schema::owner_payments;
}
std::string_view cp_projects() {
    return schema::cp_projects;
}
std::string_view cp_classes() {
    return schema::cp_classes;
}
std::string_view cp_plans() {
    return schema::cp_plans;
}
std::string_view cp_credits() {
    return schema::cp_credits;
}
std::string_view cp_hours() {
    return schema::cp_hours;
}
std::string_view ix_cp_hours_emp() {
    return schema::ix_cp_hours_emp;
}
std::string_view cp_weeks() {
    return schema::cp_weeks;
}
std::string_view acct_export_block() {
    return schema::acct_export_block;
}

} // namespace blocks
} // namespace tw::schema

namespace tw::db {

// Made from their blocks at compile time, so they are whole even if read while the program
// starts.
const std::string_view NEW_TABLES_1102 = schema::new_tables_1102;
// The same text that blocks::contractor_tables() returns, so running it alone creates the same
// tables and indexes as the full script. It holds several statements, so it needs a call that runs
// them all, such as sqlite3_exec; a single prepare compiles only the first.
const std::string_view CONTRACTOR_TABLES = schema::contractor_tables;

} // namespace tw::db
