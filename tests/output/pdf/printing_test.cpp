// The printed documents' shared helpers: the check amount in words, rate texts, the folding of
// text for the standard fonts and its Windows-1252 bytes, dates in the chosen style, and the
// draft and demo marks of a page.
#include <gtest/gtest.h>
#include <qpdf/qpdf-c.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "core/money.hpp"
#include "output/checks/check_styles.hpp"
#include "output/pdf/marks.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/pdf/printing.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"

namespace tw {
namespace {

using testing::drawn_text;

// Each amount is rounded to cents, the whole dollars are spelled out, and the cents follow as two
// digits over 100. Dollars are named even at zero, so 0.07 reads "Zero and 07/100 Dollars".
// Billion is the highest scale word: 1e12 is a thousand of them and reads "One Thousand Billion".
TEST(AmountInWords, CapitalisedWordsCentsAndDollars) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "Zero and 00/100 Dollars"},
        {0.07, "Zero and 07/100 Dollars"},
        // 12.5 cents is a tie and goes to the even 12; 37.5 goes to 38
        {0.125, "Zero and 12/100 Dollars"},
        {0.375, "Zero and 38/100 Dollars"},
        {21.0, "Twenty-One and 00/100 Dollars"},
        {105.0, "One Hundred Five and 00/100 Dollars"},
        {1100.0, "One Thousand One Hundred and 00/100 Dollars"},
        {1234.56, "One Thousand Two Hundred Thirty-Four and 56/100 Dollars"},
        {1234567.89, "One Million Two Hundred Thirty-Four Thousand Five Hundred Sixty-Seven and "
                     "89/100 Dollars"},
        {999999.99, "Nine Hundred Ninety-Nine Thousand Nine Hundred Ninety-Nine and 99/100 "
                    "Dollars"},
        {1000000.0, "One Million and 00/100 Dollars"},
        {1e12, "One Thousand Billion and 00/100 Dollars"},
    };
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(pdf::amount_in_words(amount), text) << amount;
    // Infinities, NaN and amounts too large to word must throw std::domain_error, so no check is
    // printed with a wrong amount. 1e12 above is still accepted and 2e15 is not, so the limit lies
    // between them.
    for (const double none : {HUGE_VAL, -HUGE_VAL, std::nan(""), 2e15})
        EXPECT_THROW(pdf::amount_in_words(none), std::domain_error) << none;
}

// A hyphen joins tens and units, no "and" is put in, and a group of three digits that is zero
// leaves no word behind: 2000015 has no thousands, so "Two Million" is followed directly by
// "Fifteen". Three billion does not fit in 32 bits, which is why the argument is 64 bits wide.
TEST(NumberWords, EachRangeOfTheRule) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "Zero"},
        {19, "Nineteen"},
        {20, "Twenty"},
        {42, "Forty-Two"},
        {100, "One Hundred"},
        {999, "Nine Hundred Ninety-Nine"},
        {1005, "One Thousand Five"},
        {2000015, "Two Million Fifteen"},
        {3000000000ULL, "Three Billion"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(pdf::words(n), text) << n;
}

TEST(TrimRate, FourPlacesLessTheZerosBeyondTheCents) {
    const std::vector<std::pair<double, std::string>> cases = {
        {14.24, "14.24"},      {18.725, "18.725"}, {12.3567, "12.3567"}, {12.0, "12.00"},
        {12.34567, "12.3457"}, {-1.5, "-1.50"},    {2.00005, "2.00"},    {0.00005, "0.0001"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(pdf::trim_rate(v), text) << v;
}

TEST(PdfSafe, MinusAndAlmostEqualSignsOnly) {
    // The bytes are the UTF-8 of U+2212 and U+2248. The literal is split after \x92 because a hex
    // escape takes in every hex digit that follows, and the 5 would become part of it.
    EXPECT_EQ(pdf::pdf_safe("\xE2\x88\x92"
                            "5 \xE2\x89\x88 4"),
              "-5 ~ 4");
    // An en dash passes through unchanged, since it has a place in Windows-1252; win_ansi turns it
    // into the byte 96 below.
    EXPECT_EQ(pdf::pdf_safe("a - b \xE2\x80\x93 c"), "a - b \xE2\x80\x93 c");
}

// A missing setting, an empty one, another case or a leading blank all fall back to the US style;
// there is no trimming and no error.
TEST(DateStyle, IsoOnlyForTheExactSetting) {
    EXPECT_EQ(pdf::date_style(std::nullopt), pdf::DateStyle::us);
    EXPECT_EQ(pdf::date_style("iso"), pdf::DateStyle::iso);
    for (const char* other : {"us", "", "ISO", " iso"})
        EXPECT_EQ(pdf::date_style(std::string(other)), pdf::DateStyle::us) << other;
}

// Amounts as a printed table's column writes them (money::grouped): to the cent half up on the
// amount's text, commas between thousands, and never "-0.00" for an amount that rounds to nothing.
TEST(PrintedMoney, CentsCommasAndNoNegativeZero) {
    // 2.675 and 1.005 are stored as doubles slightly below the tie, so rounding the binary value
    // would give 2.67 and 1.00. Working from the decimal text gives 2.68 and 1.01. In 999.995 the
    // carry runs through to a new digit, and the comma has to be placed after the rounding.
    const std::vector<std::pair<double, std::string>> cases = {
        {1234.5, "1,234.50"},  {1234567.0, "1,234,567.00"},
        {-0.5, "-0.50"},       {0.0, "0.00"},
        {-0.0, "0.00"},        {-0.001, "0.00"},
        {-0.004, "0.00"},      {2.675, "2.68"},
        {1.005, "1.01"},       {-1234.567, "-1,234.57"},
        {999.995, "1,000.00"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(tw::money::grouped(value), text) << value;
}

// A date is left alone when a digit, a slash or a hyphen touches it in front, or a digit or a
// hyphen behind, because it is then probably part of a longer number or code. A blank, a bracket
// or the T of a time does not hold it back, so "2026-10-22T08:00" changes only in its date part.
TEST(ShowDates, DatesStandingAloneAreRewrittenOthersLeft) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-10-22", "10/22/2026"},
        {"Period 2026-01-01 to 2026-01-14", "Period 01/01/2026 to 01/14/2026"},
        {"2026-10-22T08:00", "10/22/2026T08:00"},
        {"(2026-03-07)", "(03/07/2026)"},
        {"12026-10-22", "12026-10-22"},
        {"1/2026-10-22", "1/2026-10-22"},
        {"x-2026-10-22", "x-2026-10-22"},
        {"2026-10-221", "2026-10-221"},
        {"2026-10-22-1", "2026-10-22-1"},
        {"2026-1-22", "2026-1-22"},
        {"2026-13-45", "13/45/2026"}, // no ranges are checked
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(pdf::show_dates(in, pdf::DateStyle::us), out) << in;
        // The stored form is already ISO, so that style must hand back every input unchanged, odd
        // ones included.
        EXPECT_EQ(pdf::show_dates(in, pdf::DateStyle::iso), in) << in;
    }
}

TEST(Printable, WindowsLettersStayOthersFoldOrAreMarked) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"O\u2019Brien", "O\u2019Brien"},
        {"Caf\u00e9 \u20ac5 \u2122", "Caf\u00e9 \u20ac5 \u2122"},
        {"\u0141ukasz \u0111 \u0131 \u1E9E", "Lukasz d i SS"},
        {"\u02BCa\u02BB \u2010\u2011\u2212 \u2248", "'a' --- ~"},
        {"\u0219tefan Stra\u00dfe \u1E9E", "stefan Stra\u00dfe SS"},
        {"e\u0301!", "e!"},            // a lone combining accent disappears
        {"Erd\u0151s", "Erdos"},       // o with a double acute: its accent dropped
        {"\uFB01le \u2460", "file 1"}, // compatibility forms
        {"\u4e2d \u0394", "? ?"},      // nothing the fonts print
        {"\u0081", "?"},               // a control character Windows-1252 lacks
        {std::string("a\xff"
                     "b"),
         "a?b"}, // a broken UTF-8 byte
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(pdf::printable(in), out) << in;
}

TEST(WinAnsi, TheWholeCodePageAfterTheFolding) {
    // Each character becomes one byte. The curly quote, euro, trade mark, en dash and S with caron
    // lie in the 80 to 9F range, where Windows-1252 differs from Latin-1, so copying the code
    // point's low byte would be wrong for them.
    EXPECT_EQ(pdf::win_ansi("O\u2019Brien \u20ac \u2122 \u2013 \u0160"),
              "O\x92"
              "Brien \x80 \x99 \x96 \x8a");
    EXPECT_EQ(pdf::win_ansi("\u00c9lise M\u00fcller \u4e2d"), "\xc9"
                                                              "lise M\xfc"
                                                              "ller ?");
    // A tab turns into a blank, while a line feed disappears without leaving one.
    EXPECT_EQ(pdf::win_ansi("a\tb\nc"), "a bc");
    EXPECT_EQ(pdf::win_ansi("\u0141ukasz"), "Lukasz");
}

// Right-aligned text used to be folded twice, so a Latin-1 letter printed as "?".
TEST(PageWriter, RightAndCentredTextKeepTheirLetters) {
    pdf::PageWriter w;
    w.at(700.0f);
    w.text_right(500.0f, "Caf\u00e9 O\u2019Brien");
    w.text_centred(300.0f, "M\u00fcller");
    // drawn_text gives back the bytes as drawn, one line for each text in drawing order, so the
    // expected strings are in Windows-1252 and not UTF-8.
    EXPECT_EQ(drawn_text(w.bytes()), "Caf\xe9 O\x92"
                                     "Brien\nM\xfc"
                                     "ller\n");
}

TEST(PageWriter, DatesPrintInTheWritersStyle) {
    for (const auto& [style, shown] : std::vector<std::pair<pdf::DateStyle, std::string>>{
             {pdf::DateStyle::us, "03/07/2026"}, {pdf::DateStyle::iso, "2026-03-07"}}) {
        pdf::PageWriter w;
        // The style is a field of the writer and has to be set before the text is drawn; callers
        // pass dates in ISO form either way.
        w.dates = style;
        w.at(700.0f);
        w.text(40.0f, "Pay date 2026-03-07");
        EXPECT_EQ(drawn_text(w.bytes()), "Pay date " + shown + "\n");
    }
}

// A text drawn under a text matrix: where its baseline's origin is and how it is turned.
struct Turned {
    std::string text;
    // a and b are the cosine and sine of the turn, e and f the origin on the page in points. dx is
    // the shift along the turned baseline before the text starts, which is negative when the text
    // is centred on the origin.
    double a = 0, b = 0, e = 0, f = 0, dx = 0;
};

std::vector<Turned> turned_texts(const std::string& pdf) {
    // The pattern takes the six numbers of Tm, the two of Td and the string shown by Tj, with
    // backslash escapes allowed inside it. Text placed without a Tm does not match, so ordinary
    // page text is left out of the result. It is static because compiling a regex is slow and the
    // function runs once for each case.
    static const std::regex shown(
        R"(([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) Tm\s*)"
        R"(([-\d.]+) ([-\d.]+) Td\s*\(((?:[^()\\]|\\.)*)\) Tj)");
    std::vector<Turned> out;
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), shown), end; it != end; ++it)
        out.push_back({testing::unescaped((*it)[9].str()), std::stod((*it)[1].str()),
                       std::stod((*it)[2].str()), std::stod((*it)[5].str()),
                       std::stod((*it)[6].str()), std::stod((*it)[7].str())});
    return out;
}

TEST(Watermark, DraftAndDemoMarksWhereTheyBelong) {
    struct Case {
        bool demo, draft;
        std::vector<std::string> texts;
        // Height of the draft mark's origin; it is not looked at in cases that draw no draft mark.
        double draft_y;
    };
    // Both large marks would sit on the page's centre, at 792 / 2 = 396. When both are drawn the
    // demo mark keeps that place and the draft mark moves up 230 points to 626. The texts are
    // listed in drawing order, because the loop below compares them by position.
    const std::vector<Case> cases = {
        {true, true, {pdf::DRAFT_MARK, pdf::DRAFT_NOTICE, pdf::DEMO_MARK}, 396.0 + 230.0},
        {false, true, {pdf::DRAFT_MARK, pdf::DRAFT_NOTICE}, 396.0},
        {true, false, {pdf::DEMO_MARK}, 0.0},
        {false, false, {}, 0.0},
    };
    const double c35 = std::cos(35.0 * M_PI / 180.0), s35 = std::sin(35.0 * M_PI / 180.0);
    for (const auto& c : cases) {
        pdf::PageWriter w;
        w.new_page();
        pdf::watermark(w, c.demo, 612.0f, 792.0f, c.draft);
        w.text(40.0f, "after");
        // This local hides the namespace of the same name for plain uses, but pdf::DRAFT_NOTICE
        // below still resolves, since a name in front of :: is looked up only among namespaces and
        // types.
        const std::string pdf = w.bytes();
        const auto turned = turned_texts(pdf);
        // The count must match before the loop, which uses the same index for both lists. The case
        // with neither mark also ends here, with two empty lists.
        ASSERT_EQ(turned.size(), c.texts.size()) << c.demo << c.draft;
        for (std::size_t i = 0; i < turned.size(); ++i) {
            const auto& t = turned[i];
            EXPECT_EQ(t.text, c.texts[i]);
            // Every mark, the level notice included, is centred across the page: 612 / 2 = 306.
            EXPECT_NEAR(t.e, 306.0, 0.01) << t.text;
            if (t.text == pdf::DRAFT_NOTICE) {
                // level, 14 points under the top edge
                EXPECT_NEAR(t.a, 1.0, 1e-4);
                EXPECT_NEAR(t.b, 0.0, 1e-4);
                EXPECT_NEAR(t.f, 778.0, 0.01);
            } else {
                EXPECT_NEAR(t.a, c35, 1e-4) << t.text;
                EXPECT_NEAR(t.b, s35, 1e-4) << t.text;
                EXPECT_NEAR(t.f, t.text == pdf::DEMO_MARK ? 396.0 : c.draft_y, 0.01) << t.text;
            }
            EXPECT_LT(t.dx, 0.0) << t.text; // centred on the origin
        }
        // /ca is the opacity for filling. The two marks use different values, so finding one in
        // the file tells which mark brought its graphics state along, and its absence shows that
        // nothing is left over from a mark that was not asked for.
        EXPECT_EQ(pdf.find("/ca 0.16") != std::string::npos, c.draft) << pdf;
        EXPECT_EQ(pdf.find("/ca 0.12") != std::string::npos, c.demo) << pdf;
        // the marks leave the page as they found it for what comes after
        EXPECT_EQ(drawn_text(pdf).substr(drawn_text(pdf).size() - 6), "after\n");
    }
}

// The same measures are held in two places, for drawing and for the check styles. A change to one
// alone would move the print away from the perforations, so they are tied together here.
TEST(PrintConstants, OneSheetGeometryEverywhere) {
    EXPECT_EQ(pdf::PERFORATIONS_IN, check_styles::PERFORATIONS_IN);
    EXPECT_EQ(pdf::CHECK_PANEL_IN, check_styles::check_section("top").end);
    EXPECT_EQ(pdf::STUB_FIXED_PT, 92.0);
    // STREQ compares the characters; EQ on two C strings would compare their addresses.
    EXPECT_STREQ(pdf::ADVICE_TEXT, "NON-NEGOTIABLE \u2014 THIS IS NOT A CHECK");
    EXPECT_EQ(pdf::win_ansi(pdf::ADVICE_TEXT), "NON-NEGOTIABLE \x97 THIS IS NOT A CHECK");
}

// A small PDF of pages of the given sizes, each drawing "Page N", with one form field on the
// first page, written out with its cross-reference table.
std::string pages_pdf(const std::vector<std::pair<int, int>>& sizes) {
    // An object's number is its index here plus one, so the order of the push_back calls matters:
    // 1 is the catalog, 2 the page tree, 3 the form field, then a page and its content in turn.
    // Three pages are objects 4, 6 and 8, with contents 5, 7 and 9.
    std::vector<std::string> objects;
    const int first_page = 4;
    std::string kids;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        kids += std::to_string(first_page + 2 * static_cast<int>(i)) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(sizes.size()) + " >>");
    objects.push_back("<< /FT /Tx /T (payee) /V (Lee Park) /Rect [72 72 300 90] /Subtype "
                      "/Widget /P 4 0 R >>");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The content ends by doubling the scale without restoring it. Anything appended straight
        // after would be drawn at twice its size and in the wrong place, so a stamp has to enclose
        // the page's own drawing in q and Q.
        const std::string content =
            "BT /F1 12 Tf 72 72 Td (Page " + std::to_string(i + 1) + ") Tj ET 2 0 0 2 0 0 cm";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                          std::to_string(sizes[i].first) + " " + std::to_string(sizes[i].second) +
                          "] /Contents " + std::to_string(first_page + 2 * i + 1) +
                          " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
                          "/BaseFont /Helvetica >> >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, since the cross-reference table
        // points at the first byte of "N 0 obj".
        at.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The count is one higher than the number of objects because entry 0 is the head of the free
    // list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto a : at) {
        char line[32];
        // PDF fixes each entry at 20 bytes, the blank before the line feed included: 10 digits, a
        // blank, 5 digits, a blank, n, a blank and the line end.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// One page of a PDF read back: its size, what it draws, and the object of its last content.
struct ReadPage {
    double width = 0.0, height = 0.0;
    std::string content;
    // Stays 0 when the page's /Contents is a single stream and not an array.
    int last_stream = 0;
};

std::vector<ReadPage> read_pages(const std::string& pdf, int* fields) {
    qpdf_data q = qpdf_init();
    // qpdf_cleanup takes the address of the handle, so the guard holds a pointer to q, and q has
    // to be declared before it to outlive it.
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    // The result is a set of bits; masking it lets warnings pass and fails on errors only.
    EXPECT_EQ(qpdf_read_memory(q, "read", pdf.data(), pdf.size(), nullptr) & QPDF_ERRORS, 0);
    std::vector<ReadPage> out;
    for (int i = 0; i < qpdf_get_num_pages(q); ++i) {
        const qpdf_oh page = qpdf_get_page_n(q, static_cast<size_t>(i));
        ReadPage r;
        const qpdf_oh box = qpdf_oh_get_key(q, page, "/MediaBox");
        // Items 2 and 3 are the right and top edges. They equal width and height because the boxes
        // made by pages_pdf start at 0 0.
        r.width = qpdf_oh_get_numeric_value(q, qpdf_oh_get_array_item(q, box, 2));
        r.height = qpdf_oh_get_numeric_value(q, qpdf_oh_get_array_item(q, box, 3));
        unsigned char* buf = nullptr;
        size_t len = 0;
        EXPECT_EQ(qpdf_oh_get_page_content_data(q, page, &buf, &len) & QPDF_ERRORS, 0);
        r.content.assign(reinterpret_cast<const char*>(buf), len);
        // qpdf allocates the buffer with malloc and leaves it to the caller, so it is copied into
        // the string and then freed.
        std::free(buf);
        const qpdf_oh contents = qpdf_oh_get_key(q, page, "/Contents");
        if (qpdf_oh_is_array(q, contents))
            r.last_stream = qpdf_oh_get_object_id(
                q, qpdf_oh_get_array_item(q, contents, qpdf_oh_get_array_n_items(q, contents) - 1));
        out.push_back(r);
    }
    *fields = qpdf_oh_get_array_n_items(
        q, qpdf_oh_get_key(q, qpdf_oh_get_key(q, qpdf_get_root(q), "/AcroForm"), "/Fields"));
    return out;
}

TEST(StampDemo, EveryPageIsMarkedAtItsOwnCentreWithOneMarkForEachSize) {
    // Two letter pages with a legal one between them: the third must reuse the first page's mark
    // even though another size came in between.
    const std::vector<std::pair<int, int>> sizes = {{612, 792}, {612, 1008}, {612, 792}};
    int fields = 0;
    const auto pages = read_pages(pdf::stamp_demo(pages_pdf(sizes)), &fields);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(fields, 1);
    std::set<int> marks;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& p = pages[i];
        EXPECT_EQ(p.width, sizes[i].first) << i;
        EXPECT_EQ(p.height, sizes[i].second) << i;
        // the page's own drawing first, closed in a saved state, then the mark over it
        const auto own = p.content.find("(Page " + std::to_string(i + 1) + ") Tj");
        const auto restored = p.content.find("\nQ", own);
        const auto mark = p.content.find("(DEMO DATA) Tj");
        ASSERT_NE(own, std::string::npos) << p.content;
        // The last "q" at or before the page's text is the very first character, so the saved
        // state opens ahead of everything the page draws.
        EXPECT_EQ(p.content.rfind("q", own), 0u) << p.content;
        EXPECT_LT(own, restored) << p.content;
        // If no Q were found, restored would be npos, the largest value, and this comparison would
        // fail.
        EXPECT_LT(restored, mark) << p.content;
        // turned 35 degrees about the page's centre; "DEMO DATA" at 70 points is 423.85 wide
        const std::string centre = " 306.0000 " + std::to_string(sizes[i].second / 2) + ".0000 Tm";
        EXPECT_NE(p.content.find("0.819152 0.573576 -0.573576 0.819152" + centre),
                  std::string::npos)
            << p.content;
        // Half of 423.85 is 211.925, the shift back along the baseline that centres the words.
        EXPECT_NE(p.content.find("Tm -211.9250 0 Td (DEMO DATA) Tj"), std::string::npos);
        EXPECT_NE(p.content.find("/TwDemoGS gs 0.85 0.1 0.1 rg BT /TwDemoF 70 Tf"),
                  std::string::npos);
        marks.insert(p.last_stream);
    }
    // Two sizes make two mark streams for three pages; the next check says which pages share one.
    EXPECT_EQ(marks.size(), 2u);
    EXPECT_EQ(pages[0].last_stream, pages[2].last_stream);
    // a PDF reader still reads each page's own text (the turned mark it leaves out of its word
    // list); with TW_PDF_LOOK the pages are kept to be looked at
    std::map<int, std::string> read;
    // The reader returns single words, so they are joined with blanks for each page before "Page
    // 1" can be searched for.
    for (const auto& w : testing::pdf_words(pdf::stamp_demo(pages_pdf(sizes)), "stamp-demo"))
        read[w.page] += w.text + " ";
    ASSERT_EQ(read.size(), 3u);
    for (int page = 1; page <= 3; ++page) {
        EXPECT_NE(read[page].find("Page " + std::to_string(page)), std::string::npos);
    }
    // Input that cannot be read as a PDF must throw, not come back unmarked.
    EXPECT_THROW(pdf::stamp_demo("not a pdf"), std::runtime_error);
}

} // namespace
} // namespace tw
