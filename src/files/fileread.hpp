// The one reader of uploaded tables: whatever file an old program gives (delimited or lined-up
// text, .xlsx, .xls, .ods, .dbf) becomes a header row and data rows of text, read in memory
// only, with byte, row, column and unpacked-size limits. Every refusal is a FileReadError whose
// sentence the page shows as it stands.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/errors.hpp"
#include "core/grid.hpp"

namespace tw::fileread {

// A refusal of an uploaded file: one plain sentence for the user.
class FileReadError : public UserError {
public:
    using UserError::UserError;
};

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
// The rows of a table as a reader keeps them: every cell's text in one buffer.
using Grid = tw::Grid;

inline constexpr std::size_t MAX_COLS = 256;
inline constexpr const char* CSV_HELP =
    "In your old program, look for Export or Save As and choose CSV (comma delimited) or Excel, "
    "then upload that file.";
inline constexpr const char* FORMATS =
    "CSV or text (.csv, .txt), Excel (.xlsx or .xls), OpenDocument (.ods) or dBase (.dbf)";
// What every upload says of a workbook it can't read.
inline constexpr const char* XLSX_UNREADABLE =
    "The Excel file couldn't be read. Save it as .xlsx or CSV and try again.";
inline constexpr const char* ODS_UNREADABLE =
    "The OpenDocument (.ods) file couldn't be read. Save it as .xlsx or CSV and try again.";
inline constexpr const char* XLS_UNREADABLE =
    "The old Excel (.xls) file couldn't be read (it may be damaged or password-protected). Open "
    "it in Excel and save it as .xlsx or CSV, then upload that.";
inline constexpr const char* ACCEPT = ".csv,.txt,.tsv,.prn,.xlsx,.xls,.ods,.dbf";
inline constexpr std::int64_t MAX_SHEET_ROWS = 1048576;
inline constexpr std::int64_t MAX_SHEET_COLS = 16384;
inline constexpr std::uint64_t UNPACK_BASE = 4194304;
// What a row of MAX_COLS filled cells may take unpacked: 192 bytes a cell, what a typed cell's
// markup takes in the wordiest format (OpenDocument's: a style, its type and value named twice,
// and its paragraph), so an employee list of 2,000 rows of 256 dates and figures reads.
inline constexpr std::uint64_t UNPACK_PER_ROW = 49152;
inline constexpr std::uint64_t DEFAULT_MAX_BYTES = 5242880;
inline constexpr std::int64_t DEFAULT_MAX_ROWS = 2000;
inline constexpr std::uint64_t DEFAULT_MAX_UNPACKED = 104857600;
inline constexpr std::int64_t NO_ROW_LIMIT = 1000000000;
// The most cell text one workbook read may hold (a shared text counted for every cell showing
// it, a cell's own text twice: as read, and in the rows made of it), whatever the unpacked cap:
// twice the largest text file any upload takes (20 MB) with room, so a table a page reads as
// CSV it reads from a workbook too, while a shared text repeated in every cell is refused long
// before it fills the memory.
inline constexpr std::uint64_t MAX_READ_TEXT = 50331648;

// The most cells (rows times columns, the empty ones too) one read holds: a table of 50,000
// rows of 256 columns, the widest and longest any upload takes, fits; a crafted file of
// empty columns asking for more is refused. Held compactly (core/grid), they cost four bytes
// each and their text.
inline constexpr std::uint64_t MAX_CELLS = 16777216;
inline constexpr const char* TOO_MANY_CELLS =
    "The file has more than 16,777,216 cells (rows times columns), more than Tallyworth reads at "
    "once.";

// The sentences every reader of an upload refuses a file past one of its bounds with, the same
// words whichever upload and format, each naming its figure with thousands separators
// ("more than 20,000 rows"); an upload may add its own advice after them.
std::string too_many_rows(std::int64_t most);     // "The file has more than 2,000 rows."
std::string too_many_columns(std::uint64_t most); // "The file has more than 256 columns."
// "The file has a cell of more than 131,072 characters.", with "(a quote may be missing)" for a
// cell that opened with a quote: an unclosed one makes the rest of the file one cell.
std::string too_long_cell(bool quoted = false);
// "The file is larger than 5 MB." (whole megabytes of 1,048,576 bytes).
std::string too_large(std::uint64_t most_bytes);
// "The Excel file takes more than 97.7 MB once unpacked. Save only ...": the cap in megabytes of
// 1,048,576 bytes, to a tenth cut down.
std::string too_large_unpacked(const std::string& what, std::uint64_t most_bytes);

// The delimiters tried, in the order that also breaks ties, with their names.
struct Delimiter {
    char32_t ch;
    const char* name;
};
inline constexpr Delimiter DELIMITERS[] = {
    {U'\t', "tab"}, {U',', "comma"}, {U';', "semicolon"}, {U'|', "bar"}};

// One table read from a file: every row exactly as wide as the header.
struct Table {
    Row header;
    Grid rows;
    std::vector<std::string> notes; // how the file was read, shown as warnings
    std::string kind;               // "csv", "fixed", "xlsx", "xls", "ods" or "dbf"
    // The header followed by the data rows: the cells read, shared, when the rows are those
    // read after this header; else a copy.
    Grid all_rows() const;
};

// The row limit of one read.
struct Limits {
    std::int64_t max_rows = NO_ROW_LIMIT;
    std::optional<std::string> msg; // the refusal; none or empty: the default sentence
    // Refuses when `n` data rows (the header not counted) pass the limit.
    void check(std::int64_t n) const;
};

// The text of a file and the name of the encoding it was read in.
struct Decoded {
    std::u32string text;
    std::string
        encoding; // "utf-8-sig", "utf-16", "utf-16-le", "utf-16-be", "utf-8", "cp1252", "latin-1"
};

// How decode tells the encoding. `sampled`, for files of old programs: a UTF-8 mark (what follows
// it read leniently), a UTF-16 mark, UTF-16 by the NUL pattern of the first 4,000 bytes, then
// strict UTF-8, Windows-1252, Latin-1. `exact`, for time clock exports: a UTF-16 mark, or zero
// second and fourth bytes (little-endian) or first and third (big-endian), choose UTF-16 alone;
// otherwise strict UTF-8 (a leading mark dropped), Windows-1252 (refused by its five unassigned
// bytes), then Latin-1.
enum class DecodeRule { sampled, exact };

// The bytes of a text file as text, guessing the encoding by the rule. Refuses only UTF-16 that
// doesn't decode: with a mark, or (by the exact rule) chosen by its zero bytes.
Decoded decode(std::string_view data, DecodeRule rule = DecodeRule::sampled);

// Text made UTF-8 by decode's rule: the file's own bytes when they are UTF-8 already (no copy),
// else the text made from them; never four bytes a character.
struct Utf8Text {
    std::string owned;
    std::string_view borrowed;
    bool is_owned = false;
    std::string encoding;
    std::string_view text() const { return is_owned ? std::string_view(owned) : borrowed; }
};
Utf8Text decode_utf8(std::string_view data, DecodeRule rule = DecodeRule::sampled);

// Whether bytes of an unfamiliar file are text: a BOM, or no NUL and few control bytes.
bool looks_like_text(std::string_view data);

// The delimiter that splits the header into two cells or more and at least half the lines, with
// nearly every line no wider than the header (a shorter one left out its empty last cells); the
// one splitting most lines as wide as the header, then the widest header; or none.
std::optional<char32_t> sniff_delimiter(const std::vector<std::u32string>& lines);

// The rows of a report whose columns are lined up with spaces under named columns, or none when
// the columns can't be told apart for sure.
std::optional<Rows> fixed_width(const std::vector<std::u32string>& lines);

// The rows of a text file and its kind ("csv" or "fixed"); appends at most one note.
struct TextRows {
    Grid rows;
    std::string kind;
};
TextRows read_text(std::string_view data, const Limits& lim, std::vector<std::string>& notes);

// The rows of the first worksheet of an .xlsx workbook, the header first (as strings: a copy,
// for small tables; uploads read a workbook through read_workbook, which keeps its grid).
Rows read_xlsx(std::string_view data, const Limits& lim = {},
               std::uint64_t max_unpacked = DEFAULT_MAX_UNPACKED);

// The rows of the first sheet of an OpenDocument spreadsheet, the header first.
Rows read_ods(std::string_view data, const Limits& lim, std::uint64_t max_unpacked);

// The rows of the first worksheet of an old Excel (.xls) workbook that hold a value.
Rows read_xls(std::string_view data, const Limits& lim);

// The rows of a workbook and its kind ("xlsx", "ods" or "xls"): chosen by the first bytes (a
// zip archive by its members, a compound document), else by the extension `ext` (lower case,
// no dot: "xls"); none when the bytes are no workbook. Refuses a file named .xlsx, .xlsm or
// .ods that is none. Every upload reads workbooks through this one choice and its bounds.
struct SheetRows {
    Grid rows;
    std::string kind;
};
std::optional<SheetRows> read_workbook(std::string_view ext, std::string_view data,
                                       const Limits& lim, std::uint64_t max_unpacked);

// Whether the bytes start like a dBase table.
bool looks_like_dbf(std::string_view data);

// The rows of a dBase table, the header first; appends notes on what it couldn't carry over.
Grid read_dbf(std::string_view data, const Limits& lim, std::vector<std::string>& notes);

// A typed value of a typed file (dBase, .xls).
struct DateTime {
    int year, month, day, hour, minute, second, microsecond;
};
struct Date {
    int year, month, day;
};
struct Decimal {
    std::string text; // a plain decimal literal ("-125000E-4", "12.3400"), or "NaN"/"Infinity"
};
struct Bytes {
    std::string data;
};
using Value = std::variant<std::monostate, bool, DateTime, Date, std::int64_t, double, Decimal,
                           Bytes, std::string>;

// A typed value as the text a CSV export would show.
std::string cell_text(const Value& v);

// The arguments of read_table beyond the file itself.
struct ReadOptions {
    std::uint64_t max_bytes = DEFAULT_MAX_BYTES;
    std::int64_t max_rows = DEFAULT_MAX_ROWS;
    std::uint64_t max_unpacked = DEFAULT_MAX_UNPACKED;
    std::optional<std::string> big_msg, rows_msg, empty_msg; // none or empty: the default
};

// Reads an uploaded file into a table, choosing the reader from its first bytes and extension.
Table read_table(std::string_view filename, std::string_view data, const ReadOptions& opts = {});

// The unpacked-size cap of one read: the smaller of `max_unpacked` and the base plus the
// per-row allowance for the limit's rows.
std::uint64_t unpack_cap(const Limits& lim, std::uint64_t max_unpacked);

} // namespace tw::fileread
