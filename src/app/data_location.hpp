// The data folder's safety: whether a running copy uses a folder's data, the checked move of the
// data files (originals kept as *.moved), the data-folder choice and its pending Dashboard
// choice, and the folder side of the notice shown when payroll data sits in two folders.
#pragma once

#include "store/db.hpp"
#include "web/application.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "platform/paths.hpp"

namespace tw::data_location {

using json = nlohmann::ordered_json;
using Say = std::function<void(const std::string&)>;
using IsRunning = std::function<bool(const std::string&)>;
using Copy = std::function<void(const std::string&, const std::string&)>;
using Probe = std::function<std::optional<json>(int)>;

// The move did not happen; the message says why. Nothing was changed.
class MoveError : public UserError {
public:
    using UserError::UserError;
    static constexpr int code = 1;
};
// A copy of the program uses the data of one of the folders.
class Running : public MoveError {
public:
    using MoveError::MoveError;
    static constexpr int code = 2;
};
// The target folder already holds data.
class Conflict : public MoveError {
public:
    using MoveError::MoveError;
    static constexpr int code = 3;
};

inline constexpr const char* TMP_SUFFIX = ".copying";
inline constexpr const char* MOVED_SUFFIX = ".moved";
inline const std::vector<std::string> EXTRA_FILES = {"agreement_accepted.json"};
inline const std::vector<std::string> INTERRUPTED = {"payroll.db.pre-rekey", "payroll.vault.new"};
inline constexpr const char* FOLDER = "Tallyworth";
inline const std::vector<std::string> CHOICES = {"everyone", "me"};
inline constexpr const char* CHOICE_FILE = "data_location_choice.txt";
inline constexpr const char* KEPT_SUFFIX = ".not-used-";
inline const std::vector<std::string> ACTIONS = {"move", "use_real", "use_literal"};
inline constexpr int CHOICE_MAX_AGE_HOURS = 12;

// The launcher's default ports, 5000 to 5049.
std::vector<int> PORTS();

// Whether a copy of the program uses the data in `folder` (its lock, else a probe answer).
bool running(const std::string& folder, const Probe& probe = {},
             const std::optional<std::vector<int>>& ports = std::nullopt, bool check_lock = true);
// The instance probe with a 0.4-second default time-out.
std::optional<json> probe_port(int port,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(400));
// Whether another handle holds the lock file at `path` (or it exists but can't be opened).
bool lock_held(const std::string& path);

// The data file names present in a folder: the data files with the database's companions,
// the agreement record, then the upgrade safety copies in name order.
std::vector<std::string> data_names(const std::string& folder);
// The SHA-256 of a file's contents, read in 1 MiB blocks; throws std::system_error.
std::string sha256(const std::string& path);
// Whether two paths name the same folder (lexically).
bool same(const std::string& a, const std::string& b);
// Deletes each path, skipping those that can't be deleted.
void remove_paths(const std::vector<std::string>& paths);

// Moves a folder's data files to `dest`: copied and checked first, originals kept as *.moved.
std::vector<std::string> move_data(const std::string& src, const std::string& dest,
                                   const Copy& copy = {}, const IsRunning& is_running = {},
                                   const Say& say = {},
                                   const std::function<void()>& after_copy = {});

// The folder for the answer "everyone" or "me".
std::string target_dir(const std::string& choice, const paths::Environ* environ = nullptr);
// The location line for the answer.
std::string stored_text(const std::string& choice);
// Writes the location file through a temporary file; its path.
std::string write_location(const std::string& prog_dir, const std::string& text);
// Gives the Users group change rights on Windows; false elsewhere (nothing is run).
bool grant_users(const std::string& folder, const std::string& platform = "");

// Sets the data folder for everyone or for this account, moving the data there.
std::string choose(const std::string& choice, const std::string& prog_dir = "",
                   const paths::Environ* environ = nullptr, const Copy& copy = {},
                   const IsRunning& is_running = {},
                   const std::function<bool(const std::string&)>& grant = {}, const Say& say = {},
                   const std::string& platform = "",
                   const std::function<bool(const std::string&, const std::string&)>& confirm = {});
// One line saying where the data is, with the location warning on a second line.
std::string describe(const std::string& prog_dir = "", const paths::Environ* environ = nullptr);

// The pending choice file in the program folder.
std::string choice_file(const std::string& prog_dir = "");
// The pending choice record, or nothing.
std::optional<json> pending_choice(const std::string& prog_dir = "");
// Saves the Dashboard's choice (nothing: clears it).
void save_choice(const std::optional<std::string>& action, const std::string& literal = "",
                 const std::string& real = "", const std::string& prog_dir = "");
// The data files of a folder that keep_aside renames.
std::vector<std::string> files_of(const std::string& folder);
// Renames a folder's data files to "<name>.not-used-<stamp>"; the new names.
std::vector<std::string> keep_aside(const std::string& folder, const IsRunning& is_running = {},
                                    const Say& say = {}, const std::string& stamp = "");
// Whether a saved choice is at most CHOICE_MAX_AGE_HOURS old (and not from the future).
bool choice_is_fresh(const json& record, std::optional<std::time_t> now = std::nullopt);
// Carries out the Dashboard's pending choice; true when the folder in use changed.
bool apply_choice(const std::string& prog_dir = "", const paths::Environ* environ = nullptr,
                  const IsRunning& is_running = {}, const Say& say = {}, const Copy& copy = {},
                  std::optional<std::time_t> now = std::nullopt);

// A time stamp as the local date MM/DD/YYYY, or "".
std::string mdy_ts(double ts);
// Size and date facts of a folder's database files.
json file_facts(const std::string& folder);
// The named and the literal folder when the database in use lies in the literal folder.
std::optional<std::pair<std::string, std::string>> in_literal(const std::string& db_path,
                                                              const paths::Environ* environ,
                                                              const std::string& prog_dir = "");
// The two-folders notice, given the figures of the open database (`cur_figures`) and the figures
// kept at sign-in for named folders (`other_cache`, by folder key); nothing when there is none.
std::optional<json> folder_notice(const std::string& db_path, const json& cur_figures,
                                  const json* other_cache, const std::string& prog_dir = "",
                                  const paths::Environ* environ = nullptr);

// The figures of an open database: companies, finished payrolls, last pay date and a few counts;
// only {"opened": false} when it cannot be read. Reads only.
json db_facts(db::Connection& conn);
// The two-folders notice for the database in use, read through its open connection.
std::optional<json> folder_notice(const std::string& db_path, db::Connection& conn,
                                  const json* other_cache, const std::string& prog_dir = "",
                                  const paths::Environ* environ = nullptr);
// The figures of another folder's database, opened with the owner's password; the key is
// dropped at the end and never placed in the key store.
json other_facts(const std::string& folder, const std::string& password);
// At sign-in: reads the named folder's figures with the password just typed and keeps them in
// the application's "data_location_other" map; answers them, or nothing when there is no such
// folder.
std::optional<json> remember_other(web::Application& app, const std::string& db_path,
                                   const std::string& password,
                                   const paths::Environ* environ = nullptr,
                                   const std::string& prog_dir = "");
// The figures kept at sign-in, by folder key (a copy; empty when none were kept).
json other_cache(const web::Application& app);

} // namespace tw::data_location
