// What statements read and write on a connection while one of these lives: the tables a
// statement prepared reads (its authorizer, which makes SQLite prepare each kept statement again
// once) and the tables a row is inserted into, updated in or deleted from (triggers' writes
// too). What a form read while it was figured is kept with it; what a write reached says which
// forms it can change. They nest.
#pragma once

#include <set>
#include <string>

#include "store/db.hpp"

namespace tw::db {

struct TablesSeen {
    std::set<std::string>* into;
    TablesSeen* outer;
    sqlite3* handle = nullptr; // the connection's, for its own count of rows written
};

class TablesRead {
public:
    TablesRead(Connection& conn, std::set<std::string>& into);
    ~TablesRead();
    TablesRead(const TablesRead&) = delete;
    TablesRead& operator=(const TablesRead&) = delete;

private:
    Connection& conn_;
    TablesSeen seen_;
};

// The tables a statement read told again to the connection's recorders: rows kept from an
// earlier reading stand for a statement prepared now, so a form figured on them reads the same.
void note_tables_read(Connection& conn, const std::set<std::string>& tables);

class TablesWritten {
public:
    TablesWritten(Connection& conn, std::set<std::string>& into);
    ~TablesWritten();
    TablesWritten(const TablesWritten&) = delete;
    TablesWritten& operator=(const TablesWritten&) = delete;

private:
    Connection& conn_;
    TablesSeen seen_;
};

} // namespace tw::db
