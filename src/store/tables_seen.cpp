/*
 * Records table names, in lower case, through SQLite's authorizer (reads) and update hook
 * (writes). Each connection has a chain of recorders per thread, linked by `outer`, and a callback
 * adds the name to every set in the chain. Recorders must therefore end in reverse order, on the
 * thread that made them, before their set goes.
 */
#include "store/tables_seen.hpp"

#include <map>

#include "core/text.hpp"
#include "store/commits.hpp"

namespace tw::db {

namespace {
// The innermost recorder of the connection, by its engine handle.
thread_local std::map<sqlite3*, TablesSeen*> tables_read;
thread_local std::map<sqlite3*, TablesSeen*> tables_written;

int on_authorize(void* arg, int action, const char* table, const char*, const char*, const char*) {
    // Reported once per column read; the set folds the repeats. The answer is SQLITE_OK whatever
    // the action, so nothing is refused.
    if (action == SQLITE_READ && table && *table)
        for (auto* s = static_cast<TablesSeen*>(arg); s; s = s->outer)
            s->into->insert(text::lower(table));
    return SQLITE_OK;
}

void on_update(void* arg, int op, const char*, const char* table, sqlite3_int64 rowid) {
    // The connection's own count goes on meanwhile.
    count_row_written(op, table, static_cast<TablesSeen*>(arg)->handle, rowid);
    if (table && *table)
        for (auto* s = static_cast<TablesSeen*>(arg); s; s = s->outer)
            s->into->insert(text::lower(table));
}
} // namespace

TablesRead::TablesRead(Connection& conn, std::set<std::string>& into)
    : conn_(conn), seen_{&into, nullptr} {
    // A first recorder gets a fresh null entry here, which ends the chain.
    auto& top = tables_read[conn.handle()];
    seen_.outer = top;
    top = &seen_;
    sqlite3_set_authorizer(conn.handle(), on_authorize, &seen_);
}

TablesRead::~TablesRead() {
    auto& top = tables_read[conn_.handle()];
    top = seen_.outer;
    // SQLite keeps one authorizer per connection, so the outer recorder is put back, or none.
    sqlite3_set_authorizer(conn_.handle(), top ? on_authorize : nullptr, top);
    if (!top)
        tables_read.erase(conn_.handle());
}

void note_tables_read(Connection& conn, const std::set<std::string>& tables) {
    const auto it = tables_read.find(conn.handle());
    if (it == tables_read.end())
        return;
    // Starts at the innermost recorder, as the authorizer does, so outer ones learn of these
    // tables too.
    for (auto* s = it->second; s; s = s->outer)
        s->into->insert(tables.begin(), tables.end());
}

TablesWritten::TablesWritten(Connection& conn, std::set<std::string>& into)
    : conn_(conn), seen_{&into, nullptr, conn.handle()} {
    auto& top = tables_written[conn.handle()];
    seen_.outer = top;
    top = &seen_;
    // Replaces the connection's single update hook, which is why on_update must also call
    // count_row_written.
    sqlite3_update_hook(conn.handle(), on_update, &seen_);
}

TablesWritten::~TablesWritten() {
    auto& top = tables_written[conn_.handle()];
    top = seen_.outer;
    // With no recorder left only the connection's own count listens.
    if (top) {
        sqlite3_update_hook(conn_.handle(), on_update, top);
    } else {
        listen_to_writes(conn_.handle());
        tables_written.erase(conn_.handle());
    }
}

} // namespace tw::db
