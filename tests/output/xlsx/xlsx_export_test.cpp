// The workbook writer: the layout of a report's rows, the cells, the column widths, the sheet
// names and the package, each against what Excel needs to open the file.
#include "output/xlsx/xlsx_export.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>

#include "core/zip_memory.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
namespace xe = xlsx_export;

// Leaves `notes` empty when a test passes none. The company, title and subtitle take rows 1 to 3,
// so with an empty row 4 the heading of the first section lands on row 5, which the cell
// references in the tests below count on. Tests erase or add keys on the returned value to get
// other shapes.
json report(json sections, json notes = json::array()) {
    return {{"company", {{"name", "Maple Street Bakery"}}},
            {"title", "Payroll register"},
            {"subtitle", "2026-01-01 to 2026-03-31"},
            {"sections", std::move(sections)},
            {"notes", std::move(notes)}};
}

// A member that cannot be read comes back as "", so callers see it as a failed parse or a failed
// comparison, with no optional to check.
std::string member(const std::string& book, const std::string& name) {
    zip_memory::Reader z(book);
    return z.read(name, 1 << 26).value_or("");
}

// The sheet's XML parsed; the parse fails on anything that is not well-formed XML.
struct Sheet {
    // Owns the parsed tree. The nodes that cell() returns are handles into it, so a Sheet has to
    // outlive each node taken from it.
    pugi::xml_document doc;
    explicit Sheet(const std::string& xml) {
        // EXPECT and not ASSERT, because a constructor cannot leave through ASSERT's return. The
        // message is cut to 2,000 characters of the sheet.
        EXPECT_TRUE(doc.load_string(xml.c_str())) << xml.substr(0, 2000);
    }
    // Finds a cell by its reference wherever it stands. With no such cell the node is null, and
    // pugixml reads a null node's attributes and children as empty, so tests can chain calls
    // without checking first.
    pugi::xml_node cell(const std::string& ref) const {
        return doc.select_node(("//c[@r='" + ref + "']").c_str()).node();
    }
    // Follows c/is/t, the path of inline text. A number cell keeps its value in v instead, so this
    // returns "" for it.
    std::string text(const std::string& ref) const {
        return cell(ref).child("is").child("t").text().get();
    }
    // Counts row elements whether or not they hold cells, so the empty spacer rows are included.
    std::size_t rows() const { return doc.select_nodes("//row").size(); }
    // Keeps the widths as the strings written, so the tests pin the one decimal ("11.0") as well
    // as the value.
    std::vector<std::string> widths() const {
        std::vector<std::string> out;
        for (const auto& c : doc.select_nodes("//col"))
            out.push_back(c.node().attribute("width").value());
        return out;
    }
};

TEST(XlsxExport, AReportWithoutSectionsIsThreeRowsAndOneColumn) {
    const Sheet s(xe::sheet_xml(report(json::array())));
    EXPECT_EQ(s.rows(), 3u);
    // "Maple Street Bakery" has 19 characters and would make the column 22.0 if it were measured.
    // The minimum of 11.0 shows that the rows above the sections don't widen columns.
    EXPECT_EQ(s.widths(), std::vector<std::string>{"11.0"});
    EXPECT_STREQ(s.cell("A1").attribute("s").value(), "4");
    EXPECT_STREQ(s.cell("A2").attribute("s").value(), "1");
    EXPECT_EQ(s.text("A1"), "Maple Street Bakery");
    // no subtitle: row 3 is there, empty
    json r = report(json::array());
    r.erase("subtitle");
    // The raw text is searched because the exact form matters here: row 3 is still written without
    // its subtitle, so whatever follows keeps its row number.
    const std::string xml = xe::sheet_xml(r);
    EXPECT_NE(xml.find("<row r=\"3\"></row>"), std::string::npos) << xml;
}

TEST(XlsxExport, SectionsAreLaidOutRowByRow) {
    // nlohmann reads a braced list as an object when every element is a pair that starts with a
    // string, and as an array otherwise. json::array spells out the array where braces could be
    // taken either way, or where the list is empty.
    const json sections = json::array(
        {{{"heading", "Lines"},
          {"kind", "table"},
          {"columns", {"Employee", "Gross", "Check", "Memo"}},
          {"rows", {{"Dana Reyes", 5, "text", "x"}, {"Lee Park", "n/a", 1207.5}, {"Short"}}},
          {"totals", {"Total", 5.25, "", nullptr}}},
         {{"heading", "Summary"},
          {"kind", "kv"},
          {"rows", {{"Gross", 0, ""}}},
          {"totals", {"Total", 1}}},
         {{"heading", "Empty totals"},
          {"kind", "table"},
          {"columns", {"A", ""}},
          {"rows", json::array()},
          {"totals", json::array()}}});
    const Sheet s(xe::sheet_xml(report(sections, {"Figures are estimates."})));
    // 1-3 company, title, subtitle; 4 empty; 5 heading; 6 names; 7-9 rows; 10 totals; 11 empty;
    // 12 heading; 13 Item/Amount/Note; 14 row; 15 empty; 16 heading; 17 names; 18 the note
    EXPECT_EQ(s.rows(), 18u);
    // Row 4 is included in the count of 18 above, so this shows a row that exists and holds no
    // cell.
    EXPECT_FALSE(s.doc.select_node("//row[@r='4']/c"));
    EXPECT_EQ(s.text("A5"), "Lines");
    EXPECT_STREQ(s.cell("A5").attribute("s").value(), "1");
    // a column holding a number in one data row is right-aligned, even if others hold text;
    // the short row does not count for the missing positions
    for (const auto& [ref, style] : std::vector<std::pair<std::string, std::string>>{
             {"A6", "5"}, {"B6", "6"}, {"C6", "6"}, {"D6", "5"}})
        EXPECT_STREQ(s.cell(ref).attribute("s").value(), style.c_str()) << ref;
    // the integer 5 is a number cell styled as an amount; 1207.5 the same
    const auto b7 = s.cell("B7");
    // Style 2 and no t attribute: pugixml gives "" for an attribute that is absent, and a cell
    // without t is a number to Excel.
    EXPECT_STREQ(b7.attribute("s").value(), "2");
    EXPECT_STREQ(b7.attribute("t").value(), "");
    EXPECT_STREQ(b7.child("v").text().get(), "5");
    EXPECT_STREQ(s.cell("C8").child("v").text().get(), "1207.5");
    // totals: bold, a number bold-amount, empty positions still bold
    EXPECT_STREQ(s.cell("A10").attribute("s").value(), "1");
    // The same 5.25 in a plain data row would have style 2; in the totals row it takes 3, the bold
    // amount.
    EXPECT_STREQ(s.cell("B10").attribute("s").value(), "3");
    EXPECT_STREQ(s.cell("C10").attribute("s").value(), "1");
    // The cell carries only its style, with neither an is nor a v element inside.
    EXPECT_FALSE(s.cell("C10").first_child());
    EXPECT_STREQ(s.cell("D10").attribute("s").value(), "1");
    // kv: the three names, a zero amount is 0, no totals row
    EXPECT_EQ(s.text("A13"), "Item");
    EXPECT_EQ(s.text("B13"), "Amount");
    EXPECT_EQ(s.text("C13"), "Note");
    // The names of a kv section are fixed, and Amount gets the same right-aligned style 6 as a
    // number column of a table.
    EXPECT_STREQ(s.cell("B13").attribute("s").value(), "6");
    // Zero is a figure and is written as a cell, unlike the empty note beside it.
    EXPECT_STREQ(s.cell("B14").child("v").text().get(), "0");
    EXPECT_FALSE(s.cell("C14")) << "empty text in a plain row is no cell";
    // The kv section does carry a totals list; if it were laid out, "Total" and 1 would fill this
    // row.
    EXPECT_FALSE(s.doc.select_node("//row[@r='15']/c"));
    // an empty column name is an empty shaded cell; an empty totals list gives no row
    EXPECT_STREQ(s.cell("B17").attribute("s").value(), "5");
    // Row 17 holds the last section's column names. Its empty rows and empty totals add nothing,
    // and the note comes straight after with no spacer row and the prefix "Note: ".
    EXPECT_EQ(s.text("A18"), "Note: Figures are estimates.");
    EXPECT_STREQ(s.cell("A18").attribute("s").value(), "0");
}

TEST(XlsxExport, CellsAreNumbersOrInlineTextNeverFormulas) {
    struct Case {
        json value;
        // The style asked for, which is not always the one written: a number turns S_TEXT into 2
        // and S_BOLD or S_HEAD_R into 3, while S_TITLE stays 4.
        int style;
        // The whole element as written, or "" when no cell is to be written. Empty and null values
        // vanish under S_TEXT but leave a styled empty cell under S_HEAD or S_BOLD; NaN gives no
        // cell.
        std::string xml;
    } cases[] = {
        {5, xe::S_TEXT, R"(<c r="B7" s="2"><v>5</v></c>)"},
        {5, xe::S_BOLD, R"(<c r="B7" s="3"><v>5</v></c>)"},
        {-12, xe::S_HEAD_R, R"(<c r="B7" s="3"><v>-12</v></c>)"},
        {1234.5, xe::S_TITLE, R"(<c r="B7" s="4"><v>1234.5</v></c>)"},
        {100.0, xe::S_TEXT, R"(<c r="B7" s="2"><v>100.0</v></c>)"},
        {0.1, xe::S_TEXT, R"(<c r="B7" s="2"><v>0.1</v></c>)"},
        {1e16, xe::S_TEXT, R"(<c r="B7" s="2"><v>1e+16</v></c>)"},
        {true, xe::S_TEXT,
         R"(<c r="B7" s="0" t="inlineStr"><is><t xml:space="preserve">True</t></is></c>)"},
        {"1234.56", xe::S_TEXT,
         R"(<c r="B7" s="0" t="inlineStr"><is><t xml:space="preserve">1234.56</t></is></c>)"},
        {"", xe::S_TEXT, ""},
        {nullptr, xe::S_TEXT, ""},
        {"", xe::S_HEAD, R"(<c r="B7" s="5"/>)"},
        {nullptr, xe::S_BOLD, R"(<c r="B7" s="1"/>)"},
        {std::nan(""), xe::S_TEXT, ""},
        {"A\x01"
         "B",
         xe::S_TEXT,
         R"(<c r="B7" s="0" t="inlineStr"><is><t xml:space="preserve">AB</t></is></c>)"},
        {"<b>&", xe::S_TEXT,
         R"(<c r="B7" s="0" t="inlineStr"><is><t xml:space="preserve">&lt;b&gt;&amp;</t></is></c>)"},
        // formula-looking text and a leading apostrophe are text, exactly as given
        {"=HYPERLINK(\"http://x.test\")", xe::S_TEXT,
         R"(<c r="B7" s="0" t="inlineStr"><is><t xml:space="preserve">=HYPERLINK("http://x.test")</t></is></c>)"},
        {"'007", xe::S_TEXT,
         R"(<c r="B7" s="0" t="inlineStr"><is><t xml:space="preserve">'007</t></is></c>)"},
        // Excel would read _x0041_ as "A": the underscore is escaped the way Excel writes it
        {"_x0041_", xe::S_TEXT,
         R"(<c r="B7" s="0" t="inlineStr"><is><t xml:space="preserve">_x005F_x0041_</t></is></c>)"},
    };
    // The comparison is on the exact string, so the attribute order and xml:space="preserve",
    // which keeps leading and trailing blanks, are pinned too.
    for (const auto& c : cases)
        EXPECT_EQ(xe::cell("B7", c.value, c.style), c.xml) << c.value.dump();
}

TEST(XlsxExport, CellTextIsXmlExcelCanRead) {
    // invalid UTF-8 (a stray continuation byte, a cut sequence, an overlong slash, a surrogate)
    // becomes U+FFFD; U+FFFE and U+FFFF go; tab, line feed and carriage return stay
    EXPECT_EQ(xe::cell_text("a\x80"
                            "b\xc3"),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd");
    // Each byte that cannot be part of valid UTF-8 gets its own U+FFFD: two for the overlong slash
    // here, three for the surrogate below.
    EXPECT_EQ(xe::cell_text("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(xe::cell_text("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    // These two are validly encoded but not allowed in XML 1.0, so they are dropped without a
    // replacement character.
    EXPECT_EQ(xe::cell_text("x\xef\xbf\xbey\xef\xbf\xbf"), "xy");
    EXPECT_EQ(xe::cell_text("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"),
              "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(xe::cell_text("a\tb\nc\rd"), "a\tb\nc\rd");
    // cut at 32,767 characters as Excel counts them (a character beyond U+FFFF counts two)
    EXPECT_EQ(xe::cell_text(std::string(40000, 'x')).size(), 32767u);
    const std::string emoji = "\xf0\x9f\x98\x80";
    std::string many;
    // 16,384 emoji count as 32,768, one over the limit. Half a character cannot be kept, so 16,383
    // remain, counting 32,766 and taking four bytes each.
    for (int i = 0; i < 16384; ++i)
        many += emoji;
    EXPECT_EQ(xe::cell_text(many).size(), 16383u * 4);

    // the whole sheet stays well-formed XML, and the carriage return survives an XML reader
    const json r = {{"title", "T"},
                    {"raw_rows", json::array({json::array({"a\x80"
                                                           "b",
                                                           "x\xef\xbf\xbe", "l1\r\nl2",
                                                           std::string(40000, 'y')})})}};
    const Sheet s(xe::sheet_xml(r));
    EXPECT_EQ(s.text("A1"), "a\xef\xbf\xbd"
                            "b");
    EXPECT_EQ(s.text("B1"), "x");
    // An XML reader turns a bare "\r\n" into "\n". Getting both characters back means the carriage
    // return was written as a character reference.
    EXPECT_EQ(s.text("C1"), "l1\r\nl2");
    EXPECT_EQ(s.text("D1").size(), 32767u);
    // f is the element that holds a formula.
    EXPECT_FALSE(s.doc.select_node("//f"));
}

TEST(XlsxExport, ColumnLetters) {
    // The letters count from A with no zero digit, so the length changes at 26 (AA) and at 702 =
    // 26 + 676 (AAA). XFD, index 16383, is the last column Excel has.
    const std::pair<std::size_t, const char*> cases[] = {{0, "A"},     {25, "Z"},     {26, "AA"},
                                                         {51, "AZ"},   {52, "BA"},    {701, "ZZ"},
                                                         {702, "AAA"}, {16383, "XFD"}};
    for (const auto& [i, letters] : cases)
        EXPECT_EQ(xe::col(i), letters) << i;
}

TEST(XlsxExport, ColumnsAreSizedToWhatTheyShow) {
    const std::string long100(100, 'T');
    // The width is the longest shown text of a column plus 3, held between 11.0 and 60.0. Amounts
    // are measured as displayed: 1234567.8 counts as the 12 characters of 1,234,567.80, giving
    // 15.0 and not 12.0. The second row shows that the widest cell decides and that blanks count
    // for nothing.
    const json r = {{"company", {{"name", "Co"}}},
                    {"title", long100},
                    {"sections",
                     {{{"heading", std::string(80, 'h')},
                       {"kind", "table"},
                       {"columns", {"", "", "", "", "", "", ""}},
                       {"rows",
                        {{"12345678", "123456789", std::string(20, 'x'), std::string(57, 'x'),
                          1234567.8, -5, 0},
                         {"", nullptr, "", std::string(70, 'x'), 1234.5, "", ""}}}}}},
                    {"notes", {std::string(90, 'n')}}};
    // 8 → 11.0, 9 → 12.0, 20 → 23.0, 57+ → 60.0, 1,234,567.80 → 15.0, -5.00 → 11.0, 0.00 → 11.0;
    // the long title, heading and note are single cells and widen nothing
    EXPECT_EQ(Sheet(xe::sheet_xml(r)).widths(),
              (std::vector<std::string>{"11.0", "12.0", "23.0", "60.0", "15.0", "11.0", "11.0"}));
    // characters, not bytes: nine é measure 9
    const json u = {
        {"title", "U"},
        {"raw_rows", json::array({json::array({"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                               "\xc3\xa9\xc3\xa9\xc3\xa9",
                                               "x"})})}};
    // The nine letters take 18 bytes, which would give 21.0 if bytes were measured.
    EXPECT_EQ(Sheet(xe::sheet_xml(u)).widths(), (std::vector<std::string>{"12.0", "11.0"}));
}

TEST(XlsxExport, SheetNames) {
    // Forbidden characters become spaces, the ends are trimmed, and a name with nothing left falls
    // back to "Report". The cut to 31 characters comes after the trim, which is why the German
    // title keeps its final space; its two ü count as one character each.
    const std::pair<json, std::string> cases[] = {
        {"Q1/Q2: Summary?", "Q1 Q2  Summary"},
        {"", "Report"},
        {nullptr, "Report"},
        {"[]:*?", "Report"},
        {std::string(40, 'A'), std::string(31, 'A')},
        {"'Quoted'", "Report"}, // Excel refuses a name in apostrophes
        {"Stundenübersicht für die Woche Nord", "Stundenübersicht für die Woche "},
        {"bad \x80", "bad \xef\xbf\xbd"},
    };
    // By default dump throws on invalid UTF-8; the replace handler lets the "bad \x80" title be
    // printed when its case fails.
    for (const auto& [title, name] : cases)
        EXPECT_EQ(xe::sheet_name(title), name)
            << title.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads the names through an XML parser, so entities come back as plain characters and the order
// is that of workbook.xml.
std::vector<std::string> sheet_names(const std::string& book) {
    pugi::xml_document doc;
    // A missing workbook.xml arrives here as "" and fails, since pugixml rejects a document
    // without a root element.
    EXPECT_TRUE(doc.load_string(member(book, "xl/workbook.xml").c_str()));
    std::vector<std::string> out;
    for (const auto& s : doc.select_nodes("//sheet"))
        out.push_back(s.node().attribute("name").value());
    return out;
}

TEST(XlsxExport, SheetNamesAreUniqueWithoutRegardToCase) {
    // One empty body serves every sheet. Its own title "x" never shows up in the expected names:
    // the first half of each pair names the sheet.
    const json raw = {{"title", "x"}, {"raw_rows", json::array()}};
    const std::string w = "Withholding summary (month / quarter / year)";
    struct Case {
        // Names are settled in order, and a free one keeps its own case. For "A", "a 2", "A" the
        // third clashes with the first, "A 2" clashes with "a 2", and so it becomes "A 3". In a
        // long name the number displaces the end of the text, so the limit of 31 still holds.
        std::vector<std::string> given, named;
    } cases[] = {
        {{"Summary", "SUMMARY", "Summary"}, {"Summary", "SUMMARY 2", "Summary 3"}},
        {{w, w, w},
         {"Withholding summary (month   qu", "Withholding summary (month   2",
          "Withholding summary (month   3"}},
        // case beyond ASCII: Excel calls a workbook with both names damaged
        {{"\xc3\x89t\xc3\xa9", "\xc3\x89T\xc3\x89"}, {"\xc3\x89t\xc3\xa9", "\xc3\x89T\xc3\x89 2"}},
        {{"A", "a 2", "A"}, {"A", "a 2", "A 3"}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<json, json>> sheets;
        for (const auto& g : c.given)
            sheets.emplace_back(g, raw);
        EXPECT_EQ(sheet_names(xe::build_workbook(sheets)), c.named);
    }
}

TEST(XlsxExport, ThePackageHoldsItsPartsInOrder) {
    const json one = report(json::array());
    // The inner json::array is needed: a braced {{"a", 1}} would become the object {"a": 1} and
    // not a row of two cells.
    const json two = {{"title", "Hours"}, {"raw_rows", json::array({json::array({"a", 1})})}};
    // The ampersand and the quotes have to be escaped inside the name attribute, which the checks
    // on workbook.xml below look at.
    const std::string book = xe::build_workbook({{"Fish & \"Chips\"", one}, {"Second", two}});
    zip_memory::Reader z(book);
    EXPECT_EQ(z.names(),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                        "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                        "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}));
    const std::string types = member(book, "[Content_Types].xml");
    const auto wb = types.find("/xl/workbook.xml"), s1 = types.find("/xl/worksheets/sheet1.xml"),
               s2 = types.find("/xl/worksheets/sheet2.xml"), st = types.find("/xl/styles.xml");
    // find returns npos, the largest value, for a missing entry, so a missing styles entry would
    // still pass as the last one. Once it is known to be present, the chain of comparisons below
    // proves the other three present as well.
    ASSERT_NE(st, std::string::npos);
    EXPECT_TRUE(wb < s1 && s1 < s2 && s2 < st) << types;
    pugi::xml_document rels;
    ASSERT_TRUE(rels.load_string(member(book, "xl/_rels/workbook.xml.rels").c_str()));
    std::vector<std::string> ids;
    for (const auto& r : rels.select_nodes("//Relationship"))
        ids.push_back(r.node().attribute("Id").value());
    // The sheets take rId1 onwards in their order and workbook.xml refers to them by these ids.
    // The styles have an id without a number, so it cannot collide however many sheets there are.
    EXPECT_EQ(ids, (std::vector<std::string>{"rId1", "rId2", "rIdStyles"}));
    // Searched as raw text, because a parser would hide whether the name was escaped.
    const std::string workbook = member(book, "xl/workbook.xml");
    EXPECT_NE(workbook.find("<sheet name=\"Fish &amp; &quot;Chips&quot;\" sheetId=\"1\" "
                            "r:id=\"rId1\"/><sheet name=\"Second\" sheetId=\"2\" r:id=\"rId2\"/>"),
              std::string::npos)
        << workbook;
    EXPECT_EQ(sheet_names(book), (std::vector<std::string>{"Fish & \"Chips\"", "Second"}));
    EXPECT_EQ(member(book, "xl/worksheets/sheet1.xml"), xe::sheet_xml(one));
    EXPECT_EQ(member(book, "xl/worksheets/sheet2.xml"), xe::sheet_xml(two));
    pugi::xml_document styles;
    ASSERT_TRUE(styles.load_string(member(book, "xl/styles.xml").c_str()));
    // The s attribute of a cell is an index into this list, so the styles 0 to 6 need seven
    // entries in a fixed order.
    EXPECT_EQ(styles.select_nodes("//cellXfs/xf").size(), 7u);
    // Texts stand inline in their cells, so the package has no shared string table.
    EXPECT_FALSE(z.has("xl/sharedStrings.xml"));
    // one sheet: build is build_workbook of the title and the report (time stamps aside)
    EXPECT_EQ(sheet_names(xe::build(one)), std::vector<std::string>{"Payroll register"});
}

TEST(XlsxExport, RawRowsAloneMakeTheSheet) {
    const Sheet empty(xe::sheet_xml({{"title", "Hours"}, {"raw_rows", json::array()}}));
    EXPECT_EQ(empty.rows(), 0u);
    EXPECT_EQ(empty.widths(), std::vector<std::string>{"11.0"});
    // The report has a company, a title and a section as well, yet only the two raw rows are laid
    // out: raw_rows takes precedence.
    json r = report(json::array({{{"heading", "H"}, {"kind", "kv"}, {"rows", json::array()}}}));
    r["raw_rows"] = json::array({json::array({"Employee", "Hours"}), json::array({"Dana", 40})});
    const Sheet s(xe::sheet_xml(r));
    EXPECT_EQ(s.rows(), 2u);
    EXPECT_EQ(s.text("A1"), "Employee");
    // Raw rows get no header treatment, so the first is plain text like the others. Numbers still
    // get the amount style, as 40 does in B2.
    EXPECT_STREQ(s.cell("A1").attribute("s").value(), "0");
    EXPECT_STREQ(s.cell("B2").attribute("s").value(), "2");
}

TEST(XlsxExport, AReportMissingWhatItsLayoutNeedsIsAnError) {
    json r = report(json::array());
    // Without raw_rows, the sections are required; an empty list is accepted, a missing key is
    // not.
    r.erase("sections");
    EXPECT_ANY_THROW(xe::sheet_xml(r));
    EXPECT_ANY_THROW(xe::build({{"raw_rows", json::array()}})); // no title
    EXPECT_ANY_THROW(xe::sheet_xml(
        report(json::array({{{"heading", "H"}, {"kind", "table"}, {"rows", json::array()}}}))));
}

// The package is made in memory: no scratch file holds payroll figures in clear.
TEST(XlsxExport, NothingIsWrittenToDisk) {
    const auto dir = std::filesystem::temp_directory_path() / "tw-xlsx-no-files";
    // The folder's name is fixed, so leftovers of an interrupted run are cleared first; they would
    // make the check for an empty folder fail.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv is called, because changing the variable may invalidate the pointer
    // getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    const std::string book = xe::build(report(json::array()));
    // The environment belongs to the whole process, so it is put back before the checks. A
    // variable that was not set is unset again, since an empty TMPDIR is not the same as none.
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // A zip starts with "PK", so the folder below is empty although a workbook really was built.
    EXPECT_EQ(book.substr(0, 2), "PK");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tw
