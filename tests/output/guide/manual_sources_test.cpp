// The manual's own sources as they ship in docs/: every place the program links into the manual
// has its heading, every mark the expansion reads names something that exists, every picture
// the guides show is in docs/images, and the sources keep to what the PDF's fonts can draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/payroll_launcher.hpp"
#include "core/rounding.hpp"
#include "output/guide/reader.hpp"
#include "security/users.hpp"
#include "timekeeping/certified/overtime.hpp"
#include "timekeeping/certified/prevailing.hpp"
#include "web/help_text.hpp"

using namespace tw;
namespace fs = std::filesystem;

namespace {

const fs::path ROOT = TW_SOURCE_DIR;
const fs::path DOCS = ROOT / "docs";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool anchor_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Every anchor that follows `mark` in `text` and runs to `close` (empty: to the first character
// an anchor can't hold); a mark whose anchor is malformed gives the text as written, so it fails
// the lookup it is put to.
std::vector<std::string> marks(std::string_view text, std::string_view mark,
                               std::string_view close) {
    std::vector<std::string> out;
    for (std::size_t at = text.find(mark); at != std::string_view::npos;
         at = text.find(mark, at + 1)) {
        const std::size_t from = at + mark.size();
        std::size_t end = from;
        while (end < text.size() && anchor_char(text[end]))
            ++end;
        if (close.empty() || text.substr(end, close.size()) == close)
            out.emplace_back(text.substr(from, end - from));
        else
            out.emplace_back(text.substr(at, std::min<std::size_t>(40, text.size() - at)));
    }
    return out;
}

struct Headings {
    std::map<std::string, int> level; // anchor -> heading level
    std::set<std::string> numbered;   // anchors of ## and ### headings after the first ##
    std::map<std::string, int> count; // anchor -> how many headings carry it
    std::vector<std::string> images;  // every image's source
    std::vector<std::string> titles;  // level-1 titles, in order
};

Headings headings(std::string_view text) {
    Headings h;
    bool section_seen = false;
    for (const auto& b : guide::parse(text)) {
        if (b.kind == "img")
            h.images.push_back(b.src);
        if (b.kind != "h")
            continue;
        h.level[b.anchor] = b.level;
        ++h.count[b.anchor];
        if (b.level == 1)
            h.titles.push_back(b.title);
        if (b.level == 2)
            section_seen = true;
        if (b.level == 2 || (b.level == 3 && section_seen))
            h.numbered.insert(b.anchor);
    }
    return h;
}

const std::string& manual() {
    static const std::string text = read(DOCS / "guide_src.md");
    return text;
}

const std::string& startup() {
    static const std::string text = read(DOCS / "startup_src.md");
    return text;
}

// Every "/help/guide#anchor" link written out in the page templates and the program's code; a
// link whose anchor is filled in as the program runs (a format's "{}") is the help table's.
std::map<std::string, std::string> guide_links() {
    std::map<std::string, std::string> out; // anchor -> the first file that links to it
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(ROOT / "payroll_app" / "templates"))
        if (e.path().extension() == ".html")
            files.push_back(e.path());
    for (const auto& e : fs::recursive_directory_iterator(ROOT / "src"))
        if (e.path().extension() == ".cpp" || e.path().extension() == ".hpp")
            files.push_back(e.path());
    for (const auto& f : files)
        for (const auto& a : marks(read(f), "/help/guide#", ""))
            if (!a.empty())
                out.emplace(a, fs::relative(f, ROOT).string());
    return out;
}

TEST(ManualSources, EveryFieldHelpLinkLandsOnAHeading) {
    const Headings h = headings(manual());
    ASSERT_FALSE(help_text::HELP().empty());
    for (const auto& [key, entry] : help_text::HELP())
        EXPECT_TRUE(h.level.count(entry.anchor))
            << "the help of " << key << " links to #" << entry.anchor
            << ", which no heading of the manual has";
    for (const auto& [anchor, title] : help_text::SECTIONS())
        EXPECT_TRUE(h.level.count(anchor))
            << "section \"" << title << "\" (#" << anchor << ") has no heading in the manual";
}

TEST(ManualSources, EveryGuideLinkOfThePagesLandsOnAHeading) {
    const Headings h = headings(manual());
    for (const auto& [anchor, file] : guide_links())
        EXPECT_TRUE(h.level.count(anchor))
            << file << " links to /help/guide#" << anchor << ", which no heading has";
}

TEST(ManualSources, HasItsTitleAndTheAnchorsTheBuildsPlaceTheContentsAt) {
    const Headings manual_h = headings(manual());
    ASSERT_FALSE(manual_h.titles.empty());
    EXPECT_EQ(manual_h.titles.front(), "Tallyworth User's Manual");
    EXPECT_TRUE(manual_h.numbered.count("quick-start"));
    EXPECT_TRUE(manual_h.numbered.count("gather"));
    const Headings startup_h = headings(startup());
    ASSERT_FALSE(startup_h.titles.empty());
    EXPECT_EQ(startup_h.titles.front(), "Tallyworth Startup Guide");
    EXPECT_TRUE(startup_h.level.count("gather"));
}

TEST(ManualSources, NoTwoHeadingsShareAnAnchor) {
    for (const std::string* text : {&manual(), &startup()})
        for (const auto& [anchor, n] : headings(*text).count)
            EXPECT_EQ(n, 1) << "#" << anchor << " is the anchor of " << n << " headings";
}

// The anchor of the heading each line of `text` stands under ("" before the first), by the
// manual's own reader, one line at a time.
std::vector<std::string> sections_of_lines(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with("#"))
            for (const auto& b : guide::parse(line))
                if (b.kind == "h")
                    current = b.anchor;
        out.push_back(current);
        at = end + 1;
    }
    return out;
}

TEST(ManualSources, EveryFieldTableStandsInTheSectionItsHelpNames) {
    std::set<std::string> help_anchors;
    for (const auto& [key, entry] : help_text::HELP())
        help_anchors.insert(entry.anchor);
    const std::vector<std::string> under = sections_of_lines(manual());
    int index = 0;
    std::vector<std::string> tables;
    std::size_t line = 0;
    std::size_t at = 0;
    for (const auto& a : marks(manual(), "<!-- FIELDS:", " -->")) {
        const std::size_t found = manual().find("<!-- FIELDS:", at);
        for (; at < found; ++at)
            if (manual()[at] == '\n')
                ++line;
        at = found + 1;
        if (a == "INDEX") {
            ++index;
            continue;
        }
        tables.push_back(a);
        EXPECT_TRUE(help_anchors.count(a)) << "FIELDS:" << a << " names no help section";
        EXPECT_EQ(under[line], a) << "FIELDS:" << a << " (line " << line + 1
                                  << ") stands outside its own section";
    }
    EXPECT_EQ(index, 1) << "the field index is shown once";
    // Each help section's table is in the manual, once, so no field goes unexplained.
    for (const auto& a : help_anchors)
        EXPECT_EQ(std::count(tables.begin(), tables.end(), a), 1)
            << "FIELDS:" << a << " should be in the manual once";
}

// A mark the builds don't know is printed as written, so each source holds only its own marks:
// the manual the version, the build date, field tables and cross-references; the Startup Guide
// only its references to the manual's pages.
TEST(ManualSources, HoldOnlyTheMarksTheirBuildsFillIn) {
    for (std::size_t at = manual().find("{{"); at != std::string::npos;
         at = manual().find("{{", at + 2)) {
        const std::string_view rest = std::string_view(manual()).substr(at);
        EXPECT_TRUE(rest.starts_with("{{VERSION}}") || rest.starts_with("{{BUILD_DATE}}") ||
                    rest.starts_with("{{ref:"))
            << "guide_src.md: " << rest.substr(0, 30);
    }
    for (std::size_t at = manual().find("FIELDS"); at != std::string::npos;
         at = manual().find("FIELDS", at + 1))
        EXPECT_TRUE(at >= 5 && manual().compare(at - 5, 5, "<!-- ") == 0)
            << "guide_src.md: a field table written "
            << manual().substr(at - std::min<std::size_t>(at, 5), 30);
    for (std::size_t at = startup().find("{{"); at != std::string::npos;
         at = startup().find("{{", at + 2))
        EXPECT_TRUE(std::string_view(startup()).substr(at).starts_with("{{see:"))
            << "startup_src.md: " << startup().substr(at, 30);
    EXPECT_EQ(startup().find("FIELDS"), std::string::npos);
}

TEST(ManualSources, CrossReferencesNameNumberedSections) {
    const Headings h = headings(manual());
    const auto refs = marks(manual(), "{{ref:", "}}");
    EXPECT_FALSE(refs.empty());
    for (const auto& a : refs)
        EXPECT_TRUE(h.numbered.count(a)) << "{{ref:" << a << "}} names no numbered section";
    const auto sees = marks(startup(), "{{see:", "}}");
    EXPECT_FALSE(sees.empty());
    for (const auto& a : sees)
        EXPECT_TRUE(h.numbered.count(a))
            << "the Startup Guide's {{see:" << a << "}} names no numbered section of the manual";
}

// A PNG's width, from its header; 0 when the file is no PNG.
unsigned png_width(const fs::path& path) {
    const std::string bytes = read(path);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return 0;
    unsigned w = 0;
    for (int i = 16; i < 20; ++i)
        w = (w << 8) | static_cast<unsigned char>(bytes[i]);
    return w;
}

TEST(ManualSources, EveryPictureShownIsASmallPngOfDocsImages) {
    std::vector<std::string> shown = headings(manual()).images;
    const auto more = headings(startup()).images;
    shown.insert(shown.end(), more.begin(), more.end());
    EXPECT_FALSE(shown.empty());
    for (const auto& src : shown) {
        ASSERT_TRUE(src.starts_with("images/")) << src;
        const std::string name = src.substr(7);
        EXPECT_EQ(name.find('/'), std::string::npos) << src;
        const fs::path file = DOCS / "images" / name;
        ASSERT_TRUE(fs::is_regular_file(file)) << src << " is not in docs/images";
        const unsigned width = png_width(file);
        EXPECT_GT(width, 0u) << src << " is not a PNG";
        EXPECT_LE(width, 1200u) << src;
        EXPECT_LE(fs::file_size(file), 400u * 1024u) << src;
    }
}

// Windows-1252 beyond ASCII: the characters the PDF's fonts draw (the manual's text is UTF-8).
bool cp1252(char32_t c) {
    static const std::u32string extra = U"\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6"
                                        U"\u2030\u0160\u2039\u0152\u017D\u2018\u2019\u201C"
                                        U"\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A"
                                        U"\u0153\u017E\u0178";
    return c < 0x80 || (c >= 0xA0 && c <= 0xFF) || extra.find(c) != std::u32string::npos;
}

TEST(ManualSources, KeepToTheCharactersThePdfCanDraw) {
    for (const auto& [name, text] :
         {std::pair{"guide_src.md", &manual()}, std::pair{"startup_src.md", &startup()}}) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < text->size();) {
            const auto b = static_cast<unsigned char>((*text)[i]);
            const int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            ASSERT_GT(n, 0) << name << " line " << line << ": not UTF-8";
            ASSERT_LE(i + n, text->size()) << name << " line " << line << ": not UTF-8";
            char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
            for (int k = 1; k < n; ++k)
                c = (c << 6) | (static_cast<unsigned char>((*text)[i + k]) & 0x3F);
            EXPECT_TRUE(cp1252(c)) << name << " line " << line << ": U+" << std::hex
                                   << static_cast<unsigned>(c) << std::dec;
            if (c == '\n')
                ++line;
            i += n;
        }
    }
}

// The manual's week of shop and job hours, figured by hand: own rate $20, basic rate $30 and
// fringe benefits $8 an hour, no plan credits; 25 straight-time and 5 overtime hours on the job,
// or all 30 job hours straight time when the hours past 40 fell in the shop.
TEST(ManualSources, TheMixedWeekExampleIsWhatAPaycheckAdds) {
    const certpay::RowPay job_ot = certpay::row_pay(30.0, 8.0, 20.0, 0.0, 25.0, 5.0);
    EXPECT_DOUBLE_EQ(job_ot.pw_pay, 325.00);
    EXPECT_DOUBLE_EQ(job_ot.pw_cash, 240.00);
    EXPECT_DOUBLE_EQ(job_ot.rate_ot, 45.00);
    const certpay::RowPay shop_ot = certpay::row_pay(30.0, 8.0, 20.0, 0.0, 30.0, 0.0);
    EXPECT_DOUBLE_EQ(shop_ot.pw_pay, 300.00);
    EXPECT_DOUBLE_EQ(shop_ot.pw_cash, 240.00);
    for (const char* figure : {"| $950.00 |", "| $325.00 |", "| $240.00 |", "| $1,515.00 |",
                               "30 hours x $10.00 = $300.00"})
        EXPECT_NE(manual().find(figure), std::string::npos) << figure;
}

// The same week without an agreement made in advance: straight time 15 x $20 + 30 x $30 =
// $1,200 over 45 hours. With the 5 hours past 40 on the job, their 5 x 0.5 x $10 above the own
// rate already beats 5 x 0.5 x ($1,200 / 45 - $20) = $16.67; in the shop, the $16.67 is owed.
TEST(ManualSources, TheMixedWeekOnTheWeightedRegularRate) {
    const certpay::WeightedWeek on_job = certpay::weighted_week(45, 5, {{30, 5, 30.0}}, 20.0, 1.5);
    EXPECT_DOUBLE_EQ(on_job.straight, 1200.0);
    EXPECT_DOUBLE_EQ(on_job.extra, 0.0);
    const certpay::WeightedWeek in_shop = certpay::weighted_week(45, 5, {{30, 0, 30.0}}, 20.0, 1.5);
    EXPECT_DOUBLE_EQ(rounding::r2(in_shop.extra), 16.67);
    for (const char* figure : {"($300.00 + $900.00) / 45 hours = $26.67",
                               "5 hours x 0.5 x ($1,200.00 / 45 - $20.00) = $16.67"})
        EXPECT_NE(manual().find(figure), std::string::npos) << figure;
}

} // namespace

// Withholding is figured from each check's own pay (the percentage method reads no pay of the
// year before it), so a payroll finalized on the older table is never made up later: the
// manual says so and promises no evening out.
TEST(ManualSources, TheOlderTablePromisesNoLaterMakeUp) {
    const std::string& m = manual();
    const std::size_t at = m.find("{#new-year-table}");
    ASSERT_NE(at, std::string::npos);
    const std::string section = m.substr(at, m.find("\n#", at) - at);
    EXPECT_EQ(section.find("evens out"), std::string::npos) << section;
    EXPECT_NE(section.find("the later checks don't make up a difference"), std::string::npos)
        << section;
}

// What the manual says of bank numbers is what the role rule does: the company's own only the
// owner may show (Company Setup's Show), an employee's the Payroll role may show and change on
// the employee page, and each showing is written to the change history. The manual once said
// "only the owner can see or change them" and listed bank numbers among the owner's own pages.
TEST(ManualSources, TheRolesAndBankNumbersAreAsTheRoleRuleHasThem) {
    const std::string manual = read(DOCS / "guide_src.md");
    ASSERT_FALSE(users::allowed("payroll", "main.company_reveal"));
    ASSERT_TRUE(users::allowed("payroll", "employees.reveal"));
    ASSERT_TRUE(users::allowed("payroll", "employees.add_bank"));
    EXPECT_EQ(manual.find("(only the owner can see or change them)"), std::string::npos);
    EXPECT_EQ(manual.find("everything but the owner's own pages (bank numbers,"),
              std::string::npos);
    EXPECT_NE(manual.find("the Payroll role may show and change as well"), std::string::npos);
    EXPECT_NE(manual.find("A Payroll sign-in may show and change an employee's direct-deposit "
                          "numbers"),
              std::string::npos);
    EXPECT_NE(manual.find("each showing is written to the change history"), std::string::npos);
}

// The manual's words of the roles, the returns listed and the company totals say what the
// program does: a Payroll sign-in is refused more than bank numbers and the backup (Companies,
// Settings, the Recovery Key, restore, the tax payments' bank numbers); a supervisor with no
// locations sees every location; upcoming returns are listed before their period ends; and a
// quarter of checks kept as past payrolls still takes its deposits in Company totals.
TEST(ManualSources, TheRolesReturnsAndCompanyTotalsAreSaidAsTheProgramDoesThem) {
    const std::string manual = read(DOCS / "guide_src.md");
    for (const char* refused :
         {"main.companies", "settings.app_settings", "auth.recovery_key", "backup.restore_start"})
        ASSERT_FALSE(users::allowed("payroll", refused)) << refused;
    ASSERT_FALSE(users::may_move_money("payroll"));
    const auto at = manual.find("- **Payroll**: everything but the owner's own pages");
    ASSERT_NE(at, std::string::npos);
    const std::string payroll = manual.substr(at, manual.find('\n', at) - at);
    for (const char* named : {"Users", "Companies", "Settings", "the Recovery Key",
                              "restoring a backup", "the account tax payments are drawn from"})
        EXPECT_NE(payroll.find(named), std::string::npos) << named;
    EXPECT_NE(manual.find("A supervisor with no locations typed sees the people of every "
                          "location."),
              std::string::npos);
    EXPECT_NE(users::ROLES.at(2).second.find("(every location when none are typed)"),
              std::string::npos);
    EXPECT_EQ(manual.find("from the end of a return's period until you mark it filed"),
              std::string::npos);
    EXPECT_NE(manual.find("from up to 120 days before a return's period ends"), std::string::npos);
    EXPECT_EQ(manual.find("Leave out quarters whose checks you imported as past payrolls"),
              std::string::npos);
    EXPECT_NE(manual.find("Type the deposits already made for it all the same"), std::string::npos);
}

// The README tells a first run what to expect: the long first build (the manuals and the browser
// tests' packages with it) and the address to open when no browser page is opened.
TEST(ManualSources, TheReadmeSaysHowLongTheFirstRunTakesAndWhatToOpen) {
    const std::string readme = read(ROOT / "README.md");
    EXPECT_NE(readme.find("The first `./run` takes about ten minutes"), std::string::npos);
    EXPECT_NE(readme.find("both manuals"), std::string::npos);
    EXPECT_NE(readme.find("npm packages"), std::string::npos);
    EXPECT_NE(readme.find("with `--no-browser` it opens none, and you open the"),
              std::string::npos);
    EXPECT_NE(readme.find("http://localhost:" + std::to_string(payroll_launcher::PREFERRED_PORT)),
              std::string::npos);
}
