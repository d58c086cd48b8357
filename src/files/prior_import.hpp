// The upload of earlier pay: an export of the employer's old payroll program (one row per
// paycheck, per employee and quarter or month, or per employee with the year's totals) read in
// memory, its columns matched to the boxes of pay before this program, its cells read, its rows
// turned into records and matched to the company's employees. Column choices can be kept by name.
// Full SSN digits live only in memory for one plan; every text made here shows at most the last
// four.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/upload_plan.hpp"
#include "files/emp_import.hpp"
#include "store/db.hpp"

namespace tw::prior_import {

using json = nlohmann::ordered_json;

// ---- Limits, layouts, modes ----

// The largest upload accepted, in bytes, and the most data rows.
inline constexpr std::uint64_t MAX_BYTES = 20971520;
inline constexpr std::int64_t MAX_ROWS = 50000;
// What a file past those limits is told to do instead.
inline constexpr const char* SHORTER_FILE =
    "Export only this year's and last year's pay from your old program, or open the file in "
    "Excel, delete the older rows and save it as CSV.";
inline constexpr const char* NO_ROWS =
    "The file needs a header row (the column names) and at least one row of pay below it.";

// The uploaded file read with this upload's limits and sentences (files/fileread).
fileread::Table read_table(std::string_view filename, std::string_view data);

// Tolerance, in dollars, of one paycheck's social security and Medicare against their rates.
inline constexpr double CENTS = 0.05;

struct KeyLabel {
    std::string_view key;
    std::string_view label;
};

inline constexpr std::array<KeyLabel, 3> LAYOUTS{{
    {"paycheck", "One row per paycheck (with its pay date)"},
    {"period", "One row per employee for each quarter or month"},
    {"ytd", "One row per employee with totals so far this year"},
}};

inline constexpr std::array<KeyLabel, 2> MODES{{
    {"replace", "Replace the quarters already entered"},
    {"fill", "Only fill quarters that are still empty"},
}};

// ---- The field vocabulary ----

// A field a column can be matched to: key, label, and the normalised header words that old
// programs' exports use for it.
struct Field {
    std::string key;
    std::string label;
    std::vector<std::string> words;
};

// The groups, in their order; built once on first use and only read afterwards.
const std::vector<Field>& id_fields(); // emp_number, ssn, last_name, first_name, full_name
// pay_date, period_start, period_end, year, quarter, month, check_no
const std::vector<Field>& date_fields();
const std::vector<Field>& amount_fields();   // one per box of pay before this program
const Field& fica_combined();                // social security and Medicare in one column
const Field& charged_tips();                 // charged tips beside a column of cash tips
const std::vector<Field>& text_fields();     // city_name
const std::vector<Field>& paycheck_fields(); // hours, rate, net, sick_used, sick_left, vac_left
// All 45 fields: id, date, the first 12 amounts, fica_combined, the other 12 amounts,
// charged_tips, text, paycheck. The column guess tries them in this order.
const std::vector<Field>& fields();
// Field key -> label; a text is a field key exactly when it is here.
const std::map<std::string, std::string, std::less<>>& labels();
// The label of a field key, else of a box of pay before this program, else the key itself.
std::string label(std::string_view key);
bool is_field(std::string_view key);

// The 24 amount keys, gross to tips_cash: the boxes of pay before this program, in order, but
// the charged tips (a column of their own, beside the tips) and the after-tax deductions no
// column names (worked out from the net pay).
inline constexpr std::array<std::string_view, 24> AMOUNT_KEYS{
    "gross",      "ded_401k",  "ded_403b",     "ded_simple",    "ded_roth401k", "ded_roth403b",
    "ded_hsa",    "er_hsa",    "ded_125",      "fit_wages",     "fit",          "ss_wages",
    "ss",         "med_wages", "medicare",     "addl_medicare", "state_wages",  "mi_tax",
    "city_wages", "city_tax",  "futa_subject", "ot_premium",    "ss_tips",      "tips_cash",
};
inline constexpr std::string_view FICA_COMBINED = "fica_combined";
// The per-check values read into a record's extra values (not amounts).
inline constexpr std::array<std::string_view, 6> PAYCHECK_KEYS{
    "hours", "rate", "net", "sick_used", "sick_left", "vac_left"};
// Whether the key's cells are read as dollar amounts: the 24 amount keys, fica_combined and
// charged tips.
bool is_numeric(std::string_view key);
bool is_paycheck_key(std::string_view key);
// The 23 header words that name a field only as a column's whole normalised name.
bool is_exact_only(std::string_view word);

// The header patterns, on normalised column names (or trimmed cell values for ssn_like).
bool not_pay_date(std::string_view name);   // hire, birth, term, start, dob, ... dates
bool ssn_like(std::string_view value);      // 123-45-6789, XXX-XX-1234, 1234, 12345678.0 ...
bool names_deposit(std::string_view name);  // deposit, eftps, remit, liabil, ...
bool amount_refused(std::string_view name); // ytd, rate, hours, exempt, ... (never an amount)
// Whether a value is a whole SSN: 123-45-6789 or nine digits, nothing around it.
bool whole_ssn(std::string_view value);
// Whether a cell is shown only masked, whatever its column is called or matched to: once the
// blanks and quotes around it are dropped, a whole SSN, nine or more digits among dashes and
// blanks (an SSN or an account number, emp_import::looks_sensitive), or 7 to 9 digits alone,
// maybe with a ".0" tail (an SSN that lost its leading zeros). The columns page and the line
// problems both ask this.
bool sensitive_cell(std::string_view cell);
// A cell as a line problem quotes it: "XXX-XX-" and its last 4 digits when sensitive_cell,
// else its first 20 characters, an SSN inside it masked so.
std::string quoted_cell(std::string_view cell);
// The month 1-12 of the first three letters of a lower-case month name; none otherwise.
std::optional<int> month_from_name(std::string_view first3);

// Column index (from 0) -> field key.
using Mapping = std::map<int, std::string>;

// The choice of the columns page: form field "pcol_<i>" for each column below `ncols`; `form`
// answers a field's value, empty text when absent. A field goes to its lowest column only.
Mapping mapping_from_form(const std::function<std::string(const std::string&)>& form, int ncols);
// "period" with a quarter or month column, else "paycheck" with a pay date, else "ytd".
std::string detect_layout(const Mapping& mapping);
// The header cells (as written, in file order) that name tax deposits or payments.
std::vector<std::string> deposit_columns(const std::vector<std::string>& header);

// ---- Cells ----

// The one failure by which the cell readers say that a non-blank cell can't be read. The record
// reader and the column guess catch exactly this and nothing else.
class InputError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The input error of an amount whose comma stands where a decimal point would ("100,00").
inline constexpr const char* DECIMAL_COMMA = "has a comma where the cents begin";

// A dollar amount as numbers::read_amount reads a file's cell: "$1,234.56", "(12.00)",
// "12.00-", a comma only between thousands; none for a cell of nothing but blanks, dollar signs
// and commas; InputError for anything else (DECIMAL_COMMA for "12,5", "1.234,56"), and for an
// amount no paycheck holds (prior::MAX_AMOUNT or more, either way).
std::optional<double> money(std::string_view v);
bool is_money(std::string_view v);
// A date as YYYY-MM-DD: ISO (also week dates), eight-digit 20260315, a spreadsheet day number,
// and the employee import's forms; empty text for a blank cell; InputError otherwise.
// `current_year` 0 reads the computer's calendar (for two-digit years).
std::string parse_date(std::string_view v, int current_year = 0);
bool is_date(std::string_view v);
// An ISO date (YYYY-MM-DD, or another form ISO 8601 gives a day: 20260315, 2026-W11-1) as
// MM/DD/YYYY; any other text unchanged.
std::string us_date(std::string_view iso);
// The quarter (1-4), month (1-12) and year of a one-row-per-period file's cells; none for a
// blank cell; InputError for text that can't be read.
std::optional<int> cell_quarter(std::string_view v, int current_year = 0);
std::optional<int> cell_month(std::string_view v, int current_year = 0);
std::optional<int> cell_year(std::string_view v, int current_year = 0);

// ---- Who a row is about ----

struct Person {
    std::optional<GroupKey> key; // none when nothing identifies the row
    Ident ident;
};
// Reads emp_number, ssn, first_name, last_name and full_name of a raw row (field key -> trimmed
// cell text; absent entries count as empty).
Person person(const std::map<std::string, std::string>& raw);
// The form in which employee numbers are compared: trimmed, lower-cased, and a plain number
// ("0042", "42.0") as its whole value ("42").
std::string num_key(std::string_view v);

// One employee as the match index keeps it (no full SSN: its last four when it has nine digits).
struct IndexedEmployee {
    std::int64_t id = 0;
    std::string first_name;
    std::string last_name;
    std::string employee_number;
    std::string ssn_last4; // empty unless the stored SSN has exactly nine digits
};

// The company's employees read once for matching, for one plan. It holds no whole SSN: a stored
// SSN is kept as a digest keyed by this index's own random key, and by its last four.
struct MatchIndex {
    std::string key; // random, made for this index only
    // Number key -> ids, and SSN digest -> ids: more than one when employees share it.
    std::unordered_map<std::string, std::vector<std::int64_t>> num;
    std::unordered_map<std::string, std::vector<std::int64_t>> ssn;
    std::map<std::pair<std::string, std::string>, std::vector<std::int64_t>>
        last4; // (last 4, last name lower) -> ids
    std::map<std::pair<std::string, std::string>, std::vector<std::int64_t>>
        name; // (first lower, last lower) -> ids
    std::map<std::int64_t, IndexedEmployee> emps;
};
MatchIndex match_index(db::Connection& conn, std::int64_t company_id);
// The digest under which the index keeps the nine digits of an SSN.
std::string ssn_key(const MatchIndex& idx, std::string_view digits);

// How a row was matched: "employee number", "SSN", "last 4 of SSN and last name", "name", or
// empty text with no employee.
struct MatchResult {
    std::optional<std::int64_t> employee_id;
    std::string how;
    std::optional<std::string> warning;
};
MatchResult match(const MatchIndex& idx, const Ident& ident);
// The person of a row for messages: the names, else "employee number %s", else the masked SSN,
// else "no name".
std::string who(const Ident& ident);
// An employee number (or a name) as the upload's pages and messages show it: a whole SSN
// (whole_ssn, also nine digits with a ".0" tail: the SSN column matched to it) as "XXX-XX-" and
// its last 4; anything else as typed.
std::string shown_number(std::string_view num);

// ---- Rows into records ----

// A row that can't be used, by its line: a sentence fragment without a final full stop.
struct LineProblem {
    int line = 0;
    Ident ident;
    std::string text;
};

struct ReadResult {
    std::vector<Record> records;
    std::vector<std::string> notes; // sentences about rows left out and counted
    std::vector<LineProblem> problems;
};

// The one pass over the data rows (header not included): each usable row becomes a record.
// `layout` "paycheck", "period", anything else read as "ytd"; `first_app` is the first payday
// in this program; `any_year` takes every earlier year (checks kept as past payrolls).
ReadResult read_rows(const fileread::Grid& rows, const Mapping& mapping, std::string_view layout,
                     const dates::Date& today,
                     const std::optional<std::string>& first_app = std::nullopt,
                     std::optional<int> ytd_year = std::nullopt,
                     std::optional<int> ytd_quarter = std::nullopt, bool any_year = false);

// ---- Guessing the columns ----

// A column choice from the header words, kept only where the column's first values fit.
Mapping guess_mapping(const std::vector<std::string>& header, const fileread::Grid& rows);
// The first `n` non-blank cells of column `i` among the first 400 rows, as written.
std::vector<std::string> samples(const fileread::Grid& rows, std::size_t i, std::size_t n = 25);
// Whether the sample values look like what the field holds (an empty sample fits anything).
bool fits(std::string_view key, const std::vector<std::string>& values);

// ---- Saved column choices ----

struct SavedMap {
    std::int64_t id = 0;
    std::string name;
    // Normalised column name -> field key, in stored order.
    std::vector<std::pair<std::string, std::string>> columns;
    std::string layout; // empty when none was saved
};

// The company's saved choices, by name (byte order).
std::vector<SavedMap> saved_maps(db::Connection& conn, std::int64_t company_id);
// The fitting saved choice (every column name in the header) naming the most columns; the first
// of equals wins; none when none fits.
std::optional<SavedMap> best_saved(const std::vector<SavedMap>& maps,
                                   const std::vector<std::string>& header);
// The saved choice applied to this header by column name (names missing from it are dropped).
Mapping apply_saved(const SavedMap& saved, const std::vector<std::string>& header);
// The name a choice is saved under: white space (Unicode's) trimmed at both ends, then the first
// 60 characters; empty text means no name.
std::string map_name(std::string_view name);
// Saves the choice under map_name(name); the same name in other letter case is overwritten.
// Commits; answers the id.
std::int64_t save_map(db::Connection& conn, std::int64_t company_id, std::string_view name,
                      const std::vector<std::string>& header, const Mapping& mapping,
                      std::string_view layout);
// Removes one of the company's saved choices (another id changes nothing). Commits; answers
// whether a saved choice was removed.
bool delete_map(db::Connection& conn, std::int64_t company_id, std::int64_t mid);

// ---- The plan of an upload (engine/prior/upload_plan holds the plan and its save) ----

// What a plan is built from: the staged file's rows (header first) and the choices the pages
// keep with it.
struct Upload {
    std::shared_ptr<const fileread::Grid> rows;
    Mapping mapping;
    std::string layout;
    std::optional<int> ytd_year;
    std::optional<int> ytd_quarter;
    bool as_runs = false;
    bool keep_dups = false;
};

// The staged file's values: `mapping` ({"<column>": field key}), `layout`, `ytd_year`,
// `ytd_quarter` (numbers or null), `as_runs` and `keep_dups` (absent: false). Values of the wrong
// kind count as absent; columns naming no field are dropped.
Upload upload_of(const emp_import::Staged& staged);
// The column choice as the staged file keeps it.
json mapping_json(const Mapping& mapping);

// Builds the plan from the upload and the database as they are now. Reads, never writes.
Plan build_plan(db::Connection& conn, const db::Row& company, const Upload& upload,
                const dates::Date& today);

} // namespace tw::prior_import
