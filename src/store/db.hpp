// The one door to the encrypted database: connections opened with the data key, rows addressable
// by column name (sealed columns already opened), and the layer's folder values.
#pragma once

#include <nlohmann/json.hpp>
#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tw::crypto {
class Fernet;
}

namespace tw::db {

// The database's general error and its constraint-violation error.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; } // the engine's primary result code (SQLITE_NOTADB, ...)
private:
    int code_;
};
class IntegrityError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A write waits for the file's write lock at most this long (busy_wait()): long enough to outlast
// a finalize of a large company on a slow machine, short enough that a person gets an answer
// rather than a page that seems to hang. A write still waiting then fails as a DatabaseError of
// code SQLITE_BUSY whose text is BUSY_MESSAGE, having written nothing.
inline constexpr std::chrono::milliseconds BUSY_WAIT{20000};
extern const char* const BUSY_MESSAGE;
std::chrono::milliseconds busy_wait();
// Whether an error is the database being busy with another change (SQLITE_BUSY, SQLITE_LOCKED).
bool is_busy(const std::exception& e);

namespace testing {
// Another wait than BUSY_WAIT for as long as it lives, so a test can see the wait run out.
class BusyWait {
public:
    explicit BusyWait(std::chrono::milliseconds wait);
    ~BusyWait();
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

private:
    std::chrono::milliseconds before_;
};

// While one lives, every column name a row of this thread is asked for is added to `into`: a
// test finds from the code itself which stored values a piece of output reads.
class NamesRead {
public:
    explicit NamesRead(std::set<std::string>& into);
    ~NamesRead();
    NamesRead(const NamesRead&) = delete;
    NamesRead& operator=(const NamesRead&) = delete;

private:
    std::set<std::string>* before_;
};
} // namespace testing

class WriteGate; // the writers of one file in this process, in their order (store/write_gate)
class Transaction;

// Whether a key opens a database file; NotDatabase when the file reads as no database under it.
enum class OpenStatus { Ok, NotDatabase, Error };

struct Blob {
    std::string bytes;
    bool operator==(const Blob&) const = default;
};

// One column value: NULL, integer, real, text or blob.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// The column names of a result, shared by its rows, with an index: a row's columns are looked
// up by name many times a paycheck, and a wide row (every column of employees) has hundreds.
class ColumnNames {
public:
    explicit ColumnNames(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }
    std::size_t size() const { return names_.size(); }
    // The first column of that name, compared as SQLite compares names (ASCII case ignored).
    std::optional<std::size_t> find(std::string_view name) const;

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t index = -1; // into names_; -1 empty
    };
    std::vector<std::string> names_;
    std::vector<Slot> slots_; // open addressing: a name is compared only when its hash matches
};

// A figure as SQLite's SUM adds it, in `out`: a NULL adds nothing (as 0 does); false for a text
// or blob, which is no figure.
bool summed_figure(const Value& v, double& out);

// The first of the names equal to `name` as SQLite compares names (ASCII case ignored), as a row
// finds its column: for a reader that finds its columns once for many rows.
std::optional<std::size_t> first_column(const std::vector<std::string>& names,
                                        std::string_view name);

// A row: values addressable by position and by column name (case-insensitive, first column wins).
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const ColumnNames> columns, std::vector<Value> values);
    Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values);

    std::size_t size() const { return values_.size(); }
    const std::vector<std::string>& columns() const;
    bool has(std::string_view column) const;
    // The named column's value, or null for an unknown column: has() and operator[] in one look.
    const Value* find(std::string_view column) const;
    const Value& operator[](std::size_t i) const { return values_.at(i); }
    // The named column's value; throws std::out_of_range for an unknown column.
    const Value& operator[](std::string_view column) const;
    Value& at(std::string_view column);

    bool is_null(std::string_view column) const;
    // Convenience readers: NULL gives the fallback; numbers and text convert as SQLite would.
    std::string text(std::string_view column, std::string_view fallback = "") const;
    std::int64_t integer(std::string_view column, std::int64_t fallback = 0) const;
    double real(std::string_view column, double fallback = 0.0) const;

private:
    std::shared_ptr<const ColumnNames> columns_;
    std::vector<Value> values_;
};

using Rows = std::vector<Row>;
using Params = std::vector<Value>;

// An open connection; closing without commit rolls back. Used by one thread at a time.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement; a write opens a transaction first when none is open (Python sqlite3's
    // rule, but holding the write lock from the start). When that write fails, the transaction it
    // opened is rolled back.
    void execute(std::string_view sql, const Params& params = {});
    // Runs one statement and returns every row.
    Rows query(std::string_view sql, const Params& params = {});
    // Every row exactly as stored: sealed values are not opened (the sealing sweeps read this way).
    Rows query_stored(std::string_view sql, const Params& params = {});
    // The first row, or nothing.
    std::optional<Row> query_one(std::string_view sql, const Params& params = {});
    // Runs a script of several statements, committing any open transaction first.
    void execute_script(std::string_view sql);
    void commit();   // nothing without an open transaction
    void rollback(); // nothing without an open transaction
    void close();
    bool in_transaction() const;
    std::int64_t last_insert_rowid() const;
    int changes() const;
    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    // What opens the file's sealed values as query() reads them; null without a data key.
    const std::shared_ptr<const crypto::Fernet>& cipher() const { return cipher_; }

private:
    friend Connection connect(std::string path, std::optional<std::string> key);
    friend Connection sqlc_connect(const std::string& path);
    friend class Transaction;
    sqlite3* db_ = nullptr;
    std::string path_;
    std::string key_; // the 32-byte data key when the connection has one (sealed columns)
    std::shared_ptr<const crypto::Fernet> cipher_;         // opens sealed values of fetched rows
    std::unordered_map<std::string, sqlite3_stmt*> stmts_; // prepared statements, by their text
    static constexpr std::size_t MAX_KEPT_STATEMENTS = 128;
    // The writers of this file in this process queue here before they take SQLite's write lock;
    // this connection holds its place from its BEGIN IMMEDIATE until its transaction ends.
    std::shared_ptr<WriteGate> gate_;
    bool gated_ = false;
    // Gives the gate back once no transaction is open (after a commit, a rollback, or a failure
    // that made SQLite roll back by itself).
    void settle() noexcept;
    Rows run(std::string_view sql, const Params& params, bool open_sealed);
    Rows step_all(sqlite3_stmt* st, const Params& params, bool open_sealed);
    void forget_statements();
};

// Opens `path` (empty: PAYROLL_DB, else default_db()) with the data key (given, else the key
// store's).
Connection connect(std::string path = "", std::optional<std::string> key = std::nullopt);

// Opens a file with the engine alone (the layer's `sqlc`): no key, no key store, no settings
// beyond the busy wait. For the few callers that must read a plain file as it is.
Connection sqlc_connect(const std::string& path);

// Whether the file is an unencrypted SQLite database (false on any error).
bool is_plaintext_file(const std::string& path);

// Whether the encrypted-database engine is present (the layer's `sqlc`).
bool sqlc_available();
// The message printed when the engine is missing.
extern const char* const MISSING_SQLCIPHER;

// The layer's folder values; data_dir and default_db may be set again by the launcher at start.
std::string base_dir();                       // BASE_DIR: the program's read-only resource folder
std::string tax_table_dir();                  // TAX_TABLE_DIR: base_dir()/tax_tables
std::string data_dir();                       // DATA_DIR
std::string default_db();                     // DEFAULT_DB: data_dir()/payroll.db
void set_data_dir(const std::string& folder); // sets DATA_DIR and DEFAULT_DB together

// Text form of a value as Python's str() gives it for the stored kinds ("" for NULL).
std::string value_text(const Value& v);
// A value read as a number: integers, reals and numeric text; nothing otherwise.
std::optional<double> value_number(const Value& v);
// A value as JSON of its own kind: integer, real or text (a blob's bytes as text); null for NULL.
nlohmann::ordered_json value_json(const Value& v);

// Settings of the whole program and company records.
extern const char* const DEFAULT_APP_NAME;     // "Tallyworth"
extern const char* const OLD_DEFAULT_APP_NAME; // "Ledger Bay", the default of earlier versions
// The built-in defaults, key to text, in their order.
const std::vector<std::pair<std::string, std::string>>& default_settings();
// Adds a module's default unless the key already has one (called while the program loads).
void add_default_setting(const std::string& key, const std::string& value);
// The stored value of a setting, else its default, else "".
std::string get_setting(Connection& conn, const std::string& key);
// A setting that holds JSON, read: nothing when it is empty, null or not readable JSON.
std::optional<nlohmann::ordered_json> setting_json(Connection& conn, const std::string& key);
// Saves a setting as text and commits the connection (with whatever else is pending on it).
void set_setting(Connection& conn, const std::string& key, const Value& value);
// Every default and every stored setting.
std::map<std::string, std::string> all_settings(Connection& conn);
// The settings a page may read: all_settings but what is kept for one page's own work (the
// tables waiting for the tax-table preview), never read from the data for every request.
std::map<std::string, std::string> page_settings(Connection& conn);
// One company as a record, or nothing.
std::optional<Row> get_company(Connection& conn, std::int64_t company_id);
// Every company: real ones first, then the demo company, each by name.
Rows list_companies(Connection& conn);
// The (name, trade name) pair printed on tax forms.
std::pair<std::string, std::string> form_names(const Row& company);
// Whether the company counts as a 501(c)(3) organisation in the year.
bool org_501c3_in(const Row& company, const Value& year);

// Michigan UIA rate history (none of these commits).
// The values a dated setting of the company (one `setting_history` keeps: the deposit schedule)
// held on any day from `first` to `last` (YYYY-MM-DD), in the order they held; the company's
// column as it stands when no return filed keeps an earlier value.
std::vector<std::string> setting_held(Connection& conn, const Row& company, std::string_view name,
                                      std::string_view first, std::string_view last);
double suta_rate_for(Connection& conn, const Row& company, const Value& year);
// The UIA rate of `year` for the quarter holding `day` (YYYY-MM-DD): a rate changed after a
// quarter's report was marked filed leaves that quarter at the rate it was filed and paid at.
// Else as suta_rate_for.
double suta_rate_held(Connection& conn, const Row& company, int year, std::string_view day);
// Before the company's rate of `year` is written as `rate`: the rate it replaces kept for the
// quarters of the year whose UIA report was marked filed, and `rate` from the quarter after the
// last of them. Nothing when the year has no rate yet, the same one or no report filed.
void keep_suta_rate_history(Connection& conn, std::int64_t company_id, std::int64_t year,
                            double rate);
std::optional<double> suta_rate_saved(Connection& conn, std::int64_t company_id, const Value& year);
void set_suta_rate(Connection& conn, const Row& company, const Value& rate, const Value& year);
// Saves the current rate for every paid year without one; answers the rows added.
int seed_suta_rates(Connection& conn, std::optional<std::int64_t> company_id = std::nullopt);
// The calendar years in which the company has pay, ascending.
std::vector<std::int64_t> pay_years(Connection& conn, std::int64_t company_id);

// Schema migration.
extern const char* const SCHEMA_VERSION; // "1.10.2"
using VersionKey = std::vector<std::int64_t>;
// The runs of digits of a stored schema_version (0 alone when there are none).
VersionKey version_key(const std::optional<std::string>& stored);
// Set by a migration from before 1.10.2 while stored tax tables still carry the program's own
// sections; the tax tables' start-up step clears it once they are cleaned up.
inline constexpr const char* TAX_TABLES_CLEANUP_DUE = "tax_tables_cleanup_due";
// Runs the schema script, commits and migrates (the tax tables' own step follows at start-up).
void init_db(Connection& conn);
// Runs every migration step in one write transaction; answers the notes of what changed.
std::vector<std::string> migrate(Connection& conn);
// The moves keyed by columns just added (also called by a restore); does not commit.
void added_column_moves(Connection& conn, const std::vector<std::string>& added);
// Copies the (still encrypted) file once per program version before a migration; answers its path.
std::optional<std::string> backup_before_upgrade(Connection& conn, const std::string& path);
// The opening of the data at sign-in: the safety copy, then init_db; when the copy fails its
// error reaches the caller and nothing is migrated. Answers the copy's path when one was made.
std::optional<std::string> backup_and_init_db(Connection& conn, const std::string& path);
// The default a migration gives an added column in place of the schema's (table, column, SQL).
const std::vector<std::tuple<std::string, std::string, std::string>>& migration_defaults();

// Operations of higher modules that the migration calls; each does nothing until installed.
// (The tax tables' installation and clean-up are called directly.)
struct NeighbourHooks {
    std::function<int(Connection&)> schedule_convert_all;          // weekly schedules
    std::function<void(Connection&, const Row&)> refigure_company; // pay before program
    std::function<void(Connection&, std::int64_t)> refigure_draft; // a draft payroll's lines
    std::function<void(Connection&)> fill_week_pay; // finished checks' workweek rows, once
};
// The hooks in force; each module sets its member when it loads.
NeighbourHooks& hooks();

// One-time moves whose hook was not installed when they fell due wait in a setting, and run at
// the first migration that finds their hook: a move counts as done only once it has run.
extern const char* const MOVES_WAITING;      // the setting: a JSON list of move names
extern const char* const WEEK_SCHEDULE_MOVE; // "employees.week_schedule"
extern const char* const WEEK_PAY_MOVE;      // "week_pay.fill": checks finished before the rows
// The name of the refigure of one company's pay before this program.
std::string refigure_move(std::int64_t company_id);
// Figures a draft payroll's lines again through the hook, or records that for the first
// migration that finds it; a payroll no longer a draft is left alone. Does not commit.
void refigure_draft_or_wait(Connection& conn, std::int64_t run_id);
// Records a move that waits for its hook; does not commit.
void move_waits(Connection& conn, const std::string& move);
// The moves waiting, in the order they fell due.
std::vector<std::string> moves_waiting(Connection& conn);
// Runs every waiting move whose hook is installed now and drops it from the list; does not
// commit. Answers the moves run.
std::vector<std::string> run_waiting_moves(Connection& conn);

} // namespace tw::db
