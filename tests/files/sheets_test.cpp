// The workbook readers (.xlsx, .ods) over archives made here, and the dBase reader over tables
// built byte by byte.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "core/zip_memory.hpp"
#include "files/fileread.hpp"
#include "support/hostile_books.hpp"

namespace tw::fileread {
namespace {

// Runs the .xlsx, .ods and dBase readers, and the read_table entry that picks among them, over
// files built in memory, and compares the rows or the exact refusal sentence. Small builders make
// markup or bytes, which xlsx(), ods() or dbf() turn into a whole file for a reader. A reader
// called directly gives the header as its first row, while read_table takes the header off, so the
// same sheet counts one row fewer there. Refusals pass through refusal(), so a reworded sentence
// in a reader has to change here too. The tests share only builders and constants and can run in
// any order.
const std::string HELP = CSV_HELP;
const std::string UNREADABLE =
    "The Excel file couldn't be read. Save it as .xlsx or CSV and try again.";
const std::string ODS_UNREADABLE =
    "The OpenDocument (.ods) file couldn't be read. Save it as .xlsx or CSV and try again.";

// Gives the text of the FileReadError that f throws, or a marker when f returns, so that one
// comparison checks both that a read was refused and in which words. What f returns is dropped. An
// exception of another type isn't caught here and fails the calling test.
template <class F> std::string refusal(F&& f) {
    try {
        f();
    } catch (const FileReadError& e) {
        return e.what();
    }
    return "(no refusal)";
}

// The default namespace of the parts the builders make. The reader does match on it: the
// strict-variant case further down uses another one, and no row is found there.
const char* MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Takes ready-made row markup and puts it in unescaped and unchecked, so a test can also pass a
// cell that never closes. The cols element ahead of sheetData makes the reader pass over something
// that holds no rows.
std::string sheet(const std::string& rows) {
    return std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + MAIN +
           "\"><cols><col min=\"1\" max=\"2\"/></cols><sheetData>" + rows +
           "</sheetData></worksheet>";
}

// Only the xf elements passed in xfs may count for a cell's s index. The one in cellStyleXfs is a
// decoy: if it were counted too, every index would shift by one, and s="1" in the first test would
// land on format 0 and show 45000 instead of 2023-03-15. The numFmt within dxfs likewise lies
// outside the list of number formats.
std::string styles(const std::string& numfmts, const std::string& xfs) {
    return std::string("<styleSheet xmlns=\"") + MAIN + "\"><numFmts>" + numfmts +
           "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>" + xfs +
           "</cellXfs><dxfs><dxf><numFmt numFmtId=\"14\" formatCode=\"d\"/></dxf></dxfs>"
           "</styleSheet>";
}

std::string xlsx(const std::string& sheet_xml,
                 std::vector<std::pair<std::string, std::string>> more = {}) {
    // sheet1 is the name the reader falls back to when no usable workbook part leads it elsewhere,
    // so a test that adds no workbook part still gets its sheet read. The vector is taken by
    // value, so the insert touches only this copy.
    more.insert(more.begin(), {"xl/worksheets/sheet1.xml", sheet_xml});
    return zip_memory::write(more, zip_memory::Method::deflated);
}

// col is the whole reference, such as A1, and text goes in unescaped. Empty text still makes a
// text cell, which the reader doesn't treat like a bare c element: the column limit test relies on
// that difference.
std::string is(const std::string& col, const std::string& text) {
    return "<c r=\"" + col + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

TEST(FileXlsx, ReadsSharedInlineBooleanAndDateCells) {
    // The second string is split into two runs that must be joined to "Ann Lee". The third is
    // empty but must still take index 2, or cell A3 would point past the end of the list.
    const std::string shared = std::string("<sst xmlns=\"") + MAIN +
                               "\"><si><t>Name</t></si><si><r><t>Ann </t></r><r><t>Lee</t></r>"
                               "</si><si><t/></si></sst>";
    // s counts from zero through the last list. s="3" leads to format 165, whose letters stand in
    // quotes, and s="4" to 166, whose d belongs to the colour name Red, so 1234.5 and 0.05 must
    // stay numbers and not turn into dates.
    const std::string st =
        styles("<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
               "<numFmt numFmtId=\"165\" formatCode=\"&quot;day&quot;0.00\"/>"
               "<numFmt numFmtId=\"166\" formatCode=\"[Red]#,##0\"/>",
               "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
               "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"20\"/>");
    // Dates are stored as days, so 45000 is 2023-03-15 and the .75 of 45000.75 is 18:00:00. The
    // row numbers jump from 3 to 7 and the last row has none: the gap must not come out as blank
    // rows.
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>When</t>"
        "</is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Flag</t></is></c><c r=\"D1\" "
        "t=\"inlineStr\"><is><t>Amount</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" s=\"1\"><v>45000</v></c>"
        "<c r=\"C2\" t=\"b\"><v>1</v></c><c r=\"D2\" s=\"3\"><v>1234.5</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c><c r=\"B3\" s=\"2\"><v>45000.75</v></c>"
        "<c r=\"C3\" t=\"b\"><v>0</v></c><c r=\"D3\" s=\"4\"><v>0.05</v></c></row>"
        "<row r=\"7\"><c r=\"B7\" s=\"1\"><v>61</v></c><c r=\"C7\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"D7\"><v>1.2345678901234567E+25</v></c></row>"
        "<row><c s=\"1\"><v>60</v></c><c s=\"5\"><v>0.5</v></c><c s=\"1\"><v>3000000</v></c>"
        "<c s=\"1\"><v>0</v></c></row>";
    auto got =
        read_xlsx(xlsx(sheet(rows), {{"xl/sharedStrings.xml", shared}, {"xl/styles.xml", st}}));
    // The last two rows hold the edges of the date range. Counting days from 1899-12-30 makes 0
    // that very day, 60 the 28th of February 1900 and 61 the 1st of March. 3000000 lies past
    // 2958465, which is 9999-12-31, so it stays a number even in a date style.
    EXPECT_EQ(got, (Rows{{"Name", "When", "Flag", "Amount"},
                         {"Ann Lee", "2023-03-15", "TRUE", "1234.5"},
                         // A date with a time of day shows it, as every format does.
                         {"", "2023-03-15 18:00:00", "FALSE", "0.05"},
                         {"", "1900-03-01", "#N/A", "1.2345678901234567E+25"},
                         {"1900-02-28", "12:00:00", "3000000", "1899-12-30"}}));
}

TEST(FileXlsx, PlacesCellsByTheirLettersAndDropsBlankRows) {
    // The second row lists C2 before A2, so appending cells in the order they come would swap
    // them. In the third no cell has a reference, and the empty one in the middle must still take
    // a column, or q would slip into B. The fourth holds just spaces and an empty cell and is
    // dropped as blank.
    const std::string rows = "<row>" + is("A1", "A") + is("C1", "C") + "</row>" + "<row>" +
                             is("C2", "z") + is("A2", "x") + "</row>" +
                             "<row><c t=\"inlineStr\"><is><t>p</t></is></c><c/>"
                             "<c t=\"inlineStr\"><is><t>q</t></is></c></row>" +
                             "<row>" + is("A4", "   ") + "<c r=\"B4\"/></row>";
    EXPECT_EQ(read_xlsx(xlsx(sheet(rows))), (Rows{{"A", "", "C"}, {"x", "", "z"}, {"p", "", "q"}}));
}

TEST(FileXlsx, ReadsTheFirstSheetThroughTheWorkbook) {
    // The order of the sheet elements decides, not the order of the relationships or the number in
    // the part's name: Staff comes first and names rId7, although rId1 is listed first in the
    // relationships and leads to sheet1.
    const std::string wb = std::string("<workbook xmlns=\"") + MAIN +
                           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships\"><sheets><sheet name=\"Staff\" r:id=\"rId7\"/>"
                           "<sheet name=\"Other\" r:id=\"rId1\"/></sheets></workbook>";
    // The targets show both forms a package allows: relative to the xl folder, and from the root
    // of the archive with a leading slash. The slash has to come off before the second matches a
    // member name.
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId7\" Target=\"/xl/worksheets/sheet3.xml\"/></Relationships>";
    auto data = xlsx(sheet("<row>" + is("A1", "first") + "</row>"),
                     {{"xl/workbook.xml", wb},
                      {"xl/_rels/workbook.xml.rels", rels},
                      {"xl/worksheets/sheet3.xml", sheet("<row>" + is("A1", "staff") + "</row>")}});
    EXPECT_EQ(read_xlsx(data), (Rows{{"staff"}}));
}

TEST(FileXlsx, RefusesPastTheColumnAndRowLimits) {
    // IW is column 9 * 26 + 23 = 257, one past the limit. A text cell there is refused even though
    // its text is empty.
    EXPECT_EQ(refusal([] { read_xlsx(xlsx(sheet("<row>" + is("IW1", "") + "</row>"))); }),
              "The file has more than 256 columns.");
    // A cell with neither value nor text doesn't count towards the limit, so an empty cell far to
    // the right doesn't get the file refused.
    EXPECT_EQ(read_xlsx(xlsx(sheet("<row>" + is("A1", "a") + "<c r=\"IW1\"/></row>"))),
              (Rows{{"a"}}));
    std::string rows;
    // The first of the 2,003 rows is the header, which leaves 2,002 to count against the limit of
    // 2,000.
    for (int i = 0; i < 2003; ++i)
        rows += "<row>" + is("A" + std::to_string(i + 1), "r") + "</row>";
    // The second member may hold a sentence to refuse with. Without one the reader words its own
    // and writes the limit with a thousands separator.
    const Limits lim{2000, std::nullopt};
    EXPECT_EQ(refusal([&] { read_xlsx(xlsx(sheet(rows)), lim, DEFAULT_MAX_UNPACKED); }),
              "The file has more than 2,000 rows, more than Tallyworth reads at once.");
}

TEST(FileXlsx, RefusesBadWorkbooksWithOnePlainSentence) {
    // Index 3 has nothing to point to, because the archive gets no shared strings.
    const std::string bad_shared = sheet("<row><c t=\"s\"><v>3</v></c></row>");
    // The markup is well-formed and declares its entity, so a parser that accepted the document
    // type would read "aaaa" here. The reader has to refuse instead.
    const std::string doctype =
        "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY a \"aaaa\">]><worksheet xmlns=\"" +
        std::string(MAIN) +
        "\"><sheetData><row><c t=\"inlineStr\"><is><t>&a;</t></is></c>"
        "</row></sheetData></worksheet>";
    // The cases fail at different stages: looking up a shared string, reading a style index,
    // parsing the sheet, meeting a document type, and finding a worksheet at all. That they share
    // one sentence shows that errors from each stage end up in the reader's own words.
    const std::string cases[] = {
        xlsx(bad_shared),
        xlsx(sheet("<row><c s=\"x\"><v>1</v></c></row>")),
        xlsx(sheet("<row><c><v>1</v></row>")),
        xlsx(doctype),
        zip_memory::write({{"xl/other.xml", "<a/>"}}, zip_memory::Method::stored),
    };
    for (const auto& data : cases)
        EXPECT_EQ(refusal([&] { read_xlsx(data); }), UNREADABLE);
    // A number format without an id gets the workbook refused although its one cell is plain text
    // and names no style, so the style part is checked beyond what the cells use.
    const std::string no_id = styles("<numFmt formatCode=\"yyyy\"/>", "<xf numFmtId=\"0\"/>");
    EXPECT_EQ(
        refusal([&] {
            read_xlsx(xlsx(sheet("<row>" + is("A1", "a") + "</row>"), {{"xl/styles.xml", no_id}}));
        }),
        UNREADABLE);
}

// Workbooks of a few kilobytes that nest elements far deeper than any real part, or never close
// them: each is refused with the reader's sentence, never read into a stack's worth of nodes.
TEST(FileWorkbooks, RefuseElementsNestedTooDeep) {
    // what is printed when a check fails, since the packed bytes in data would tell a reader of
    // the test log nothing.
    const struct {
        const char* what;
        std::string name, data, sentence;
    } cases[] = {
        {"a cell 100,000 runs deep", "staff.xlsx", test::deep_xlsx(100000), UNREADABLE},
        {"a cell 20,000 runs deep", "staff.xlsx", test::deep_xlsx(20000), UNREADABLE},
        {"300,000 rows never closed", "staff.xlsx", test::unclosed_xlsx(300000), UNREADABLE},
        {"an .ods cell 150,000 spans deep", "staff.ods", test::deep_ods(150000), ODS_UNREADABLE},
        {"an .ods cell 20,000 spans deep", "staff.ods", test::deep_ods(20000), ODS_UNREADABLE},
    };
    for (const auto& c : cases) {
        // Checks the case rather than the reader: it means something only while the packed file is
        // small and the depth appears on unpacking.
        EXPECT_LT(c.data.size(), 8192u) << c.what;
        EXPECT_EQ(refusal([&] { read_table(c.name, c.data); }), c.sentence) << c.what;
    }
    // As deep as a real part goes, and more, still reads.
    EXPECT_EQ(read_table("staff.xlsx", test::deep_xlsx(200)).rows, (Rows{{"x"}}));
    // The one row is a data row. read_table has already taken off the header above it, as it has
    // for the .xlsx book.
    EXPECT_EQ(read_table("staff.ods", test::deep_ods(200)).rows, (Rows{{"x"}}));
}

// One shared text named by every cell is copied into each row the read gives: the rows of one
// read hold no more than the file may unpack to, however small it is packed.
TEST(FileWorkbooks, RefuseOneTextCopiedIntoEveryCell) {
    // 40 * 26 cells of 100,000 characters come to 104,000,000, about twice the 50,331,648 of 48
    // MiB. One cell alone stays under the bound of 131,072, so the refusal has to come from the
    // running sum over the cells.
    const std::string file = test::shared_copies_xlsx(40, 26, 100000);
    EXPECT_LT(file.size(), 8192u);
    EXPECT_EQ(refusal([&] { read_table("staff.xlsx", file); }),
              "The Excel file takes more than 48 MB once unpacked. Save only the list you need as "
              ".xlsx or CSV and try again."); // the 48 MiB of cell text a read may hold
    // A cell's text past the bound of a cell is refused by that bound, as in a text file.
    EXPECT_EQ(refusal([&] { read_table("staff.xlsx", test::shared_copies_xlsx(1, 1, 200000)); }),
              "The file has a cell of more than 131,072 characters.");
    // The same text in a few cells reads.
    const Table t = read_table("staff.xlsx", test::shared_copies_xlsx(3, 2, 1000));
    // Three rows in the sheet leave two below the header. ASSERT ends the test here if there are
    // fewer, before rows[1] is read.
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[1][1], std::string(1000, 'x'));
}

TEST(FileXlsx, CapsTheDeclaredUnpackedSizeBeforeReading) {
    const Limits lim{1000, std::nullopt};
    EXPECT_EQ(unpack_cap(lim, DEFAULT_MAX_UNPACKED), 53346304u); // 4 MiB + 1,000 × 48 KiB
    // 4,194,304 + 2,000 * 49,152 = 102,498,304, which is still below the default maximum.
    EXPECT_EQ(unpack_cap(Limits{2000, std::nullopt}, DEFAULT_MAX_UNPACKED), 102498304u);
    // 50,000 rows would allow more than 2.4 billion bytes, so the maximum of 100 MiB, 104,857,600,
    // takes over. With no row limit, as in the next check, that maximum applies by itself.
    EXPECT_EQ(unpack_cap(Limits{50000, std::nullopt}, DEFAULT_MAX_UNPACKED), 104857600u);
    EXPECT_EQ(unpack_cap(Limits{}, DEFAULT_MAX_UNPACKED), 104857600u);
    const std::string part =
        sheet("<row>" + is("A1", "a") + "</row><row>" + is("A2", "b") + "</row>");
    // Brings the unpacked sizes to exactly total: the sheet plus a member of zero bytes that holds
    // no part of the workbook. So the cap has to cover the sum of the members, not the sheet
    // alone. total must not be less than part.size(), or the unsigned subtraction wraps round to a
    // huge length.
    auto padded = [&](std::size_t total) {
        return xlsx(part, {{"pad.bin", std::string(total - part.size(), '\0')}});
    };
    // The cap itself is still allowed: this size reads, and one byte more is refused below.
    EXPECT_EQ(read_xlsx(padded(53346304), lim, DEFAULT_MAX_UNPACKED).size(), 2u);
    // The figure in the sentence is cut off after one decimal, not rounded: 50.875 shows as 50.8.
    EXPECT_EQ(
        refusal([&] { read_xlsx(padded(53346305), lim, DEFAULT_MAX_UNPACKED); }),
        "The Excel file takes more than 50.8 MB once unpacked. Save only the list you need as "
        ".xlsx or CSV and try again."); // 4 MiB + 1,000 x 48 KiB = 50.875 MiB
}

TEST(FileXlsx, RefusesAMemberLongerThanItDeclares) {
    std::string rows;
    // 5,000 rows are far more than the 100 bytes declared below, and also more than the row limit
    // passed to the reader. The sentence expected is the one for an unreadable file, so the false
    // length must be noticed before the row count refuses.
    for (int i = 0; i < 5000; ++i)
        rows += "<row>" + is("A" + std::to_string(i + 1), "r") + "</row>";
    // Stored rather than deflated, the sheet's bytes lie in the archive as they are. It is the
    // sole member, so its local header starts at offset 0.
    std::string data =
        zip_memory::write({{"xl/worksheets/sheet1.xml", sheet(rows)}}, zip_memory::Method::stored);
    // Declare the member 100 bytes long in both its local header and the directory.
    const std::string small = {'\x64', 0, 0, 0};
    // The unpacked size lies at offset 22 of a zip local header, low byte first, so 0x64 and three
    // zeros say 100. Four bytes replace four, so nothing else in the archive moves. The packed
    // size in front of it keeps its true value.
    data.replace(22, 4, small);
    // Finds the first directory entry by its signature. The unpacked size lies at offset 24 there,
    // two bytes further on than in the local header, because an entry has one more version field
    // in front.
    const auto central = data.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    data.replace(central + 24, 4, small);
    EXPECT_EQ(refusal([&] {
                  read_xlsx(data, Limits{2000, std::nullopt}, DEFAULT_MAX_UNPACKED);
              }),
              UNREADABLE);
}

// Declares the r prefix too, because a sheet names its part through r:id and a namespace-aware
// parser would reject the prefix undeclared.
std::string workbook_with(const std::string& sheets_xml) {
    return std::string("<workbook xmlns=\"") + MAIN +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<sheets>" +
           sheets_xml + "</sheets></workbook>";
}

// A target without a leading slash counts from the xl folder, so worksheets/sheet3.xml means the
// member xl/worksheets/sheet3.xml.
std::string rels_with(const std::string& relationships) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\">" +
           relationships + "</Relationships>";
}

// What each kind of cell, row, sheet and workbook gives, or how it is refused: every case is a
// workbook read by read_xlsx, or by read_table where the entry answers for an empty sheet.
TEST(FileXlsx, ReadsOrRefusesEachKindOfCellAndWorkbook) {
    const std::string no_header =
        "The file needs a header row (the column names) and at least one row below it.";
    // The order matters, as the row below picks styles by position: 0 to 7 are time formats,
    // built-in and custom, 8 has its letters in quotes, 9 is a date with a time and 10 a plain
    // date.
    const std::string time_styles =
        styles("<numFmt numFmtId=\"164\" formatCode=\"h:mm\"/>"
               "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
               "<numFmt numFmtId=\"166\" formatCode=\"&quot;Year &quot;0\"/>",
               "<xf numFmtId=\"18\"/><xf numFmtId=\"19\"/><xf numFmtId=\"21\"/>"
               "<xf numFmtId=\"45\"/><xf numFmtId=\"46\"/><xf numFmtId=\"47\"/>"
               "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
               "<xf numFmtId=\"22\"/><xf numFmtId=\"14\"/>");
    std::string time_row = "<row>";
    // 0.75 of a day is 18 hours, so each of the eight time styles must give 18:00:00, whatever
    // pattern the format itself would show.
    for (int i = 0; i < 8; ++i)
        time_row += "<c s=\"" + std::to_string(i) + "\"><v>0.75</v></c>";
    // 2026 in style 8 stays a number, and 45000.5 in style 9 is noon on 2023-03-15. Text that is
    // no number passes through unchanged even in a date style, and an empty s counts as no style
    // at all, unlike s="x", which is refused on a cell with a value.
    time_row += "<c s=\"8\"><v>2026</v></c><c s=\"9\"><v>45000.5</v></c>"
                "<c s=\"10\"><v>abc</v></c><c s=\"\"><v>7</v></c></row>";
    // sheet3 and sheet1 hold different words, so the text that comes back tells which part was
    // read.
    const std::string sheet3 = sheet("<row>" + is("A1", "third") + "</row>");
    const std::string first = sheet("<row>" + is("A1", "first") + "</row>");
    const std::string to_sheet3 = rels_with("<Relationship Id=\"rId3\" Target=\"worksheets/"
                                            "sheet3.xml\"/>");
    // Its one sheet asks for rId3, and what lies beside it decides the result. A full chain gives
    // "third". Missing relationships or a relationship without a target fall back to sheet1 and
    // give "first". A target that names no member is refused, with no fallback.
    const std::string wb3 = workbook_with("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId3\"/>");
    // Well-formed, but without sheetData: reading it succeeds and finds no rows.
    const std::string chart = std::string("<chartsheet xmlns=\"") + MAIN +
                              "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                              "</chartsheet>";
    // An empty refusal means that the read must succeed and give rows; otherwise rows isn't looked
    // at. The rows come straight from read_xlsx, so they include the header line.
    const struct {
        const char* what;
        std::string data;
        Rows rows;
        std::string refusal;
        // Set where the sheet can be read but yields no rows, since the sentence about the missing
        // header row comes from read_table. The default lets the other entries leave it out.
        bool through_table = false;
    } cases[] = {
        {"a formula's stored result, none without one, text of type d and str",
         xlsx(sheet("<row><c r=\"A1\"><f>1+2</f><v>3</v></c><c r=\"B1\"><f>A1*2</f></c>"
                    "<c r=\"C1\" t=\"d\"><v>2026-03-15T08:30:00</v></c>"
                    "<c r=\"D1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>")),
         {{"3", "", "2026-03-15 08:30:00", "ab"}},
         ""},
        {"numbers digit for digit, exponent forms kept",
         xlsx(sheet("<row><c><v>0.30000000000000004</v></c><c><v>12345678901234567</v></c>"
                    "<c><v>1E-3</v></c><c><v>-0</v></c></row>")),
         {{"0.30000000000000004", "12345678901234567", "1E-3", "-0"}},
         ""},
        {"times of day in time styles read as times; quoted letters are no date",
         xlsx(sheet(time_row), {{"xl/styles.xml", time_styles}}),
         {{"18:00:00", "18:00:00", "18:00:00", "18:00:00", "18:00:00", "18:00:00", "18:00:00",
           "18:00:00", "2026", "2023-03-15 12:00:00", "abc", "7"}},
         ""},
        {"booleans: only 1 is TRUE",
         xlsx(sheet("<row><c t=\"b\"><v>1</v></c><c t=\"b\"><v>true</v></c><c t=\"b\"><v>0</v>"
                    "</c></row>")),
         {{"TRUE", "FALSE", "FALSE"}},
         ""},
        {"cells without a reference follow the one before; a $ reference reads its letters",
         xlsx(sheet("<row>" + is("C1", "c") +
                    "<c t=\"inlineStr\"><is><t>d</t></is></c>"
                    "<c r=\"$F$1\" t=\"inlineStr\"><is><t>f</t></is></c></row>")),
         {{"", "", "c", "d", "", "f"}},
         ""},
        {"a merged area's text is in its first cell only",
         xlsx(std::string("<worksheet xmlns=\"") + MAIN + "\"><sheetData><row>" + is("A1", "Name") +
              "<c r=\"B1\"/></row><row>" + is("A2", "Ann") + is("B2", "Lee") +
              "</row></sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"
              "</worksheet>"),
         {{"Name"}, {"Ann", "Lee"}},
         ""},
        {"hidden rows and columns and a hidden first sheet are read, later sheets never",
         xlsx(std::string("<worksheet xmlns=\"") + MAIN +
                  "\"><cols><col min=\"2\" max=\"2\" hidden=\"1\"/></cols><sheetData>"
                  "<row hidden=\"1\">" +
                  is("A1", "a") + is("B1", "b") + "</row></sheetData></worksheet>",
              {{"xl/workbook.xml",
                workbook_with("<sheet name=\"H\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/>"
                              "<sheet name=\"T\" sheetId=\"2\" r:id=\"rId3\"/>")},
               {"xl/_rels/workbook.xml.rels",
                rels_with("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                          "<Relationship Id=\"rId3\" Target=\"worksheets/sheet3.xml\"/>")},
               {"xl/worksheets/sheet3.xml", sheet3}}),
         {{"a", "b"}},
         ""},
        {"the first sheet stored as sheet3",
         xlsx(first, {{"xl/workbook.xml", wb3},
                      {"xl/_rels/workbook.xml.rels", to_sheet3},
                      {"xl/worksheets/sheet3.xml", sheet3}}),
         {{"third"}},
         ""},
        {"a workbook part that is not well-formed leaves sheet1",
         xlsx(first, {{"xl/workbook.xml", "<workbook><sheets>"},
                      {"xl/_rels/workbook.xml.rels", to_sheet3},
                      {"xl/worksheets/sheet3.xml", sheet3}}),
         {{"first"}},
         ""},
        {"a workbook without its relationships leaves sheet1",
         xlsx(first, {{"xl/workbook.xml", wb3}, {"xl/worksheets/sheet3.xml", sheet3}}),
         {{"first"}},
         ""},
        {"a relationship without a target ends the search",
         xlsx(first, {{"xl/workbook.xml", wb3},
                      {"xl/_rels/workbook.xml.rels",
                       rels_with("<Relationship Id=\"rId3\"/>"
                                 "<Relationship Id=\"rId3\" Target=\"worksheets/sheet3.xml\"/>")},
                      {"xl/worksheets/sheet3.xml", sheet3}}),
         {{"first"}},
         ""},
        {"a relationship to no member",
         xlsx(first, {{"xl/workbook.xml", wb3}, {"xl/_rels/workbook.xml.rels", to_sheet3}}),
         {},
         UNREADABLE},
        {"a zip of CSV files",
         zip_memory::write({{"staff.csv", "Name\nAnn\n"}, {"more.csv", "a,b\n"}},
                           zip_memory::Method::deflated),
         {},
         UNREADABLE},
        {"a shared string without the shared strings",
         xlsx(sheet("<row><c t=\"s\"><v>0</v></c></row>")),
         {},
         UNREADABLE},
        {"a shared-string index below zero",
         xlsx(sheet("<row><c t=\"s\"><v>-1</v></c></row>"),
              {{"xl/sharedStrings.xml",
                std::string("<sst xmlns=\"") + MAIN + "\"><si><t>a</t></si></sst>"}}),
         {},
         UNREADABLE},
        {"a style that is no whole number on a cell without a value is never read",
         xlsx(sheet("<row>" + is("A1", "a") + "<c s=\"x\"/></row>")),
         {{"a"}},
         ""},
        {"a first sheet that is a chart sheet has no rows",
         xlsx(first, {{"xl/workbook.xml", wb3},
                      {"xl/_rels/workbook.xml.rels",
                       rels_with("<Relationship Id=\"rId3\" Target=\"chartsheets/sheet1.xml\"/>")},
                      {"xl/chartsheets/sheet1.xml", chart}}),
         {},
         no_header,
         true},
        {"the strict variant's names match nothing",
         xlsx("<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><sheetData>"
              "<row><c t=\"inlineStr\"><is><t>Name</t></is></c></row><row><c t=\"inlineStr\">"
              "<is><t>Ann</t></is></c></row></sheetData></worksheet>"),
         {},
         no_header,
         true},
    };
    for (const auto& c : cases) {
        // Adds the case's name to each failure below, which would otherwise show just the line in
        // this loop.
        SCOPED_TRACE(c.what);
        // Has to be tested first: these cases carry a refusal as well, and the next branch would
        // send them to read_xlsx.
        if (c.through_table)
            EXPECT_EQ(refusal([&] { read_table("staff.xlsx", c.data); }), c.refusal);
        else if (!c.refusal.empty())
            EXPECT_EQ(refusal([&] { read_xlsx(c.data); }), c.refusal);
        else
            EXPECT_EQ(read_xlsx(c.data), c.rows);
    }
}

// Which built-in number formats show a date: a number styled with one of them reads as its
// date, with any other as the number it stores.
TEST(FileXlsx, TellsTheBuiltInDateFormatsByTheirNumbers) {
    // Times are among these too, such as 18 to 21 and 45 to 47. The value used below is a whole
    // number of days, so they also give the bare date, without 00:00:00.
    const std::set<int> dates = {14, 15, 16, 17, 18, 19, 20, 21, 22,
                                 27, 30, 36, 45, 46, 47, 50, 57};
    std::string xfs, row = "<row>";
    Row expected;
    // Style n uses format n, so the cell with s="n" tests just that id. The list of custom formats
    // stays empty, which leaves the reader nothing but the ids to go by.
    for (int id = 0; id <= 60; ++id) {
        xfs += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
        row += "<c s=\"" + std::to_string(id) + "\"><v>45000</v></c>";
        expected.push_back(dates.count(id) ? "2023-03-15" : "45000");
    }
    row += "</row>";
    EXPECT_EQ(read_xlsx(xlsx(sheet(row), {{"xl/styles.xml", styles("", xfs)}})), (Rows{expected}));
}

// The workbook part is parsed whole only while it declares 5 MiB or less; a larger one is taken
// for missing, and sheet1 is read.
TEST(FileXlsx, ReadsTheWorkbookPartOnlyUpToFiveMebibytes) {
    // Leads to sheet3, so "third" shows that this part was used and "first" that it was taken for
    // missing.
    const std::string wb = std::string("<workbook xmlns=\"") + MAIN +
                           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships\"><sheets><sheet name=\"S\" r:id=\"rId3\"/></sheets>"
                           "</workbook>";
    // The padding is spaces after the closing tag, where XML allows white space, so the part stays
    // well-formed at either size. size must be at least wb.size(), or the subtraction wraps round.
    auto book = [&](std::size_t size) {
        return xlsx(sheet("<row>" + is("A1", "first") + "</row>"),
                    {{"xl/workbook.xml", wb + std::string(size - wb.size(), ' ')},
                     {"xl/_rels/workbook.xml.rels",
                      rels_with("<Relationship Id=\"rId3\" Target=\"worksheets/sheet3.xml\"/>")},
                     {"xl/worksheets/sheet3.xml", sheet("<row>" + is("A1", "third") + "</row>")}});
    };
    // 5 * 1,048,576 = 5,242,880 is the last size that is used. One byte more leads to sheet1, not
    // to a refusal.
    EXPECT_EQ(read_xlsx(book(5242880)), (Rows{{"third"}}));
    EXPECT_EQ(read_xlsx(book(5242881)), (Rows{{"first"}}));
}

// The row limit counts the rows kept below the header while the sheet is read.
TEST(FileXlsx, RefusesTheRowPastTheLimitAsItIsRead) {
    // An empty row follows each data row, so 2,000 data rows make 4,001 row elements with the
    // header. That they still read shows that dropped rows don't use up the limit.
    auto book = [](int data_rows) {
        std::string rows = "<row>" + is("A1", "Name") + "</row>";
        for (int i = 0; i < data_rows; ++i)
            rows += "<row><c t=\"inlineStr\"><is><t>r</t></is></c></row><row/>";
        return xlsx(sheet(rows));
    };
    const Limits lim{2000, std::nullopt};
    EXPECT_EQ(read_xlsx(book(2000), lim, DEFAULT_MAX_UNPACKED).size(), 2001u);
    EXPECT_EQ(refusal([&] { read_xlsx(book(2001), lim, DEFAULT_MAX_UNPACKED); }),
              "The file has more than 2,000 rows, more than Tallyworth reads at once.");
    // A sentence given in Limits takes the place of the one the reader would word itself.
    EXPECT_EQ(refusal([&] {
                  read_xlsx(book(2001), Limits{2000, "Too many."}, 1 << 30);
              }),
              "Too many.");
}

// A long cell and many rows cost time in proportion to the sheet, and a small file can't make
// the reader hold millions of elements at once.
TEST(FileXlsx, LongCellsManyRowsAndManyElementsStayWithinBounds) {
    // Below the bound of 131,072 for one cell, so it is long but still allowed.
    const std::string cell(100000, 'x');
    const std::string shared =
        std::string("<sst xmlns=\"") + MAIN + "\"><si><t>" + cell + "</t></si></sst>";
    std::string rows = "<row>" + is("A1", "Name") + is("B1", "Notes") + "</row>";
    // 2,000 data rows are as many as read_table accepts when it is given no limits. The last one,
    // with i = 1999, holds the 1999.5 checked below.
    for (int i = 0; i < 2000; ++i)
        rows += "<row>" + is("A" + std::to_string(i + 2), "Ann Lee") + "<c r=\"B" +
                std::to_string(i + 2) + "\"><v>" + std::to_string(i) + ".5</v></c></row>";
    const auto start = std::chrono::steady_clock::now();
    Table t = read_table("staff.xlsx", xlsx(sheet("<row>" + is("A1", "Notes") +
                                                  "</row><row><c t=\"s\"><v>0</v>"
                                                  "</c></row>"),
                                            {{"xl/sharedStrings.xml", shared}}));
    EXPECT_EQ(t.rows, (Rows{{cell}}));
    t = read_table("staff.xlsx", xlsx(sheet("<row>" + is("A1", "Notes") + "</row><row>" +
                                            is("A2", cell) + "</row>")));
    EXPECT_EQ(t.rows, (Rows{{cell}}));
    t = read_table("staff.xlsx", xlsx(sheet(rows)));
    EXPECT_EQ(t.rows.size(), 2000u);
    EXPECT_EQ(t.rows.back(), (Row{"Ann Lee", "1999.5"}));
    // One clock covers all three reads: the long text as a shared string, the same text inline,
    // and the many rows. Work that grew with the square of the cell or row count is what this
    // bound is there to catch.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20);

    // 300,000 empty elements in one cell, or in one row, pack to a few kilobytes.
    const std::string many = test::repeated("<x/>", 300000);
    // The elements stand inside a cell in the first part and directly under the row in the second,
    // where they are no cells at all. At four bytes each they unpack to only 1.2 MB, far below the
    // size limits, so their number has to be what refuses the file. The list keeps both strings
    // alive until the loop ends.
    for (const std::string& part :
         {sheet("<row>" + is("A1", "Name") + "</row><row><c t=\"inlineStr\"><is>" + many +
                "<t>x</t></is></c></row>"),
          sheet("<row>" + is("A1", "Name") + "</row><row>" + many + is("A2", "x") + "</row>")}) {
        const std::string file = xlsx(part);
        EXPECT_LT(file.size(), 8192u);
        EXPECT_EQ(refusal([&] { read_table("staff.xlsx", file); }), UNREADABLE);
    }
    // As many as a real cell holds read.
    EXPECT_EQ(read_table("staff.xlsx",
                         xlsx(sheet("<row>" + is("A1", "Name") + "</row><row>" +
                                    test::repeated("<x/>", 10000) + is("A2", "x") + "</row>")))
                  .rows,
              (Rows{{"x"}}));
}

// ---- OpenDocument ----

std::string ods(const std::string& tables) {
    // tables goes in as it is. An empty string therefore makes a spreadsheet without a table,
    // which is how the refusal for a file with no sheet is reached.
    const std::string content =
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet>" +
        tables + "</office:spreadsheet></office:body></office:document-content>";
    // read_table takes a zip with content.xml and no xl/ part for OpenDocument, even if the file
    // is named .xlsx.
    return zip_memory::write(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}},
        zip_memory::Method::deflated);
}

// attrs is put right behind the tag name, so it must begin with a space. text is the displayed
// text, which may differ from the value stored in the attributes.
std::string tcell(const std::string& text, const std::string& attrs = "") {
    return "<table:table-cell" + attrs + "><text:p>" + text + "</text:p></table:table-cell>";
}

// Holds a place in its row: a blank column if a value follows, nothing at the end of the row.
const std::string EMPTY = "<table:table-cell/>";

std::string table(const std::string& rows) {
    return "<table:table table:name=\"S\">" + rows + "</table:table>";
}

TEST(FileOds, CountsRepeatedRunsAndStoresOnlyValues) {
    // The large counts all stand on cells without a value. The first row spans 3 + 1,021 = 1,024
    // columns, more than the 256 allowed, but the blanks after C are dropped; the two between A
    // and B stay because B follows. The last count has 23 digits and doesn't fit in 64 bits, yet
    // on an empty cell it must neither wrap round nor be refused.
    const std::string rows =
        "<table:table-row>" + tcell("A") + tcell("B") + tcell("C") +
        "<table:table-cell table:number-columns-repeated=\"1021\"/></table:table-row>"
        "<table:table-row>" +
        EMPTY + tcell("A") + "<table:table-cell table:number-columns-repeated=\"2\"/>" +
        tcell("B") +
        "</table:table-row>"
        "<table:table-row table:number-rows-repeated=\"99999\">" +
        EMPTY +
        "</table:table-row>"
        "<table:table-header-rows><table:table-row table:number-rows-repeated=\"2\">" +
        tcell("x", " table:number-columns-repeated=\"3\"") +
        "</table:table-row></table:table-header-rows>"
        "<table:table-row><table:covered-table-cell/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
        "table:number-columns-repeated=\"99999999999999999999999\"/></table:table-row>";
    // The row inside the header group is read like the others and comes twice. The row with
    // nothing but a covered cell gives no row, and the second table isn't read.
    EXPECT_EQ(read_ods(ods(table(rows) +
                           table("<table:table-row>" + tcell("second") + "</table:table-row>")),
                       Limits{}, DEFAULT_MAX_UNPACKED),
              (Rows{{"A", "B", "C"}, {"", "A", "", "", "B"}, {"x", "x", "x"}, {"x", "x", "x"}}));
}

TEST(FileOds, TextOfEachValueType) {
    const std::string o = " office:value-type=";
    // The stored value wins over the displayed text, so "1,234.50 $" reads as 1234.5 and "15%" as
    // 0.15. A date at midnight loses its time, down to the fraction of a second, while 08:30 is
    // kept.
    const std::string rows =
        "<table:table-row>" + tcell("1,234.50 $", o + "\"currency\" office:value=\"1234.5\"") +
        tcell("15%", o + "\"percentage\" office:value=\"0.15\"") +
        tcell("x", o + "\"date\" office:date-value=\"2026-03-15T00:00:00.000\"") +
        tcell("x", o + "\"date\" office:date-value=\"2026-03-15T08:30:00\"") +
        tcell("x", o + "\"boolean\" office:boolean-value=\"true\"") +
        "<table:table-cell><text:p> Ann<text:s/>Lee <text:span>Jr</text:span></text:p>"
        "<text:p>two</text:p><office:annotation><text:p>note</text:p></office:annotation>"
        "</table:table-cell>" +
        tcell("08:30", o + "\"time\" office:time-value=\"PT08H30M\"") + "</table:table-row>";
    // In the untyped cell the leading space is trimmed, text:s adds nothing, so Ann and Lee close
    // up, the span's text is joined on, the second paragraph follows a line feed, and the
    // annotation is left out.
    EXPECT_EQ(read_ods(ods(table(rows)), Limits{}, DEFAULT_MAX_UNPACKED),
              (Rows{{"1234.5", "0.15", "2026-03-15", "2026-03-15 08:30:00", "TRUE",
                     "AnnLee Jr\ntwo", "08:30:00"}}));
}

TEST(FileOds, RefusesPastItsLimits) {
    // Blank columns do count once a value stands behind them: "late" would be column 257.
    EXPECT_EQ(refusal([] {
                  read_ods(ods(table("<table:table-row><table:table-cell "
                                     "table:number-columns-repeated=\"256\"/>" +
                                     tcell("late") + "</table:table-row>")),
                           Limits{}, DEFAULT_MAX_UNPACKED);
              }),
              "The file has more than 256 columns.");
    // The 10,000 blank columns have nothing after them and pass. The repeated row holds a value,
    // so each of its copies counts as a row.
    EXPECT_EQ(refusal([] {
                  read_ods(ods(table("<table:table-row><table:table-cell "
                                     "table:number-columns-repeated=\"10000\"/></table:table-row>"
                                     "<table:table-row table:number-rows-repeated=\"10000\">" +
                                     tcell("r") + "</table:table-row>")),
                           Limits{2000, std::nullopt}, DEFAULT_MAX_UNPACKED);
              }),
              "The file has more than 2,000 rows, more than Tallyworth reads at once.");
    // Without a row limit a repeated row still can't give more rows than a read may hold.
    EXPECT_EQ(
        refusal([] {
            // The file stores a single letter, so the refusal can't come from its unpacked size.
            // It has to come from adding up the copies as the rows are made.
            read_ods(ods(table("<table:table-row table:number-rows-repeated=\"99999999999\">" +
                               tcell("r") + "</table:table-row>")),
                     Limits{}, DEFAULT_MAX_UNPACKED);
        }),
        // The 48 MiB of cell text a read may hold.
        "The OpenDocument file takes more than 48 MB once unpacked. Save only the list you need "
        "as .xlsx or CSV and try again.");
    EXPECT_EQ(refusal([] { read_ods(ods(""), Limits{}, DEFAULT_MAX_UNPACKED); }),
              "The OpenDocument file has no sheet.");
    // A repeat count that is no number gets the file refused; it isn't taken for 1.
    EXPECT_EQ(refusal([] {
                  read_ods(ods(table("<table:table-row table:number-rows-repeated=\"two\">" +
                                     tcell("a") + "</table:table-row>")),
                           Limits{}, DEFAULT_MAX_UNPACKED);
              }),
              ODS_UNREADABLE);
    // No document type, so no entity, is ever read: an external one would read a local file.
    const std::string outside =
        zip_memory::write({{"content.xml", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e SYSTEM "
                                           "\"file:///etc/passwd\">]><d>&e;</d>"}},
                          zip_memory::Method::deflated);
    EXPECT_EQ(refusal([&] { read_ods(outside, Limits{}, DEFAULT_MAX_UNPACKED); }), ODS_UNREADABLE);
    // kind names the reader that read_table chose.
    EXPECT_EQ(read_table("staff.ods", ods(table("<table:table-row>" + tcell("Name") +
                                                "</table:table-row><table:table-row>" +
                                                tcell("Ann") + "</table:table-row>")))
                  .kind,
              "ods");
}

// A long cell and many rows cost time in proportion to the sheet, as in the .xlsx reader.
TEST(FileOds, LongCellsAndManyRowsReadInTime) {
    const std::string cell(100000, 'x');
    std::string rows = "<table:table-row>" + tcell("Name") + tcell("Rate") + "</table:table-row>";
    for (int i = 0; i < 2000; ++i)
        rows += "<table:table-row>" + tcell("Ann Lee") +
                tcell("12.5", " office:value-type=\"float\" office:value=\"12.5\"") +
                "</table:table-row>";
    const auto start = std::chrono::steady_clock::now();
    Table t = read_table("staff.ods", ods(table("<table:table-row>" + tcell("Notes") +
                                                "</table:table-row><table:table-row>" +
                                                tcell(cell) + "</table:table-row>")));
    EXPECT_EQ(t.rows, (Rows{{cell}}));
    t = read_table("staff.ods", ods(table(rows)));
    EXPECT_EQ(t.rows.size(), 2000u);
    EXPECT_EQ(t.rows.back(), (Row{"Ann Lee", "12.5"}));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20);
}

// ---- dBase ----

struct DbfField {
    // Must stay under 12 characters: dbf() writes it at the start of a 32-byte block and then puts
    // the type at byte 11.
    std::string name;
    char type;
    unsigned char length;
    // In a field of type C this is the high byte of the length instead: length 0x2C with decimals
    // 1 means 44 + 256 = 300 bytes.
    unsigned char decimals = 0;
};

// Low byte first, as a dBase header stores its numbers. The braced list makes a string of two
// bytes even when one is zero. v must fit in 16 bits, since the bits above them are lost.
std::string le16(unsigned v) {
    return {char(v & 0xFF), char(v >> 8)};
}
std::string le32(unsigned v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// Lays out the header, 32 bytes for each field, the terminator and the records. Each record string
// must bring its own first byte, a space for a live record or * for a deleted one. count and
// record_len replace the true figures when they aren't negative, so a test can write a header that
// disagrees with its fields or records.
std::string dbf(unsigned char version, const std::vector<DbfField>& fields,
                const std::vector<std::string>& records, unsigned char driver = 0, int count = -1,
                int record_len = -1, char terminator = '\x0D') {
    // Starts at 1 for the flag byte in front of the fields, so two text fields of one byte each
    // make records of 3 bytes.
    std::size_t rl = 1;
    for (const auto& f : fields)
        rl += f.length + (f.type == 'C' ? 256u * f.decimals : 0u);
    if (record_len >= 0)
        rl = std::size_t(record_len);
    // The last byte is the terminator: one field gives 32 + 32 + 1 = 65.
    const unsigned header_len = unsigned(32 + 32 * fields.size() + 1);
    std::string out(32, '\0');
    out[0] = char(version);
    // Each replace puts in as many bytes as it takes out, so the header stays 32 bytes long and
    // the later offsets still hold.
    out.replace(4, 4, le32(count >= 0 ? unsigned(count) : unsigned(records.size())));
    out.replace(8, 2, le16(header_len));
    out.replace(10, 2, le16(unsigned(rl)));
    // With 0 here the version byte decides the code page; a mark such as 0x57 overrides it, as
    // ChoosesTheCodePage shows.
    out[29] = char(driver);
    for (const auto& f : fields) {
        std::string d(32, '\0');
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d[16] = char(f.length);
        d[17] = char(f.decimals);
        out += d;
    }
    out += terminator;
    for (const auto& r : records) {
        std::string rec = r;
        // A short record is filled up with spaces and a longer one is cut, so each takes exactly
        // the length written in the header.
        rec.resize(rl, ' ');
        out += rec;
    }
    return out;
}

TEST(FileDbf, RecognisesATableByItsHeader) {
    // The header takes 65 bytes and the one record 11, 76 in all. The copies below each change one
    // thing in this table.
    const std::string good = dbf(0x03, {{"NAME", 'C', 10}}, {" Ann"});
    EXPECT_TRUE(looks_like_dbf(good));
    std::string wrong_version = good, short_header = good, long_header = good, tiny = good;
    // After the unknown version come a header length of 64, one byte too short for a field and the
    // terminator; a header length of 77, past the end of the file; and a record length of 1, which
    // leaves room for the flag byte and no data.
    wrong_version[0] = '\x8C';
    short_header.replace(8, 2, le16(64));
    long_header.replace(8, 2, le16(unsigned(good.size() + 1)));
    tiny.replace(10, 2, le16(1));
    // Cut to 64 bytes, the file ends before the 65 bytes of header that it declares.
    for (const auto& bad : {good.substr(0, 64), wrong_version, short_header, long_header, tiny}) {
        EXPECT_FALSE(looks_like_dbf(bad));
        std::vector<std::string> notes;
        EXPECT_EQ(refusal([&] { read_dbf(bad, Limits{}, notes); }),
                  "This file isn't a dBase (.dbf) table Tallyworth recognizes. " + HELP);
    }
    // A .dat table is read as dBase; the same bytes named .csv go to the text reader.
    const std::string table = dbf(0x03, {{"NAME", 'C', 10}}, {" Ann", " Bo"});
    EXPECT_EQ(read_table("emp.dat", table).kind, "dbf");
    // Checks only that the text reader refuses; the exact sentence is compared in the last test.
    EXPECT_NE(refusal([&] { read_table("emp.csv", table); }), "(no refusal)");
}

TEST(FileDbf, ReadsEachFieldKindAsText) {
    // A type Y field is a 64-bit whole number of ten-thousandths, low half first, so 125000 means
    // 12.5.
    std::string currency = le32(125000) + le32(0);
    const std::vector<DbfField> fields = {{"NAME", 'C', 6},   {"HIRED", 'D', 8},
                                          {"ACTIVE", 'L', 1}, {"RATE", 'N', 8, 2},
                                          {"PAY", 'Y', 8},    {"COUNT", 'I', 4}};
    // The pieces must fill the fields exactly, 1 + 6 + 8 + 1 + 8 + 8 + 4 = 36 bytes with the flag
    // byte. One byte too many or too few would shift each field after it.
    const std::string rec =
        std::string(" Ann   ") + "20260315" + "T" + "   12.50" + currency + le32(unsigned(-7));
    // A date that can't be read is kept as its text, while "?" and a blank number give empty
    // cells. Eight zero bytes in the currency field are a real value and give 0, not a blank.
    const std::string bad =
        std::string(" Bo    ") + "2026AB15" + "?" + "        " + std::string(8, '\0') + le32(3);
    std::vector<std::string> notes;
    auto rows = read_dbf(dbf(0x30, fields, {rec, bad}), Limits{}, notes);
    EXPECT_EQ(rows, (Rows{{"NAME", "HIRED", "ACTIVE", "RATE", "PAY", "COUNT"},
                          {"Ann", "2026-03-15", "Y", "12.5", "12.5", "-7"},
                          {"Bo", "2026AB15", "", "", "0", "3"}}));
    EXPECT_TRUE(notes.empty());
}

TEST(FileDbf, ChoosesTheCodePage) {
    const std::vector<DbfField> f = {{"NAME", 'C', 4}};
    std::vector<std::string> notes;
    // Byte 0x82 is an accented e in the DOS code pages 437 and 850 but a low quotation mark in
    // Windows-1252, so the UTF-8 that comes back shows which table was used: DOS for version 0x03,
    // Windows for 0x30.
    EXPECT_EQ(read_dbf(dbf(0x03, f, {" Jos\x82"}), Limits{}, notes)[1][0], "Jos\xC3\xA9");
    EXPECT_EQ(read_dbf(dbf(0x30, f, {" Jos\x82"}), Limits{}, notes)[1][0], "Jos\xE2\x80\x9A");
    // 0x57 marks Windows-1252 and wins over what version 0x03 would give by itself.
    EXPECT_EQ(read_dbf(dbf(0x03, f, {" Jos\x82"}, 0x57), Limits{}, notes)[1][0], "Jos\xE2\x80\x9A");
}

TEST(FileDbf, ReadsTheLayoutItsHeaderGives) {
    std::vector<std::string> notes;
    // A character field of 0x2C + 256 * 1 bytes.
    auto rows = read_dbf(
        dbf(0x03, {{"LONG", 'C', 0x2C, 1}, {"X", 'C', 1}}, {" " + std::string(300, 'a') + "b"}),
        Limits{}, notes);
    EXPECT_EQ(rows[1], (Row{std::string(300, 'a'), "b"}));
    // A field list closed by a line feed in place of the usual carriage return must still give
    // both columns.
    rows = read_dbf(dbf(0x03, {{"A", 'C', 1}, {"B", 'C', 1}}, {" xy"}, 0, -1, -1, '\x0A'), Limits{},
                    notes);
    EXPECT_EQ(rows, (Rows{{"A", "B"}, {"x", "y"}}));
    // Visual FoxPro's null flags take bytes but give no column.
    rows = read_dbf(dbf(0x30, {{"A", 'C', 1}, {"_NullFlags", '0', 1}, {"B", 'C', 1}}, {" x\x01y"}),
                    Limits{}, notes);
    EXPECT_EQ(rows, (Rows{{"A", "B"}, {"x", "y"}}));
    // 257 fields are refused and, after the pop_back, 256 are read. The tables have no records, so
    // the limit is applied to the field list and the second read gives the header row alone.
    std::vector<DbfField> many(257, {"F", 'C', 1});
    EXPECT_EQ(refusal([&] { read_dbf(dbf(0x03, many, {}), Limits{}, notes); }),
              "The file has more than 256 columns.");
    many.pop_back();
    EXPECT_EQ(read_dbf(dbf(0x03, many, {}), Limits{}, notes)[0].size(), 256u);
    const std::vector<DbfField> thirty = {{"A", 'C', 30}};
    // A field of 30 bytes needs records of 31 with the flag byte. At 30 the field would run into
    // the next record, so the table is refused; 31, checked next, fits exactly.
    EXPECT_EQ(refusal([&] { read_dbf(dbf(0x03, thirty, {}, 0, -1, 30), Limits{}, notes); }),
              "The dBase (.dbf) file's column list doesn't fit its records; the file may be "
              "damaged. Copy it again from the old program's folder. " +
                  HELP);
    EXPECT_NO_THROW(read_dbf(dbf(0x03, thirty, {}, 0, -1, 31), Limits{}, notes));
}

TEST(FileDbf, CountsRecordsAndSaysWhatItLeftOut) {
    const std::vector<DbfField> f = {
        {"NAME", 'C', 3}, {"NOTES", 'M', 10}, {"PHOTO", 'G', 10}, {"ODD", 'Z', 2}};
    const std::vector<std::string> five = {" a", " b", " c", " d", " e"};
    // Each pair holds the count written in the header and the rows expected from the five records
    // present. A count of 0 still gives all five, 10 ends with the file, and 3 stops early. The
    // first entry is spelled out as a pair so that the type of the whole list can be worked out
    // from it.
    for (const auto& [count, want] : {std::pair{0, 5u}, {10, 5u}, {3, 3u}}) {
        std::vector<std::string> notes;
        // The 1 taken off is the header row.
        EXPECT_EQ(read_dbf(dbf(0x8B, f, five, 0, count), Limits{}, notes).size() - 1, want);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0], "The columns NOTES, PHOTO are memo (long text) columns. Their text is "
                            "kept in a separate .DBT or .FPT file that isn't uploaded, so they are "
                            "left blank. Pay amounts and dates are never memo columns.");
        EXPECT_EQ(notes[1], "The columns ODD hold a kind of dBase value Tallyworth doesn't read, "
                            "so they are left blank.");
    }
    std::vector<std::string> notes;
    // Only a comes through. *b is counted as deleted, #c gives neither a row nor a note, and d
    // stands behind 0x1A, the dBase end-of-file mark, so it isn't read.
    auto rows =
        read_dbf(dbf(0x03, {{"N", 'C', 1}}, {" a", "*b", "#c", "\x1A", " d"}), Limits{}, notes);
    EXPECT_EQ(rows, (Rows{{"N"}, {"a"}}));
    EXPECT_EQ(notes, std::vector<std::string>{
                         "1 record marked as deleted in the old program was left out."});
    notes.clear();
    // A table with nothing but deleted records isn't refused; it gives a note, here in the plural.
    read_dbf(dbf(0x03, {{"N", 'C', 1}}, {"*a", "*b", "*c"}), Limits{}, notes);
    EXPECT_EQ(notes, std::vector<std::string>{
                         "3 records marked as deleted in the old program were left out."});
    // A type B column is a memo in dBase IV, a number in Visual FoxPro.
    notes.clear();
    // These bytes are 2.0 as a little-endian double, with the high byte 0x40 last. The length has
    // to be passed, because a string made from the bare literal would end at its first zero byte.
    const std::string two = std::string("\0\0\0\0\0\0\0\x40", 8);
    EXPECT_EQ(read_dbf(dbf(0x30, {{"B", 'B', 8}}, {" " + two}), Limits{}, notes)[1][0], "2");
    EXPECT_EQ(read_dbf(dbf(0x8B, {{"B", 'B', 8}}, {" " + two}), Limits{}, notes)[1][0], "");
    std::vector<std::string> many(5, " a");
    EXPECT_EQ(refusal([&] {
                  read_dbf(dbf(0x03, {{"N", 'C', 1}}, many), Limits{3, std::nullopt}, notes);
              }),
              "The file has more than 3 rows, more than Tallyworth reads at once.");
}

// ---- the entry ----

// Uploads an old program, a misnamed file or a hostile hand could bring, through the one entry:
// each is read by the reader its bytes and name choose, within bounds, or refused with that
// reader's sentence; none takes the program down, and each answers in a fraction of a second.
TEST(FileReadTable, ReadsOrRefusesHostileAndMisnamedUploads) {
    const std::string not_text = "This doesn't look like a text file Tallyworth can read. " + HELP;
    const std::string dbase = dbf(0x03, {{"NAME", 'C', 10}}, {" Ann", " Bo"});
    // A record's length is 16 bits, its flag byte among them.
    const std::string long_field(65534, 'n');
    // Puts a zero byte after each ASCII character, which is its UTF-16 form with the low byte
    // first. The byte order mark is left to the caller, so one case can go without it.
    auto utf16le = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    // content.xml is only a stub here. The xl/ part must win the choice of reader, and Ann can
    // come only from the worksheet.
    const std::string both = zip_memory::write(
        {{"content.xml", "<x/>"},
         {"xl/worksheets/sheet1.xml",
          sheet("<row>" + is("A1", "Name") + "</row><row>" + is("A2", "Ann") + "</row>")}},
        zip_memory::Method::deflated);
    const std::string content_only =
        ods(table("<table:table-row>" + tcell("Name") + "</table:table-row><table:table-row>" +
                  tcell("Ann") + "</table:table-row>"));
    std::string unclosed_rows;
    for (int i = 0; i < 300000; ++i)
        unclosed_rows += "<table:table-row>";
    // 256 cells of 1,000 characters make 256,000 a row, so 48 MiB are passed in the 197th copy,
    // well before the 2,000 rows read_table allows. The case that uses this cuts off the first 17
    // characters, the opening tag, to put one with a repeat count in its place, so tag and number
    // must change together.
    std::string long_row = "<table:table-row>";
    for (int c = 0; c < 256; ++c)
        long_row += tcell(std::string(1000, 'v'));
    long_row += "</table:table-row>";
    // kind, rows and first are compared only when refusal is empty. The NUL case splits its
    // literal after \0 because \02 written together would be a single octal escape. The longest
    // dBase field is 254 + 256 * 255 = 65,534 bytes, and the flag byte brings its record to
    // 65,535, the most that 16 bits hold.
    const struct {
        const char* what;
        std::string name, data;
        std::string kind;
        std::size_t rows;
        Row first; // the first data row, when it is checked
        std::string refusal;
    } cases[] = {
        {"5 MB of line feeds between a header and one row",
         "pay.csv",
         "Name,Rate\n" + std::string(5000000, '\n') + "Ann,12\n",
         "csv",
         1,
         {"Ann", "12"},
         ""},
        {"a million lines of blank cells count as rows before they are split",
         "pay.csv",
         "Name,Rate\r\n" + test::repeated(" , \r\n", 1000000) + "Ann,12\r\n",
         "",
         0,
         {},
         "The file has more than 2,000 rows, more than Tallyworth reads at once."},
        {"a NUL byte in a CSV file",
         "pay.csv",
         std::string("Name,Rate\nAnn,1\0"
                     "2\n",
                     17),
         "",
         0,
         {},
         not_text},
        {"UTF-16 with its mark and a byte left over",
         "pay.csv",
         "\xFF\xFE" + utf16le("Name,Rate\nAnn,12\n") + "x",
         "",
         0,
         {},
         "The file's text (UTF-16) couldn't be read. " + HELP},
        {"UTF-16 without a mark",
         "pay.csv",
         utf16le("Name,Rate\r\nAnn,12\r\n"),
         "csv",
         1,
         {"Ann", "12"},
         ""},
        {"Windows-1252 text",
         "pay.txt",
         "Name,City\nJos\xE9,Caf\x92s\n",
         "csv",
         1,
         {"Jos\xC3\xA9", "Caf\xE2\x80\x99s"},
         ""},
        {"a dBase table named .dat", "emp.dat", dbase, "dbf", 2, {"Ann"}, ""},
        {"the same table named .csv goes to the text reader",
         "emp.csv",
         dbase,
         "",
         0,
         {},
         not_text},
        {"a dBase field of 65,534 characters, the most a record holds",
         "emp.dbf",
         dbf(0x03, {{"NOTES", 'C', 254, 255}}, {" " + long_field}),
         "dbf",
         1,
         {long_field},
         ""},
        {"a zip of content.xml and xl/ parts is a workbook",
         "staff.ods",
         both,
         "xlsx",
         1,
         {"Ann"},
         ""},
        {"a zip of content.xml and no xl/ part is OpenDocument",
         "staff.xlsx",
         content_only,
         "ods",
         1,
         {"Ann"},
         ""},
        {"a worksheet opening 1,000,000 elements",
         "staff.xlsx",
         test::unclosed_xlsx(1000000),
         "",
         0,
         {},
         UNREADABLE},
        {"an OpenDocument sheet opening 300,000 rows",
         "staff.ods",
         ods(table(unclosed_rows)),
         "",
         0,
         {},
         ODS_UNREADABLE},
        {"an OpenDocument row of 256 long values repeated 50,000 times",
         "staff.ods",
         ods(table("<table:table-row>" + tcell("Name") + "</table:table-row>" +
                   "<table:table-row table:number-rows-repeated=\"50000\">" + long_row.substr(17))),
         "",
         0,
         {},
         "The OpenDocument file takes more than 48 MB once unpacked. Save only the list you need "
         "as .xlsx or CSV and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock starts anew for each case, and the files were built before the loop, so only
        // the reading is timed.
        const auto start = std::chrono::steady_clock::now();
        if (c.refusal.empty()) {
            Table t;
            // Reading inside refusal() makes an unexpected refusal show its sentence in the
            // failure. ASSERT then ends the whole test, so the cases after it don't run.
            ASSERT_EQ(refusal([&] { t = read_table(c.name, c.data); }), "(no refusal)");
            EXPECT_EQ(t.kind, c.kind);
            // Has to stop the test on a wrong count, since rows[0] is read next and an empty table
            // has none.
            ASSERT_EQ(t.rows.size(), c.rows);
            EXPECT_EQ(t.rows[0], c.first);
        } else {
            EXPECT_EQ(refusal([&] { read_table(c.name, c.data); }), c.refusal);
        }
        // Applies to refused files as well: a refusal must come as promptly as a result.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  20);
    }
}

} // namespace
} // namespace tw::fileread
