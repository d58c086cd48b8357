// The official-form check's run lock, stored result and notices, and the reading of the
// downloaded-forms manifest and of the years a form can be filled for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "../taxes/store_db.hpp"
#include "core/stored_json.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "support/smtp_server.hpp"
#include "taxes/sources/fetcher.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono;

// Gives these tests their own suite name on the shared database fixture, which supplies conn_,
// dir_, path() and write_file().
class FormCheck : public testing::TaxTableDb {};

TEST_F(FormCheck, ACheckWhileAnotherRunsAnswersBusyAndStoresNothing) {
    // Holding the run lock here stands in for a check under way, with no second thread and no
    // network needed.
    std::unique_lock held(form_updates::run_lock());
    // The json alias is the ordered kind, which compares objects key by key in sequence, so the
    // answer must have status, message and forms in this order.
    const json busy = {{"status", "busy"},
                       {"message", "A form check is already running. Try again in a minute."},
                       {"forms", json::array()}};
    auto start = steady_clock::now();
    EXPECT_EQ(form_updates::run_check(conn_, dir_.string()), busy);
    // An automatic check gives up almost at once, so it can't hold up whatever started it.
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
    form_updates::RunOptions page;
    page.manual = true;
    start = steady_clock::now();
    EXPECT_EQ(form_updates::run_check(conn_, dir_.string(), page), busy);
    // A check asked for by hand waits about a second for the lock before it answers busy. The
    // bound is 950 ms, a little under that, to allow for timer rounding.
    EXPECT_GE(steady_clock::now() - start, milliseconds(950));
    held.unlock();
    EXPECT_EQ(db::get_setting(conn_, "forms_auto_last_run"), "");
    EXPECT_FALSE(form_updates::load_result(conn_));
}

TEST_F(FormCheck, ACheckThatReachesNoSiteSaysSoAndKeepsTheLastGoodTime) {
    EXPECT_FALSE(form_updates::load_result(conn_));
    official_sources::FetchOptions closed;
    // Each entry reads host:port:connect-host:connect-port, so requests to the two agencies go to
    // a local port where nothing listens. They fail quickly and the test never leaves the machine.
    for (const char* host : {"www.irs.gov", "www.michigan.gov"})
        closed.connect_to.push_back(std::string(host) +
                                    ":443:127.0.0.1:" + std::to_string(testing::closed_port()));
    // These options are shared state that outlives the call, so they are reset straight after the
    // run and before any ASSERT could leave the test early.
    form_updates::testing::fetch_options() = closed;
    form_updates::RunOptions o;
    o.manual = true;
    json r = form_updates::run_check(conn_, dir_.string(), o);
    form_updates::testing::fetch_options().reset();
    EXPECT_EQ(r["status"], "offline");
    // One entry for each kind of form: a site that can't be reached still leaves its forms in the
    // result.
    ASSERT_EQ(r["forms"].size(), 5u);
    for (const auto& f : r["forms"])
        EXPECT_EQ(f["state"], "offline") << f.dump();
    // The run time is recorded even though the check failed, and it is the same text as the
    // result's checked_at. The last good time is a separate setting and isn't touched.
    EXPECT_EQ(db::get_setting(conn_, "forms_auto_last_run"), r["checked_at"].get<std::string>());
    EXPECT_EQ(db::get_setting(conn_, "forms_auto_last_ok"), "");
    EXPECT_EQ(*form_updates::load_result(conn_), r);
}

// A check that never finishes (here a failure nothing in it catches, as a document that brought
// the process down would leave it) is on record from its start, so it is not due again at the
// next sign-in; one told to stop leaves the last time as it was.
TEST_F(FormCheck, ACheckThatNeverFinishesIsOnRecordAndNotDueAgain) {
    official_sources::FetchOptions closed;
    for (const char* host : {"www.irs.gov", "www.michigan.gov"})
        closed.connect_to.push_back(std::string(host) +
                                    ":443:127.0.0.1:" + std::to_string(testing::closed_port()));
    form_updates::testing::fetch_options() = closed;
    form_updates::RunOptions stop;
    stop.manual = true;
    // Asks to stop the first time it is consulted. This part comes before the broken run because
    // it must find no run time on record, and the broken run leaves one.
    stop.cancelled = [] { return true; };
    EXPECT_THROW(form_updates::run_check(conn_, dir_.string(), stop), official_sources::Cancelled);
    EXPECT_EQ(db::get_setting(conn_, "forms_auto_last_run"), "");
    EXPECT_TRUE(form_updates::is_due(conn_));

    form_updates::RunOptions broken;
    broken.manual = true;
    // The exception comes out of the cancelled callback, a point inside the run, and passes
    // through run_check unchanged.
    broken.cancelled = []() -> bool { throw std::runtime_error("the reader never came back"); };
    EXPECT_THROW(form_updates::run_check(conn_, dir_.string(), broken), std::runtime_error);
    form_updates::testing::fetch_options().reset();
    // The time is there although run_check never returned, so it was written before the work and
    // not at the end. is_due then answers false.
    EXPECT_NE(db::get_setting(conn_, "forms_auto_last_run"), "");
    EXPECT_FALSE(form_updates::is_due(conn_));
}

TEST_F(FormCheck, BannersHideDismissedNoticesAndDismissMatchesOnlyItsId) {
    EXPECT_TRUE(form_updates::notices(conn_).empty());
    // The id also goes into the message, and the kind is "940" for both notices, so dismissing can
    // only be told apart by id.
    auto notice = [](const std::string& id, const std::string& level) {
        return json{{"level", level},       {"message", "m " + id}, {"id", id},
                    {"kind", "940"},        {"url", "u"},           {"dismissed", false},
                    {"added", "2026-03-01"}};
    };
    db::set_setting(
        conn_, "forms_auto_notices",
        stored_json::dumps(json::array({notice("940-aa", "info"), notice("941-bb", "warning")})));
    json b = form_updates::notices(conn_);
    ASSERT_EQ(b.size(), 2u);
    // The code comes from the level: "info" becomes form_installed and "warning" becomes
    // form_changed.
    EXPECT_EQ(b[0]["code"], "form_installed");
    EXPECT_EQ(b[1]["code"], "form_changed");

    // An id that matches nothing is ignored without an error, and both banners stay.
    form_updates::dismiss(conn_, "nothing-like-it");
    EXPECT_EQ(form_updates::notices(conn_).size(), 2u);
    form_updates::dismiss(conn_, "941-bb");
    b = form_updates::notices(conn_);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]["id"], "940-aa");
    // Dismissing only sets a flag. The notice stays in the stored list at its old place, so index
    // 1 is still 941-bb.
    json stored = stored_json::loads(db::get_setting(conn_, "forms_auto_notices"));
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]["dismissed"], true);

    // Text that isn't JSON gives no banners instead of an exception, so a damaged setting can't
    // break the page that shows them.
    db::set_setting(conn_, "forms_auto_notices", db::Value(std::string("{broken")));
    EXPECT_TRUE(form_updates::notices(conn_).empty());
    EXPECT_EQ(form_updates::KINDS(),
              (std::vector<std::string>{"941", "941sb", "940", "mi5080", "mi5081"}));
    EXPECT_EQ(form_updates::label("941sb"), "Schedule B (Form 941)");
    EXPECT_EQ(form_updates::label("mi5081"), "Michigan Form 5081");
}

TEST_F(FormCheck, ManifestKeepsOnlyUsableEntriesAndYearsComeFromDownloads) {
    const std::string data = dir_.string();
    const json empty = {
        {"forms", json::array()}, {"extend", json::object()}, {"superseded", json::array()}};
    EXPECT_EQ(official_forms::load_manifest(data), empty);
    EXPECT_EQ(official_forms::load_manifest(std::string()), empty);
    std::filesystem::create_directories(dir_ / "forms");
    write_file(path("forms/forms.json"), "{not json");
    EXPECT_EQ(official_forms::load_manifest(data), empty);
    // Valid JSON of the wrong shape, an array where an object is expected, counts as no manifest,
    // like the unreadable text before it.
    write_file(path("forms/forms.json"), "[]");
    EXPECT_EQ(official_forms::load_manifest(data), empty);

    json good = {{"kind", "940"},
                 {"file", "940_2026_abc.pdf"},
                 {"sha256", "ab"},
                 {"years", {2026}},
                 {"name", "Form 940 for 2026"}};
    // The years are out of order and one is written 2027.0. The entry is still usable, and its
    // years come back sorted with the others further down.
    json later = {{"kind", "940"},
                  {"file", "940_2028_abc.pdf"},
                  {"sha256", "cd"},
                  {"years", {2028, 2027.0}},
                  {"name", "Form 940 for 2028"}};
    // Each bad entry has one thing wrong: a kind that isn't known, no file name, or years that
    // aren't a list. "extend" drops the unknown kind and the plain string, and "superseded" drops
    // the year given as text and the blank "replaces".
    json man = {{"forms",
                 {good,
                  later,
                  {{"kind", "w2"}, {"file", "f"}, {"sha256", "s"}, {"years", {2026}}},
                  {{"kind", "941"}, {"file", ""}, {"sha256", "s"}, {"years", {2026}}},
                  {{"kind", "941"}, {"file", "f"}, {"sha256", "s"}, {"years", 2026}}}},
                {"extend", {{"941sb", {2027, 2028.0}}, {"w2", {2027}}, {"940", "2027"}}},
                {"superseded",
                 {{{"kind", "941"}, {"year", 2026}, {"replaces", "aa"}},
                  {{"kind", "941"}, {"year", "2026"}, {"replaces", "aa"}},
                  {{"kind", "941"}, {"year", 2026}, {"replaces", ""}}}}};
    write_file(path("forms/forms.json"), stored_json::dumps(man));
    json read = official_forms::load_manifest(data);
    // Both entries are kept though neither PDF was put in the folder: reading the manifest doesn't
    // look for the files. JSON numbers compare by value, so 2027 and 2027.0 are equal here.
    EXPECT_EQ(read["forms"], json::array({good, later}));
    EXPECT_EQ(read["extend"], json({{"941sb", {2027, 2028}}}));
    EXPECT_EQ(read["superseded"].size(), 1u);

    // No blank ships in the program folder, so only downloads give years.
    EXPECT_EQ(official_forms::years_available("940", data), (std::vector<int>{2026, 2027, 2028}));
    // Whether the Schedule B blank is present depends on the folder the test runs against, so the
    // expectation is chosen at run time.
    const bool shipped = std::filesystem::exists(std::filesystem::path(official_forms::FORM_DIR()) /
                                                 official_forms::FORMS().at("941sb").file);
    // The manifest extends Schedule B to 2027 and 2028, on top of 2024 to 2026 from the blank. An
    // extension needs a blank to extend: without one, no year is offered.
    const std::vector<int> with_blank = {2024, 2025, 2026, 2027, 2028};
    EXPECT_EQ(official_forms::years_available("941sb", data),
              shipped ? with_blank : std::vector<int>());
    EXPECT_TRUE(official_forms::years_available("w2", data).empty());
    EXPECT_TRUE(official_forms::years_available("940", std::string()).empty());
}

} // namespace
} // namespace tw
