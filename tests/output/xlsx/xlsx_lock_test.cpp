// Workbooks locked with an open password, and workbooks made of CSV files.
#include <gtest/gtest.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>

#include "core/zip_memory.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "support/outside_tools.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
namespace xe = xlsx_export;

// Returns "" for a member that cannot be read, so a test comparing it with known content fails
// there.
std::string member(const std::string& book, const std::string& name) {
    zip_memory::Reader z(book);
    return z.read(name, 1 << 26).value_or("");
}

// A package exactly `size` bytes long: the workbook's parts and a stored filler member, whose
// length adds to the archive's byte for byte.
std::string package_of_size(std::size_t size) {
    const json rep = {{"title", "T"}, {"raw_rows", json::array({json::array({"x"})})}};
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& name : zip_memory::Reader(xe::build(rep)).names())
        parts.emplace_back(name, member(xe::build(rep), name));
    // Added empty at first, so that `bare` already includes the filler's name and headers. After
    // that each byte of filler adds exactly one byte, because stored members are not compressed.
    parts.emplace_back("filler.bin", "");
    const std::size_t bare = zip_memory::write(parts, zip_memory::Method::stored).size();
    // The parts alone are already longer than asked for. The "" returned is caught by the caller's
    // check that the size exceeds 22.
    if (size < bare)
        return "";
    // The filler has to be the last part, as back() picks it. If the bare archive took 3,000
    // bytes, a size of 5,999 would get 2,999 bytes of filler.
    parts.back().second.assign(size - bare, 'f');
    return zip_memory::write(parts, zip_memory::Method::stored);
}

// Returns the bytes of one named stream of a compound file, or "" when the bytes are no compound
// file or have no such stream. libgsf reads it apart from the code under test, so the tests see
// the streams as another reader would.
std::string ole_stream(const std::string& file, const char* name) {
    // FALSE leaves the bytes owned by `file`, so the input must be released before `file` goes
    // away, as it is at the end of this function.
    GsfInput* mem = gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()),
                                         gsf_off_t(file.size()), FALSE);
    GsfInfile* ole = gsf_infile_msole_new(mem, nullptr);
    std::string out;
    if (ole) {
        if (GsfInput* s = gsf_infile_child_by_name(ole, name)) {
            out.resize(static_cast<std::size_t>(gsf_input_size(s)));
            gsf_input_read(s, out.size(), reinterpret_cast<guint8*>(out.data()));
            // The child, the compound file and the memory input are each a reference held here,
            // and each is released on the paths where it was obtained.
            g_object_unref(s);
        }
        g_object_unref(ole);
    }
    g_object_unref(mem);
    return out;
}

// The length of the comment of a zip's end record, when the record ends the bytes.
std::optional<std::size_t> end_comment(const std::string& zip) {
    const auto at = zip.rfind(std::string("PK\x05\x06", 4));
    // The end record has 22 fixed bytes before its comment; a signature nearer the end than that
    // cannot start a whole record.
    if (at == std::string::npos || at + 22 > zip.size())
        return std::nullopt;
    // The last two fixed bytes hold the comment's length, low byte first: 05 01 gives 5 + 256 =
    // 261. The casts keep bytes from 0x80 up from turning negative.
    const std::size_t n =
        static_cast<unsigned char>(zip[at + 20]) + 256u * static_cast<unsigned char>(zip[at + 21]);
    // The record and its comment must reach exactly to the last byte. Bytes appended after it give
    // nullopt, which is different from a comment of length 0.
    if (at + 22 + n != zip.size())
        return std::nullopt;
    return n;
}

// A small package is padded inside the encrypted stream, past the size it records, never in the
// zip: the workbook unlocked is the one locked, byte for byte, its zip comment empty, and the
// stream is too large for the compound file's mini stream (under 4,096 bytes).
TEST(XlsxLock, ASmallPackageIsPaddedInsideItsEncryptedStreamNeverInTheZip) {
    const std::string small =
        xe::build({{"title", "T"}, {"raw_rows", json::array({json::array({"x", 1})})}});
    // Keeps this package in the range where padding up to 4,096 applies, which the first case
    // expects.
    ASSERT_LT(small.size(), 4000u);
    struct Case {
        std::string package;
        std::size_t data; // the encrypted bytes after the size
    };
    // Below 4,096 bytes the data is filled up to 4,096; above that, only to the next multiple of
    // 16, the AES block. 6,000 is 375 blocks and stays as it is, 5,999 grows by one byte, and
    // 6,001 needs a 376th block, making 6,016.
    const std::vector<Case> cases = {
        {small, 4096},
        {package_of_size(5999), 6000}, // a second segment, whole AES blocks
        {package_of_size(6000), 6000},
        {package_of_size(6001), 6016},
    };
    for (const auto& c : cases) {
        const std::size_t size = c.package.size();
        SCOPED_TRACE(size);
        ASSERT_GT(size, 22u) << "no package of that size";
        // Checked before locking, so that an empty comment after unlocking says something about
        // the lock and not about the input.
        ASSERT_EQ(end_comment(c.package), 0u);
        const std::string locked = xe::encrypt(c.package, "pw");
        const std::string stream = ole_stream(locked, "EncryptedPackage");
        std::string recorded(8, '\0');
        // The size is stored in eight bytes, lowest first: 5,999 is 0x176F and gives 6F 17 and six
        // zeros. It is the length without the padding, which tells the reader where to cut.
        for (int i = 0; i < 8; ++i)
            recorded[static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
        EXPECT_EQ(stream.substr(0, 8), recorded) << "the package's own size";
        EXPECT_EQ(stream.size(), 8 + c.data);
        // The whole stream counts here, size field included: the smallest case has 8 + 4,096 =
        // 4,104 bytes.
        EXPECT_GE(stream.size(), 4096u) << "kept out of the mini stream";
        const std::string opened = xe::decrypt(locked, "pw");
        EXPECT_EQ(opened, c.package) << "the same bytes: nothing added to the zip";
        EXPECT_EQ(end_comment(opened), 0u) << "no zip comment";
    }
}

TEST(XlsxLock, ALockedWorkbookOpensWithItsPasswordOnly) {
    const json rep = {{"company", {{"name", "Maple Street Bakery"}}},
                      {"title", "Payroll register"},
                      {"sections",
                       {{{"heading", "Lines"},
                         {"kind", "table"},
                         {"columns", {"Employee", "Gross"}},
                         {"rows", json::array({json::array({"Dana Reyes", 1234.5})})}}}}};
    const std::string book = xe::build(rep);
    std::string big_rows;
    json many = json::array();
    for (int i = 0; i < 3000; ++i)
        many.push_back(json::array({"Employee " + std::to_string(i), i * 1.25}));
    const std::string big = xe::build({{"title", "Big"}, {"raw_rows", many}});
    // Encryption works in segments of 4,096 bytes, so a package this long also exercises the step
    // from one segment to the next.
    ASSERT_GT(big.size(), 3 * 4096u) << "spans several segments";

    struct Case {
        const char* what;
        // The unlocked workbook; the loop locks it with the password and expects these very bytes
        // back.
        std::string package;
        std::string password;
    } cases[] = {
        {"small", book, "correct horse battery"},
        {"several segments", big, "p"},
        {"non-ASCII password", book, "P\xc3\xa4sswort \xf0\x9f\x94\x91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string locked = xe::encrypt(c.package, c.password);
        // an OLE compound file, not a zip
        EXPECT_EQ(locked.substr(0, 8), std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8));
        // The constructor itself throws, before any member is asked for.
        EXPECT_THROW(zip_memory::Reader{locked}, zip_memory::ZipError);
        EXPECT_EQ(locked.find("Dana Reyes"), std::string::npos);
        const std::string opened = xe::decrypt(locked, c.password);
        EXPECT_EQ(opened, c.package);
        EXPECT_EQ(member(opened, "xl/worksheets/sheet1.xml"),
                  member(c.package, "xl/worksheets/sheet1.xml"));
        // A wrong password is reported as an error and never gives back garbage bytes as if they
        // were a workbook.
        EXPECT_THROW(xe::decrypt(locked, c.password + "x"), xe::DecryptError);
        // two locks of the same workbook share no salt or key
        EXPECT_NE(locked, xe::encrypt(c.package, c.password));
    }
    // An empty password is refused at locking, with a different exception from the one for a file
    // that cannot be unlocked.
    EXPECT_THROW(xe::encrypt(book, ""), std::invalid_argument);
    // An ordinary workbook is a zip and not a compound file, so unlocking it is an error; it is
    // not handed back unchanged.
    EXPECT_THROW(xe::decrypt(book, "x"), xe::DecryptError);
}

TEST(XlsxLock, ALockedWorkbookHoldsTheStreamsOfficeWrites) {
    const std::string locked =
        xe::encrypt(xe::build({{"title", "T"}, {"raw_rows", json::array()}}), "pw");
    const std::string info = ole_stream(locked, "EncryptionInfo");
    // The XML description starts at byte 8, so the stream has to be longer than that for the two
    // substr calls below.
    ASSERT_GT(info.size(), 8u);
    // The length 8 is given because the bytes contain zeros, at which a plain C string would end.
    EXPECT_EQ(info.substr(0, 8), std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(info.substr(8).c_str()));
    // pugixml compares names as they are written, prefix included, so no namespace has to be
    // declared. A different prefix on encryptedKey below would find a null node, whose spinCount
    // reads as "".
    const auto key = doc.select_node("//keyData").node();
    EXPECT_STREQ(key.attribute("cipherAlgorithm").value(), "AES");
    EXPECT_STREQ(key.attribute("hashAlgorithm").value(), "SHA512");
    EXPECT_STREQ(key.attribute("keyBits").value(), "256");
    EXPECT_STREQ(doc.select_node("//p:encryptedKey").node().attribute("spinCount").value(),
                 "100000");
    // the package's own size first, then one whole segment of encrypted data
    const std::string stream = ole_stream(locked, "EncryptedPackage");
    // The package was not kept, so its size comes from unlocking it again.
    const std::size_t size = xe::decrypt(locked, "pw").size();
    // Under 4,096 the size fits in the two low bytes written out below: 2,500, for example, is
    // 0x09C4 and gives C4 09. It also means the data fills a single segment.
    ASSERT_LT(size, 4096u);
    EXPECT_EQ(stream.substr(0, 8),
              std::string({static_cast<char>(size & 0xff), static_cast<char>(size >> 8), '\0', '\0',
                           '\0', '\0', '\0', '\0'}));
    EXPECT_EQ(stream.size(), 8u + 4096u);
}

TEST(XlsxLock, ADamagedLockedWorkbookIsRefused) {
    std::string locked = xe::encrypt(
        xe::build({{"title", "T"}, {"raw_rows", json::array({json::array({"x"})})}}), "pw");
    // flip a byte inside the encrypted package: its integrity code no longer matches
    const std::string stream = ole_stream(locked, "EncryptedPackage");
    // The byte changed below is at offset 100 of the stream, so the stream must reach beyond it.
    ASSERT_GT(stream.size(), 200u);
    // The container has its own headers and sectors, so the stream's first 64 bytes are used to
    // find where it lies in the file.
    const std::size_t at = locked.find(stream.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    // Offset 100 is well past the eight bytes of the size, so the recorded size stays intact and
    // only encrypted data changes.
    locked[at + 100] ^= 0x01;
    // The password is the right one, so the refusal can only come from the changed byte.
    EXPECT_THROW(xe::decrypt(locked, "pw"), xe::DecryptError);
}

using testing::installed;
// A short name for the helper that quotes a word for the shell, used to build the command line
// further down.
constexpr auto quoted = &testing::shell_word;

// The workbooks the readers of other makers open: a small one (padded inside its stream), one
// of several segments, one under a password of letters beyond ASCII, each with the wrong
// password too.
struct Locked {
    const char* what;
    // The package is kept unlocked; each test locks it itself and can compare the result with it.
    std::string package, password;
    std::size_t rows;
    // the first and last rows as LibreOffice writes them in CSV: texts quoted, amounts as shown
    // and quoted only when they hold a comma
    std::string first, last;
};

std::vector<Locked> locked_cases() {
    // The last row is 2999 x 1.25 = 3,748.75, which is shown with a thousands comma and therefore
    // quoted in the expected CSV.
    json many = json::array();
    for (int i = 0; i < 3000; ++i)
        many.push_back(json::array({"Employee " + std::to_string(i), i * 1.25}));
    // The second name holds an apostrophe and a comma, so it has to come through both the sheet's
    // XML and the CSV quoting.
    const json two =
        json::array({json::array({"Dana Reyes", 1234.5}), json::array({"Lee O'Hara, Jr.", 0.07})});
    return {
        {"small", xe::build({{"title", "Register"}, {"raw_rows", two}}), "correct horse battery", 2,
         "\"Dana Reyes\",\"1,234.50\"", "\"Lee O'Hara, Jr.\",0.07"},
        {"several segments", xe::build({{"title", "Big"}, {"raw_rows", many}}), "p", 3000,
         "\"Employee 0\",0.00", "\"Employee 2999\",\"3,748.75\""},
        {"non-ASCII password", xe::build({{"title", "Register"}, {"raw_rows", two}}),
         "P\xc3\xa4sswort \xf0\x9f\x94\x91", 2, "\"Dana Reyes\",\"1,234.50\"",
         "\"Lee O'Hara, Jr.\",0.07"},
    };
}

TEST(XlsxLock, LibreOfficeOpensALockedWorkbookWithItsPasswordOnly) {
    testing::TempDir dir("tw-libreoffice-");
    const auto cases = locked_cases();
    // All conversions are gathered first and handed over in one call; which of them succeeded is
    // then read from the output files.
    std::vector<testing::CalcJob> jobs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string in = dir.file("book" + std::to_string(i) + ".xlsx");
        testing::write_file(in, xe::encrypt(cases[i].package, cases[i].password));
        // Both jobs of a case read the same locked file and differ only in the password and the
        // output name, so the two results cannot be mixed up.
        jobs.push_back({in, cases[i].password, dir.file("right" + std::to_string(i) + ".csv")});
        jobs.push_back(
            {in, cases[i].password + "x", dir.file("wrong" + std::to_string(i) + ".csv")});
    }
    // and with no password at all
    jobs.push_back({dir.file("book0.xlsx"), "", dir.file("none.csv")});
    // Covers the run as a whole. The jobs with a wrong password are expected to be refused and
    // still leave this empty, so each job's own outcome is checked by whether its CSV exists.
    const std::string failed = testing::calc_to_csv(dir, jobs);
    ASSERT_EQ(failed, "");

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string right = dir.file("right" + std::to_string(i) + ".csv");
        ASSERT_TRUE(std::filesystem::exists(right)) << "opened with its password";
        const auto rows = testing::text_lines(testing::read_file(right));
        // Has to be an ASSERT: front() and back() below need at least one row.
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.front(), c.first);
        EXPECT_EQ(rows.back(), c.last);
        EXPECT_FALSE(std::filesystem::exists(dir.file("wrong" + std::to_string(i) + ".csv")))
            << "refused with a wrong password";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.csv"))) << "refused without one";
}

// msoffcrypto-tool, a decryptor of Office files written apart from this program, gives back the
// very workbook that was locked, and refuses a wrong password.
TEST(XlsxLock, AnIndependentDecryptorGivesBackTheWorkbook) {
    // A missing tool fails the test and does not skip it, so the check cannot drop out unnoticed.
    ASSERT_TRUE(installed("msoffcrypto-tool"))
        << "msoffcrypto-tool is missing; run scripts/install-deps";
    testing::TempDir dir("tw-msoffcrypto-");
    for (const auto& c : locked_cases()) {
        SCOPED_TRACE(c.what);
        testing::write_file(dir.file("in.xlsx"), xe::encrypt(c.package, c.password));
        // The cases share one output name, so the file of the case before is removed; otherwise it
        // could be taken for this one's result.
        std::filesystem::remove(dir.file("out.xlsx"));
        // Password and paths are quoted because they pass through a shell, and the first password
        // contains spaces. The tool's own output is discarded; only the exit status counts, 0
        // meaning success.
        const auto run = [&](const std::string& password) {
            return std::system(("msoffcrypto-tool -p " + quoted(password) + " " +
                                quoted(dir.file("in.xlsx")) + " " + quoted(dir.file("out.xlsx")) +
                                " >/dev/null 2>&1")
                                   .c_str());
        };
        ASSERT_EQ(run(c.password), 0);
        EXPECT_EQ(testing::read_file(dir.file("out.xlsx")), c.package);
        // Without this the right workbook from the run above would still be there when the wrong
        // password is tried.
        std::filesystem::remove(dir.file("out.xlsx"));
        EXPECT_NE(run(c.password + "x"), 0);
        // The exit status alone would not rule out a tool that reports failure after writing the
        // workbook.
        EXPECT_NE(testing::read_file(dir.file("out.xlsx")), c.package);
    }
}

// The cells of sheet 1, row by row: numbers as doubles, texts as strings.
std::vector<std::vector<json>> cells_of(const std::string& book) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(member(book, "xl/worksheets/sheet1.xml").c_str()));
    std::vector<std::vector<json>> out;
    for (const auto& r : doc.select_nodes("//row")) {
        // The row is added before its cells are read, so a row without cells still counts as an
        // empty vector.
        out.emplace_back();
        // Cells are collected in order without their references, so an empty field leaves no gap:
        // "two\nlines",,x gives two entries although x stands in column C.
        for (const auto& c : r.node().children("c")) {
            // The string_view makes this a comparison of the text; value() returns a bare pointer.
            if (std::string_view(c.attribute("t").value()) == "inlineStr")
                out.back().push_back(c.child("is").child("t").text().get());
            else
                out.back().push_back(c.child("v").text().as_double());
        }
    }
    return out;
}

TEST(XlsxLock, CsvAmountsBecomeNumbersAndEverythingElseStaysText) {
    struct Case {
        const char* field;
        // The JSON type is the expectation: a number means the field is an amount, a string means
        // it stays text exactly as given. An amount has at least one digit, a point and one or two
        // decimals, with an optional minus in front and blanks around it. So "12.5" is one, while
        // "1234", ".5" and "1.234" are not.
        json cell;
    } cases[] = {
        {"12.5", 12.5},     {"-0.75", -0.75},     {" 3.10 ", 3.1},    {"007.50", 7.5},
        {"-0.00", -0.0},    {"1234", "1234"},     {"04321", "04321"}, {"1,234.56", "1,234.56"},
        {"$5.00", "$5.00"}, {"1.234", "1.234"},   {".5", ".5"},       {"5.", "5."},
        {"+5.00", "+5.00"}, {"1e3", "1e3"},       {"=1+2", "=1+2"},   {" x ", " x "},
        {"'007", "'007"},   {"--1.00", "--1.00"}, {"1.00-", "1.00-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xe::is_amount(c.field), c.cell.is_number()) << c.field;
        // The quotes keep "1,234.56" a single field. They don't make a field text: "12.5" in
        // quotes still becomes a number.
        const std::string csv = std::string("\"") + c.field + "\"\n";
        const auto rows = cells_of(xe::from_csv(csv, false));
        ASSERT_EQ(rows.size(), 1u) << c.field;
        // Checked before rows[0][0] is read; a field that was split or dropped would stop the test
        // here.
        ASSERT_EQ(rows[0].size(), 1u) << c.field;
        EXPECT_EQ(rows[0][0], c.cell) << c.field;
    }
    // no formula is ever written
    EXPECT_EQ(
        member(xe::from_csv("=SUM(A1:A2),=1+2\n", false), "xl/worksheets/sheet1.xml").find("<f>"),
        std::string::npos);
}

TEST(XlsxLock, CsvRecordsAreReadAsCsv) {
    // One input with both kinds of line end, a comma, doubled quotes and a line break inside
    // quotes, an empty line, an empty field, and a last record that no line end closes.
    const std::string csv = "Name,Amount,Memo\r\n"
                            "\"Reyes, Dana\",12.50,\"said \"\"hi\"\"\"\n"
                            "\n"
                            "\"two\nlines\",,x\n"
                            "last";
    const auto rows = cells_of(xe::from_csv(csv, false));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<json>{"Name", "Amount", "Memo"}));
    EXPECT_EQ(rows[1], (std::vector<json>{"Reyes, Dana", 12.5, "said \"hi\""}));
    EXPECT_TRUE(rows[2].empty()) << "an empty line is a row without cells";
    // an empty field in a raw row is no cell at all
    EXPECT_EQ(rows[3], (std::vector<json>{"two\nlines", "x"}));
    // The end of the input closes the record just as a line end would.
    EXPECT_EQ(rows[4], (std::vector<json>{"last"}));
    // the amount shows with the amount format
    pugi::xml_document doc;
    ASSERT_TRUE(
        doc.load_string(member(xe::from_csv(csv, false), "xl/worksheets/sheet1.xml").c_str()));
    // B2 is the 12.50 of the second record. The first record takes row 1 like any other, so
    // records and sheet rows have the same numbers.
    EXPECT_STREQ(doc.select_node("//c[@r='B2']").node().attribute("s").value(), "2");
    EXPECT_STREQ(doc.select_node("//c[@r='A2']").node().attribute("s").value(), "0");

    // Empty input is no error and gives a sheet without rows, not one empty row.
    EXPECT_TRUE(cells_of(xe::from_csv("", true)).empty());
}

TEST(XlsxLock, CsvBytesAreStrictUtf8WithoutTheByteOrderMark) {
    const std::string bom = "\xef\xbb\xbf";
    // With true the input is treated as the bytes of a file: the mark is removed, so it does not
    // end up in the first column's name. With false, on the next line, it stays part of the text.
    EXPECT_EQ(cells_of(xe::from_csv(bom + "Name\n", true))[0][0], "Name");
    EXPECT_EQ(cells_of(xe::from_csv(bom + "Name\n", false))[0][0], bom + "Name");
    // The lone 0xE9 is not valid UTF-8. It is refused here as a whole, where cell text elsewhere
    // would get U+FFFD in its place.
    EXPECT_THROW(xe::from_csv("Caf\xe9\n", true), std::runtime_error);
}

TEST(XlsxLock, CsvWorkbookTitles) {
    // The extension is dropped in any case of letters, but only at the very end, so
    // "notes.csv.txt" keeps its name. An empty title becomes "Sheet", while ".csv" has nothing
    // left after the cut and falls back to "Report" as other empty sheet names do.
    const std::pair<std::string, std::string> cases[] = {{"journal.CSV", "journal"},
                                                         {"", "Sheet"},
                                                         {".csv", "Report"},
                                                         {"a/b.csv", "a b"},
                                                         {"notes.csv.txt", "notes.csv.txt"}};
    for (const auto& [title, name] : cases) {
        const std::string wb = member(xe::from_csv("x\n", false, title), "xl/workbook.xml");
        // The closing quote is part of the search, so a name with anything left over, such as
        // "journal.CSV", would not match "journal".
        EXPECT_NE(wb.find("<sheet name=\"" + name + "\""), std::string::npos) << title << wb;
    }
    // Leaving the title out gives the same name as passing an empty one.
    const std::string wb = member(xe::from_csv("x\n", false), "xl/workbook.xml");
    EXPECT_NE(wb.find("<sheet name=\"Sheet\""), std::string::npos);
}

} // namespace
} // namespace tw
