// The program's names, in one place.
#pragma once

namespace tw::product {

// The name people see: titles, messages, the folders the data lives in.
inline constexpr const char* NAME = "Tallyworth";
// The name of earlier versions, still found in their folders and settings.
inline constexpr const char* OLD_NAME = "Ledger Bay";
// The short machine name: the log file, thread names, the health answer.
inline constexpr const char* CODE_NAME = "ledger-bay";
// The publisher, as it appears in folder names and the page footer.
inline constexpr const char* PUBLISHER = "Alderbrook-Software-Group";
// The year the page footer's copyright runs from.
inline constexpr int COPYRIGHT_YEAR = 2026;

} // namespace tw::product
