#include "store/read_snapshot.hpp"

namespace tw::db {

ReadSnapshot::ReadSnapshot(Connection& conn) : conn_(conn) {
    if (conn_.in_transaction())
        return;
    conn_.execute("BEGIN");
    owned_ = true;
    try {
        // A deferred BEGIN takes no lock until the first read: take the shared lock now, so
        // the state is the one of this moment, not of the builder's first own statement.
        conn_.query("SELECT 1 FROM sqlite_master LIMIT 1");
    } catch (...) {
        try {
            conn_.rollback();
        } catch (...) {
            // The statement's own failure is the one to report.
        }
        throw;
    }
}

ReadSnapshot::~ReadSnapshot() {
    if (!owned_)
        return;
    try {
        conn_.rollback();
    } catch (...) {
        // Nothing was written, so a failed rollback loses nothing; a destructor must not throw.
    }
}

} // namespace tw::db
