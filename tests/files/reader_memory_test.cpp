// What one upload costs while it is read, at the largest its page takes: the rise of the live
// heap (the resident peak outside the sanitizer) stays within a small multiple of the file's
// size, so a table of many small cells is held compactly, never a string for every cell.
#include <gtest/gtest.h>

#include "ole_container.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/zip_memory.hpp"
#include "files/emp_import.hpp"
#include "files/fileread.hpp"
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

// A workbook's sheet of one-character texts (a header of distinct names first), as Excel keeps
// it: every text shared, each cell pointing at one.
std::string xlsx_book(std::size_t rows, std::size_t cols) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    std::string shared = "<sst xmlns=\"" + main + "\">";
    for (std::size_t c = 0; c < cols; ++c)
        shared += "<si><t>C" + std::to_string(c) + "</t></si>";
    for (int k = 0; k < 26; ++k)
        shared += "<si><t>" + std::string(1, char('a' + k)) + "</t></si>";
    shared += "</sst>";
    auto column = [](std::size_t c) {
        std::string name;
        for (std::size_t n = c + 1; n > 0; n = (n - 1) / 26)
            name.insert(name.begin(), char('A' + (n - 1) % 26));
        return name;
    };
    std::vector<std::string> letters;
    for (std::size_t c = 0; c < cols; ++c)
        letters.push_back(column(c));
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
    std::string content =
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
        "<office:body><office:spreadsheet><table:table table:name=\"Pay\">";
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
    content += "</table:table></office:spreadsheet></office:body></office:document-content>";
    return zip_memory::write(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}},
        zip_memory::Method::deflated);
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

} // namespace
} // namespace tw::fileread
