// The manual's files: where they lie, when the PDF can be offered, the page index read leniently,
// the generated Markdown copies and the screenshot names the images route takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/guide/files.hpp"
#include "platform/paths.hpp"
#include "support/temp_folder.hpp"
#include "tw/version.hpp"

using namespace tw;
using tw::testing::read_file;
using tw::testing::write_file;

namespace {

namespace fs = std::filesystem;

// Runs the guide's file functions against a throwaway docs folder. The fixture creates the folder
// and points the guide code at it through a setting that outlives the test object, so the
// destructor has to reset it. The fixture's tests write sources or an index there, call a reader
// or builder, then compare what it returns, what it throws and what it leaves on disk. The plain
// tests run without the override, and the first of them depends on that.
struct Files : ::testing::Test {
    tw::testing::TempDir dir{"tw-guide-files-"};
    // Members are initialized in the order they are declared, so dir has to stay above docs, which
    // is built from its path.
    fs::path docs = dir.path() / "docs";
    Files() {
        fs::create_directories(docs);
        guide::testing::set_docs_dir(docs.string());
    }
    // This body runs before dir is destroyed, so the setting never points at the folder of a
    // finished test.
    ~Files() override { guide::testing::set_docs_dir(""); }
};

TEST(GuideFiles, TheDocsFolderLiesInTheResourceFolder) {
    EXPECT_EQ(guide::docs_dir(), (fs::path(paths::resource_dir()) / "docs").string());
    EXPECT_EQ(guide::doc_path(guide::SRC), guide::docs_dir() + "/guide_src.md");
    // The program's version is part of the cached PDF's name, so a PDF made by one version is not
    // picked up under another version's path.
    EXPECT_EQ(guide::pdf_cache_path("/data"),
              std::string("/data/guide/Tallyworth_Users_Manual-") + tw::kVersion + ".pdf");
}

TEST_F(Files, ThePdfIsOfferedWhenItOrTheManualsTextIsThere) {
    struct Case {
        std::vector<std::string> files;
        bool offered;
    };
    // Any one of the three names is enough. The startup guide's files and the index don't count,
    // and the last row expects names to match in case too.
    const std::vector<Case> cases = {
        {{}, false},
        {{"Tallyworth_Users_Manual.pdf"}, true},
        {{"Users_Manual.md"}, true},
        {{"guide_src.md"}, true},
        {{"startup_src.md", "Startup_Guide.md", "manual_index.json"}, false},
        {{"tallyworth_users_manual.pdf", "users_manual.md"}, false},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty folder; a manual left by the row before would turn a false
        // row true.
        for (const auto& e : fs::directory_iterator(docs))
            fs::remove_all(e.path());
        for (const auto& f : c.files)
            write_file(docs / f, "x");
        EXPECT_EQ(guide::pdf_available(), c.offered) << ::testing::PrintToString(c.files);
    }
    // A folder named like the manual is no manual.
    for (const auto& e : fs::directory_iterator(docs))
        fs::remove_all(e.path());
    // The name exists here but is a folder, so a bare test for existence would wrongly offer the
    // PDF.
    fs::create_directories(docs / "Users_Manual.md");
    EXPECT_FALSE(guide::pdf_available());
}

TEST_F(Files, ThePageIndexIsReadLenientlyAndNeverFails) {
    const fs::path index = docs / "manual_index.json";
    EXPECT_TRUE(guide::load_index().empty()) << "missing";
    struct Case {
        const char* json;
        std::vector<std::string> entries; // "anchor num page"
    };
    // Text that isn't JSON, an array at the top and bytes that aren't UTF-8 all give an empty
    // index. In the last row a and e are kept, with numbers turned into text (3 to "3", 2.5 to
    // "2.5", 4.0 to "4"), while b goes for its null page, c for not being an object and d for
    // having no num. One bad entry doesn't cost the good ones.
    const std::vector<Case> cases = {
        {"not json", {}},
        {"[1, 2]", {}},
        {"\xff\xfe{}", {}},
        {"{\"b\": {\"num\": \"21.1\", \"page\": 32, \"title\": \"Caf\\u00e9\"}}", {"b 21.1 32"}},
        {"{\"a\": {\"num\": 3, \"page\": \"7\"}, \"b\": {\"num\": \"1\", \"page\": null}, "
         "\"c\": 5, \"d\": {\"page\": 2}, \"e\": {\"num\": 2.5, \"page\": 4.0}}",
         {"a 3 7", "e 2.5 4"}},
    };
    for (const auto& c : cases) {
        write_file(index, c.json);
        std::vector<std::string> got;
        for (const auto& [anchor, e] : guide::load_index())
            got.push_back(anchor + " " + e.num + " " + e.page);
        EXPECT_EQ(got, c.entries) << c.json;
    }
}

TEST_F(Files, TheGeneratedManualBeginsWithItsHeaderAndIsReplacedWhole) {
    write_file(docs / "guide_src.md", "# M\n\nVersion {{VERSION}} of {{BUILD_DATE}}.\n");
    const guide::Marks marks{"3.1.4", "2026-11-10", {}, {}};
    EXPECT_EQ(guide::build_md(marks), "# M\n\nVersion 3.1.4 of 2026-11-10.\n");
    const std::string expected =
        std::string(guide::MD_HEADER) + "\n# M\n\nVersion 3.1.4 of 2026-11-10.\n";
    // The file holds the header, a newline and then the text, while build_md returns the text
    // alone; a caller that needs the header has to read the file.
    EXPECT_EQ(read_file(docs / "Users_Manual.md"), expected);
    (void)guide::build_md(marks);
    EXPECT_EQ(read_file(docs / "Users_Manual.md"), expected) << "replaced, not added to";
    EXPECT_EQ(guide::MD_HEADER,
              std::string("<!-- Generated from docs/guide_src.md and payroll_app/help_text by "
                          "tools/build_guide. Edit those files, not this one. -->"));
    // The manual's text is now the generated copy, header passed over as a comment.
    EXPECT_EQ(guide::manual_text(marks), expected);
    // A source that can't be expanded leaves the copy as it was.
    write_file(docs / "guide_src.md", "{{ref:nowhere}}\n");
    // The reference names no section, so expansion throws. It has to finish before the copy is
    // opened for writing, or the failure would leave a cut or empty manual.
    EXPECT_THROW((void)guide::build_md(marks), guide::UnknownSection);
    EXPECT_EQ(read_file(docs / "Users_Manual.md"), expected);
}

TEST_F(Files, TheGeneratedStartupGuideLinksIntoTheManualPage) {
    write_file(docs / "startup_src.md", "Read {{see:pay}}.\n");
    write_file(docs / "manual_index.json", "{\"pay\": {\"num\": \"21.1\", \"page\": 32}}");
    // The index supplies both figures, num "21.1" and page 32, and the mark's own name becomes the
    // link's anchor.
    EXPECT_EQ(guide::build_startup_md(), "Read [see section 21.1, page 32](/help/guide#pay).\n");
    EXPECT_EQ(read_file(docs / "Startup_Guide.md"),
              std::string(guide::STARTUP_MD_HEADER) +
                  "\nRead [see section 21.1, page 32](/help/guide#pay).\n");
    // With no index the first reference fails, and the earlier copy stays.
    fs::remove(docs / "manual_index.json");
    // A missing index loads as an empty one, so the error comes from looking up pay and not from
    // reading the file.
    EXPECT_THROW((void)guide::build_startup_md(), guide::UnknownSection);
    EXPECT_TRUE(read_file(docs / "Startup_Guide.md").find("page 32") != std::string::npos);
    // A guide without references needs no index.
    write_file(docs / "startup_src.md", "Plain.\n");
    EXPECT_EQ(guide::build_startup_md(guide::PageIndex{}), "Plain.\n");
}

TEST_F(Files, ManualFilesAreReadAsUtf8) {
    // The three bytes in front are the UTF-8 byte order mark, which is dropped so that the
    // heading's # comes first in the text.
    write_file(docs / "a.md", "\xEF\xBB\xBF# Caf\xc3\xa9\n");
    EXPECT_EQ(guide::read_text((docs / "a.md").string()), "# Caf\xc3\xa9\n");
    // A lone E9 byte is é in Latin-1, but in UTF-8 it opens a three-byte sequence that the newline
    // breaks. The reader throws instead of passing on damaged text.
    write_file(docs / "b.md", "# Caf\xe9\n");
    EXPECT_THROW((void)guide::read_text((docs / "b.md").string()), std::runtime_error);
    EXPECT_THROW((void)guide::read_text((docs / "missing.md").string()), std::runtime_error);
}

TEST(GuideFiles, ScreenshotNamesArePlainPictureNames) {
    // Extensions match in either case, and inner single dots are fine. Refused are a leading dot,
    // two dots in a row, either kind of slash, letters beyond ASCII and a name without a picture's
    // extension. The last row is 117 + 4 = 121 plain characters, so only its length can rule it
    // out.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"shot.png", true},
        {"Pay-run_2.JPG", true},
        {"a.b.webp", true},
        {"", false},
        {".shot.png", false},
        {"../x.png", false},
        {"a/b.png", false},
        {"a\\b.png", false},
        {"a..png", false},
        {"notes.txt", false},
        {"png", false},
        {"caf\xc3\xa9.png", false},
        {std::string(117, 'a') + ".png", false},
    };
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(guide::image_name_ok(name), ok) << name;
    EXPECT_EQ(guide::image_type("x.jpeg"), "image/jpeg");
    EXPECT_EQ(guide::image_type("x.PNG"), "image/png");
    // A name without an extension gives an empty type, not a default one, so a caller can tell
    // that there is nothing to serve.
    EXPECT_EQ(guide::image_type("x"), "");
}

} // namespace
