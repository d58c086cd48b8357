// The one door to the encrypted database: connections opened with the data key, rows addressable
// by column name (sealed columns already opened), and the layer's folder values.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tw::db {

// The database's general error and its constraint-violation error.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }  // the engine's primary result code (SQLITE_NOTADB, ...)
private:
    int code_;
};
class IntegrityError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

struct Blob {
    std::string bytes;
    bool operator==(const Blob&) const = default;
};

// One column value: NULL, integer, real, text or blob.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// A row: values addressable by position and by column name (case-insensitive, first column wins).
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values);

    std::size_t size() const { return values_.size(); }
    const std::vector<std::string>& columns() const { return *columns_; }
    bool has(std::string_view column) const;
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
    std::shared_ptr<const std::vector<std::string>> columns_;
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

    // Runs one statement; a write opens a transaction first when none is open (Python sqlite3's rule).
    void execute(std::string_view sql, const Params& params = {});
    // Runs one statement and returns every row.
    Rows query(std::string_view sql, const Params& params = {});
    // The first row, or nothing.
    std::optional<Row> query_one(std::string_view sql, const Params& params = {});
    // Runs a script of several statements, committing any open transaction first.
    void execute_script(std::string_view sql);
    void commit();    // nothing without an open transaction
    void rollback();  // nothing without an open transaction
    void close();
    bool in_transaction() const;
    std::int64_t last_insert_rowid() const;
    int changes() const;
    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

private:
    friend Connection connect(std::string path, std::optional<std::string> key);
    sqlite3* db_ = nullptr;
    std::string path_;
    std::string key_;  // the 32-byte data key when the connection has one (sealed columns)
};

// Opens `path` (empty: PAYROLL_DB, else default_db()) with the data key (given, else the key store's).
Connection connect(std::string path = "", std::optional<std::string> key = std::nullopt);

// Whether the file is an unencrypted SQLite database (false on any error).
bool is_plaintext_file(const std::string& path);

// Whether the encrypted-database engine is present (the layer's `sqlc`).
bool sqlc_available();
// The message printed when the engine is missing.
extern const char* const MISSING_SQLCIPHER;

// The layer's folder values; data_dir and default_db may be set again by the launcher at start.
std::string base_dir();       // BASE_DIR: the program's read-only resource folder
std::string tax_table_dir();  // TAX_TABLE_DIR: base_dir()/tax_tables
std::string data_dir();       // DATA_DIR
std::string default_db();     // DEFAULT_DB: data_dir()/payroll.db
void set_data_dir(const std::string& folder);  // sets DATA_DIR and DEFAULT_DB together

}  // namespace tw::db
