// Every company marked is_demo is a demo company (output/demo_company builds one); the pages can
// take them all away.
#pragma once

#include <cstdint>
#include <vector>

#include "store/db.hpp"

namespace tw::demo {

// The ids of every company marked as a demo company.
std::vector<std::int64_t> demo_ids(db::Connection& conn);

// Deletes every demo company with everything that hangs off it, committed; answers how many.
int remove_all(db::Connection& conn);

} // namespace tw::demo
