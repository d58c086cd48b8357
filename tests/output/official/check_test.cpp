// The form check: what one downloaded form means (refused, error, draft, same, changed,
// installed) and what it changes, the whole check against the agencies' sites on a loopback
// HTTPS server with its status, message, stored times and notices, and when the background
// check is due.
#include <gtest/gtest.h>

#include <filesystem>

#include "../taxes/store_db.hpp"
#include "core/digest.hpp"
#include "core/local_time.hpp"
#include "core/stored_json.hpp"
#include "official/blank_fixture.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "support/https_server.hpp"
#include "support/smtp_server.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono;
namespace fs = std::filesystem;
using testing::blanks::Line;
using testing::blanks::text_pdf;

constexpr const char* F940 = "https://www.irs.gov/pub/irs-pdf/f940.pdf";
constexpr const char* F941 = "https://www.irs.gov/pub/irs-pdf/f941.pdf";
constexpr const char* F941SB = "https://www.irs.gov/pub/irs-pdf/f941sb.pdf";
// The day that judge and check use unless a test passes another; tests about later years pass
// their own.
const sys_days MAY_2026 = sys_days(year(2026) / May / 14);

// Reads the text as a clock time without a zone: timegm takes the fields as they stand, whatever
// zone the machine is in. Text after the seconds, such as an offset from UTC, is left unread, so a
// stored stamp gives the clock time written in it.
form_updates::WallTime wall(const std::string& t) {
    std::tm tm{};
    strptime(t.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    return form_updates::WallTime(seconds(timegm(&tm)));
}

// A one-page form: its title line and the words of its body.
std::string form(const std::string& title, const std::string& body = "Part 1: Tell us about "
                                                                     "your return.") {
    // The title is above the body because PDF heights run up from the bottom of the page. Forms
    // made with the default body share one layout, so a test changes the title for a new year and
    // the body for a new layout.
    return text_pdf(1, {Line{0, 36, 750, title}, Line{0, 36, 700, body}});
}

// Kept as a constant because the same bytes are written to the program's folder and later judged
// or served as the agency's, which makes the digests equal.
const std::string BUILTIN_940 =
    form("Form 940 for 2025: Employer's Annual Federal Unemployment (FUTA) Tax Return");
const std::string BUILTIN_SB =
    form("Schedule B (Form 941): (Rev. January 2024) Report of Tax Liability for Semiweekly "
         "Schedule Depositors");

class FormCheckRun : public testing::TaxTableDb {
protected:
    official_forms::Shelf shelf;
    // The order matters: the form list must be filled before an entry is looked up, and the folder
    // must exist before a file is written. Kinds other than 940 and 941sb get no file here.
    void SetUp() override {
        testing::TaxTableDb::SetUp();
        shelf.dir = path("program-forms");
        shelf.forms = official_forms::FORMS();
        fs::create_directories(shelf.dir);
        for (const auto& [kind, bytes] :
             {std::pair<std::string, std::string>{"940", BUILTIN_940}, {"941sb", BUILTIN_SB}}) {
            write_file(shelf.dir + "/" + shelf.forms.at(kind).file, bytes);
            // The list's own digest belongs to another file, so it is replaced by that of the
            // test's bytes; otherwise the blank wouldn't match its pin.
            shelf.forms.at(kind).sha256 = digest::sha256_hex(bytes);
        }
    }
    std::string data() const { return dir_.string(); }
    // Judges one download without a server or the database. It works on the real data folder of
    // the test, so an installed form is written there and the next call sees it.
    json judge(const std::string& kind, const std::string& url, const std::string& bytes,
               sys_days today = MAY_2026) {
        return form_updates::evaluate(kind, url, bytes, data(), today, shelf);
    }
    json manifest() { return official_forms::load_manifest(data()); }
};

TEST_F(FormCheckRun, AddressesPagesAndDraftsTurnedAwayBeforeAnythingIsJudged) {
    // Not https, or not the agencies' own host: refused whatever the bytes.
    for (const char* url :
         {"http://www.irs.gov/pub/irs-pdf/f940.pdf", "https://www.irs.gov.other.example/f940.pdf",
          "https://www.irs.gov@other.example/f940.pdf"}) {
        // The bytes are the program's own good blank, so the address alone decides. The three are
        // plain http, a host that merely begins with the agency's name, and the agency's name used
        // as the user part before another host.
        const json o = judge("940", url, BUILTIN_940);
        EXPECT_EQ(o["state"], "refused") << url;
        EXPECT_EQ(o["message"],
                  "Not an official IRS or Michigan Treasury address, so it was not used.");
        // Neither a digest nor a name is reported, because a refused address ends the judging
        // before the bytes are looked at.
        EXPECT_FALSE(o.contains("sha256"));
        EXPECT_FALSE(o.contains("name"));
    }
    // A site's error page in place of the PDF.
    const json page = judge("940", F940, "<html><body>Page not found</body></html>");
    EXPECT_EQ(page["state"], "error");
    EXPECT_NE(page["message"].get<std::string>().find("the file is not a PDF"), std::string::npos)
        << page["message"];
    // Checks the start of the sentence; the reader's reason, found by the check before it, stands
    // inside the parentheses.
    EXPECT_EQ(page["message"].get<std::string>().rfind("The agency's file couldn't be read (", 0),
              0u);
    // An early-release draft, even with a known title.
    const json draft = judge(
        "940", F940, form("DRAFT - NOT FOR FILING Form 940 for 2026: Employer's Annual Federal"));
    // The title names a form and year that would otherwise be considered, so the draft notice has
    // to be looked for first.
    EXPECT_EQ(draft["state"], "draft");
    EXPECT_EQ(draft["message"], "Only an early-release draft is posted; drafts are never used.");
    // None of the turned-away downloads created the forms folder.
    EXPECT_FALSE(fs::exists(dir_ / "forms"));
}

TEST_F(FormCheckRun, ASameLayoutForANewYearIsInstalledOnceAndThenKnown) {
    // Differs from the shipped blank in the year of its title alone, so the comparison must treat
    // a new year as the same layout.
    const std::string next =
        form("Form 940 for 2026: Employer's Annual Federal Unemployment (FUTA) Tax Return");
    json o = judge("940", F940, next);
    EXPECT_EQ(o["state"], "installed") << o.dump();
    EXPECT_EQ(o["message"], "Added Form 940 for 2026: same layout as before, so Tallyworth can "
                            "fill it in.");
    // The year is the one read from the title, while "years" lists those the saved file serves;
    // for this annual form they agree.
    EXPECT_EQ(o["year"], 2026);
    EXPECT_EQ(o["years"], json({2026}));
    const std::string sha = digest::sha256_hex(next);
    EXPECT_EQ(o["sha256"], sha);
    // With a single year the name is the kind, that year and the first 12 digits of the digest.
    EXPECT_EQ(o["file"], "940_2026_" + sha.substr(0, 12) + ".pdf");
    EXPECT_EQ(manifest()["forms"][0]["source"], F940);
    EXPECT_EQ(official_forms::entry("940", 2026, data(), shelf)->blank.sha256, sha);

    // The next check knows its digest.
    o = judge("940", F940, next);
    // Recognised by its digest, which the message shows: this is the very file the program has,
    // not just one with the same layout.
    EXPECT_EQ(o["state"], "same");
    EXPECT_EQ(o["added"], json::array());
    EXPECT_EQ(o["message"], "Up to date: the IRS's current Form 940 is the one Tallyworth has.");
    EXPECT_EQ(manifest()["forms"].size(), 1u);

    // The same layout for a year already served: nothing saved.
    const std::string again =
        form("Form 940 for 2025: Employer's Annual Federal Unemployment (FUTA) Tax Return",
             "Part 1:   Tell us about your return.");
    // The extra spaces in the body change the bytes and the digest but not the words, so this one
    // is matched by comparing layouts and gets the other "up to date" sentence.
    o = judge("940", F940, again);
    EXPECT_EQ(o["state"], "same");
    EXPECT_EQ(o["message"], "Up to date: the IRS's current Form 940 has the same layout as the "
                            "one Tallyworth has for that year.");
    EXPECT_EQ(o["name"], "Form 940 for 2025");
    // The record is still that of 2026: the year 2025 already has the shipped blank, so a second
    // copy isn't saved.
    EXPECT_EQ(manifest()["forms"].size(), 1u);
}

TEST_F(FormCheckRun, AChangedLayoutMarksTheBlankInUseAndIsNeverSaved) {
    // The same title and year as the shipped blank with one word of the body replaced, which is
    // enough to count as a new layout.
    const std::string changed =
        form("Form 940 for 2025: Employer's Annual Federal Unemployment (FUTA) Tax Return",
             "Part 1: Tell us about your business.");
    json o = judge("940", F940, changed);
    EXPECT_EQ(o["state"], "changed");
    // The year 2025 is listed because a blank in use serves it, and that blank is now the earlier
    // revision.
    EXPECT_EQ(o["superseded"], json({2025}));
    EXPECT_FALSE(o["diffs"].empty());
    EXPECT_EQ(o["message"], "The IRS released Form 940 for 2025. Its layout changed, so "
                            "Tallyworth needs a program update before it can fill it in. Until "
                            "then the Official form button still fills the earlier revision for "
                            "2025, with a warning.");
    ASSERT_EQ(manifest()["superseded"].size(), 1u);
    // The mark holds the digest of the blank it replaces, not of the new file, so it is tied to
    // that one blank and not to the whole year.
    EXPECT_EQ(manifest()["superseded"][0]["replaces"], shelf.forms.at("940").sha256);
    EXPECT_TRUE(manifest()["forms"].empty());
    // Found again by the next check: judged again, still one record.
    EXPECT_EQ(judge("940", F940, changed)["state"], "changed");
    // Judging the same file again must find the existing mark; otherwise every monthly check would
    // add another.
    EXPECT_EQ(manifest()["superseded"].size(), 1u);

    // For a year the program doesn't fill: nothing to mark, one sentence.
    o = judge("940", F940,
              form("Form 940 for 2027: Employer's Annual Federal Unemployment (FUTA) Tax Return",
                   "Part 1: Tell us about your business."));
    EXPECT_EQ(o["state"], "changed");
    // An empty list, because no blank serves 2027 and so there is nothing to warn about; the
    // message then leaves out the part about the earlier revision.
    EXPECT_EQ(o["superseded"], json::array());
    EXPECT_EQ(o["message"], "The IRS released Form 940 for 2027. Its layout changed, so "
                            "Tallyworth needs a program update before it can fill it in.");

    // No year on it: one difference, nothing compared or marked.
    o = judge("940", F940, form("Employer's Annual Federal Unemployment (FUTA) Tax Return"));
    EXPECT_EQ(o["state"], "changed");
    // The year is null, and the name falls back on the kind that was asked for, since the title
    // gives no year.
    EXPECT_EQ(o["year"], nullptr);
    EXPECT_EQ(o["name"], "Form 940");
    EXPECT_EQ(o["diffs"], json({"the tax year couldn't be read from the form"}));
    // Here the key is absent, not an empty list as for 2027: without a year the judging stops
    // before the step that looks for blanks to mark. Code that reads a result has to allow for
    // both.
    EXPECT_FALSE(o.contains("superseded"));
    EXPECT_EQ(o["message"], "The IRS posted a Form 940 that Tallyworth can't read the year of, "
                            "so it wasn't used.");
}

TEST_F(FormCheckRun, TheShippedScheduleBIsAllowedForTheYearsItStaysCurrent) {
    const sys_days in_2027 = sys_days(year(2027) / March / 1);
    // The file is the shipped one unchanged, so what is tested is the passing of time: a revision
    // without a year of its own stays good until the agency posts another.
    json o = judge("941sb", F941SB, BUILTIN_SB, in_2027);
    EXPECT_EQ(o["state"], "same");
    EXPECT_EQ(o["year"], 2024);
    EXPECT_EQ(o["added"], json({2027}));
    // The extra year is kept by kind in the manifest and no file is saved, because the blank
    // itself is already in the program's folder.
    EXPECT_EQ(manifest()["extend"], json({{"941sb", {2027}}}));
    // The second time 2027 is already recorded, so nothing is added.
    EXPECT_EQ(judge("941sb", F941SB, BUILTIN_SB, in_2027)["added"], json::array());
    // A revision dated after today's year is good for no year.
    const std::string later = form("Schedule B (Form 941): (Rev. January 2028) Report of Tax "
                                   "Liability for Semiweekly Schedule Depositors");
    // The years would run from 2028 to today's 2027, which is an empty range, so the form is
    // reported as the same and nothing is saved.
    o = judge("941sb", F941SB, later, in_2027);
    EXPECT_EQ(o["state"], "same");
    EXPECT_FALSE(fs::exists(dir_ / "forms" / ("941sb_" + std::string("2028"))));
    EXPECT_EQ(manifest()["forms"].size(), 0u);
}

// Without a shipped blank to compare with, a download is judged by the boxes the builder
// writes (see blank_check_test): never an error of the check, never saved when it falls short.
TEST_F(FormCheckRun, AFormWithoutAShippedBlankIsJudgedByItsBuildersBoxes) {
    const json o = judge("941", F941,
                         form("Form 941 for 2026: Employer's QUARTERLY Federal Tax "
                              "Return"));
    // The title carries a year but no revision, and for 2026 the builder is tied to one revision,
    // so the form is refused for that before a missing box is mentioned.
    EXPECT_EQ(o["state"], "changed") << o.dump();
    EXPECT_EQ(o["message"], "The IRS posted Form 941 for 2026, but Tallyworth can't fill it in: "
                            "it is a form without a revision, and Tallyworth fills the March "
                            "2026 revision for 2026.");
    EXPECT_EQ(o["superseded"], json::array());
    EXPECT_TRUE(manifest()["forms"].empty());
}

// ---- The whole check ------------------------------------------------------------------------

class WholeCheck : public FormCheckRun {
protected:
    // The server is shared by the suite, and what a test posts stays posted; a test that needs a
    // file to be missing removes it itself.
    static void SetUpTestSuite() { server_ = new testing::HttpsServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    testing::HttpsServer& server() { return *server_; }
    // Runs the check as the program does, through the database and data folder of the test, but
    // with the fetcher sent to the loopback server. Calling it twice therefore acts out two
    // monthly checks.
    json check(sys_days today = MAY_2026) {
        official_sources::Fetcher f({}, server().options());
        form_updates::RunOptions o;
        o.today = today;
        o.fetcher = &f;
        o.shelf = &shelf;
        return form_updates::run_check(conn_, data(), o);
    }
    // Keeps the order of the report, so comparing the list also fixes the order in which the forms
    // are shown.
    std::vector<std::string> states(const json& r) {
        std::vector<std::string> out;
        for (const auto& f : r["forms"])
            out.push_back(f["kind"].get<std::string>() + " " + f["state"].get<std::string>());
        return out;
    }

private:
    static testing::HttpsServer* server_;
};

testing::HttpsServer* WholeCheck::server_ = nullptr;

TEST_F(WholeCheck, ANewForm940IsInstalledTheOthersSaidAndTheTimesStored) {
    server().put("www.irs.gov", "/pub/irs-pdf/f940.pdf",
                 form("Form 940 for 2026: Employer's Annual Federal Unemployment (FUTA) Tax "
                      "Return"));
    // The shipped bytes themselves, so this form comes out as "same" beside the one that is new.
    server().put("www.irs.gov", "/pub/irs-pdf/f941sb.pdf", BUILTIN_SB);
    server().remove("www.irs.gov", "/pub/irs-pdf/f941.pdf");
    const json r = check();
    EXPECT_EQ(states(r), (std::vector<std::string>{"941 missing", "941sb same", "940 installed",
                                                   "mi5080 missing", "mi5081 missing"}));
    // Three forms are missing, yet the status is "installed": a new form outweighs those that
    // couldn't be found.
    EXPECT_EQ(r["status"], "installed");
    EXPECT_EQ(r["message"], "New official forms were added: Form 940 for 2026.");
    EXPECT_EQ(db::get_setting(conn_, "forms_auto_last_run"), r["checked_at"].get<std::string>());
    // The run counts as a good one despite the missing forms, so both times are the moment of this
    // check.
    EXPECT_EQ(db::get_setting(conn_, "forms_auto_last_ok"), r["checked_at"].get<std::string>());
    // What was stored must read back equal to what was returned, since a later view of the result
    // comes from the database.
    EXPECT_EQ(*form_updates::load_result(conn_), r);
    const json banners = form_updates::notices(conn_);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]["code"], "form_installed");
    EXPECT_EQ(banners[0]["url"], F940);

    // The next month: the same files are known; the missing ones fail the check politely.
    const json again = check();
    EXPECT_EQ(states(again), (std::vector<std::string>{"941 missing", "941sb same", "940 same",
                                                       "mi5080 missing", "mi5081 missing"}));
    // With nothing new to report, the same three missing forms now decide the status.
    EXPECT_EQ(again["status"], "failed");
    EXPECT_EQ(again["message"],
              "Some forms couldn't be checked (see below). Tallyworth will try again at the next "
              "monthly check, in a month (or click Check for form updates now).");
    // The notice of the first check is still there and hasn't been doubled.
    EXPECT_EQ(form_updates::notices(conn_).size(), 1u);
}

TEST_F(WholeCheck, SitesThatCantBeReachedMakeTheCheckOfflineAndDueAgainTheNextDay) {
    official_sources::FetchOptions o = server().options();
    o.connect_to.clear();
    // Each entry gives a host and port and then the address and port to use in their place.
    // Nothing listens on that port, so the connection is refused at once and the test needn't wait
    // for a timeout.
    for (const auto& h : testing::https_test_hosts())
        o.connect_to.push_back(h + ":443:127.0.0.1:" + std::to_string(testing::closed_port()));
    official_sources::Fetcher f({}, o);
    form_updates::RunOptions ro;
    ro.today = MAY_2026;
    ro.fetcher = &f;
    ro.shelf = &shelf;
    const json r = form_updates::run_check(conn_, data(), ro);
    EXPECT_EQ(r["status"], "offline") << r.dump();
    EXPECT_EQ(r["message"], "Couldn't reach the IRS and Michigan Treasury websites. Tallyworth "
                            "will try again tomorrow.");
    // A check that reached no site records its run but no good run, and that difference is what
    // brings the next one forward to a day later.
    EXPECT_EQ(db::get_setting(conn_, "forms_auto_last_ok"), "");
    const std::string ran = db::get_setting(conn_, "forms_auto_last_run");
    ASSERT_FALSE(ran.empty());
    // At 23 hours it isn't due and at exactly 24 it is: the limit itself counts as due.
    EXPECT_FALSE(form_updates::is_due(conn_, wall(ran) + hours(23)));
    EXPECT_TRUE(form_updates::is_due(conn_, wall(ran) + hours(24)));
}

TEST_F(FormCheckRun, TheBackgroundCheckIsDueAMonthAfterAGoodCheckAndADayAfterAFailedOne) {
    // The time of the last good check, that of the last run of any outcome, the clock time now,
    // and whether a check should start.
    struct Case {
        const char* ok;
        const char* run;
        const char* now;
        bool due;
    };
    // Both waits must be over: 30 days since the last good check and 24 hours since the last run.
    // In the fourth row the good check is exactly 30 days old, but the last run was 23 hours, 59
    // minutes and 59 seconds ago, so it isn't due. A date that doesn't exist, such as 30 February,
    // counts as never.
    const std::vector<Case> cases = {
        {"", "", "2026-03-01T00:00:00", true},
        // 29 days 23 hours 59 minutes 59 seconds after a good check, then exactly 30 days.
        {"2026-02-01T09:00:00", "2026-02-01T09:00:00", "2026-03-03T08:59:59", false},
        {"2026-02-01T09:00:00", "2026-02-01T09:00:00", "2026-03-03T09:00:00", true},
        {"2026-02-01T09:00:00", "2026-03-02T09:00:01", "2026-03-03T09:00:00", false},
        // The last good one 40 days ago, the last run 2 hours, then 24 hours ago.
        {"2026-01-20T09:00:00", "2026-03-01T07:00:00", "2026-03-01T09:00:00", false},
        {"2026-01-20T09:00:00", "2026-03-01T07:00:00", "2026-03-02T07:00:00", true},
        // Text that isn't a time counts as never.
        {"not a time", "soon", "2026-03-01T09:00:00", true},
        // A stamp with its offset from UTC (as runs are stamped now, so they show the same moment
        // after a zone change) is that moment: 06:00 here (UTC), three, then 24 hours before.
        {"not a time", "2026-03-01T07:00:00+01:00", "2026-03-01T09:00:00", false},
        {"not a time", "2026-03-01T07:00:00+01:00", "2026-03-02T06:00:00", true},
        {"2026-02-30T09:00:00", "", "2026-03-01T09:00:00", true},
        // A stored time later than now is recent.
        {"2026-04-01T09:00:00", "2026-04-01T09:00:00", "2026-03-01T09:00:00", false},
        {"", "2026-04-01T09:00:00", "2026-03-01T09:00:00", false},
    };
    // Fixes the local zone for the whole loop, because a stamp with an offset is turned into local
    // time before it is compared. In another zone 07:00+01:00 would not be 06:00, and those rows
    // would give other answers.
    const local_time::ZoneScope utc{"UTC"};
    for (const auto& c : cases) {
        // Both settings are written for every row, empty ones included, so no row sees the times
        // of the one before.
        db::set_setting(conn_, "forms_auto_last_ok", db::Value(std::string(c.ok)));
        db::set_setting(conn_, "forms_auto_last_run", db::Value(std::string(c.run)));
        EXPECT_EQ(form_updates::is_due(conn_, wall(c.now)), c.due)
            << c.ok << " / " << c.run << " at " << c.now;
    }
    // The folder for downloaded sources is worked out from the data folder's path alone; no such
    // folder has to exist.
    EXPECT_EQ(form_updates::cache_dir("/data"), "/data/cache/form-sources");
}

} // namespace
} // namespace tw
