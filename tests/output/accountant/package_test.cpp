// The accountant's package: the README pinned by golden files, the five files in their order,
// and the zip read back with libzip itself.
#include <gtest/gtest.h>

#include <zip.h>

#include "core/local_time.hpp"
#include "core/zip_memory.hpp"
#include "output/accountant/package.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "support/golden.hpp"
#include "workbook_fixture.hpp"

namespace tw {
namespace {

namespace acc = accountant;

// The path is joined at compile time by placing two literals side by side, so TW_TEST_DATA_DIR
// must expand to a string literal. The slash at the end lets a file name be appended directly.
const std::string DATA = TW_TEST_DATA_DIR "/accountant/";

// Where a text holds a line feed without a carriage return before it; npos when nowhere.
std::size_t bare_line_feed(const std::string& s) {
    // The test for i == 0 comes first so that s[i - 1] is never read before the start. "a\r\nb\nc"
    // gives 4: the feed at 2 follows a carriage return, the one at 4 follows b.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            return i;
    return std::string::npos;
}

std::vector<std::string> crlf_lines(const std::string& s) {
    // Only text closed by a carriage return and line feed counts as a line. "a\r\nb" gives just
    // "a", because the unfinished "b" is dropped, while an empty line is kept as an empty string.
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t e; (e = s.find("\r\n", at)) != std::string::npos; at = e + 2)
        out.push_back(s.substr(at, e - at));
    return out;
}

TEST(PackageReadme, TheStandardReadmeIsTheFixedText) {
    // The scope needs a name: an unnamed temporary would be destroyed at the semicolon, before the
    // README is made.
    const local_time::ZoneScope michigan("America/Detroit");
    const std::string made = acc::crlf(acc::standard_readme("Maple Street Bakery", "March 2026", 1,
                                                            "payroll-2026-03", "2026-04-01 09:30"));
    testing::expect_golden(made, DATA + "readme-one-payroll.txt");
    EXPECT_EQ(bare_line_feed(made), std::string::npos);
}

TEST(PackageReadme, TheThirdLineCountsThePayrolls) {
    // Only a count of 1 takes the singular; zero is worded as a plural.
    const struct {
        std::size_t count;
        const char* line;
    } cases[] = {
        {0, "Covers:  Q1 2026 (0 finalized payrolls)"},
        {1, "Covers:  Q1 2026 (1 finalized payroll)"},
        {2, "Covers:  Q1 2026 (2 finalized payrolls)"},
    };
    for (const auto& c : cases) {
        const auto lines = crlf_lines(
            acc::crlf(acc::standard_readme("Co", "Q1 2026", c.count, "p", "2026-04-01 09:30")));
        // An ASSERT ends the test here, so the indexing below can't run past the end of a README
        // that is too short.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Tallyworth - package for your accountant");
        EXPECT_EQ(lines[2], c.line);
    }
}

TEST(PackageReadme, AValueCannotBreakALineOfTheReadme) {
    // The carriage return and the line feed in the name each become one space, hence the two
    // spaces expected in "Maple  Street", and the closing control character leaves nothing behind.
    // The label holds {stem} while the stem passed is "p": it must come out as typed, which shows
    // that a value put into the text is not itself searched for places to fill.
    const auto lines = crlf_lines(acc::crlf(acc::standard_readme(
        "Maple\r\nStreet\x07", "March {stem}\n2026", 1, "p", "2026-04-01 09:30")));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Company: Maple  Street");
    EXPECT_EQ(lines[2], "Covers:  March {stem} 2026 (1 finalized payroll)") << "filled once";
}

TEST(PackageReadme, EveryLineEndBecomesOneCarriageReturnAndLineFeed) {
    // Pairs that are already right stay as they are, so converting a text twice does no harm. In
    // "a\r\r\nb" the extra carriage return is kept too: only a line feed without one before it is
    // changed.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {"a\r\nb\nc", "a\r\nb\r\nc"},
        {"\n\n", "\r\n\r\n"},     {"a\r\r\nb", "a\r\r\nb"},     {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acc::crlf(c.in), c.out) << c.in;
}

// ---- The package ----

struct Entry {
    std::string name;
    std::string data;
    // Both fields hold libzip's own codes, to be compared with its ZIP_CM_ and ZIP_EM_ constants.
    std::uint16_t method = 0;
    std::uint16_t encryption = 0;
};

// The archive's members in order, read with libzip itself.
std::vector<Entry> unzip(const std::string& bytes) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer. The bytes stay the caller's and must outlive the
    // open archive, which they do because everything is copied out before the return.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    EXPECT_NE(src, nullptr);
    // ZIP_CHECKCONS makes the open fail when the archive's headers don't agree with each other, so
    // a sloppy zip is caught even if its contents could be read.
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(za, nullptr) << zip_error_strerror(&err);
    std::vector<Entry> out;
    if (!za) {
        // The archive takes over the source only when the open succeeds; after a failure it must
        // be freed here. The empty list returned then stops the caller at its check for five
        // entries.
        zip_source_free(src);
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
        Entry e;
        e.name = st.name;
        e.method = st.comp_method;
        e.encryption = st.encryption_method;
        // The size from the directory is the unpacked one, so the buffer fits the whole member and
        // the read below must return exactly that many bytes.
        e.data.resize(st.size);
        // No password is ever set on the archive, so an encrypted member would fail to open here.
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(f, nullptr) << e.name << " opens without a password";
        if (f) {
            EXPECT_EQ(zip_fread(f, e.data.data(), e.data.size()),
                      static_cast<zip_int64_t>(e.data.size()));
            zip_fclose(f);
        }
        // A member that failed to open is still added, holding zero bytes, so that later members
        // keep their positions.
        out.push_back(std::move(e));
    }
    zip_close(za);
    return out;
}

class Package : public testing::AccountantBooks {
protected:
    // The tests call three_payrolls() before they use r1, r2 or r3 here. Warning, README, entries
    // and the full_ssn flag are left at their defaults, and each test changes only what it is
    // about.
    acc::PackageRequest request(const std::vector<std::int64_t>& ids, const std::string& stem) {
        acc::PackageRequest rq;
        rq.runs = runs(ids);
        rq.label = "March 2026";
        rq.stem = stem;
        rq.password = "correct horse battery";
        return rq;
    }
};

TEST_F(Package, TheZipHoldsTheFiveFilesInOrderDeflatedAndUnlocked) {
    three_payrolls();
    const auto rq = request({r1}, "payroll-12");
    const auto parts = acc::package_parts(conn_, company(), rq, "2026-04-01 09:30");
    const std::vector<std::string> names = {"payroll-12-workbook.xlsx", "payroll-12-journal.csv",
                                            "payroll-12-qbo.csv", "payroll-12.iif", "README.txt"};
    ASSERT_EQ(parts.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(parts[k].first, names[k]);

    // The same request and the same time go into both calls, so the README must match byte for
    // byte as well.
    const auto zipped = unzip(acc::package(conn_, company(), rq, "2026-04-01 09:30"));
    ASSERT_EQ(zipped.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(zipped[k].name, names[k]);
        EXPECT_EQ(zipped[k].method, ZIP_CM_DEFLATE);
        EXPECT_EQ(zipped[k].encryption, ZIP_EM_NONE);
        // The workbook is left out of the byte comparison and is checked below by unlocking it.
        if (k > 0) {
            EXPECT_EQ(zipped[k].data, parts[k].second) << "the same text";
        }
    }
    // the workbook alone is locked, and opens with the package's password
    const std::string& book = zipped[0].data;
    // An xlsx that isn't locked is a plain zip and starts with "PK", so it would fail here.
    EXPECT_EQ(book.substr(0, 8), std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8));
    const zip_memory::Reader sheets(xlsx_export::decrypt(book, "correct horse battery"));
    EXPECT_TRUE(sheets.has("xl/worksheets/sheet5.xml"));
    EXPECT_FALSE(sheets.has("xl/worksheets/sheet6.xml"));

    const std::string& readme = zipped[4].data;
    EXPECT_EQ(bare_line_feed(readme), std::string::npos);
    EXPECT_EQ(crlf_lines(readme).at(2), "Covers:  March 2026 (1 finalized payroll)");
    // The 31 characters are two spaces, the 24 of the file name, four spaces of padding and the
    // first letter of the description, which pins the column where descriptions start.
    EXPECT_EQ(crlf_lines(readme).at(6).substr(0, 31), "  payroll-12-workbook.xlsx    P");
    // no byte-order mark on any text
    for (std::size_t k = 1; k < 5; ++k)
        EXPECT_NE(zipped[k].data.substr(0, 3), "\xef\xbb\xbf") << names[k];
}

TEST_F(Package, AWarningAndOldProgramPayrollsGoOnTopOfTheStandardReadme) {
    const local_time::ZoneScope michigan("America/Detroit");
    three_payrolls();
    auto rq = request({r2, r3}, "payroll-2026-q1");
    rq.label = "Q1 2026";
    rq.warning =
        "Payroll #12 in this range is already in an earlier export. Sending it again would "
        "double-book it in your books, and a payroll voided after it was exported would not be "
        "reversed. Choose \"Only what changed since the last export\" to send only what is new, "
        "corrected or voided.";
    const auto parts = acc::package_parts(conn_, company(), rq, "2026-04-01 09:30");
    testing::expect_golden(parts.at(4).second,
                           DATA + "readme-resent-with-old-program-payrolls.txt");

    // without either, the README begins with its own first line
    const auto plain = acc::package_parts(conn_, company(), request({r1, r2}, "p"), "x");
    // Searching backwards from position 0 can only match at the very start, so this fails if
    // anything stands above the first line.
    EXPECT_EQ(plain.at(4).second.rfind("Tallyworth - package for your accountant\r\n", 0), 0u);
    EXPECT_EQ(crlf_lines(plain.at(4).second).at(2), "Covers:  March 2026 (2 finalized payrolls)");
}

TEST_F(Package, AReadmeOfTheCallersIsUsedAsItStandsWithoutTheWarning) {
    three_payrolls();
    auto rq = request({r3}, "payroll-changes-2026-04-01");
    // The line ends are mixed on purpose: the pair is kept and the single feeds are completed,
    // which is the one change made to the caller's text.
    rq.readme = "Only what changed\r\nsince the last export\nof March.\n";
    rq.warning = "not added";
    const auto parts = acc::package_parts(conn_, company(), rq);
    EXPECT_EQ(parts.at(4).second, "Only what changed\r\nsince the last export\r\nof March.\r\n");
}

TEST_F(Package, GivenEntriesAreWrittenAsGivenWhileTheWorkbookStillShowsTheRuns) {
    three_payrolls();
    auto rq = request({r1}, "payroll-changes-2026-04-01");
    // Each line gives account, debit and credit. The 801 is written as 801.00 below, so amounts
    // here are in dollars, and the two lines balance.
    rq.entries = std::vector<acc::JournalEntry>{
        {"2026-03-31",
         "PR-7-VOID",
         "Reverses payroll #7 (voided)",
         {{"Checking, Main", 801, 0}, {"6000 Wages", 0, 801}},
         {}},
    };
    rq.readme = "Only what changed.\n";
    const auto parts = acc::package_parts(conn_, company(), rq);
    // the saved names, quoted where they hold a comma, in every journal file
    EXPECT_EQ(parts[1].second, "Date,Journal no.,Account,Debit,Credit,Memo\r\n"
                               "2026-03-31,PR-7-VOID,\"Checking, Main\",801.00,,Reverses payroll "
                               "#7 (voided)\r\n"
                               "2026-03-31,PR-7-VOID,6000 Wages,,801.00,Reverses payroll #7 "
                               "(voided)\r\n");
    EXPECT_NE(parts[2].second.find("PR-7-VOID,03/31/2026,\"Checking, Main\",801.00,,"),
              std::string::npos);
    // This file is separated by tabs, so the comma in the account name needs no quotes.
    EXPECT_NE(parts[3].second.find("\tChecking, Main\t\t801.00\tPR-7-VOID\t"), std::string::npos)
        << parts[3].second;
    // The search matches a prefix, so it relies on r1 not being 7: "PR-7" would also be found in
    // "PR-7-VOID".
    for (std::size_t k = 1; k <= 3; ++k)
        EXPECT_EQ(parts[k].second.find("PR-" + std::to_string(r1)), std::string::npos)
            << "the run's own entry is not booked: " << parts[k].first;

    // the workbook: the register of the run, the journal sheet of the entries
    const std::string opened = xlsx_export::decrypt(parts[0].second, rq.password);
    const zip_memory::Reader book(opened);
    const std::string reg = book.read("xl/worksheets/sheet1.xml", 1 << 24).value_or("");
    // A sheet that can't be read becomes empty text, which would pass the last check by itself.
    // Finding "Checking, Main" first proves that the journal sheet was really read.
    const std::string journal = book.read("xl/worksheets/sheet5.xml", 1 << 24).value_or("");
    EXPECT_NE(reg.find("Novak, Ann (#1042)"), std::string::npos);
    EXPECT_NE(journal.find("Checking, Main"), std::string::npos);
    EXPECT_EQ(journal.find("PR-" + std::to_string(r1)), std::string::npos);
}

TEST_F(Package, FullSsnsChangeOnlyTheWorkbook) {
    three_payrolls();
    auto masked = request({r1, r2}, "p");
    // Copying the request leaves the flag as the only difference between the two packages.
    auto full = masked;
    full.full_ssn = true;
    const auto a = acc::package_parts(conn_, company(), masked, "2026-04-01 09:30");
    const auto b = acc::package_parts(conn_, company(), full, "2026-04-01 09:30");
    for (std::size_t k = 1; k < 5; ++k) {
        EXPECT_EQ(a[k].second, b[k].second) << a[k].first;
        // Even the last four digits, which the masked workbook does show, must stay out of the
        // text files. Searching one package is enough, since the line above holds the two equal.
        for (const char* digits : {"6701", "4321", "0003"})
            EXPECT_EQ(b[k].second.find(digits), std::string::npos) << a[k].first << " " << digits;
    }
    const std::string ma = xlsx_export::decrypt(a[0].second, masked.password);
    const std::string fu = xlsx_export::decrypt(b[0].second, full.password);
    const std::string sheet_a =
        zip_memory::Reader(ma).read("xl/worksheets/sheet1.xml", 1 << 24).value_or("");
    const std::string sheet_b =
        zip_memory::Reader(fu).read("xl/worksheets/sheet1.xml", 1 << 24).value_or("");
    EXPECT_NE(sheet_a.find("XXX-XX-6701"), std::string::npos);
    EXPECT_EQ(sheet_a.find("123-45-6701"), std::string::npos);
    EXPECT_NE(sheet_b.find("123-45-6701"), std::string::npos);
}

TEST_F(Package, AWriterThatFailsEndsTheCallWithNoPackage) {
    three_payrolls();
    auto rq = request({r1}, "p");
    rq.password.clear(); // the lock refuses to lock with nothing
    EXPECT_THROW(acc::package_parts(conn_, company(), rq), std::invalid_argument);
    // The zip is refused with the same exception as the parts, so the caller gets no archive
    // lacking its workbook.
    EXPECT_THROW(acc::package(conn_, company(), rq), std::invalid_argument);
}

} // namespace
} // namespace tw
