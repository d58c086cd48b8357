// The manual's button names: which bold names it asks the reader to click, and that each one is
// written somewhere in the program's page templates or source, or is the system's own; and the
// labels it quotes, each one words a page or message shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/guide/buttons.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Each row compares the whole returned vector, so order and repeats count as much as the names. A
// keyword needs no word boundary before it: "express **Lane**" ends in "press" and yields Lane.
TEST(ButtonNames, TheBoldNamesAfterClickPressOrTap) {
    struct Case {
        // Printed when the row fails. EXPECT_EQ doesn't end the loop, so one run reports each
        // failing row.
        const char* what;
        std::string text;
        Names names;
    };
    // Sorting is by character code, so capitals come before small letters: Save, Add, Save, add
    // comes back as Add, Save, add. A no-break space (U+00A0) between keyword and name counts as
    // white space, just as a tab or a line break does. Blanks inside the asterisks stay, so " Save
    // " and "Save" would be two names.
    const std::vector<Case> cases = {
        {"click", "Then click **Save**.", {"Save"}},
        {"a menu path checks its last item",
         "Click **Reports > Payroll register**.",
         {"Payroll register"}},
        {"every step of a longer path", "click **A > B > C**", {"C"}},
        {"a bold name after no keyword is not looked for", "The **Save** button.", {}},
        {"Press with a capital P", "Press **Enter**", {"Enter"}},
        {"the end of a longer word counts",
         "express **Lane** and double-click **Row**",
         {"Lane", "Row"}},
        {"a capital letter past the first is no keyword", "CLICK **A** or cLick **B**", {}},
        {"white space of any kind, a line break too",
         "tap\n\t**Go**, click\u00a0**Stop**",
         {"Go", "Stop"}},
        {"without white space it is no match", "click**Save**", {}},
        {"a name may run over a line break", "click **Save\nall**", {"Save\nall"}},
        {"names are taken as written, blanks kept", "click ** Save **", {" Save "}},
        {"a single asterisk ends no name", "click **a*b** then click **c**", {"c"}},
        {"repeats once, in ascending character order",
         "click **Save**, click **Add**, press **Save**, tap **add**",
         {"Add", "Save", "add"}},
        {"a keyword inside another match starts none",
         "click **press here** and **x**",
         {"press here"}},
        {"an empty bold is no name", "click ****", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guide::button_names(c.text), c.names) << c.what;
}

TEST(ButtonNames, MissingOnesAgainstTheSearchedText) {
    // The text is chosen for near misses. "Pay" is there only as the start of "Payroll register",
    // and "Run Anyway" has a capital A, so the system's "Run anyway" can't be found here and
    // passes only because it is on the list of outside buttons.
    const std::string haystack = "<button>Save</button> Saved <a>Payroll register</a> Run Anyway";
    struct Case {
        const char* what;
        std::string text;
        Names missing;
    };
    // Names on the outside list are matched with their case: "OK" is passed over, but "Ok" is
    // searched for, isn't in the text and is reported. File endings work the same way: "setup.exe"
    // is passed over and "SETUP.EXE" is reported.
    const std::vector<Case> cases = {
        {"found on a page", "click **Save**", {}},
        {"found inside a longer word", "click **Pay**", {}},
        {"a menu path: only its last item", "click **Nowhere > Payroll register**", {}},
        {"not found, and a bold name after no keyword not looked for",
         "click **Delete everything** and **Add**",
         {"Delete everything"}},
        {"searched case-sensitively", "click **save**", {"save"}},
        {"the system's own buttons never",
         "click **OK**, click **Run anyway**, tap **Open Anyway**",
         {}},
        {"the same but another case is looked for", "click **Run Anyway** or click **Ok**", {"Ok"}},
        {"files the reader opens never",
         "click **setup.exe**, click **Tallyworth.dmg**, click **run.bat**",
         {}},
        {"an upper-case ending is a name like another", "click **SETUP.EXE**", {"SETUP.EXE"}},
        {"each once and in order",
         "click **Zed**, click **Alpha**, click **Zed**",
         {"Alpha", "Zed"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guide::missing_in(c.text, haystack), c.missing) << c.what;
    // The searched text is empty, so a name can get through only by being exempt, not by being
    // found.
    for (const auto& name : guide::OUTSIDE_BUTTONS())
        EXPECT_TRUE(guide::missing_in("click **" + name + "**", "").empty()) << name;
    // The loop above would also pass on an empty or shortened list; the count rules that out.
    // Adding or removing an outside button means changing this number too.
    EXPECT_EQ(guide::OUTSIDE_BUTTONS().size(), 15u);
}

// A source tree in small: templates directly in payroll_app/templates and code below src/.
class ButtonTree : public ::testing::Test {
protected:
    // googletest makes a new fixture object for each test, so no test sees files that another one
    // put in its tree.
    testing::TempDir dir{"tw-buttons-"};
    // Calling this again with the same path replaces the file, which the character reference test
    // relies on in its loop.
    void put(const std::string& rel, const std::string& text) {
        // The path must be relative: joining one that starts with "/" would drop the temporary
        // folder and write outside it.
        const fs::path p = dir.path() / rel;
        // Folders that exist already are no error here, so several files can share one.
        fs::create_directories(p.parent_path());
        testing::write_file(p, text);
    }
};

// Each label stands in one file only, so a name reported as missing tells which file was not
// searched. Templates count when they are .html files directly in their folder; code counts at any
// depth below src.
TEST_F(ButtonTree, SearchesTheTemplatesAndTheSourceWhereTheyAre) {
    put("payroll_app/templates/page.html", "<button>Tax &amp; forms</button>");
    put("payroll_app/templates/sub/deeper.html", "<button>Only deeper</button>");
    put("payroll_app/templates/.hidden.html", "<button>Hidden page</button>");
    put("payroll_app/templates/notes.txt", "<button>Not a page</button>");
    put("payroll_app/static/app.js", "'Static script'");
    put("src/views/a/labels.cpp", "const char* L = \"Yes, it&#39;s another name\";");
    // The words stand in a comment and are still found: the button check searches the source as
    // plain text. The check of quoted labels is stricter and leaves comments out.
    put("src/web/deep/er/more.hpp", "// Copy and save");
    // A hidden folder is passed over with all it holds, though the file's own name is an ordinary
    // one.
    put("src/.cache/x.cpp", "Hidden code");
    put("src/readme.md", "Not code");
    std::string manual;
    for (const char* name :
         {"Tax & forms", "Yes, it's another name", "Copy and save", "Only deeper", "Hidden page",
          "Not a page", "Static script", "Hidden code", "Not code"})
        manual += std::string("click **") + name + "**\n";
    // The result is in ascending order, not in the order the manual names the buttons.
    EXPECT_EQ(guide::missing_buttons(manual, dir.path()),
              (Names{"Hidden code", "Hidden page", "Not a page", "Not code", "Only deeper",
                     "Static script"}));
}

// A page writes a label with character references; the check reads it as a browser shows it.
TEST_F(ButtonTree, CharacterReferencesReadAsTheirCharacters) {
    struct Case {
        const char* html;
        const char* shown;
    };
    // A number that is no character becomes U+FFFD: zero, the surrogate D800, and 99999999999,
    // which is past the last code point 10FFFF and also too big for 32 bits, so it must not wrap
    // round to some other character. &#150; is the en dash U+2013, not the control character with
    // that number.
    const Case cases[] = {
        {"Tax &amp; forms", "Tax & forms"},
        {"it&#39;s", "it's"},
        {"&larr; Back &#x2192; &#X2192;", "\u2190 Back \u2192 \u2192"},
        {"&#8212;&mdash;", "\u2014\u2014"},
        {"&#65", "A"},        // a numeric one may lack its semicolon
        {"&#150;", "\u2013"}, // 128 to 159 as browsers read them
        {"&#0; &#xD800; &#99999999999;", "\uFFFD \uFFFD \uFFFD"},
        {"&v; &row; & &#; &#x;", "&v; &row; & &#; &#x;"}, // no reference: as written
        {"&nbsp;", "\u00a0"},
        {"Save &amp Close", "Save & Close"}, // an old name a browser still reads without ";"
    };
    for (const auto& c : cases) {
        // The same path each time, so the tree holds just this one file and the text compared
        // below is its text alone.
        put("payroll_app/templates/page.html", c.html);
        // Each file's text ends with a NUL, and that is part of what is compared. It is added as a
        // character because a C string can't carry it.
        EXPECT_EQ(guide::search_text(dir.path()), std::string(c.shown) + '\0') << c.html;
    }
}

// Run together, the two files would read "Save". The NUL after each one makes it "Sa", NUL, "ve",
// in which the name isn't found.
TEST_F(ButtonTree, ANameNeverRunsFromOneFileIntoTheNext) {
    put("src/a.cpp", "Sa");
    put("src/b.cpp", "ve");
    EXPECT_EQ(guide::missing_buttons("click **Save**", dir.path()), Names{"Save"});
}

// Neither folder exists in this tree. That is no error: the searched text is simply empty. OK is
// exempt as a system button and setup.exe by its ending.
TEST_F(ButtonTree, WithNothingToSearchEveryNameButTheSystemsIsMissing) {
    EXPECT_EQ(
        guide::missing_buttons("click **Save**, press **OK** and click **setup.exe**", dir.path()),
        Names{"Save"});
}

TEST_F(ButtonTree, AFileThatIsNotUtf8EndsTheCheck) {
    // The byte E9 opens a three-byte sequence in UTF-8, and nothing follows it. The check throws
    // instead of reporting Save as missing, so an unreadable file can't pass for a wrong manual.
    put("src/bad.cpp", "caf\xe9");
    EXPECT_THROW(guide::missing_buttons("click **Save**", dir.path()), std::runtime_error);
}

// A small manual against this very source tree: a button the Company Setup page really has, and
// one no page has.
TEST(ButtonNames, ARealButtonIsFoundAndAMadeUpOneIsNot) {
    // The made-up name is written in this very file, so the test also depends on the tests folder
    // not being searched. Writing that phrase anywhere in the templates or below src, even in a
    // comment, would make it fail.
    const std::string manual = "Open Company Setup and click **Save company settings**. Then "
                               "press **Send the premium to the insurer**.\n";
    EXPECT_EQ(guide::missing_buttons(manual, TW_SOURCE_DIR),
              Names{"Send the premium to the insurer"});
}

// Every button the User's Manual tells the reader to click is on a page of the program. The
// manual's source is written apart from the code; where this tree has none yet there is nothing
// to check.
TEST(ButtonNames, EveryButtonTheManualNamesIsInTheProgram) {
    const fs::path source = fs::path(TW_SOURCE_DIR) / "docs" / "guide_src.md";
    if (!fs::exists(source))
        GTEST_SKIP() << source.string() << " is not in this tree";
    const std::string manual = testing::read_file(source);
    // With no names at all the next check would pass without having looked for anything.
    EXPECT_FALSE(guide::button_names(manual).empty());
    EXPECT_EQ(guide::missing_buttons(manual, TW_SOURCE_DIR), Names{});
}

TEST(QuotedLabels, TheQuotedTextsAndTheBoxesToTick) {
    struct Case {
        const char* what;
        std::string text;
        Names labels;
    };
    // Unlike button names, labels have each run of white space made into one blank, so "Pay
    // in\tfull" comes back as "Pay in full". "untick" counts because it ends in "tick"; "ticked"
    // and "sticks" don't, as more letters follow before the white space.
    const std::vector<Case> cases = {
        {"straight quotes", "the card \"Cash needed soon\" shows", {"Cash needed soon"}},
        {"curly quotes", "under \u201cNext steps\u201d", {"Next steps"}},
        {"a bold box to tick", "tick **I agree** and untick **Keep it**", {"I agree", "Keep it"}},
        {"Tick with a capital", "Tick **Send a prenote first**", {"Send a prenote first"}},
        {"ticked is no tick", "ticked **Bold** and sticks **Other**", {}},
        {"a quote never runs over a line", "says \"one\nand\" two", {}},
        {"white space as one blank", "\"Pay  in\tfull\"", {"Pay in full"}},
        {"repeats once, in ascending order", "\"B\" \"A\" \"B\"", {"A", "B"}},
        {"an empty quote is none", "\"\" and \" \"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guide::quoted_labels(c.text), c.labels) << c.what;
}

TEST(QuotedLabels, MissingOnesAgainstTheWordsShown) {
    // As shown_text makes it: texts apart, \x01 where the program fills a value in.
    using namespace std::string_literals;
    // The s suffix makes each piece a std::string of its full length. As plain C strings they
    // would end at the first NUL, and the separators would be lost. The third text has a NUL in
    // its middle as well, where a message is put together from two texts around a value.
    const std::string shown = "Install verified tax tables automatically.\0"s +
                              "Download the \x01 Form 1099-NEC worksheet (PDF)\0"s +
                              "Use the older tax table (version \0) for this payroll\0"s +
                              "\x01 W-2 copies\0"s;
    struct Case {
        const char* what;
        std::string text;
        Names missing;
    };
    // A number in a label may stand where the text has \x01 or a break between two texts: 2026
    // fits before " Form 1099-NEC", and 2026.1 fits between "(version " and ")". The words around
    // it must still agree, so "Download the 2026 Form W-2" is reported. A break without a number
    // matches nothing, which is why "automatically. Download" is missing.
    const std::vector<Case> cases = {
        {"a label as the page has it", "tick \"Install verified tax tables automatically.\"", {}},
        {"a part of one", "\"Install verified tax tables\"", {}},
        {"words the page doesn't have",
         "With \"Install automatically\" ticked",
         {"Install automatically"}},
        {"a number where the page fills in a value",
         "\"Download the 2026 Form 1099-NEC worksheet (PDF)\"",
         {}},
        {"a number between two texts of a message",
         "\"Use the older tax table (version 2026.1) for this payroll\"",
         {}},
        {"a number where the page has other words",
         "\"Download the 2026 Form W-2\"",
         {"Download the 2026 Form W-2"}},
        {"a label never runs from one text into the next",
         "\"automatically. Download\"",
         {"automatically. Download"}},
        {"the manual's own words", "\"section 12.3\" and \"actual size\"", {}},
        {"a number first", "\"2026 W-2 copies\"", {}},
        {"a number first where the page has other words", "\"2026 W-3\"", {"2026 W-3"}},
        {"case counts", "\"install verified\"", {"install verified"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guide::missing_labels_in(c.text, shown), c.missing) << c.what;
}

TEST(QuotedLabels, LiteralsAreJoinedAndReadAsTheCompilerReadsThem) {
    // The quote in 1'000 separates digits and must not open a character constant, or the text
    // after it would be misread. Neighbouring literals join into "one two", the escaped quote
    // becomes a plain one, and the escaped line break comes back as a blank.
    const std::string cpp = "// \"not this\"\n"
                            "f(\"one \" \"two\", 'x', 1'000, /* \"nor this\" */ \"a\\\"b\\n\");\n"
                            "auto r = R\"(raw \"q\")\";\n";
    EXPECT_EQ(guide::literals(cpp), (Names{"one two", "a\"b ", "raw \"q\""}));
}

TEST_F(ButtonTree, TheWordsShownAreThePagesAndTheMessagesButNotTheHelpTable) {
    // {{year}} counts as a filled-in value, so "2026 W-2" matches. The section tags around "Kept"
    // vanish, leaving "Kept & shown" once the reference is read.
    put("payroll_app/templates/page.html",
        "<label><input type=\"checkbox\"> I have printed it</label> <b>{{year}} W-2</b> "
        "{{#x}}Kept &amp; shown{{/x}}");
    // The {} stands for a value, so "Saved 12 rows" matches. The quoted words after the slashes
    // are in a comment and don't count as shown.
    put("src/views/a/page.cpp", "flash(fmt::format(\"Saved {} rows\")); // \"A comment\"");
    // The help table holds the label word for word, yet it is reported: the help describes a box,
    // so finding the words there wouldn't prove that a page shows them.
    put("src/web/help_text_settings.cpp", "{\"I have saved it\", \"help\"}");
    put("src/web/other.cpp", "\"Message %s here\"");
    const std::string manual = "tick \"I have printed it\", then \"2026 W-2\", \"Kept & shown\", "
                               "\"Saved 12 rows\", \"Message x here\", \"I have saved it\" and "
                               "\"A comment\".";
    EXPECT_EQ(guide::missing_labels(manual, dir.path()),
              (Names{"A comment", "I have saved it", "Message x here"}));
}

// Every label the manuals quote is words a page or a message of the program shows.
TEST(QuotedLabels, EveryLabelTheManualsQuoteIsShownByTheProgram) {
    for (const char* name : {"guide_src.md", "startup_src.md"}) {
        const fs::path source = fs::path(TW_SOURCE_DIR) / "docs" / name;
        // Goes on to the other manual; GTEST_SKIP would leave the whole test at the first one that
        // isn't there.
        if (!fs::exists(source))
            continue;
        const std::string manual = testing::read_file(source);
        // Guards the next line, which an empty list of labels would satisfy.
        EXPECT_FALSE(guide::quoted_labels(manual).empty()) << name;
        EXPECT_EQ(guide::missing_labels(manual, TW_SOURCE_DIR), Names{}) << name;
    }
}

} // namespace
} // namespace tw
