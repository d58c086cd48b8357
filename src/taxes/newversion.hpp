// Whether a newer Tallyworth is out: the small version file on the maker's website, read when
// the user asks, remembered in two settings, and the Help page's view of it.
#pragma once

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/local_time.hpp"
#include "store/db.hpp"

namespace tw::newversion {

using json = nlohmann::ordered_json;

inline constexpr const char* VERSION_URL =
    "https://www.alderbrook-software.example/tallyworth/version.json";
inline constexpr const char* DOWNLOAD_PAGE =
    "https://www.alderbrook-software.example/tallyworth/download";
inline constexpr const char* TRIED = "app_version_tried";
inline constexpr const char* LATEST = "app_version_latest";
inline constexpr const char* DISMISSED = "app_version_dismissed";

// Reads the text at an address; throws std::exception with a plain reason when it can't.
using Opener = std::function<std::string(const std::string& url)>;
// The opener the pages use (the tax tables' fetcher unless a test put its own).
Opener& opener();

// The page from which a newer version is downloaded.
std::string download_link();

// "version" when `latest` names a newer version than `current`, "build" when the same version
// with a later build time than `built`, "" otherwise (also for an unreadable file).
std::string newer(const json& latest, const std::string& current, const std::string& built);

// The version file's checked fields, or throws std::invalid_argument naming what is wrong.
json checked_file(const std::string& text);

struct CheckResult {
    bool ok = false;
    json latest; // the file read, or null
    std::string error;
};
// Reads the version file now and remembers the attempt (and the file, when read); commits.
// Never throws: failures come back with ok false and a plain reason.
CheckResult run_check(db::Connection& conn, std::time_t now, const Opener& open);

// {latest, kind, tried} for the Help page.
json state(db::Connection& conn, const std::string& current, const std::string& built);

// The banner of a newer version or build than this program, unless its tag was dismissed:
// [{level, code "new_version", message, id (the tag)}], or empty. The tag is the newer version,
// with "@" and its build time when only the build is newer.
std::vector<json> notices(db::Connection& conn, const std::string& current,
                          const std::string& built);

// Keeps the banner of this version tag away (at most 60 characters stored); commits.
void dismiss(db::Connection& conn, const std::string& tag);

// The background entry: reads the file when due (24 hours after a good try, 6 after a failed
// one, at once with none on record) and writes one line to the log; nothing when not due.
std::optional<CheckResult> maybe_run(db::Connection& conn,
                                     std::optional<local_time::WallTime> now = std::nullopt);

namespace testing {
// The version file's address in place of the maker's; empty (the program): the maker's.
std::optional<std::string>& version_url();
} // namespace testing

} // namespace tw::newversion
