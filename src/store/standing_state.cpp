/*
 * Joins path, commit count, device, inode and modification time into one text, meant to be
 * compared whole.
 */
#include "store/standing_state.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include "store/commits.hpp"
#include "store/read_only.hpp"

namespace tw::db {

std::optional<std::string> standing_state(Connection& conn) {
    // A held read-only transaction has no uncommitted writes, so it still gets a state.
    if (conn.in_transaction() && !read_only::held(conn.handle()))
        return std::nullopt;
    struct stat st {};
    if (::stat(conn.path().c_str(), &st) != 0)
        return std::nullopt;
    return fmt::format("{}|{}|{}:{}|{}.{}", conn.path(), commits_made(), st.st_dev, st.st_ino,
                       st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

} // namespace tw::db
