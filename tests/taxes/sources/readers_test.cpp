// The readers of downloaded documents: page texts of PDFs drawn here, the draft mark, a web
// page's visible text and its links (very large pages included), and printed numbers.
#include "taxes/sources/readers.hpp"

#include <gtest/gtest.h>
#include <hpdf.h>
#include <sqlcipher/sqlite3.h>

#include <string>
#include <vector>

#include "taxes/sources/fetcher.hpp"

namespace tw::official_sources {
namespace {

using Texts = std::vector<std::string>;

// A letter-size PDF with one page per entry, each line of an entry drawn at its own height in
// Helvetica 9 (an empty entry: a page without text).
std::string pdf_of(const std::vector<Texts>& pages) {
    // The document owns the font and every page made from it, so the one HPDF_Free at the end
    // releases them all and nothing is freed page by page.
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    HPDF_Font font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    for (const auto& lines : pages) {
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
        // Heights count up from the bottom edge, so 740 lies near the top of a letter page (792
        // points high), and taking 14 off after each line moves the next one down: three lines sit
        // at 740, 726 and 712.
        float y = 740;
        for (const auto& line : lines) {
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, font, 9);
            HPDF_Page_TextOut(page, 40, y, line.c_str());
            HPDF_Page_EndText(page);
            y -= 14;
        }
    }
    HPDF_SaveToStream(doc);
    std::string out(HPDF_GetStreamSize(doc), '\0');
    // size goes in as the room in the buffer and comes back as the bytes written. The resize
    // afterwards cuts the string to that count, so no zero padding trails the PDF.
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(out.size());
    HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
    out.resize(size);
    HPDF_Free(doc);
    return out;
}

// Runs f and gives its outcome as text, so a refusal can be compared by its wording in one line.
// Handlers are tried in their written order, so Offline gets its fixed word even if it is also a
// SourceError. An exception of another type leaves this function and fails the test.
std::string source_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const Offline&) {
        return "(offline)";
    } catch (const SourceError& e) {
        return e.what();
    }
    return "(no error)";
}

// Expected for bytes that lack the PDF header, whether they come through pdf_text or through the
// first PdfPages::next().
constexpr const char* NOT_PDF = "The file is not a PDF (the site may have returned an error page).";

// Page numbers count from 0, and the list passed decides both the order and the repeats of the
// result.
TEST(PdfText, GivesThePagesAskedForInTheirOrder) {
    const std::string pdf = pdf_of({{"Form W-4 (2027)", "Step   3   Claim"}, {"Second page"}});
    // Lines of a page are joined by a newline with none at the end, and a run of blanks shrinks to
    // one: "Step   3   Claim" reads back as "Step 3 Claim".
    EXPECT_EQ(pdf_text(pdf), (Texts{"Form W-4 (2027)\nStep 3 Claim", "Second page"}));
    // The document has pages 0 and 1. Asking for 2 and 3 as well is no error; they are passed
    // over, so four numbers give two texts.
    EXPECT_EQ(pdf_text(pdf, std::vector<int>{0, 1, 2, 3}).size(), 2u);
    EXPECT_EQ(pdf_text(pdf, std::vector<int>{1, 0}), (Texts{"Second page", pdf_text(pdf)[0]}));
    EXPECT_EQ(pdf_text(pdf, std::vector<int>{0, 0}), (Texts{pdf_text(pdf)[0], pdf_text(pdf)[0]}));
    // An empty list is not the same as no list: without the argument all pages are read, with an
    // empty list none.
    EXPECT_EQ(pdf_text(pdf, std::vector<int>{}), Texts{});
}

// The blank page keeps its place as an empty string, so an index in the result still matches the
// page number.
TEST(PdfText, APageWithoutTextGivesAnEmptyText) {
    EXPECT_EQ(pdf_text(pdf_of({{}, {"x"}})), (Texts{"", "x"}));
}

// Two refusals are kept apart: bytes without the PDF header get NOT_PDF, while bytes that have the
// header but no readable document behind it get the "could not be read" sentence.
TEST(PdfText, RefusesWhatIsNotAReadablePdf) {
    EXPECT_EQ(source_error([] { pdf_text("<!DOCTYPE html><html>Not found</html>"); }), NOT_PDF);
    EXPECT_EQ(source_error([] { pdf_text(""); }), NOT_PDF);
    EXPECT_EQ(source_error([] { pdf_text("%PDF-1.7\nthis is no document at all"); }),
              "The PDF could not be read (PdfReadError).");
    std::string cut = pdf_of({{"a"}});
    // A third of the file still has the header but has lost its end, where a PDF keeps its
    // cross-reference table and trailer. Just the start of the sentence is compared, which leaves
    // the reason in parentheses open.
    cut.resize(cut.size() / 3);
    EXPECT_NE(source_error([&] { pdf_text(cut); }).find("The PDF could not be read ("),
              std::string::npos);
}

TEST(PdfPages, ReadsNothingUntilAskedAndStopsWhereTheCallerStops) {
    PdfPages none(std::string("<!DOCTYPE html>")); // making it reads nothing
    // The constructor accepted the same bytes without complaint; the refusal belongs to the first
    // next(), so a caller has to expect errors there.
    EXPECT_EQ(source_error([&] { none.next(); }), NOT_PDF);

    PdfPages pages(pdf_of({{"one"}, {"two"}, {"three"}}));
    EXPECT_EQ(pages.next(), "one");
    EXPECT_EQ(pages.next(), "two");
    EXPECT_EQ(pages.next(), "three");
    // The end is nullopt and not an empty string, because an empty string already stands for a
    // page without text.
    EXPECT_EQ(pages.next(), std::nullopt);
}

// A document of more pages than any publication is refused before a page is read, so it
// never holds the reader for minutes; as many pages as a document may have still read.
TEST(PdfText, RefusesADocumentOfMorePagesThanAnyPublication) {
    // Each default-made entry is a page without lines, so this is 501 blank pages, one more than
    // allowed.
    const std::string many = pdf_of(std::vector<Texts>(MAX_PDF_PAGES + 1));
    const std::string sentence = "The PDF could not be read (more than 500 pages).";
    EXPECT_EQ(source_error([&] { pdf_text(many); }), sentence);
    // The limit counts the pages of the document, not the pages asked for, so asking for page 0
    // alone is refused as well.
    EXPECT_EQ(source_error([&] { pdf_text(many, std::vector<int>{0}); }), sentence);
    PdfPages pages(many);
    EXPECT_EQ(source_error([&] { pages.next(); }), sentence);
    // Exactly 500 pages still pass. The number is written out here, so a changed MAX_PDF_PAGES
    // fails this line and the sentence above together.
    EXPECT_EQ(pdf_text(pdf_of(std::vector<Texts>(MAX_PDF_PAGES))).size(), 500u);
}

// poppler brings NSS, which brings plain SQLite: reading a PDF must leave every sqlite3_* call
// to the encrypted engine.
TEST(PdfText, ReadingAPdfLeavesTheEncryptedEngineInCharge) {
    (void)pdf_text(pdf_of({{"x"}}));
    // The database is opened after a PDF has been read in the same process, so whatever the PDF
    // library brings in is already loaded when these calls are resolved.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::string cipher;
    sqlite3_exec(
        db, "PRAGMA cipher_version;",
        [](void* out, int, char** vals, char**) {
            *static_cast<std::string*>(out) = vals[0] ? vals[0] : "";
            // Any value but zero would make sqlite3_exec stop with an abort.
            return 0;
        },
        &cipher, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(cipher.empty()) << "sqlite3 " << sqlite3_libversion() << " is not SQLCipher";
}

// Letter case doesn't matter, and the blanks around the dash may be missing or be several no-break
// spaces. The early-release phrase is stricter: with two blanks after "early" it is no mark.
TEST(IsDraft, SeesTheMarkOnTheFirstTwoPagesOnly) {
    // Counting bytes instead of characters would miss this mark, since one character is allowed
    // between DRAFT and NOT FOR FILING. A single dash passes, but "- -" does not, and neither does
    // a letter such as x.
    const std::string dash = "\u2014"; // em dash: one character, three bytes
    struct Case {
        Texts texts;
        bool draft;
    } cases[] = {
        {{"DRAFT " + dash + " NOT FOR FILING"}, true},
        {{"DRAFT - - NOT FOR FILING"}, false},
        {{"draftnot for filing"}, true},
        {{"Draft\u00a0\u00a0\u00a0Not For Filing"}, true},
        {{"DRAFT x NOT FOR FILING"}, false},
        {{"Form 941", "This is an Early Release Draft of the form"}, true},
        {{"early  release draft"}, false},
        {{"Form 941", "page two", "DRAFT - NOT FOR FILING"}, false},
        {{"Form 941 DRAFT", "NOT FOR FILING"}, true}, // the two pages joined by one blank
        {{}, false},
    };
    for (const auto& c : cases) {
        // The empty list has no first text to use as a label, so it is tested for before texts[0]
        // is read.
        SCOPED_TRACE(c.texts.empty() ? "(none)" : c.texts[0]);
        EXPECT_EQ(is_draft(c.texts), c.draft);
    }
}

TEST(IsDraft, ReadsTheMarkOfADrawnDraft) {
    // An em dash drawn in WinAnsi reads back as one character.
    const std::string pdf = pdf_of({{"2027 Form 941", "DRAFT \x97 NOT FOR FILING"}, {"page 2"}});
    // This goes the whole way from drawn bytes to the verdict, while the table above starts from
    // ready texts. If the dash came back as several characters, the mark would not match.
    EXPECT_TRUE(is_draft(pdf_text(pdf)));
}

// A tag turns into one blank, and neighbouring blanks merge: the paragraph around A&amp;B gives a
// blank, "A&B" and a blank. Entities are decoded after the tags are gone, so &lt;b&gt; stays
// visible as "<b>" and is not removed as a tag.
TEST(HtmlText, KeepsOnlyWhatTheReaderSees) {
    struct Case {
        std::string page, text;
    } cases[] = {
        {"<p>A&amp;B</p>", " A&B "},
        {"x<script>var a = '<b>b</b>';</script>y", "x y"},
        {"x<SCRIPT type=\"t\">a</Script>y", "x y"},
        {"x<style>p{}</style><noscript>turn on</noscript>y", "x y"},
        {"<scripts>kept</scripts>", " kept "},
        {"x<script>never closed", "x never closed"},
        {"&lt;b&gt;", "<b>"},
        {"Withholding Rate:&nbsp;4.25%", "Withholding Rate: 4.25%"},
        {"a \t\n\u00a0\u2003 b", "a b"},
        {"a<>b", "a<>b"},
        {"a < b", "a < b"},
        {"<!-- note --><!DOCTYPE html>a", " a"},
        {"&#65;&#x42;&#X43;&#68", "ABCD"},
        {"&#0;&#x80;&#xD800;&#1;&#x110000;", "\uFFFD\u20AC\uFFFD\uFFFD"},
        {"&amp &notit; &notin; &ampx &zzz; & #", "& \u00acit; \u2209 &x &zzz; & #"},
        {"caf\xC3\xA9 \xFF!", "caf\u00e9 \uFFFD!"},
    };
    // Script, style and noscript go together with their content, but a script that is never closed
    // loses just its tag, and <scripts> is an ordinary tag. Numeric references follow the
    // browser's rules: of the five in the &#0; row, &#1; gives nothing, &#x80; gives the euro sign
    // and the other three the replacement character. Without a semicolon the longest known name
    // counts, so &notit; becomes the not sign followed by "it;".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(html_text(c.page), c.text);
    }
}

TEST(HtmlText, ReadsAPageWithAHugeScriptWithoutTrouble) {
    // The 50,000 "<" are followed by a single ">", the one of </html>, so they leave as one tag.
    // Its blank merges with the one after the paragraph, which is why the expected text ends in
    // just one blank.
    const std::string page = "<html><p>before</p><script>" + std::string(200'000, 'a') +
                             "<b></script><p>after</p>" + std::string(50'000, '<') + "</html>";
    EXPECT_EQ(html_text(page), " before after ");
}

// No script is closed here. Searching for the end tag afresh from each of the 50,000 openings
// would read the rest of the page every time, and the work would grow with the square of the page.
// The check is on the text, so such a reader would show up as a very slow run.
TEST(HtmlText, ManyUnclosedScriptsCostNoMoreThanOnePass) {
    std::string page;
    for (int i = 0; i < 50'000; ++i)
        page += "<script>x";
    EXPECT_EQ(html_text(page).size(), 50'000u * 2); // each tag one blank, each x kept
}

TEST(HtmlLinks, ResolvesEachLinkAsABrowserWould) {
    // A relative link replaces the last part, "page": a.pdf lands in /taxes/dir/, ../up.pdf one
    // level higher in /taxes/, while ?q=1 keeps "page" and adds the query.
    const std::string base = "https://www.michigan.gov/taxes/dir/page";
    struct Case {
        std::string page;
        std::vector<std::string> links;
    } cases[] = {
        {R"(<a href="a.pdf">)", {"https://www.michigan.gov/taxes/dir/a.pdf"}},
        {R"(<a href="../up.pdf">)", {"https://www.michigan.gov/taxes/up.pdf"}},
        {R"(<a href="/taxes/x.pdf?rev=1&amp;h=2">)",
         {"https://www.michigan.gov/taxes/x.pdf?rev=1&h=2"}},
        {R"(<a href="https://www.irs.gov/pub/irs-pdf/f941.pdf">)",
         {"https://www.irs.gov/pub/irs-pdf/f941.pdf"}},
        {R"(<a href="//www.irs.gov/x">)", {"https://www.irs.gov/x"}},
        {R"(<a href="?q=1">)", {"https://www.michigan.gov/taxes/dir/page?q=1"}},
        {R"(<a href="&#x2F;f&#46;pdf">)", {"https://www.michigan.gov/f.pdf"}},
        {R"(<a href="b.pdf"><a href="b.pdf">)",
         {"https://www.michigan.gov/taxes/dir/b.pdf", "https://www.michigan.gov/taxes/dir/b.pdf"}},
        {R"(<a HREF="u.pdf"><a href='s.pdf'><a href=n.pdf><a href = "sp.pdf"><a href="">)", {}},
        {R"(<a href=""href="after.pdf">)", {"https://www.michigan.gov/taxes/dir/after.pdf"}},
        {R"(<a href="mailto:someone@example.com">)", {"mailto:someone@example.com"}},
        {R"(<a href="unclosed.pdf)", {}},
        {"", {}},
    };
    // Just a lower-case href with double quotes, no blanks around the equals sign and a value that
    // isn't empty counts, so the row with HREF, single quotes, no quotes, blanks and "" gives
    // nothing. Order and duplicates are kept, and entities are decoded before the address is
    // resolved. A mailto link passes through too; choosing by site is left to page_links.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(html_links(c.page, base), c.links);
    }
}

TEST(HtmlLinks, InvalidUtf8IsReplacedNotFatal) {
    // The stray bytes before and after the tag are invalid as well, and they must not keep the
    // link between them from being found.
    const auto links =
        html_links("\xFF\xFE<a href=\"x\xFFy.pdf\">\x80", "https://www.michigan.gov/p");
    // The replacement character, written into the address as a browser would send it.
    EXPECT_EQ(links, std::vector<std::string>{"https://www.michigan.gov/x%ef%bf%bdy.pdf"});
}

TEST(HtmlLinks, ReadsAHugeLinkAndAHugeScript) {
    const std::string data_link = "data:text/plain," + std::string(100'000, 'a');
    const std::string page = "<script>" + std::string(200'000, 'x') + "</script><a href=\"" +
                             data_link + "\">x</a><a href=\"/last.pdf\">";
    const auto links = html_links(page, "https://www.michigan.gov/p");
    // Two links mean that the 100,000-character data link was read as a link of its own and the
    // search went on after it. The count is asserted first because links[1] is read next.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1], "https://www.michigan.gov/last.pdf");
}

TEST(PageLinks, KeepsOnlyHttpsLinksOnThePagesOwnHost) {
    const std::string page = R"(<a href="/ok.pdf"><a href="https://www.michigan.gov/also.pdf">
        <a href="http://www.michigan.gov/plain.pdf"><a href="https://evil.example/x.pdf">
        <a href="file:///etc/passwd"><a href="https://www.michigan.gov@evil.example/y.pdf">
        <a href="https://michigan.gov/other-name.pdf"><a href="https://www.michigan.gov:8443/port.pdf">)";
    EXPECT_EQ(page_links(page, "https://www.michigan.gov/taxes/page"),
              (std::vector<std::string>{"https://www.michigan.gov/ok.pdf",
                                        "https://www.michigan.gov/also.pdf"}));
}

TEST(Numbers, ReadAmountsAndPercentagesAsPrinted) {
    EXPECT_EQ(money("$12,900"), 12900.0);
    EXPECT_EQ(money("1,234.56"), 1234.56);
    EXPECT_EQ(money("$0.00"), 0.0);
    // The whole text has to be a number: reading "12" and stopping at the x would turn a misprint
    // into an amount. A dollar sign with no digits is refused in the same way.
    EXPECT_THROW(money("$1,2x"), std::invalid_argument);
    EXPECT_THROW(money("$"), std::invalid_argument);
    // A whole amount becomes a JSON integer, so it is written as 17100 and not 17100.0; an amount
    // with cents stays a float.
    EXPECT_TRUE(num(17100.0).is_number_integer());
    EXPECT_EQ(num(17100.0), 17100);
    EXPECT_TRUE(num(money("$0.00")).is_number_integer());
    EXPECT_TRUE(num(1234.56).is_number_float());
    EXPECT_EQ(num(1234.56), 1234.56);
    // EXPECT_EQ on doubles wants exactly the value of the literal, so a conversion that ends one
    // bit beside 0.1 or 0.009 fails here.
    EXPECT_EQ(rate("10%"), 0.1);
    EXPECT_EQ(rate("12.5%"), 0.125);
    EXPECT_EQ(rate("0.9%"), 0.009);
    EXPECT_EQ(rate("37%"), 0.37);
    EXPECT_EQ(rate("0%"), 0.0);
    EXPECT_THROW(rate("x%"), std::invalid_argument);
}

TEST(DecodeUtf8, ReplacesEachBrokenSequenceOnce) {
    // Some literals below are split in two because a hex escape takes in every hex digit that
    // follows: "\xFFb" would be read as one number, as b is a hex digit, and so is A.
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\u00e9 \u20ac \U0001F600"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xE2\x82", "\uFFFD"},
        {"\xE2\x82"
         "A",
         "\uFFFD"
         "A"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},
        {"\xF0\x9F\x98"
         "A",
         "\uFFFD"
         "A"},
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    // A sequence that begins well and breaks off is replaced once: E2 82 gives one mark, and the A
    // after it is kept. Where already the second byte is not allowed, each byte gets its own mark:
    // three for the surrogate ED A0 80, two for the overlong C0 AF, and four for F4 90 80 80,
    // which lies above U+10FFFF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_utf8(c.bytes), c.text);
    }
}

} // namespace
} // namespace tw::official_sources
