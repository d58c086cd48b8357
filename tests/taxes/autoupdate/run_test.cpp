// The update check run end to end: the agencies' real addresses answered by a loopback HTTPS
// server with a year's publications written here, the candidate built, checked and installed,
// undone and then declined, reported but not installed with automatic installation off, held
// back for an implausible figure; a correction of this year; an undo made while a check runs;
// the signed publisher file; and a process killed in the middle of an install.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "agency_site.hpp"
#include "core/errors.hpp"
#include "core/stored_json.hpp"
#include "core/zip_memory.hpp"
#include "publisher_signer.hpp"
#include "shipped_table.hpp"
#include "store_db.hpp"
#include "support/smtp_server.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/tables/publisher.hpp"
#include "taxes/tables/store.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono;
namespace site = testing::agency_site;

// Each test starts with a database that holds one table, the bundled 2026.1, and two sets of
// figures that the loopback server can publish. A test changes this_year_ or next_year_ first,
// then starts a check and looks at the result, the settings and the tables left behind.
class AutoUpdateRun : public testing::TaxTableDb {
protected:
    void SetUp() override {
        TaxTableDb::SetUp();
        json t = doc("2026.1");
        shipped_id_ = taxtables::apply_table(conn_, t, "bundled");
        this_year_ = site::figures_of(shipped_2026());
        // Next year's figures are this year's raised by 2.5%, with the social security wage base
        // and the Michigan exemption given outright as 190,800 and 5,900. The expected values in
        // the tests follow from these arguments, so a change here changes them too.
        next_year_ = site::next_year(this_year_, 0.025, 190800, 5900);
    }
    // These hooks outlive the fixture. A lambda left in after_gather would be called by the next
    // test with references to locals that are gone, and a leftover key or address list would steer
    // that test's checks.
    void TearDown() override {
        autoupdate::testing::after_gather() = nullptr;
        autoupdate::testing::publisher_key().reset();
        autoupdate::testing::fetch_options().reset();
        TaxTableDb::TearDown();
    }

    // Publishes afresh on each call, so a test can alter a figure between two runs and the second
    // one sees it. The date passed in decides which years are checked: a day in November 2026
    // gives 2026 and 2027, one in March 2026 gives 2026 alone.
    json run(sys_days today) {
        site::publish(server_, this_year_, next_year_);
        official_sources::Fetcher fetcher({}, server_.options());
        autoupdate::RunOptions o;
        o.today = today;
        o.fetcher = &fetcher;
        o.manual = true;
        return autoupdate::run_check(conn_, o);
    }
    // Counts rows of any status, so an undone or superseded table is still included. An unchanged
    // count therefore shows that a run wrote no table at all.
    std::int64_t tables() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM tax_tables")->integer("n");
    }
    std::string setting(const char* key) { return db::get_setting(conn_, key); }

    testing::HttpsServer server_;
    std::int64_t shipped_id_ = 0;
    site::Figures this_year_, next_year_;
};

TEST_F(AutoUpdateRun, NextYearIsBuiltCheckedInstalledUndoneAndThenDeclined) {
    json r = run(2026y / November / 20);
    ASSERT_EQ(r["years"].size(), 2u) << r.dump(1);
    // These two refer into r and are good only until r is assigned again by the next run. The
    // table id is copied out as a number below because it is needed after that.
    const json& now = r["years"][0];
    const json& next = r["years"][1];
    EXPECT_EQ(now["state"], "same") << now.dump(1);
    EXPECT_EQ(next["state"], "installed") << next.dump(1);
    for (const auto& [key, src] : next["sources"].items())
        EXPECT_EQ(src["status"], "ok") << key << ": " << src.dump();
    EXPECT_EQ(r["status"], "installed");
    EXPECT_EQ(r["message"],
              "Installed the 2027 tax table (version 2027.1-official) from the official sources.");
    const std::int64_t id = next["table_id"].get<std::int64_t>();
    EXPECT_EQ(next["version"], "2027.1-official");
    // The previous table is the 2026 one: with nothing installed for 2027 before, the new year's
    // table follows on from the table of the year before.
    EXPECT_EQ(next["prev_id"], shipped_id_);
    EXPECT_EQ(r["installed"],
              json::array({{{"year", 2027}, {"table_id", id}, {"version", "2027.1-official"}}}));

    const auto row = taxtables::get_table(conn_, id);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["origin"], "official");
    EXPECT_EQ((*row)["status"], "active");
    const json& t = (*row)["data"];
    EXPECT_EQ(t["fica"]["ss_wage_base"], 190800);
    EXPECT_EQ(t["michigan"]["exemption_amount"], 5900);
    EXPECT_EQ(t["federal"]["step2_unchecked_adjustment"],
              json({{"married_jointly", 13200}, {"other", 8800}}));
    // Single, row 2: 7,500 raised 2.5% to $7,700 (a multiple of $50), and row 3's tentative
    // amount worked from it: (20,400 - 7,700) x 10% = $1,270.
    EXPECT_EQ(t["federal"]["brackets"]["standard"]["single"][1][0], 7700);
    EXPECT_EQ(t["federal"]["brackets"]["standard"]["single"][2][0], 20400);
    EXPECT_EQ(t["federal"]["brackets"]["standard"]["single"][2][1].get<double>(), 1270.0);
    // The fingerprint is worked out again from the stored table, which by now carries its own auto
    // block. The two can agree only if the stored fingerprint does not feed into the calculation.
    EXPECT_EQ(t["auto"]["fingerprint"], autoupdate::fingerprint(t));
    EXPECT_EQ(t["effective_date"], "2027-01-01");

    const auto notice = autoupdate::load_notice(conn_);
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["table_id"], id);
    EXPECT_EQ((*notice)["new_year"], true);
    EXPECT_EQ((*notice)["prev_id"], shipped_id_);
    // The count is taken from the notice and not written out, because the banner text below must
    // give the same number whatever figures the 2.5% raise happens to move.
    const auto changed = (*notice)["diff"].size();
    EXPECT_GT(changed, 3u);
    const json banners = autoupdate::notices(conn_, 2026y / November / 20);
    ASSERT_FALSE(banners.empty());
    EXPECT_EQ(banners[0]["message"],
              "A new 2027 tax table was installed automatically from the official sources "
              "(version 2027.1-official, takes effect January 1, 2027). " +
                  std::to_string(changed) + " figures changed.");

    // The settings of a run that reached the sites; the stored copy keeps no bracket lists.
    EXPECT_EQ(setting("tt_auto_last_run"), r["checked_at"].get<std::string>());
    // A run that reached the sites sets both times to its checked_at, while last_check takes the
    // date passed in as today. The offline test shows the other case, where only tt_auto_last_run
    // moves.
    EXPECT_EQ(setting("tt_auto_last_ok"), r["checked_at"].get<std::string>());
    EXPECT_EQ(setting("last_check"), "2026-11-20");
    // The stored result is searched as plain text, so a bracket list left at any depth of the JSON
    // would be found.
    const std::string stored = setting("tt_auto_result");
    EXPECT_EQ(stored.find("\"standard\""), std::string::npos);
    EXPECT_EQ(stored.find("potential_states"), std::string::npos);

    // Undone: the figures are declined, and the same publications install nothing again.
    EXPECT_FALSE(autoupdate::rollback_auto(conn_, id));
    // The undo returned false and leaves 2027 with no active table, as there was no earlier one of
    // that year to go back to. In the publisher test, where 2026.1 comes back into use, the same
    // call gives a true result.
    EXPECT_FALSE(taxtables::active_for_year(conn_, 2027));
    r = run(2026y / November / 21);
    EXPECT_EQ(r["years"][1]["state"], "declined");
    // Figures declined by an undo count as nothing left to do, so the run as a whole is up to date
    // and not failed or available.
    EXPECT_EQ(r["status"], "up_to_date");
    EXPECT_EQ(r["message"], "Your 2026 tax table matches the official publications. The official "
                            "2027 figures are the ones you undid, so they were not installed "
                            "again.");
    EXPECT_FALSE(taxtables::active_for_year(conn_, 2027));

    // Other figures are not declined; with automatic installation off they are only reported,
    // never as a table that matches.
    db::set_setting(conn_, "tt_auto_enabled", db::Value(std::string("0")));
    // One changed figure is enough to give the table another fingerprint, so the decline recorded
    // by the undo no longer covers it.
    next_year_.child = 2300;
    const auto before = tables();
    r = run(2026y / November / 22);
    EXPECT_EQ(r["years"][1]["state"], "available");
    EXPECT_EQ(r["status"], "available");
    EXPECT_EQ(r["message"], "Your 2026 tax table matches the official publications. An update of "
                            "the 2027 tax table is available from the official publications; "
                            "automatic installation is off, so review and install it on "
                            "Setup > Tax-table updates.");
    EXPECT_EQ(tables(), before);

    // Turned on again, the changed figures install as the next number of that date.
    db::set_setting(conn_, "tt_auto_enabled", db::Value(std::string("1")));
    r = run(2026y / November / 23);
    EXPECT_EQ(r["years"][1]["state"], "installed");
    // The number 1 is not used again although 2027.1-official was undone. The previous table is
    // still the shipped one, because the undone table was never put back in use.
    EXPECT_EQ(r["years"][1]["version"], "2027.2-official");
    EXPECT_EQ(r["years"][1]["prev_id"], shipped_id_);
}

// In January, with no table of the new year yet and automatic installation off, the year's
// figures on offer are shown against the table payroll uses for it now (last year's), as the
// install would list them, never as a bare "new table".
TEST_F(AutoUpdateRun, ANewYearOnOfferWithoutItsOwnTableShowsItsFiguresAgainstLastYears) {
    db::set_setting(conn_, "tt_auto_enabled", db::Value(std::string("0")));
    json r = run(2027y / January / 1);
    // From January 1 the new year is the current one and the only one checked, so its result is at
    // index 0 and not at 1 as in November.
    ASSERT_EQ(r["years"].size(), 1u) << r.dump(1);
    // A copy and not a reference, since r is overwritten by the second run and the two lists of
    // changes are compared at the end.
    const json offered = r["years"][0];
    EXPECT_EQ(offered["year"], 2027);
    ASSERT_EQ(offered["state"], "available") << offered.dump(1);
    // Looks for a whole row of path, old value and new value, so a right new figure set against a
    // wrong old one does not match.
    const auto has = [&](const json& row) {
        return std::find(offered["diff"].begin(), offered["diff"].end(), row) !=
               offered["diff"].end();
    };
    EXPECT_TRUE(has(json::array({"fica.ss_wage_base", 184500, 190800}))) << offered["diff"].dump();
    EXPECT_TRUE(has(json::array({"michigan.exemption_amount", 5800, 5900})))
        << offered["diff"].dump();
    EXPECT_FALSE(has(json::array({"year", "\u2014", "new table"}))) << offered["diff"].dump();

    db::set_setting(conn_, "tt_auto_enabled", db::Value(std::string("1")));
    r = run(2027y / January / 2);
    ASSERT_EQ(r["years"][0]["state"], "installed") << r["years"][0].dump(1);
    // The list shown on offer and the list recorded by the install must be equal, row for row and
    // in the same order.
    EXPECT_EQ(r["years"][0]["diff"], offered["diff"]);
}

TEST_F(AutoUpdateRun, AnImplausibleFigureIsHeldForReview) {
    // 636 x 300 is 190,800, so this figure is 50 over. The sources agree with each other, which
    // leaves the multiple-of-$300 rule as the reason for the failure.
    next_year_.ss_wage_base = 190850; // SSA and Publication 15 agree, but off the $300 grid
    const auto before = tables();
    json r = run(2026y / December / 1);
    // The years are judged separately: 2026 still comes out as the same, while the failure of 2027
    // sets the status and message of the whole run.
    EXPECT_EQ(r["years"][0]["state"], "same");
    EXPECT_EQ(r["years"][1]["state"], "failed");
    EXPECT_EQ(r["years"][1]["errors"],
              json::array({"Social security wage base $190850 is not a multiple of $300"}));
    EXPECT_EQ(r["status"], "failed");
    EXPECT_EQ(r["message"], "Could not verify the 2027 tax table: Social security wage base "
                            "$190850 is not a multiple of $300");
    EXPECT_EQ(tables(), before);
    // A notice belongs to an installed table. A failed check leaves none, and the one banner shown
    // comes from the failure itself.
    EXPECT_FALSE(autoupdate::load_notice(conn_));
    const json banners = autoupdate::notices(conn_, 2026y / December / 1);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]["code"], "auto_failed");
}

TEST_F(AutoUpdateRun, ACorrectionOfThisYearIsItsNextOfficialVersion) {
    // The shipped table has 2,200 here and the other figures are published unchanged, so the list
    // of changes must hold exactly one row. The shipped version is 2026.1, which makes the
    // correction number 2.
    this_year_.child = 2250;
    json r = run(2026y / March / 2);
    ASSERT_EQ(r["years"].size(), 1u);
    EXPECT_EQ(r["years"][0]["state"], "installed") << r["years"][0].dump(1);
    EXPECT_EQ(r["years"][0]["version"], "2026.2-official");
    EXPECT_EQ(r["years"][0]["prev_id"], shipped_id_);
    EXPECT_EQ(r["years"][0]["diff"],
              json::array({{"federal.dependent_credits.child_under_17", 2200, 2250}}));
    // The replaced table keeps its row and only changes status, which is what lets an undo put it
    // back in use.
    EXPECT_EQ(status(shipped_id_), "superseded");
    EXPECT_EQ((*autoupdate::load_notice(conn_))["new_year"], false);
}

TEST_F(AutoUpdateRun, NoSiteAnsweringIsOfflineAndKeepsTheLastGoodTime) {
    // A known earlier time is stored first. With the setting left empty, the test could not tell a
    // time that was kept from one that was never written.
    db::set_setting(conn_, "tt_auto_last_ok", db::Value(std::string("2026-11-01T08:00:00")));
    official_sources::FetchOptions closed;
    // Each entry sends one agency host's port 443 to a loopback port where nothing listens, so the
    // connection is refused at once and no real site is contacted.
    for (const auto& h : testing::https_test_hosts())
        closed.connect_to.push_back(h + ":443:127.0.0.1:" + std::to_string(testing::closed_port()));
    autoupdate::testing::fetch_options() = closed;
    // No fetcher is passed in here, so the refused addresses reach the check through the
    // fetch_options hook set above.
    autoupdate::RunOptions o;
    o.today = 2026y / November / 20;
    json r = autoupdate::run_check(conn_, o);
    EXPECT_EQ(r["status"], "offline");
    EXPECT_EQ(r["message"], "Could not reach the IRS, SSA, Department of Labor or Michigan web "
                            "sites. Payroll keeps working with the installed tables; the app will "
                            "try again later.");
    EXPECT_EQ(setting("tt_auto_last_ok"), "2026-11-01T08:00:00");
    // last_check stays empty because no site was reached, but tt_auto_last_run is still set: the
    // attempt counts as a run.
    EXPECT_EQ(setting("last_check"), "");
    EXPECT_EQ(setting("tt_auto_last_run"), r["checked_at"].get<std::string>());
}

TEST_F(AutoUpdateRun, AnUndoWhileACheckRunsIsNeitherReversedNorLost) {
    // A first run installs next year's table; its figures' fingerprint is what an undo declines.
    json r = run(2026y / November / 20);
    const std::int64_t first = r["years"][1]["table_id"].get<std::int64_t>();
    const std::string fp = autoupdate::fingerprint((*taxtables::get_table(conn_, first))["data"]);
    ASSERT_FALSE(autoupdate::rollback_auto(conn_, first));
    // The undo above has just declined these figures. Clearing the list lets the next run start
    // with nothing declined, so the refusal at the end can come only from the entry written while
    // that run is held.
    db::set_setting(conn_, "tt_auto_declined", db::Value(std::string("[]")));

    // The next run is held after gathering next year's publications. An undo asked for meanwhile
    // waits a second and is refused, never reversed later; and the declined list is read again
    // just before installing, so figures declined meanwhile are not installed.
    std::promise<void> gathered, go_on;
    // Two signals fix the order: gathered says the run has reached the hook, and go_on lets it
    // continue once the undo has been refused.
    auto go = go_on.get_future().share();
    autoupdate::testing::after_gather() = [&](int year) {
        // The hook is called with the year, and other years pass straight through. Setting the
        // same promise a second time would throw.
        if (year != 2027)
            return;
        // This write happens on the run's own thread, which is the one using conn_ at that moment.
        // The test's thread keeps off conn_ until running.get() has returned.
        db::set_setting(conn_, "tt_auto_declined",
                        db::Value(stored_json::dumps(json::array({fp}))));
        gathered.set_value();
        go.wait();
    };
    // launch::async is needed: a deferred task would start only at get(), and the wait on the next
    // line would never end.
    auto running = std::async(std::launch::async, [&] { return run(2026y / November / 21); });
    gathered.get_future().wait();
    // The undo gets its own connection, as a second session would have, because conn_ is in use by
    // the held run.
    auto other = db::connect(db_path_, testing::TEST_DB_KEY);
    const auto start = steady_clock::now();
    try {
        autoupdate::rollback_auto(other, shipped_id_);
        // Records the failure and carries on. Leaving the test here would block for good, because
        // the future's destructor waits for a run that is itself waiting for go_on.
        ADD_FAILURE() << "the undo went ahead while a check ran";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "A tax-table check is running; try again in a minute.");
    }
    // The undo waits about a second for the lock before it gives up. The bound is 50 ms lower, to
    // allow for clock and timer differences.
    EXPECT_GE(steady_clock::now() - start, milliseconds(950));
    // Must come before running.get(), since the held run cannot finish without it.
    go_on.set_value();
    r = running.get();
    EXPECT_EQ(r["years"][1]["state"], "declined");
    EXPECT_FALSE(taxtables::active_for_year(conn_, 2027));
    // The refused undo had no later effect: the shipped table it named is still in use.
    EXPECT_EQ(status(shipped_id_), "active");
}

TEST_F(AutoUpdateRun, ARunToldToStopGivesUpAndStoresNothing) {
    std::atomic<bool> stop{false};
    // The flag is raised from inside the run, after a year has been gathered, so the run has real
    // work in hand when it next asks whether to stop.
    autoupdate::testing::after_gather() = [&](int) { stop = true; };
    site::publish(server_, this_year_, next_year_);
    official_sources::Fetcher fetcher({}, server_.options());
    autoupdate::RunOptions o;
    o.today = 2026y / November / 20;
    o.fetcher = &fetcher;
    o.stopped = [&] { return stop.load(); };
    EXPECT_THROW(autoupdate::run_check(conn_, o), autoupdate::Stopped);
    // A stopped run leaves no trace in the settings. This differs from a run that ends in some
    // other exception, which stays on record as failed, as the next test shows.
    EXPECT_EQ(setting("tt_auto_last_run"), "");
    EXPECT_FALSE(autoupdate::load_result(conn_));
    EXPECT_FALSE(taxtables::active_for_year(conn_, 2027));
    // The lock was let go: the next check runs.
    autoupdate::testing::after_gather() = nullptr;
    EXPECT_EQ(run(2026y / November / 20)["status"], "installed");
}

// A check that never ends (here a failure no step catches, as a document that brought the
// process down would leave it) is on record as failed from its start: it is not due again at
// the next sign-in, and the page says what happened.
TEST_F(AutoUpdateRun, ACheckThatNeverFinishesIsRecordedAsFailedAndNotDueAgain) {
    EXPECT_TRUE(autoupdate::is_due(conn_));
    autoupdate::testing::after_gather() = [](int) {
        throw std::runtime_error("the reader never came back");
    };
    site::publish(server_, this_year_, next_year_);
    official_sources::Fetcher fetcher({}, server_.options());
    autoupdate::RunOptions o;
    o.today = 2026y / November / 20;
    o.fetcher = &fetcher;
    EXPECT_THROW(autoupdate::run_check(conn_, o), std::runtime_error);
    // The exception left run_check before any result was reached, so this time and the failed
    // result below must have been stored before the gathering ended. A run that finishes normally
    // puts its own result in their place.
    EXPECT_NE(setting("tt_auto_last_run"), "");
    EXPECT_FALSE(autoupdate::is_due(conn_));
    const auto stored = autoupdate::load_result(conn_);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["status"], "failed");
    EXPECT_EQ((*stored)["message"], autoupdate::UNFINISHED_CHECK);
    EXPECT_EQ((*stored)["checked_at"], setting("tt_auto_last_run"));
    EXPECT_FALSE(taxtables::active_for_year(conn_, 2027));
}

// The Labor Department's workbook nested 100,000 rows deep, a file of a few hundred bytes: the
// check finishes without the reduction it would have read, and is on record as run.
TEST_F(AutoUpdateRun, ADeeplyNestedLaborWorkbookFailsItsSourceNotTheProgram) {
    // Published directly and not through run(), which would publish again just before the check
    // and so after the workbook below is put in place.
    site::publish(server_, this_year_, next_year_);
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<row>";
    for (int i = 0; i < 100000; ++i)
        deep += "</row>";
    // The tags come to 100,000 x 5 + 100,000 x 6 = 1,100,000 bytes, and repeat so evenly that
    // deflate brings them under 2 KB. A limit on the size of the download would not notice such a
    // file.
    const std::string book = zip_memory::write(
        {{"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<sheetData>" +
              deep + "</sheetData></worksheet>"}},
        zip_memory::Method::deflated);
    EXPECT_LT(book.size(), 2048u);
    // The name carries the year before and the year itself, so for 2026 it is
    // reduced_credit_states_2025-2026.xlsx.
    server_.put(official_sources::DOL_HOST,
                site::path_of(official_sources::DOL_DOCS() +
                              fmt::format("reduced_credit_states_{}-{}.xlsx", this_year_.year - 1,
                                          this_year_.year)),
                book);
    official_sources::Fetcher fetcher({}, server_.options());
    autoupdate::RunOptions o;
    o.today = 2026y / November / 20;
    o.fetcher = &fetcher;
    const json r = autoupdate::run_check(conn_, o);
    ASSERT_EQ(r["years"].size(), 2u) << r.dump(1);
    const json& dol = r["years"][0]["sources"]["dol"];
    EXPECT_NE(dol["status"], "ok") << dol.dump();
    EXPECT_EQ(setting("tt_auto_last_run"), r["checked_at"].get<std::string>());
    EXPECT_FALSE(autoupdate::is_due(conn_));
}

// The publisher's file over plain HTTP on loopback, signed with a key made here.
class PublisherRun : public AutoUpdateRun {
protected:
    // The agencies are made unreachable so that any table installed can only have come from the
    // publisher's file. The base SetUp runs first because it installs the shipped table, and the
    // base TearDown resets the key and addresses set here.
    void SetUp() override {
        AutoUpdateRun::SetUp();
        official_sources::FetchOptions closed;
        for (const auto& h : testing::https_test_hosts())
            closed.connect_to.push_back(h +
                                        ":443:127.0.0.1:" + std::to_string(testing::closed_port()));
        autoupdate::testing::fetch_options() = closed;
        autoupdate::testing::publisher_key() = b64(signer_.public_raw());
        db::set_setting(conn_, "update_url", db::Value("file://" + path("tables.json")));
    }
    // Rewrites the file at update_url and runs a check on it. The signer is a parameter so that a
    // test can sign with a key other than the one signer_ registered in SetUp.
    json offer(const std::vector<json>& tables, const Signer& by) {
        write_file(path("tables.json"), by.envelope(stored_json::dumps(json{{"tables", tables}})));
        autoupdate::RunOptions o;
        o.today = 2026y / March / 2;
        return autoupdate::run_check(conn_, o);
    }
    // The shipped document with only its version and wage base replaced, so whether it is accepted
    // depends on those two values.
    json table(const std::string& version, long ss_wage_base) {
        json t = doc(version);
        t["fica"]["ss_wage_base"] = ss_wage_base;
        return t;
    }
    // One entry for each offered table, in the order of the file. It needs a stored summary to
    // parse, so the test that expects none compares the raw setting instead.
    json summary() { return stored_json::loads(setting("remote_summary")); }
    Signer signer_;
};

TEST_F(PublisherRun, ASignedNewerTableIsCheckedThenInstalledAndAnUndoneOneIsNotTakenAgain) {
    // 634 x 300 is 190,200, so 190,250 is 50 over and is turned down even though the signature is
    // good.
    json r = offer({table("2026.2", 190250)}, signer_);
    // The overall status speaks for the official sources, which are all out of reach here. The
    // publisher's outcome is reported beside it under its own key.
    EXPECT_EQ(r["status"], "offline");
    ASSERT_EQ(r["publisher"]["status"], "checked") << r["publisher"].dump();
    EXPECT_EQ(r["publisher"]["signed"], true);
    EXPECT_EQ(r["publisher"]["rejected"],
              json::array({{{"version", "2026.2"},
                            {"errors",
                             {"Social security wage base $190250 is not a multiple "
                              "of $300"}}}}));
    // The state compares versions only, so a table rejected for its figures is still listed as
    // newer.
    EXPECT_EQ(summary()[0]["state"], "newer");
    EXPECT_EQ(status(shipped_id_), "active");

    // The same version number is offered again with a figure on the $300 grid. The earlier
    // rejection does not count as a decline and does not stand in its way.
    r = offer({table("2026.2", 190200), table("2025.9", 190200)}, signer_);
    ASSERT_EQ(r["publisher"]["installed"].size(), 1u) << r["publisher"].dump();
    const json& got = r["publisher"]["installed"][0];
    EXPECT_EQ(got["year"], 2026);
    EXPECT_EQ(got["version"], "2026.2");
    const std::int64_t id = got["table_id"].get<std::int64_t>();
    EXPECT_EQ((*taxtables::get_table(conn_, id))["origin"], "publisher");
    EXPECT_EQ(status(shipped_id_), "superseded");
    // The summary reflects the tables after the install: 2026.2 is now the one in use, so the
    // offer matches it.
    EXPECT_EQ(summary()[0]["state"], "same");
    EXPECT_EQ(summary()[1]["state"], "older"); // an older version is never installed
    EXPECT_TRUE(r["installed"].empty());       // the official part's list stays its own

    ASSERT_TRUE(autoupdate::rollback_auto(conn_, id));
    r = offer({table("2026.2", 190200)}, signer_);
    EXPECT_EQ(r["publisher"]["kept"],
              json::array({{{"year", 2026}, {"version", "2026.2"}, {"reason", "declined"}}}));
    EXPECT_EQ(r["publisher"]["message"],
              "The publisher's file holds a table you rolled back; it was not installed again.");
    EXPECT_EQ(summary()[0]["state"], "declined");
    // The publisher's message is joined to the end of the official one, hence the leading space in
    // the text looked for.
    EXPECT_NE(
        r["message"].get<std::string>().find(" The publisher's file holds a table you rolled back"),
        std::string::npos);
    EXPECT_EQ(status(shipped_id_), "active");
}

TEST_F(PublisherRun, AFileSignedWithAnotherKeyIsRefusedAndAnUnsignedOneOnlyOffered) {
    Signer stranger;
    json r = offer({table("2026.2", 190200)}, stranger);
    // The whole object is compared, so the refusal must carry nothing beyond status and message,
    // such as a list of the tables in the file.
    EXPECT_EQ(r["publisher"],
              json({{"status", "error"},
                    {"message", "The publisher file's signature does not match "
                                "the key built into this copy. It was not used."}}));
    EXPECT_EQ(status(shipped_id_), "active");
    EXPECT_EQ(setting("remote_summary"), "");

    // A bare table with no envelope and no tables list around it is still read as an offer of one.
    // Its 190,200 is on the $300 grid, so the missing signature is what keeps it from being
    // installed.
    write_file(path("tables.json"), stored_json::dumps(table("2026.3", 190200)));
    autoupdate::RunOptions o;
    o.today = 2026y / March / 2;
    r = autoupdate::run_check(conn_, o);
    EXPECT_EQ(r["publisher"]["signed"], false);
    EXPECT_TRUE(r["publisher"]["installed"].empty());
    EXPECT_EQ(summary()[0]["state"], "newer");
    EXPECT_EQ(status(shipped_id_), "active");
}

TEST(AutoUpdateKey, NoPrivateKeyIsInTheTreeAndTheBuiltInKeyIsAnEd25519PublicKey) {
    // The order of the two tests matters: publisher_key() is dereferenced only when a key is built
    // in. An Ed25519 public key is 32 bytes long.
    EXPECT_TRUE(taxtables::TAX_TABLE_PUBLIC_KEY[0] == '\0' ||
                taxtables::publisher_key()->size() == 32u);
    for (const char* folder : {"src", "payroll_app", "tax_tables", "scripts", "tests"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 std::string(TW_SOURCE_DIR) + "/" + folder)) {
            if (!e.is_regular_file() || e.path().string().find("node_modules") != std::string::npos)
                continue;
            const std::string text = testing::read_file(e.path());
            // The text looked for is joined from two pieces because this source file lies under
            // tests and is scanned too; written whole, it would match itself.
            EXPECT_EQ(text.find(std::string("PRIVATE") + " KEY-----"), std::string::npos)
                << e.path();
        }
}

TEST_F(AutoUpdateRun, AProcessKilledDuringAnInstallLeavesTheOldTableInUse) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A database connection must not be shared across a fork, so the child opens its own and
        // leaves the inherited conn_ alone.
        auto conn = db::connect(db_path_, testing::TEST_DB_KEY);
        // Set after the fork, so only the child's copy of the hook changes. It stops the install
        // with its work done but not committed, and the marker file tells the parent that this
        // point is reached.
        taxtables::testing::before_commit() = [&] {
            testing::write_file(path("installing"), "1");
            for (;;)
                ::pause();
        };
        json t = doc("2026.2-official");
        t["fica"]["ss_wage_base"] = 190200;
        // Does not return while the hook holds it. If it did, _exit would end the child without
        // running the test framework's cleanup in a second process.
        taxtables::apply_table(conn, t, "official");
        ::_exit(0);
    }
    // Waits at most 400 x 25 ms = 10 seconds for the marker, so an install that never reaches the
    // hook fails the test and does not hang it.
    for (int i = 0; i < 400 && !exists(path("installing")); ++i)
        std::this_thread::sleep_for(milliseconds(25));
    ASSERT_TRUE(exists(path("installing")));
    ::kill(child, SIGKILL);
    // SIGKILL cannot be caught, so no rollback code runs in the child. Waiting for it to end makes
    // sure its hold on the database file is gone before the file is opened again.
    int st = 0;
    ::waitpid(child, &st, 0);
    // A new connection reads what is really in the file: one table, still active, with its old
    // wage base, and nothing of the half-done install.
    auto conn = db::connect(db_path_, testing::TEST_DB_KEY);
    EXPECT_EQ(conn.query_one("SELECT COUNT(*) AS n FROM tax_tables")->integer("n"), 1);
    EXPECT_EQ(taxtables::active_for_year(conn, 2026)->integer("id"), shipped_id_);
    EXPECT_EQ((*taxtables::get_table(conn, shipped_id_))["data"]["fica"]["ss_wage_base"], 184500);
}

} // namespace
} // namespace tw
