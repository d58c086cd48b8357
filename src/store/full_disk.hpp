// A disk with no room left, as every page tells it: the write that met it was rolled back whole.
#pragma once

#include <exception>

namespace tw::db {

// What a page says when the disk holding the data or its copies is full.
extern const char* const FULL_MESSAGE;

// Whether an error is a full disk: the engine's SQLITE_FULL, or a file write that failed with
// ENOSPC or EDQUOT.
bool is_full(const std::exception& e);

} // namespace tw::db
