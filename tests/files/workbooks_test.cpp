// The upload reader over workbooks LibreOffice makes here from one sheet (.xls, .xlsx, .ods):
// every format gives the same texts for the same cells, an empty text cell reads as empty, a
// damaged old workbook writes nothing to standard error, and a small workbook of one shared
// text in thousands of cells is refused without holding the copies.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "files/fileread.hpp"
#include "files/timeclock_file.hpp"
#include "support/hostile_books.hpp"
#include "support/outside_tools.hpp"
#include "support/temp_folder.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace tw::fileread {
namespace {

// A sheet of a header, a row holding an empty text cell between values of every kind, and a
// row of text only. Dates and times carry number styles, as a person typing them gets.
const char* SHEET = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="Nd"><number:month number:style="long"/><number:text>/</number:text><number:day number:style="long"/><number:text>/</number:text><number:year number:style="long"/></number:date-style>
 <number:time-style style:name="Nt"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>
 <number:date-style style:name="Ndt"><number:month number:style="long"/><number:text>/</number:text><number:day number:style="long"/><number:text>/</number:text><number:year number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:date-style>
 <style:style style:name="cd" style:family="table-cell" style:data-style-name="Nd"/>
 <style:style style:name="ct" style:family="table-cell" style:data-style-name="Nt"/>
 <style:style style:name="cdt" style:family="table-cell" style:data-style-name="Ndt"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Pay">
<table:table-row>
 <table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Note</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Day</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Start</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Stamp</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Hours</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Gross</text:p></table:table-cell>
</table:table-row>
<table:table-row>
 <table:table-cell office:value-type="string"><text:p>Ann Lee</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p></text:p></table:table-cell>
 <table:table-cell table:style-name="cd" office:value-type="date" office:date-value="2027-01-05"><text:p>01/05/2027</text:p></table:table-cell>
 <table:table-cell table:style-name="ct" office:value-type="time" office:time-value="PT13H30M00S"><text:p>13:30</text:p></table:table-cell>
 <table:table-cell table:style-name="cdt" office:value-type="date" office:date-value="2027-01-05T08:15:00"><text:p>01/05/2027 08:15</text:p></table:table-cell>
 <table:table-cell office:value-type="float" office:value="7.5"><text:p>7.5</text:p></table:table-cell>
 <table:table-cell office:value-type="float" office:value="1234.56"><text:p>1234.56</text:p></table:table-cell>
</table:table-row>
<table:table-row>
 <table:table-cell office:value-type="string"><text:p>Bob Ray</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>night</text:p></table:table-cell>
</table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)";

const Rows SHEET_ROWS = {
    {"Name", "Note", "Day", "Start", "Stamp", "Hours", "Gross"},
    {"Ann Lee", "", "2027-01-05", "13:30:00", "2027-01-05 08:15:00", "7.5", "1234.56"},
    {"Bob Ray", "night"},
};

struct Books {
    testing::TempDir dir{"tw-workbooks-"};
    std::string xls, xlsx, ods;
    std::string error;
    Books() {
        const std::string source = dir.file("pay.fods");
        testing::write_file(source, SHEET);
        for (auto [ext, out] : {std::pair{"xls", &xls}, {"xlsx", &xlsx}, {"ods", &ods}}) {
            const std::string made = testing::calc_convert(dir, source, ext, error);
            if (made.empty())
                return;
            *out = testing::read_file(made);
        }
    }
};

// Made once: LibreOffice takes seconds to start.
const Books& books() {
    static const Books b;
    return b;
}

Rows padded(Rows rows) {
    for (auto& r : rows)
        r.resize(SHEET_ROWS[0].size());
    return rows;
}

TEST(Workbooks, EveryFormatGivesTheSameTextsForTheSameCells) {
    const Books& b = books();
    ASSERT_TRUE(b.error.empty()) << b.error;
    const std::pair<const char*, const std::string*> files[] = {
        {"pay.xls", &b.xls}, {"pay.xlsx", &b.xlsx}, {"pay.ods", &b.ods}};
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        // The empty text cell of an .xls is an empty cell, not a damaged file.
        const Table t = read_table(name, *data);
        EXPECT_EQ(t.header, SHEET_ROWS[0]);
        EXPECT_EQ(padded(t.rows.rows()), padded(Rows(SHEET_ROWS.begin() + 1, SHEET_ROWS.end())));
    }
}

// The time clock reads the same workbooks through the same reader, .xls and .ods too.
TEST(Workbooks, TheTimeClockReadsEveryFormatAlike) {
    const Books& b = books();
    ASSERT_TRUE(b.error.empty()) << b.error;
    const std::pair<const char*, const std::string*> files[] = {
        {"times.xls", &b.xls}, {"times.xlsx", &b.xlsx}, {"times.ods", &b.ods}};
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        const auto rows = timeclock::read_file(name, *data);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1][3], "13:30:00");
        EXPECT_EQ(rows[1][4], "2027-01-05 08:15:00");
    }
}

// What a call writes to standard output and standard error, caught at the descriptors.
struct Captured {
    std::string out, err;
};

template <class F> Captured capture(F&& f) {
    testing::TempDir dir("tw-capture-");
    std::cout.flush();
    std::fflush(nullptr);
    const int saved_out = dup(1), saved_err = dup(2);
    const std::string out_path = dir.file("out"), err_path = dir.file("err");
    FILE* out = std::fopen(out_path.c_str(), "w");
    FILE* err = std::fopen(err_path.c_str(), "w");
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    f();
    std::cout.flush();
    std::fflush(nullptr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    std::fclose(out);
    std::fclose(err);
    return {testing::read_file(out_path), testing::read_file(err_path)};
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Workbooks, ADamagedOldWorkbookWritesNothingToStandardError) {
    const Books& b = books();
    ASSERT_TRUE(b.error.empty()) << b.error;
    ASSERT_GT(b.xls.size(), 1600u);
    // A directory entry of the compound document given a type no entry has, and the file cut
    // short.
    ASSERT_EQ(b.xls.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    std::string torn = b.xls;
    const auto first_dir_sector = std::uint32_t(static_cast<unsigned char>(torn[0x30])) |
                                  std::uint32_t(static_cast<unsigned char>(torn[0x31])) << 8;
    torn[512 * (first_dir_sector + 1) + 128 + 66] = '\xFF';
    const std::string cut = b.xls.substr(0, 1536);
    const std::pair<const char*, const std::string*> damaged[] = {{"torn", &torn}, {"cut", &cut}};
    for (const auto& [what, data] : damaged) {
        SCOPED_TRACE(what);
        std::string refused;
        const Captured c = capture([&] {
            try {
                read_table("pay.xls", *data);
            } catch (const FileReadError& e) {
                refused = e.what();
            }
        });
        EXPECT_EQ(c.err, "");
        EXPECT_LE(count(c.out, "\n"), 1u) << c.out;
        if (!refused.empty()) {
            EXPECT_NE(refused.find("old Excel (.xls) file couldn't be read"), std::string::npos);
        }
    }
    // The torn one makes the container library warn: that goes to the log, once.
    const Captured c = capture([&] {
        try {
            read_table("pay.xls", torn);
        } catch (const FileReadError&) {
        }
    });
    EXPECT_EQ(count(c.out, "Reading an old Excel file"), 1u) << c.out;
}

// Bytes the heap holds for the program now.
std::size_t heap_in_use() {
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().uordblks;
}

std::size_t status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stoul(line.substr(std::string(field).size()));
    return 0;
}

// A 35 KB workbook of one 32,000-character shared text in 3,000 cells, sent as the earlier-pay
// upload reads it (no row limit to speak of): refused, without ever holding the copies, and the
// heap back where it was. Read in a child process, whose peak memory is its own.
TEST(Workbooks, OneSharedTextInThousandsOfCellsIsHeldOnce) {
    const std::string book = test::shared_copies_xlsx(3000, 1, 32000);
    ASSERT_LT(book.size(), 40000u);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        const std::size_t heap_before = heap_in_use();
        const std::size_t rss_before = status_kb("VmRSS:");
        { std::ofstream("/proc/self/clear_refs") << "5"; } // the peak starts again from here
        bool refused = false;
        try {
            ReadOptions opts;
            opts.max_bytes = 20971520;
            opts.max_rows = 1000000;
            read_table("pay.xlsx", book, opts);
        } catch (const FileReadError&) {
            refused = true;
        }
        const std::size_t peak = status_kb("VmHWM:");
        malloc_trim(0);
        const std::size_t heap_after = heap_in_use();
        const long long out[4] = {refused, (long long)peak - (long long)rss_before,
                                  (long long)heap_after - (long long)heap_before, 0};
        (void)!write(fds[1], out, sizeof out);
        _exit(0);
    }
    close(fds[1]);
    long long got[4] = {};
    const auto n = read(fds[0], got, sizeof got);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(n, ssize_t(sizeof got));
    EXPECT_EQ(got[0], 1) << "the workbook was read";
    // The copies would be 96 MB; the read holds the one text and a slot per cell.
    EXPECT_LT(got[1], 40 * 1024) << "peak grew by " << got[1] << " KB";
    EXPECT_LT(got[2], 1024 * 1024) << "the heap kept " << got[2] << " bytes";
}

} // namespace
} // namespace tw::fileread
