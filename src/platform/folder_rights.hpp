// Folder creation with the rights a payroll data folder needs on Linux: a new data folder is
// readable by its owner only. (Windows grants the Users group change rights; nothing is run here.)
#pragma once

#include <string>

namespace tw::folder_rights {

// Creates `folder` and its missing parents; the folder itself, when new, gets mode 0700.
// An existing folder is left as it is. Throws std::filesystem::filesystem_error on failure.
void make_private_dirs(const std::string& folder);

}  // namespace tw::folder_rights
