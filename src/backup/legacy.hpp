// Backups of the older format (1), only ever read: unencrypted, or sealed as one Fernet token under
// a key made from the backup passphrase. Opening one checks its members and tests its plain
// database in memory (backup/plain_db, which also stages it); the old unencrypted ones left in the
// backup folder are found and destroyed.
#pragma once

#include "backup/backup.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::backup {

// The Fernet key of a format-1 passphrase: scrypt(N=2^15, r=8, p=1) of the passphrase exactly as
// typed over the salt, in URL-safe base64 (44 characters).
std::string derive(std::string_view passphrase, std::string_view salt);
// BackupError unless the plain database image passes its integrity check and has an object
// named companies. Nothing stored in it is run, and it never reaches the disk.
void plain_integrity(std::string_view data);
// Opens a format-1 backup whose manifest read_manifest screened: the passphrase alone counts.
Opened open_legacy(const json& manifest, const Source& backup,
                   std::optional<std::string_view> passphrase);
// The folder's old unencrypted backups: regular files named like the program's backups, safety
// copies or backups before a company was deleted, whose manifest says format 1 and not encrypted;
// in character-code order. A symbolic link is never one, and nothing else of a file is read.
std::vector<std::string> legacy_plain_backups(const std::string& folder);

struct PlainDeletion {
    std::vector<std::string> deleted;
    // The names that could not be deleted, each with the reason.
    std::vector<std::pair<std::string, std::string>> failed;
};
// Overwrites and deletes every file legacy_plain_backups lists, going on past one that can't be
// deleted; a name that is no longer a regular file (a link put in its place) is left alone.
PlainDeletion delete_legacy_plain(const std::string& folder);

} // namespace tw::backup
