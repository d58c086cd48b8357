// Reading a downloaded blank: opening its bytes, the text of its pages, the year and revision in
// its title, its name for messages, and its words with the yearly changes taken out.
#include <gtest/gtest.h>

#include <chrono>

#include "blank_fixture.hpp"
#include "output/official/reading.hpp"

namespace tw {
namespace {

namespace fu = form_updates;
namespace bl = testing::blanks;

// Two blanks that differ only in year, dates, revision or catalogue number should come out as the
// same words. The cases pin both sides of that: what has to go, and what has to stay because it
// could be a real change of the form.
TEST(FormNormalize, TakesOutWhatChangesEveryYear) {
    struct Case {
        const char* text;
        const char* words;
    };
    // Three or more numbers in a row are dropped, so "1 2 3 4 5" goes while the pair in "12, 13
    // and 14" stays, as the word ends the row. Month names go wherever they stand, so "you may
    // file" loses a word. Case is folded, a curly apostrophe becomes a straight one and double
    // quotes disappear. Punctuation around something removed is left behind, hence "for :" and
    // "due , .".
    const std::vector<Case> cases = {
        {"Cat. No. 17001Z  Form 941 (Rev. 3-2026)", "form 941"},
        {"Form 941 for 2026: Employer\u2019s QUARTERLY Federal Tax Return\n(Rev. March 2026) "
         "OMB No. 1545-0029",
         "form 941 for : employer's quarterly federal tax return"},
        {"Due January 31, 2027. Created 10/3/25", "due , ."},
        {"Line 1 2 3 4 5 wages, tips", "line wages, tips"},
        {"12, 13 and 14", "12, 13 and 14"},
        {"1, 2, 3", ""},
        {"$1,000.00 or 10% \u2014 see \u201cinstructions\u201d & Pub. 15",
         "$1,000.00 or 10% see instructions & pub. 15"},
        {"Sept. 30 and Sep 30 and September", "and and"},
        {"you may file", "you file"},
        {"", ""},
        // A million written with commas is three numbers in a row; a hundred thousand is two.
        {"over $1,000,000 in a year", "over $ in a year"},
        {"over $100,000", "over $100,000"},
        // Other revision marks, with and without a year after them.
        {"Form 5081 rev. 04-25 page", "form 5081 page"},
        {"Schedule B rev. january 2017", "schedule b"},
        // Only 1900 to 2099 are years; a word holding a month's letters stays.
        {"in 2100 or 1899 the mayor decides", "in 2100 or 1899 the mayor decides"},
        {"Barcode 12345678901 and 123456a and 1234", "barcode and and 1234"},
        {"OMB No. 1545-0074", ""},
        {"Form 1099-NEC \"quoted\" _under_", "form 1099-nec quoted under"},
        {"\u00c9tape caf\u00e9", "tape caf"},
        {"  tabs\tand\nlines  ", "tabs and lines"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fu::normalize(c.text), c.words) << c.text;
}

// Guards against matching whose time grows with the square of the length. Each of the four texts
// has about 200,000 characters and a shape that tempts a pattern to start over at many places.
TEST(FormNormalize, APageOfInstructionsIsReadWellUnderASecond) {
    std::string page;
    while (page.size() < 200'000)
        page += "Line 12 wages, tips and other compensation (see instructions) 1 2 3 4 5 "
                "Rev. 2026 due January 31, 2027. Cat. No. 17001Z 10/3/25 $1,000,000.00\n";
    std::string numbers;
    // One unbroken row of numbers with mixed separators, so the whole text is a single thing to
    // remove.
    while (numbers.size() < 200'000)
        numbers += "1, 22 333 ";
    // A revision mark that is opened and never closed: the search for its end must not run to the
    // end of the text again and again.
    std::string parens = "(rev." + std::string(200'000, 'x');
    std::string digits(200'000, '7');
    for (const std::string* text : {&page, &numbers, &parens, &digits}) {
        // steady_clock isn't moved by changes to the system time, so the measured span can't jump.
        auto start = std::chrono::steady_clock::now();
        std::string out = fu::normalize(*text);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only the first 40 characters are printed, enough to tell the four texts apart without
        // filling the log.
        EXPECT_LT(seconds, 1.0) << text->substr(0, 40);
        if (text == &page) {
            // One line of the page, traced: the single 12 stays, "1 2 3 4 5" and "Rev. 2026" go,
            // the date leaves its comma and point, the catalogue number and 10/3/25 go, and
            // $1,000,000.00 leaves "$ .00". The second line then follows after one space.
            EXPECT_EQ(out.substr(0, 120), "line 12 wages, tips and other compensation (see "
                                          "instructions) due , . $ .00 line 12 wages, tips "
                                          "and other compensation (");
        }
        if (text == &numbers || text == &digits) {
            EXPECT_EQ(out, "");
        }
    }
}

// A run at either end becomes one space and isn't trimmed, unlike normalize, which drops the ends.
// The no-break space and the wide Unicode space count as white space too, because text taken from
// a PDF can contain them.
TEST(FormFlat, FoldsEveryRunOfWhiteSpaceAndKeepsTheEnds) {
    EXPECT_EQ(fu::flat(" a\t\tb\r\n c "), " a b c ");
    EXPECT_EQ(fu::flat(""), "");
    EXPECT_EQ(fu::flat("one\u00a0\u2003two"), "one two");
}

// The title has to match in its own letter case and with nothing but white space between its
// parts, so a passing mention of a form isn't taken for its title. What doesn't match gives
// nullopt and no error.
TEST(FormYear, EachKindReadsItsTitleOnTheFirstPage) {
    struct Case {
        const char* kind;
        std::vector<std::string> pages;
        std::optional<int> year;
    };
    // Schedule B has no "for 2026" in its title, so its year comes from the revision mark: "(Rev.
    // January 2017)" gives 2017, also with a short month name or a line break before it. Without
    // the mark, "March 2024" isn't enough.
    const std::vector<Case> cases = {
        {"941", {"Form 941 for 2026: Employer's QUARTERLY Federal Tax Return"}, 2026},
        {"940",
         {"Form 940 for 2025: Employer's Annual Federal Unemployment (FUTA) Tax Return"},
         2025},
        {"941sb", {"Schedule B (Form 941):\n(Rev. January 2017)"}, 2017},
        {"941sb", {"Schedule B (Form 941) (Rev. Jan. 2017)"}, 2017},
        {"mi5080", {"2026 Sales, Use and Withholding Taxes\nMonthly/Quarterly Return"}, 2026},
        {"mi5081", {"2026 Sales, Use and Withholding Taxes\n  Annual Return"}, 2026},
        // Other words between the title's parts, another letter case, a year past 2099.
        {"mi5081", {"2026 Sales, Use and Withholding Taxes for the Annual Return"}, std::nullopt},
        {"941", {"FORM 941 FOR 2026"}, std::nullopt},
        {"941", {"Form 941 for 2126"}, std::nullopt},
        {"941sb", {"Schedule B (Form 941) March 2024"}, std::nullopt},
        // A title on the second page is not read; no pages, no year.
        {"941", {"Instructions", "Form 941 for 2026"}, std::nullopt},
        {"940", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fu::read_year(c.kind, c.pages), c.year) << c.kind << " " << c.pages.size();
    // An unknown kind is a mistake of the caller and throws, which keeps it apart from a page
    // whose title can't be read.
    EXPECT_THROW(fu::read_year("1099nec", {"Form 1099-NEC"}), std::invalid_argument);
}

TEST(FormRevision, TheFirstRevisionOnTheFirstPage) {
    struct Case {
        std::vector<std::string> pages;
        const char* revision;
    };
    // White space is tidied, as in "(Rev.\nJanuary 2017)" and "(Rev.  04-25 )", and the first of
    // two marks wins. When nothing fits, the answer is an empty string.
    const std::vector<Case> cases = {
        {{"Form 941 for 2026: Employer's\nQUARTERLY return (Rev. March 2026) more"}, "March 2026"},
        {{"Schedule B (Form 941):\n(Rev.\nJanuary 2017)"}, "January 2017"},
        {{"(Rev.  04-25 ) and (Rev. 12-26)"}, "04-25"},
        {{"(Rev.March 2026)"}, ""},                      // no space after the point
        {{"(Rev. A)"}, ""},                              // one character is too short
        {{"(Rev. twenty-one characters)"}, ""},          // 21 is too long
        {{"no revision here", "(Rev. March 2026)"}, ""}, // only the first page counts
        {{}, ""},
    };
    // The message tests for an empty list first, because front() on an empty vector is undefined
    // and one case has no pages.
    for (const Case& c : cases)
        EXPECT_EQ(fu::read_revision(c.pages), c.revision)
            << (c.pages.empty() ? "" : c.pages.front());
}

TEST(FormName, KindYearAndRevision) {
    struct Case {
        const char* kind;
        std::optional<int> year;
        const char* revision;
        const char* name;
    };
    // An empty revision leaves out the brackets altogether. Schedule B is named by its revision
    // alone, so its year may be missing and isn't shown when given; the 940 is named by its year,
    // and its revision "2025" doesn't appear.
    const std::vector<Case> cases = {
        {"941", 2026, "March 2026", "Form 941 for 2026 (Rev. March 2026)"},
        {"941", 2026, "", "Form 941 for 2026"},
        {"941sb", 2017, "January 2017", "Schedule B (Form 941) (Rev. January 2017)"},
        {"941sb", std::nullopt, "", "Schedule B (Form 941)"},
        {"940", 2025, "2025", "Form 940 for 2025"},
        {"mi5080", 2026, "", "Michigan Form 5080 for 2026"},
        {"mi5081", 2026, "04-25", "Michigan Form 5081 for 2026 (Rev. 04-25)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fu::display_name(c.kind, c.year, c.revision), c.name);
    // The 941's name can't be formed without its year, so this throws instead of giving half a
    // name.
    EXPECT_THROW(fu::display_name("941", std::nullopt, ""), std::invalid_argument);
    EXPECT_THROW(fu::display_name("1099nec", 2026, ""), std::invalid_argument);
}

TEST(FormReader, RefusesWhatIsNotAReadablePdfInItsPhrase) {
    try {
        // A web server may answer with a page of HTML where a PDF was expected. That case has its
        // own phrase, apart from the one for a damaged PDF.
        fu::reader("<!DOCTYPE html><html><body>Page not found</body></html>");
        FAIL() << "an error page was opened";
    } catch (const fu::LayoutError& e) {
        EXPECT_STREQ(e.what(), "the file is not a PDF");
    }
    // Both texts begin like a PDF, so they pass the first check and fail in the parser. The
    // message then carries the parser's own words in brackets; the size check makes sure the
    // brackets aren't empty.
    for (const std::string& bytes : {std::string("%PDF"), std::string("%PDF-1.7\n% cut short")}) {
        try {
            fu::reader(bytes);
            FAIL() << "a broken PDF was opened";
        } catch (const fu::LayoutError& e) {
            std::string what = e.what();
            EXPECT_EQ(what.rfind("the PDF could not be read (", 0), 0u) << what;
            EXPECT_EQ(what.back(), ')') << what;
            EXPECT_GT(what.size(), std::string("the PDF could not be read ()").size());
        }
    }
    // A file that needs a password to open is one that can't be read.
    std::string pdf = bl::text_pdf(1, {{0, 72, 700, "Form 941 for 2026"}});
    bl::Editor locked(pdf);
    // Sends the output to memory. It has to come before the encryption settings and the write,
    // which work on the writer it sets up.
    qpdf_init_write_memory(locked.q());
    // The first password is the one needed to open the file, the second the owner's. Since the
    // first isn't empty, a reader that offers no password can't open the result.
    qpdf_set_r6_encryption_parameters2(locked.q(), "user-secret", "owner-secret", QPDF_TRUE,
                                       QPDF_TRUE, QPDF_TRUE, QPDF_TRUE, QPDF_TRUE, QPDF_TRUE,
                                       qpdf_r3p_full, QPDF_TRUE);
    // qpdf_write returns flags. Only the error bit counts here, so a mere warning doesn't stop the
    // test.
    ASSERT_FALSE(qpdf_write(locked.q()) & QPDF_ERRORS);
    // Copied with its length, because the bytes may contain zeros and the buffer belongs to the
    // qpdf handle.
    std::string user_locked(reinterpret_cast<const char*>(qpdf_get_buffer(locked.q())),
                            qpdf_get_buffer_length(locked.q()));
    EXPECT_THROW(fu::reader(user_locked), fu::LayoutError);
}

TEST(FormReader, PageTextsInPageOrderAndAnOwnerLockedFormReadsNormally) {
    // Each entry gives a page counted from 0, a position and a text. Page 1 gets none, to show
    // that an empty page keeps its place in the list instead of moving page three up.
    std::string pdf = bl::text_pdf(3, {{0, 72, 720, "Form 941 for 2026: Employer's QUARTERLY"},
                                       {0, 72, 700, "Federal Tax Return"},
                                       {0, 400, 720, "(Rev. March 2026)"},
                                       {2, 72, 720, "Page three"}});
    // Runs the same checks on the plain file and on one with an owner password only. Such a file
    // opens without a password, so it must not be refused like the locked one above.
    for (const std::string& bytes : {pdf, bl::Editor(pdf).write("owner-only")}) {
        fu::Document doc = fu::reader(bytes);
        EXPECT_EQ(doc.page_count(), 3);
        std::vector<std::string> texts = fu::page_texts(doc);
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_NE(texts[0].find("Form 941 for 2026: Employer's QUARTERLY"), std::string::npos)
            << texts[0];
        // The empty page may yield white space but nothing else. flat turns line breaks and tabs
        // into spaces first, so a search for a character other than a space is enough.
        EXPECT_EQ(fu::flat(texts[1]).find_first_not_of(' '), std::string::npos) << texts[1];
        EXPECT_NE(texts[2].find("Page three"), std::string::npos);
        // The extracted text goes straight into the two title readers, which shows that they cope
        // with real page text and not only with the tidy strings used above. The revision was
        // drawn apart from the title, at the right of the same line.
        EXPECT_EQ(fu::read_year("941", texts), 2026);
        EXPECT_EQ(fu::read_revision(texts), "March 2026");
    }
}

} // namespace
} // namespace tw
