// The rows of a file exported from a time clock and uploaded by the owner: delimited text in any
// of the encodings clocks write, or a workbook (.xlsx, .xls, .ods) read by the upload reader
// every upload shares. Nothing here knows what the columns mean;
// the rows are stored with the import and read later through a column layout. Every refusal is
// an ImportError_ whose sentence tells the owner what to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/grid.hpp"

namespace tw::timeclock {

inline constexpr const char* FILE_TOO_LARGE =
    "The file is larger than 8 MB. Export a shorter date range.";
inline constexpr const char* TEXT_UNREADABLE =
    "This file couldn't be read as text. Save it from the time clock or Excel as CSV (UTF-8) or "
    "tab-separated text, then import that.";
inline constexpr const char* NO_ROWS = "The file has no rows.";
// What the sentence of a file of too many rows (fileread::too_many_rows) advises.
inline constexpr const char* SHORTER_RANGE = "Export a shorter date range.";

// How many characters at the start of a text file decide its dialect.
inline constexpr std::size_t SNIFF_CHARS = 4096;
// The most cells (empty ones between values included) a text file's rows may hold: MAX_ROWS
// rows of 100 columns, and far less than a crafted one would ask for.
inline constexpr std::uint64_t MAX_SHEET_CELLS = 2000000;
inline constexpr const char* TOO_MANY_CELLS =
    "The file has more than 2,000,000 cells (rows times columns). Export fewer columns or a "
    "shorter date range.";
// The most a workbook may take unpacked: a sheet of MAX_ROWS rows of 100 cells in the wordiest
// format (128 bytes of markup a cell), as many cells as a text file may hold.
inline constexpr std::uint64_t MAX_UNPACKED = 268435456;
// The most cells one text row may hold: as wide as the widest worksheet (column XFD).
inline constexpr std::size_t MAX_ROW_CELLS = 16384;

// How a delimited text file is split: the delimiter (comma, semicolon, tab or vertical bar),
// the quote character (a quote inside a quoted field written doubled) and whether blanks after
// a delimiter are skipped before a quoted field.
struct Dialect {
    char32_t delimiter = U',';
    char32_t quote = U'"';
    bool skip_blanks = false;
    bool operator==(const Dialect&) const = default;
};

// The dialect of a text from its first SNIFF_CHARS characters; the standard comma dialect when
// no delimiter can be told.
Dialect sniff_dialect(std::u32string_view text);

using FileRows = std::vector<std::vector<std::string>>;

// The rows of an uploaded file given its name as the browser sent it ('' when it sent none) and
// its bytes: at least one row and at most MAX_ROWS, each a list of cell texts trimmed of white
// space at both ends, no row blank, held as the upload reader holds its tables (one buffer of
// text). Reads nothing else and writes nothing; throws ImportError_.
Grid read_file(std::string_view name, std::string_view data);

} // namespace tw::timeclock
