// The employee import: an uploaded employee list is read within the import's limits, kept in
// memory under a random token bound to one company, its columns matched to the employee
// fields, and each row turned into the employee page's form, a bank account and the problems
// found. Nothing of an upload is written to disk or to the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "files/fileread.hpp"

namespace tw::emp_import {

using json = nlohmann::ordered_json;
using fileread::Grid;
using fileread::Rows;
using fileread::Table;
using ImportError = fileread::FileReadError;
inline constexpr const char* ACCEPT = fileread::ACCEPT;

inline constexpr std::uint64_t MAX_BYTES = 5242880;
inline constexpr std::int64_t MAX_ROWS = 2000;
inline constexpr std::uint64_t MAX_UNPACKED = 104857600;
inline constexpr double KEEP_SECONDS = 1800;
// The most files one company keeps staged at once: each may hold a whole export, SSNs and all, in
// memory, so a new one pushes out the oldest.
inline constexpr std::size_t MAX_STAGED = 5;

// ---- fields and column mapping ----

// One importable field: its key, its label and its header aliases (already normalised).
struct Field {
    std::string key;
    std::string label;
    std::vector<std::string> aliases;
};

// The 35 importable fields in the order the columns page offers them.
const std::vector<Field>& fields();
// Field key -> label; a key is valid when it is here.
const std::map<std::string, std::string>& labels();
// Whether the field's samples are shown only masked (SSN, routing and account numbers).
bool sensitive(std::string_view key);

// A header lower-cased, every run of characters other than a-z and 0-9 made one space, trimmed.
std::string norm(std::string_view h);
// Whether the normalised alias occurs in the normalised header as whole words.
bool contains_words(std::string_view h, std::string_view w);

// Column index (from 0) -> field key, each key at most once.
using Mapping = std::map<int, std::string>;

// The automatic guess: exact matches first, then whole-word containment.
Mapping guess_mapping(const std::vector<std::string>& headers);
// The user's choices "col_<i>" of the columns page; `form` answers a field's value, empty when
// absent.
Mapping mapping_from_form(const std::function<std::string(const std::string&)>& form, int ncols);
// The CSV template (with a byte-order mark) offered for download.
std::string template_csv();

// ---- staged files ----

// An upload kept in memory between the import's pages.
struct Staged {
    std::int64_t company_id = 0;
    std::string filename;
    std::shared_ptr<const Grid> rows; // header first
    double at = 0;                    // seconds since 1970 when staged
    std::uint64_t order = 0;          // staged before every record of a larger order
    json extra = json::object();      // purpose, notes, kind, mapping, layout, ...
};

// Keeps the rows under a new token (24 URL-safe characters) and answers it. A company holding
// MAX_STAGED records already loses the one staged first; the bytes count toward the bound of
// everything kept between pages (staged_bytes), whose oldest make way. Throws UserError when the
// rows alone are larger than that bound.
std::string stage(std::int64_t company_id, const std::string& filename, Grid rows,
                  json extra = json::object());
// A copy of the record when the token is known, not expired and of that company.
std::optional<Staged> get(const std::string& token, std::int64_t company_id);
// The company a file still waiting under the token was sent for, whichever it is.
std::optional<std::int64_t> waiting_for(const std::string& token);
// Sets one further value of a record of that company; false when there is none.
bool set_extra(const std::string& token, std::int64_t company_id, const std::string& key,
               json value);
// Sets several further values of a record of that company in one step (each member of the
// object `values`), so a request never sees half of a change; false when there is none.
bool set_extras(const std::string& token, std::int64_t company_id, const json& values);
// Takes the record of that company out of the table in one step: of two requests for one
// token only one gets it.
std::optional<Staged> take(const std::string& token, std::int64_t company_id);
// Puts a taken record back under its token, keeping its staging time (a save that failed leaves
// the file waiting); nothing when the token is in use again.
void put_back(const std::string& token, Staged rec);
// Takes the record out as `take` does, the token remembering that it is being saved until
// `mark_saved` or `put_back`: a second post of the same form learns what became of it
// (`save_outcome`) instead of being told the file is gone.
std::optional<Staged> take_to_save(const std::string& token, std::int64_t company_id);
// The record taken to save was saved: its token answers so, with the file's name, until
// KEEP_SECONDS after its staging or clear_all.
void mark_saved(const std::string& token);

enum class SaveState { none, saving, saved };
struct SaveOutcome {
    SaveState state = SaveState::none;
    std::string filename;
};
// What became of a record of that company taken to save: saved, or still being saved after
// waiting at most `wait` for the save to end; none for a token never taken to save, put back,
// forgotten or of another company.
SaveOutcome save_outcome(const std::string& token, std::int64_t company_id,
                         std::chrono::milliseconds wait);
// Forgets one record (a missing one is no error).
void drop(const std::string& token);
// Forgets every record and what became of those taken to save (whenever the program locks).
void clear_all();

namespace testing {
// Replaces the clock that ages records (seconds since 1970); none restores the system clock.
void set_clock(std::function<double()> now);
} // namespace testing

// ---- reading uploads ----

// The upload read within the import's byte and row limits and with its own messages.
Table read_table(std::string_view filename, std::string_view data);
// read_table's header followed by its rows.
Grid read_file(std::string_view filename, std::string_view data);
// The rows of a delimited or lined-up text file, no row limit.
Grid read_csv(std::string_view data);
// The rows of the first worksheet of an .xlsx workbook, no row limit.
Rows read_xlsx(std::string_view data);

// The digits of an SSN cell alone.
std::string ssn_digits(std::string_view v);
// "XXX-XX-" and the last four digits, or empty text with fewer than four digits.
std::string masked_ssn(std::string_view v);
// Whether a sample value has the shape of an SSN or an account number (nine or more digits
// once dashes and spaces are dropped), so it is shown only masked whatever its column.
bool looks_sensitive(std::string_view v);

// ---- cell parsers ----

// A cell the parser doesn't understand; what() is a fragment beginning "isn't".
class ParseError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The states and territories' USPS codes, with the military codes AA, AE and AP.
bool is_usps_code(std::string_view code);

// A date as YYYY-MM-DD; `current_year` 0 reads the computer's calendar for two-digit years.
std::string parse_date(std::string_view v, int current_year = 0);
std::string filing_status(std::string_view v);
std::string pay_type(std::string_view v);
std::string state_code(std::string_view v);
std::string rate_unit(std::string_view v);
std::string acct_type(std::string_view v);
// "1" for a yes word, else empty text.
std::string flag(std::string_view v);
// An amount cell as plain decimal text: "$1,234.50" is "1234.50", "(12.00)" is "-12.00"; a cell
// that is no amount (a comma between no thousands: "12,5") keeps its commas, so it is refused.
std::string money(std::string_view v);
// False only for text that reads as an infinite or not-a-number value.
bool finite(std::string_view v);

// ---- the employee form from a row ----

// The employee page's form: field name -> text, in the order first set. The import pages copy
// its items into the request form type the employee page's save reads (this layer sits below
// the web frame).
class Form {
public:
    void set(const std::string& key, std::string value);
    bool has(const std::string& key) const;
    // The value, or empty text when absent.
    std::string get(const std::string& key) const;
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

struct Bank {
    std::string routing; // digits only
    std::string account;
    std::string acct_type; // "checking" or "savings"
};

struct BuiltForm {
    Form form;
    std::optional<Bank> bank;
    std::vector<std::string> problems; // sentences, in the order found
};

// Periods per year: a number, or a function of the new employee's pay type (none when unset).
using PeriodsPerYear =
    std::variant<double, std::function<double(const std::optional<std::string>&)>>;

// One data row with the confirmed mapping as the employee page's form; never fails on a cell.
BuiltForm build_form(const std::vector<std::string>& row, const Mapping& mapping,
                     const PeriodsPerYear& periods_per_year, const Form& defaults);

} // namespace tw::emp_import
