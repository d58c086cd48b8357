// The downloaded-forms manifest as written (its exact text), installing a downloaded blank,
// allowing the shipped Schedule B for more years, marking the blank in use as superseded, and the
// Dashboard notices a check leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "../taxes/store_db.hpp"
#include "core/digest.hpp"
#include "core/stored_json.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "output/official/manifest.hpp"
#include "support/test_thread.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The base class supplies the temporary folder dir_, the database path db_path_ and the open
// connection conn_, so the tests about files and those about notices share one fixture.
class Manifest : public testing::TaxTableDb {
protected:
    // The folder in the form the library takes it. The manifest and its blanks lie in "forms"
    // beneath it.
    std::string data() const { return dir_.string(); }
    // Reads and parses the file anew on every call, so the tests compare what was written to disk
    // and not something still held in memory. A copy taken earlier doesn't follow later writes.
    json stored() { return stored_json::loads(read_file(path("forms/forms.json"))); }
};

// Follows one install from an empty data folder to the finished manifest, then asks the lookup
// side for the same blank, so writer and reader are shown to agree on the format.
TEST_F(Manifest, InstallingAForm940CreatesTheFolderTheBlankAndTheManifestText) {
    const std::string bytes = "%PDF-1.7 a Form 940 for 2026";
    const std::string sha = digest::sha256_hex(bytes);
    // Makes sure the folder is really absent, or the test would not show that install creates it.
    ASSERT_FALSE(fs::exists(dir_ / "forms"));
    const std::string file =
        form_updates::install("940", bytes, {2026}, "Form 940 for 2026",
                              "https://www.irs.gov/pub/irs-pdf/f940.pdf", data());
    // The name is made of the kind, the year and the first 12 hex digits of the digest, so two
    // different blanks for the same year don't overwrite each other. install returns the bare
    // name, not a path.
    EXPECT_EQ(file, "940_2026_" + sha.substr(0, 12) + ".pdf");
    EXPECT_EQ(read_file(path("forms/" + file)), bytes);
    // No temporary file may be left beside the blank once install has returned.
    EXPECT_FALSE(fs::exists(dir_ / "forms" / (file + ".tmp")));

    json man = stored();
    ASSERT_EQ(man["forms"].size(), 1u);
    // This value comes from the clock and can't be known in advance. It is read back, checked for
    // its shape and then spliced into the expected text.
    const std::string downloaded = man["forms"][0]["downloaded"].get<std::string>();
    // "YYYY-MM-DDTHH:MM:SS+HH:MM": the download's moment with its offset from UTC, so it shows
    // the same moment on any company's clock.
    ASSERT_EQ(downloaded.size(), 25u);
    // The date takes 10 characters, so T stands at index 10; date, T and time take 19, so the
    // offset's sign stands at index 19, and the six characters of the offset make 25. The ASSERT
    // above keeps both indexes in range.
    EXPECT_EQ(downloaded[10], 'T');
    EXPECT_TRUE(downloaded[19] == '+' || downloaded[19] == '-') << downloaded;
    // One space per level, members in their order, empties in place, no final newline.
    const std::string want = "{\n"
                             " \"forms\": [\n"
                             "  {\n"
                             "   \"kind\": \"940\",\n"
                             "   \"file\": \"" +
                             file +
                             "\",\n"
                             "   \"sha256\": \"" +
                             sha +
                             "\",\n"
                             "   \"years\": [\n"
                             "    2026\n"
                             "   ],\n"
                             "   \"name\": \"Form 940 for 2026\",\n"
                             "   \"revision\": \"\",\n"
                             "   \"pages\": [\n"
                             "    0,\n"
                             "    1\n"
                             "   ],\n"
                             "   \"voucher\": 2,\n"
                             "   \"source\": \"https://www.irs.gov/pub/irs-pdf/f940.pdf\",\n"
                             "   \"downloaded\": \"" +
                             downloaded +
                             "\"\n"
                             "  }\n"
                             " ],\n"
                             " \"extend\": {},\n"
                             " \"superseded\": []\n"
                             "}";
    // The whole text is compared, so a change of member order, indentation or line ends fails here
    // even where the parsed JSON would be equal.
    EXPECT_EQ(read_file(path("forms/forms.json")), want);

    // The blank lookup now serves 2026 from it, and its digest is known.
    auto in_use = official_forms::entry("940", 2026, data());
    ASSERT_TRUE(in_use);
    // The registry also knows the 940 for 2026 by name, so this shows that the answer comes from
    // the manifest entry and not from the program's own list.
    EXPECT_FALSE(in_use->builtin);
    EXPECT_EQ(in_use->source, "https://www.irs.gov/pub/irs-pdf/f940.pdf");
    EXPECT_EQ(in_use->downloaded, downloaded);
    EXPECT_EQ(official_forms::blank("940", 2026, data()), bytes);
    // Digests are kept apart by kind: the same bytes are known as a 940 and unknown as a 941.
    EXPECT_TRUE(form_updates::known_hashes("940", data()).count(sha));
    EXPECT_FALSE(form_updates::known_hashes("941", data()).count(sha));
}

TEST_F(Manifest, YearsAreStoredAscendingAVoucherlessKindWritesNullAndOverlapsKeepBoth) {
    // The years are passed in descending order on purpose. Both the stored list and the range in
    // the file name come out ascending, 2027 to 2028.
    const std::string first =
        form_updates::install("941sb", "one", {2028, 2027}, "Schedule B (Form 941) (Rev. 2027)",
                              "u1", data(), "January 2027");
    EXPECT_EQ(first.rfind("941sb_2027-2028_", 0), 0u);
    // Overlaps the first blank in 2028 only, and leaves out the optional revision.
    const std::string second =
        form_updates::install("941sb", "two", {2028}, "Schedule B (Rev. 2028)", "u2", data());
    json man = stored();
    ASSERT_EQ(man["forms"].size(), 2u);
    EXPECT_EQ(man["forms"][0]["years"], json({2027, 2028}));
    // The voucher member stays in the entry as null for a kind without one, where the 940 above
    // has 2. The page list depends on the kind too: one page here, two for the 940.
    EXPECT_EQ(man["forms"][0]["voucher"], nullptr);
    EXPECT_EQ(man["forms"][0]["pages"], json({0}));
    EXPECT_EQ(man["forms"][0]["revision"], "January 2027");
    // The later install wins for the year both serve.
    EXPECT_EQ(official_forms::entry("941sb", 2028, data())->blank.file, second);
    // The second blank doesn't list 2027, so the first still serves it. That is why an install
    // must not throw out an older entry that overlaps it.
    EXPECT_EQ(official_forms::entry("941sb", 2027, data())->blank.file, first);
}

// extend returns the years it has added, not the years it was asked for: of 2024, 2027 and 2028
// only the last two come back and only they are stored.
TEST_F(Manifest, ExtendRecordsOnlyNewYearsAndWritesNothingTheSecondTime) {
    EXPECT_EQ(form_updates::extend("941sb", {2024, 2027, 2028}, data()),
              (std::vector<int>{2027, 2028}));
    const std::string text = read_file(path("forms/forms.json"));
    EXPECT_EQ(stored()["extend"], json({{"941sb", {2027, 2028}}}));
    // Comparing the text alone would miss a rewrite with the same content; the file time shows
    // whether the file was written at all.
    const auto stamp = fs::last_write_time(dir_ / "forms" / "forms.json");
    // 2027 was recorded by the first call and 2026 counts as served already, so nothing is left to
    // add.
    EXPECT_TRUE(form_updates::extend("941sb", {2027, 2026}, data()).empty());
    EXPECT_EQ(read_file(path("forms/forms.json")), text);
    EXPECT_EQ(fs::last_write_time(dir_ / "forms" / "forms.json"), stamp);
    // With no data folder there is nowhere to record the years, and extend throws.
    // mark_superseded, below, returns an empty list in the same situation.
    EXPECT_THROW(form_updates::extend("941sb", {2029}, std::nullopt), std::runtime_error);
}

TEST_F(Manifest, SupersededRecordsOncePerFormAndYearAndOnlyWhereABlankIsInUse) {
    // The date is passed in and not read from the clock, which makes the "found" member
    // predictable: 2026-03-04.
    const dates::Date today = dates::Date(std::chrono::year(2026) / 3 / 4);
    const json changed = {{"sha256", "c1"}, {"revision", "March 2026"}, {"url", "https://x"}};
    // Nothing in use for any year: nothing marked, nothing written.
    EXPECT_TRUE(form_updates::mark_superseded("940", {2026}, changed, "n", data(), today).empty());
    EXPECT_FALSE(fs::exists(dir_ / "forms" / "forms.json"));

    form_updates::install("940", "in use", {2026}, "Form 940 for 2026", "u", data());
    const std::string in_use = digest::sha256_hex("in use");
    // Both rounds return 2026, yet one record is stored afterwards. The result names the years
    // affected, whether or not this call was the one that recorded them. 2027 drops out because no
    // blank is in use for it.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(form_updates::mark_superseded("940", {2027, 2026}, changed,
                                                "Form 940 for 2026 (Rev. March 2026)", data(),
                                                today),
                  std::vector<int>{2026});
    json sup = stored()["superseded"];
    ASSERT_EQ(sup.size(), 1u);
    // ordered_json compares objects member by member in order, so this pins the order of the
    // fields as well as their values.
    EXPECT_EQ(sup[0], json({{"kind", "940"},
                            {"year", 2026},
                            {"replaces", in_use},
                            {"sha256", "c1"},
                            {"name", "Form 940 for 2026 (Rev. March 2026)"},
                            {"revision", "March 2026"},
                            {"source", "https://x"},
                            {"found", "2026-03-04"}}));
    EXPECT_NE(official_forms::superseded_notice("940", 2026, data()), "");
    // Another changed form for the same year adds its own record.
    form_updates::mark_superseded("940", {2026}, {{"sha256", "c2"}}, "other", data(), today);
    sup = stored()["superseded"];
    ASSERT_EQ(sup.size(), 2u);
    EXPECT_EQ(sup[1]["revision"], "");
    EXPECT_EQ(sup[1]["source"], "");
    // Without a data folder the years are worked out but nothing is stored.
    EXPECT_TRUE(
        form_updates::mark_superseded("940", {2026}, changed, "n", std::nullopt, today).empty());
}

TEST_F(Manifest, ACorruptManifestReadsAsEmptyAndTheNextWriteDropsWhatTheReaderIgnores) {
    fs::create_directories(dir_ / "forms");
    // Not parseable as JSON. Neither the reader nor install may throw on it; the install starts
    // again from an empty manifest and replaces the text.
    write_file(path("forms/forms.json"), "{corrupt");
    EXPECT_TRUE(form_updates::known_hashes("940", data()).empty());
    form_updates::install("940", "a", {2026}, "Form 940 for 2026", "u", data());
    EXPECT_EQ(stored()["forms"].size(), 1u);

    json man = stored();
    man["extra"] = 1;
    // This entry has no years, so it can't be matched to a year. It goes in beside a valid entry
    // to show that one bad entry doesn't cost the good one.
    man["forms"].push_back({{"kind", "940"}, {"file", "f"}, {"sha256", "s"}});
    // Written compactly with dump(), unlike the library's own layout: the reader has to accept
    // JSON however it is spaced.
    write_file(path("forms/forms.json"), man.dump());
    form_updates::install("940", "b", {2027}, "D\xc3\xa9j\xc3\xa0", "u", data());
    const std::string text = read_file(path("forms/forms.json"));
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_NE(text.find("\"D\\u00e9j\\u00e0\""), std::string::npos);
    // Two forms remain, "a" and "b"; the incomplete one went with the rewrite, as did the unknown
    // "extra" member.
    EXPECT_EQ(stored()["forms"].size(), 2u);
}

// ---- Notices ----------------------------------------------------------------------------------

json outcome(const std::string& kind, const std::string& state, const std::string& sha,
             const std::string& message = "") {
    // The url and name are the same whatever kind is passed, so in these tests only the kind,
    // state, digest and message can make one outcome differ from another.
    return {{"kind", kind},   {"url", "https://www.irs.gov/pub/irs-pdf/f940.pdf"},
            {"state", state}, {"message", message},
            {"sha256", sha},  {"name", "Form 940 for 2026"}};
}

TEST_F(Manifest, ACheckAddsOneNoticePerNewDownloadAndKeepsTheLastTwenty) {
    const std::string sha = "2b63062f9b06e96c0123456789abcdef0123456789abcdef0123456789abcdef";
    // Five outcomes, one notice: only "installed" counts here. "same", "draft" and "error" give
    // none, and neither does a "changed" that comes without a digest and a message.
    json forms = json::array({outcome("940", "installed", sha), outcome("941", "same", "aa"),
                              outcome("941", "draft", "bb"), outcome("941", "error", ""),
                              outcome("941", "changed", "")});
    form_updates::add_notices(conn_, forms);
    json b = form_updates::notices(conn_);
    ASSERT_EQ(b.size(), 1u);
    // The id is the kind and the first 16 hex digits of the digest. The same file found again
    // therefore has the same id, which is how repeats are recognised and how dismiss is told which
    // notice is meant.
    EXPECT_EQ(b[0]["id"], "940-2b63062f9b06e96c");
    EXPECT_EQ(b[0]["level"], "info");
    EXPECT_EQ(b[0]["code"], "form_installed");
    EXPECT_EQ(b[0]["url"], "https://www.irs.gov/pub/irs-pdf/f940.pdf");
    EXPECT_EQ(b[0]["message"], "Tallyworth added the official Form 940 for 2026 from the IRS "
                               "website. It has the same layout as before, so the Official form "
                               "button can fill it in.");

    // The same changed form found by three checks makes one notice; dismissed, it stays hidden.
    const json changed = outcome("941", "changed", std::string(64, 'c'), "The IRS released X.");
    for (int i = 0; i < 3; ++i)
        form_updates::add_notices(conn_, json::array({changed}));
    b = form_updates::notices(conn_);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1]["code"], "form_changed");
    // A changed form's notice starts with the outcome's own message and has fixed advice appended;
    // an installed form's text is built from the name.
    EXPECT_EQ(b[1]["message"], "The IRS released X. Until then, use the worksheet with the "
                               "official form from the agency's website.");
    // Dismissing marks the stored record and doesn't delete it. The record has to stay, or the
    // next check would not recognise the form and would show the notice again.
    form_updates::dismiss(conn_, "941-cccccccccccccccc");
    form_updates::add_notices(conn_, json::array({changed}));
    EXPECT_EQ(form_updates::notices(conn_).size(), 1u);

    // 2 stored + 18 + 4 new: the oldest two go, dismissed or not.
    json many = json::array();
    // Padding the counter to 16 digits fills exactly the part of the digest that goes into the id,
    // so the 22 ids differ; 48 more characters bring it to the usual 64.
    for (int i = 0; i < 22; ++i)
        many.push_back(
            outcome("mi5080", "installed", fmt::format("{:016d}", i) + std::string(48, 'e')));
    form_updates::add_notices(conn_, many);
    // Reads the setting itself, because notices() leaves out dismissed records and could not show
    // how many are kept.
    json all = stored_json::loads(db::get_setting(conn_, "forms_auto_notices"));
    ASSERT_EQ(all.size(), 20u);
    // 2 + 22 = 24 records and the last 20 stay, so four go: the two from before and the new ones
    // numbered 0 and 1. Number 2 is now the oldest.
    EXPECT_EQ(all[0]["id"], "mi5080-0000000000000002");
    // The outcome's url is still the IRS one, so the website named in the text follows from the
    // kind and not from the address.
    EXPECT_NE(all[0]["message"].get<std::string>().find("Michigan Treasury website"),
              std::string::npos);

    // An unreadable stored value shows nothing; the next check stores only what it adds.
    db::set_setting(conn_, "forms_auto_notices", db::Value(std::string("not json")));
    EXPECT_TRUE(form_updates::notices(conn_).empty());
    // Even a check without outcomes writes the list back, which replaces the unreadable text with
    // an empty array.
    form_updates::add_notices(conn_, json::array());
    EXPECT_EQ(db::get_setting(conn_, "forms_auto_notices"), "[]");
}

TEST_F(Manifest, ADismissalAndAChecksNewNoticesAtOnceKeepBothChanges) {
    // Each writer reads the whole list and stores it whole: without one transaction around the
    // two, one of them would store a list that lacks the other's change.
    form_updates::add_notices(conn_,
                              json::array({outcome("940", "installed", std::string(64, 'a'))}));
    const std::string first = "940-aaaaaaaaaaaaaaaa";
    // The thread opens its own connection, as the test does below, so the two writers meet in the
    // database and not on a shared connection.
    tw::testing::TestThread adding([this] {
        auto c = db::connect(db_path_, testing::TEST_DB_KEY);
        for (int i = 0; i < 15; ++i)
            form_updates::add_notices(
                c, json::array({outcome("mi5081", "installed",
                                        fmt::format("{:016d}", i) + std::string(48, 'f'))}));
    });
    auto c = db::connect(db_path_, testing::TEST_DB_KEY);
    // Dismissing the same notice again changes nothing more, but each call goes through the list
    // again. Fifteen rounds on either side give the two writers many chances to overlap.
    for (int i = 0; i < 15; ++i)
        form_updates::dismiss(c, first);
    // The list may only be judged once the other writer has finished.
    adding.join();
    const json all = stored_json::loads(db::get_setting(conn_, "forms_auto_notices"));
    // One notice from the start and 15 added make 16, which stays below the limit of 20, so a
    // lower count can only be a lost change and not trimming.
    ASSERT_EQ(all.size(), 16u) << all.dump();
    EXPECT_EQ(all[0]["id"], first);
    EXPECT_EQ(all[0]["dismissed"], true);
}

} // namespace
} // namespace tw
