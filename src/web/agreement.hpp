// The end-user agreement: its version and text, and the acceptance recorded next to the database
// (agreement_accepted.json), which covers everyone using that data folder.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tw::agreement {

inline constexpr const char* VERSION = "1";
inline constexpr const char* EFFECTIVE = "October 29, 2026";
inline constexpr const char* FILE_NAME = "agreement_accepted.json";
inline constexpr const char* TEXT_NAME = "agreement.txt"; // in payroll_app/static

// The agreement text of the static folder, line ends made "\n"; throws when it can't be read.
std::string text(const std::string& static_folder);
// The text as paragraphs to flow in the page's width: cut at blank lines, the file's own line
// breaks within a paragraph read as spaces.
std::vector<std::string> paragraphs(const std::string& text);
// The acceptance record's path for a database.
std::string file(const std::string& db_path);
// The saved record, or nothing when there is no usable one.
std::optional<nlohmann::ordered_json> acceptance(const std::string& db_path);
// Whether the record on file accepts this VERSION.
bool accepted(const std::string& db_path);
// Records an acceptance now by the current login name; answers the record written.
nlohmann::ordered_json accept(const std::string& db_path);

} // namespace tw::agreement
