// The manual PDF as readers written apart from this program see it: poppler's pdfinfo,
// pdftotext, pdfimages and pdftoppm, and qpdf's JSON view of the outline and the link
// annotations.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/stored_json.hpp"
#include "guide/test_png.hpp"
#include "output/guide/files.hpp"
#include "output/guide/page.hpp"
#include "output/guide/pdf.hpp"
#include "support/outside_tools.hpp"
#include "support/temp_folder.hpp"

namespace tw::guide_pdf {
namespace {

using stored_json::json;
using testing::shell_word;

bool tools_installed() {
    for (const char* tool : {"pdfinfo", "pdftotext", "pdfimages", "pdftoppm", "qpdf"})
        if (!testing::installed(tool))
            return false;
    return true;
}

// A small manual: a title, the contents' heading with a link to the next section and one to the
// web, that section with a wide screenshot, and a subsection whose square one is too tall to
// stay on that page, so it and its heading go on to the next.
const char* SMALL_MANUAL =
    "# Tallyworth User's Manual\n\n"
    "## Quick start {#quick-start}\n\n"
    "Read [paper checks](#checks) first, or ask [the IRS](https://www.irs.gov/).\n\n"
    "## Paper checks {#checks}\n\n"
    "![The checks page](images/checks.png)\n\n"
    "### Check stock {#stock}\n\n"
    "![The stub](images/stub.png)\n";

const std::map<std::string, std::string> SMALL_NUMBERS{
    {"quick-start", "1"}, {"checks", "2"}, {"stock", "2.1"}};

struct Small {
    testing::TempDir dir{"tw-guide-readers-"};
    std::string pdf = dir.file("manual.pdf");
    Small() {
        std::filesystem::create_directories(dir.path() / "images");
        testing::write_file(dir.path() / "images" / "checks.png", png(700, 350, 6));
        testing::write_file(dir.path() / "images" / "stub.png", png(300, 300, 200));
        guide::testing::set_docs_dir(dir.path().string());
        build_pdf(SMALL_MANUAL, pdf, "Tallyworth User's Manual", SMALL_NUMBERS, "quick-start");
    }
    ~Small() { guide::testing::set_docs_dir(""); }
    std::string run(const std::string& command) const {
        const testing::Ran r = testing::run_in(dir, command);
        EXPECT_EQ(r.code, 0) << command << "\n" << r.out;
        return r.out;
    }
    std::string text(int page) const {
        return run(fmt::format("pdftotext -q -f {0} -l {0} {1} -", page, shell_word(pdf)));
    }
};

// "Key:   value" lines of pdfinfo.
std::map<std::string, std::string> info_lines(const std::string& out) {
    std::map<std::string, std::string> m;
    for (const std::string& line : testing::text_lines(out)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const auto value = line.find_first_not_of(' ', colon + 1);
        m[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return m;
}

// pdfinfo -dests: destination name -> page.
std::map<std::string, int> dests(const std::string& out) {
    std::map<std::string, int> m;
    for (const std::string& line : testing::text_lines(out)) {
        // "   3 [ XYZ ... ] "name""
        const auto q1 = line.find('"');
        const auto q2 = line.rfind('"');
        if (q1 == std::string::npos || q2 <= q1)
            continue;
        const std::string page = line.substr(0, line.find('['));
        m[line.substr(q1 + 1, q2 - q1 - 1)] = std::stoi(page);
    }
    return m;
}

// The pictures pdfimages lists: "page width height color" for each drawing of one.
std::vector<std::string> images(const std::string& out) {
    std::vector<std::string> rows;
    for (const std::string& line : testing::text_lines(out)) {
        std::vector<std::string> f;
        std::size_t at = 0;
        while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
            const auto end = line.find(' ', at);
            f.push_back(line.substr(at, end - at));
            at = end;
        }
        if (f.size() < 7 || f[2] != "image")
            continue; // the two header lines
        rows.push_back(f[0] + " " + f[3] + "x" + f[4] + " " + f[5]);
    }
    return rows;
}

// qpdf's JSON of the file: the outline as "level title -> page" and the links of each page as
// "page -> page" (a heading or page destination) or "page -> uri".
struct Qpdf {
    std::vector<std::string> outline;
    std::multimap<int, std::string> links;
};

Qpdf qpdf_view(const Small& s) {
    const json j = json::parse(s.run("qpdf --json=2 " + shell_word(s.pdf)));
    Qpdf v;
    std::map<std::string, int> page_of;
    int n = 0;
    for (const json& p : j.at("pages"))
        page_of[p.at("object").get<std::string>()] = ++n;
    std::function<void(const json&, int)> walk = [&](const json& items, int level) {
        for (const json& o : items) {
            v.outline.push_back(std::to_string(level) + " " + o.at("title").get<std::string>() +
                                " -> " + std::to_string(o.at("destpageposfrom1").get<int>()));
            walk(o.at("kids"), level + 1);
        }
    };
    walk(j.at("outlines"), 0);
    // qpdf writes a reference as "N 0 R", a name as "/Name" and a text as "u:text"
    const json& objects = j.at("qpdf").at(1);
    std::function<const json&(const json&)> resolve = [&](const json& value) -> const json& {
        if (value.is_string()) {
            const std::string ref = value.get<std::string>();
            if (ref.size() > 2 && ref.compare(ref.size() - 2, 2, " R") == 0)
                return resolve(objects.at("obj:" + ref).at("value"));
        }
        return value;
    };
    n = 0;
    for (const json& p : j.at("pages")) {
        ++n;
        const json& page = resolve(p.at("object"));
        if (!page.contains("/Annots"))
            continue;
        for (const json& ref : resolve(page.at("/Annots"))) {
            const json& a = resolve(ref);
            if (a.contains("/Dest")) {
                const json& d = resolve(a.at("/Dest"));
                v.links.emplace(n, std::to_string(page_of.at(d.at(0).get<std::string>())));
            } else {
                const std::string uri = resolve(resolve(a.at("/A")).at("/URI")).get<std::string>();
                v.links.emplace(n, uri.rfind("u:", 0) == 0 ? uri.substr(2) : uri);
            }
        }
    }
    return v;
}

TEST(GuidePdfReadersTest, PdfinfoSeesLetterPagesTheTitleAndEveryDestination) {
    if (!tools_installed())
        GTEST_SKIP() << "poppler-utils and qpdf are needed";
    Small s;
    const auto info = info_lines(s.run("pdfinfo " + shell_word(s.pdf)));
    EXPECT_EQ(info.at("Title"), "Tallyworth User's Manual");
    EXPECT_EQ(info.at("Author"), "Tallyworth");
    EXPECT_EQ(info.at("Page size"), "612 x 792 pts (letter)");
    const int pages = std::stoi(info.at("Pages"));
    ASSERT_EQ(pages, 4); // title, contents, the two sections, the subsection
    const auto d = dests(s.run("pdfinfo -dests " + shell_word(s.pdf)));
    EXPECT_EQ(d.at("contents"), 2);
    EXPECT_EQ(d.at("quick-start"), 3);
    EXPECT_EQ(d.at("checks"), 3);
    EXPECT_EQ(d.at("stock"), 4);
    for (int p = 1; p <= pages; ++p)
        EXPECT_EQ(d.at("page-" + std::to_string(p)), p);
}

TEST(GuidePdfReadersTest, PdftotextReadsTheNumberedHeadingsContentsAndFooter) {
    if (!tools_installed())
        GTEST_SKIP() << "poppler-utils and qpdf are needed";
    Small s;
    EXPECT_NE(s.text(1).find("Tallyworth User's Manual"), std::string::npos);
    const std::string contents = s.text(2);
    for (const char* line : {"Contents", "1. Quick start", "2. Paper checks", "2.1 Check stock"})
        EXPECT_NE(contents.find(line), std::string::npos) << line;
    EXPECT_EQ(contents.find("Back"), std::string::npos); // no links before the first section
    const std::string three = s.text(3);
    for (const char* line :
         {"1. Quick start", "2. Paper checks", "The checks page", "Back", "Contents", "Page 3"})
        EXPECT_NE(three.find(line), std::string::npos) << line;
    EXPECT_EQ(three.find("Check stock"), std::string::npos);
    const std::string four = s.text(4);
    for (const char* line : {"2.1 Check stock", "The stub", "Back", "Contents", "Page 4",
                             "Tallyworth User's Manual - not legal or tax advice"})
        EXPECT_NE(four.find(line), std::string::npos) << line;
}

TEST(GuidePdfReadersTest, QpdfSeesTheOutlineAndWhereEveryLinkLeads) {
    if (!tools_installed())
        GTEST_SKIP() << "poppler-utils and qpdf are needed";
    Small s;
    const Qpdf v = qpdf_view(s);
    EXPECT_EQ(v.outline,
              (std::vector<std::string>{"0 1. Quick start -> 3", "0 2. Paper checks -> 3",
                                        "0 2.1 Check stock -> 4"}));
    auto on = [&](int page) {
        std::multiset<std::string> out;
        const auto [from, to] = v.links.equal_range(page);
        for (auto it = from; it != to; ++it)
            out.insert(it->second);
        return out;
    };
    EXPECT_TRUE(on(1).empty());
    // the contents: a line to each heading's page
    EXPECT_EQ(on(2), (std::multiset<std::string>{"3", "3", "4"}));
    // the first page after the contents: Back and Contents to the contents, the link to a
    // section (on this same page) and the web link
    EXPECT_EQ(on(3), (std::multiset<std::string>{"2", "2", "3", "https://www.irs.gov/"}));
    // a page where a heading starts: Back goes to the contents too
    EXPECT_EQ(on(4), (std::multiset<std::string>{"2", "2"}));
}

TEST(GuidePdfReadersTest, ThePalettePassKeepsEveryPixelAndMakesTheFileSmaller) {
    if (!tools_installed())
        GTEST_SKIP() << "poppler-utils and qpdf are needed";
    Small s;
    const std::string list = "pdfimages -list " + shell_word(s.pdf);
    EXPECT_EQ(images(s.run(list)), (std::vector<std::string>{"3 700x350 rgb", "4 300x300 rgb"}));
    const auto render = [&](const std::string& prefix) {
        s.run(
            fmt::format("pdftoppm -r 60 {} {}", shell_word(s.pdf), shell_word(s.dir.file(prefix))));
        std::vector<std::string> pages;
        for (int p = 1; p <= 4; ++p)
            pages.push_back(
                testing::read_file(s.dir.file(prefix + "-" + std::to_string(p) + ".ppm")));
        return pages;
    };
    const auto before = render("before");
    const auto size_before = std::filesystem::file_size(s.pdf);
    EXPECT_EQ(index_pdf_images(s.pdf), 2);
    EXPECT_LT(std::filesystem::file_size(s.pdf), size_before);
    EXPECT_EQ(images(s.run(list)),
              (std::vector<std::string>{"3 700x350 index", "4 300x300 index"}));
    const auto after = render("after");
    for (std::size_t p = 0; p < before.size(); ++p)
        EXPECT_TRUE(before[p] == after[p]) << "page " << p + 1 << " renders differently";
    // the outline and the links came through the pass
    const Qpdf v = qpdf_view(s);
    EXPECT_EQ(v.outline.size(), 3u);
    EXPECT_EQ(v.links.size(), 9u);
}

} // namespace
} // namespace tw::guide_pdf
