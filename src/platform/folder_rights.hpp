// Folder creation with the rights a payroll data folder needs on Linux: a new data folder is
// readable by its owner only. (Windows grants the Users group change rights; nothing is run here.)
#pragma once

#include <optional>
#include <string>

namespace tw::folder_rights {

// Creates `folder` and its missing parents, each new one with mode 0700.
// An existing folder is left as it is. Throws std::filesystem::filesystem_error on failure.
void make_private_dirs(const std::string& folder);

// Takes other users' rights away from a data folder that the running user owns, and from the
// files and folders in it that the user owns. Answers a one-sentence warning when the folder stays
// open to others: it belongs to someone else, is the user's home folder, or refuses the change.
std::optional<std::string> make_private(const std::string& folder);

} // namespace tw::folder_rights
