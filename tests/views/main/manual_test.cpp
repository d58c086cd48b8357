// The manual's pages: the User's Manual with its contents and numbered sections (from the built
// text, else the expanded source), the landing place of the field help's links, the Startup
// Guide, the PDF downloads (built once per version on the first download) and the screenshots.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "output/guide/builds.hpp"
#include "output/guide/files.hpp"
#include "output/guide/page.hpp"
#include "support/real_app.hpp"
#include "tw/version.hpp"

namespace tw::testing_views {
namespace {

namespace fs = std::filesystem;

struct ManualPages : ::testing::Test {
    RealApp a;
    Browser owner = a.as();
    fs::path docs = a.dir.path() / "docs";
    std::atomic<int> builds{0};
    bool fail_layout = false;

    ManualPages() {
        fs::create_directories(docs / "images");
        guide::testing::set_docs_dir(docs.string());
        // The layout stands in with a small file: these tests are about which file is served.
        guide_pdf::testing::set_layout([this](const std::string& text, const std::string& out,
                                              const std::string&, const guide::Numbers&,
                                              const std::string&, const std::string&) {
            ++builds;
            if (fail_layout)
                throw std::runtime_error("the page layout ran out of room");
            std::ofstream(out, std::ios::binary) << "%PDF-1.4 " << text.size();
        });
        guide_pdf::testing::set_palette_pass([](const std::string&) {});
    }
    ~ManualPages() override {
        guide_pdf::testing::set_layout(nullptr);
        guide_pdf::testing::set_palette_pass(nullptr);
        guide::testing::set_docs_dir("");
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(docs / name, std::ios::binary) << text;
    }
    fs::path version_copy() const {
        return fs::path(a.db_path).parent_path() / "guide" /
               (std::string("Tallyworth_Users_Manual-") + tw::kVersion + ".pdf");
    }
};

TEST_F(ManualPages, TheManualPageShowsTheBuiltTextElseTheExpandedSource) {
    write("guide_src.md", "# Manual\n\n## Quick start {#quick-start}\n\nVersion {{VERSION}}; "
                          "{{ref:michigan}}.\n\n## Taxes\n\n### Michigan\n\ntext\n");
    auto help = owner.get("/help");
    EXPECT_TRUE(has(help.body, "href=\"/help/guide\"")) << help.body;
    EXPECT_FALSE(has(help.body, "href=\"/help/startup\"")) << "no Startup Guide shipped";
    auto page = owner.get("/help/guide");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, std::string("Version ") + tw::kVersion +
                                   "; see <a href=\"#michigan\">section 2.1, <i>Michigan</i></a>."))
        << page.body;
    EXPECT_TRUE(has(page.body, "<h2 id=\"quick-start\">1. Quick start</h2>"));
    EXPECT_TRUE(has(page.body, "<h3 id=\"michigan\">2.1 Michigan</h3>"));
    // The contents list: the title and the sections, numbered, each a link to its heading.
    for (const char* entry : {"<li class=\"l1\"><a href=\"#manual\">Manual</a></li>",
                              "<li class=\"l2\"><a href=\"#quick-start\">1. Quick start</a></li>",
                              "<li class=\"l2\"><a href=\"#taxes\">2. Taxes</a></li>"})
        EXPECT_TRUE(has(page.body, entry)) << entry;
    EXPECT_FALSE(has(page.body, "href=\"#michigan\">2.1")) << "subsections stay out of the list";

    // The built text wins, even over a source edited since: it is shown as it stands.
    write("Users_Manual.md", "<!-- made -->\n# Manual\n\n## Shipped as it is {{VERSION}}\n");
    page = owner.get("/help/guide");
    EXPECT_TRUE(has(page.body, "<h2 id=\"shipped-as-it-is-version\">1. Shipped as it is "
                               "{{VERSION}}</h2>"))
        << page.body;
    EXPECT_FALSE(has(page.body, "made"));
}

// The settings tables of the payroll and correction sections show each field's own help: the
// label the page writes and what to type, never a pointer back to the manual.
TEST_F(ManualPages, TheSettingsTablesOfPayrollSectionsHoldTheFieldsOwnWords) {
    write("guide_src.md", "# Manual\n\n## Correcting a finished paycheck {#corrections}\n\n"
                          "<!-- FIELDS:corrections -->\n\n## Running a payroll "
                          "{#running-payroll}\n\n<!-- FIELDS:running-payroll -->\n\n## Pay "
                          "before Tallyworth {#pay-before}\n\n<!-- FIELDS:pay-before -->\n");
    auto page = owner.get("/help/guide");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Settings in this section")) << page.body;
    for (const char* words :
         {"Most a paycheck may take", "Business days until it counts as received",
          "from 0 to 1,000", "Pay sick or vacation over a holiday anyway", "Sick time unit",
          "Section 125 (cafeteria) deductions", "Last payday in the quarter"})
        EXPECT_TRUE(has(page.body, words)) << words;
    EXPECT_FALSE(has(page.body, "Explained in the User")) << page.body;
    EXPECT_FALSE(has(page.body, "Corr reg"));
}

// Each "?" help of a page links to its section: the link names a heading's anchor, and the
// manual page has the heading with that id.
TEST_F(ManualPages, AFieldHelpLinkLandsOnItsHeading) {
    write("Users_Manual.md", "# Manual\n\n## Several companies {#multi-company}\n\nOne file.\n");
    auto companies = owner.get("/companies");
    ASSERT_EQ(companies.status, 200);
    ASSERT_TRUE(has(companies.body, "<a href=\"/help/guide#multi-company\">More in the User's "
                                    "Manual</a>"))
        << companies.body;
    auto page = owner.get("/help/guide");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<h2 id=\"multi-company\">1. Several companies</h2>"));
}

// The field help's "More in the User's Manual" links lead to the manual page; a build without the
// manual's files answers them with where help is, never with the error page.
TEST_F(ManualPages, WithoutTheManualItsPageSaysWhereHelpIs) {
    const std::string sentence =
        "The User's Manual is not in this version of Tallyworth. Help is on the <a "
        "href=\"/help\">Help page</a>";
    const std::string support =
        "<a href=\"/help/support\">Send to support</a> makes a support file";
    a.add_person("sam", "supervisor", "given password 1", false);
    struct Case {
        const char* who;
        Browser b;
        bool support;
    };
    std::vector<Case> cases;
    cases.push_back({"the owner", a.as(), true});
    cases.push_back(
        {"a supervisor, who can't send the support file", a.as("sam", "supervisor"), false});
    for (auto& c : cases) {
        auto page = c.b.get("/help/guide");
        ASSERT_EQ(page.status, 200) << c.who;
        EXPECT_TRUE(has(page.body, sentence)) << c.who << page.body;
        EXPECT_EQ(has(page.body, support), c.support) << c.who;
    }
    // The Help page offers no link to a manual that isn't there, and no PDF of it.
    const auto help = owner.get("/help").body;
    EXPECT_FALSE(has(help, "href=\"/help/guide\""));
    EXPECT_FALSE(has(help, "href=\"/help/guide.pdf\""));
    EXPECT_EQ(owner.get("/help/guide.pdf").status, 404);
}

// A source whose reference names no numbered section can't be shown: the page says so and where
// help is, instead of the error page.
TEST_F(ManualPages, ASourceThatCantBeExpandedSaysWhy) {
    write("guide_src.md", "# Manual\n\n{{ref:nowhere}}\n");
    auto page = owner.get("/help/guide");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "The User&#39;s Manual couldn&#39;t be shown: ") ||
                has(page.body, "The User's Manual couldn't be shown: "))
        << page.body;
    EXPECT_TRUE(has(page.body, "nowhere"));
}

TEST_F(ManualPages, TheStartupGuideIsShownUnnumberedOnlyWhenItsTextIsThere) {
    write("Users_Manual.md", "# Manual\n");
    EXPECT_EQ(owner.get("/help/startup").status, 404);
    EXPECT_EQ(owner.get("/help/startup.pdf").status, 404);
    EXPECT_EQ(owner.get("/help/guide").status, 200);
    write("startup_src.md", "# Start here {#start}\n\n## Gather {#gather}\n\n1. Install, "
                            "{{see:pay}}\n2. Sign in\n");
    write("manual_index.json", "{\"pay\": {\"num\": \"3.1\", \"page\": 12, \"title\": \"Pay\"}}");
    (void)guide::build_startup_md();
    auto page = owner.get("/help/startup");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<h2 id=\"gather\">Gather</h2>")) << page.body;
    EXPECT_TRUE(has(page.body, "<ol><li>Install, <a href=\"/help/guide#pay\">see section 3.1, "
                               "page 12</a></li><li>Sign in</li></ol>"))
        << page.body;
    EXPECT_TRUE(has(owner.get("/help").body, "href=\"/help/startup\""));
    EXPECT_FALSE(has(page.body, "/help/startup.pdf")) << "no PDF offered before there is one";
    write("Tallyworth_Startup_Guide.pdf", "%PDF start");
    auto pdf = owner.get("/help/startup.pdf");
    EXPECT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.header("Content-Disposition"),
              "attachment; filename=\"Tallyworth_Startup_Guide.pdf\"");
    EXPECT_EQ(pdf.body, "%PDF start");
}

TEST_F(ManualPages, TheManualPdfIsBuiltOnceAndShownOnlyWhenPrintIsGiven) {
    EXPECT_EQ(owner.get("/help/guide.pdf").status, 404);
    write("Users_Manual.md", "# Manual\n\n## One\n\nSome text.\n");
    EXPECT_TRUE(has(owner.get("/help").body, "href=\"/help/guide.pdf\""));
    EXPECT_TRUE(has(owner.get("/help/guide").body, "href=\"/help/guide.pdf?print=1\""));
    struct Case {
        const char* target;
        const char* disposition;
    };
    const Case cases[] = {
        {"/help/guide.pdf", "attachment; filename=\"Tallyworth_Users_Manual.pdf\""},
        {"/help/guide.pdf?print=1", "inline; filename=\"Tallyworth_Users_Manual.pdf\""},
        {"/help/guide.pdf?print=", "attachment; filename=\"Tallyworth_Users_Manual.pdf\""},
    };
    for (const auto& c : cases) {
        auto r = owner.get(c.target);
        ASSERT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.header("Content-Type"), "application/pdf");
        EXPECT_EQ(r.header("Content-Disposition"), c.disposition);
        EXPECT_TRUE(r.body.starts_with("%PDF"));
    }
    EXPECT_EQ(builds.load(), 1) << "built on the first download only";
    EXPECT_TRUE(fs::is_regular_file(version_copy()));
    EXPECT_FALSE(fs::exists(version_copy().parent_path() / "manual_index.json"));
    EXPECT_FALSE(fs::exists(docs / "manual_index.json"));
    // The copy is served as it stands; a PDF in the docs folder is served before it.
    std::ofstream(version_copy(), std::ios::binary) << "%PDF kept";
    EXPECT_EQ(owner.get("/help/guide.pdf").body, "%PDF kept");
    write("Tallyworth_Users_Manual.pdf", "%PDF shipped");
    EXPECT_EQ(owner.get("/help/guide.pdf").body, "%PDF shipped");
    EXPECT_EQ(builds.load(), 1);
}

// With only the shipped PDF (no manual text), the Help page still offers it.
TEST_F(ManualPages, AShippedPdfAloneIsOffered) {
    write("Tallyworth_Users_Manual.pdf", "%PDF shipped");
    const auto help = owner.get("/help").body;
    EXPECT_TRUE(has(help, "href=\"/help/guide.pdf\"")) << help;
    EXPECT_EQ(owner.get("/help/guide.pdf").body, "%PDF shipped");
    // A copy built earlier isn't offered once the manual's text is gone.
    fs::remove(docs / "Tallyworth_Users_Manual.pdf");
    fs::create_directories(version_copy().parent_path());
    std::ofstream(version_copy(), std::ios::binary) << "%PDF old";
    EXPECT_EQ(owner.get("/help/guide.pdf").status, 404);
}

// A build that fails tells the user on the manual page, with nothing left half-made to serve.
TEST_F(ManualPages, AFailedBuildSaysSoInsteadOfTheErrorPage) {
    write("Users_Manual.md", "# Manual\n");
    fail_layout = true;
    auto r = owner.get("/help/guide.pdf");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("Location"), "/help/guide");
    auto flashes = a.flashes(owner);
    ASSERT_FALSE(flashes.empty());
    EXPECT_EQ(flashes.back().first,
              "The User's Manual PDF couldn't be made: the page layout ran out of room");
    EXPECT_FALSE(fs::exists(version_copy()));
    fail_layout = false;
    EXPECT_EQ(owner.get("/help/guide.pdf").status, 200) << "the next download tries again";
    EXPECT_EQ(builds.load(), 2);
}

TEST_F(ManualPages, ScreenshotsAreSentOnlyByAPlainListedName) {
    write("images/shot.png", "PNGDATA");
    write("images/notes.txt", "text");
    write("secret.png", "SECRET");
    auto r = owner.get("/help/guide/images/shot.png");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "image/png");
    EXPECT_EQ(r.body, "PNGDATA");
    for (const std::string target :
         {"/help/guide/images/..%2Fsecret.png", "/help/guide/images/%2E%2E%2Fsecret.png",
          "/help/guide/images/missing.png", "/help/guide/images/notes.txt",
          "/help/guide/images/.shot.png", "/help/guide/images/..%5Csecret.png"})
        EXPECT_EQ(owner.get(target).status, 404) << target;
    // The manual page points its pictures at that route.
    write("Users_Manual.md", "# Manual\n\n![The grid](images/shot.png)\n");
    EXPECT_TRUE(has(owner.get("/help/guide").body, "<img src=\"/help/guide/images/shot.png\""));
}

} // namespace
} // namespace tw::testing_views
