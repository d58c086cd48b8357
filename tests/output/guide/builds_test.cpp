// The manual's builds: which text a PDF is made from, where it and its page index go, what a
// failure leaves, the per-version copy the Help page serves (built once, even for two first
// downloads at the same moment), and the Startup Guide's PDF with its references to pages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/guide/builds.hpp"
#include "output/guide/files.hpp"
#include "output/guide/page.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"
#include "tw/version.hpp"

using namespace tw;
using tw::testing::read_file;
using tw::testing::write_file;

namespace {

namespace fs = std::filesystem;

// One call of the layout as it was asked for.
struct Call {
    std::string text, out, title;
    guide::Numbers numbers;
    std::string toc_after, index_out;
};

struct Builds : ::testing::Test {
    tw::testing::TempDir dir{"tw-guide-builds-"};
    fs::path docs = dir.path() / "docs";
    fs::path data = dir.path() / "data";
    std::mutex calls_mutex;
    std::vector<Call> calls;
    std::vector<std::string> palette;
    std::atomic<int> running{0}, most{0};
    std::chrono::milliseconds slow{0};
    bool fail_palette = false;

    Builds() {
        fs::create_directories(docs);
        guide::testing::set_docs_dir(docs.string());
        // The layout writes a small file and, when asked, an index, as the real one does.
        guide_pdf::testing::set_layout(
            [this](const std::string& text, const std::string& out, const std::string& title,
                   const guide::Numbers& numbers, const std::string& toc_after,
                   const std::string& index_out) {
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(slow);
                {
                    std::lock_guard lock(calls_mutex);
                    calls.push_back({text, out, title, numbers, toc_after, index_out});
                }
                write_file(out, "%PDF " + title);
                if (!index_out.empty())
                    write_file(index_out, "{\"fresh\": 1}");
                --running;
            });
        guide_pdf::testing::set_palette_pass([this](const std::string& path) {
            palette.push_back(path);
            if (fail_palette)
                throw std::runtime_error("the pictures couldn't be read");
        });
    }
    ~Builds() override {
        guide_pdf::testing::set_layout(nullptr);
        guide_pdf::testing::set_palette_pass(nullptr);
        guide::testing::set_docs_dir("");
    }
    guide::Marks marks() const { return {"2.0.1", "2026-11-10", {}, {}}; }
    fs::path copy() const {
        return data / "guide" / (std::string("Tallyworth_Users_Manual-") + tw::kVersion + ".pdf");
    }
};

TEST_F(Builds, TheBuiltManualTextIsUsedBeforeTheSource) {
    write_file(docs / "guide_src.md", "# M\n\n## From the source {{VERSION}}\n");
    guide_pdf::build(marks());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "# M\n\n## From the source 2.0.1\n");
    EXPECT_EQ(calls[0].numbers, (guide::Numbers{{"from-the-source-2-0-1", "1"}}));
    EXPECT_EQ(calls[0].title, "Tallyworth User's Manual");
    EXPECT_EQ(calls[0].toc_after, "quick-start");
    // Users_Manual.md, even one older than the source, is taken as it stands.
    write_file(docs / "Users_Manual.md", "# M\n\n## Built {{VERSION}}\n");
    guide_pdf::build(marks());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "# M\n\n## Built {{VERSION}}\n");
}

TEST_F(Builds, TheIndexGoesBesideATargetNamedLikeTheDocsPdf) {
    write_file(docs / "Users_Manual.md", "# M\n");
    const fs::path other = dir.path() / "elsewhere" / "deeper";
    struct Case {
        std::string out;
        fs::path target;
        std::string index;
    };
    const std::vector<Case> cases = {
        {"", docs / "Tallyworth_Users_Manual.pdf", (docs / "manual_index.json").string()},
        {(other / "Tallyworth_Users_Manual.pdf").string(), other / "Tallyworth_Users_Manual.pdf",
         (other / "manual_index.json").string()},
        {(other / "manual.pdf").string(), other / "manual.pdf", ""},
        {(other / "tallyworth_users_manual.pdf").string(), other / "tallyworth_users_manual.pdf",
         ""},
    };
    for (const auto& c : cases) {
        calls.clear();
        palette.clear();
        EXPECT_EQ(guide_pdf::build(marks(), c.out), c.target.string()) << c.out;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].out, c.target.string() + ".part");
        EXPECT_EQ(calls[0].index_out, c.index) << c.out;
        EXPECT_EQ(palette, std::vector<std::string>{c.target.string() + ".part"});
        EXPECT_EQ(read_file(c.target), "%PDF Tallyworth User's Manual");
        EXPECT_FALSE(fs::exists(c.target.string() + ".part")) << "put in place by the rename";
    }
    EXPECT_FALSE(fs::exists(other / "manual_index.json.part"));
    // Without the palette pass the file is put in place all the same.
    palette.clear();
    guide_pdf::build(marks(), (other / "plain.pdf").string(), false);
    EXPECT_TRUE(palette.empty());
    EXPECT_TRUE(fs::is_regular_file(other / "plain.pdf"));
}

// A failure after the layout leaves the earlier PDF whole; the index is already the new one, and
// the next build that succeeds clears the ".part" file away.
TEST_F(Builds, AFailedPalettePassLeavesTheEarlierPdf) {
    write_file(docs / "Users_Manual.md", "# M\n");
    write_file(docs / "Tallyworth_Users_Manual.pdf", "%PDF earlier");
    fail_palette = true;
    EXPECT_THROW(guide_pdf::build(marks()), std::runtime_error);
    EXPECT_EQ(read_file(docs / "Tallyworth_Users_Manual.pdf"), "%PDF earlier");
    EXPECT_TRUE(fs::exists(docs / "Tallyworth_Users_Manual.pdf.part"));
    EXPECT_EQ(read_file(docs / "manual_index.json"), "{\"fresh\": 1}");
    fail_palette = false;
    guide_pdf::build(marks());
    EXPECT_EQ(read_file(docs / "Tallyworth_Users_Manual.pdf"), "%PDF Tallyworth User's Manual");
    EXPECT_FALSE(fs::exists(docs / "Tallyworth_Users_Manual.pdf.part"));
}

TEST_F(Builds, WithoutAnyManualTextNothingIsBuilt) {
    EXPECT_THROW(guide_pdf::build(marks()), std::runtime_error);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(fs::exists(docs / "Tallyworth_Users_Manual.pdf"));
}

TEST_F(Builds, TheServedPdfIsTheDocsCopyElseOneBuiltOncePerVersion) {
    write_file(docs / "guide_src.md", "# M\n");
    // First download: the data folder's guide folder is made and the copy built, with no index.
    EXPECT_EQ(guide::pdf_file(data.string(), marks()), copy().string());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index_out, "");
    EXPECT_TRUE(fs::is_regular_file(copy()));
    EXPECT_FALSE(fs::exists(data / "guide" / "manual_index.json"));
    EXPECT_FALSE(fs::exists(docs / "manual_index.json"));
    // The data folder's copy is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(copy().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Second: the same file, not built again.
    EXPECT_EQ(guide::pdf_file(data.string(), marks()), copy().string());
    EXPECT_EQ(calls.size(), 1u);
    // A PDF in the docs folder comes first, even with the copy there.
    write_file(docs / "Tallyworth_Users_Manual.pdf", "%PDF shipped");
    EXPECT_EQ(guide::pdf_file(data.string(), marks()),
              (docs / "Tallyworth_Users_Manual.pdf").string());
    EXPECT_EQ(calls.size(), 1u);
}

// Two first downloads at the same moment: one build, and both get its file.
TEST_F(Builds, TwoFirstDownloadsAtOnceBuildOneFile) {
    write_file(docs / "Users_Manual.md", "# M\n");
    slow = std::chrono::milliseconds(300);
    std::vector<std::string> got(2);
    std::vector<tw::testing::TestThread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] { got[i] = guide::pdf_file(data.string(), marks()); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(got[0], copy().string());
    EXPECT_EQ(got[1], copy().string());
    EXPECT_EQ(read_file(copy()), "%PDF Tallyworth User's Manual");
}

TEST_F(Builds, TheStartupGuidePdfCitesSectionsAndPages) {
    write_file(docs / "startup_src.md", "# Start\n\n## Gather {#gather}\n\nRead {{see:pay}}. "
                                        "{{VERSION}}\n");
    const guide::PageIndex index = {{"pay", {"21.1", "32"}}};
    EXPECT_EQ(guide_pdf::build_startup("", index),
              (docs / "Tallyworth_Startup_Guide.pdf").string());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "# Start\n\n## Gather {#gather}\n\nRead see *User's Manual* section "
                             "21.1, page 32. {{VERSION}}\n");
    EXPECT_EQ(calls[0].title, "Tallyworth Startup Guide");
    EXPECT_EQ(calls[0].toc_after, "gather");
    EXPECT_TRUE(calls[0].numbers.empty());
    EXPECT_EQ(calls[0].index_out, "");
    EXPECT_TRUE(palette.empty()) << "no palette pass for the Startup Guide";
    EXPECT_EQ(read_file(docs / "Tallyworth_Startup_Guide.pdf"), "%PDF Tallyworth Startup Guide");

    // The index the manual's build wrote, when none is given.
    write_file(docs / "manual_index.json", "{\"pay\": {\"num\": \"4\", \"page\": 9}}");
    guide_pdf::build_startup();
    EXPECT_EQ(calls.back().text,
              "# Start\n\n## Gather {#gather}\n\nRead see *User's Manual* section 4, page 9. "
              "{{VERSION}}\n");
}

TEST_F(Builds, AStartupReferenceTheIndexLacksWritesNothing) {
    write_file(docs / "startup_src.md", "Read {{see:gone}}.\n");
    EXPECT_THROW(guide_pdf::build_startup("", {}), guide::UnknownSection);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(fs::exists(docs / "Tallyworth_Startup_Guide.pdf.part"));
    // It creates no folder: a target in a missing one fails.
    write_file(docs / "startup_src.md", "No references.\n");
    EXPECT_ANY_THROW(guide_pdf::build_startup((dir.path() / "missing" / "s.pdf").string(), {}));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

} // namespace
