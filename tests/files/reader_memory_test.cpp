// What one upload costs while it is read, at the largest its page takes: the rise of the live
// heap (the resident peak outside the sanitizer) stays within a small multiple of the file's
// size, so a table of many small cells is held compactly, never a string for every cell.
#include <gtest/gtest.h>

#include "ole_container.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/zip_memory.hpp"
#include "files/emp_import.hpp"
#include "files/fileread.hpp"
#include "files/hours_sheet.hpp"
#include "files/prior_import.hpp"
#include "files/timeclock_file.hpp"
#include "support/peak_memory.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::fileread {
namespace {

constexpr std::uint64_t MB = 1048576;

// The bound every read is held to: four times the file and a fixed 50 MB.
std::uint64_t allowed(std::size_t file_bytes) {
    return 4 * std::uint64_t(file_bytes) + 50 * MB;
}

// Rows of one-character cells split by `delim`, a header of distinct names first.
std::string delimited(std::size_t rows, std::size_t cols, char delim) {
    std::string out;
    out.reserve((rows + 1) * cols * 2 + 16 * cols);
    for (std::size_t c = 0; c < cols; ++c)
        out += "C" + std::to_string(c) + (c + 1 < cols ? std::string(1, delim) : "\n");
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            out += char('a' + (r + c) % 26);
            out += c + 1 < cols ? delim : '\n';
        }
    return out;
}

// A dBase table of one-character text columns.
std::string dbf_table(std::size_t rows, std::size_t cols) {
    const auto le16 = [](unsigned v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    const auto le32 = [](unsigned v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
    };
    const unsigned header_len = unsigned(32 + 32 * cols + 1);
    const unsigned record_len = unsigned(1 + cols);
    std::string out(32, '\0');
    out[0] = '\x03';
    out.replace(4, 4, le32(unsigned(rows)));
    out.replace(8, 2, le16(header_len));
    out.replace(10, 2, le16(record_len));
    for (std::size_t c = 0; c < cols; ++c) {
        std::string d(32, '\0');
        const std::string name = "F" + std::to_string(c);
        d.replace(0, name.size(), name);
        d[11] = 'C';
        d[16] = 1;
        out += d;
    }
    out += '\x0D';
    out.reserve(out.size() + rows * record_len);
    for (std::size_t r = 0; r < rows; ++r) {
        out += ' ';
        for (std::size_t c = 0; c < cols; ++c)
            out += char('a' + (r + c) % 26);
    }
    return out;
}

ReadOptions prior_limits() {
    ReadOptions o;
    o.max_bytes = prior_import::MAX_BYTES;
    o.max_rows = prior_import::MAX_ROWS;
    return o;
}

struct Case {
    const char* what;
    std::string name, data;
    std::size_t rows, cols;
};

TEST(ReaderMemory, ATableAtItsPagesLimitsCostsASmallMultipleOfItsSize) {
    const Case cases[] = {
        {"CSV of 40,900 rows by 256 columns", "pay.csv", delimited(40900, 256, ','), 40900, 256},
        {"TSV of 40,900 rows by 256 columns", "pay.tsv", delimited(40900, 256, '\t'), 40900, 256},
        {"dBase of 50,000 rows by 256 columns", "pay.dbf", dbf_table(50000, 256), 50000, 256},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.data.size(), prior_import::MAX_BYTES) << c.what;
        std::size_t rows = 0, cols = 0;
        const auto grew = testing::peak_heap_growth([&] {
            const Table t = read_table(c.name, c.data, prior_limits());
            rows = t.rows.size();
            cols = t.header.size();
        });
        ASSERT_TRUE(grew) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
        EXPECT_EQ(cols, c.cols) << c.what;
        EXPECT_LE(*grew, allowed(c.data.size())) << c.what << ": " << c.data.size() / 1024
                                                 << " KB read, peak rose " << *grew / MB << " MB";
        std::printf("[ %s: %zu KB, peak +%llu MB ]\n", c.what, c.data.size() / 1024,
                    (unsigned long long)(*grew / MB));
    }
}

TEST(ReaderMemory, ATimeClockFileAtItsCellBoundCostsASmallMultipleOfItsSize) {
    // 20,000 rows of 100 cells: the reader's row limit and its cell bound at once.
    const std::string data = delimited(timeclock::MAX_ROWS - 1, 100, ',');
    ASSERT_LE(data.size(), timeclock::MAX_BYTES);
    std::size_t rows = 0;
    const auto grew =
        testing::peak_heap_growth([&] { rows = timeclock::read_file("clock.csv", data).size(); });
    ASSERT_TRUE(grew);
    EXPECT_EQ(rows, std::size_t(timeclock::MAX_ROWS));
    EXPECT_LE(*grew, allowed(data.size()))
        << data.size() / 1024 << " KB read, peak rose " << *grew / MB << " MB";
    std::printf("[ time clock: %zu KB, peak +%llu MB ]\n", data.size() / 1024,
                (unsigned long long)(*grew / MB));
}

std::string column_letters(std::size_t c) {
    std::string name;
    for (std::size_t n = c + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// A workbook's shared texts: the header's names, then the 26 letters.
std::string shared_texts(const std::string& main, std::size_t cols) {
    std::string shared = "<sst xmlns=\"" + main + "\">";
    for (std::size_t c = 0; c < cols; ++c)
        shared += "<si><t>C" + std::to_string(c) + "</t></si>";
    for (int k = 0; k < 26; ++k)
        shared += "<si><t>" + std::string(1, char('a' + k)) + "</t></si>";
    return shared + "</sst>";
}

const char* const ODS_HEAD =
    "<office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
    "<office:body><office:spreadsheet><table:table table:name=\"Pay\">";

// The spreadsheet of a table's rows written after ODS_HEAD.
std::string ods_zip(std::string content) {
    content += "</table:table></office:spreadsheet></office:body></office:document-content>";
    return zip_memory::write(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}},
        zip_memory::Method::deflated);
}

// A workbook's sheet of one-character texts (a header of distinct names first), as Excel keeps
// it: every text shared, each cell pointing at one.
std::string xlsx_book(std::size_t rows, std::size_t cols) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string shared = shared_texts(main, cols);
    std::vector<std::string> letters;
    for (std::size_t c = 0; c < cols; ++c)
        letters.push_back(column_letters(c));
    std::string sheet = "<worksheet xmlns=\"" + main + "\"><sheetData>";
    sheet.reserve((rows + 1) * cols * 32);
    for (std::size_t r = 0; r <= rows; ++r) {
        const std::string row = std::to_string(r + 1);
        sheet += "<row r=\"" + row + "\">";
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t text = r == 0 ? c : cols + (r - 1 + c) % 26;
            sheet +=
                "<c r=\"" + letters[c] + row + "\" t=\"s\"><v>" + std::to_string(text) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    return zip_memory::write(
        {{"xl/worksheets/sheet1.xml", sheet}, {"xl/sharedStrings.xml", shared}},
        zip_memory::Method::deflated);
}

// The same as an OpenDocument spreadsheet, every cell's type and paragraph written out in full
// as LibreOffice writes them.
std::string ods_book(std::size_t rows, std::size_t cols) {
    std::string content = ODS_HEAD;
    content.reserve((rows + 1) * cols * 110);
    for (std::size_t r = 0; r <= rows; ++r) {
        content += "<table:table-row table:style-name=\"ro1\">";
        for (std::size_t c = 0; c < cols; ++c)
            content +=
                "<table:table-cell office:value-type=\"string\" "
                "calcext:value-type=\"string\"><text:p>" +
                (r == 0 ? "C" + std::to_string(c) : std::string(1, char('a' + (r - 1 + c) % 26))) +
                "</text:p></table:table-cell>";
        content += "</table:table-row>";
    }
    return ods_zip(std::move(content));
}

// Little-endian bytes of `v`, `n` of them.
std::string le(std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

std::string record(unsigned type, const std::string& body) {
    return le(type, 2) + le(body.size(), 2) + body;
}

// An old Excel workbook (BIFF8 in a compound document) of a header of distinct names and rows
// of whole numbers, each row one MULRK record as Excel writes a row of numbers.
std::string xls_book(std::size_t rows, std::size_t cols) {
    const auto bof = [](unsigned kind) {
        return record(0x0809, le(0x0600, 2) + le(kind, 2) + le(0x0DBB, 2) + le(0x07CC, 2) +
                                  le(0, 4) + le(6, 4));
    };
    const std::string xf = record(0x00E0, le(0, 2) + le(0, 2) + le(1, 2) + le(0x20, 1) +
                                              std::string(11, '\0') + le(0x20C0, 2));
    std::string sst = le(cols, 4) + le(cols, 4);
    for (std::size_t c = 0; c < cols; ++c) {
        const std::string name = "C" + std::to_string(c);
        sst += le(name.size(), 2) + le(0, 1) + name;
    }
    std::string sheet =
        bof(0x10) + record(0x0200, le(0, 4) + le(rows + 1, 4) + le(0, 2) + le(cols, 2) + le(0, 2));
    sheet.reserve(sheet.size() + (rows + 1) * (cols * 6 + 16) + cols * 16);
    for (std::size_t c = 0; c < cols; ++c)
        sheet += record(0x00FD, le(0, 2) + le(c, 2) + le(0, 2) + le(c, 4));
    for (std::size_t r = 0; r < rows; ++r) {
        std::string body = le(r + 1, 2) + le(0, 2);
        for (std::size_t c = 0; c < cols; ++c)
            body += le(0, 2) + le(((r + c) % 26 + 1) << 2 | 2, 4); // a whole number
        sheet += record(0x00BD, body + le(cols - 1, 2));
    }
    sheet += record(0x000A, "");
    const std::string font = le(200, 2) + le(0, 2) + le(0x7FFF, 2) + le(400, 2) + le(0, 2) +
                             std::string(4, '\0') + le(5, 1) + le(0, 1) + "Arial";
    auto globals = [&](std::size_t at) {
        return bof(5) + record(0x0042, le(1200, 2)) + record(0x0022, le(0, 2)) +
               record(0x0031, font) + xf + record(0x00FC, sst) +
               record(0x0085, le(at, 4) + le(0, 2) + le(5, 1) + le(0, 1) + "First") +
               record(0x000A, "");
    };
    std::string wb = globals(globals(0).size());
    wb += sheet;
    return testing_files::ole_container(std::move(wb));
}

// Every page's reader takes a file at that page's limits of rows and columns in every format the
// page offers, within the memory bound: Pay before Tallyworth (50,000 rows, here 12 columns as
// a real export has them), the employee import (2,000 rows of 256 columns) and the time clock
// (20,000 rows of 100 cells, its header among them).
void pages_take_their_limits(const std::vector<std::pair<int, int>>& cases) {
    struct Page {
        const char* name;
        std::size_t rows, cols; // data rows under the header
        std::function<std::pair<std::size_t, std::size_t>(const std::string&,
                                                          const std::string&)>
            read; // rows read (the header included) and the header's width
    };
    const Page pages[] = {
        {"Pay before Tallyworth", std::size_t(prior_import::MAX_ROWS), 12,
         [](const std::string& name, const std::string& data) {
             const Table t = read_table(name, data, prior_limits());
             return std::pair{t.rows.size() + 1, t.header.size()};
         }},
        {"employee import", std::size_t(emp_import::MAX_ROWS), MAX_COLS,
         [](const std::string& name, const std::string& data) {
             const Table t = emp_import::read_table(name, data);
             return std::pair{t.rows.size() + 1, t.header.size()};
         }},
        {"time clock", std::size_t(timeclock::MAX_ROWS) - 1, 100,
         [](const std::string& name, const std::string& data) {
             const Grid g = timeclock::read_file(name, data);
             return std::pair{g.size(), g.width(0)};
         }},
    };
    struct Format {
        const char* ext;
        std::function<std::string(std::size_t, std::size_t)> make;
        // The most columns a file of the format holds at the page's rows within its bytes.
        std::function<std::size_t(const Page&)> cols = [](const Page& p) { return p.cols; };
        // What a read may hold a cell beyond the grid's: the old Excel library keeps every
        // cell as a record of its own while it reads.
        std::uint64_t per_cell = 16;
    };
    const Format formats[] = {
        {"csv", [](std::size_t r, std::size_t c) { return delimited(r, c, ','); }},
        {"xlsx", xlsx_book},
        {"ods", ods_book},
        {"dbf", dbf_table},
        // Six bytes a number: 100 cells a row at the time clock's rows pass its 8 MB.
        {"xls", xls_book,
         [](const Page& p) {
             return p.rows == std::size_t(timeclock::MAX_ROWS) - 1 ? std::size_t(50) : p.cols;
         },
         64},
    };
    for (const auto& [p, f] : cases) {
        {
            const Page& page = pages[p];
            const Format& format = formats[f];
            const std::string what = std::string(page.name) + ", ." + format.ext;
            const std::size_t cols = format.cols(page);
            const std::string data = format.make(page.rows, cols);
            std::pair<std::size_t, std::size_t> got;
            std::string refused;
            const auto began = std::chrono::steady_clock::now();
            const auto grew = testing::peak_heap_growth([&] {
                try {
                    got = page.read(std::string("pay.") + format.ext, data);
                } catch (const std::exception& e) {
                    refused = e.what();
                }
            });
            EXPECT_EQ(refused, "") << what;
            EXPECT_EQ(got.first, page.rows + 1) << what;
            EXPECT_EQ(got.second, cols) << what;
            ASSERT_TRUE(grew) << what;
            // The cells held compactly: four bytes a cell for its place, its letter, and as much
            // again while the read gathers them (more for old Excel), within a fixed 16 MB over.
            const std::uint64_t cells = (page.rows + 1) * cols;
            EXPECT_LE(*grew, format.per_cell * cells + 16 * MB)
                << what << ": peak rose " << *grew / MB;
            std::printf(
                "[ %s: %zu KB, peak +%llu MB, %.1f s ]\n", what.c_str(), data.size() / 1024,
                (unsigned long long)(*grew / MB),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        }
    }
}

TEST(ReaderMemory, EveryPageTakesEveryFormatAtItsLimits) {
    // Pages: 0 Pay before Tallyworth, 1 the employee import, 2 the time clock; formats: 0 CSV,
    // 1 .xlsx, 2 .ods, 3 dBase (which the time clock doesn't offer), 4 old Excel (.xls).
    pages_take_their_limits({{0, 0},
                             {0, 1},
                             {0, 2},
                             {0, 3},
                             {0, 4},
                             {1, 0},
                             {1, 1},
                             {1, 2},
                             {1, 3},
                             {1, 4},
                             {2, 0},
                             {2, 1},
                             {2, 2},
                             {2, 4}});
}

// ---- every kind of cell ----

// The cells of a table of every kind, a kind to a column in turn: a one-letter text, a number,
// a date and a formula's number (twice the number before it), with the text each reads as.
enum class Kind { text, number, date, formula };
Kind kind_of(std::size_t c) {
    return Kind(c % 4);
}
long long amount_of(std::size_t r, std::size_t c) {
    return (long long)((r * 31 + c * 7) % 100000);
}
long long serial_of(std::size_t r, std::size_t c) {
    return 46000 + (long long)((r + c) % 1500); // 2025-12-08 on
}
std::string date_of(long long serial) {
    using namespace std::chrono;
    const year_month_day d{sys_days(year(1899) / 12 / 30) + days(serial)};
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()),
                  unsigned(d.day()));
    return b;
}
std::string cell_of(std::size_t r, std::size_t c) {
    switch (kind_of(c)) {
    case Kind::text:
        return std::string(1, char('a' + (r + c) % 26));
    case Kind::number:
        return std::to_string(amount_of(r, c)) + ".25";
    case Kind::date:
        return date_of(serial_of(r, c));
    case Kind::formula:
        return std::to_string(2 * amount_of(r, c - 2)) + ".5";
    }
    return "";
}

std::string mixed_csv(std::size_t rows, std::size_t cols) {
    std::string out;
    for (std::size_t c = 0; c < cols; ++c)
        out += "C" + std::to_string(c) + (c + 1 < cols ? "," : "\n");
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            out += cell_of(r, c) + (c + 1 < cols ? "," : "\n");
    return out;
}

// As Excel writes it: texts shared, numbers as they are, dates as day counts in a date style,
// a formula with its stored result.
std::string mixed_xlsx(std::size_t rows, std::size_t cols) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string shared = shared_texts(main, cols);
    const std::string styles = "<styleSheet xmlns=\"" + main +
                               "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\" "
                               "applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
    std::vector<std::string> letters;
    for (std::size_t c = 0; c < cols; ++c)
        letters.push_back(column_letters(c));
    std::string sheet = "<worksheet xmlns=\"" + main + "\"><sheetData>";
    sheet.reserve((rows + 1) * cols * 40);
    for (std::size_t r = 0; r <= rows; ++r) {
        const std::string row = std::to_string(r + 1);
        sheet += "<row r=\"" + row + "\">";
        for (std::size_t c = 0; c < cols; ++c) {
            const std::string at = "<c r=\"" + letters[c] + row + "\"";
            if (r == 0) {
                sheet += at + " t=\"s\"><v>" + std::to_string(c) + "</v></c>";
                continue;
            }
            const std::size_t d = r - 1;
            switch (kind_of(c)) {
            case Kind::text:
                sheet += at + " t=\"s\"><v>" + std::to_string(cols + (d + c) % 26) + "</v></c>";
                break;
            case Kind::number:
                sheet += at + "><v>" + cell_of(d, c) + "</v></c>";
                break;
            case Kind::date:
                sheet += at + " s=\"1\"><v>" + std::to_string(serial_of(d, c)) + "</v></c>";
                break;
            case Kind::formula:
                sheet +=
                    at + "><f>" + letters[c - 2] + row + "*2</f><v>" + cell_of(d, c) + "</v></c>";
                break;
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    return zip_memory::write({{"xl/worksheets/sheet1.xml", sheet},
                              {"xl/sharedStrings.xml", shared},
                              {"xl/styles.xml", styles}},
                             zip_memory::Method::deflated);
}

// As LibreOffice writes it, every value with its shown paragraph.
std::string mixed_ods(std::size_t rows, std::size_t cols) {
    std::string content = ODS_HEAD;
    content.reserve((rows + 1) * cols * 150);
    auto typed = [](const char* type, const std::string& value, const std::string& shown,
                    const std::string& more = "") {
        return "<table:table-cell" + more + " office:value-type=\"" + type + "\" " + value +
               " calcext:value-type=\"" + type + "\"><text:p>" + shown +
               "</text:p></table:table-cell>";
    };
    for (std::size_t r = 0; r <= rows; ++r) {
        content += "<table:table-row table:style-name=\"ro1\">";
        for (std::size_t c = 0; c < cols; ++c) {
            if (r == 0) {
                content += typed("string", "", "C" + std::to_string(c));
                continue;
            }
            const std::size_t d = r - 1;
            const std::string text = cell_of(d, c);
            switch (kind_of(c)) {
            case Kind::text:
                content += typed("string", "", text);
                break;
            case Kind::number:
                content += typed("float", "office:value=\"" + text + "\"", text);
                break;
            case Kind::date:
                content += typed("date", "office:date-value=\"" + text + "\"", text);
                break;
            case Kind::formula:
                content += typed("float", "office:value=\"" + text + "\"", text,
                                 " table:formula=\"of:=[." + column_letters(c - 2) +
                                     std::to_string(r + 1) + "]*2\"");
                break;
            }
        }
        content += "</table:table-row>";
    }
    return ods_zip(std::move(content));
}

// As Excel 97 writes it: texts through the shared strings, numbers and dates (in the built-in
// date style) as RK numbers, a formula with its stored result.
std::string mixed_xls(std::size_t rows, std::size_t cols) {
    const auto bof = [](unsigned kind) {
        return record(0x0809, le(0x0600, 2) + le(kind, 2) + le(0x0DBB, 2) + le(0x07CC, 2) +
                                  le(0, 4) + le(6, 4));
    };
    const auto xf = [](unsigned fmt) {
        return record(0x00E0, le(0, 2) + le(fmt, 2) + le(1, 2) + le(0x20, 1) +
                                  std::string(11, '\0') + le(0x20C0, 2));
    };
    std::string sst = le(cols * rows, 4) + le(cols + 26, 4);
    for (std::size_t c = 0; c < cols; ++c) {
        const std::string name = "C" + std::to_string(c);
        sst += le(name.size(), 2) + le(0, 1) + name;
    }
    for (int k = 0; k < 26; ++k)
        sst += le(1, 2) + le(0, 1) + std::string(1, char('a' + k));
    std::string sheet =
        bof(0x10) + record(0x0200, le(0, 4) + le(rows + 1, 4) + le(0, 2) + le(cols, 2) + le(0, 2));
    sheet.reserve(sheet.size() + (rows + 1) * cols * 18 + cols * 16);
    for (std::size_t c = 0; c < cols; ++c)
        sheet += record(0x00FD, le(0, 2) + le(c, 2) + le(0, 2) + le(c, 4));
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string row = le(r + 1, 2);
        for (std::size_t c = 0; c < cols; ++c) {
            const std::string at = row + le(c, 2);
            switch (kind_of(c)) {
            case Kind::text:
                sheet += record(0x00FD, at + le(0, 2) + le(cols + (r + c) % 26, 4));
                break;
            case Kind::number: // a hundredth's count, as an RK number keeps it
                sheet +=
                    record(0x027E, at + le(0, 2) +
                                       le(std::uint64_t(amount_of(r, c) * 100 + 25) << 2 | 3, 4));
                break;
            case Kind::date:
                sheet +=
                    record(0x027E, at + le(1, 2) + le(std::uint64_t(serial_of(r, c)) << 2 | 2, 4));
                break;
            case Kind::formula: {
                const double x = double(2 * amount_of(r, c - 2)) + 0.5;
                std::uint64_t bits;
                std::memcpy(&bits, &x, 8);
                // The result, no flags, and the formula: a reference to the number's cell, times 2.
                const std::string tokens = le(0x24, 1) + le(r + 1, 2) + le(0xC000 | (c - 2), 2) +
                                           le(0x1E, 1) + le(2, 2) + le(0x05, 1);
                sheet += record(0x0006, at + le(0, 2) + le(bits, 8) + le(0, 2) + le(0, 4) +
                                            le(tokens.size(), 2) + tokens);
                break;
            }
            }
        }
    }
    sheet += record(0x000A, "");
    const std::string font = le(200, 2) + le(0, 2) + le(0x7FFF, 2) + le(400, 2) + le(0, 2) +
                             std::string(4, '\0') + le(5, 1) + le(0, 1) + "Arial";
    auto globals = [&](std::size_t at) {
        return bof(5) + record(0x0042, le(1200, 2)) + record(0x0022, le(0, 2)) +
               record(0x0031, font) + xf(0) + xf(14) + record(0x00FC, sst) +
               record(0x0085, le(at, 4) + le(0, 2) + le(5, 1) + le(0, 1) + "First") +
               record(0x000A, "");
    };
    std::string wb = globals(globals(0).size());
    wb += sheet;
    return testing_files::ole_container(std::move(wb));
}

// A dBase table: a text, two numbers and a date field a kind each (dBase has no formulas: the
// formula's column is a number field holding its result).
std::string mixed_dbf(std::size_t rows, std::size_t cols) {
    const auto le16 = [](unsigned v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    const auto le32 = [](unsigned v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
    };
    auto width = [](std::size_t c) {
        return kind_of(c) == Kind::text ? 1u : kind_of(c) == Kind::date ? 8u : 10u;
    };
    unsigned record_len = 1;
    for (std::size_t c = 0; c < cols; ++c)
        record_len += width(c);
    const unsigned header_len = unsigned(32 + 32 * cols + 1);
    std::string out(32, '\0');
    out[0] = '\x03';
    out.replace(4, 4, le32(unsigned(rows)));
    out.replace(8, 2, le16(header_len));
    out.replace(10, 2, le16(record_len));
    for (std::size_t c = 0; c < cols; ++c) {
        std::string d(32, '\0');
        const std::string name = "C" + std::to_string(c);
        d.replace(0, name.size(), name);
        d[11] = kind_of(c) == Kind::text ? 'C' : kind_of(c) == Kind::date ? 'D' : 'N';
        d[16] = char(width(c));
        d[17] = kind_of(c) == Kind::number ? 2 : kind_of(c) == Kind::formula ? 1 : 0;
        out += d;
    }
    out += '\x0D';
    out.reserve(out.size() + rows * record_len);
    for (std::size_t r = 0; r < rows; ++r) {
        out += ' ';
        for (std::size_t c = 0; c < cols; ++c) {
            std::string v = cell_of(r, c);
            if (kind_of(c) == Kind::date)
                v = v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2);
            out += std::string(width(c) - v.size(), ' ') + v;
        }
    }
    return out;
}

// Every page's reader takes a file of every kind of cell at the page's limits of rows, in every
// format it offers, as wide as the page's files run (a format whose files of that width pass
// the page's bytes, or the size our old-Excel writer can make, narrower), each cell read as
// its kind's text, within the memory bound.
TEST(ReaderMemory, EveryPageReadsEveryKindOfCellInEveryFormatAtItsLimits) {
    struct Page {
        const char* name;
        std::size_t rows, cols; // data rows under the header
        std::uint64_t bytes, unpacked;
        bool dbf;
        // The rows read, the header included.
        std::function<Grid(const std::string&, const std::string&)> read;
    };
    const Page pages[] = {
        {"Pay before Tallyworth", std::size_t(prior_import::MAX_ROWS), 12, prior_import::MAX_BYTES,
         DEFAULT_MAX_UNPACKED, true,
         [](const std::string& name, const std::string& data) {
             return read_table(name, data, prior_limits()).all_rows();
         }},
        {"employee import", std::size_t(emp_import::MAX_ROWS), MAX_COLS, emp_import::MAX_BYTES,
         emp_import::MAX_UNPACKED, true,
         [](const std::string& name, const std::string& data) {
             return emp_import::read_table(name, data).all_rows();
         }},
        {"time clock", std::size_t(timeclock::MAX_ROWS) - 1, 30, timeclock::MAX_BYTES,
         timeclock::MAX_UNPACKED, false,
         [](const std::string& name, const std::string& data) {
             return timeclock::read_file(name, data);
         }},
        {"location hours", std::size_t(hours_sheet::MAX_ROWS), 24, hours_sheet::MAX_BYTES,
         DEFAULT_MAX_UNPACKED, true,
         [](const std::string& name, const std::string& data) {
             return hours_sheet::read_table(name, data).all_rows();
         }},
    };
    struct Format {
        const char* ext;
        std::function<std::string(std::size_t, std::size_t)> make;
        std::uint64_t cell_bytes; // about what a cell takes in the file
        std::uint64_t per_cell;   // what a read may hold a cell beyond its text
        std::uint64_t markup = 0; // what a cell's markup takes unpacked
    };
    const Format formats[] = {
        {"csv", mixed_csv, 8, 16}, {"xlsx", mixed_xlsx, 8, 16, 48}, {"ods", mixed_ods, 6, 16, 170},
        {"dbf", mixed_dbf, 8, 16}, {"xls", mixed_xls, 22, 64},
    };
    for (const auto& page : pages)
        for (const auto& format : formats) {
            if (std::string(format.ext) == "dbf" && !page.dbf)
                continue;
            const std::string what = std::string(page.name) + ", ." + format.ext;
            // Narrower only where the page's bytes (or our compound file's 6.8 MB) say so.
            const std::uint64_t most = std::min<std::uint64_t>(
                page.bytes, std::string(format.ext) == "xls" ? 6500000 : UINT64_MAX);
            std::size_t cols = page.cols;
            // And where the page's unpacked cap does, for the markup of its cells.
            const std::uint64_t cap =
                unpack_cap(Limits{std::int64_t(page.rows), std::nullopt}, page.unpacked);
            while (cols > 4 && ((page.rows + 1) * cols * format.cell_bytes > most ||
                                (page.rows + 1) * cols * format.markup > cap))
                --cols;
            // The employee import's 2,000 rows of 256 typed cells fit the unpacked cap of
            // either zipped format.
            if (std::string(page.name) == "employee import" && format.markup > 0) {
                EXPECT_EQ(cols, page.cols) << what;
            }
            const std::string data = format.make(page.rows, cols);
            ASSERT_LE(data.size(), page.bytes) << what;
            Grid got;
            std::string refused;
            const auto began = std::chrono::steady_clock::now();
            const auto grew = testing::peak_heap_growth([&] {
                try {
                    got = page.read(std::string("pay.") + format.ext, data);
                } catch (const std::exception& e) {
                    refused = e.what();
                }
            });
            EXPECT_EQ(refused, "") << what;
            ASSERT_EQ(got.size(), page.rows + 1) << what;
            ASSERT_EQ(got.width(0), cols) << what;
            for (const std::size_t r : {std::size_t(0), page.rows / 2, page.rows - 1})
                for (std::size_t c = 0; c < cols; ++c)
                    ASSERT_EQ(got.cell(r + 1, c), cell_of(r, c))
                        << what << " row " << r << " column " << c;
            ASSERT_TRUE(grew) << what;
            // The cells held compactly: a place and the text of each, and as much again while
            // the read gathers them, within a fixed 16 MB over.
            std::uint64_t text = 0;
            for (std::size_t r = 0; r < got.size(); ++r)
                for (std::size_t c = 0; c < cols; ++c)
                    text += got.cell(r, c).size();
            const std::uint64_t cells = (page.rows + 1) * cols;
            EXPECT_LE(*grew, format.per_cell * cells + 3 * text + 16 * MB)
                << what << ": peak rose " << *grew / MB;
            std::printf(
                "[ %s: %zu columns, %zu KB, peak +%llu MB, %.1f s ]\n", what.c_str(), cols,
                data.size() / 1024, (unsigned long long)(*grew / MB),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        }
}

} // namespace
} // namespace tw::fileread
