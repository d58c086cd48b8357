// The time clock file reader over small files made here: each encoding with and without its
// mark, each delimiter, quoting, line endings, blank rows, the byte and row limits, workbooks by
// name and by signature, old workbooks, and a realistic export read back row by row.
#include "files/timeclock_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/zip_memory.hpp"
#include "files/fileread.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::timeclock {
namespace {

using Rows = Grid;

// Gives the reader's own sentence when it throws ImportError_, and "(read)" when the file is
// taken, so an expected refusal that doesn't come shows up as a plain text mismatch. An exception
// of another type isn't caught here and fails the running test.
std::string refusal(std::string_view name, const std::string& data) {
    try {
        read_file(name, data);
    } catch (const ImportError_& e) {
        return e.what();
    }
    return "(read)";
}

// ASCII text as UTF-16, little- or big-endian.
std::string utf16(std::string_view ascii, bool little) {
    // Each character becomes two bytes by pairing it with a zero, which is right for ASCII alone.
    // No mark is added; a case that wants one puts LE_MARK or BE_MARK in front.
    std::string out;
    for (char c : ascii) {
        // 'N' becomes 4E 00 in little-endian and 00 4E in big-endian.
        out += little ? c : '\0';
        out += little ? '\0' : c;
    }
    return out;
}

// Written out in full rather than built from a constant of the reader, so a changed limit or
// wording makes the tests fail.
const std::string QUOTED_CELL =
    "The file has a cell of more than 131,072 characters (a quote may be missing).";
// U+FEFF in each byte order.
const std::string LE_MARK("\xFF\xFE", 2), BE_MARK("\xFE\xFF", 2);

// Wraps `rows`, which must already be row elements, in a worksheet and zips it as the archive's
// sole part. There is no workbook part and no shared string table, so text cells have to carry
// their text themselves.
std::string workbook(const std::string& rows) {
    const std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\""
                              "http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                              "<sheetData>" +
                              rows + "</sheetData></worksheet>";
    return zip_memory::write({{"xl/worksheets/sheet1.xml", sheet}}, zip_memory::Method::deflated);
}

// The text goes into the XML unescaped, so it must not hold an ampersand or a less-than sign.
std::string inline_cell(const std::string& text) {
    return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// The 8 is a plain number cell without a type, beside three text cells, so the cases using this
// book cover both kinds.
const std::string PUNCH_BOOK =
    workbook("<row>" + inline_cell("Name") + inline_cell("In") + "</row><row>" +
             inline_cell("Ann Lee") + "<c><v>8</v></c></row>");
// The number cell is expected back as the text "8", since a grid holds strings whatever the source
// was.
const Rows PUNCH_ROWS = {{"Name", "In"}, {"Ann Lee", "8"}};

// One file to be read and the whole grid expected from it. `what` is printed on failure; `name`
// may be empty, for an upload without a file name.
struct Case {
    const char* what;
    std::string name;
    std::string data;
    Rows want;
};

// The encoding cases turn on single bytes. 0x92 is a curly apostrophe in Windows-1252; 0x81 has no
// character there, so that text is read as Latin-1 and 81 E9 becomes U+0081 and é, in UTF-8 C2 81
// C3 A9. The pair D83D DE00, stored little-endian as 3D D8 00 DE, gives 0x10000 + 0xF400 + 0x200 =
// U+1F600, in UTF-8 F0 9F 98 80.
TEST(ClockFile, ReadsEachEncodingDelimiterQuotingAndLineEnding) {
    // Shared by the cases whose bytes differ but whose content is the same, so they must all read
    // alike.
    const Rows two = {{"Name", "In"}, {"Ann", "8:00"}};
    const std::string ascii = "Name,In\nAnn,8:00\n";
    // In the literals, \x65 and \x42 stand for the letters e and B: written plainly after a hex
    // escape they would be taken as further digits of it. A literal holding a zero byte is given
    // its length, or it would be cut at that byte.
    const Case cases[] = {
        // Encodings.
        {"UTF-8", "t.csv", "Name,In\nRen\xC3\xA9\x65,8:00\n", {{"Name", "In"}, {"Renée", "8:00"}}},
        {"UTF-8 with its mark", "t.csv", "\xEF\xBB\xBFName,In\nAnn,8:00\n", two},
        {"Windows-1252",
         "t.csv",
         "Name,In\nO\x92Neil,8:00\n",
         {{"Name", "In"}, {"O’Neil", "8:00"}}},
        {"a UTF-8 mark before Windows-1252 text is text of that encoding",
         "t.csv",
         "\xEF\xBB\xBFName,In\nO\x92Neil,8:00\n",
         {{"ï»¿Name", "In"}, {"O’Neil", "8:00"}}},
        {"Latin-1 by a byte Windows-1252 lacks",
         "t.csv",
         "Name,In\nA\x81\xE9,8:00\n",
         {{"Name", "In"}, {"A\xC2\x81\xC3\xA9", "8:00"}}},
        {"UTF-16 little-endian with its mark", "t.csv", LE_MARK + utf16(ascii, true), two},
        {"UTF-16 little-endian by its zero bytes", "t.csv", utf16(ascii, true), two},
        {"UTF-16 big-endian with its mark", "t.csv", BE_MARK + utf16(ascii, false), two},
        {"UTF-16 big-endian by its zero bytes", "t.txt", utf16(ascii, false), two},
        {"UTF-16 with a character beyond the first plane",
         "t.csv",
         LE_MARK + utf16("Name,In\n", true) + std::string("\x3D\xD8\x00\xDE", 4) +
             utf16(",8\n", true),
         {{"Name", "In"}, {"\xF0\x9F\x98\x80", "8"}}},
        // Delimiters.
        {"semicolons",
         "t.csv",
         "Name;In;Out\nAnn;8:00;16:00\n",
         {{"Name", "In", "Out"}, {"Ann", "8:00", "16:00"}}},
        {"tabs",
         "t.txt",
         "Name\tIn\tOut\nAnn\t8:00\t16:00\n",
         {{"Name", "In", "Out"}, {"Ann", "8:00", "16:00"}}},
        {"vertical bars",
         "t.txt",
         "Name|In|Out\nAnn|8:00|16:00\n",
         {{"Name", "In", "Out"}, {"Ann", "8:00", "16:00"}}},
        {"commas inside tab-separated cells stay",
         "t.txt",
         "Name\tIn\nLee, Ann\t8:00\nBo, Al\t9:00\n",
         {{"Name", "In"}, {"Lee, Ann", "8:00"}, {"Bo, Al", "9:00"}}},
        {"one column", "t.csv", "Name\nAnn\nBo\n", {{"Name"}, {"Ann"}, {"Bo"}}},
        {"a title line above tab-separated columns",
         "t.txt",
         "Weekly time report\nName\tIn\nAnn\t8:00\n",
         {{"Weekly time report"}, {"Name", "In"}, {"Ann", "8:00"}}},
        // Quoting.
        {"a quoted field holding the delimiter",
         "t.csv",
         "Name,In\n\"Lee, Ann\",8:00\n",
         {{"Name", "In"}, {"Lee, Ann", "8:00"}}},
        {"a doubled quote in a quoted field",
         "t.csv",
         "Name,Note\nAnn,\"said \"\"hi\"\"\"\n",
         {{"Name", "Note"}, {"Ann", "said \"hi\""}}},
        {"line breaks inside quotes",
         "t.csv",
         "Name,Note\r\nAnn,\"late\r\nbus\"\r\nBo,x\r\n",
         {{"Name", "Note"}, {"Ann", "late\r\nbus"}, {"Bo", "x"}}},
        {"blanks after the delimiter before a quote",
         "t.csv",
         "Name, In\n\"Lee, Ann\", \"8:00\"\n\"Bo, Al\", \"9:00\"\n",
         {{"Name", "In"}, {"Lee, Ann", "8:00"}, {"Bo, Al", "9:00"}}},
        {"single-quoted fields",
         "t.csv",
         "'Name','In'\n'Lee, Ann','8:00'\n'Bo','9:00'\n",
         {{"Name", "In"}, {"Lee, Ann", "8:00"}, {"Bo", "9:00"}}},
        {"an apostrophe in a double-quoted file stays text",
         "t.csv",
         "\"Name\",\"In\"\n\"O'Neil\",\"8:00\"\n'Bo',9\n",
         {{"Name", "In"}, {"O'Neil", "8:00"}, {"'Bo'", "9"}}},
        {"an unclosed quote runs to the end",
         "t.csv",
         "Name,Note\nAnn,\"late\nBo,x\n",
         {{"Name", "Note"}, {"Ann", "late\nBo,x"}}},
        // Line endings.
        {"CR LF", "t.csv", "Name,In\r\nAnn,8:00\r\n", two},
        {"LF", "t.csv", "Name,In\nAnn,8:00\n", two},
        {"a lone CR", "t.csv", "Name,In\rAnn,8:00\r", two},
        {"no line break at the end", "t.csv", "Name,In\nAnn,8:00", two},
        // Trimming and blank rows.
        {"cells trimmed of every white space",
         "t.csv",
         "Name , In\n Ann\xC2\xA0, 8:00\xE2\x80\xAF\t\n\xE3\x80\x80\x42o,  9:00 \n",
         {{"Name", "In"}, {"Ann", "8:00"}, {"Bo", "9:00"}}},
        {"blank rows dropped wherever they stand",
         "t.csv",
         "\n\nName,In\n\n , ,\n\t\nAnn,8:00\n,,\n\xC2\xA0,\xE2\x80\xAF\n\r\n\r\n",
         {{"Name", "In"}, {"Ann", "8:00"}}},
        {"rows may differ in length",
         "t.csv",
         "Name,In,Out\nAnn,8:00\nBo,9:00,17:00,x\n",
         {{"Name", "In", "Out"}, {"Ann", "8:00"}, {"Bo", "9:00", "17:00", "x"}}},
        {"only a header", "t.csv", "Employee,Date,In,Out\r\n", {{"Employee", "Date", "In", "Out"}}},
        {"no name reads as text", "", ascii, two},
        // Workbooks.
        {"a workbook by its name", "times.xlsx", PUNCH_BOOK, PUNCH_ROWS},
        {"a workbook by a name in capitals", "TIMES.XLSX", PUNCH_BOOK, PUNCH_ROWS},
        {"a macro workbook", "times.xlsm", PUNCH_BOOK, PUNCH_ROWS},
        {"a workbook by its signature", "times.dat", PUNCH_BOOK, PUNCH_ROWS},
        {"a workbook with no name", "", PUNCH_BOOK, PUNCH_ROWS},
        {"a workbook named .xls", "times.xls", PUNCH_BOOK, PUNCH_ROWS},
        {"a workbook's blank rows dropped",
         "t.xlsx",
         workbook("<row>" + inline_cell(" ") + "</row><row>" + inline_cell("Name") +
                  "</row><row><c t=\"str\"><v>\xC2\xA0</v></c></row>"),
         {{"Name"}}},
    };
    // The catch sits inside the loop, so a case that is refused is reported with its label and
    // sentence and the remaining cases still run.
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(read_file(c.name, c.data), c.want) << c.what;
        } catch (const ImportError_& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

// What every upload says of a file named as a workbook that is none.
std::string named_but_not(const std::string& ext) {
    // `ext` is passed without its dot and in the case the sentence should show, such as "ods".
    return "The file is named ." + ext + " but isn't an Excel or OpenDocument file inside. " +
           fileread::CSV_HELP;
}

TEST(ClockFile, RefusesWhatItCantReadWithItsSentence) {
    // The eight signature bytes of an OLE compound file and four zeros. The length is needed
    // because the literal holds zero bytes.
    const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12);
    const std::string rows = "The file has more than 20,000 rows. Export a shorter date range.";
    // These same bytes are read as a workbook under "times.dat" or no name. The .csv name makes
    // the reader treat them as text.
    const std::pair<std::string, std::string> zip_as_csv = {"times.csv", PUNCH_BOOK};
    // Some cases depend on exact counts. The ASCII text with a NUL is 8 + 5 + 1 + 1 = 15 bytes,
    // and a shorter length would drop its end. In the surrogate case D83D is followed by 0041,
    // which is no low half. The wide row has 16,384 commas and so 16,385 cells, one too many.
    const std::tuple<const char*, std::string, std::string, std::string> cases[] = {
        // An old workbook is read by the upload reader, which refuses one that isn't sound.
        {"an old workbook by its name", "times.xls", "Name,In\nAnn,8\n", fileread::XLS_UNREADABLE},
        {"an old workbook by its name in capitals", "TIMES.XLS", "x", fileread::XLS_UNREADABLE},
        {"an old workbook under another name", "times.dat", ole, fileread::XLS_UNREADABLE},
        {"an old workbook named as text", "times.csv", ole, fileread::XLS_UNREADABLE},
        {"an OpenDocument sheet that is no zip", "times.ods", "Name,In\n", named_but_not("ods")},
        {"an empty file", "times.csv", "", NO_ROWS},
        {"only blank lines", "times.csv", "\r\n , \n\t\n", NO_ROWS},
        {"a workbook of empty cells", "t.xlsx",
         workbook("<row>" + inline_cell("") + inline_cell("  ") + "</row>"), NO_ROWS},
        {"a workbook that is no zip", "t.xlsx", "Name,In\n", named_but_not("xlsx")},
        {"a workbook without a worksheet", "t.xlsx",
         zip_memory::write({{"xl/workbook.xml", "<workbook/>"}}, zip_memory::Method::deflated),
         fileread::XLSX_UNREADABLE},
        {"a zip archive named as text is text, and a NUL is no text", zip_as_csv.first,
         zip_as_csv.second, TEXT_UNREADABLE},
        {"a NUL in ASCII text", "t.csv", std::string("Name,In\nAnn,8\0\n", 15), TEXT_UNREADABLE},
        {"UTF-16 of an odd length", "t.csv", LE_MARK + utf16("Name\n", true) + "x",
         TEXT_UNREADABLE},
        {"UTF-16 by its zero bytes of an odd length", "t.csv", utf16("Name\n", true) + "x",
         TEXT_UNREADABLE},
        {"UTF-16 with a lone surrogate", "t.csv",
         BE_MARK + utf16("Na", false) + std::string("\xD8\x3D\x00\x41", 4), TEXT_UNREADABLE},
        // A bound of the text is said as such: the text was read.
        {"a field longer than a field may be", "t.csv",
         "Name,Note\nAnn,\"" + std::string(131073, 'x') + "\"\n", QUOTED_CELL},
        {"an unclosed quote holding the rest of a long file", "t.csv",
         "Name,Note\nAnn,\"" + std::string(200000, 'y') + "\n", QUOTED_CELL},
        {"a row wider than a worksheet", "t.csv", "a" + std::string(16384, ',') + "\n",
         "The file has more than 16,384 columns."},
    };
    // The two checks after this loop take the largest accepted field and row, each one below a
    // refused case in the table, so both limits are held from either side.
    for (const auto& [what, name, data, want] : cases)
        EXPECT_EQ(refusal(name, data), want) << what;
    // The longest field taken is 131,072 characters.
    EXPECT_EQ(read_file("t.csv", "a,\"" + std::string(131072, 'x') + "\"\n")[0][1].size(), 131072u);
    // The widest row taken is 16,384 cells.
    EXPECT_EQ(read_file("t.csv", "a" + std::string(16383, ',') + "\n")[0].size(), 16384u);
}

TEST(ClockFile, TakesEightMegabytesAndNotOneByteMore) {
    // 100 lines of 83,886 bytes and one of 8: 8,388,608 bytes in all.
    std::string data;
    // The bytes are spread over lines because a single field of this size would be refused for its
    // length: 83,885 characters stay below the 131,072 a cell may have.
    for (int i = 0; i < 100; ++i)
        data += std::string(83885, 'x') + "\n";
    // The last line differs from the others, so finding it at the end of the grid shows the file
    // was read through to its final bytes.
    data += "abcdefg\n";
    // Stops the test if the sum is off, since the checks below mean something only at exactly the
    // limit.
    ASSERT_EQ(data.size(), 8388608u);
    const Rows rows = read_file("big.csv", data);
    EXPECT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"abcdefg"}));
    // The extra byte would merely start another short row, so nothing but the size can cause this
    // refusal.
    EXPECT_EQ(refusal("big.csv", data + "x"), FILE_TOO_LARGE);
    // Refused by its size before anything else, whatever it holds.
    EXPECT_EQ(refusal("big.xls", std::string(8388609, '\0')), FILE_TOO_LARGE);
    // Bytes that are no zip would otherwise get the sentence for a misnamed workbook; getting the
    // size sentence shows which check comes first.
    EXPECT_EQ(refusal("big.xlsx", std::string(8388609, 'P')), FILE_TOO_LARGE);
}

TEST(ClockFile, TakesTwentyThousandRowsWithContentAndNotOneMore) {
    // The header is the first of the 20,000 rows, and the empty line after it is not counted.
    std::string data = "Name,Hours\r\n\r\n";
    // Starting at 1 adds 19,999 rows, which with the header makes 20,000.
    for (int i = 1; i < 20000; ++i) {
        data += "Emp " + std::to_string(i) + ",8\r\n";
        // Happens 19 times, at 1,000 to 19,000, and each time adds a row of two empty cells and an
        // empty line. That is 38 more lines than a count of raw lines could allow at the limit.
        if (i % 1000 == 0)
            data += ",\r\n\r\n"; // blank lines don't count
    }
    const Rows rows = read_file("t.csv", data);
    ASSERT_EQ(rows.size(), 20000u);
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"Name", "Hours"}));
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"Emp 19999", "8"}));
    // One more row with content crosses the limit, although the 20,000 before it were just
    // accepted.
    EXPECT_EQ(refusal("t.csv", data + "Emp 20000,8\r\n"),
              "The file has more than 20,000 rows. Export a shorter date range.");
    // The rows past the limit are still read: a malformed one there is refused as such.
    EXPECT_EQ(refusal("t.csv", data + "Emp 20000,8\r\nAnn,\"" + std::string(131073, 'x') + "\""),
              QUOTED_CELL);
    // A workbook's rows count the same way.
    std::string sheet_rows;
    // Counts from 0 through 20,000, so there are 20,001 rows, one over.
    for (int i = 0; i < 20001; ++i)
        sheet_rows += "<row><c><v>" + std::to_string(i) + "</v></c></row>";
    EXPECT_EQ(refusal("t.xlsx", workbook(sheet_rows)),
              "The file has more than 20,000 rows. Export a shorter date range.");
}

// A header and `rows` rows of `cols` cells of hours.
std::string wide_rows(std::size_t rows, std::size_t cols) {
    // The result has `rows` + 1 lines, as the header comes on top. Callers aiming at a total of
    // 20,000 pass 19,999.
    std::string out;
    for (std::size_t c = 0; c < cols; ++c)
        out += "Day " + std::to_string(c) + (c + 1 < cols ? "," : "\n");
    // Cells run through the digits 1 to 9: row 0 has '9' at column 8 and '1' again at column 9.
    // None is blank, so no row is dropped, and each takes two bytes with its separator.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            out += std::string(1, char('1' + (r + c) % 9)) + (c + 1 < cols ? "," : "\n");
    return out;
}

// The accepted file has 20,000 × 100 = 2,000,000 cells. One column more gives 2,020,000 and the
// cell sentence. With 20,001 rows of 120 cells both bounds are broken, and the row sentence must
// win, as it tells the user what to do.
TEST(ClockFile, SaysTheRowLimitOfAWideFileBeforeItsCellBound) {
    const std::string rows = "The file has more than 20,000 rows. Export a shorter date range.";
    // Its header and 19,999 rows of 100 cells: as many rows and cells as a file may hold.
    const Rows full = read_file("t.csv", wide_rows(19999, 100));
    // Fatal, because the next line takes the last row and needs one to exist.
    ASSERT_EQ(full.size(), 20000u);
    EXPECT_EQ(full.back().size(), 100u);
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {"a header and 20,000 rows of 100 cells", wide_rows(20000, 100), rows},
        {"a header and 25,000 rows of 100 cells", wide_rows(25000, 100), rows},
        {"a header and 20,000 rows of 120 cells", wide_rows(20000, 120), rows},
        {"20,000 rows of 101 cells", wide_rows(19999, 101), TOO_MANY_CELLS},
    };
    for (const auto& [what, data, want] : cases) {
        // The size is checked before the content, so a file above MAX_BYTES would get the size
        // sentence and hide the one under test. The longest here, 25,000 rows of 100 cells, is
        // about 5,000,000 bytes.
        ASSERT_LE(data.size(), MAX_BYTES) << what;
        EXPECT_EQ(refusal("t.csv", data), want) << what;
    }
}

// The sniffer works on decoded characters, hence the char32_t literals.
TEST(ClockFile, SniffsTheDialectFromTheFirst4096Characters) {
    // A Dialect is given here as its delimiter, its quote character and a flag that is true in the
    // one case with a blank between delimiter and quote. Comma and double quote are the fallback
    // when no delimiter is found, as for the empty text. In "Name;In" the header has one semicolon
    // and the rows two, yet the semicolon must still be chosen.
    const std::pair<const char32_t*, Dialect> cases[] = {
        {U"a,b\n1,2\n", {U',', U'"', false}},
        {U"a;b\n1;2\n", {U';', U'"', false}},
        {U"a\tb\n1\t2\n", {U'\t', U'"', false}},
        {U"a|b\n1|2\n", {U'|', U'"', false}},
        {U"a:b\n1:2\n", {U',', U'"', false}}, // a colon is no delimiter here
        {U"name\nAnn\n", {U',', U'"', false}},
        {U"", {U',', U'"', false}},
        {U"'a';'b'\n'1';'2'\n", {U';', U'\'', false}},
        {U"'Lee, Ann','8:00'\n'Bo, Al','9:00'\n", {U',', U'\'', false}},
        {U"\"Lee; Ann\";\"8:00\"\n\"Bo; Al\";\"9:00\"\n", {U';', U'"', false}},
        // Rows ending in a delimiter the header lacks; a title above them.
        {U"Name;In\nAnn;8;\nBo;9;\nCy;7;\n", {U';', U'"', false}},
        {U"Week 42\nName|In\nAnn|8|\nBo|9|\n", {U'|', U'"', false}},
        {U"Name\tIn\n\"Lee\tAnn\"\t8\t\n\"Bo\"\t9\t\n", {U'\t', U'"', false}},
        // A one-column file with a stray semicolon stays one column.
        {U"Name\nAnn\nBo;x\nCy\nDi\n", {U',', U'"', false}},
        {U"a; \"b\"\n1; \"2\"\n", {U';', U'"', true}},
    };
    // The cases carry no label, so a failure prints the text's number of characters.
    for (const auto& [text, want] : cases)
        EXPECT_EQ(sniff_dialect(text), want) << std::u32string(text).size();
    // Past the sample only the comma splits the lines; within it only the semicolon does.
    std::u32string text;
    // Adds whole lines of ten characters until the sample is filled, so the text may run past it
    // by part of a line but no comma falls inside it.
    while (text.size() < SNIFF_CHARS)
        text += U"aaaa;bbbb\n";
    text += std::u32string(2000, U'\n');
    for (int i = 0; i < 200; ++i)
        text += U"a,b,c\n";
    EXPECT_EQ(sniff_dialect(text).delimiter, U';');
}

// Binary mode keeps the mark and the CR LF pairs as they are on disk, on Windows too. A file that
// can't be opened gives an empty string and no error, so the caller has to check for that.
// TW_TEST_DATA_DIR must be defined when this is compiled.
std::string read_data(const std::string& name) {
    std::ifstream in(std::string(TW_TEST_DATA_DIR) + "/timeclock/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ClockFile, ReadsARealisticClockExportBackRowByRow) {
    // A clock's weekly export as Excel's "CSV UTF-8" saves it: a mark, CR LF, quoted cells,
    // a title line, a blank line between employees and a totals line.
    const std::string data = read_data("weekly_punches.csv");
    // Separates a data file that wasn't found from a fault in reading it.
    ASSERT_FALSE(data.empty());
    // Empty cells keep their place in a row that has content: a totals row holds five before
    // "Total" and one after the hours. The blank line between employees leaves no row, the title
    // stays a row of one cell, and the line break inside the quoted note remains CR LF.
    const Rows want = {
        {"Punch Detail Report 10/12/2026 - 10/18/2026"},
        {"Employee ID", "Employee Name", "Department", "Date", "Time In", "Time Out", "Total Hours",
         "Note"},
        {"1001", "Alvarez, Maria", "Kitchen", "10/12/2026", "07:58 AM", "04:02 PM", "7.57", ""},
        {"1001", "Alvarez, Maria", "Kitchen", "10/13/2026", "08:01 AM", "04:00 PM", "7.48",
         "Forgot to punch out, \"fixed\" by manager"},
        {"1001", "Alvarez, Maria", "Kitchen", "10/14/2026", "10:00 PM", "06:00 AM", "8.00",
         "Overnight"},
        {"", "", "", "", "", "Total", "23.05", ""},
        {"1002", "Côté, Renée", "Front", "10/12/2026", "09:00 AM", "01:30 PM", "4.50", ""},
        {"1002", "Côté, Renée", "Front", "10/15/2026", "09:00 AM", "05:00 PM", "8.00",
         "Trained a new\r\nhire"},
        {"", "", "", "", "", "Total", "12.50", ""},
    };
    // The name passed differs from the one on disk and ends in capitals; the content comes from
    // `data` alone.
    EXPECT_EQ(read_file("Punch Detail.CSV", data), want);
}

} // namespace
} // namespace tw::timeclock
