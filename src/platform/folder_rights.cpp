/*
 * Creates folders only their owner can use, and takes other users' access away from an existing
 * data folder. The first job works upwards through missing parents before making the folder
 * itself. The second checks owner and home folder first, then narrows the folder and walks its
 * contents, answering a warning text where the folder itself stays open.
 */
#include "platform/folder_rights.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tw::folder_rights {

void make_private_dirs(const std::string& folder) {
    namespace fs = std::filesystem;
    std::string f = folder;
    // Without this "a/b/" would have "a/b", the same folder, as its parent; a lone "/" is kept.
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    fs::path p(f);
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return;
    // Every folder made on the way is private too, not only the last one.
    if (fs::path parent = p.parent_path();
        !parent.empty() && parent != p && !fs::is_directory(parent, ec))
        make_private_dirs(parent.string());
    // EEXIST with a directory there means that something else made it since the check above, which
    // counts as success.
    if (::mkdir(f.c_str(), 0700) != 0 && !(errno == EEXIST && fs::is_directory(p, ec)))
        throw fs::filesystem_error("cannot make the folder", p,
                                   std::error_code(errno, std::generic_category()));
}

namespace {

bool open_to_others(const struct stat& st) {
    return (st.st_mode & 077) != 0;
}

// Narrows one entry the user owns; a symbolic link is never followed.
void narrow(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid() || !open_to_others(st))
        return;
    // Masking keeps only the owner's bits, so 0644 becomes 0600 and 0755 becomes 0700; owner
    // rights aren't widened.
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        ::chmod(path.c_str(), st.st_mode & 0700);
}

} // namespace

std::optional<std::string> make_private(const std::string& folder) {
    namespace fs = std::filesystem;
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    std::error_code ec;
    const char* home = std::getenv("HOME");
    // Compares the folders themselves, not their spelling, so a link to the home folder counts as
    // home too.
    const bool is_home = home && *home && fs::equivalent(folder, home, ec);
    if (st.st_uid != ::geteuid() || is_home) {
        if (!open_to_others(st))
            return std::nullopt;
        return "The data folder " + folder +
               " can be opened by other users of this computer, and " +
               "Tallyworth leaves its rights alone because it is " +
               (is_home ? "your home folder" : "another user's folder") +
               ": keep Tallyworth's data in a folder of its own, readable by you only.";
    }
    if (open_to_others(st) && ::chmod(folder.c_str(), st.st_mode & 0700) != 0)
        return "The data folder " + folder +
               " can be opened by other users of this computer, and " +
               "Tallyworth could not change that (" +
               std::error_code(errno, std::generic_category()).message() + ").";
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec))
        narrow(it->path().string());
    return std::nullopt;
}

} // namespace tw::folder_rights
