// The DOL's credit-reduction workbooks: the worksheet reader on workbooks zipped here from
// hand-written parts, percentage cells, and the actual and potential reductions parsers.
#include "taxes/sources/futa.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/zip_memory.hpp"
#include "taxes/sources/fetcher.hpp"

namespace tw::official_sources {
namespace {

// Namespace of ordinary workbooks and the default for the parts built here. The shared strings
// part is declared with it even when a test gives the sheet another namespace.
constexpr const char* MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Zips a minimal workbook in memory. The sheet data and the strings go in as raw XML with nothing
// escaped, so a test can write broken or odd markup. Each string is the inside of one <si>, and
// its place in the vector, counted from 0, is the index a cell of type "s" names.
std::string workbook(const std::string& sheet_data, const std::vector<std::string>& strings,
                     bool with_strings = true, const std::string& ns = MAIN,
                     const std::string& prefix = "") {
    // With prefix "x", p becomes "x:" and the declaration xmlns:x, giving <x:worksheet
    // xmlns:x=...>. Only the worksheet and sheetData tags get it here; the caller must write the
    // prefix on the rows and cells.
    const std::string p = prefix.empty() ? "" : prefix + ":";
    const std::string decl =
        prefix.empty() ? "xmlns=\"" + ns + "\"" : "xmlns:" + prefix + "=\"" + ns + "\"";
    std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + std::string(MAIN) + "\">";
    for (const auto& s : strings)
        sst += "<si>" + s + "</si>";
    sst += "</sst>";
    std::vector<std::pair<std::string, std::string>> members = {
        {"[Content_Types].xml", "<Types/>"},
        {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><" + p + "worksheet " + decl + "><" +
                                         p + "sheetData>" + sheet_data + "</" + p + "sheetData></" +
                                         p + "worksheet>"}};
    // Leaving the part out is a different case from an empty string list, which still writes an
    // <sst> with no entries.
    if (with_strings)
        members.push_back({"xl/sharedStrings.xml", sst});
    return zip_memory::write(members, zip_memory::Method::deflated, 0);
}

// Turns a refusal into its message so that one comparison checks both that it happened and what it
// says. Only SourceError is caught: another exception type escapes and fails the test, which is
// how a raw parser or library error would show.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const SourceError& e) {
        return e.what();
    }
    return "(no error)";
}

constexpr const char* UNREADABLE = "The DOL spreadsheet could not be read.";

TEST(XlsxRows, ReadsCellsSharedStringsAndRuns) {
    // Row 1 has a shared string and a number, row 2 a blank value, an empty <v/> and an inline
    // string without <v>, and row 3 no cells. The last row's cells have no reference, or one with
    // letters only.
    const std::string sheet = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c "
                              "r=\"B1\"><v>3.0000000000000001E-3</v></c></row>"
                              "<row r=\"2\"><c r=\"C2\"><v>   </v></c><c r=\"D2\"><v/></c><c "
                              "r=\"E2\" t=\"inlineStr\"><is><t>x</t></is></c></row>"
                              "<row r=\"3\"/>"
                              "<row><c t=\"s\"><v>1</v></c><c r=\"AB\"><v>7</v></c></row>";
    const auto rows = xlsx_rows(workbook(
        sheet, {"<t> Michigan </t>", "<r><t>Cali</t></r><r><t>fornia</t></r><r><t/></r>"}));
    // Four rows go in and three come out, because the row without cells is dropped. Later indexes
    // therefore count the rows kept, not the sheet's row numbers.
    ASSERT_EQ(rows.size(), 3u);
    // Cells are keyed by the letters of their reference. Text is trimmed, while a number stays the
    // exact text of the file; turning it into a value is left to pct.
    EXPECT_EQ(rows[0], (Row{{"A", "Michigan"}, {"B", "3.0000000000000001E-3"}}));
    // A value of spaces only stays as an empty cell, but D2 with <v/> and E2 with its text in <is>
    // yield no cell at all.
    EXPECT_EQ(rows[1], (Row{{"C", ""}}));
    // A cell without a reference is kept under an empty column name rather than given a guessed
    // one. The runs of the second shared string are joined, "Cali" and "fornia", and the empty run
    // adds nothing.
    EXPECT_EQ(rows[2], (Row{{"", "California"}, {"AB", "7"}}));
}

TEST(XlsxRows, ReadsAPrefixedNamespaceAndNotTheStrictOne) {
    const std::string sheet = "<x:row><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>";
    // The prefix itself doesn't matter, only the namespace it stands for. A sheet in the other
    // namespace is not an error: it reads as having no rows.
    EXPECT_EQ(xlsx_rows(workbook(sheet, {}, true, MAIN, "x")).size(), 1u);
    EXPECT_TRUE(xlsx_rows(workbook("<row><c r=\"A1\"><v>1</v></c></row>", {}, true,
                                   "http://purl.oclc.org/ooxml/spreadsheetml/main"))
                    .empty());
}

TEST(XlsxRows, RefusesWhatIsNoWorkbook) {
    const std::string shared = "<row><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    // A cell pointing at string 0 with no shared strings part must be refused, not read as empty
    // text. The next two cases step outside a list of one string on either side, with index 5 and
    // index -1.
    EXPECT_EQ(refusal([&] { xlsx_rows(workbook(shared, {}, false)); }), UNREADABLE);
    EXPECT_EQ(
        refusal([&] { xlsx_rows(workbook("<row><c t=\"s\"><v>5</v></c></row>", {"<t>a</t>"})); }),
        UNREADABLE);
    EXPECT_EQ(
        refusal([&] { xlsx_rows(workbook("<row><c t=\"s\"><v>-1</v></c></row>", {"<t>a</t>"})); }),
        UNREADABLE);
    EXPECT_EQ(refusal([] { xlsx_rows("PK not really"); }), UNREADABLE);
    // This is a sound zip without a worksheet, so the refusal comes from the missing part and not
    // from the archive.
    EXPECT_EQ(
        refusal([] {
            xlsx_rows(zip_memory::write({{"xl/other.xml", "<a/>"}}, zip_memory::Method::stored, 0));
        }),
        UNREADABLE);
    // The entity is declared but not used and the sheet is otherwise well formed, so the DOCTYPE
    // alone has to bring the refusal.
    const std::string doctype = zip_memory::write(
        {{"xl/worksheets/sheet1.xml",
          "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e \"CY 2025\">]><worksheet xmlns=\"" +
              std::string(MAIN) + "\"><sheetData/></worksheet>"}},
        zip_memory::Method::stored, 0);
    EXPECT_EQ(refusal([&] { xlsx_rows(doctype); }), UNREADABLE);
    EXPECT_EQ(refusal([&] { xlsx_rows(workbook("<row><c><v>1</v></row>", {})); }), UNREADABLE);
}

// Wraps one real row in the given number of open and close tags. The open text may hold more than
// a tag, such as a row start with a whole cell after it, as long as the close text balances it.
std::string nested(const std::string& open, const std::string& close, int levels) {
    std::string out;
    for (int i = 0; i < levels; ++i)
        out += open;
    out += "<row><c r=\"B1\"><v>1</v></c></row>";
    for (int i = 0; i < levels; ++i)
        out += close;
    return out;
}

// A workbook of a few hundred bytes nesting its sheet far deeper than any spreadsheet program
// writes: the reader refuses it as it refuses any damaged workbook, never running out of stack.
TEST(XlsxRows, RefusesASheetNestedTooDeep) {
    const struct {
        const char* what;
        std::string sheet;
    } cases[] = {
        {"a table 20,000 elements deep", nested("<x>", "</x>", 20000)},
        {"rows inside rows 20,000 deep", nested("<row>", "</row>", 20000)},
        {"a table 100,000 elements deep", nested("<x>", "</x>", 100000)},
    };
    for (const auto& c : cases) {
        const std::string file = workbook(c.sheet, {});
        // Repeated tags deflate extremely well: 100,000 levels of <x></x> are 700,000 bytes of XML
        // in a file under 2 KB. The size of the file therefore says nothing about its depth.
        EXPECT_LT(file.size(), 2048u) << c.what;
        EXPECT_EQ(refusal([&] { xlsx_rows(file); }), UNREADABLE) << c.what;
        // Both parsers must let the reader's own message through instead of replacing it with
        // their "DOL actual" or "DOL potential" wording.
        EXPECT_EQ(refusal([&] { parse_dol_actual(file); }), UNREADABLE) << c.what;
        EXPECT_EQ(refusal([&] { parse_dol_potential(file); }), UNREADABLE) << c.what;
    }
    // Here the sheet is empty and shallow, so only the depth of the shared strings part can cause
    // the refusal.
    const std::string deep_strings = zip_memory::write(
        {{"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"" + std::string(MAIN) + "\"><sheetData/></worksheet>"},
         {"xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(MAIN) + "\"><si>" +
                                      nested("<r>", "</r>", 20000) + "</si></sst>"}},
        zip_memory::Method::deflated, 0);
    EXPECT_EQ(refusal([&] { xlsx_rows(deep_strings); }), UNREADABLE);
    // Rows inside rows as deep as a real sheet could go are all read, in document order.
    const auto rows =
        xlsx_rows(workbook(nested("<row><c r=\"A1\"><v>0</v></c>", "</row>", 200), {}));
    // The 200 wrapping rows and the one in the middle make 201. Each row keeps only its own cells:
    // the outermost holds just A, and the innermost, read last, just B.
    ASSERT_EQ(rows.size(), 201u);
    EXPECT_EQ(rows.front(), (Row{{"A", "0"}}));
    EXPECT_EQ(rows.back(), (Row{{"B", "1"}}));
}

// One long shared string named by every cell would be copied into each row: past what a part
// may unpack to, the sheet is refused instead.
TEST(XlsxRows, RefusesOneTextCopiedIntoEveryCell) {
    // 700 cells naming one string of 100,000 characters would come to 70,000,000 characters of row
    // text, from a file that stays under 4 KB.
    std::string cells;
    for (int i = 0; i < 700; ++i)
        cells += "<c r=\"B1\" t=\"s\"><v>0</v></c>";
    const std::string file =
        workbook("<row>" + cells + "</row>", {"<t>" + std::string(100000, 'x') + "</t>"});
    EXPECT_LT(file.size(), 4096u);
    EXPECT_EQ(refusal([&] { xlsx_rows(file); }), UNREADABLE);
    // A few copies read.
    const auto rows = xlsx_rows(workbook("<row>" + cells.substr(0, 3 * 28) + "</row>",
                                         {"<t>" + std::string(100000, 'x') + "</t>"}));
    ASSERT_EQ(rows.size(), 1u);
    // All three cells claim B1 and all three are kept; a repeated column doesn't overwrite the
    // earlier cell.
    EXPECT_EQ(rows[0].size(), 3u);
}

TEST(Percentages, ReadCellsAsFractions) {
    // A number followed directly by % is divided by 100 and the text after it ignored, while a
    // number without % is already a fraction. The comparisons are exact, so the result must be the
    // same double as the literal.
    EXPECT_EQ(pct("0.3%"), 0.003);
    EXPECT_EQ(pct(" 5.4% (note 2)"), 0.054);
    EXPECT_EQ(pct("0.003"), 0.003);
    EXPECT_EQ(pct("3.0000000000000001E-3"), 0.003);
    EXPECT_EQ(pct("0"), 0.0);
    // Text that is no percentage gives no value rather than zero. That includes a thousands comma,
    // a space before the % and the words a C library would read as infinity or not-a-number.
    for (const char* none : {"", "   ", "n/a", "1,234", "5 %", "inf", "nan"})
        EXPECT_EQ(pct(none), std::nullopt) << none;
    // Digits with too many points throw instead of counting as "no value". The parsers turn such a
    // cell into a SourceError, as the "1..2%" case of the actual reductions shows.
    EXPECT_THROW(pct("1.2.3%"), std::invalid_argument);
}

// Text cells put their value straight into <v> despite the inlineStr type. The reader drops a cell
// that has only <is>, and this way no shared string index is needed.
std::string cell(const std::string& ref, const std::string& value, bool text = false) {
    if (text)
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><v>" + value + "</v></c>";
    return "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
}

std::string row(const std::vector<std::string>& cells) {
    std::string r = "<row>";
    for (const auto& c : cells)
        r += c;
    return r + "</row>";
}

// The actual reductions: a title, a header of three years in C to E, state rows.
std::string actual_workbook(const std::string& california_2025 = "1.2%") {
    // Connecticut has only zeros and an empty cell, and New York carries a note mark in its name;
    // neither appears in the result. Total is read like any state. F3 lacks the space after CY and
    // adds no year 2026.
    const std::string sheet =
        row({cell("A1", "Credit Reductions", true)}) +
        row({cell("B2", "Nevada", true), cell("C2", "0.3%", true)}) + // before the header
        row({cell("B3", "State", true), cell("C3", "CY 2023", true), cell("D3", "CY 2024", true),
             cell("E3", "CY 2025", true), cell("F3", "CY2026", true)}) +
        row({cell("B4", "California", true), cell("C4", "0.6%", true), cell("D4", "0.9%", true),
             cell("E4", california_2025, true)}) +
        row({cell("B5", "Connecticut", true), cell("C5", "0.0%", true), cell("D5", "0", true),
             cell("E5", "", true)}) +
        row({cell("B6", "U.S. Virgin Islands", true), cell("E6", "0.045")}) +
        row({cell("B7", "New York (1)", true), cell("C7", "0.3%", true)}) +
        row({cell("B8", "Total", true), cell("E8", "5.7%", true)});
    return workbook(sheet, {});
}

TEST(DolActual, ReadsEveryYearOfTheHeader) {
    const DolActual a = parse_dol_actual(actual_workbook());
    EXPECT_EQ(to_json(a).dump(),
              R"({"2023":{"California":0.006},"2024":{"California":0.009},)"
              R"("2025":{"California":0.012,"U.S. Virgin Islands":0.045,"Total":0.057}})");
    // A state that isn't listed has a rate of 0.0, while a year without a column gives a null
    // pointer. Callers must check the year before reading a rate from it.
    EXPECT_EQ(rate_of(*a.year(2025), "Michigan"), 0.0);
    EXPECT_EQ(a.year(2026), nullptr);
    EXPECT_EQ(parse_dol_actual(actual_workbook("1.5%")).year(2025)->front().second, 0.015);
    // Year headings in C and D alone are not accepted as the header row.
    EXPECT_EQ(refusal([] {
                  parse_dol_actual(workbook(
                      row({cell("C1", "CY 2024", true), cell("D1", "CY 2025", true)}), {}));
              }),
              "DOL actual credit reductions: the year columns were not found.");
    EXPECT_EQ(refusal([] { parse_dol_actual(actual_workbook("1..2%")); }),
              "DOL actual credit reductions: the document could not be read.");
}

std::string potential_workbook(const std::string& title, const std::string& michigan) {
    // California has a rate in C and in E, and the total in E must win. Guam's only rate stands in
    // A, left of its name, and still counts. The "(1)" note ends the table, so Texas below it is
    // not a state row.
    const std::string sheet =
        row({cell("A1", title, true)}) + row({cell("B2", "Ohio", true), cell("C2", "0.3%", true)}) +
        row({cell("B3", "State", true), cell("C3", "Credit Reduction(5)", true),
             cell("E3", "Potential Total", true)}) +
        row({cell("B4", "California", true), cell("C4", "0.3%", true), cell("D4", "n/a", true),
             cell("E4", "1.5%", true)}) +
        (michigan.empty() ? "" : row({cell("B5", "Michigan", true), cell("E5", michigan, true)})) +
        row({cell("A6", "0.6%", true), cell("B6", "Guam", true)}) +
        row({cell("B7", "(1) States with outstanding loans", true)}) +
        row({cell("B8", "Texas", true), cell("C8", "0.3%", true)});
    return workbook(sheet, {});
}

TEST(DolPotential, ReadsTheYearAndTheTableOnly) {
    const DolPotential p = parse_dol_potential(potential_workbook(
        "Potential 2027 Federal Unemployment Tax Act (FUTA) Credit Reductions", "0%"));
    EXPECT_EQ(p.year, 2027);
    // Michigan's 0% stays in the list as 0.0, unlike in the actual reductions, where a zero is
    // left out. Being listed at zero and not being listed remain distinct.
    EXPECT_EQ(to_json(p.states).dump(), R"({"California":0.015,"Michigan":0.0,"Guam":0.006})");
    const DolPotential on = parse_dol_potential(potential_workbook(
        "Potential 2027 Federal Unemployment Tax Act (FUTA) Credit Reductions", "0.3%"));
    EXPECT_EQ(rate_of(on.states, "Michigan"), 0.003);
    EXPECT_EQ(
        refusal([] { parse_dol_potential(potential_workbook("FUTA Credit Reductions", "")); }),
        "DOL potential credit reductions: the year was not found.");
}

} // namespace
} // namespace tw::official_sources

namespace tw::official_sources {
namespace {

// A workbook as a spreadsheet program writes it (libxlsxwriter: shared strings, number cells,
// formats), the reductions as stored fractions.
std::string written_workbook(const std::function<void(lxw_worksheet*)>& fill) {
    // The process id keeps test programs running side by side from sharing a file. Calls within
    // one process reuse the name, so each must finish with the file before the next begins.
    const auto path =
        std::filesystem::temp_directory_path() / ("tw-dol-" + std::to_string(::getpid()) + ".xlsx");
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    fill(sheet);
    // Closing is what writes the file and frees the book and its sheet, so it has to come before
    // the read, and the sheet can't be used after it. EXPECT is used because ASSERT can't return
    // from a function with a result.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::filesystem::remove(path);
    return bytes.str();
}

TEST(DolWorkbooks, ReadAsASpreadsheetProgramWritesThem) {
    const std::string actual = written_workbook([](lxw_worksheet* s) {
        worksheet_write_string(s, 0, 0, "States with credit reductions", nullptr);
        // Rows and columns count from 0 here, so (2, 1) is B3, the same cell as in the handwritten
        // workbook.
        worksheet_write_string(s, 2, 1, "State", nullptr);
        worksheet_write_string(s, 2, 2, "CY 2024", nullptr);
        worksheet_write_string(s, 2, 3, "CY 2025", nullptr);
        worksheet_write_string(s, 2, 4, "CY 2026", nullptr);
        worksheet_write_string(s, 3, 1, "California", nullptr);
        worksheet_write_number(s, 3, 2, 0.009, nullptr);
        worksheet_write_number(s, 3, 3, 0.012, nullptr);
        worksheet_write_number(s, 3, 4, 0.015, nullptr);
        worksheet_write_string(s, 4, 1, "Michigan", nullptr);
        worksheet_write_number(s, 4, 4, 0.003, nullptr);
        worksheet_write_string(s, 5, 1, "New York", nullptr);
        // The stored number 0 is dropped just as the text "0" is, so New York is missing from
        // 2024.
        worksheet_write_number(s, 5, 2, 0, nullptr);
    });
    const DolActual a = parse_dol_actual(actual);
    EXPECT_EQ(to_json(a).dump(), R"({"2024":{"California":0.009},"2025":{"California":0.012},)"
                                 R"("2026":{"California":0.015,"Michigan":0.003}})");
    const std::string potential = written_workbook([](lxw_worksheet* s) {
        worksheet_write_string(
            s, 0, 0, "Potential 2027 Federal Unemployment Tax Act (FUTA) Credit Reductions",
            nullptr);
        worksheet_write_string(s, 2, 1, "State", nullptr);
        worksheet_write_string(s, 2, 2, "Credit Reduction(5)", nullptr);
        worksheet_write_string(s, 2, 4, "Potential Total", nullptr);
        worksheet_write_string(s, 3, 1, "California", nullptr);
        worksheet_write_number(s, 3, 2, 0.003, nullptr);
        worksheet_write_number(s, 3, 4, 0.018, nullptr);
        worksheet_write_string(s, 4, 1, "Michigan", nullptr);
        worksheet_write_number(s, 4, 4, 0, nullptr);
        // The skipped row 5 doesn't end the table by itself in any visible way; this note does,
        // and Texas after it must stay out.
        worksheet_write_string(s, 6, 1, "(5) Potential additional reduction", nullptr);
        worksheet_write_string(s, 7, 1, "Texas", nullptr);
        worksheet_write_number(s, 7, 4, 0.003, nullptr);
    });
    const DolPotential p = parse_dol_potential(potential);
    EXPECT_EQ(p.year, 2027);
    EXPECT_EQ(to_json(p.states).dump(), R"({"California":0.018,"Michigan":0.0})");
}

} // namespace
} // namespace tw::official_sources
