// The guides' build step on a small manual of its own: every file of the docs folder, in the
// order they depend on each other, with the Startup Guide's references filled from the page
// index the manual PDF build wrote (read back from the PDFs by poppler).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/guide_build.hpp"
#include "output/guide/files.hpp"
#include "support/outside_tools.hpp"
#include "support/temp_folder.hpp"

using namespace tw;
using tw::testing::read_file;
using tw::testing::write_file;

namespace {

namespace fs = std::filesystem;

constexpr char MANUAL[] = "# Tallyworth User's Manual {#users-manual}\n\n"
                          "Version {{VERSION}}, see {{ref:backup}}.\n\n"
                          "# Part 1: Getting started\n\n"
                          "## Getting started {#getting-started}\n\nWelcome.\n\n"
                          "### Quick start {#quick-start}\n\nClick **Dashboard**.\n\n"
                          "### What to have at hand {#gather}\n\nYour EIN.\n\n"
                          "## Backups {#backup}\n\nBack up every week.\n";
constexpr char STARTUP[] = "# Tallyworth Startup Guide {#startup}\n\n"
                           "## What to have at hand {#gather}\n\n"
                           "The list is in {{see:gather}}; backups in {{see:backup}}.\n";

struct GuideBuild : ::testing::Test {
    tw::testing::TempDir dir{"tw-guide-step-"};
    fs::path docs = dir.path() / "docs";
    GuideBuild() {
        fs::create_directories(docs);
        write_file(docs / "guide_src.md", MANUAL);
        write_file(docs / "startup_src.md", STARTUP);
        guide::testing::set_docs_dir(docs.string());
    }
    ~GuideBuild() override { guide::testing::set_docs_dir(""); }
    std::string pdf_text(const std::string& name) {
        const auto r = tw::testing::run_in(
            dir, "pdftotext -layout " + tw::testing::shell_word((docs / name).string()) + " -");
        EXPECT_EQ(r.code, 0) << r.out;
        return r.out;
    }
};

TEST_F(GuideBuild, EveryFileIsMadeInOrderAndTheStartupGuideNamesTheManualsPages) {
    const auto wrote = guide_build::build_docs();
    const std::vector<std::string> want = {
        (docs / "Users_Manual.md").string(), (docs / "Tallyworth_Users_Manual.pdf").string(),
        (docs / "manual_index.json").string(), (docs / "Startup_Guide.md").string(),
        (docs / "Tallyworth_Startup_Guide.pdf").string()};
    EXPECT_EQ(wrote, want);
    for (const auto& f : want)
        EXPECT_TRUE(fs::is_regular_file(f)) << f;

    const std::string md = read_file(docs / "Users_Manual.md");
    EXPECT_EQ(md.rfind("<!-- Generated from docs/guide_src.md and payroll_app/help_text by "
                       "tools/build_guide. Edit those files, not this one. -->\n",
                       0),
              0u);
    EXPECT_EQ(md.find("{{"), std::string::npos) << "the marks are filled in";
    EXPECT_NE(md.find("section 2"), std::string::npos) << md;

    // The index says where each numbered section's heading stands in the manual PDF.
    const auto index = guide::load_index();
    ASSERT_TRUE(index.count("gather") && index.count("backup"));
    EXPECT_EQ(index.at("gather").num, "1.2");
    EXPECT_EQ(index.at("backup").num, "2");
    const std::string startup = read_file(docs / "Startup_Guide.md");
    EXPECT_EQ(startup.rfind("<!-- Generated from docs/startup_src.md and the User's Manual's page "
                            "index by tools/build_guide. Edit startup_src.md, not this one. -->\n",
                            0),
              0u);
    EXPECT_NE(
        startup.find("[see section 1.2, page " + index.at("gather").page + "](/help/guide#gather)"),
        std::string::npos)
        << startup;
    EXPECT_NE(
        startup.find("[see section 2, page " + index.at("backup").page + "](/help/guide#backup)"),
        std::string::npos)
        << startup;

    // Both PDFs read back: the manual's sections, and the guide's references in words.
    const std::string manual = pdf_text("Tallyworth_Users_Manual.pdf");
    EXPECT_NE(manual.find("1.2 What to have at hand"), std::string::npos) << manual;
    const std::string guide_pdf = pdf_text("Tallyworth_Startup_Guide.pdf");
    EXPECT_NE(guide_pdf.find("see User's Manual section 1.2, page " + index.at("gather").page),
              std::string::npos)
        << guide_pdf;
}

TEST_F(GuideBuild, AReferenceTheManualLacksStopsTheStepBeforeTheStartupGuide) {
    write_file(docs / "startup_src.md", "# Startup {#s}\n\nSee {{see:no-such-section}}.\n");
    write_file(docs / "Startup_Guide.md", "earlier guide\n");
    EXPECT_ANY_THROW(guide_build::build_docs());
    // The manual was made; the Startup Guide kept what it had, and no PDF of it was begun.
    EXPECT_TRUE(fs::is_regular_file(docs / "Tallyworth_Users_Manual.pdf"));
    EXPECT_EQ(read_file(docs / "Startup_Guide.md"), "earlier guide\n");
    EXPECT_FALSE(fs::exists(docs / "Tallyworth_Startup_Guide.pdf"));
    EXPECT_FALSE(fs::exists(docs / "Tallyworth_Startup_Guide.pdf.part"));
}

} // namespace
