// Excel workbooks (.xlsx) written by hand from report records: a SpreadsheetML package of five
// fixed parts and one worksheet per report, zipped in memory. Nothing is written to disk, so no
// payroll figure ever lies in a clear file beside the encrypted database.
//
// One worksheet per report, row for row as its CSV: company, title, subtitle, then each section
// (bold heading, shaded column names, rows, bold totals), then the notes. Amounts are number
// cells shown 1,234.56; every text is an inline string, so no text ever becomes a number or a
// formula. A report with `raw_rows` is written as exactly those rows instead.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::xlsx_export {

// The positions of the cell formats in the style sheet.
inline constexpr int S_TEXT = 0;
inline constexpr int S_BOLD = 1;
inline constexpr int S_NUM = 2;
inline constexpr int S_BOLD_NUM = 3;
inline constexpr int S_TITLE = 4;
inline constexpr int S_HEAD = 5;
inline constexpr int S_HEAD_R = 6;

// The most characters (UTF-16 units, as Excel counts them) one cell holds.
inline constexpr std::size_t CELL_MAX = 32767;

// One row of a worksheet: its cell values, and one style for the row or one per cell.
struct SheetRow {
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    int style = S_TEXT;
    std::vector<int> styles; // when not empty, the style of each cell
};

// The report's worksheet rows. Throws (nlohmann's errors) when a field the layout needs is
// missing or of the wrong kind.
std::vector<SheetRow> rows_from_report(const nlohmann::ordered_json& rep);

// The text of the report's worksheet part.
std::string sheet_xml(const nlohmann::ordered_json& rep);

// A worksheet name Excel accepts, of at most 31 characters: "Report" when nothing usable is left.
std::string sheet_name(const nlohmann::ordered_json& title);

// One cell element, or empty text for no cell at all.
std::string cell(std::string_view ref, const nlohmann::ordered_json& v, int style);

// Column letters: 0 gives A, 25 Z, 26 AA.
std::string col(std::size_t i);

// Whether a value is written as a number (integers and floats, never booleans).
bool is_num(const nlohmann::ordered_json& v);

// The text a cell shows for a value that is not a number, made fit for XML and for Excel:
// invalid UTF-8 becomes U+FFFD, control characters are dropped (C0 but tab, line feed and
// carriage return; DEL; C1; and U+FFFE, U+FFFF), and the text is cut to CELL_MAX.
std::string cell_text(const nlohmann::ordered_json& v);

// A one-sheet workbook named after the report's title.
std::string build(const nlohmann::ordered_json& rep);

// A workbook of one worksheet per (sheet name, report) pair, in order; names are made unique
// without regard to letter case.
std::string build_workbook(
    const std::vector<std::pair<nlohmann::ordered_json, nlohmann::ordered_json>>& sheets);

} // namespace tw::xlsx_export

namespace tw::xlsx_export {

// The least encrypted data a locked workbook carries: one whole segment of the cipher. A small
// package is followed inside its encrypted stream by blanks of the cipher's own (zeros past the
// size the stream records, which every reader cuts off), so that the stream is larger than the
// 4,096 bytes under which a compound file keeps a stream in its mini stream: the package then
// sits in whole sectors as Office writes it. The package itself is not changed: its zip end
// record keeps an empty comment, as LibreOffice needs to open it.
inline constexpr std::size_t MIN_ENCRYPTED_DATA = 4096;

// The workbook locked with an open password as Excel locks it: ECMA-376 agile encryption
// (AES-256-CBC, SHA-512, 100,000 rounds) in an OLE compound file, its encrypted data at least
// MIN_ENCRYPTED_DATA bytes. `password` must not be empty (std::invalid_argument otherwise).
std::string encrypt(std::string_view xlsx, std::string_view password);

// A DecryptError when the file is no agile-locked workbook, or the password is wrong.
class DecryptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The package inside a workbook locked as `encrypt` locks it, checked against its integrity
// code.
std::string decrypt(std::string_view locked, std::string_view password);

// Whether the bytes are a compound file holding the two streams of a workbook locked with an
// open password, "EncryptionInfo" and "EncryptedPackage". Never throws: anything else, a damaged
// file included, answers false.
bool holds_locked_package(std::string_view data) noexcept;

// A one-sheet workbook of a CSV file's rows: amounts such as 12.50 become numbers, every other
// field stays text exactly as written. `bytes` true: the data are a file's bytes (strict UTF-8,
// a leading byte-order mark dropped; std::runtime_error on invalid UTF-8); false: text as is.
std::string from_csv(std::string_view data, bool bytes, std::string_view title = "Sheet");

// Whether a field (white space trimmed) is an amount: an optional minus, digits, a point and
// one or two digits.
bool is_amount(std::string_view field);

} // namespace tw::xlsx_export
