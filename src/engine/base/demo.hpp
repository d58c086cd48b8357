// The demo company: a made-up company with made-up employees to practise on. Every company
// marked is_demo is one; the pages can start it over or take it away.
#pragma once

#include <cstdint>
#include <vector>

#include "store/db.hpp"

namespace tw::demo {

inline constexpr const char* DEMO_NAME = "Demo Company (practice)";

// The ids of every company marked as a demo company.
std::vector<std::int64_t> demo_ids(db::Connection& conn);

// Adds a fresh demo company with its made-up employees; answers its id. Does not commit.
std::int64_t build(db::Connection& conn);

// Builds a fresh demo company first, then deletes every earlier one, all in one transaction:
// when building fails the old demo company is still there. Answers the new company's id.
std::int64_t reset(db::Connection& conn);

// Deletes every demo company with everything that hangs off it, committed; answers how many.
int remove_all(db::Connection& conn);

} // namespace tw::demo
