// The backup made just before a step that can't be undone, into the local backup folder, whatever
// the backup settings say.
#pragma once

#include <map>
#include <string>

#include "store/db.hpp"

namespace tw::backup {

// The default local backup folder: PAYROLL_BACKUP_DIR when set, else the Documents folder's
// backup folder (the earlier name while only that one exists). Nothing is created.
std::string default_dir();
// The local backup folder of the settings: backup_local_dir trimmed, else the default one.
std::string local_dir(const std::map<std::string, std::string>& settings);
// A folder as the pages name it: inside the home folder, "~" and the rest ("~/Documents/Tallyworth
// Backups"), so a message shows where the backups are without the full path; any other folder
// as it is.
std::string shown_dir(const std::string& folder);
// The label as a file name part: runs of characters other than letters, digits, "_" and "-"
// made one "-", hyphens trimmed, at most 40 characters; "safety" when nothing is left.
std::string label_part(const std::string& label);

// Writes a backup of the whole database into the local backup folder (made when missing) as
// "<label>-<backup name>"; answers its full path. BackupError when no backup can be made
// (locked), std::filesystem / system errors when the folder or file can't be written.
std::string safety_backup(db::Connection& conn, const std::string& db_path,
                          const std::string& label);

// What a backup being written is called until it is whole: its name and this ending.
inline constexpr const char* UNFINISHED_SUFFIX = ".zip.part";

// Deletes the backups a stop left half-written (files ending in UNFINISHED_SUFFIX, never a link
// or a folder) directly in `folder`; answers how many went. A folder that is missing or can't be
// read has none.
int remove_unfinished(const std::string& folder);
// The same in the local backup folder of the settings. Only for the first unlock of a process,
// before any backup can be under way.
int remove_unfinished(db::Connection& conn);

} // namespace tw::backup
