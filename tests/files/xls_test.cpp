// The old Excel reader over small workbooks written here: a compound document holding one
// BIFF8 workbook stream with a shared-string table, a date style and a first worksheet.
#include <gtest/gtest.h>

#include "ole_container.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "files/fileread.hpp"

namespace tw::fileread {
namespace {

template <class F> std::string refusal(F&& f) {
    try {
        f();
    } catch (const FileReadError& e) {
        return e.what();
    }
    return "(no refusal)";
}

std::string le(std::uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}

std::string rec(unsigned type, const std::string& body) {
    return le(type, 2) + le(body.size(), 2) + body;
}

std::string bof(unsigned kind) {
    return rec(0x0809,
               le(0x0600, 2) + le(kind, 2) + le(0x0DBB, 2) + le(0x07CC, 2) + le(0, 4) + le(6, 4));
}

std::string xf(unsigned fmt) {
    return rec(0x00E0, le(0, 2) + le(fmt, 2) + le(1, 2) + le(0x20, 1) + std::string(11, '\0') +
                           le(0x20C0, 2));
}

struct Cell {
    unsigned row, col;
    enum { text, number, date, rk_date, boolean, error, label } kind;
    std::string s;
    double x = 0;
};

// How a workbook is written beyond its cells: its date system (1 for 1904) and a password mark.
struct Book {
    unsigned datemode = 0;
    bool password = false;
    std::string format; // a number format of the workbook's own, when not empty
};

// The shared-string table as Excel writes it: records of at most 8,224 bytes, a string that runs
// past one going on in a CONTINUE record that starts with its own flags byte.
std::string sst_records(const std::vector<std::string>& strings) {
    constexpr std::size_t MAX = 8224;
    std::vector<std::string> bodies{le(strings.size(), 4) + le(strings.size(), 4)};
    for (const auto& str : strings) {
        if (bodies.back().size() + 3 > MAX)
            bodies.emplace_back();
        bodies.back() += le(str.size(), 2) + le(0, 1);
        for (std::size_t at = 0; at < str.size();) {
            if (bodies.back().size() >= MAX)
                bodies.push_back(le(0, 1));
            const std::size_t n = std::min(str.size() - at, MAX - bodies.back().size());
            bodies.back() += str.substr(at, n);
            at += n;
        }
    }
    std::string out = rec(0x00FC, bodies[0]);
    for (std::size_t i = 1; i < bodies.size(); ++i)
        out += rec(0x003C, bodies[i]);
    return out;
}

// A workbook of cells on its first sheet (texts through the shared strings, dates with the
// built-in date format), and a second sheet whose cells are `other`.
std::string xls(const std::vector<Cell>& cells, unsigned rows, unsigned cols,
                const std::vector<Cell>& other = {}, const Book& book = {}) {
    std::vector<std::string> strings;
    auto sheet_stream = [&](const std::vector<Cell>& cs) {
        std::string body;
        for (const auto& c : cs) {
            const std::string at = le(c.row, 2) + le(c.col, 2);
            double v = c.x;
            switch (c.kind) {
            case Cell::text:
                strings.push_back(c.s);
                body += rec(0x00FD, at + le(0, 2) + le(strings.size() - 1, 4));
                break;
            case Cell::number:
            case Cell::date: {
                std::uint64_t bits;
                std::memcpy(&bits, &v, 8);
                body += rec(0x0203, at + le(c.kind == Cell::date ? 1 : 0, 2) + le(bits, 8));
                break;
            }
            case Cell::rk_date: {
                std::uint64_t bits;
                std::memcpy(&bits, &v, 8);
                body += rec(0x027E, at + le(1, 2) + le(bits >> 32, 4));
                break;
            }
            case Cell::boolean:
                body += rec(0x0205, at + le(0, 2) + le(c.x != 0, 1) + le(0, 1));
                break;
            case Cell::error:
                body += rec(0x0205, at + le(0, 2) + le(0x2A, 1) + le(1, 1));
                break;
            case Cell::label: // a text kept in the cell's own record, one byte a character
                body += rec(0x0204, at + le(0, 2) + le(c.s.size(), 2) + le(0, 1) + c.s);
                break;
            }
        }
        return bof(0x10) + rec(0x0200, le(0, 4) + le(rows, 4) + le(0, 2) + le(cols, 2) + le(0, 2)) +
               body + rec(0x000A, "");
    };
    const std::string first = sheet_stream(cells), second = sheet_stream(other);
    auto globals = [&](std::size_t off1, std::size_t off2) {
        std::string font = le(200, 2) + le(0, 2) + le(0x7FFF, 2) + le(400, 2) + le(0, 2) +
                           std::string(4, '\0') + le(5, 1) + le(0, 1) + "Arial";
        return bof(5) +
               (book.password ? rec(0x002F, le(0, 2) + le(0x1234, 2) + le(0x5678, 2))
                              : std::string()) +
               rec(0x0042, le(1200, 2)) + rec(0x0022, le(book.datemode, 2)) + rec(0x0031, font) +
               (book.format.empty() ? std::string()
                                    : rec(0x041E, le(164, 2) + le(book.format.size(), 2) +
                                                      le(0, 1) + book.format)) +
               xf(0) + xf(14) + sst_records(strings) +
               rec(0x0085, le(off1, 4) + le(0, 2) + le(5, 1) + le(0, 1) + "First") +
               rec(0x0085, le(off2, 4) + le(0, 2) + le(5, 1) + le(0, 1) + "Other") +
               rec(0x000A, "");
    };
    const std::size_t glen = globals(0, 0).size();
    std::string wb = globals(glen, glen + first.size()) + first + second;
    wb.resize(std::max<std::size_t>(wb.size(), 4096), '\0');
    return testing_files::ole_container(std::move(wb));
}

TEST(FileXls, ReadsTheFirstSheetsTypedCells) {
    const std::vector<Cell> cells = {
        {0, 0, Cell::text, "Name"},    {0, 1, Cell::text, "Hired"},
        {0, 2, Cell::text, "Active"},  {0, 3, Cell::text, "Rate"},
        {1, 0, Cell::text, "  Ann  "}, {1, 1, Cell::date, "", 45000},
        {1, 2, Cell::boolean, "", 1},  {1, 3, Cell::number, "", 45000},
        {3, 0, Cell::text, "Bo"},      {3, 1, Cell::error, ""},
        {3, 2, Cell::boolean, "", 0},  {3, 3, Cell::number, "", 12.5},
    };
    const auto data = xls(cells, 4, 4, {{0, 0, Cell::text, "second sheet"}});
    EXPECT_EQ(read_xls(data, Limits{}), (Rows{{"Name", "Hired", "Active", "Rate"},
                                              {"Ann", "2023-03-15", "TRUE", "45000"},
                                              {"Bo", "", "FALSE", "12.5"}}));
    auto t = read_table("staff.dat", data);
    EXPECT_EQ(t.kind, "xls");
    EXPECT_EQ(t.rows.size(), 2u);
}

TEST(FileXls, CountsRowsBeforeReadingThem) {
    std::vector<Cell> cells = {{0, 0, Cell::text, "Name"}};
    for (unsigned r = 1; r <= 3; ++r)
        cells.push_back({r, 0, Cell::error, ""});
    EXPECT_EQ(refusal([&] {
                  read_xls(xls(cells, 4, 1), Limits{2, std::nullopt});
              }),
              "The file has more than 2 rows, more than Tallyworth reads at once.");
    // Counted toward the limit, a row of error cells alone still holds no value to keep.
    EXPECT_EQ(read_xls(xls(cells, 4, 1), Limits{3, std::nullopt}).size(), 1u);
}

TEST(FileXls, RefusesWhatIsNoWorkbook) {
    std::string damaged = xls({{0, 0, Cell::text, "Name"}}, 1, 1);
    damaged.resize(700);
    EXPECT_EQ(refusal([&] { read_xls(damaged, Limits{}); }),
              "The old Excel (.xls) file couldn't be read (it may be damaged or "
              "password-protected). Open it in Excel and save it as .xlsx or CSV, then upload "
              "that.");
}

// Each kind of old Excel workbook: read to its rows, or refused with the reader's sentence. Blank
// rows are dropped as they are read, so a sheet declaring every row it may have holds only its
// values; a sheet declaring more than an old Excel sheet can hold is refused before the library
// sets aside its cells.
TEST(FileXls, ReadsOrRefusesEachKindOfWorkbook) {
    const std::string unreadable =
        "The old Excel (.xls) file couldn't be read (it may be damaged or password-protected). "
        "Open it in Excel and save it as .xlsx or CSV, then upload that.";
    // A BIFF8 string's length is 16 bits, so no .xls holds a 100,000-character cell: 16,000
    // characters run over two records; the longest cell a file can hold runs over eight, which
    // the library doesn't follow, and is refused with the reader's sentence.
    const std::string long_cell(16000, 'x'), longest_cell(65535, 'y');
    const std::vector<Cell> two_rows = {{0, 0, Cell::text, "Name"},
                                        {0, 1, Cell::text, "Hired"},
                                        {1, 0, Cell::text, "Ann"},
                                        {1, 1, Cell::date, "", 45000}};
    const std::vector<Cell> far_rows = {{0, 0, Cell::text, "Name"},
                                        {0, 255, Cell::text, "Last"},
                                        {65535, 0, Cell::text, "Ann"},
                                        {65535, 255, Cell::number, "", 7}};
    // A shared string claiming 47,872 two-byte characters where its record holds three bytes:
    // the library would copy past what it read.
    std::string overlong = xls(two_rows, 2, 2);
    overlong.replace(overlong.find(std::string("\x03\x00\x00"
                                               "Ann",
                                               6)),
                     3, std::string("\x00\xBB\x0D", 3));
    // The same in a text cell's own record and in a number format: 65,280 two-byte characters
    // where the record holds three bytes.
    const std::vector<Cell> label_rows = {{0, 0, Cell::label, "Name"}, {1, 0, Cell::label, "Zed"}};
    std::string overlong_label = xls(label_rows, 2, 1);
    overlong_label.replace(overlong_label.find(std::string("\x03\x00\x00"
                                                           "Zed",
                                                           6)),
                           3, std::string("\x00\xFF\x01", 3));
    const Book with_format{0, false, "0.0%"};
    std::string overlong_format = xls(two_rows, 2, 2, {}, with_format);
    overlong_format.replace(overlong_format.find(std::string("\x04\x00\x00"
                                                             "0.0%",
                                                             7)),
                            3, std::string("\x00\xFF\x01", 3));
    // A sheet declaring its size a second time, after its first cell: the library would free
    // its cells twice.
    std::string twice = xls(two_rows, 2, 2);
    const auto first_cell = twice.find(std::string("\xFD\x00\x0A\x00", 4));
    twice.replace(first_cell, 4, std::string("\x00\x02\x0A\x00", 4));
    Row far_header(256), far_data(256);
    far_header[0] = "Name", far_header[255] = "Last", far_data[0] = "Ann", far_data[255] = "7";
    const struct {
        const char* what;
        std::string data;
        Rows rows;
        std::string refusal;
    } cases[] = {
        {"a date cell with a time of day, and the same serial as a plain number",
         xls({{0, 0, Cell::text, "When"},
              {0, 1, Cell::text, "Serial"},
              {1, 0, Cell::date, "", 45000.5},
              {1, 1, Cell::number, "", 45000.5}},
             2, 2),
         {{"When", "Serial"}, {"2023-03-15 12:00:00", "45000.5"}},
         ""},
        {"the 1904 date system counts from 1904-01-01",
         xls(two_rows, 2, 2, {}, Book{1, false, ""}),
         {{"Name", "Hired"}, {"Ann", "2027-03-16"}},
         ""},
        {"blank rows between and after the values are dropped as they are read",
         xls({{0, 0, Cell::text, "Name"},
              {2, 0, Cell::text, "   "},
              {4, 0, Cell::text, "Ann"},
              {6, 0, Cell::error, ""}},
             8, 1),
         {{"Name"}, {"Ann"}},
         ""},
        {"a sheet declaring 65,536 rows and 256 columns with two rows filled",
         xls(far_rows, 65536, 256),
         {far_header, far_data},
         ""},
        {"a 16,000-character cell through the shared strings",
         xls({{0, 0, Cell::text, "Notes"}, {1, 0, Cell::text, long_cell}}, 2, 1),
         {{"Notes"}, {long_cell}},
         ""},
        // The shared strings are read here, not by the library, which refused this one.
        {"a 65,535-character cell through the shared strings",
         xls({{0, 0, Cell::text, "Notes"}, {1, 0, Cell::text, longest_cell}}, 2, 1),
         {{"Notes"}, {longest_cell}},
         ""},
        {"a sheet declaring 65,537 rows", xls(two_rows, 65537, 2), {}, unreadable},
        {"a sheet declaring a million rows", xls(two_rows, 1000000, 2), {}, unreadable},
        {"a sheet declaring 257 columns", xls(two_rows, 2, 257), {}, unreadable},
        {"a shared string longer than its records", overlong, {}, unreadable},
        {"text cells kept in their own records", xls(label_rows, 2, 1), {{"Name"}, {"Zed"}}, ""},
        {"a text cell longer than its record", overlong_label, {}, unreadable},
        {"a workbook with a number format of its own",
         xls(two_rows, 2, 2, {}, with_format),
         {{"Name", "Hired"}, {"Ann", "2023-03-15"}},
         ""},
        {"a number format longer than its record", overlong_format, {}, unreadable},
        {"a sheet declaring its size twice", twice, {}, unreadable},
        {"a workbook locked with a password",
         xls(two_rows, 2, 2, {}, Book{0, true, ""}),
         {},
         unreadable},
        {"a CSV file named .xls", "Name,Rate\nAnn,12\n", {}, unreadable},
        {"the compound-document mark and nothing after it",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
         {},
         unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal([&] {
                          EXPECT_EQ(read_xls(c.data, Limits{}), c.rows);
                          const auto t = read_table("staff.xls", c.data);
                          EXPECT_EQ(t.kind, "xls");
                          EXPECT_EQ(t.rows.size() + 1, c.rows.size());
                      }),
                      "(no refusal)");
        } else {
            EXPECT_EQ(refusal([&] { read_xls(c.data, Limits{}); }), c.refusal);
            EXPECT_EQ(refusal([&] { read_table("staff.xls", c.data); }), c.refusal);
        }
    }
}

} // namespace
} // namespace tw::fileread
