// Check sheets on voucher stock: the check in the section the company's check style names, the
// offsets moving the check and its stubs but never the perforations, the alignment test page,
// and the funding check drawn from a funding record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "core/errors.hpp"
#include "output/checks/check_styles.hpp"
#include "output/checks/checks_pdf.hpp"
#include "output/payroll/documents.hpp"
#include "output/payroll/funding.hpp"
#include "output/pdf/marks.hpp"
#include "stub_samples.hpp"
#include "support/golden.hpp"
#include "support/pdf_text.hpp"
#include "support/temp_folder.hpp"
#include "support/test_db.hpp"
#include "support/tiny_font.hpp"

namespace tw {
namespace {

using tw::testing::expect_golden;
using tw::testing::slurp;

using testing::drawn_text;
using testing::Placed;
using testing::placed_texts;

// Passed as the date style to the drawing calls, so a date on a face, stub or slip reads
// 2026-03-13. The funding check's memo is the exception seen below: its pay date is expected as
// 03/13/2026 under the same style.
constexpr auto ISO = pdf::DateStyle::iso;

// A straight line as drawn.
struct Stroke {
    // Ends in PDF points with the origin at the sheet's lower left corner, so y grows upward: a
    // letter sheet runs from 0 to 612 across and from 0 to 792 up.
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    bool dashed = false;
};

// Reads lines straight from the bytes of the PDF by their path operators, so it works only while
// the page content is written uncompressed. It takes one move ("m") followed directly by one line
// ("l"); a longer path gives its first segment only.
std::vector<Stroke> strokes(const std::string& pdf) {
    // Group 1 is an optional dash setting, groups 2 to 5 the two end points. "[4 3] 0 d 0 540 m
    // 612 540 l" gives a dashed stroke from (0, 540) to (612, 540). The dash setting counts only
    // when it stands directly before the move; a line without one there is read as solid.
    static const std::regex drawn(R"((\[[\d ]*\] \d+ d\s*)?)"
                                  R"(([-\d.]+) ([-\d.]+) m\s*([-\d.]+) ([-\d.]+) l)");
    std::vector<Stroke> out;
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), drawn), end; it != end; ++it) {
        const std::string dash = (*it)[1].str();
        // "[] 0 d" is the PDF operator that goes back to solid lines, so a dash setting with empty
        // brackets must not mark the stroke as dashed.
        out.push_back({std::stod((*it)[2].str()), std::stod((*it)[3].str()),
                       std::stod((*it)[4].str()), std::stod((*it)[5].str()),
                       !dash.empty() && dash.find("[]") == std::string::npos});
    }
    return out;
}

// The first drawing of `text`; fails the test when there is none.
Placed where(const std::string& pdf, const std::string& text) {
    // Takes the first match in drawing order. A text that occurs more than once on a sheet, such
    // as the title of both stubs, has to be collected from placed_texts instead.
    for (const auto& p : placed_texts(pdf))
        if (p.text == text)
            return p;
    // A fatal assertion can't be used in a function that returns a value, so this one records the
    // failure and goes on. The caller then gets an empty Placed, and its own position checks may
    // fail as well.
    ADD_FAILURE() << "not drawn: " << text;
    return {};
}

// Gives the heights in drawing order: 3.5 inches down is 792 - 252 = 540, 7 inches down is 792 -
// 504 = 288. The ends are compared exactly with 0 and 612, so a perforation shifted sideways by an
// offset drops out of the list and fails the comparison with {540, 288}.
std::vector<double> perforation_heights(const std::string& pdf) {
    std::vector<double> out;
    for (const auto& s : strokes(pdf))
        if (s.dashed && s.x1 == 0.0 && s.x2 == 612.0 && s.y1 == s.y2)
            out.push_back(s.y1);
    return out;
}

// A company row with the given columns, as the check writer reads it.
db::Row company_row(const std::string& columns, const db::Params& values = {}) {
    // A SELECT without a table gives exactly one row holding just the named columns. A test can so
    // leave a column out altogether, which is a different case from a column that is NULL. The
    // column text becomes part of the SQL; the values are bound to its question marks.
    auto c = db::connect(":memory:");
    return *c.query_one("SELECT " + columns, values);
}

using testing::sample_stub;

// The braces fill the fields by position: number, date, payee, memo, amount, stub, address.
// Without the stub the drawn text is that of the face alone, which lets a test compare it as one
// whole string.
checks::Check sample_check(bool with_stub = true) {
    checks::Check c{1207, "2026-03-13", "Lee Park", "March wages", 1000.25, std::nullopt, {}};
    if (with_stub)
        c.stub = sample_stub();
    return c;
}

// The style is stored just as given, so an empty or unknown one reaches the drawing code and tests
// the fallback there. Offsets are inches, positive to the right and upward. No MICR font is set,
// so these sheets carry no bank line unless a test adds one.
checks::Stock stock(const std::string& style, double ox = 0.0, double oy = 0.0) {
    checks::Stock s;
    s.name = "Maple Street Bakery";
    s.style = style;
    s.offset_x = ox;
    s.offset_y = oy;
    return s;
}

// The stored text is trimmed and compared without regard to case, and anything unknown becomes
// "top". The two stubs take the sections the check leaves free, the upper one first: with the
// check in the middle (3.5) they start at 0 and 7 inches.
TEST(CheckStyles, KeysSectionsAndNames) {
    struct Case {
        const char* stored;
        const char* key;
        double check_start, upper_stub, lower_stub;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"top", "top", 0.0, 3.5, 7.0, "Check on top"},
        {"  Middle ", "middle", 3.5, 0.0, 7.0, "Check in the middle"},
        {"BOTTOM", "bottom", 7.0, 0.0, 3.5, "Check on the bottom"},
        {"", "top", 0.0, 3.5, 7.0, "Check on top"},
        {"sideways", "top", 0.0, 3.5, 7.0, "Check on top"},
    };
    for (const auto& c : cases) {
        const std::string k = check_styles::key(c.stored);
        EXPECT_EQ(k, c.key) << c.stored;
        EXPECT_EQ(check_styles::check_section(k).start, c.check_start) << c.stored;
        EXPECT_EQ(check_styles::stub_sections(k)[0].start, c.upper_stub) << c.stored;
        EXPECT_EQ(check_styles::stub_sections(k)[1].start, c.lower_stub) << c.stored;
        EXPECT_EQ(check_styles::name(k), c.name) << c.stored;
    }
    // Sections are measured in inches down from the top edge, so the bottom check ends at 11.0,
    // the foot of a letter sheet.
    EXPECT_EQ(check_styles::check_section("bottom").end, 11.0);
    // The company row's column may be NULL or not be there at all; both read as the check on top.
    EXPECT_EQ(check_styles::key(company_row("NULL AS check_style")), "top");
    EXPECT_EQ(check_styles::key(company_row("'x' AS name")), "top");
}

// An offset column may hold a real number, a whole number, a text with blanks around it, an empty
// text or NULL. The first three are read as inches and the last two as 0; a text that is no number
// is an error, not a 0.
TEST(CheckStock, OffsetsReadAsInchesWithEmptyAsZero) {
    struct Case {
        const char* what;
        db::Value x, y;
        double ox, oy;
    };
    const std::vector<Case> cases = {
        {"numbers", 0.25, -0.1, 0.25, -0.1},
        {"texts", std::string(" 0.5 "), std::string("-0.05"), 0.5, -0.05},
        {"empty and null", std::string(""), db::Value(), 0.0, 0.0},
        {"whole numbers", std::int64_t(1), std::int64_t(0), 1.0, 0.0},
    };
    for (const auto& c : cases) {
        // The fixed columns are deliberately untidy: "Middle" has to come back as "middle" and "
        // First Bank " without its blanks, whichever offsets go with them.
        const auto s = checks::stock_of(
            company_row("'Acme' AS name, ? AS check_offset_x, ? AS check_offset_y, 'Middle' AS "
                        "check_style, 1 AS check_preprinted, ' First Bank ' AS check_bank_name",
                        {c.x, c.y}));
        EXPECT_DOUBLE_EQ(s.offset_x, c.ox) << c.what;
        EXPECT_DOUBLE_EQ(s.offset_y, c.oy) << c.what;
        EXPECT_EQ(s.style, "middle") << c.what;
        EXPECT_TRUE(s.preprinted) << c.what;
        EXPECT_EQ(s.bank, "First Bank") << c.what;
    }
    // A row with nothing but a name is enough: the style falls back to top, the offsets to 0, and
    // the paper counts as blank stock.
    const auto bare = checks::stock_of(company_row("'Acme' AS name"));
    EXPECT_EQ(bare.style, "top");
    EXPECT_EQ(bare.offset_x, 0.0);
    EXPECT_FALSE(bare.preprinted);
    // A try block instead of EXPECT_THROW because the sentence itself is checked: it has to tell
    // the user which of the two offsets can't be read and where to correct it.
    try {
        checks::stock_of(company_row("'Acme' AS name, 'a bit' AS check_offset_y"));
        ADD_FAILURE() << "an unreadable offset was taken";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "The check offset Y in Company Setup > Paper checks isn't a "
                               "number of inches.");
    }
}

TEST(CheckSheets, EachStylePutsTheCheckInItsPartAndTheStubInBothOthers) {
    struct Case {
        const char* style;
        double check_top;
        double stub_tops[2]; // inches below the top edge
    };
    // The check's top is 792 - 72 x its section's start: 792, 540 or 288. Each stub box begins 0.1
    // inch inside its section, so the sections at 3.5 and 7 inches give 3.6 and 7.1. An unknown
    // style has to draw the same sheet as "top".
    const std::vector<Case> cases = {
        {"top", 792.0, {3.6, 7.1}},
        {"middle", 540.0, {0.1, 7.1}},
        {"bottom", 288.0, {0.1, 3.6}},
        {"no such style", 792.0, {3.6, 7.1}},
    };
    for (const auto& c : cases) {
        // After the stock come the checks, the direct-deposit advices, the note printed when both
        // lists are empty, whether to draw the demo mark, and the date style.
        const std::string pdf =
            checks::checks_pdf(stock(c.style), {sample_check()}, {}, "", false, ISO);
        EXPECT_NEAR(where(pdf, "1207").y, c.check_top - 0.45 * 72, 0.01) << c.style;
        EXPECT_NEAR(where(pdf, "Maple Street Bakery").x, 0.35 * 72, 0.01) << c.style;
        EXPECT_NEAR(where(pdf, "MEMO  March wages").y, c.check_top - 2.65 * 72, 0.01) << c.style;
        std::vector<double> stub_lines;
        for (const auto& p : placed_texts(pdf))
            if (p.text == "EARNINGS STATEMENT")
                stub_lines.push_back(p.y);
        // Fatal, because the loop below reads two entries. The upper stub has to be drawn first:
        // for "top" the title lines stand at 792 - 259.2 - 14 = 518.8 and 792 - 511.2 - 14 =
        // 266.8.
        ASSERT_EQ(stub_lines.size(), 2u) << c.style;
        // the stub's title line is 14 points under its box's top
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(stub_lines[i], 792.0 - c.stub_tops[i] * 72 - 14.0, 0.01) << c.style;
        EXPECT_EQ(perforation_heights(pdf), (std::vector<double>{540.0, 288.0})) << c.style;
    }
}

// Draws the same check twice, without and with offsets, and compares text by text. This relies on
// both sheets drawing the same texts in the same order, which is why the counts are asserted
// before the loop indexes into both lists.
TEST(CheckSheets, OffsetsMoveTheCheckAndBothStubsButNeverThePerforations) {
    for (const std::string style : {"top", "middle", "bottom"}) {
        const auto still = checks::checks_pdf(stock(style), {sample_check()}, {}, "", false, ISO);
        const auto moved =
            checks::checks_pdf(stock(style, 0.25, -0.1), {sample_check()}, {}, "", false, ISO);
        const auto before = placed_texts(still), after = placed_texts(moved);
        ASSERT_EQ(before.size(), after.size()) << style;
        ASSERT_FALSE(before.empty());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].text, before[i].text);
            // 0.25 inch is 18 points to the right; -0.1 inch is 7.2 points down, as y grows
            // upward.
            EXPECT_NEAR(after[i].x - before[i].x, 18.0, 0.01) << style << " " << before[i].text;
            EXPECT_NEAR(after[i].y - before[i].y, -7.2, 0.01) << style << " " << before[i].text;
        }
        EXPECT_EQ(perforation_heights(moved), (std::vector<double>{540.0, 288.0})) << style;
        // the signature line moves with the check
        for (const auto& s : strokes(moved)) {
            // This holds for any solid line on the sheet, not just the signature's: its right end
            // has to be 612 - 28.8 + 18 = 601.2. A solid line added to the stub with another right
            // end would fail here.
            if (!s.dashed) {
                EXPECT_NEAR(s.x2, 612 - 0.4 * 72 + 18.0, 0.01) << style;
            }
        }
    }
}

TEST(CheckSheets, ACheckWithoutAStubLeavesTheStubPartsBlank) {
    // The perforations are still expected, since they belong to the paper and not to the stub. The
    // words of 1,000.25 with their closing blank take 32 characters, so 63 stars bring the line to
    // its 95.
    const auto pdf = checks::checks_pdf(stock("middle"), {sample_check(false)}, {}, "", false, ISO);
    EXPECT_EQ(perforation_heights(pdf), (std::vector<double>{540.0, 288.0}));
    EXPECT_EQ(drawn_text(pdf), "Maple Street Bakery\n1207\nDATE\n2026-03-13\nPAY\nOne Thousand "
                               "and 25/100 Dollars " +
                                   std::string(63, '*') +
                                   "\n$**1,000.25\nTO THE\nORDER OF\nLee Park\nMEMO  March "
                                   "wages\nAUTHORIZED SIGNATURE\n");
}

TEST(CheckSheets, PreprintedStockGetsOnlyWhatChangesFromCheckToCheck) {
    auto paper = stock("top");
    paper.preprinted = true;
    paper.bank = "First Bank";
    const auto text =
        drawn_text(checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO));
    EXPECT_EQ(text.find("Maple Street Bakery"), std::string::npos);
    EXPECT_EQ(text.find("First Bank"), std::string::npos);
    // The line breaks on both sides make this look for the check number as a text of its own, not
    // for the same digits inside another text.
    EXPECT_EQ(text.find("\n1207\n"), std::string::npos);
    EXPECT_NE(text.find("Lee Park"), std::string::npos);
    // The same stock with the flag off does show the bank's name. This proves that the flag held
    // it back above, and not a bank that was never set.
    paper.preprinted = false;
    const auto blank = checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO);
    EXPECT_NEAR(where(blank, "First Bank").y, 792 - 0.45 * 72, 0.01);
}

TEST(CheckSheets, StubRowsThatDontFitTheirSectionAreSummedIntoOneRow) {
    auto c = sample_check();
    // The sample stub already holds one deduction, the 401(k), so 24 more make 25. Each name goes
    // into the year-to-date table too, because the summed row adds up both columns.
    auto& deductions = c.stub->detail["deductions"];
    for (int i = 1; i <= 24; ++i) {
        const std::string name = "Deduction " + std::to_string(i);
        deductions.push_back({{"name", name}, {"type", "posttax"}, {"amount", 1.25}});
        c.stub->ytd_deductions[name] = 2.5;
    }
    // A stub section of the sheet 3.3 inches high leaves (237.6 - 92) / 9.5 = 15 rows to each
    // table. The taxes take 4 (federal, Social Security, Medicare, Michigan) and net pay 1, so 10
    // for the 25 deductions: the 401(k) and 8 more kept, the other 16 (16 x 1.25 now, 16 x 2.50
    // this year) summed into one row.
    const auto pdf = checks::checks_pdf(stock("bottom"), {c}, {}, "", false, ISO);
    const auto text = drawn_text(pdf);
    EXPECT_NE(text.find("Deduction 8\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Deduction 9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Other deductions (see pay stub PDF)\n20.00\n40.00\nNET PAY\n1,000.25\n"),
              std::string::npos)
        << text;
    // the lower stub ends above its part's foot (6.9 inches down), its last line near it
    double lowest = 792.0;
    // With the check at the bottom, the lower stub lies between the two perforations, so only
    // texts from 288 to 540 count. Its last baseline has to fall between 297.2 (2 points above 6.9
    // inches down) and 302.4 (6.8 inches down), which shows that the rows fill the section without
    // running past it.
    for (const auto& p : placed_texts(pdf))
        if (p.y > 288.0 && p.y < 540.0)
            lowest = std::min(lowest, p.y);
    EXPECT_GE(lowest, 792.0 - 6.9 * 72 + 2.0);
    EXPECT_LT(lowest, 792.0 - 6.8 * 72);
}

TEST(CheckSheets, EveryStyleDrawsTheSameTextsInTheSameOrder) {
    const auto top = checks::checks_pdf(stock("top"), {sample_check()}, {}, "", false, ISO);
    const auto middle =
        checks::checks_pdf(stock("middle", 0.1, 0.2), {sample_check()}, {}, "", false, ISO);
    // drawn_text carries no positions, so two sheets with different styles and offsets can be
    // compared directly. The check of the first text's height below it makes sure that the sheets
    // really differ in layout.
    EXPECT_EQ(drawn_text(top), drawn_text(middle));
    EXPECT_NE(placed_texts(top)[0].y, placed_texts(middle)[0].y);
}

// Any TrueType font stands in for a MICR font here: only where each character goes is tested.
const std::string STAND_IN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The MICR line drawn on `base_y`, from its leftmost character position down to position 14,
// "." where a position is empty. A position p lies 0.3125 + 0.125 p inches left of the sheet's
// right edge (moved by `ox`).
std::string micr_drawn(const std::string& pdf, double base_y, double ox = 0.0) {
    // Characters are keyed by their position on the line, so the order in which they were drawn
    // doesn't matter. Positions grow from right to left.
    std::map<int, std::string> at;
    for (const auto& p : placed_texts(pdf))
        if (std::abs(p.y - base_y) < 0.01) {
            // Turns the left edge of a character back into its position: 0.3125 inch is 22.5
            // points and 0.125 inch is 9. With no offset, x = 463.5 gives (612 - 22.5 - 463.5) / 9
            // = 14. A result that isn't whole means the character stands off the grid.
            const double pos = (612.0 + ox - 22.5 - p.x) / 9.0;
            EXPECT_NEAR(pos, std::round(pos), 0.001) << p.text;
            // Appending instead of assigning keeps two characters drawn on one position both
            // visible, so the result grows longer and no longer matches.
            at[static_cast<int>(std::lround(pos))] += p.text;
        }
    // The loop below starts from the last key of the map, which doesn't exist when nothing stands
    // on this baseline. The empty result is what the tests take as "no MICR line".
    if (at.empty())
        return "";
    std::string out;
    // Going from the highest position down reads the line from left to right. A "." is a position
    // where nothing was drawn, while a blank in the result is a blank that was drawn, as in the
    // account "12D345 67".
    for (int pos = at.rbegin()->first; pos >= 14; --pos)
        out += at.count(pos) ? at[pos] : ".";
    return out;
}

// A stock with everything the bank line needs, so that a test can take away one thing and see its
// effect. The routing number passes its check digit, without which checks_pdf would throw, and the
// account has both a dash and a blank to show how each is printed.
checks::Stock micr_stock(const std::string& style, double ox = 0.0, double oy = 0.0) {
    auto s = stock(style, ox, oy);
    s.micr_font = STAND_IN_FONT;
    s.routing = "072000326";
    s.account = "12-345 67";
    return s;
}

TEST(MicrLine, AccountCharacters) {
    // A dash becomes the letter that draws the dash symbol, a blank is kept, and other characters
    // are dropped. An account of letters only therefore ends up empty, the same as no account.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12-345 67", "12D345 67"}, {"12/34.5", "12345"}, {"ABC", ""}, {"", ""}};
    for (const auto& [account, micr] : cases)
        EXPECT_EQ(checks::micr_account(account), micr) << account;
}

TEST(MicrLine, EachFieldEndsAtItsPositionOnTheBaselineOfTheStyle) {
    if (!std::filesystem::exists(STAND_IN_FONT))
        GTEST_SKIP() << "no stand-in font";
    struct Case {
        const char* style;
        double ox, oy;
        std::int64_t number;
        const char* account;
        double base_y;
        const char* line;
    };
    // A short check number is filled with zeros to six digits (42 gives 000042), a longer one is
    // kept whole. The account ends next to the closing C at position 14, so a shorter account
    // leaves more empty positions before it. The baseline is 13.5 points above the check's lower
    // edge: 540 + 13.5 = 553.5 on top, 288 + 13.5 = 301.5 in the middle.
    const std::vector<Case> cases = {
        {"top", 0, 0, 42, "12-345 67", 553.5, "C000042C.A072000326A.........12D345 67C"},
        {"middle", 0, 0, 1234567, "12/34.5", 301.5, "C1234567C.A072000326A.............12345C"},
        // 3/16 inch above the sheet's foot, which is the bottom check's own edge
        {"bottom", 0, 0, 1207, "9988776655", 13.5, "C001207C.A072000326A........9988776655C"},
        {"bottom", 0, 0.05, 1207, "9988776655", 17.1, "C001207C.A072000326A........9988776655C"},
        {"top", 0.1, -0.05, 42, "12-345 67", 549.9, "C000042C.A072000326A.........12D345 67C"},
    };
    for (const auto& c : cases) {
        auto paper = micr_stock(c.style, c.ox, c.oy);
        paper.account = c.account;
        auto ck = sample_check(false);
        ck.number = c.number;
        const auto pdf = checks::checks_pdf(paper, {ck}, {}, "", false, ISO);
        // The horizontal offset is handed over in points, so that a line moved along with its
        // check still comes out on whole positions.
        EXPECT_EQ(micr_drawn(pdf, c.base_y, c.ox * 72), c.line) << c.style << " " << c.number;
    }
}

TEST(MicrLine, LeftOutWhereTheStockOrTheCheckHasNone) {
    if (!std::filesystem::exists(STAND_IN_FONT))
        GTEST_SKIP() << "no stand-in font";
    // Each case changes one thing on an otherwise complete stock. The lambdas capture nothing,
    // which is what lets them be stored as plain function pointers.
    struct Case {
        const char* what;
        void (*change)(checks::Stock&);
    };
    const std::vector<Case> cases = {
        {"pre-printed stock", [](checks::Stock& s) { s.preprinted = true; }},
        {"the demo company", [](checks::Stock& s) { s.demo = true; }},
        {"no routing number", [](checks::Stock& s) { s.routing.clear(); }},
        {"no account number", [](checks::Stock& s) { s.account.clear(); }},
        {"MICR printing off", [](checks::Stock& s) { s.micr_font.clear(); }},
        {"no file at the path", [](checks::Stock& s) { s.micr_font = "/nonexistent/micr.ttf"; }},
        {"a file that is no font",
         [](checks::Stock& s) { s.micr_font = TW_SOURCE_DIR "/HACKING.md"; }},
        {"a folder", [](checks::Stock& s) { s.micr_font = TW_SOURCE_DIR; }},
    };
    // Shows first that the unchanged stock does print the line at this height. Without that, the
    // empty results in the loop would prove nothing.
    const auto printed =
        checks::checks_pdf(micr_stock("top"), {sample_check(false)}, {}, "", false, ISO);
    ASSERT_FALSE(micr_drawn(printed, 553.5).empty());
    EXPECT_EQ(micr_drawn(checks::alignment_pdf(micr_stock("top")), 553.5),
              "C999999C.A072000326A.........12D345 67C");
    EXPECT_EQ(drawn_text(checks::alignment_pdf(micr_stock("top"))).find("MICR line off"),
              std::string::npos);
    for (const auto& c : cases) {
        auto paper = micr_stock("top");
        c.change(paper);
        const auto pdf = checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO);
        EXPECT_EQ(micr_drawn(pdf, 553.5), "") << c.what;
        // The alignment page has to give a reason for the missing line. Pre-printed paper has a
        // note of its own; the other cases, the demo company among them, share the one that begins
        // "[MICR line off".
        const auto test_page = drawn_text(checks::alignment_pdf(paper));
        EXPECT_NE(test_page.find(paper.preprinted ? "[Pre-printed checks:" : "[MICR line off"),
                  std::string::npos)
            << c.what;
    }
    // a direct-deposit advice never carries the line
    const auto advice = checks::checks_pdf(
        micr_stock("top"), {}, {{"2026-03-13", "Dana Reyes", 698.24, sample_stub(), {}}}, "", false,
        ISO);
    // The stock is the complete one that printed the line for a check above, so the line is
    // missing here because the sheet is an advice.
    EXPECT_EQ(micr_drawn(advice, 553.5), "");
}

TEST(CheckSheets, TheMarkIsDrawnFirstOnEverySheetSoItLiesUnderIt) {
    const std::string sheet = "DEMO DATA\nMaple Street Bakery\n1207\n";
    const auto text = drawn_text(checks::checks_pdf(
        stock("top"), {sample_check(false), sample_check(false)}, {}, "", true, ISO));
    // The search starts at 1 to pass over the sheet found at 0. Cutting the text there and
    // comparing the halves shows that both sheets have the same content, each with the mark ahead
    // of the company's name.
    const auto second = text.find(sheet, 1);
    EXPECT_EQ(text.find(sheet), 0u) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, second), text.substr(second)) << text;
}

TEST(CheckSheets, AnEmptyListIsOneNotePageWithoutMarks) {
    // The demo mark is asked for with `true` and still isn't drawn, since there is no check sheet
    // for it to lie under. The note stands one inch from the left and the top edge.
    const auto pdf = checks::checks_pdf(stock("top"), {}, {}, "No checks.", true, ISO);
    EXPECT_EQ(drawn_text(pdf), "No checks.\n");
    EXPECT_NEAR(where(pdf, "No checks.").x, 72.0, 0.01);
    EXPECT_NEAR(where(pdf, "No checks.").y, 720.0, 0.01);
}

TEST(AlignmentPage, TheSampleCheckTheRulerAndTheOffsetsInUse) {
    const std::string dir = TW_TEST_DATA_DIR "/checks/";
    // The empty style is meant: the test page has to fall back to the check on top, just as the
    // checks do.
    const auto pdf = checks::alignment_pdf(stock(""));
    expect_golden(drawn_text(pdf), dir + "alignment-check-on-top.txt");
    for (int i = 0; i <= 8; ++i) {
        const auto mark = where(pdf, std::to_string(i) + "\"");
        EXPECT_NEAR(mark.x, i * 72 + 2.0, 0.01) << i;
        EXPECT_NEAR(mark.y, 792 - 0.2 * 72, 0.01) << i;
    }
    // The sheet is 8.5 inches wide, so the last label is the one at 8 whole inches.
    EXPECT_EQ(drawn_text(pdf).find("8.5\""), std::string::npos);
    EXPECT_EQ(perforation_heights(pdf), (std::vector<double>{540.0, 288.0}));
    int ticks = 0;
    // A tick is a solid upright line ending at the top edge, 0.12 inch long: from 783.36 up to
    // 792. The test expects its lower end first. Nine are counted, for 0 to 8 inches.
    for (const auto& s : strokes(pdf))
        if (!s.dashed && s.x1 == s.x2 && s.y2 == 792.0 && std::abs(s.y1 - (792 - 0.12 * 72)) < 0.01)
            ++ticks;
    EXPECT_EQ(ticks, 9);
}

TEST(AlignmentPage, TextLinesSitUnderTheLowerStubsTopAndNeverMove) {
    struct Case {
        const char* style;
        double ox, oy;
        double text_top; // inches below the top edge
        const char* layout;
        const char* offsets;
    };
    // The text starts half an inch into the lower stub's section: 7.0 + 0.5 for the first two
    // styles, 3.5 + 0.5 when the check is at the bottom. The offset -0.0625 lies exactly between
    // two values of three decimals and is expected as -0.062.
    const std::vector<Case> cases = {
        {"top", 0.0, 0.0, 7.5, "check on top", "Current offset: X 0.000 in, Y 0.000 in."},
        {"middle", 0.25, -0.1, 7.5, "check in the middle",
         "Current offset: X 0.250 in, Y -0.100 in."},
        {"bottom", -0.0625, 0.3, 4.0, "check on the bottom",
         "Current offset: X -0.062 in, Y 0.300 in."},
    };
    for (const auto& c : cases) {
        const auto pdf = checks::alignment_pdf(stock(c.style, c.ox, c.oy));
        const std::string layout = std::string("Layout: 8.5 x 11, ") + c.layout +
                                   " (Company Setup > Paper checks). Dashed lines = perforations "
                                   "at 3.5\" and 7\" from the top edge.";
        // The check's offset is left out of this height on purpose: the instructions stay where
        // they are, while the sample check further down is expected to have moved by it.
        const double top = 792 - c.text_top * 72;
        EXPECT_NEAR(where(pdf, layout).y, top, 0.01) << c.style;
        EXPECT_NEAR(where(pdf, layout).x, 36.0, 0.01) << c.style;
        EXPECT_NEAR(where(pdf, "Print on PLAIN paper, lay it over a check sheet and hold both up "
                               "to the light. Adjust the X/Y offsets (inches) in Company Setup > "
                               "Paper checks.")
                        .y,
                    top - 0.15 * 72, 0.01)
            << c.style;
        EXPECT_NEAR(where(pdf, c.offsets).y, top - 0.35 * 72, 0.01) << c.style;
        EXPECT_NEAR(where(pdf, "0\"").x, 2.0, 0.01) << c.style;
        // the sample check moves with the offsets
        const double check_top = 792 - check_styles::check_section(c.style).start * 72;
        // The start of the check's section plus the offset: for "middle" with -0.1 this is 540 -
        // 32.4 - 7.2 = 500.4.
        EXPECT_NEAR(where(pdf, "999999").y, check_top - 0.45 * 72 + c.oy * 72, 0.01);
        EXPECT_NEAR(where(pdf, "SAMPLE PAYEE").x, 0.25 * 72 + 0.75 * 72 + c.ox * 72, 0.01);
        EXPECT_EQ(perforation_heights(pdf), (std::vector<double>{540.0, 288.0})) << c.style;
    }
}

TEST(AlignmentPage, PreprintedStockSaysWhatIsNotPrinted) {
    auto paper = stock("top");
    paper.preprinted = true;
    const auto text = drawn_text(checks::alignment_pdf(paper));
    EXPECT_NE(text.find("[Pre-printed checks: company, bank, check number and MICR line are not "
                        "printed]\n"),
              std::string::npos);
    EXPECT_EQ(text.find("MICR line off"), std::string::npos);
    // The sample check's number is held back as on a real pre-printed check, but the VOID text has
    // to stay, so that the test page can't pass for a check.
    EXPECT_EQ(text.find("999999\n"), std::string::npos);
    EXPECT_NE(text.find("VOID - ALIGNMENT TEST"), std::string::npos);
}

// What to write on `n` checks of 100.01, 100.02, ...; the first one recorded as number 501.
std::vector<checks::SlipEntry> slip_entries(int n) {
    std::vector<checks::SlipEntry> out;
    for (int i = 0; i < n; ++i) {
        auto stub = sample_stub();
        // A different amount for each entry, one cent apart, lets a test find one box by its
        // amount and notice a total that left an entry out.
        stub.line.check_amount = 100.0 + (i + 1) / 100.0;
        // Only the first entry has its flag set, a number and a memo. The others go in with number
        // 0 and an empty memo, which the slip has to print as a line to write the number on and as
        // "for payroll".
        out.push_back({stub, i == 0, i == 0 ? 501 : 0, "2026-03-13", i == 0 ? "March wages" : ""});
    }
    return out;
}

const checks::SlipRun SLIP_RUN{12, "2026-03-02", "2026-03-08", "2026-03-13", "open"};

TEST(CheckWritingSlip, TheHeaderAndEachBoxsTextsStandAtTheirPlaces) {
    const auto pdf = checks::slip_pdf("Maple Street Bakery", SLIP_RUN, slip_entries(2), false, ISO);
    struct Case {
        const char* text;
        double x, y;
    };
    // The first box starts at 699.6 and each box takes 75.6 points, so the second starts at 624.0.
    // The total stands 6 points under the last box: 624 - 75.6 - 6 = 542.4 for two checks.
    const double W = 612, H = 792, box = 699.6, next = 699.6 - 75.6;
    const std::vector<Case> cases = {
        {"Check-writing slip", 43.2, H - 50.4},
        {"Payroll #12   Period 2026-03-02 to 2026-03-08   Pay date 2026-03-13", 43.2, 727.6},
        {"Write each check exactly as shown, using the next check in your checkbook. Then record "
         "each check number in the payroll (Record handwritten check).",
         43.2, 715.6},
        {"Check #501", 54.0, box - 12},
        {"Date: 2026-03-13", 54.0 + 115.2, box - 12},
        {"Pay to the order of:  Lee Park", 54.0, box - 27},
        {"Amount in words:  One Hundred and 01/100 Dollars", 54.0, box - 42},
        {"Memo:  March wages", 54.0, box - 57},
        {"Check stub (left side): date 2026-03-13, to Lee Park, $100.01, for March wages", 54.0,
         box - 70},
        // not yet recorded, without a memo
        {"Check #________", 54.0, next - 12},
        {"Memo:  ", 54.0, next - 57},
        {"Check stub (left side): date 2026-03-13, to Lee Park, $100.02, for payroll", 54.0,
         next - 70},
        {"2 checks, total $200.03", 43.2, next - 75.6 - 6},
    };
    for (const auto& c : cases) {
        const auto p = where(pdf, c.text);
        EXPECT_NEAR(p.x, c.x, 0.01) << c.text;
        EXPECT_NEAR(p.y, c.y, 0.01) << c.text;
    }
    // right-aligned: the company's name at W - 0.6 inch, the amount at W - 0.75 inch
    EXPECT_GT(where(pdf, "Maple Street Bakery").x, W / 2);
    EXPECT_NEAR(where(pdf, "Maple Street Bakery").y, H - 50.4, 0.01);
    EXPECT_NEAR(where(pdf, "$100.02").y, next - 12, 0.01);
    EXPECT_GT(where(pdf, "$100.02").x, where(pdf, "Date: 2026-03-13").x + 100);
}

// Eight boxes end at 699.6 - 8 x 75.6 = 94.8, which puts the total at 88.8. A ninth has to go to a
// new page, where the boxes start higher, at 741.6, because no header is drawn; its total follows
// at 741.6 - 75.6 - 6 = 660.
TEST(CheckWritingSlip, EightBoxesAPageThenAContinuationPageWithoutHeader) {
    const auto eight =
        checks::slip_pdf("Maple Street Bakery", SLIP_RUN, slip_entries(8), false, ISO);
    EXPECT_NEAR(where(eight, "8 checks, total $800.36").y, 88.8, 0.01);

    const auto nine =
        checks::slip_pdf("Maple Street Bakery", SLIP_RUN, slip_entries(9), false, ISO);
    EXPECT_NEAR(where(nine, "$100.09").y, 741.6 - 12, 0.01);
    EXPECT_NEAR(where(nine, "9 checks, total $900.45").y, 660.0, 0.01);
    const auto text = drawn_text(nine);
    // the header once; the stubs of the nine checks follow on pages of their own
    EXPECT_EQ(text.find("Check-writing slip"), text.rfind("Check-writing slip"));
    const auto total = text.find("9 checks");
    ASSERT_NE(total, std::string::npos);
    std::size_t stubs = 0;
    // Counting starts behind the total, the last text of the slip itself, so only the stub pages
    // are counted. The nine stubs are copies of one sample and carry the same number, which is why
    // one text finds them all.
    for (auto at = text.find("Lee Park   #1001\n", total); at != std::string::npos;
         at = text.find("Lee Park   #1001\n", at + 1))
        ++stubs;
    EXPECT_EQ(stubs, 9u);
}

TEST(CheckWritingSlip, OnlyTheStubPagesCarryTheDraftMarkUntilThePayrollIsFinal) {
    for (const std::string status : {"open", "draft", "void", "final"}) {
        // Works on a copy, since SLIP_RUN is shared by the slip tests and has to keep its status.
        auto run = SLIP_RUN;
        run.status = status;
        const auto text =
            drawn_text(checks::slip_pdf("Maple Street Bakery", run, slip_entries(1), true, ISO));
        // The total closes the slip page, so it divides the text: what comes before belongs to the
        // slip, what comes after to the stub pages.
        const auto total = text.find("1 check, total $100.01");
        ASSERT_NE(total, std::string::npos) << status;
        // the slip page: the demo mark only
        EXPECT_EQ(text.find("DEMO DATA"), 0u) << status;
        EXPECT_EQ(text.substr(0, total).find("DRAFT - NOT FINAL"), std::string::npos) << status;
        // The two sides have to agree: the mark is expected for "open", "draft" and also "void",
        // and must be missing for "final".
        EXPECT_EQ(text.find("DRAFT - NOT FINAL", total) != std::string::npos, status != "final")
            << status;
        EXPECT_NE(text.find("DEMO DATA", total), std::string::npos) << status;
    }
}

TEST(CheckWritingSlip, AnEmptyListIsTheHeaderAndANoughtTotalWithoutStubPages) {
    const auto pdf = checks::slip_pdf("Maple Street Bakery", SLIP_RUN, {}, false, ISO);
    const auto text = drawn_text(pdf);
    // With no boxes the total moves up to where the first box would start, 6 points under 699.6.
    EXPECT_NEAR(where(pdf, "0 checks, total $0.00").y, 699.6 - 6, 0.01);
    // Taking the text from the total to its end shows that nothing follows it, so no stub page was
    // added.
    EXPECT_EQ(text.substr(text.find("0 checks")), "0 checks, total $0.00\n");
}

TEST(CheckFace, TheWordsLineIsPaddedWithStarsToItsWidthAndNeverCut) {
    struct Case {
        double amount;
        const char* words;
        std::size_t stars;
    };
    const std::vector<Case> cases = {
        // 55 characters of words, a blank and 39 stars
        {1234.56, "One Thousand Two Hundred Thirty-Four and 56/100 Dollars ", 39},
        // the cents of the figure as printed: 1.005 reads $1.01, so the words say 01/100
        {1.005, "One and 01/100 Dollars ", 72},
        {0.0, "Zero and 00/100 Dollars ", 71},
        // 95 characters of words: the blank and no star, nothing cut
        {1373373.0,
         "One Million Three Hundred Seventy-Three Thousand Three Hundred Seventy-Three and 00/100 "
         "Dollars ",
         0},
        // longer still: kept whole
        {7777777.77,
         "Seven Million Seven Hundred Seventy-Seven Thousand Seven Hundred Seventy-Seven and "
         "77/100 Dollars ",
         0},
    };
    for (const auto& c : cases) {
        // 1.005 is stored in binary as slightly less than 1.005, and plain formatting to two
        // decimals would give 1.00. The words have to follow the same rounding to the cent as the
        // printed figure, or the check would state two amounts.
        const std::string line = checks::words_line(c.amount);
        EXPECT_EQ(line, c.words + std::string(c.stars, '*')) << c.amount;
        // A lower limit and not an equality: 95 is the width to fill, and longer words run past it
        // uncut.
        EXPECT_GE(line.size(), 95u) << c.amount;
    }
}

// The face of a check: each text at its point (x of its left end, then its baseline).
TEST(CheckFace, EachElementStandsAtItsPlaceOnBlankAndPreprintedStock) {
    auto paper = stock("middle");
    paper.street = "12 Elm St";
    paper.city_line = "Lansing, MI 48933";
    paper.bank = "First Bank";
    paper.bank_address = "1 Bank Plaza, Lansing";
    paper.fraction = "74-8/720";
    // This text takes the place of "AUTHORIZED SIGNATURE", which the checks in the other tests
    // carry under the signature line.
    paper.signature = "TWO SIGNATURES OVER $5,000";
    auto ck = sample_check(false);
    ck.amount = 1234.56;
    // Street, city, state and ZIP code. The last three have to come out on one line joined by
    // blanks, "Flint MI 48502", and a check without an address draws neither line.
    ck.address = {"4 Oak Ave", "Flint", "MI", "48502"};
    const auto pdf = checks::checks_pdf(paper, {ck}, {}, "", false, ISO);
    // The middle section starts 3.5 inches down, so the heights below count from 792 - 252 = 540.
    // They are fractions of an inch in points: 32.4 is 0.45 inch, 129.6 is 1.8 inches.
    const double top = 540.0;
    struct Case {
        const char* text;
        double x, y; // x of the text's left end; NAN where only the baseline is pinned
    };
    const std::vector<Case> cases = {
        {"Maple Street Bakery", 25.2, top - 32.4},
        {"12 Elm St", 25.2, top - 43.2},
        {"Lansing, MI 48933", 25.2, top - 51.84},
        {"First Bank", NAN, top - 32.4},
        {"1 Bank Plaza, Lansing", NAN, top - 41.04},
        {"74-8/720", NAN, top - 49.68},
        {"1207", NAN, top - 32.4},
        {"DATE", NAN, top - 68.4},
        {"2026-03-13", NAN, top - 68.4},
        {"PAY", 25.2, top - 97.2},
        {"$**1,234.56", NAN, top - 126.0},
        {"TO THE", 25.2, top - 122.4},
        {"ORDER OF", 25.2, top - 129.6},
        {"Lee Park", 72.0, top - 129.6},
        {"4 Oak Ave", 72.0, top - 140.4},
        {"Flint MI 48502", 72.0, top - 151.2},
        {"MEMO  March wages", 25.2, top - 190.8},
        {"TWO SIGNATURES OVER $5,000", NAN, top - 199.44},
    };
    for (const auto& c : cases) {
        const auto p = where(pdf, c.text);
        // No comparison with NaN is true, so EXPECT_NEAR would fail for the texts whose left end
        // isn't given.
        if (!std::isnan(c.x)) {
            EXPECT_NEAR(p.x, c.x, 0.01) << c.text;
        }
        EXPECT_NEAR(p.y, c.y, 0.01) << c.text;
    }
    const auto words = where(pdf, checks::words_line(1234.56));
    EXPECT_NEAR(words.x, 54.0, 0.01);
    EXPECT_NEAR(words.y, top - 97.2, 0.01);
    // the amount box: 1.55 by 0.3 inches from (W - 1.95 in, top - 1.85 in)
    static const std::regex box(R"(([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) re)");
    std::smatch m;
    // Takes the first rectangle in the file, so the amount box has to be drawn before any other. A
    // PDF rectangle is given by its lower left corner: the box reaches from 406.8 up to 428.4, and
    // the amount's baseline at 540 - 126 = 414 lies inside it.
    ASSERT_TRUE(std::regex_search(pdf, m, box));
    EXPECT_NEAR(std::stod(m[1].str()), 471.6, 0.01);
    EXPECT_NEAR(std::stod(m[2].str()), 406.8, 0.01);
    EXPECT_NEAR(std::stod(m[3].str()), 111.6, 0.01);
    EXPECT_NEAR(std::stod(m[4].str()), 21.6, 0.01);
    // nothing else is drawn
    EXPECT_EQ(placed_texts(pdf).size(), cases.size() + 1);

    // pre-printed: only what changes from check to check
    paper.preprinted = true;
    const auto text = drawn_text(checks::checks_pdf(paper, {ck}, {}, "", false, ISO));
    EXPECT_EQ(text, "DATE\n2026-03-13\nPAY\n" + checks::words_line(1234.56) +
                        "\n$**1,234.56\nTO THE\nORDER OF\nLee Park\n4 Oak Ave\nFlint MI "
                        "48502\nMEMO  March wages\nTWO SIGNATURES OVER $5,000\n");
}

TEST(CheckFace, AnAdviceADemoCheckAndTheTestPageCarryTheirOwnTexts) {
    struct Case {
        const char* what;
        bool demo, advice, preprinted;
        const char* drawn;
    };
    // An advice has no check number, amount or words, and the demo company's advice reads the same
    // as any other. Only its checks get the two VOID texts, on pre-printed paper too. In the
    // WinAnsi encoding of PDF text, \x97 is the long dash.
    const std::vector<Case> cases = {
        {"an advice", false, true, false,
         "Maple Street Bakery\nDATE\n2026-03-13\nNON-NEGOTIABLE \x97 THIS IS NOT A CHECK\nTO "
         "THE\nORDER OF\nDana Reyes\nMEMO  Direct deposit\nDIRECT DEPOSIT ADVICE\n"},
        {"the demo company's advice", true, true, false,
         "Maple Street Bakery\nDATE\n2026-03-13\nNON-NEGOTIABLE \x97 THIS IS NOT A CHECK\nTO "
         "THE\nORDER OF\nDana Reyes\nMEMO  Direct deposit\nDIRECT DEPOSIT ADVICE\n"},
        {"the demo company's check", true, false, false,
         "Maple Street Bakery\n1207\nDATE\n2026-03-13\nPAY\nOne Thousand and 25/100 Dollars "
         "***************************************************************\n$**1,000.25\nTO "
         "THE\nORDER OF\nLee Park\nMEMO  March wages\nAUTHORIZED SIGNATURE\nVOID - NOT A REAL "
         "CHECK\nVOID - NOT A REAL CHECK\n"},
        {"the demo company's pre-printed check", true, false, true,
         "DATE\n2026-03-13\nPAY\nOne Thousand and 25/100 Dollars "
         "***************************************************************\n$**1,000.25\nTO "
         "THE\nORDER OF\nLee Park\nMEMO  March wages\nAUTHORIZED SIGNATURE\nVOID - NOT A REAL "
         "CHECK\nVOID - NOT A REAL CHECK\n"},
    };
    for (const auto& c : cases) {
        auto paper = stock("top");
        // The stock's own flag brings the VOID texts. The DEMO DATA mark is a separate argument of
        // checks_pdf and is left off here, so it doesn't appear in the expected texts.
        paper.demo = c.demo;
        paper.preprinted = c.preprinted;
        const auto pdf =
            c.advice ? checks::checks_pdf(paper, {}, {{"2026-03-13", "Dana Reyes", 698.24, {}, {}}},
                                          "", false, ISO)
                     : checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO);
        // the advice's stub follows its face
        const std::string text = drawn_text(pdf);
        // A check without a stub has no such title, so find gives npos and substr keeps the whole
        // text. One line therefore serves advices and checks alike.
        EXPECT_EQ(text.substr(0, text.find("EARNINGS STATEMENT\n")), c.drawn) << c.what;
        if (c.demo && !c.advice) {
            const auto marks = placed_texts(pdf);
            std::vector<Placed> red;
            for (const auto& p : marks)
                if (p.text == "VOID - NOT A REAL CHECK")
                    red.push_back(p);
            ASSERT_EQ(red.size(), 2u) << c.what;
            EXPECT_NEAR(red[0].y, 792 - 1.62 * 72, 0.01) << c.what;
            EXPECT_NEAR(red[1].y, 792 - 2.58 * 72, 0.01) << c.what;
        }
    }
    auto paper = stock("top");
    const auto advice = checks::checks_pdf(
        paper, {}, {{"2026-03-13", "Dana Reyes", 698.24, {}, {}}}, "", false, ISO);
    EXPECT_NEAR(where(advice, "DIRECT DEPOSIT ADVICE").y, 792 - 2.35 * 72, 0.01);
    EXPECT_NEAR(where(advice, "NON-NEGOTIABLE \x97 THIS IS NOT A CHECK").y, 792 - 1.35 * 72, 0.01);
    // an advice has no amount box (the only stroked rectangle; the stub's bands are filled)
    EXPECT_EQ(advice.find(" re\nS\n"), std::string::npos);
    const auto check = checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO);
    EXPECT_NE(check.find(" re\nS\n"), std::string::npos);
}

TEST(MicrLine, WhyTheChecksPrintWithoutItIsSaid) {
    if (!std::filesystem::exists(STAND_IN_FONT))
        GTEST_SKIP() << "no stand-in font";
    struct Case {
        const char* what;
        void (*change)(checks::Stock&);
        const char* problem; // empty: the line prints, or the stock never has one
    };
    const char* off = "The checks print without the bank line (MICR) that bank machines read: "
                      "turn on MICR printing and choose the MICR font in Company Setup > Paper "
                      "checks.";
    const char* font = "The checks print without the bank line (MICR): the MICR font file named "
                       "in Company Setup > Paper checks is missing or isn't a TrueType font.";
    const char* routing = "The checks print without the bank line (MICR): the bank routing "
                          "number in Company Setup > Paper checks isn't 9 digits.";
    const char* account = "The checks print without the bank line (MICR): the bank account "
                          "number in Company Setup > Paper checks needs 1 to 18 digits, spaces "
                          "or dashes.";
    // The empty sentence has two meanings: the line prints, or the stock isn't meant to have one
    // (pre-printed paper, the demo company). The last two cases mark the limit of the account: 19
    // digits are too many, 18 still print.
    const std::vector<Case> cases = {
        {"all set", [](checks::Stock&) {}, ""},
        {"pre-printed stock", [](checks::Stock& s) { s.preprinted = true; }, ""},
        {"the demo company", [](checks::Stock& s) { s.demo = true; }, ""},
        {"MICR printing off", [](checks::Stock& s) { s.micr_font.clear(); }, off},
        {"no file at the path", [](checks::Stock& s) { s.micr_font = "/nonexistent/micr.ttf"; },
         font},
        {"a file that is no font",
         [](checks::Stock& s) { s.micr_font = TW_SOURCE_DIR "/HACKING.md"; }, font},
        {"no routing number", [](checks::Stock& s) { s.routing.clear(); }, routing},
        {"an 8-digit routing number", [](checks::Stock& s) { s.routing = "07200032"; }, routing},
        {"no account number", [](checks::Stock& s) { s.account.clear(); }, account},
        {"an account of letters", [](checks::Stock& s) { s.account = "ABC"; }, account},
        {"an account of 19 places", [](checks::Stock& s) { s.account = "1234567890123456789"; },
         account},
        {"an account of 18 places", [](checks::Stock& s) { s.account = "123456789012345678"; }, ""},
    };
    for (const auto& c : cases) {
        auto paper = micr_stock("top");
        c.change(paper);
        EXPECT_EQ(checks::micr_problem(paper), c.problem) << c.what;
        // the alignment page names it above its note
        if (!std::string(c.problem).empty()) {
            // The sentence goes on the test page too, so that it is seen before any checks are
            // printed. Its place is 792 - 234 + 9 = 567 high and 18 + 72 = 90 from the left.
            const auto page = checks::alignment_pdf(paper);
            EXPECT_NEAR(where(page, c.problem).y, 792 - 3.25 * 72 + 9.0, 0.01) << c.what;
            EXPECT_NEAR(where(page, c.problem).x, 0.25 * 72 + 72.0, 0.01) << c.what;
        }
        // a routing number the bank would turn away stops the printing itself
        if (std::string(c.what) == "an 8-digit routing number") {
            // A missing routing number only leaves the line out, but one that is typed in and
            // wrong makes checks_pdf throw. The loop has to go on to the next case here, because
            // the drawing below would throw again.
            EXPECT_THROW(checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO),
                         UserError);
            continue;
        }
        // whenever a sentence is said, the line is not drawn; else it is (on blank stock)
        const auto pdf = checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO);
        const bool drawn = !micr_drawn(pdf, 553.5).empty();
        // The sentence alone doesn't decide it: pre-printed paper and the demo company have no
        // problem to report and still no line, so both flags are part of the expectation.
        EXPECT_EQ(drawn, std::string(c.problem).empty() && !paper.preprinted && !paper.demo)
            << c.what;
    }
}

// A font for the MICR line must draw its digits and the transit, on-us and dash symbols (A, C
// and D); one that loads but lacks one is turned away with what it lacks.
TEST(MicrLine, AFontIsTakenOnlyWithTheLinesSymbols) {
    const testing::TempDir dir("tw-micr-");
    const std::string tail = ". A MICR (E-13B) font draws the transit symbol as A, the on-us "
                             "symbol as C and the dash as D.";
    struct Case {
        const char* what;
        std::string path;
        std::string problem;
    };
    // write_tiny_font makes a font with just the listed characters, so each case controls exactly
    // what is missing. The sentence names the gaps in a fixed order, transit, on-us, dash, with
    // "or" before the last. Extra characters do no harm.
    const std::vector<Case> cases = {
        {"every character", testing::write_tiny_font(dir.file("all.ttf"), "0123456789ACD"), ""},
        {"more than the line needs",
         testing::write_tiny_font(dir.file("more.ttf"), " 0123456789ABCDEFGH"), ""},
        {"no symbols", testing::write_tiny_font(dir.file("digits.ttf"), "0123456789"),
         "This font can't print the bank line: it has no transit symbol (A), on-us symbol (C) or "
         "dash symbol (D)" +
             tail},
        {"no on-us symbol", testing::write_tiny_font(dir.file("no-c.ttf"), "0123456789AD"),
         "This font can't print the bank line: it has no on-us symbol (C)" + tail},
        {"no digits", testing::write_tiny_font(dir.file("letters.ttf"), "ACD"),
         "This font can't print the bank line: it has no digits" + tail},
        {"no file", dir.file("none.ttf"),
         "This font can't be used for the bank line: there is no file at that path."},
        {"not a font", TW_SOURCE_DIR "/HACKING.md",
         "This font can't be used for the bank line: the file isn't a TrueType font (.ttf) the "
         "program can read."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checks::micr_font_problem(c.path), c.problem) << c.what;
        // the checks print the line only with a font that has the symbols
        auto paper = micr_stock("top");
        // Replaces the system font that micr_stock names, so this test needs no installed font and
        // is never skipped.
        paper.micr_font = c.path;
        const auto pdf = checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO);
        // Ties the two functions together: the line is drawn exactly when micr_font_problem has
        // nothing to say. A font accepted by one and turned down by the other would fail here.
        EXPECT_EQ(micr_drawn(pdf, 553.5).empty(), !c.problem.empty()) << c.what;
    }
}

// A routing number whose check digit is wrong makes checks every bank turns away: printing them
// is refused, as Company Setup refuses the number. The alignment page still prints and says so.
TEST(MicrLine, ARoutingNumberFailingItsCheckDigitStopsThePrinting) {
    const testing::TempDir dir("tw-micr-");
    const std::string font = testing::write_tiny_font(dir.file("micr.ttf"), "0123456789ACD");
    const std::string refusal =
        "The checks can't be printed: the bank routing number in Company Setup > Paper checks "
        "fails the routing number check (its last digit doesn't match the others), so the bank "
        "would turn every check away. Check it against a check of the account and correct it.";
    struct Case {
        const char* what;
        const char* routing;
        bool preprinted;
        bool refused;
    };
    // With the standard weights 3, 7, 1 the digits of 072000326 add up to 9 + 63 + 8 = 80, a
    // multiple of 10. Ending in 7 they give 81, and with the first two swapped 52. Nine zeros add
    // up to 0, which would pass the sum, so they have to be refused separately.
    const std::vector<Case> cases = {
        {"a good routing number", "072000326", false, false},
        {"the last digit one off", "072000327", false, true},
        {"two digits swapped", "702000326", false, true},
        {"nine zeros", "000000000", false, true},
        // pre-printed paper carries the bank's own line: the typed number isn't printed
        {"pre-printed paper", "072000327", true, false},
    };
    for (const auto& c : cases) {
        auto paper = micr_stock("top");
        paper.micr_font = font;
        paper.routing = c.routing;
        paper.preprinted = c.preprinted;
        // print_refusal gives the sentence without throwing, empty when printing may go ahead. The
        // text thrown by checks_pdf is compared with the same sentence below, so the two can't
        // drift apart.
        EXPECT_EQ(checks::print_refusal(paper), c.refused ? refusal : "") << c.what;
        if (c.refused) {
            try {
                checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO);
                ADD_FAILURE() << "printed: " << c.what;
            } catch (const UserError& e) {
                EXPECT_EQ(std::string(e.what()), refusal) << c.what;
            }
            // no checks, nothing refused: the advices and the note page still print
            EXPECT_NO_THROW(checks::checks_pdf(paper, {}, {}, "No checks.", false, ISO));
            const auto test_page = drawn_text(checks::alignment_pdf(paper));
            EXPECT_NE(test_page.find("[MICR line off"), std::string::npos) << c.what;
        } else {
            EXPECT_NO_THROW(checks::checks_pdf(paper, {sample_check(false)}, {}, "", false, ISO))
                << c.what;
        }
    }
}

// The alignment page says which paper Company Setup names, so a test print on the wrong paper
// is seen before the checks are.
TEST(AlignmentPage, NamesTheCheckPaperSet) {
    const testing::TempDir dir("tw-micr-");
    const std::string font = testing::write_tiny_font(dir.file("bank-line.ttf"), "0123456789ACD");
    struct Case {
        const char* what;
        bool preprinted;
        std::string micr_font;
        const char* said;
    };
    // Only the file's name is given, without its folder: the font was written to a temporary
    // folder, yet the sentence ends in "bank-line.ttf.".
    const std::vector<Case> cases = {
        {"pre-printed", true, "",
         "Check paper: pre-printed checks from the bank (its name, the check numbers and the MICR "
         "line are not printed)."},
        {"blank with the MICR line", false, font,
         "Check paper: blank stock, the MICR line printed in the font bank-line.ttf."},
        {"blank without it", false, "",
         "Check paper: blank stock without a MICR line (choose the paper in Company Setup > Paper "
         "checks)."},
    };
    for (const auto& c : cases) {
        auto paper = micr_stock("top");
        paper.preprinted = c.preprinted;
        // Overwritten in each case, also with an empty path, so the system font set by micr_stock
        // isn't used and the test runs where that font isn't installed.
        paper.micr_font = c.micr_font;
        const auto page = checks::alignment_pdf(paper);
        EXPECT_NE(drawn_text(page).find(c.said), std::string::npos) << c.what;
    }
}

// Keeps a company with two bank accounts, a second company and a payroll in a database, since
// check_pdf reads the funding record from there and counts its printing there. Tests change the
// company with set, add records with record, and then read the result from the PDF and from
// prints.
class FundingCheck : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, other_ = 0, run_ = 0;
    // The new id is read right after the statement, before anything else can insert. The result
    // means something only for an INSERT; set also runs its UPDATE through here and ignores it.
    std::int64_t add(const std::string& sql, const db::Params& p = {}) {
        conn_.execute(sql, p);
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    void SetUp() override {
        EncryptedDb::SetUp();
        // The payroll account (check_...) and the general account (fund_gen_...) have different
        // banks, routing and account numbers, so a test can tell which one was printed. The
        // general account's name has blanks around it, which have to be gone on the check.
        company_ = add("INSERT INTO companies (name, check_bank_name, check_routing, "
                       "check_account, fund_gen_name, fund_gen_bank, fund_gen_routing, "
                       "fund_gen_account, fund_pay_name, check_style) VALUES ('Maple Street "
                       "Bakery', 'Payroll Bank', '072000326', '9988776655', ' Maple Street "
                       "Holdings ', 'Great Lakes Credit Union', '272471548', '4410226789', "
                       "'Maple payroll', 'top')");
        other_ = add("INSERT INTO companies (name) VALUES ('Zenith')");
        run_ = payroll();
    }
    // 0 stands for the fixture's own company, here and in the helpers below. The pay date given
    // here is the one the check's memo has to quote.
    std::int64_t payroll(std::int64_t company = 0) {
        return add("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                   "status) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13', 'final')",
                   {company ? company : company_});
    }
    // A record on a payroll of its own (a payroll has one live record at most).
    std::int64_t record(const std::string& method, std::int64_t number,
                        const std::string& status = "issued", std::int64_t company = 0,
                        std::int64_t run = 0) {
        if (!run)
            run = payroll(company);
        // Amount, date and payee are the same for each record; the tests vary only what decides
        // whether and how it prints: method, number, status, company and payroll.
        return add("INSERT INTO funding_transfers (company_id, run_id, method, check_number, "
                   "issue_date, amount, basis, payee, status) VALUES (?, ?, ?, ?, '2026-03-12', "
                   "12345.6, 'payday', 'Maple payroll', ?)",
                   {company ? company : company_, run, method, number, status});
    }
    // Reads the row anew at each call, so a change made with set shows up in the next check. A row
    // kept from before the change would still hold the old values.
    db::Row company(std::int64_t id = 0) {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {id ? id : company_});
    }
    std::int64_t prints(std::int64_t id) {
        return conn_.query_one("SELECT print_count FROM funding_transfers WHERE id=?", {id})
            ->integer("print_count");
    }
    void set(const std::string& assignments) {
        add("UPDATE companies SET " + assignments + " WHERE id=?", {company_});
    }
};

TEST_F(FundingCheck, DrawnOnThePaychecksStockWithTheGeneralAccountsNameAndBank) {
    set("check_style='bottom', check_offset_x=0.25, check_offset_y=-0.1");
    // Uses the fixture's payroll and not a new one, because the expected memo names the payroll by
    // its id.
    const auto id = record("check", 4001, "issued", 0, run_);
    const auto pdf = funding::check_pdf(conn_, company(), id, ISO);
    EXPECT_EQ(drawn_text(pdf), "Maple Street Holdings\nGreat Lakes Credit Union\n4001\nDATE\n"
                               "2026-03-12\nPAY\nTwelve Thousand Three Hundred Forty-Five and "
                               "60/100 Dollars " +
                                   std::string(35, '*') +
                                   "\n$**12,345.60\nTO THE\nORDER OF\nMaple payroll\nMEMO  Fund "
                                   "payroll #" +
                                   std::to_string(run_) +
                                   ", pay date 03/13/2026\nAUTHORIZED SIGNATURE\n");
    // the company's style and offsets; the stub sections stay blank
    EXPECT_NEAR(where(pdf, "4001").y, 288 - 0.45 * 72 - 7.2, 0.01);
    // Both parts of the offset are seen: the name at 25.2 + 18 = 43.2 from the left, and the
    // number above it 7.2 points lower than on an unmoved bottom check.
    EXPECT_NEAR(where(pdf, "Maple Street Holdings").x, 0.35 * 72 + 18.0, 0.01);
    EXPECT_EQ(perforation_heights(pdf), (std::vector<double>{540.0, 288.0}));
    // no account number of either account is written on the page
    for (const std::string number : {"4410226789", "9988776655", "6789", "272471548"})
        EXPECT_EQ(pdf.find(number), std::string::npos) << number;
    // Each printing adds one to the record's count, so a second print of the same check isn't
    // refused but shows up as 2.
    EXPECT_EQ(prints(id), 1);
    funding::check_pdf(conn_, company(), id, ISO);
    EXPECT_EQ(prints(id), 2);
}

TEST_F(FundingCheck, WithoutAGeneralAccountNameTheCompanysOwnAndNoBank) {
    set("fund_gen_name='  ', fund_gen_bank=''");
    // A name of blanks counts as no name, and the company's own is used. The bank gets no such
    // replacement: "Payroll Bank" holds the other account, and its name would be wrong on a check
    // drawn on the general one.
    const auto text = drawn_text(funding::check_pdf(conn_, company(), record("check", 7), ISO));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Maple Street Bakery");
    EXPECT_EQ(text.find("Payroll Bank"), std::string::npos);
    EXPECT_EQ(text.find(pdf::DEMO_MARK), std::string::npos);
    set("is_demo=1");
    // check_pdf has no argument for the demo mark; it takes it from the company's row, so changing
    // is_demo is enough to bring it out.
    EXPECT_NE(drawn_text(funding::check_pdf(conn_, company(), record("check", 8), ISO))
                  .find(pdf::DEMO_MARK),
              std::string::npos);
}

TEST_F(FundingCheck, ThePayrollsPayDateOnlyWhenThePayrollIsFound) {
    // No payroll has this id. The check still prints, as the record itself holds what the face
    // needs; the memo just stops after the number. The line break in the searched text shows that
    // no date follows.
    const auto gone = record("check", 4002, "issued", 0, 424242);
    const auto text = drawn_text(funding::check_pdf(conn_, company(), gone, ISO));
    EXPECT_NE(text.find("MEMO  Fund payroll #424242\n"), std::string::npos) << text;
}

TEST_F(FundingCheck, RecordsThatArentALivePrintedCheckOfTheCompanyAreNotFound) {
    struct Case {
        const char* what;
        std::int64_t id;
    };
    // Each case breaks one condition: the method, the company or the status, and last the record's
    // existence. All end in the same NotFound, so the caller doesn't learn which condition failed.
    const std::vector<Case> cases = {
        {"written by hand", record("handwritten", 11)},
        {"a transfer file", record("file", 0)},
        {"another company's", record("check", 12, "issued", other_)},
        {"voided", record("check", 13, "void")},
        {"no such record", 999999},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(funding::check_pdf(conn_, company(), c.id, ISO), funding::NotFound) << c.what;
        // The last id has no row, and prints reads its result without looking whether there is
        // one. For the others a refused print must leave the count at 0.
        if (c.id != 999999) {
            EXPECT_EQ(prints(c.id), 0) << c.what;
        }
    }
}

TEST_F(FundingCheck, PreprintedPaperIsRefusedWithItsSentenceAndNothingCounted) {
    const auto id = record("check", 4003);
    set("check_preprinted=1");
    try {
        funding::check_pdf(conn_, company(), id, ISO);
        ADD_FAILURE() << "printed on pre-printed paper";
    } catch (const funding::PrintRefused& e) {
        // Compared with print_refused for the same company, so the sentence thrown while printing
        // and the one that function gives on request stay the same.
        EXPECT_EQ(e.what(), funding::print_refused(company()));
        EXPECT_NE(std::string(e.what()).find("Write the funding check from your general "
                                             "checkbook and record it here."),
                  std::string::npos);
    }
    // The refusal has to come before the record is counted as printed, or a check that never
    // reached paper would show one printing.
    EXPECT_EQ(prints(id), 0);
}

TEST_F(FundingCheck, TheMicrLineCarriesTheGeneralAccountsNumbers) {
    if (!std::filesystem::exists(STAND_IN_FONT))
        GTEST_SKIP() << "no stand-in font";
    set("check_micr_enabled=1, check_micr_font_path=' " + STAND_IN_FONT + " '");
    // The font's path was saved with a blank on either side, which has to be trimmed before the
    // file is opened; otherwise no line would be drawn.
    const auto pdf = funding::check_pdf(conn_, company(), record("check", 4001), ISO);
    // These are the general account's routing and account numbers, not the payroll account's
    // 072000326 and 9988776655: the money for the payroll is drawn from the general account.
    EXPECT_EQ(micr_drawn(pdf, 553.5), "C004001C.A272471548A........4410226789C");
    set("is_demo=1");
    EXPECT_EQ(micr_drawn(funding::check_pdf(conn_, company(), record("check", 4002), ISO), 553.5),
              "");
}

} // namespace
} // namespace tw
