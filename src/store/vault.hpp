// The key vault: the data key held in memory per database while unlocked, the key file
// payroll.vault that seals it under each user's password and under the Recovery Key, the
// password rules, users' password slots and the pending Recovery Key.
#pragma once

#include "core/errors.hpp"
#include "store/db.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::vault {

using json = nlohmann::ordered_json;

// A key-vault failure whose message is shown to the user unchanged.
class VaultError : public UserError {
public:
    using UserError::UserError;
};
// A password or Recovery Key that does not open its slot, or a malformed Recovery Key.
class WrongPassword : public VaultError {
public:
    using VaultError::VaultError;
};
// The database is encrypted and no data key is held in memory.
class Locked : public VaultError {
public:
    using VaultError::VaultError;
};

inline constexpr const char* LOCKED_MESSAGE = "Tallyworth is locked. Sign in to open your data.";

// Key store and derived keys.
// The path under which the key store holds a database's key (absolute, folded).
std::string norm(const std::string& db_path);
// Holds a copy of the data key for the database, replacing any earlier one.
void set_key(const std::string& db_path, std::string_view dk);
// Replaces the key held for the database; holds nothing when it was locked meanwhile.
void replace_key(const std::string& db_path, std::string_view dk);
// The data key held for the database; nothing for "", ":memory:" or while locked.
std::optional<std::string> get_key(const std::string& db_path);
// Whether the database has a key file ("" and ":memory:" never do).
bool exists(const std::string& db_path);
// The statement that hands SQLCipher the raw key.
std::string sqlcipher_key_pragma(std::string_view dk);
// HKDF-SHA256 of the key with the info text.
std::string hkdf(std::string_view key, std::string_view info, std::size_t length = 32,
                 std::optional<std::string_view> salt = std::nullopt);
// The data key's non-secret fingerprint: 24 lower-case hex digits.
std::string key_id(std::string_view dk);
// Overwrites a file with random bytes, forces it to disk and deletes it.
void secure_delete(const std::string& path);
// Finishes what an interrupted re-key left behind at sign-in; the kept file's name when it put
// a copy back. (The re-key belongs to the Recovery Key renewal, which completes this.)
std::optional<std::string> repair_pre_rekey(const std::string& db_path,
                                            std::optional<std::string> password = std::nullopt,
                                            std::optional<std::string> dk = std::nullopt);
// What the sign-in repair did for a database (the kept file's name, and copies that do not open),
// taken out so that each is told once.
std::optional<std::string> take_repaired(const std::string& db_path);
std::vector<std::string> take_copies_not_opening(const std::string& db_path);
inline constexpr const char* SAFETY_SIDE = ".rekey-tmp";

// Serialises every change of a key file and of the data key in this process (a renewal holds it
// from reading the old key file to cleaning up; a sign-in while it opens the slot it read).
std::recursive_timed_mutex& keyfile_lock();

// Key file.
inline constexpr int FORMAT = 1;
// The stored cipher name (the engine is SQLCipher 3 with the raw 32-byte key).
inline constexpr const char* CIPHER = "sqlcipher3-raw-aes256";
// The key file's absolute path: the database path with its last extension replaced by ".vault".
std::string vault_path_for_db(const std::string& db_path);
// Reads the key file; VaultError when missing, damaged or of a newer format.
json load(const std::string& db_path);
// Writes the key file whole under "<key file>.tmp", forced to disk, then renamed in place.
void save(const std::string& db_path, const json& doc);
// The key file's text form.
std::string dumps(const json& doc);
// Standard base64 of bytes, and back (std::invalid_argument for text that does not decode).
std::string b64(std::string_view bytes);
std::string unb64(std::string_view text);

// Key slots and the Recovery Key.
inline constexpr const char* B32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// The cost exponent of new password slots (PAYROLL_KDF_LOG_N, default 17), read once.
int scrypt_log_n();
// The password key-encryption key.
std::string scrypt(std::string_view password, std::string_view salt, int log_n, int r = 8,
                   int p = 1);
// Wraps the data key under the KEK: {nonce, wrapped}.
json wrap(std::string_view kek, std::string_view dk, std::string_view slot_label);
// The data key from a slot, or nothing when it does not open.
std::optional<std::string> unwrap(std::string_view kek, const json& slot,
                                  std::string_view slot_label);
json password_slot(std::string_view dk, std::string_view password,
                   const std::string& user = "owner");
json recovery_slot(std::string_view dk, std::string_view recovery_text);
// The data key from the user's password slot; WrongPassword "Wrong password.".
std::string unwrap_with_password(const json& doc, std::optional<std::string_view> password,
                                 const std::string& user = "owner");
// The data key from the recovery slot; WrongPassword when it does not fit.
std::string unwrap_with_recovery(const json& doc, std::string_view recovery_text);
// A new Recovery Key: 32 base32 characters in eight groups of four.
std::string new_recovery_key();
// The 20 bytes of a Recovery Key as a person typed it.
std::string normalize_recovery(std::optional<std::string_view> typed);

// Unlocking and locking.
json build(std::string_view dk, std::string_view password, std::string_view recovery_text);
struct Created {
    std::string dk;
    std::string recovery_key;
    json doc;
};
// A new data key, Recovery Key and key document (saved when `write`).
Created create(const std::string& db_path, std::optional<std::string_view> password,
               bool write = true, bool keep_pending = false);
// Opens the user's slot, runs the sign-in repair, then holds the key; answers it. `admit`, when
// given, sees the data key before it is held and refuses the sign-in (WrongPassword) with false.
std::string unlock(const std::string& db_path, std::string_view password,
                   const std::string& user = "owner",
                   const std::function<bool(const std::string& dk)>& admit = nullptr);
// Whether the password opens the user's slot (nothing is held).
bool verify_password(const std::string& db_path, std::string_view password,
                     const std::string& user = "owner");
// Drops the database's key and every key derived from it. Never fails.
void forget(const std::string& db_path);
// Runs `fn` after every forget, so holders of open keyed connections close them too.
void on_forget(std::function<void()> fn);
bool is_unlocked(const std::string& db_path);

// Password rules and users' password slots.
inline constexpr int MIN_PASSWORD = 10;
// Nothing when the password is acceptable, else the sentence saying why not.
std::optional<std::string> check_password_rules(std::optional<std::string_view> password);
std::string change_password(const std::string& db_path, std::string_view old_password,
                            std::optional<std::string_view> new_password,
                            const std::string& user = "owner");
// User names with a password slot, the owner first.
std::vector<std::string> password_users(const std::string& db_path);
void set_user_password(const std::string& db_path, std::string_view dk, const std::string& user,
                       std::optional<std::string_view> password);
void remove_user_password(const std::string& db_path, const std::string& user);
// Drops the user's slots and puts a new one first; stamps password_changed_at.
void replace_password_slot(json& doc, std::string_view dk, std::string_view new_password,
                           const std::string& user = "owner");
// New owner password with the Recovery Key; the data is unlocked afterwards.
std::string reset_with_recovery(const std::string& db_path, std::string_view recovery_text,
                                std::optional<std::string_view> new_password);
// Writes a key document to an exact path (0600, forced to disk), whole or not at all.
void write_vault_side(const std::string& path, const json& doc);
// Deletes files, logging instead of failing.
void remove_files(std::initializer_list<std::string> paths);
// Whether the key opens the database file.
db::OpenStatus opens(const std::string& db_path, std::string_view key);

// Pending Recovery Key.
json seal_pending(std::string_view dk, std::string_view recovery_text);
std::optional<std::string> pending_recovery_key(const std::string& db_path,
                                                std::optional<std::string_view> dk);
void confirm_recovery(const std::string& db_path);

// Now as the key file stamps it: local time with its offset from UTC, YYYY-MM-DDTHH:MM:SS+HH:MM.
std::string local_iso_now();

} // namespace tw::vault
