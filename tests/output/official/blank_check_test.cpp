// Blanks the program has no copy of, judged by the boxes their builders write: what each builder
// writes, the IRS's real Schedule B downloaded by the form check from the loopback HTTPS stand-in
// for irs.gov and installed, filled and pinned, a copy with a box taken off refused naming the
// box, the owner's own copies added the same way, and files that aren't usable blanks (garbage,
// hostile, too large, another year's, a draft, a print-only copy) refused with a sentence.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "../taxes/store_db.hpp"
#include "core/digest.hpp"
#include "core/errors.hpp"
#include "official/blank_fixture.hpp"
#include "official/filled_form.hpp"
#include "output/official/blank_check.hpp"
#include "output/official/fill.hpp"
#include "output/official/form_941.hpp"
#include "output/official/form_fields.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "output/official/reading.hpp"
#include "support/agency_blank.hpp"
#include "support/https_server.hpp"

namespace tw {
namespace {

namespace of = official_forms;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono;
using testing::blanks::Line;
using testing::blanks::text_pdf;

// The fixed "today" handed to the form check and to add_blank, so the expected years don't move
// with the clock: a March 2024 revision is good for 2024 through 2026, while one dated 2027 is
// still to come.
const sys_days MAY_2026 = sys_days(year(2026) / May / 14);
constexpr const char* F941SB = "https://www.irs.gov/pub/irs-pdf/f941sb.pdf";
constexpr const char* REAL_SB = "Schedule B (Form 941) (Rev. March 2024)";

// Collects into a set, so a name listed twice on the page counts once; comparing the set's size
// with the list's is how a repeated name shows.
std::set<std::string> names_on(const std::vector<of::WrittenField>& boxes, int page) {
    std::set<std::string> out;
    for (const auto& b : boxes)
        if (b.page == page)
            out.insert(b.name);
    return out;
}

// The reference points into the caller's list, so that list must outlive it; the tests keep theirs
// in locals. Page and name are matched together, and a box that isn't there throws, which fails
// the test with the box's name.
const of::WrittenField& box(const std::vector<of::WrittenField>& boxes, int page,
                            const std::string& name) {
    for (const auto& b : boxes)
        if (b.page == page && b.name == name)
            return b;
    throw std::runtime_error("no box " + name);
}

TEST(BuilderBoxes, EachBuilderSaysEveryBoxItWritesWithItsPageKindAndStates) {
    // Schedule B: the EIN's nine cells, the name, the year's four, two boxes for each of the 31
    // days of each month, each month's total and the quarter's, and the quarter's four buttons.
    const auto sb = of::written_fields("941sb", 2026);
    // The sum: 9 + 1 + 4 = 14 cells for the heading, 3 x 31 x 2 = 186 for the days, 4 x 2 = 8 for
    // the totals and 4 buttons make 212.
    EXPECT_EQ(sb.size(), 212u);
    // The same count as the whole list means that every box is on page 0 and no name is repeated.
    EXPECT_EQ(names_on(sb, 0).size(), 212u);
    // This box's name has an underscore before the bracket, unlike its neighbours'. A builder that
    // made the name from the number alone would write to f1_80[0], so that spelling must be
    // absent.
    EXPECT_TRUE(names_on(sb, 0).count("f1_80_[0]"));
    EXPECT_FALSE(names_on(sb, 0).count("f1_80[0]"));
    for (int q = 1; q <= 4; ++q) {
        // The index in the name counts from 0 and the state from 1: quarter 1 is c1_1[0] with /1,
        // quarter 4 is c1_1[3] with /4.
        const auto& b = box(sb, 0, fmt::format("c1_1[{}]", q - 1));
        EXPECT_TRUE(b.button);
        EXPECT_EQ(b.states, (std::vector<std::string>{fmt::format("/{}", q)}));
    }
    // Taking the four buttons from 212 leaves 208 text boxes, and this one, from the end of that
    // numbering, must not be taken for a button.
    EXPECT_FALSE(box(sb, 0, "f1_208[0]").button);

    // Form 941: 52 boxes on page 1, 15 on page 2 and 9 on the voucher, whose quarter boxes are
    // two pairs: c4_1[0] takes quarters 1 and 3, c4_1[1] quarters 2 and 4. Line 4's box is
    // c1_2[0], never line 15's c1_3[0].
    const auto f941 = of::written_fields("941", 2026);
    EXPECT_EQ(names_on(f941, 0).size(), 52u);
    EXPECT_EQ(names_on(f941, 1).size(), 15u);
    EXPECT_EQ(names_on(f941, 2).size(), 9u);
    EXPECT_EQ(box(f941, 1, "c2_1[1]").states, (std::vector<std::string>{"/2"}));
    EXPECT_EQ(box(f941, 0, "c1_2[0]").states, (std::vector<std::string>{"/1"}));
    EXPECT_EQ(box(f941, 2, "c4_1[0]").states, (std::vector<std::string>{"/1", "/3"}));
    EXPECT_EQ(box(f941, 2, "c4_1[1]").states, (std::vector<std::string>{"/2", "/4"}));
    // Guards against giving the voucher one box per quarter, as Schedule B has: quarter 3 is a
    // second state of c4_1[0], not a third box.
    EXPECT_FALSE(names_on(f941, 2).count("c4_1[2]"));
    EXPECT_FALSE(box(f941, 2, "f4_6[0]").button);

    const auto f940 = of::written_fields("940", 2026);
    EXPECT_TRUE(box(f940, 0, "c1_12[0]").button);
    EXPECT_TRUE(names_on(f940, 2).count("f3_1[0]"));
    EXPECT_TRUE(names_on(of::written_fields("mi5081", 2026), 1).count("28b"));
    EXPECT_TRUE(names_on(of::written_fields("mi5080", 2026), 0).count("14"));
    // A kind without a builder is an error and not an empty list, which would read as a form that
    // needs no boxes at all.
    EXPECT_THROW(of::written_fields("1099nec", 2026), std::invalid_argument);
}

TEST(BuilderBoxes, TheRealScheduleBHasEveryBoxAndACopyWithoutOneIsNamed) {
    const std::string real = testing::real_schedule_b();
    // An empty list is the good answer: the real form has every box that written_fields names for
    // this kind and year.
    EXPECT_EQ(form_updates::missing_boxes("941sb", 2026, form_updates::reader(real)),
              std::vector<std::string>{});
    const std::string stripped = testing::without_box(real, "f1_33[0]");
    // The wording counts pages from 1 for the reader, while WrittenField counts them from 0, so a
    // box on page 0 is reported "on page 1".
    EXPECT_EQ(form_updates::missing_boxes("941sb", 2026, form_updates::reader(stripped)),
              (std::vector<std::string>{"the box f1_33[0] on page 1"}));
}

// A program without a blank of its own for any kind: the data folder's blanks are all it has.
class NoBuiltInBlank : public testing::TaxTableDb {
protected:
    of::Shelf shelf;
    // The base class goes first because path() and the data folder come from it. The program's own
    // forms folder is created but left empty.
    void SetUp() override {
        testing::TaxTableDb::SetUp();
        shelf.dir = path("program-forms");
        fs::create_directories(shelf.dir);
        shelf.forms = of::FORMS();
        // The entries stay, so every kind is still known, but without a digest none counts as
        // having a blank of the program's own. A download then can't be compared with an earlier
        // layout and is judged by its boxes.
        for (auto& [kind, b] : shelf.forms)
            b.sha256.clear();
    }
    std::string data() const { return dir_.string(); }
    json manifest() const { return of::load_manifest(data()); }
    // Returns an empty list when nothing has made the forms folder yet, because iterating over a
    // missing folder would throw. The iterator promises no order, so a test that expects several
    // files would have to sort the names first.
    std::vector<fs::path> pdfs_in_forms() const {
        std::vector<fs::path> out;
        if (fs::exists(dir_ / "forms"))
            for (const auto& e : fs::directory_iterator(dir_ / "forms"))
                if (e.path().extension() == ".pdf")
                    out.push_back(e.path().filename());
        return out;
    }
    static db::Row company() {
        return testing::company_row(
            {{"name", std::string("Maple Ridge Bakery LLC")}, {"ein", std::string("12-3456789")}});
    }
    // One payday on the first day of each month of the second quarter.
    static json quarter() {
        return {{"year", 2026},
                {"quarter", 2},
                {"daily", {{1, 1, 1042.94}, {2, 1, 1042.94}, {3, 1, 1042.94}}}};
    }
};

class FormCheckNoBlank : public NoBuiltInBlank {
protected:
    // One server serves the whole suite, so a file put there by one test is still posted in the
    // next. That is why each test puts its own Schedule B before it checks.
    static void SetUpTestSuite() { server_ = new testing::HttpsServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // The options hold plain pointers to the fetcher and the shelf, so both must live until
    // run_check returns. The fetcher is new on every call, while the database and data folder
    // carry over, which lets a second check recognise what the first one installed.
    json check() {
        official_sources::Fetcher f({}, server_->options());
        form_updates::RunOptions o;
        o.today = MAY_2026;
        o.fetcher = &f;
        o.shelf = &shelf;
        return form_updates::run_check(conn_, data(), o);
    }
    // Gives JSON null when the report has no such kind; the is_object assertion in the install
    // test turns that into a readable failure before any key is read.
    static json outcome(const json& r, const std::string& kind) {
        for (const auto& f : r["forms"])
            if (f["kind"] == kind)
                return f;
        return nullptr;
    }
    static testing::HttpsServer* server_;
};

testing::HttpsServer* FormCheckNoBlank::server_ = nullptr;

// Follows one blank all the way: posted on the server, judged by its boxes, saved and pinned, read
// back and filled, then recognised by a second check.
TEST_F(FormCheckNoBlank, TheRealScheduleBIsInstalledPinnedAndFilled) {
    const std::string real = testing::real_schedule_b();
    server_->put("www.irs.gov", "/pub/irs-pdf/f941sb.pdf", real);
    const json r = check();
    const json o = outcome(r, "941sb");
    ASSERT_TRUE(o.is_object()) << r.dump();
    EXPECT_EQ(o["state"], "installed") << o.dump();
    EXPECT_EQ(o["message"], std::string("Added ") + REAL_SB +
                                ": same layout as before, so Tallyworth can fill it in.");
    // The years run from the revision's own year to today's, so March 2024 seen in May 2026 gives
    // three.
    EXPECT_EQ(o["years"], json({2024, 2025, 2026}));
    const std::string sha = digest::sha256_hex(real);
    // The name is the kind, the years joined by hyphens and the first 12 hex digits of the digest;
    // the manifest holds the full digest.
    EXPECT_EQ(o["file"], "941sb_2024-2025-2026_" + sha.substr(0, 12) + ".pdf");
    // An assertion that stops the test, because the next lines index the first record.
    ASSERT_EQ(manifest()["forms"].size(), 1u);
    EXPECT_EQ(manifest()["forms"][0]["sha256"], sha);
    EXPECT_EQ(manifest()["forms"][0]["source"], F941SB);
    // The saved file must equal the download byte for byte, since the pin is a digest of exactly
    // those bytes.
    EXPECT_EQ(testing::read_file(dir_ / "forms" / o["file"].get<std::string>()), real);

    // Filled through the same path as a blank of the program's own: the cents of the second
    // month's first day land in the box the IRS named f1_80_[0].
    const auto pages = testing::read_filled(
        of::fill_blank(of::blank("941sb", 2026, data(), shelf),
                       {{0, {{"f1_10[0]", "Maple Ridge Bakery LLC"}, {"f1_80_[0]", "94"}}}}));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].at("f1_10[0]").value, "Maple Ridge Bakery LLC");
    EXPECT_EQ(pages[0].at("f1_80_[0]").value, "94");

    // The next month's check knows it.
    EXPECT_EQ(outcome(check(), "941sb")["state"], "same");
    // Still one record: a recognised download is not recorded a second time.
    EXPECT_EQ(manifest()["forms"].size(), 1u);
}

TEST_F(FormCheckNoBlank, ACopyWithABoxTakenOffIsRefusedNamingTheBox) {
    server_->put("www.irs.gov", "/pub/irs-pdf/f941sb.pdf",
                 testing::without_box(testing::real_schedule_b(), "f1_33[0]"));
    const json o = outcome(check(), "941sb");
    // The state is "changed" and not "error": the file was read and identified, but it falls short
    // of what the builder writes.
    EXPECT_EQ(o["state"], "changed") << o.dump();
    EXPECT_EQ(o["message"], std::string("The IRS posted ") + REAL_SB +
                                ", but Tallyworth can't fill it in: it lacks the box f1_33[0] on "
                                "page 1 that Tallyworth fills in.");
    EXPECT_EQ(o["diffs"], json({"it lacks the box f1_33[0] on page 1 that Tallyworth fills in"}));
    // Nothing is marked as superseded, because no blank was in use that this copy could replace.
    EXPECT_EQ(o["superseded"], json::array());
    // A refusal leaves neither a manifest record nor a file behind.
    EXPECT_TRUE(manifest()["forms"].empty());
    EXPECT_TRUE(pdfs_in_forms().empty());
}

TEST_F(NoBuiltInBlank, TheOwnersCopyIsAddedOnceAndAStrippedOneRefusedNamingTheBox) {
    const std::string real = testing::real_schedule_b();
    // Unlike the check, which reports a refusal in its result, add_blank throws a UserError. The
    // try block is there to compare the whole sentence, and ADD_FAILURE catches the case where
    // nothing is thrown.
    try {
        form_updates::add_blank(testing::without_box(real, "f1_33[0]"), MAY_2026, data(), shelf);
        ADD_FAILURE() << "added";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("That ") + REAL_SB +
                      " can't be used: it lacks the box f1_33[0] on page 1 that Tallyworth fills "
                      "in.");
    }
    // Looked at before the good copy is added, so a file left by the refused one can't be mistaken
    // for it.
    EXPECT_TRUE(pdfs_in_forms().empty());

    const form_updates::Added a = form_updates::add_blank(real, MAY_2026, data(), shelf);
    EXPECT_EQ(a.kind, "941sb");
    EXPECT_EQ(a.years, (std::vector<int>{2024, 2025, 2026}));
    EXPECT_EQ(a.message, std::string("Added ") + REAL_SB +
                             ": the Official form button fills it in for 2024, 2025, 2026.");
    // The program names the file; the owner's file name is never used.
    const std::string sha = digest::sha256_hex(real);
    EXPECT_EQ(pdfs_in_forms(),
              (std::vector<fs::path>{"941sb_2024-2025-2026_" + sha.substr(0, 12) + ".pdf"}));
    EXPECT_EQ(manifest()["forms"][0]["sha256"], sha);
    // One saved file answers for several years: 2025 is neither the revision's year nor today's,
    // and it is found all the same.
    EXPECT_TRUE(of::entry("941sb", 2025, data(), shelf).has_value());

    const form_updates::Added again = form_updates::add_blank(real, MAY_2026, data(), shelf);
    // An empty list of years is how a caller can tell that nothing was added; the message still
    // names the years already covered.
    EXPECT_TRUE(again.years.empty());
    EXPECT_EQ(again.message, "Tallyworth already has a blank Schedule B (Form 941) for 2024, "
                             "2025, 2026; nothing was changed.");
    EXPECT_EQ(manifest()["forms"].size(), 1u);
}

TEST_F(NoBuiltInBlank, ABlankChangedAfterItWasAddedIsRefusedByItsPinUntilAddedAgain) {
    const std::string real = testing::real_schedule_b();
    const form_updates::Added a = form_updates::add_blank(real, MAY_2026, data(), shelf);
    const fs::path file = dir_ / "forms" / a.file;
    std::string changed = real;
    // Flips a single bit in the middle, as from 0x41 to 0x61, so the byte is sure to differ while
    // the length stays the same. A check of the size alone would miss it.
    changed[changed.size() / 2] ^= 0x20;
    testing::write_file(file, changed);
    // The damage shows when the blank is asked for, before any filling, and as a FormError that
    // names the file and the way to put it right.
    try {
        of::blank("941sb", 2026, data(), shelf);
        ADD_FAILURE() << "the changed blank was used";
    } catch (const of::FormError& e) {
        EXPECT_EQ(std::string(e.what()),
                  fmt::format(
                      "The blank {} in the forms folder ({}) has been changed since "
                      "Tallyworth checked it, so it isn't filled in. To have it filled "
                      "in, download the agency's fillable PDF and add it on Setup > "
                      "Tax-table updates (Add a blank form you downloaded from the agency) again.",
                      REAL_SB, a.file));
    }
    // Adding the agency's file again puts it right.
    const form_updates::Added fixed = form_updates::add_blank(real, MAY_2026, data(), shelf);
    // All three years come back, where adding a blank that is already there gives none: a saved
    // file that no longer matches its pin doesn't count as one the program has.
    EXPECT_EQ(fixed.years, (std::vector<int>{2024, 2025, 2026}));
    EXPECT_EQ(of::blank("941sb", 2026, data(), shelf), real);
}

TEST_F(NoBuiltInBlank, FilesThatArentUsableBlanksAreRefusedWithASentenceAndNothingKept) {
    // A title the program knows, so the cases that use it get past the title and are refused for
    // the reason they are meant to show.
    const std::string sb_title = "Schedule B (Form 941): (Rev. March 2024) Report of Tax "
                                 "Liability for Semiweekly Schedule Depositors";
    std::vector<Line> many;
    for (int p = 0; p < 21; ++p)
        many.push_back(Line{p, 36, 750, sb_title});
    // One object made of 200,000 opening brackets and no closing one. A parser that calls itself
    // for each level could run out of stack, so the test asks for an ordinary "could not be read"
    // refusal.
    std::string deep = "%PDF-1.7\n1 0 obj\n";
    deep += std::string(200000, '[');
    deep += "\nendobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    // The sentence may be just the start of the message: the two unreadable PDFs end at an open
    // parenthesis, after which the reader's own words follow.
    struct Case {
        const char* what;
        std::string bytes;
        std::string sentence;
    };
    // Each file is right in other respects where it can be, so a single reason decides. The one
    // that is too large begins with a PDF header of nine bytes and then has spaces up to the
    // limit, which puts it nine bytes over.
    const std::vector<Case> cases = {
        {"nothing", "", "Choose the PDF of the agency's blank form to add."},
        {"a web page", "<html><body>Not found</body></html>",
         "That file can't be used as a blank form: the file is not a PDF."},
        {"a broken PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\ngarbage without objects",
         "That file can't be used as a blank form: the PDF could not be read ("},
        {"brackets nested 200,000 deep", deep,
         "That file can't be used as a blank form: the PDF could not be read ("},
        {"too large", "%PDF-1.7\n" + std::string(form_updates::MAX_BLANK_BYTES, ' '),
         "That file is larger than 10 MB, more than any of the agencies' blank forms, so it "
         "wasn't used."},
        {"21 pages", text_pdf(21, many),
         "That file can't be used as a blank form: it has 21 pages, more than any of the "
         "agencies' forms."},
        {"another document", text_pdf(1, {Line{0, 36, 750, "Payroll notes for the owner"}}),
         "That file can't be used as a blank form: its title isn't that of a form Tallyworth "
         "fills in (Form 941, Schedule B (Form 941), Form 940, Michigan Form 5080, Michigan "
         "Form 5081)."},
        {"a print-only copy", text_pdf(1, {Line{0, 36, 750, sb_title}}),
         std::string("That ") + REAL_SB +
             " can't be used: it has no boxes to type in: it is a copy for printing, not the "
             "agency's fillable form."},
        {"a draft",
         text_pdf(1, {Line{0, 36, 770, "DRAFT - NOT FOR FILING"}, Line{0, 36, 750, sb_title}}),
         std::string("That ") + REAL_SB +
             " can't be used: it is an early-release draft, and drafts are never used."},
        {"a revision still to come",
         text_pdf(1, {Line{0, 36, 750,
                           "Schedule B (Form 941): (Rev. March 2027) Report of Tax Liability"}}),
         "That Schedule B (Form 941) (Rev. March 2027) can't be used: its revision is dated "
         "2027, a year still to come."},
        {"another year's Form 941",
         text_pdf(1, {Line{0, 36, 750,
                           "Form 941 for 2024: (Rev. March 2024) Employer's QUARTERLY Federal "
                           "Tax Return"}}),
         "That Form 941 for 2024 (Rev. March 2024) can't be used: it is the form for 2024, and "
         "Tallyworth fills Form 941 for 2026 only (never on another year's blank)."},
        {"another revision of the year's Form 941",
         text_pdf(1, {Line{0, 36, 750,
                           "Form 941 for 2026: (Rev. June 2026) Employer's QUARTERLY Federal "
                           "Tax Return"}}),
         "That Form 941 for 2026 (Rev. June 2026) can't be used: it is the June 2026 revision, "
         "and Tallyworth fills the March 2026 revision for 2026."},
    };
    // A case that goes wrong is reported by its label and the loop goes on, so one run shows every
    // failing case.
    for (const auto& c : cases) {
        try {
            form_updates::add_blank(c.bytes, MAY_2026, data(), shelf);
            ADD_FAILURE() << c.what << ": added";
        } catch (const UserError& e) {
            // With a start position of 0, rfind can match at the very beginning and nowhere else,
            // so a result of 0 means "starts with".
            EXPECT_EQ(std::string(e.what()).rfind(c.sentence, 0), 0u) << c.what << ": " << e.what();
        }
    }
    // Checked once after the loop: a file or record left by any of the cases would still be here.
    EXPECT_TRUE(pdfs_in_forms().empty());
    EXPECT_TRUE(manifest()["forms"].empty());
    // Without a data folder there is nowhere to keep one.
    EXPECT_THROW(form_updates::add_blank(testing::real_schedule_b(), MAY_2026, std::nullopt, shelf),
                 UserError);
}

} // namespace
} // namespace tw
