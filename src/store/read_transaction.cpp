#include "store/read_transaction.hpp"

#include <sqlite3.h>

#include <string>

namespace tw::db {
namespace {

void control(sqlite3* h, const char* sql) {
    const int rc = sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return;
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw DatabaseError(BUSY_MESSAGE, primary);
    throw DatabaseError(sqlite3_errmsg(h), primary);
}

} // namespace

ReadTransaction::ReadTransaction(Connection& conn) : conn_(conn) {
    if (!conn_.is_open())
        throw DatabaseError("Cannot operate on a closed database.", SQLITE_MISUSE);
    if (conn_.in_transaction())
        return;
    control(conn_.handle(), "BEGIN");
    began_ = true;
    try {
        // A deferred BEGIN takes no lock until the first read: take the shared lock now, so
        // every statement after this one sees the state of this moment.
        control(conn_.handle(), "SELECT count(*) FROM sqlite_master");
    } catch (...) {
        began_ = false;
        sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

ReadTransaction::~ReadTransaction() {
    if (!began_ || !conn_.is_open() || !conn_.in_transaction())
        return;
    // Nothing was written, so a failed rollback loses nothing; the connection's close ends it.
    sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace tw::db
