// The printed documents' shared helpers: the check amount in words, rate texts, the folding of
// text for the standard fonts and its Windows-1252 bytes, dates in the chosen style, and the
// draft and demo marks of a page.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "output/checks/check_styles.hpp"
#include "output/pdf/marks.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/pdf/printing.hpp"
#include "support/pdf_text.hpp"

namespace tw {
namespace {

using testing::drawn_text;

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
    for (const double none : {HUGE_VAL, -HUGE_VAL, std::nan(""), 2e15})
        EXPECT_THROW(pdf::amount_in_words(none), std::domain_error) << none;
}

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
    EXPECT_EQ(pdf::pdf_safe("\xE2\x88\x92"
                            "5 \xE2\x89\x88 4"),
              "-5 ~ 4");
    EXPECT_EQ(pdf::pdf_safe("a - b \xE2\x80\x93 c"), "a - b \xE2\x80\x93 c");
}

TEST(DateStyle, IsoOnlyForTheExactSetting) {
    EXPECT_EQ(pdf::date_style(std::nullopt), pdf::DateStyle::us);
    EXPECT_EQ(pdf::date_style("iso"), pdf::DateStyle::iso);
    for (const char* other : {"us", "", "ISO", " iso"})
        EXPECT_EQ(pdf::date_style(std::string(other)), pdf::DateStyle::us) << other;
}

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
    EXPECT_EQ(pdf::win_ansi("O\u2019Brien \u20ac \u2122 \u2013 \u0160"),
              "O\x92"
              "Brien \x80 \x99 \x96 \x8a");
    EXPECT_EQ(pdf::win_ansi("\u00c9lise M\u00fcller \u4e2d"), "\xc9"
                                                              "lise M\xfc"
                                                              "ller ?");
    EXPECT_EQ(pdf::win_ansi("a\tb\nc"), "a bc");
    EXPECT_EQ(pdf::win_ansi("\u0141ukasz"), "Lukasz");
}

// Right-aligned text used to be folded twice, so a Latin-1 letter printed as "?".
TEST(PageWriter, RightAndCentredTextKeepTheirLetters) {
    pdf::PageWriter w;
    w.at(700.0f);
    w.text_right(500.0f, "Caf\u00e9 O\u2019Brien");
    w.text_centred(300.0f, "M\u00fcller");
    EXPECT_EQ(drawn_text(w.bytes()), "Caf\xe9 O\x92"
                                     "Brien\nM\xfc"
                                     "ller\n");
}

TEST(PageWriter, DatesPrintInTheWritersStyle) {
    for (const auto& [style, shown] : std::vector<std::pair<pdf::DateStyle, std::string>>{
             {pdf::DateStyle::us, "03/07/2026"}, {pdf::DateStyle::iso, "2026-03-07"}}) {
        pdf::PageWriter w;
        w.dates = style;
        w.at(700.0f);
        w.text(40.0f, "Pay date 2026-03-07");
        EXPECT_EQ(drawn_text(w.bytes()), "Pay date " + shown + "\n");
    }
}

// A text drawn under a text matrix: where its baseline's origin is and how it is turned.
struct Turned {
    std::string text;
    double a = 0, b = 0, e = 0, f = 0, dx = 0;
};

std::vector<Turned> turned_texts(const std::string& pdf) {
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
        double draft_y;
    };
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
        const std::string pdf = w.bytes();
        const auto turned = turned_texts(pdf);
        ASSERT_EQ(turned.size(), c.texts.size()) << c.demo << c.draft;
        for (std::size_t i = 0; i < turned.size(); ++i) {
            const auto& t = turned[i];
            EXPECT_EQ(t.text, c.texts[i]);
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
        EXPECT_EQ(pdf.find("/ca 0.16") != std::string::npos, c.draft) << pdf;
        EXPECT_EQ(pdf.find("/ca 0.12") != std::string::npos, c.demo) << pdf;
        // the marks leave the page as they found it for what comes after
        EXPECT_EQ(drawn_text(pdf).substr(drawn_text(pdf).size() - 6), "after\n");
    }
}

TEST(PrintConstants, OneSheetGeometryEverywhere) {
    EXPECT_EQ(pdf::PERFORATIONS_IN, check_styles::PERFORATIONS_IN);
    EXPECT_EQ(pdf::CHECK_PANEL_IN, check_styles::check_section("top").end);
    EXPECT_EQ(pdf::STUB_FIXED_PT, 92.0);
    EXPECT_STREQ(pdf::ADVICE_TEXT, "NON-NEGOTIABLE \u2014 THIS IS NOT A CHECK");
    EXPECT_EQ(pdf::win_ansi(pdf::ADVICE_TEXT), "NON-NEGOTIABLE \x97 THIS IS NOT A CHECK");
}

} // namespace
} // namespace tw
