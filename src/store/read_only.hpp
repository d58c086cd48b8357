// The connections a ReadSnapshot holds, by their engine handle: their writes are refused, since the
// snapshot ends in a rollback that would undo them without a word; the frame holds a page's
// connection the same way while the page may only show. Kept beside the connection rather than
// as PRAGMA query_only, whose every switch makes SQLite prepare each kept statement again.
#pragma once

#include <sqlcipher/sqlite3.h>

namespace tw::db::read_only {

// Holds nest: each hold is released by one release.
void hold(sqlite3* handle);
void release(sqlite3* handle);
// Whether a ReadSnapshot holds the handle now.
bool held(sqlite3* handle);

} // namespace tw::db::read_only
