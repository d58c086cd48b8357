// The company's time clock imports: making one from a file's rows, reading one back with its
// rows and approvals, its entries in the order the review shows them, and the lists.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/grid.hpp"

#include "core/stored_json.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"

namespace tw::timeclock {

// One import: its own columns (the stored rows left out), how many entries it holds, the hours
// of those not left out, and the pay date and status of the payroll it belongs to.
struct ImportSummary {
    std::int64_t id = 0;
    std::string source_name, file_name, status, period_start, period_end, created_at, applied_at;
    std::optional<std::int64_t> run_id;
    std::int64_t n = 0;
    double total = 0.0;
    std::string pay_date, run_status;
};

// The company's newest imports, newest first, at most `limit`, those `keep` takes (all when it is
// empty), each stretch of an employee's time in their hours counted once, as the payroll pays
// it. Reads only.
std::vector<ImportSummary> imports(db::Connection& conn, std::int64_t company_id,
                                   std::int64_t limit,
                                   const std::function<bool(const ImportSummary&)>& keep = {});

// The import's rows (every time_entries column) in the order they were stored, each stretch of an
// employee's time kept by one row only: the hours the payroll pays. Reads only.
db::Rows counted_entries(db::Connection& conn, std::int64_t import_id);

// One row of a file: its cell texts as the file reader gave them.
using FileRow = std::vector<std::string>;

// Stores a file's rows as a new import of the company, waiting for its columns ("mapping"), and
// commits it. `period` is the pay period's first and last day (YYYY-MM-DD). Answers its id.
struct NewImport {
    std::optional<std::int64_t> mapping_id;
    std::string source_name;
    std::optional<std::int64_t> run_id;
    std::optional<std::pair<std::string, std::string>> period;
};
// The rows are written out a cell at a time: a file of millions of cells is never a JSON value of
// millions of strings. Throws UserError(staged_bytes::TOO_LARGE), storing nothing, for a file
// larger alone than everything kept between pages may be; the caller counts the stored import
// (timeclock/waiting).
std::int64_t create_import(db::Connection& conn, std::int64_t company_id,
                           std::string_view file_name, const Grid& rows,
                           const NewImport& more = {});

// An import as stored, with its rows and its approvals read back.
struct Import {
    std::int64_t id = 0, company_id = 0;
    std::optional<std::int64_t> mapping_id, run_id;
    std::string source_name, file_name, status, created_at;
    std::optional<std::string> period_start, period_end, applied_at;
    Grid rows;                       // held compactly; left empty when not asked for
    stored_json::json approvals_map; // exception key -> {"note", "at"}, in the order approved
};

// The company's import of that id, or none (also for another company's import). `with_rows`
// false skips reading the file's rows, which can be large.
std::optional<Import> get_import(db::Connection& conn, std::int64_t company_id, std::int64_t iid,
                                 bool with_rows = true);

// One time entry, with its employee's names ("" for a row matched to nobody).
struct Entry {
    std::int64_t id = 0, import_id = 0, row_no = 0;
    std::optional<std::int64_t> employee_id;
    std::string raw_employee, raw_text;
    std::optional<std::string> work_date, time_in, time_out;
    std::optional<double> hours;
    std::string problem;
    bool excluded = false, fixed = false;
    std::string note, src, dst, hours_alt;
    std::optional<std::string> start_at, end_at;
    std::string fixed_by, fixed_at;
    std::string first_name, last_name;
};

// Every entry of the import, left-out ones included, by last name (the file's label for a row
// without an employee), first name, date, time in and row; a missing value sorts first.
std::vector<Entry> entries(db::Connection& conn, std::int64_t iid);
// The entry of that id in the import, or none.
std::optional<Entry> entry(db::Connection& conn, std::int64_t iid, std::int64_t entry_id);

// Claims the import for a change inside `tx`: a counted no-op write that holds only while its
// status is one of `statuses`. Throws UserError with `refusal` when it isn't (applied meanwhile,
// or gone), so a fix, a build or an approval never changes an import that pays a payroll.
void claim_import(db::Transaction& tx, std::int64_t iid,
                  std::initializer_list<std::string_view> statuses, const char* refusal);

// The sentence for a change refused because the import was applied.
inline constexpr const char* IMPORT_LOCKED =
    "This import is already in a payroll, so its rows can't be changed.";

// Approves one exception key, or with `undo` takes its approval back, in one write that holds
// only while the import is under review or replaced. The note is trimmed and cut to 200
// characters.
void approve(db::Connection& conn, std::int64_t company_id, std::int64_t iid,
             const std::vector<std::string>& keys, std::string_view note = "", bool undo = false);

} // namespace tw::timeclock
