#include "store/read_snapshot.hpp"

#include "core/log.hpp"

namespace tw::db {

ReadSnapshot::ReadSnapshot(Connection& conn) : conn_(conn) {
    if (conn_.in_transaction())
        return;
    conn_.execute("BEGIN");
    began_ = true;
    try {
        // A deferred BEGIN takes no lock until the first read: take it now, so every statement
        // of the reader sees the state of this moment.
        conn_.query("SELECT COUNT(*) FROM sqlite_master");
    } catch (...) {
        conn_.rollback();
        throw;
    }
}

ReadSnapshot::~ReadSnapshot() {
    if (!began_)
        return;
    try {
        conn_.rollback();
    } catch (...) {
        tw::log_ignored("Ending a read transaction");
    }
}

} // namespace tw::db
