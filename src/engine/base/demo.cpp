/*
 * Collects the ids of the is_demo companies first, then removes each through companies::remove,
 * counting just the removals that call reports as done.
 */
#include "engine/base/demo.hpp"

#include "store/companies.hpp"

namespace tw::demo {

std::vector<std::int64_t> demo_ids(db::Connection& conn) {
    std::vector<std::int64_t> ids;
    for (const auto& row : conn.query("SELECT id FROM companies WHERE is_demo=1 ORDER BY id"))
        ids.push_back(row.integer("id"));
    return ids;
}

int remove_all(db::Connection& conn) {
    int n = 0;
    for (auto id : demo_ids(conn))
        n += companies::remove(conn, id) ? 1 : 0;
    return n;
}

} // namespace tw::demo
