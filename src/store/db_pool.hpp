// Keyed connections kept open between requests. Opening the encrypted database and reading its
// schema costs milliseconds each time; a request instead takes an idle connection that still fits
// (same key, same file) and gives it back rolled back when done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/db.hpp"

namespace tw::db_pool {

// A connection to `path` for one holder at a time: an idle one when its key and file are still
// the current ones, else a new one. When the last copy of the pointer goes, whatever it left
// uncommitted is rolled back and the connection waits for the next taker.
std::shared_ptr<db::Connection> take(const std::string& path);
// Closes every idle connection (a key was forgotten, or files are about to be replaced).
void clear();
// How many connections wait idle (for tests).
std::size_t idle();
// The page cache the idle connections hold, in bytes (for tests).
std::uint64_t idle_cache_bytes();

} // namespace tw::db_pool
