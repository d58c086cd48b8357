// A small stand-in for the database layer on real SQLCipher, used while the store's own is not
// linked into this test program (its definitions win when it is).
#include <sqlcipher/sqlite3.h>

#include "store/db.hpp"

namespace tw::db {

namespace {

// Reads the connection's latest error, so it has to be called before another call on `db` replaces
// it. The mask reduces an extended code to its primary one: 2067, a broken UNIQUE constraint,
// becomes 19, SQLITE_CONSTRAINT.
[[noreturn]] void fail(sqlite3* db) {
    int code = sqlite3_errcode(db) & 0xFF;
    throw DatabaseError(sqlite3_errmsg(db), code);
}

// SQLite counts parameters from 1, so params[0] goes to the first placeholder. Text and blobs are
// bound as SQLITE_TRANSIENT, which makes SQLite take its own copy.
void bind_all(sqlite3* db, sqlite3_stmt* st, const Params& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        int rc = SQLITE_OK, n = static_cast<int>(i + 1);
        const Value& v = params[i];
        if (std::holds_alternative<std::monostate>(v)) rc = sqlite3_bind_null(st, n);
        else if (auto p = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st, n, *p);
        else if (auto d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st, n, *d);
        else if (auto s = std::get_if<std::string>(&v)) rc = sqlite3_bind_text(st, n, s->data(), int(s->size()), SQLITE_TRANSIENT);
        else { auto& b = std::get<Blob>(v); rc = sqlite3_bind_blob(st, n, b.bytes.data(), int(b.bytes.size()), SQLITE_TRANSIENT); }
        // More values than placeholders ends here too, as SQLITE_RANGE.
        if (rc != SQLITE_OK) fail(db);
    }
}

// Compiles and runs one statement and collects its rows. The length is passed along because a
// string_view need not end in a zero.
Rows run(sqlite3* db, std::string_view sql, const Params& params) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &st, nullptr) != SQLITE_OK) fail(db);
    bind_all(db, st, params);
    Rows rows;
    // The column names are stored once and shared by all rows of the result.
    auto cols = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < sqlite3_column_count(st); ++i) cols->push_back(sqlite3_column_name(st, i));
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            // Finalizing a failed statement leaves its error on the connection, where fail() then
            // reads it.
            sqlite3_finalize(st);
            fail(db);
        }
        std::vector<Value> values;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // Asked anew for each row, as SQLite gives a type to the value and not to the column.
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER: values.emplace_back(std::int64_t(sqlite3_column_int64(st, i))); break;
                case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(st, i)); break;
                case SQLITE_NULL: values.emplace_back(std::monostate{}); break;
                default: values.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            }
        }
        rows.emplace_back(cols, std::move(values));
    }
    sqlite3_finalize(st);
    return rows;
}

// Eight characters are enough, the longest verb, REPLACE, having seven. "insert into t" is
// compared as "INSERT I".
bool is_write(std::string_view sql) {
    std::string head;
    for (char c : sql.substr(0, 8)) head += char(std::toupper(static_cast<unsigned char>(c)));
    return head.rfind("INSERT", 0) == 0 || head.rfind("UPDATE", 0) == 0 || head.rfind("DELETE", 0) == 0 ||
           head.rfind("REPLACE", 0) == 0;
}

}  // namespace

__attribute__((weak)) Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

__attribute__((weak)) Connection connect(std::string path, std::optional<std::string> key) {
    Connection c;
    if (sqlite3_open(path.c_str(), &c.db_) != SQLITE_OK) {
        sqlite3_close(c.db_);
        // sqlite3_open can hand out a handle even when it fails, hence the close above. Clearing
        // the pointer keeps the destructor of `c` from closing it again.
        c.db_ = nullptr;
        throw DatabaseError("unable to open database file", SQLITE_CANTOPEN);
    }
    c.path_ = path;
    if (key) {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        // Two digits a byte: 0x4f gives "4f". The unsigned type keeps both indexes within 0 to 15.
        for (unsigned char ch : *key) hex += digits[ch >> 4], hex += digits[ch & 15];
        // Has to be the first statement on the connection, before anything reads the database.
        run(c.db_, "PRAGMA key = \"x'" + hex + "'\"", {});
        c.key_ = *key;
    }
    return c;
}

__attribute__((weak)) Connection::~Connection() { close(); }
__attribute__((weak)) Connection::Connection(Connection&& o) noexcept
    : db_(o.db_), path_(std::move(o.path_)), key_(std::move(o.key_)) { o.db_ = nullptr; }
__attribute__((weak)) Connection& Connection::operator=(Connection&& o) noexcept {
    // Assigning a connection to itself would otherwise close it.
    if (this != &o) {
        close();
        db_ = o.db_;
        o.db_ = nullptr;
        path_ = std::move(o.path_);
        key_ = std::move(o.key_);
    }
    return *this;
}
__attribute__((weak)) void Connection::execute(std::string_view sql, const Params& params) {
    // Autocommit is on only outside a transaction, so the first write opens one and later writes
    // join it: INSERT, UPDATE, commit() runs as BEGIN, INSERT, UPDATE, COMMIT. Writes not
    // committed by the time of close() are rolled back.
    if (is_write(sql) && sqlite3_get_autocommit(db_)) run(db_, "BEGIN", {});
    run(db_, sql, params);
}
__attribute__((weak)) Rows Connection::query(std::string_view sql, const Params& params) { return run(db_, sql, params); }
__attribute__((weak)) void Connection::commit() {
    // COMMIT without an open transaction is an error in SQLite, so a commit with nothing pending
    // does nothing.
    if (db_ && !sqlite3_get_autocommit(db_)) run(db_, "COMMIT", {});
}
// Can be called repeatedly: the destructor runs it again after an explicit close and finds a null
// handle.
__attribute__((weak)) void Connection::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

}  // namespace tw::db
