// What a restore leaves for the Backup page: the restored data's last backup is the backup it
// came from, at that backup's own time; and the backup folder and online server its settings
// name (those of the computer it was made on) wait for the owner's answer on the Backup page.
#pragma once

#include "store/db.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace tw::backup {

// Where the settings send backups: the folder, the server's address and its user.
struct Places {
    std::string folder;
    std::string server;
    std::string user;
    bool operator==(const Places&) const = default;
};
Places places_of(const std::map<std::string, std::string>& settings);

// Says when the restored backup was made as the last backup (its manifest's created_at, the
// local time it was made at, written as the backup runs write it) and, when the restored
// settings name a backup folder or an online server other than `before` (the places of the data
// it replaced; none on a new computer), that the Backup page asks about them; in one transaction
// of `conn`. A manifest without a readable time leaves the last backup as the restored data has
// it.
void note_restored(db::Connection& conn, const nlohmann::ordered_json& manifest,
                   const std::optional<Places>& before);

// Whether the Backup page asks about the restored data's backup folder and online server.
bool places_to_confirm(const std::map<std::string, std::string>& settings);

// The owner's answer. Keep: the folder and server stay. Choose new: backups go to this
// computer's default folder and the online server is turned off and forgotten, its address,
// user and saved password with it, until the owner sets one. Either way the question goes.
// False, and nothing changed, when the question no longer waits (answered already).
bool answer_places(db::Connection& conn, bool keep);

} // namespace tw::backup
