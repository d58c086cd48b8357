// The installed tax tables: documents stored in the database, installed (superseding the table of
// the same effective date), rolled back, listed, and chosen by pay date; the history of those
// events and the one-time removal of program-owned sections from older stored documents.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "store/db.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/tables/stored.hpp"

namespace tw::taxtables {

using json = nlohmann::ordered_json;

// No active tax table at all: a state of the data, not a mistake in what the user typed.
class NoTaxTable : public std::runtime_error {
public:
    NoTaxTable()
        : std::runtime_error("No tax tables installed. Go to Tax Tables and import one.") {}
};

// The table in force on a pay date, as every caller receives it; `data` is the caller's own copy.
struct TableRecord {
    std::int64_t id = 0;
    std::string version;
    std::int64_t year = 0;
    std::string effective_date;
    json data;               // parsed, defaults filled, support percents capped
    TaxTable figures;        // what the formulas compute with, read from `data`
    bool exact_year = false; // the row's year is the pay date's year
};

// A stored document as payroll uses it, with the figures read from it; shared, so read-only.
struct ParsedTable {
    json data;
    TaxTable figures;
};

// The table in force on a pay date without a copy of its document: the parsed form is the one
// every reader of the same stored text shares, for callers that only read it.
struct SharedTable {
    std::int64_t id = 0;
    std::string version;
    std::int64_t year = 0;
    std::string effective_date;
    std::shared_ptr<const ParsedTable> parsed;
    bool exact_year = false;
};

// A write of the tax tables that would make a form already made or a return marked filed read
// otherwise, refused until the owner ticks that they will correct it: the question's refusal,
// with what the page shows beside its button (`said`) and the tick's words.
class FormsWouldChange : public UserError {
public:
    FormsWouldChange(const std::string& refusal, std::string said_, std::string tick_)
        : UserError(refusal), said(std::move(said_)), tick(std::move(tick_)) {}
    std::string said, tick;
};

// Which write asks, for the question's words.
enum class TableWrite { edit, install, roll_back };

// The owner's answer to that question on the write's page, and what the write then says.
struct Asked {
    bool ticked = false;
    std::string* done = nullptr; // set to what the write changed of forms made or filed
};

// What every write of the tables asks before it commits: made inside the write before anything
// is written, the check it answers runs just before the commit and throws FormsWouldChange
// unless the write was ticked (setting `done` then). The program sets one at start-up (the
// question of the forms made and filed, which live above the tax tables); without one, writes
// ask nothing.
using WriteCheck = std::function<void(const Asked&)>;
using WriteGuard = std::function<WriteCheck(db::Connection&, TableWrite)>;
void set_write_guard(WriteGuard guard);

// Installs the shipped documents of `folder` whose effective date and version are not stored
// yet. A file that can't be read or isn't a valid table is skipped with a line in the log, and so
// is one that would supersede an active table of its date with a newer version.
void install_bundled(db::Connection& conn, const std::string& folder = db::tax_table_dir());

// Validates `t` (filling its defaults), carries the user's own edits onto it unless it is a hand
// edit, supersedes the active table of its effective date, stores it and commits; answers the new
// row's id. An invalid document is a UserError with every message joined by "; ".
// The write guard's question is asked with `asked` (a shipped document installed at start-up
// asks none: it never replaces a table already installed).
std::int64_t apply_table(db::Connection& conn, json& t, const std::string& origin = "file",
                         const std::string& note = "", const Asked& asked = {});

// Takes an active table out of use and makes the previous version of its date active again;
// answers that version's id, or nothing when there was none. Refusals are UserErrors.
std::optional<std::int64_t> rollback(db::Connection& conn, std::int64_t table_id,
                                     const Asked& asked = {});

// Every stored table without its document, newest effective date first, then newest install.
db::Rows list_tables(db::Connection& conn);

// The newest `limit` history rows, newest first.
db::Rows history(db::Connection& conn, std::int64_t limit = 100);

// The row with that id, any status, every column, `data` the document as payroll uses it.
std::optional<json> get_table(db::Connection& conn, std::int64_t table_id);

// The `data` of that row as get_table gives it, shared with every reader of the same stored text
// rather than parsed again; null when there is no such row.
std::shared_ptr<const json> table_data(db::Connection& conn, std::int64_t table_id);

// The active table in force on a YYYY-MM-DD pay date: the latest effective date on or before it,
// else the earliest. Throws NoTaxTable when no table is active, TaxTableError when the stored
// document lacks a figure payroll needs.
TableRecord table_for_date(db::Connection& conn, const std::string& date_str);
// The same table, shared; the same errors.
SharedTable shared_table_for_date(db::Connection& conn, const std::string& date_str);
// The stored table of that id whatever its status (the one a pay line was figured with, even
// after it was superseded or rolled back); none when there is no such row. `exact_year` is
// always true. Throws TaxTableError when the stored document lacks a figure payroll needs.
std::optional<TableRecord> table_by_id(db::Connection& conn, std::int64_t table_id);

// The tax tables' step after the schema at every start: the clean-up of the program's own
// sections when an upgrade marked it due, then the shipped documents of `folder`; commits.
// Answers "tax_tables.code_owned_sections" when the clean-up changed a table.
std::vector<std::string> after_schema(db::Connection& conn,
                                      const std::string& folder = db::tax_table_dir());

// One-time clean-up at an upgrade: removes the program's own figures from stored documents the
// program wrote itself, keeping the user's values; answers the ids changed. No commit.
std::vector<std::int64_t> reapply_code_owned(db::Connection& conn);

namespace testing {
// Called inside an install's transaction just before it commits (a test stops the process there).
std::function<void()>& before_commit();
} // namespace testing

} // namespace tw::taxtables
