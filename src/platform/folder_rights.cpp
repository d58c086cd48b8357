#include "platform/folder_rights.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tw::folder_rights {

void make_private_dirs(const std::string& folder) {
    namespace fs = std::filesystem;
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    fs::path p(f);
    std::error_code ec;
    if (fs::is_directory(p, ec)) return;
    if (fs::path parent = p.parent_path(); !parent.empty()) fs::create_directories(parent);
    if (::mkdir(f.c_str(), 0700) != 0 && !(errno == EEXIST && fs::is_directory(p, ec)))
        throw fs::filesystem_error("cannot make the folder", p,
                                   std::error_code(errno, std::generic_category()));
}

}  // namespace tw::folder_rights
