// What one upload costs while it is read, at the largest its page takes: the rise of the live
// heap (the resident peak outside the sanitizer) stays within a small multiple of the file's
// size, so a table of many small cells is held compactly, never a string for every cell.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

} // namespace
} // namespace tw::fileread
