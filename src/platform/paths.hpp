// Where the program's read-only files are and where its data lives (installed, portable, chosen
// or custom folder), the location file that names the data folder, and the import of an old
// copy's data. Functions take their surroundings as options and cache nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/product.hpp"

namespace tw::paths {

// An environment: variable names and values in listing order.
using Environ = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* APP_NAME = product::NAME;
inline constexpr const char* OLD_APP_NAME = product::OLD_NAME;
inline constexpr const char* COMPANY = product::PUBLISHER;
inline constexpr const char* LOCATION_FILE = "data_location.txt";
inline constexpr const char* IMPORT_MARKER = "imported_from.txt";
inline constexpr const char* DECLINED_MARKER = "import_declined.txt";
// Written next to the program by `cmake --install`: its presence makes an installed build.
inline constexpr const char* INSTALLED_MARKER = "installed_build.txt";
inline const std::vector<std::string> DATA_FILES = {"payroll.db", "payroll.vault", "payroll.key",
                                                    "sftp_known_hosts"};
inline const std::vector<std::string> SIDE_SUFFIXES = {"-wal", "-shm", "-journal"};

// The surroundings a folder question is asked about; anything left out is the running process's.
struct Options {
    const Environ* environ = nullptr; // nullptr: the process environment
    std::string platform;             // "win32", "darwin", "linux"; empty: the running system
    std::string home;                 // empty: the running user's home folder
    std::string prog_dir;             // empty: program_dir()
    std::optional<bool> frozen;       // missing: is_frozen()
};

// A snapshot of the process environment, in listing order.
Environ process_environ();
// The value of `name` (exact spelling); an empty value counts as missing.
std::optional<std::string> env_get(const Environ& env, const std::string& name);

// The project folder: the folder that holds `payroll_app`.
std::string source_root();
// Whether the program runs as an installed build.
bool is_installed_build();
// The same answer as is_installed_build().
bool is_frozen();
// The folder of the read-only program files (templates, static files, forms, tax tables, docs).
std::string resource_dir();
// The program folder.
std::string program_dir();
// "custom", "chosen", "portable" or "installed".
std::string mode(const Options& o = {});
// The data folder (not created).
std::string data_dir(const Options& o = {});
// The installed build's data folder (not created).
std::string installed_data_dir(const Options& o = {});
// The system's per-user data folder for the product (not created).
std::string user_data_dir(const Options& o = {},
                          const std::function<bool(const std::string&)>& isdir = {});
// The folder every Windows user of the computer shares.
std::string shared_data_dir(const Environ* environ = nullptr);
// Places where earlier versions kept the data, in the order they are looked at.
std::vector<std::string> legacy_data_dirs(const Options& o = {});
// The older places that have data, newest database first, leaving out `exclude`.
std::vector<std::string> found_data_dirs(const Options& o = {},
                                         const std::vector<std::string>& exclude = {});
// Whether "payroll.db" in the folder is a regular file.
bool has_data(const std::string& folder);
// "payroll.db" in the data folder.
std::string default_db_path(const Options& o = {});
// `path` (else the data folder), created with its missing parents; a new folder is owner-only.
std::string ensure_data_dir(const std::string& path = "");
// Copies one file with its contents, permission bits and times, replacing the target.
void copy2(const std::string& src, const std::string& dst);
// A folder's comparison key: absolute, normalised and case-normalised as the system compares paths.
std::string folder_key(const std::string& path);

// The location file's path in the program folder.
std::string location_file(const std::string& prog_dir = "");
// The location file's value line, or nothing.
std::optional<std::string> location_line(const std::string& prog_dir = "");
// The line with every %NAME% reference replaced (exact name first, then by capitals).
std::string expand_vars(const std::string& line, const Environ& env);
// The line as an absolute folder ("~" expanded, made absolute against the current folder).
std::string as_folder(const std::string& line);
// Where the old, case-sensitive reading of the line put the data; may be empty.
std::vector<std::string> literal_dirs(const std::string& line, const std::string& prog_dir,
                                      const Environ& env);

// The named folder, the folder to use and the literal folder holding data (all empty: no file).
struct LocationCheck {
    std::optional<std::string> real;
    std::optional<std::string> use;
    std::optional<std::string> literal;
};
// Reads the location file and looks for a literal folder with data.
LocationCheck location_check(const std::string& prog_dir = "", const Environ* environ = nullptr);
// The folder to use under the location file, or nothing when there is no location file.
std::optional<std::string> chosen_dir(const std::string& prog_dir = "",
                                      const Environ* environ = nullptr);
// The warning about data in a literal folder, or nothing.
std::optional<std::string> location_warning(const std::string& prog_dir = "",
                                            const Environ* environ = nullptr);

// An import refused or failed; nothing in the old folder changed.
class ImportError_ : public UserError {
public:
    using UserError::UserError;
};

// Whether `folder` is an old copy's folder (payroll.db beside run.bat, run.sh, app or payroll_app).
bool is_legacy_folder(const std::string& folder);
// Folders where people usually unpacked the zip copy, unchecked.
std::vector<std::string> candidate_folders(const std::string& home = "",
                                           const Environ* environ = nullptr);
// Old copies' folders found, as absolute paths, newest database first.
std::vector<std::string> find_legacy_folders(const std::string& home = "",
                                             const Environ* environ = nullptr,
                                             const std::vector<std::string>& extra = {});
// "<folder> (last changed <Month d, yyyy>)", or the folder alone when the date can't be read.
std::string describe(const std::string& folder);
// Copies an old folder's data files into `dest` (default the data folder); the names copied.
std::vector<std::string> import_legacy(const std::string& src, const std::string& dest = "",
                                       bool overwrite = false);
// Whether the import question is settled for `dest`: it has data, or an import was done or
// declined.
bool import_already_decided(const std::string& dest = "");
// Records that the user declined the import.
void decline_import(const std::string& dest = "");

namespace testing {
// Makes the n-th file operation (1-based) of the next imports fail; 0 turns the fault off.
void fail_import_op(int n);
} // namespace testing

} // namespace tw::paths
