// The time clock's workbooks over tiny ones made here, read by the upload reader every upload
// shares: which sheet it reads, how each kind of cell reads (dates and times as every format
// shows them), where cells go, and every hostile workbook it must refuse rather than read on
// (columns past the reader's, oversized parts, DOCTYPEs, text that is not UTF-8).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/zip_memory.hpp"
#include "files/fileread.hpp"
#include "files/fileread_internal.hpp"
#include "files/timeclock_file.hpp"
#include "support/hostile_books.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/layouts.hpp"

namespace tw::timeclock {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Members = std::vector<std::pair<std::string, std::string>>;

const std::string MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string STRICT = "http://purl.oclc.org/ooxml/spreadsheetml/main";

std::string sheet(const std::string& rows, const std::string& ns = MAIN) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + ns + "\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

std::string shared(const std::vector<std::string>& items) {
    std::string out = "<sst xmlns=\"" + MAIN + "\">";
    for (const auto& i : items)
        out += "<si>" + i + "</si>";
    return out + "</sst>";
}

// Styles: 0 plain, 1 a built-in date (14), 2 a custom time ("h:mm AM/PM"), 3 a custom number
// with a quoted word and a colour ("[Red]\"hrs\" 0.00"), 4 a built-in time (20), 5 no format
// (0), 6 elapsed hours ("[h]:mm", a clock's day total), 7 the built-in [h]:mm:ss (46), 8 an East
// Asian date (27), which a time clock's reader doesn't count.
std::string styles() {
    return "<styleSheet xmlns=\"" + MAIN +
           "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"h:mm AM/PM\"/>"
           "<numFmt numFmtId=\"165\" formatCode=\"[Red]&quot;hrs&quot; 0.00\"/>"
           "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/></numFmts>"
           "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
           "<xf numFmtId=\"165\"/><xf numFmtId=\"20\"/><xf/><xf numFmtId=\"166\"/>"
           "<xf numFmtId=\"46\"/><xf numFmtId=\"27\"/></cellXfs></styleSheet>";
}

std::string book(Members members) {
    return zip_memory::write(members, zip_memory::Method::deflated);
}

std::string book_of(const std::string& rows, Members more = {}) {
    more.insert(more.begin(), {"xl/worksheets/sheet1.xml", sheet(rows)});
    return book(std::move(more));
}

// The rows the time clock takes from a workbook upload, through the upload reader.
Rows xlsx_rows(const std::string& data) {
    return read_file("times.xlsx", data).rows();
}

std::string refusal(const std::string& data) {
    try {
        xlsx_rows(data);
    } catch (const ImportError_& e) {
        return e.what();
    }
    return "(read)";
}

const std::string XLSX_UNREADABLE = fileread::XLSX_UNREADABLE;
const std::string TOO_WIDE = "The file has more than 256 columns.";
// A clock workbook may unpack to 256 MiB; the cell text one read holds is 48 MiB at most.
const std::string TOO_LARGE = "The Excel file takes more than 256 MB once unpacked. Save only the "
                              "list you need as .xlsx or CSV and try again.";
const std::string TOO_MUCH_TEXT = "The Excel file takes more than 48 MB once unpacked. Save only "
                                  "the list you need as .xlsx or CSV and try again.";

TEST(ClockWorkbook, ColumnsCountInBase26FromA) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"A1", 0},    {"Z7", 25},   {"AA1", 26},     {"AZ1", 51},     {"BA1", 52},
        {"IV1", 255}, {"IW1", 256}, {"XFD1", 16383}, {"XFE1", 16384}, {"1", -1},
    };
    for (const auto& [ref, want] : cases)
        EXPECT_EQ(fileread::detail::col_index(ref), want) << ref;
    // A reference of a hundred letters stays far past any sheet instead of overflowing.
    EXPECT_GT(fileread::detail::col_index(std::string(100, 'Z') + "1"), 16384);
}

TEST(ClockWorkbook, ColumnLettersComeBackFromTheirPositions) {
    // Every position a sheet of the upload reader holds, there and back.
    for (std::int64_t pos = 0; pos < std::int64_t(fileread::MAX_COLS); ++pos)
        ASSERT_EQ(fileread::detail::col_index(col_letter(pos) + "1"), pos) << pos;
}

TEST(ClockWorkbook, ReadsEachKindOfCellAsItIsStored) {
    const Members more = {
        {"xl/sharedStrings.xml",
         shared({"<t>Name</t>", "<r><t>Jo</t></r><r><t>hn</t></r>", "<t>  Ann Lee  </t>"})},
        {"xl/styles.xml", styles()}};
    const std::string rows =
        // A shared string in A1 and a number in C1.
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\"><v>8.5</v></c></row>"
        // Values only in B2 and D2; no row 1 gap is kept for rows the file doesn't store.
        "<row r=\"5\"><c r=\"B5\" t=\"s\"><v>1</v></c><c r=\"D5\"><v>45943.375</v></c></row>"
        // Date- and time-styled numbers read as dates and times; a shared string styled as a date
        // as its text.
        "<row><c s=\"1\"><v>45943</v></c><c s=\"0\"><v>45943</v></c><c t=\"s\" s=\"1\"><v>0</v>"
        "</c><c s=\"2\"><v>0.354166</v></c><c s=\"3\"><v>7.5</v></c><c s=\"4\"><v>0.5</v></c>"
        "<c s=\"5\"><v>1</v></c><c s=\"6\"><v>0.3125</v></c><c s=\"7\"><v>1.5</v></c>"
        "<c s=\"8\"><v>2</v></c><c s=\"9\"><v>3</v></c></row>"
        // Booleans, errors and formula text as stored; a date-styled number as a date.
        "<row><c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c><c t=\"str\" s=\"1\"><v>8:00</v>"
        "</c><c t=\"b\" s=\"1\"><v>0</v></c><c t=\"n\" s=\"1\"><v>1</v></c></row>"
        // A date cell holds ISO text, shown as every other date and time.
        "<row><c t=\"d\" s=\"1\"><v>2026-10-14T08:00:00</v></c></row>"
        // Blanks around a name go; a cell of an inline string of runs joins them.
        "<row><c t=\"s\"><v>2</v></c><c t=\"inlineStr\"><is><r><t>8:</t></r><r><t>00</t></r>"
        "</is></c></row>"
        // Without references: columns 0, 1, 2; after D5 the next cell is column 4.
        "<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>"
        "<row><c r=\"D5\"><v>4</v></c><c><v>5</v></c></row>"
        // A style but no value: left out. An empty inline string: a blank row, left out.
        "<row><c s=\"1\"/></row><row><c t=\"inlineStr\"><is><t></t></is></c></row>"
        // Two cells referenced B3: the second wins.
        "<row><c r=\"B3\"><v>first</v></c><c r=\"B3\"><v>second</v></c></row>"
        // A value of blanks only is an empty cell, and its row a blank one.
        "<row><c r=\"B9\" t=\"str\"><v> </v></c></row>";
    const Rows want = {
        {"Name", "", "8.5"},
        {"", "John", "", "45943.375"},
        {"2025-10-13", "45943", "Name", "08:30:00", "7.5", "12:00:00", "1", "07:30:00",
         "1899-12-31 12:00:00", "1900-01-01", "3"},
        {"TRUE", "#N/A", "8:00", "FALSE", "1899-12-31"},
        {"2026-10-14 08:00:00"},
        {"Ann Lee", "8:00"},
        {"1", "2", "3"},
        {"", "", "", "4", "5"},
        {"", "second"},
    };
    EXPECT_EQ(xlsx_rows(book_of(rows, more)), want);
}

TEST(ClockWorkbook, ChoosesTheWorkbooksFirstSheetElseSheet1) {
    const std::string one = sheet("<row><c t=\"inlineStr\"><is><t>one</t></is></c></row>");
    const std::string two = sheet("<row><c t=\"inlineStr\"><is><t>two</t></is></c></row>");
    EXPECT_EQ(
        xlsx_rows(book({{"xl/worksheets/sheet2.xml", two}, {"xl/worksheets/sheet1.xml", one}})),
        (Rows{{"one"}}));
    // The workbook's first sheet, through its relationship.
    const std::string wb = "<workbook xmlns=\"" + MAIN +
                           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships\"><sheets><sheet name=\"Week\" sheetId=\"2\" "
                           "r:id=\"rId7\"/></sheets></workbook>";
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                             "2006/relationships\"><Relationship Id=\"rId7\" "
                             "Target=\"worksheets/sheet2.xml\"/></Relationships>";
    EXPECT_EQ(xlsx_rows(book({{"xl/workbook.xml", wb},
                              {"xl/_rels/workbook.xml.rels", rels},
                              {"xl/worksheets/sheet1.xml", one},
                              {"xl/worksheets/sheet2.xml", two}})),
              (Rows{{"two"}}));
    // No sheet to read is no workbook.
    EXPECT_EQ(refusal(book({{"xl/worksheets/Sheet1.xml", one}, {"xl/other.xml", one}})),
              XLSX_UNREADABLE);
    EXPECT_EQ(refusal(book({{"docProps/app.xml", "<a/>"}})), XLSX_UNREADABLE);
}

TEST(ClockWorkbook, ReadsWithoutSharedStringsOrStyles) {
    // Numbers and inline strings need no list; date cells come back as plain serials.
    EXPECT_EQ(xlsx_rows(book_of("<row><c s=\"1\"><v>45943</v></c><c t=\"inlineStr\"><is><t>x</t>"
                                "</is></c></row>")),
              (Rows{{"45943", "x"}}));
    // One shared-string cell without the list makes the whole file unreadable.
    EXPECT_EQ(refusal(book_of("<row><c><v>1</v></c><c t=\"s\"><v>0</v></c></row>")),
              XLSX_UNREADABLE);
}

TEST(ClockWorkbook, ResolvesPrefixesAndIgnoresTheStrictNamespace) {
    const std::string prefixed = "<x:worksheet xmlns:x=\"" + MAIN +
                                 "\"><x:sheetData><x:row><x:c><x:v>8</x:v></x:c></x:row>"
                                 "</x:sheetData></x:worksheet>";
    EXPECT_EQ(xlsx_rows(book({{"xl/worksheets/sheet1.xml", prefixed}})), (Rows{{"8"}}));
    EXPECT_EQ(
        refusal(book({{"xl/worksheets/sheet1.xml", sheet("<row><c><v>8</v></c></row>", STRICT)}})),
        NO_ROWS);
}

TEST(ClockWorkbook, RefusesWhatIsNoSoundWorkbook) {
    const std::string ok = "<row><c><v>1</v></c></row>";
    std::string damaged =
        zip_memory::write({{"xl/worksheets/sheet1.xml", sheet(ok)}}, zip_memory::Method::stored);
    damaged[damaged.find("<v>1</v>") + 3] = '2'; // the check sum no longer matches
    const std::string named_but_not =
        std::string("The file is named .xlsx but isn't an Excel or OpenDocument file inside. ") +
        fileread::CSV_HELP;
    const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
        {"not a zip archive", "Date,In,Out\n10/14/2026,8:00,16:00\n", named_but_not},
        {"a PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", named_but_not},
        {"an old .xls workbook that is no sound one",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
         fileread::XLS_UNREADABLE},
        {"nothing", "", named_but_not},
        {"a damaged member", damaged, XLSX_UNREADABLE},
        {"malformed XML", book_of("<row><c><v>1</v></row>"), XLSX_UNREADABLE},
        {"malformed shared strings",
         book_of(ok, {{"xl/sharedStrings.xml", "<sst xmlns=\"" + MAIN + "\"><si>"}}),
         XLSX_UNREADABLE},
        {"malformed styles", book_of(ok, {{"xl/styles.xml", "<styleSheet"}}), XLSX_UNREADABLE},
        {"a shared index past the list",
         book_of("<row><c t=\"s\"><v>1</v></c></row>",
                 {{"xl/sharedStrings.xml", shared({"<t>a</t>"})}}),
         XLSX_UNREADABLE},
        {"a shared index that is no number",
         book_of("<row><c t=\"s\"><v>x</v></c></row>",
                 {{"xl/sharedStrings.xml", shared({"<t>a</t>"})}}),
         XLSX_UNREADABLE},
        {"a style that is no number", book_of("<row><c s=\"one\"><v>1</v></c></row>"),
         XLSX_UNREADABLE},
        {"a format id that is no number",
         book_of(ok, {{"xl/styles.xml", "<styleSheet xmlns=\"" + MAIN +
                                            "\"><cellXfs><xf numFmtId=\"x\"/></cellXfs>"
                                            "</styleSheet>"}}),
         XLSX_UNREADABLE},
        {"a time format without an id",
         book_of(ok, {{"xl/styles.xml", "<styleSheet xmlns=\"" + MAIN +
                                            "\"><numFmts><numFmt formatCode=\"h:mm\"/>"
                                            "</numFmts></styleSheet>"}}),
         XLSX_UNREADABLE},
        // A column past the reader's, however it is written: no row of a billion cells is made.
        {"column IW", book_of("<row><c r=\"IW1\"><v>1</v></c></row>"), TOO_WIDE},
        {"column XFE", book_of("<row><c r=\"XFE1\"><v>1</v></c></row>"), TOO_WIDE},
        {"a reference of fifteen letters",
         book_of("<row><c r=\"ZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>"), TOO_WIDE},
        {"a reference that would overflow",
         book_of("<row><c r=\"" + std::string(100, 'Z') + "1\"><v>1</v></c></row>"), TOO_WIDE},
        {"a cell after the last column without a reference",
         book_of("<row><c r=\"IV1\"><v>1</v></c><c><v>2</v></c></row>"), TOO_WIDE},
        // Text that is not UTF-8, in the list and in the sheet.
        {"invalid UTF-8 in a shared string",
         book_of("<row><c t=\"s\"><v>0</v></c></row>",
                 {{"xl/sharedStrings.xml", shared({"<t>\xFF\xFE</t>"})}}),
         XLSX_UNREADABLE},
        {"invalid UTF-8 in an inline string",
         book_of("<row><c t=\"inlineStr\"><is><t>Jos\xC3</t></is></c></row>"), XLSX_UNREADABLE},
        {"a DOCTYPE",
         book({{"xl/worksheets/sheet1.xml",
                "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY b \"bomb\">]><worksheet "
                "xmlns=\"" +
                    MAIN +
                    "\"><sheetData><row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>"
                    "</sheetData></worksheet>"}}),
         XLSX_UNREADABLE},
        {"a DOCTYPE in the shared strings",
         book_of(ok, {{"xl/sharedStrings.xml", "<!DOCTYPE sst><sst xmlns=\"" + MAIN + "\"/>"}}),
         XLSX_UNREADABLE},
    };
    for (const auto& [what, data, want] : cases)
        EXPECT_EQ(refusal(data), want) << what;
    // A member that unpacks past the cap of a read, however small it is packed.
    const std::string inflated(MAX_UNPACKED + 1, ' ');
    EXPECT_EQ(refusal(book({{"xl/worksheets/sheet1.xml", sheet(ok) + inflated}})), TOO_LARGE);
    EXPECT_EQ(refusal(book_of(ok, {{"xl/styles.xml", inflated}})), TOO_LARGE);
    // IV is the last column the reader takes, and is read.
    const Rows wide = xlsx_rows(book_of("<row><c r=\"IV1\"><v>1</v></c></row>"));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].size(), 256u);
    EXPECT_EQ(wide[0].back(), "1");
}

// A small sheet asking for more than any time clock file holds: a row past the last column
// again and again, or one long shared string copied into every cell.
TEST(ClockWorkbook, RefusesASheetThatWouldFillMemory) {
    std::string far_rows;
    for (int i = 0; i < 200; ++i)
        far_rows += "<row><c r=\"XFD1\"><v>1</v></c></row>";
    EXPECT_EQ(refusal(book_of(far_rows)), TOO_WIDE);
    std::string copies;
    for (int i = 0; i < 100; ++i)
        copies += "<row><c t=\"s\"><v>0</v></c></row>";
    // A text longer than a cell holds is refused by that bound, as in a text file.
    EXPECT_EQ(refusal(book_of(copies, {{"xl/sharedStrings.xml",
                                        shared({"<t>" + std::string(1 << 20, 'x') + "</t>"})}})),
              "The file has a cell of more than 131,072 characters.");
    // A cell's longest text, copied into every cell, is refused at the bound of a read.
    std::string more;
    for (int i = 0; i < 400; ++i)
        more += "<row><c t=\"s\"><v>0</v></c></row>";
    EXPECT_EQ(refusal(book_of(more, {{"xl/sharedStrings.xml",
                                      shared({"<t>" + std::string(131072, 'x') + "</t>"})}})),
              TOO_MUCH_TEXT);
}

// The time clock's reader shares the upload reader's XML: elements nested far past any real
// workbook, or never closed, are an unreadable file, not a crash.
TEST(ClockWorkbook, RefusesElementsNestedTooDeep) {
    const std::pair<const char*, std::string> cases[] = {
        {"a cell 100,000 runs deep", test::deep_xlsx(100000)},
        {"a cell 20,000 runs deep", test::deep_xlsx(20000)},
        {"300,000 rows never closed", test::unclosed_xlsx(300000)},
    };
    for (const auto& [what, data] : cases)
        EXPECT_EQ(refusal(data), XLSX_UNREADABLE) << what;
    EXPECT_EQ(xlsx_rows(test::deep_xlsx(200)), (Rows{{"First Name"}, {"x"}}));
}

// One shared text in a row of a thousand cells stops as the cells are kept, before the row is
// built: at the column limit, or, every cell naming the same place, at the bound of a read.
TEST(ClockWorkbook, RefusesOneTextCopiedAcrossAWideRow) {
    EXPECT_EQ(refusal(test::shared_copies_xlsx(1, 1000, 100000)), TOO_WIDE);
    std::string row;
    for (int i = 0; i < 1000; ++i)
        row += "<c r=\"A1\" t=\"s\"><v>0</v></c>";
    EXPECT_EQ(refusal(book_of(
                  "<row>" + row + "</row>",
                  {{"xl/sharedStrings.xml", shared({"<t>" + std::string(100000, 'x') + "</t>"})}})),
              TOO_MUCH_TEXT);
}

} // namespace
} // namespace tw::timeclock
