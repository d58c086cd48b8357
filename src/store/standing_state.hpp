// The data file as it stands for this process: what is figured from it may be reused while this
// stays the same.
#pragma once

#include <optional>
#include <string>

#include "store/db.hpp"

namespace tw::db {

// The file's state for this process: its path, the commits its connections made, and the file's
// identity and last change (a restore or another program's write puts another state in place).
// None inside a write, whose statements see what it has not committed, and when the file can't be
// looked at.
std::optional<std::string> standing_state(Connection& conn);

} // namespace tw::db
