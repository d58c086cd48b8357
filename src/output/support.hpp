// The support file: one zip that says what the person was doing and what the maker needs to
// help (version, computer, tax tables, each company's setup in outline, the newest part of the
// error log), with nothing private in it.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::support {

inline constexpr std::size_t MAX_LOG_BYTES = 204800;
inline constexpr const char* HIDDEN = "[number hidden]";

// The only application settings the file names: none holds a password, key, address, path or
// account.
extern const std::vector<std::string> SETTINGS_SHOWN;

// The text with every number that could be an SSN, a bank account or another long number
// replaced by "[number hidden]": 3-2-4 digits with or without dashes or blanks between the
// groups, and runs of six or more digits, also when blanks or dashes split them. Dates written
// YYYY-MM-DD stay.
std::string mask(const std::string& text);

// What the file says about the program, given by the caller.
struct About {
    std::string version;
    std::string build;
    std::string data_folder;
    std::string error_log; // the error log's path; empty when there is none
};

// (file name, zip bytes): "Tallyworth support YYYY-MM-DD HHMM.zip" for `now` in local time.
std::pair<std::string, std::string> package(db::Connection& conn, const About& about,
                                            const std::string& what_happened, std::time_t now);

} // namespace tw::support
