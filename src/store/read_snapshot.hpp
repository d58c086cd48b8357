// One state of the database for a reader that makes many statements (a report worksheet): a
// deferred transaction holding SQLite's shared lock from the first statement to the last, so a
// payroll finished in between can't make one line of a worksheet disagree with another.
#pragma once

#include "store/db.hpp"

namespace tw::db {

// Begins a read transaction on `conn` and takes the shared lock at once; the destructor rolls it
// back. Inside a transaction already open on the connection it does nothing: that one is the
// state read. Nothing may write through the connection while it is held (a write would take no
// turn at the write gate). While it is held a writer of another connection waits to commit, so
// hold it only for the reading itself.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Connection& conn);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    // Whether this snapshot began the transaction (false inside one already open).
    bool began() const { return began_; }

private:
    Connection& conn_;
    bool began_ = false;
};

} // namespace tw::db
