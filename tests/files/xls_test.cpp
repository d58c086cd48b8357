// The old Excel reader over small workbooks written here: a compound document holding one
// BIFF8 workbook stream with a shared-string table, a date style and a first worksheet.
#include <gtest/gtest.h>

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
    enum { text, number, date, rk_date, boolean, error } kind;
    std::string s;
    double x = 0;
};

// A workbook of cells on its first sheet (texts through the shared strings, dates with the
// built-in date format), and a second sheet whose cells are `other`.
std::string xls(const std::vector<Cell>& cells, unsigned rows, unsigned cols,
                const std::vector<Cell>& other = {}) {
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
            }
        }
        return bof(0x10) + rec(0x0200, le(0, 4) + le(rows, 4) + le(0, 2) + le(cols, 2) + le(0, 2)) +
               body + rec(0x000A, "");
    };
    const std::string first = sheet_stream(cells), second = sheet_stream(other);
    auto globals = [&](std::size_t off1, std::size_t off2) {
        std::string sst = le(strings.size(), 4) + le(strings.size(), 4);
        for (const auto& s : strings)
            sst += le(s.size(), 2) + le(0, 1) + s;
        std::string font = le(200, 2) + le(0, 2) + le(0x7FFF, 2) + le(400, 2) + le(0, 2) +
                           std::string(4, '\0') + le(5, 1) + le(0, 1) + "Arial";
        return bof(5) + rec(0x0042, le(1200, 2)) + rec(0x0022, le(0, 2)) + rec(0x0031, font) +
               xf(0) + xf(14) + rec(0x00FC, sst) +
               rec(0x0085, le(off1, 4) + le(0, 2) + le(5, 1) + le(0, 1) + "First") +
               rec(0x0085, le(off2, 4) + le(0, 2) + le(5, 1) + le(0, 1) + "Other") +
               rec(0x000A, "");
    };
    const std::size_t glen = globals(0, 0).size();
    std::string wb = globals(glen, glen + first.size()) + first + second;
    wb.resize(std::max<std::size_t>(wb.size(), 4096), '\0');
    const std::size_t nsec = (wb.size() + 511) / 512;
    wb.resize(nsec * 512, '\0');
    std::string head = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + le(0x3E, 2) +
                       le(3, 2) + le(0xFFFE, 2) + le(9, 2) + le(6, 2) + std::string(6, '\0') +
                       le(0, 4) + le(1, 4) + le(1, 4) + le(0, 4) + le(4096, 4) + le(0xFFFFFFFE, 4) +
                       le(0, 4) + le(0xFFFFFFFE, 4) + le(0, 4) + le(0, 4);
    for (int i = 1; i < 109; ++i)
        head += le(0xFFFFFFFF, 4);
    std::string fat = le(0xFFFFFFFD, 4) + le(0xFFFFFFFE, 4);
    for (std::size_t i = 0; i < nsec; ++i)
        fat += le(i + 1 < nsec ? 2 + i + 1 : 0xFFFFFFFE, 4);
    while (fat.size() < 512)
        fat += le(0xFFFFFFFF, 4);
    auto entry = [](const std::string& name, unsigned type, std::uint32_t child,
                    std::uint32_t start, std::uint32_t size) {
        std::string e;
        for (char ch : name)
            e += std::string{ch, '\0'};
        e += std::string(2, '\0');
        const std::size_t name_len = e.size();
        e.resize(64, '\0');
        e += le(name_len, 2) + le(type, 1) + le(1, 1) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) +
             le(child, 4) + std::string(36, '\0') + le(start, 4) + le(size, 4) + le(0, 4);
        return e;
    };
    std::string dir = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) +
                      entry("Workbook", 2, 0xFFFFFFFF, 2, std::uint32_t(wb.size()));
    std::string unused(128, '\0');
    unused.replace(68, 12, le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4));
    dir += unused + unused;
    return head + fat + dir + wb;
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
                                              {"", "", "", ""},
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
    EXPECT_EQ(read_xls(xls(cells, 4, 1), Limits{3, std::nullopt}).size(), 4u);
}

TEST(FileXls, RefusesWhatIsNoWorkbook) {
    std::string damaged = xls({{0, 0, Cell::text, "Name"}}, 1, 1);
    damaged.resize(700);
    EXPECT_EQ(refusal([&] { read_xls(damaged, Limits{}); }),
              "The old Excel (.xls) file couldn't be read (it may be damaged or "
              "password-protected). Open it in Excel and save it as .xlsx or CSV, then upload "
              "that.");
}

} // namespace
} // namespace tw::fileread
