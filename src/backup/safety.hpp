// The backup made just before a step that can't be undone, into the local backup folder, whatever
// the backup settings say.
#pragma once

#include <chrono>
#include <exception>
#include <map>
#include <string>

#include "backup/backup.hpp"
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
// "<label>-<backup name>", with "-2", "-3", ... before ".zip" when that name is taken, so an
// earlier one is never replaced; answers its full path. BackupError when no backup can be made
// (locked), std::filesystem::filesystem_error (naming the folder or file) when it can't be
// written.
std::string safety_backup(db::Connection& conn, const std::string& db_path,
                          const std::string& label);

// Saves a built backup in `folder` (made when missing) under its name, numbered when taken
// (save_file), after the stale ".part" files there went (remove_stale_parts); answers the path.
// Choosing the name and writing it is one step for the whole process, so two backups of the
// same second never pick the same name and the later never replaces the earlier.
std::string save_local(const Built& built, const std::string& folder);

// Why a safety backup failed, for the sentence of the step it refuses: a BackupError's own
// sentence, else the system's reason and the file or folder it concerns ("Permission denied
// (~/Backups)").
std::string failure_reason(const std::exception& e);

// What a backup being written is called until it is whole: its name and this ending.
inline constexpr const char* UNFINISHED_SUFFIX = ".zip.part";

// Deletes the backups a stop left half-written (files ending in UNFINISHED_SUFFIX, never a link
// or a folder) directly in `folder`; answers how many went. A folder that is missing or can't be
// read has none.
int remove_unfinished(const std::string& folder);
// The same in the local backup folder of the settings. Only for the first unlock of a process,
// before any backup can be under way.
int remove_unfinished(db::Connection& conn);
// Deletes the UNFINISHED_SUFFIX files of backups and safety backups directly in `folder` last
// written more than `age` ago (plain files only, never a link), which only a stop leaves: a
// write under way is younger. Answers how many went; never fails.
int remove_stale_parts(const std::string& folder, std::chrono::seconds age = std::chrono::hours(1));

} // namespace tw::backup
