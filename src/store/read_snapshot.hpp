// One state of the database for a reader that runs many statements (a report): a deferred
// transaction that takes the shared lock at once and is rolled back at the end, so a payroll
// finished meanwhile shows in all of the reader's figures or in none of them. It never takes the
// write lock; a writer's commit waits (up to the busy wait) until the reader is done.
#pragma once

#include "store/db.hpp"

namespace tw::db {

class ReadSnapshot {
public:
    // Inside a transaction already open on the connection it does nothing: the reads then see
    // that transaction's state, and it stays the caller's to end.
    explicit ReadSnapshot(Connection& conn);
    // Ends the snapshot it began; never throws.
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Connection& conn_;
    bool owned_ = false;
};

} // namespace tw::db
