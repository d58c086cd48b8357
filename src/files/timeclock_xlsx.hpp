// The rows of a time clock's export saved as an Excel workbook (.xlsx, .xlsm): the program's
// own small reader of the few parts it needs, with no spreadsheet library. A cell styled as a
// date or time comes back as "xl:" and the serial number the workbook stores, for the time
// clock's cell readers; no number format, formula or date is applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::timeclock {

inline constexpr const char* NO_WORKSHEET = "The Excel file has no worksheet.";
inline constexpr const char* XLSX_UNREADABLE =
    "The Excel file could not be read. Save it as .xlsx or CSV and try again.";

// The widest worksheet Excel makes (column XFD).
inline constexpr std::int64_t MAX_SHEET_COLUMN = 16383;
// The most bytes a part of the workbook may hold once unpacked.
inline constexpr std::uint64_t MAX_PART_BYTES = 64ull * 1024 * 1024;
// The most cells (empty ones between values included) and bytes of text the rows may hold: far
// more than a file of MAX_ROWS rows needs, and far less than a crafted one would ask for.
inline constexpr std::uint64_t MAX_SHEET_CELLS = 2000000;
inline constexpr std::uint64_t MAX_SHEET_TEXT = 64ull * 1024 * 1024;

// The zero-based column of the letters of a cell reference ("A" 0, "Z" 25, "AA" 26): each
// letter, upper-cased, counts as its code minus 64 in base 26; never below 0, and a number too
// large for any worksheet stays too large instead of overflowing.
std::int64_t col_index(std::string_view letters);

// The rows of the workbook's sheet1 (else the first worksheet part by name), each the text of
// its cells from column A to its last value; rows holding no value are left out. Throws
// ImportError_ with NO_WORKSHEET when there is no worksheet, and with XLSX_UNREADABLE for
// anything that is no sound workbook: not a zip archive, a damaged member, malformed XML, a
// DOCTYPE, text that is not UTF-8, a column past XFD, or a part or result over the limits above.
std::vector<std::vector<std::string>> xlsx_rows(std::string_view data);

} // namespace tw::timeclock
