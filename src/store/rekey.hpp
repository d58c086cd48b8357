// A new Recovery Key moves the whole database, and its upgrade safety copies, to a new data key
// crash-safely; a sign-in finishes or undoes whatever a stop left half done.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::rekey {

using json = nlohmann::ordered_json;

// The key file's own operations, bound to the key vault (tests give fakes).
struct KeyFile {
    std::function<json(const std::string& db_path)> load;
    std::function<std::string(const json& doc, const std::string& password)> unwrap_with_password;
    std::function<std::string()> new_recovery_key;
    std::function<json(const std::string& dk, const std::string& password,
                       const std::string& recovery)>
        build;
    std::function<json(const std::string& dk, const std::string& recovery)> seal_pending;
    std::function<void(const std::string& path, const json& doc)> write_vault_side;
    std::function<std::string(const std::string& db_path)> vault_path_for_db;
    std::function<void(const std::string& db_path, const std::string& dk)> set_key;
    // secretbox.reseal and secretbox.readable.
    std::function<void(db::Connection&, const std::string& old_dk, const std::string& new_dk,
                       bool commit)>
        reseal;
    std::function<std::pair<int, int>(db::Connection&, const std::string& dk)> readable;
    // The process-wide key-file lock, held for the whole renewal (none: the caller serialises).
    std::recursive_timed_mutex* lock = nullptr;
    // Work of the modules above the store around a change of the data key: `before` runs with
    // the old key while the database still opens with it, `after` with the new key once it is
    // in place. Either may be empty; neither may throw.
    std::function<void(const std::string& db_path, const std::string& old_dk)> before_rekey;
    std::function<void(const std::string& db_path, const std::string& new_dk)> after_rekey;
};

// The running program's work around a data-key change (bound at start-up; vault_key_file hands
// it to every renewal).
struct KeyChangeHooks {
    std::function<void(const std::string& db_path, const std::string& old_dk)> before;
    std::function<void(const std::string& db_path, const std::string& new_dk)> after;
};
void set_key_change_hooks(KeyChangeHooks hooks);
KeyChangeHooks key_change_hooks();

// The key vault's operations (defined once the key vault is part of the program).
KeyFile vault_key_file();

struct Staged {
    std::vector<std::pair<std::string, std::string>> staged; // copy path -> side copy path
    std::vector<std::string> failed;                         // file names
};

// Whether the key opens the database file.
db::OpenStatus opens(const std::string& path, const std::string& dk);

// Renews the Recovery Key and moves the database to a new data key; answers the new key text.
std::string new_recovery(const KeyFile& kf, const std::string& db_path, const std::string& password,
                         const std::function<void(const std::string&)>& on_new_key = nullptr,
                         json* report = nullptr);
// Re-encrypts the live database under `new_dk` (a copy kept as "<db>.pre-rekey"); answers the new
// key.
std::string rekey(const KeyFile& kf, const std::string& db_path, const std::string& dk,
                  const std::string& new_dk);
// Re-encrypts one file in place (no copy).
void rekey_file(const KeyFile& kf, const std::string& path, const std::string& dk,
                const std::string& new_dk);
// Puts a re-keyed database back under `dk`, from the pre-re-key copy when that fails.
void rekey_back(const KeyFile& kf, const std::string& db_path, const std::string& new_dk,
                const std::string& dk);

// Upgrade safety copies.
std::vector<std::string> safety_copies(const std::string& db_path);
std::vector<std::string> safety_side_files(const std::string& db_path);
Staged stage_safety_copies(const KeyFile& kf, const std::string& db_path, const std::string& dk,
                           const std::string& new_dk);
json install_safety_copies(const Staged& staged);
std::vector<std::string> finish_safety_copies(const std::string& db_path, const std::string& dk);

// The repair at sign-in with the key unwrapped from the key file in place; the kept file's name
// when the pre-re-key copy was put back.
std::optional<std::string> repair_pre_rekey(const KeyFile& kf, const std::string& db_path,
                                            const std::string& dk);
bool sealed_lost(const KeyFile& kf, const std::string& db_path, const std::string& pre,
                 const std::string& dk);
// What the repairs did, taken once by the sign-in page.
std::optional<std::string> take_repaired(const std::string& db_path);
std::vector<std::string> take_copies_not_opening(const std::string& db_path);

namespace testing {
// Makes the renewal fail at a named step ("copy", "rekey", "replace", "stage") to test the undo.
void fail_at(const std::string& step);
} // namespace testing

} // namespace tw::rekey
