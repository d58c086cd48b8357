#include "backup/plain_db.hpp"

#include "store/db.hpp"
#include "store/memvfs.hpp"
#include "store/schema.hpp"
#include "store/secretbox.hpp"
#include "store/transaction.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tw::backup {

namespace {

std::mutex hook_mutex;
std::function<void(const std::string&)> table_hook;

// A prepared statement of a raw engine handle, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return st_; }
    // Whether a row came; a failure throws.
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(rc);
        return false;
    }
    std::string text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
        return p ? std::string(p, std::size_t(sqlite3_column_bytes(st_, column))) : std::string();
    }
    [[noreturn]] void fail(int rc) const {
        const int code = rc & 0xff;
        const std::string what = sqlite3_errmsg(db_);
        if (code == SQLITE_CONSTRAINT)
            throw db::IntegrityError(what, code);
        throw db::DatabaseError(what, code);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// A name of this program's schema as a quoted identifier.
std::string identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// A virtual table would run its module's code over whatever the old file holds; it is never
// one of this program's tables.
bool declares_virtual(std::string sql) {
    sql = sql.substr(0, sql.find('('));
    for (char& c : sql)
        c = char(std::toupper((unsigned char)c));
    return sql.find("VIRTUAL") != std::string::npos;
}

// The columns the old database's own table of that name has, in their order; none when it has
// no such ordinary table. The name is one of this program's, never one read from the file.
std::vector<std::string> old_columns(sqlite3* old, const std::string& table) {
    Statement kind(old, "SELECT sql FROM main.sqlite_master WHERE type='table' AND name=? "
                        "COLLATE NOCASE");
    sqlite3_bind_text(kind.get(), 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
    if (!kind.step() || sqlite3_column_type(kind.get(), 0) != SQLITE_TEXT ||
        declares_virtual(kind.text(0)))
        return {};
    Statement info(old, "PRAGMA main.table_info(" + identifier(table) + ")");
    std::vector<std::string> names;
    while (info.step())
        names.push_back(info.text(1));
    return names;
}

// Streams the rows of one table from the old database into the new one, each value as stored.
void copy_rows(sqlite3* old, sqlite3* target, const std::string& table,
               const std::vector<std::string>& columns) {
    std::string list, marks;
    for (const auto& c : columns) {
        list += (list.empty() ? "" : ", ") + identifier(c);
        marks += marks.empty() ? "?" : ", ?";
    }
    Statement read(old, "SELECT " + list + " FROM main." + identifier(table));
    Statement write(target,
                    "INSERT INTO " + identifier(table) + " (" + list + ") VALUES (" + marks + ")");
    const int n = int(columns.size());
    while (read.step()) {
        for (int i = 0; i < n; ++i)
            if (const int rc =
                    sqlite3_bind_value(write.get(), i + 1, sqlite3_column_value(read.get(), i));
                rc != SQLITE_OK)
                write.fail(rc);
        write.step();
        sqlite3_reset(write.get());
    }
}

void table_copied(const std::string& table) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = table_hook;
    }
    if (hook)
        hook(table);
}

void close_quietly(db::Connection& conn) noexcept {
    try {
        conn.close();
    } catch (...) {
        // The work is committed or rolled back already; closing has nothing left to lose.
    }
}

} // namespace

PlainCheck check_plain(std::string_view data) {
    PlainCheck out;
    try {
        memvfs::ReadOnlyDatabase old(data);
        // The engine's check sizes its work by the pages the header claims: an image must hold
        // them all before it is checked.
        Statement size(old.handle(), "PRAGMA page_size");
        Statement count(old.handle(), "PRAGMA page_count");
        if (!size.step() || !count.step())
            return out;
        const auto page = std::uint64_t(sqlite3_column_int64(size.get(), 0));
        const auto pages = std::uint64_t(sqlite3_column_int64(count.get(), 0));
        if (page == 0 || pages > data.size() / page)
            return out;
        Statement check(old.handle(), "PRAGMA integrity_check");
        if (check.step())
            out.result = check.text(0);
        Statement companies(old.handle(), "SELECT name FROM sqlite_master WHERE name='companies'");
        out.has_companies = companies.step();
    } catch (const db::DatabaseError&) {
        out = PlainCheck{}; // bytes that are no database, or a damaged one
    }
    return out;
}

void import_plaintext(std::string_view data, const std::string& target, std::string_view dk) {
    memvfs::ReadOnlyDatabase old(data);
    db::Connection conn = db::connect(target, std::string(dk));
    try {
        conn.execute_script(schema::script());
        std::vector<std::string> lacked;
        {
            // The reference: this program's schema on a plain database in memory.
            db::Connection ref = db::sqlc_connect(":memory:");
            ref.execute_script(schema::script());
            db::Transaction tx(conn);
            // Foreign keys are checked once every table is in, at the commit, whatever the order
            // the schema makes its tables in; a row that breaks one still refuses the import.
            tx.execute("PRAGMA defer_foreign_keys = ON");
            for (const db::Row& t : ref.query("SELECT name FROM sqlite_master WHERE type='table' "
                                              "AND name NOT LIKE 'sqlite_%'")) {
                const std::string table = t.text("name");
                const std::vector<std::string> theirs = old_columns(old.handle(), table);
                std::vector<std::string> common;
                for (const db::Row& c : ref.query("PRAGMA table_info(" + identifier(table) + ")")) {
                    const std::string column = c.text("name");
                    const bool known =
                        std::any_of(theirs.begin(), theirs.end(),
                                    [&](const auto& n) { return same_name(n, column); });
                    if (known)
                        common.push_back(column);
                    else
                        lacked.push_back(table + "." + column);
                }
                if (common.empty())
                    continue;
                tx.execute("DELETE FROM " + identifier(table));
                copy_rows(old.handle(), conn.handle(), table, common);
                table_copied(table);
            }
            tx.commit();
        }
        db::Transaction moves(conn);
        db::added_column_moves(conn, lacked);
        moves.commit();
    } catch (...) {
        close_quietly(conn);
        throw;
    }
    close_quietly(conn);
}

void stage_plain(std::string_view data, std::optional<std::string_view> legacy_key,
                 const std::string& target, std::string_view dk) {
    import_plaintext(data, target, dk);
    db::Connection conn = db::connect(target, std::string(dk));
    try {
        secretbox::rewrap_legacy(conn, legacy_key, dk);
    } catch (...) {
        close_quietly(conn);
        throw;
    }
    conn.close();
}

namespace testing {
void on_table_copied(std::function<void(const std::string& table)> hook) {
    std::lock_guard lock(hook_mutex);
    table_hook = std::move(hook);
}
} // namespace testing

} // namespace tw::backup
