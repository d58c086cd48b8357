// Write transactions for every "check, then write" that can race: the outermost one takes the
// database's write lock before the check is read, inner ones are savepoints inside it, and each
// is rolled back unless it was committed.
#pragma once

#include "store/db.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tw::db {

// A transaction on one connection. A write one, with no transaction open, begins with BEGIN
// IMMEDIATE after its turn at the file's gate; a read one begins deferred, takes no turn and
// holds SQLite's shared lock from its first moment (its end is a rollback). Inside an open
// transaction either is a savepoint, so its rollback keeps the outer work.
class Transaction {
public:
    enum class Kind { write, read };
    explicit Transaction(Connection& conn, Kind kind = Kind::write);
    // Rolls back whatever was not committed; never throws.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Runs one statement inside the transaction and answers the rows it changed: a write that
    // re-checks the status in its WHERE clause learns here whether it still applied.
    int execute(std::string_view sql, const Params& params = {});
    // Makes the work permanent (an inner one hands it to the outer transaction).
    void commit();
    // Undoes the work now; nothing happens at destruction afterwards.
    void rollback();
    // Whether this is a savepoint inside another transaction.
    bool nested() const { return !savepoint_.empty(); }

private:
    // A write statement outside a transaction opens one and leaves it open for the connection's
    // own commit() or rollback(), as Python's sqlite3 does.
    friend class Connection;
    void keep_open();

    Connection& conn_;
    std::string savepoint_; // empty for the outermost transaction
    bool done_ = false;
};

// One state for a reader of many statements (a report): a deferred transaction whose first read
// takes SQLite's shared lock, so every statement until the end sees the same payrolls and a
// writer's commit waits its turn. Writes are refused meanwhile (query_only), since the end is a
// rollback that would undo them without a word. Inside an open transaction it does nothing: that
// one already holds one state.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Connection& conn);
    // Ends the read; never throws.
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    // Whether this one began the transaction (false inside another).
    bool owns() const { return tx_.has_value(); }

private:
    Connection& conn_;
    std::optional<Transaction> tx_; // none inside a transaction already open
};

// Runs `work(transaction)` in a write transaction and commits it when `work` returns; an
// exception rolls it back and passes on. Answers what `work` answers.
template <class Work> auto in_write_transaction(Connection& conn, Work&& work) {
    Transaction tx(conn);
    if constexpr (std::is_void_v<decltype(std::forward<Work>(work)(tx))>) {
        std::forward<Work>(work)(tx);
        tx.commit();
    } else {
        auto result = std::forward<Work>(work)(tx);
        tx.commit();
        return result;
    }
}

} // namespace tw::db
