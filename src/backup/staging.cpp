#include "backup/staging.hpp"

#include "store/vault.hpp"

#include <filesystem>

namespace tw::backup {

namespace fs = std::filesystem;

void purge_staging(const std::string& db_path) {
    const fs::path folder = fs::absolute(db_path).parent_path() / STAGING_FOLDER;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        const auto kind = it->symlink_status(kind_ec).type();
        try {
            if (kind == fs::file_type::regular)
                vault::secure_delete(it->path().string());
            else if (kind == fs::file_type::symlink)
                fs::remove(it->path()); // a link holds no upload; its target is never touched
        } catch (const std::exception&) {
            // A file that can't be deleted is left; the next purge tries again.
        }
    }
}

} // namespace tw::backup
