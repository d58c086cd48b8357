// One state of the database for a reader that runs many statements (a report): a deferred
// transaction whose first read takes the shared lock, rolled back at the end. A payroll finished
// meanwhile waits for it to end rather than landing between two of its statements.
#pragma once

#include "store/db.hpp"

namespace tw::db {

class ReadTransaction {
public:
    // Begins one when the connection has no transaction open; inside an open one (a write's, or
    // another reader's) the reads already see one state and nothing is begun.
    explicit ReadTransaction(Connection& conn);
    // Ends the one it began; never throws.
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    // Whether this one began the transaction (false when it sat inside another).
    bool began() const { return began_; }

private:
    Connection& conn_;
    bool began_ = false;
};

} // namespace tw::db
