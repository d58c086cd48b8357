// How many commits the connections of this process have made (counted by a hook each connection
// sets when it opens): what is figured from the data may be reused while it stays the same.
#pragma once

#include <cstdint>

namespace tw::db {

std::uint64_t commits_made();

} // namespace tw::db
