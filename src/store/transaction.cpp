#include "store/transaction.hpp"

#include "store/commits.hpp"

#include "store/read_only.hpp"
#include "store/statement_count.hpp"
#include "store/write_gate.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace tw::db {
namespace {

// Runs a transaction-control statement directly: these must not take places in the kept-statement
// cache, and savepoint names change with every use.
void control(Connection& conn, const std::string& sql) {
    sqlite3* h = conn.handle();
    if (!h)
        throw DatabaseError("Cannot operate on a closed database.", SQLITE_MISUSE);
    testing::note_statement(sql);
    int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        int primary = rc & 0xff;
        std::string msg = sqlite3_errmsg(h);
        if (primary == SQLITE_CONSTRAINT)
            throw IntegrityError(msg, primary);
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            throw DatabaseError(BUSY_MESSAGE, primary);
        throw DatabaseError(msg, primary);
    }
}

std::string next_savepoint() {
    static std::atomic<unsigned long> counter{0};
    return "tw_sp_" + std::to_string(++counter);
}

// A handle may be held twice (a page that may only read, and a snapshot inside it): each hold
// is released alone.
struct Held {
    std::mutex mutex;
    std::unordered_multiset<sqlite3*> handles;
};

Held& held_handles() {
    static Held held;
    return held;
}

} // namespace

namespace read_only {

void hold(sqlite3* handle) {
    Held& h = held_handles();
    const std::lock_guard lock(h.mutex);
    h.handles.insert(handle);
}

void release(sqlite3* handle) {
    Held& h = held_handles();
    const std::lock_guard lock(h.mutex);
    if (const auto it = h.handles.find(handle); it != h.handles.end())
        h.handles.erase(it);
}

bool held(sqlite3* handle) {
    Held& h = held_handles();
    const std::lock_guard lock(h.mutex);
    return h.handles.count(handle) != 0;
}

} // namespace read_only

// Every write transaction of the program begins here, a write statement outside one included:
// its turn at the file's gate first, then SQLite's write lock.
Transaction::Transaction(Connection& conn, Kind kind) : conn_(conn) {
    if (conn_.in_transaction()) {
        savepoint_ = next_savepoint();
        control(conn_, "SAVEPOINT " + savepoint_);
        return;
    }
    if (!conn_.is_open())
        throw DatabaseError("Cannot operate on a closed database.", SQLITE_MISUSE);
    if (kind == Kind::read) {
        // A deferred transaction takes no lock until it reads: read once now, so the state is
        // the one of this moment and not of the reader's first statement.
        control(conn_, "BEGIN");
        try {
            // One row of the schema is enough to take the lock; the statement is kept, so a
            // reader's start costs no preparing and no count of the whole schema.
            conn_.query("SELECT 1 FROM sqlite_master LIMIT 1");
        } catch (...) {
            done_ = true;
            sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return;
    }
    if (conn_.gate_ && !conn_.gated_)
        conn_.gated_ = conn_.gate_->enter(busy_wait());
    try {
        control(conn_, "BEGIN IMMEDIATE");
    } catch (...) {
        conn_.settle();
        throw;
    }
    db::forget_lines_written(conn_.handle());
}

void Transaction::keep_open() {
    done_ = true;
}

Transaction::~Transaction() {
    if (done_)
        return;
    try {
        rollback();
    } catch (...) {
        // A destructor must not throw; an outer transaction that cannot roll back is closed with
        // the connection, which rolls it back.
    }
}

int Transaction::execute(std::string_view sql, const Params& params) {
    if (done_)
        throw std::logic_error("db::Transaction used after it ended");
    conn_.execute(sql, params);
    return conn_.changes();
}

void Transaction::commit() {
    if (done_)
        throw std::logic_error("db::Transaction committed after it ended");
    // Something inside committed or rolled back the whole transaction: the work is no longer
    // one step, and saying "committed" would be a lie.
    if (!conn_.in_transaction()) {
        done_ = true;
        throw std::logic_error("db::Transaction was ended by a commit or rollback inside it");
    }
    if (nested()) {
        control(conn_, "RELEASE " + savepoint_);
    } else {
        // A COMMIT that fails (busy readers) leaves the transaction open, and the turn held,
        // for a retry or the rollback at destruction.
        try {
            control(conn_, "COMMIT");
        } catch (...) {
            conn_.settle();
            throw;
        }
        conn_.settle();
    }
    done_ = true;
}

void Transaction::rollback() {
    if (done_)
        return;
    done_ = true;
    if (!conn_.is_open() || !conn_.in_transaction())
        return;
    if (nested()) {
        control(conn_, "ROLLBACK TO " + savepoint_);
        control(conn_, "RELEASE " + savepoint_);
    } else {
        try {
            control(conn_, "ROLLBACK");
        } catch (...) {
            conn_.settle();
            throw;
        }
        conn_.settle();
    }
}

ReadSnapshot::ReadSnapshot(Connection& conn) : conn_(conn) {
    if (conn_.in_transaction())
        return;
    tx_.emplace(conn_, Transaction::Kind::read);
    // Writes are refused while it is held (Connection's statements ask read_only::held): its end
    // is a rollback that would undo them unsaid.
    read_only::hold(conn_.handle());
}

ReadSnapshot::~ReadSnapshot() {
    if (!tx_)
        return;
    // A connection closed meanwhile gave its handle back as it closed.
    if (conn_.is_open())
        read_only::release(conn_.handle());
    // tx_ rolls the read back as it goes: nothing was written, so a failing rollback loses
    // nothing and the connection stays usable.
}

} // namespace tw::db
