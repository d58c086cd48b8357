// The support file: one zip that says what the person was doing and what the maker needs to
// help (version, computer, tax tables, each company's setup in outline, the newest part of the
// error log), with nothing private in it.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::support {

inline constexpr std::size_t MAX_LOG = 204800;
inline constexpr const char* HIDDEN = "[number hidden]";

// The only application settings the file names: none holds a password, key, address, path or
// account.
extern const std::vector<std::string> SETTINGS_SHOWN;

// The text with every number that could be an SSN, a bank account or another long number
// replaced by "[number hidden]": 3-2-4 digits with or without dashes, blanks or dots between the
// groups, and runs of six or more digits, also when single blanks, dashes or dots split them.
// Dates written YYYY-MM-DD stay. Linear in the text's length.
std::string mask(const std::string& text);

// Whether a setting's key names a secret (a password, key, token, PIN, sign-in or sealed value).
bool secret_key(const std::string& key);

// What the file says about the program, given by the caller.
struct About {
    std::string version;
    std::string build_kind; // "release", "test" or "source"
    std::string built_at;   // "YYYY-MM-DD HH:MM" Eastern, or empty
    // The folder of the database file; nothing when there is no running application.
    std::optional<std::string> data_folder;
};

// The "error_log.txt" member for the data folder: the last MAX_LOG bytes of its error log,
// masked. Throws when the log exists but can't be read.
std::string log_tail(const std::string& data_folder);

// The text of "about.txt" at `now`.
std::string about(db::Connection& conn, const About& about, std::time_t now);

// (file name, zip bytes): "Tallyworth support YYYY-MM-DD HHMM.zip" for `now` in local time.
std::pair<std::string, std::string> package(db::Connection& conn, const About& about,
                                            const std::string& what_happened, std::time_t now);

} // namespace tw::support
