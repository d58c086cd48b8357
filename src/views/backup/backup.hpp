// The Backup page (/backup/): the backup settings shared by every company, the server test and
// its key, a backup made now, the latest runs and files; the owner's restore steps and the
// deletion of the unencrypted backups older versions left.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::backup_views {

// The four switches saved from their check boxes in one loop, in saving order.
extern const std::vector<std::string> FLAGS;

// The settings only the owner changes: where backups go and how many are kept. Another role
// sees them and can't change them, so nobody else can send the stored server password to a
// server of their choosing or prune the backups away.
extern const std::vector<std::string> OWNER_FIELDS;

inline constexpr const char* SAVED = "Backup settings saved.";
inline constexpr const char* KEEP_REFUSED = "Keep must be a whole number of 1 or more";
inline constexpr const char* PASSPHRASES_DIFFER =
    "The two passphrases do not match; the passphrase was not changed";
inline constexpr const char* ADDRESS_MISSING =
    "Enter the online server address, or turn off 'Online server'";
inline constexpr const char* PASSWORD_DROPPED =
    "The saved server password was removed because the server changed; type it again.";
inline constexpr const char* OWNER_ONLY_REFUSED =
    "Only the owner can change the folder, the online server or how many backups are kept; "
    "those settings were not changed.";
inline constexpr const char* KEYS_OWNER_ONLY = "Only the owner can trust or forget a server's key.";
// The answers to the question a restore leaves about the restored data's backup places.
inline constexpr const char* PLACES_KEPT =
    "Backups keep going to the folder and online server the restored data names.";
inline constexpr const char* PLACES_NEW =
    "Backups now go to this computer's usual folder, and the online server is off until you set "
    "one.";
// A second answer (another window, or the form posted again): the first one stands.
inline constexpr const char* PLACES_ANSWERED =
    "The backup places of the restored data were already answered for, so nothing was changed. "
    "Change the folder or the online server below if you want them elsewhere.";
inline constexpr const char* PLACES_UNCHOSEN =
    "Choose whether to keep the backup places of the restored data or choose new ones.";
// The highest keep count: far more backups than any folder holds, and a bound for the number.
inline constexpr std::int64_t MAX_KEEP = 100000;

// One refused field: the box it is shown beside and the sentence.
struct Refusal {
    std::string field;
    std::string sentence;
};

struct Saved {
    std::vector<Refusal> refused;
    // The stored server password was dropped because the address or user changed.
    bool password_dropped = false;
    // Another role posted settings only the owner changes.
    bool owner_fields_refused = false;
    // The server address was refused, and with it the whole save: nothing was written.
    bool address_refused = false;
};

// Saves the posted settings one by one, each committed at once, and answers what was refused;
// a refused field keeps its stored value, and a refused server address refuses the whole save.
// `owner` says whether the owner-only settings may change.
Saved save_settings(db::Connection& conn, const web::MultiDict& form, bool owner);

// Whether two server addresses (and users) name the same server: scheme, host, port and user.
bool same_server(const std::string& old_url, const std::string& old_user,
                 const std::string& new_url, const std::string& new_user);

web::Response index(web::Request& rq);
web::Response delete_legacy(web::Request& rq);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::backup_views
