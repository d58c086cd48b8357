// The tax-table self-update's services: schedule, managed values and their words, fingerprint,
// undo of automatic tables, the stored result and notice, the run lock and the publisher step.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "core/digest.hpp"
#include "core/errors.hpp"
#include "core/stored_json.hpp"
#include "engine/base/pay_schedule.hpp"
#include "store_db.hpp"
#include "support/smtp_server.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/tables/store.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono;

// The cases sit on either side of each change. Next year's figures join on October 1 and the old
// year drops out on January 1. The interval falls from 24 hours to 4 on November 15 and stays
// there through January 31, so in January a single year is still checked every four hours.
TEST(AutoUpdateSchedule, YearsAndIntervalTurnOnTheirBoundaryDays) {
    struct Case {
        sys_days day;
        std::vector<int> years;
        int hours;
    };
    const std::vector<Case> cases = {
        {2026y / September / 30, {2026}, 24},     {2026y / October / 1, {2026, 2027}, 24},
        {2026y / October / 31, {2026, 2027}, 24}, {2026y / November / 14, {2026, 2027}, 24},
        {2026y / November / 15, {2026, 2027}, 4}, {2026y / December / 31, {2026, 2027}, 4},
        {2027y / January / 1, {2027}, 4},         {2027y / January / 31, {2027}, 4},
        {2027y / February / 1, {2027}, 24},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(autoupdate::years_to_check(c.day), c.years) << engine::iso(c.day);
        EXPECT_EQ(autoupdate::interval_hours(c.day), c.hours) << engine::iso(c.day);
    }
}

TEST(AutoUpdateValues, FingerprintIsTheSortedRecordOfManagedValuesAndYear) {
    // `other_dependent` goes in first and ordered_json keeps that order, so the text expected
    // below holds only if nested keys are sorted as well as the paths.
    json t = {
        {"year", 2026},
        {"version", "2026.1"},
        {"fica", {{"ss_rate", 0.062}}},
        {"federal", {{"dependent_credits", {{"other_dependent", 500}, {"child_under_17", 2200}}}}}};
    // Managed paths that the table lacks are listed as null, and `version` is left out. The spaces
    // after colons and commas are part of the hashed text, so writing it any other way would
    // change the fingerprints and entries already in the declined list would no longer match.
    const std::string canonical =
        "{\"federal.brackets\": null, \"federal.dependent_credits\": {\"child_under_17\": 2200, "
        "\"other_dependent\": 500}, \"federal.step2_unchecked_adjustment\": null, "
        "\"fica.addl_medicare_rate\": null, \"fica.addl_medicare_threshold\": null, "
        "\"fica.medicare_rate\": null, \"fica.ss_rate\": 0.062, \"fica.ss_wage_base\": null, "
        "\"futa.credit_reduction_rate\": null, \"futa.wage_base\": null, "
        "\"michigan.exemption_amount\": null, \"michigan.rate\": null, \"year\": 2026}";
    const std::string fp = autoupdate::fingerprint(t);
    EXPECT_EQ(fp, digest::sha256_hex(canonical).substr(0, 20));
    EXPECT_TRUE(std::regex_match(fp, std::regex("[0-9a-f]{20}")));

    json other = t; // outside the managed values, a null in place of an absent value
    other["version"] = "2026.9-official";
    other["futa"] = {{"rate", 0.006}};
    other["fica"]["ss_wage_base"] = nullptr;
    EXPECT_EQ(autoupdate::fingerprint(other), fp);
    json next_year = t;
    next_year["year"] = 2027;
    EXPECT_NE(autoupdate::fingerprint(next_year), fp);
    json a = t, b = t;
    // 184500 and 184500.0 are written differently and so hash differently, while auto_diff
    // compares them as equal numbers. An empty difference therefore does not imply equal
    // fingerprints.
    a["fica"]["ss_wage_base"] = 184500;
    b["fica"]["ss_wage_base"] = 184500.0;
    EXPECT_NE(autoupdate::fingerprint(a), autoupdate::fingerprint(b));
    EXPECT_TRUE(autoupdate::auto_diff(a, b).empty());
}

TEST(AutoUpdateValues, ValuesInWords) {
    struct Case {
        std::string path;
        json value;
        std::string text;
    };
    // A path ending in "rate" turns a number into a percentage with just the digits it needs;
    // other numbers become dollars, with cents only when there are some. The double nearest 2.675
    // lies slightly below it, so plain two-digit formatting would give 2.67 and not the $2.68
    // expected. The minus goes before the dollar sign, and 0.001 rounds to $0 without cents.
    const std::vector<Case> cases = {
        {"fica.ss_rate", 0.062, "6.2%"},
        {"michigan.rate", 0.0425, "4.25%"},
        {"fica.medicare_rate", 0.0145, "1.45%"},
        {"rate", 0.1, "10%"},
        {"rate", 0, "0%"},
        {"rate", 0.00005, "0.005%"},
        {"fica.ss_wage_base", 184500, "$184,500"},
        {"", 1192.5, "$1,192.50"},
        {"", 0, "$0"},
        {"", 2.675, "$2.68"},
        {"", -5, "-$5"},
        {"", 0.001, "$0"},
        {"", 1234567.891, "$1,234,567.89"},
        {"fica.ss_rate", nullptr, "None"},
        {"fica.ss_rate", "\xe2\x80\x94", "\xe2\x80\x94"},
        {"x", true, "True"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autoupdate::value_words(c.path, c.value), c.text) << c.path << " " << c.value;
}

TEST(AutoUpdateValues, DifferenceAgainstNoOldTableListsEveryManagedLeafWithTheOldSideMissing) {
    const json now = shipped_2026();
    auto rows = autoupdate::auto_diff(json::object(), now);
    std::set<std::string> paths;
    for (const auto& r : rows) {
        // Each row is [path, old, new], and the old side holds the mark used for a missing value.
        EXPECT_EQ(r[1], "\xe2\x80\x94") << r[0];
        paths.insert(r[0].get<std::string>());
    }
    // A bracket list counts as one leaf however many rows it has, so two schedules of three
    // statuses give 6. The rest are 2 adjustments, 2 dependent credits, 5 FICA, 2 FUTA and 2
    // Michigan values, 19 rows in all.
    EXPECT_EQ(rows.size(), 6u + 2 + 2 + 5 + 2 + 2) << "6 bracket lists and 13 other values";
    for (const char* p :
         {"federal.brackets.standard.single", "federal.brackets.step2.head_of_household",
          "federal.step2_unchecked_adjustment.other", "federal.dependent_credits.child_under_17",
          "fica.ss_wage_base", "fica.addl_medicare_threshold", "futa.wage_base", "michigan.rate"})
        EXPECT_TRUE(paths.count(p)) << p;
    // None of these paths is managed, although `futa.rate` belongs to the same section as the
    // managed `futa.wage_base`.
    for (const char* p : {"futa.rate", "federal.nra_addition", "version", "year"})
        EXPECT_FALSE(paths.count(p)) << p;
    EXPECT_EQ(autoupdate::auto_diff(nullptr, now).size(), rows.size());

    // A path that merely starts with a managed path's letters is not managed.
    json a = {{"fica", {{"ss_rate", 0.062}, {"ss_rate_note", "a"}}}};
    // Both values differ between `a` and `b`, so matching on the bare prefix "fica.ss_rate" would
    // give two rows.
    json b = {{"fica", {{"ss_rate", 0.063}, {"ss_rate_note", "b"}}}};
    auto d = autoupdate::auto_diff(a, b);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], json::array({"fica.ss_rate", 0.062, 0.063}));

    // Described: a bracket schedule new on one side and the single "new table" row.
    json described = autoupdate::describe(
        {json::array({"federal.brackets.standard.single", "\xe2\x80\x94",
                      now["federal"]["brackets"]["standard"]["single"]}),
         json::array({"federal.brackets.step2.head_of_household", json::array(), json::array()}),
         json::array({"federal.brackets.standard.widowed", "\xe2\x80\x94", "\xe2\x80\x94"}),
         json::array({"year", "\xe2\x80\x94", "new table"}),
         json::array({"fica.ss_wage_base", 176100, 184500})});
    // The label is built from the last two parts of the path. `single` is spelled out as its full
    // filing status, while `widowed`, tested below, has no wording of its own and is used as it
    // stands; `step2` becomes the note about the checked box.
    EXPECT_EQ(described[0]["label"],
              "Federal withholding brackets, single or married filing separately (standard)");
    EXPECT_EQ(described[0]["old"], json::array({"\xe2\x80\x94"}));
    // The amounts build on one another: (19900 - 7500) * 10% = 1240, and 1240 + (57900 - 19900) *
    // 12% = 5800. Cents appear only in the top row, whose amount is not whole.
    EXPECT_EQ(described[0]["new"],
              json::array({"over $7,500: $0 plus 10%", "over $19,900: $1,240 plus 12%",
                           "over $57,900: $5,800 plus 22%", "over $113,200: $17,966 plus 24%",
                           "over $209,275: $41,024 plus 32%", "over $263,725: $58,448 plus 35%",
                           "over $648,100: $192,979.25 plus 37%"}));
    EXPECT_EQ(described[1]["label"],
              "Federal withholding brackets, head of household (Step 2 box checked)");
    EXPECT_EQ(described[1]["new"], json::array());
    EXPECT_EQ(described[2]["label"], "Federal withholding brackets, widowed (standard)");
    // A path without a label of its own keeps its name, and text values pass through unchanged.
    EXPECT_EQ(described[3], json({{"label", "year"},
                                  {"old", json::array({"\xe2\x80\x94"})},
                                  {"new", json::array({"new table"})}}));
    EXPECT_EQ(described[4], json({{"label", "Social Security wage base"},
                                  {"old", json::array({"$176,100"})},
                                  {"new", json::array({"$184,500"})}}));
    // The path names a schedule but no status, so no bracket label can be made and the call throws
    // instead of returning a partial one.
    EXPECT_THROW(autoupdate::describe({json::array({"federal.brackets.standard", 1, 2})}),
                 std::invalid_argument);
}

TEST(AutoUpdateValues, SlimmedResultDropsBracketListsStateListsAndPublisher) {
    json result = {{"checked_at", "2026-12-01T08:00:00"},
                   {"years",
                    {{{"year", 2027},
                      {"sources",
                       {{"p15t",
                         {{"status", "ok"},
                          {"value",
                           {{"year", 2027},
                            {"draft", false},
                            {"standard", {{"single", {{0, 0, 0}}}}},
                            {"step2", json::object()},
                            {"adjustment", {{"other", 8600}}}}}}},
                        {"ssa", {{"status", "ok"}, {"value", 184500}}},
                        {"dol", {{"status", "ok"}, {"value", 0.0}, {"potential_states", {"CA"}}}},
                        {"w4", {{"status", "ok"}, {"value", {{"child_under_17", 2200}}}}}}}}}},
                   {"publisher", {{"status", "error"}, {"message", "x"}}}};
    // Kept to show that slim_result leaves its argument alone: run_check returns the full result
    // and stores the slim one, so both are needed.
    const json before = result;
    json slim = autoupdate::slim_result(result);
    EXPECT_EQ(result, before);
    EXPECT_FALSE(slim.contains("publisher"));
    const json& s = slim["years"][0]["sources"];
    // `draft` goes along with the brackets. ordered_json compares members in sequence, so the year
    // must also still come before the adjustment.
    EXPECT_EQ(s["p15t"]["value"], json({{"year", 2027}, {"adjustment", {{"other", 8600}}}}));
    EXPECT_EQ(s["ssa"]["value"], 184500);
    EXPECT_FALSE(s["dol"].contains("potential_states"));
    EXPECT_EQ(s["w4"]["value"], json({{"child_under_17", 2200}}));
}

// Fixture for the tests that need a database. They reach the services partly through their
// functions and partly through the raw settings, so the setting names and JSON shapes written here
// must match the ones the services read.
class AutoUpdate : public testing::TaxTableDb {
protected:
    // No check here reaches a real site: every agency's address goes to a closed port.
    void SetUp() override {
        TaxTableDb::SetUp();
        official_sources::FetchOptions closed;
        // Each entry reads host:port:address:port and redirects only the connection, so the
        // requested address stays the real one.
        for (const char* h : {"www.irs.gov", "www.ssa.gov", "oui.doleta.gov", "www.michigan.gov"})
            closed.connect_to.push_back(std::string(h) +
                                        ":443:127.0.0.1:" + std::to_string(testing::closed_port()));
        // These options outlive the fixture object, so TearDown has to reset them; otherwise later
        // tests in the same process would be sent to the closed port too.
        autoupdate::testing::fetch_options() = closed;
    }
    void TearDown() override {
        autoupdate::testing::fetch_options().reset();
        TaxTableDb::TearDown();
    }
    std::int64_t install(json t, const std::string& origin) {
        return taxtables::apply_table(conn_, t, origin);
    }
    json declined() {
        // The list is JSON text in a setting. An empty setting stands for an empty list, since an
        // empty text is not valid JSON.
        std::string s = db::get_setting(conn_, "tt_auto_declined");
        return stored_json::loads(s.empty() ? "[]" : s);
    }
    // Writes the notice straight into its setting. Only the table id varies, and no table with
    // that id has to exist.
    void notice_for(std::int64_t table_id) {
        db::set_setting(conn_, "tt_auto_notice",
                        stored_json::dumps(json{{"table_id", table_id},
                                                {"year", 2026},
                                                {"version", "2026.2-official"},
                                                {"installed_at", "2026-12-01T08:00:00"},
                                                {"prev_id", nullptr},
                                                {"new_year", false},
                                                {"diff", {{"fica.ss_wage_base", 184500, 190000}}},
                                                {"flags", json::array()},
                                                {"dismissed", false}}));
    }
};

TEST_F(AutoUpdate, UndoOfAnOfficialTableDeclinesItsFiguresOnceAndMarksItsNotice) {
    auto first = install(doc("2026.1"), "bundled");
    json changed = doc("2026.2-official");
    changed["fica"]["ss_wage_base"] = 190000;
    auto official = install(changed, "official");
    notice_for(official);

    auto back = autoupdate::rollback_auto(conn_, official);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, first);
    EXPECT_EQ(status(official), "rolled_back");
    EXPECT_EQ(status(first), "active");
    // The declined entry is the fingerprint of the figures, not the table's id or version, so the
    // same figures are recognised when they arrive again as another table.
    const std::string fp = autoupdate::fingerprint(changed);
    EXPECT_EQ(declined(), json::array({fp}));
    auto n = autoupdate::load_notice(conn_);
    ASSERT_TRUE(n);
    EXPECT_EQ((*n)["dismissed"], true);
    EXPECT_EQ((*n)["rolled_back"], true);
    // A dismissed notice raises no banner, and no check result is stored that could raise another.
    EXPECT_TRUE(autoupdate::notices(conn_, 2026y / December / 2).empty());

    // The same figures again under another version: still one entry.
    json again = changed;
    again["version"] = "2026.3-official";
    auto second = install(again, "publisher");
    autoupdate::rollback_auto(conn_, second);
    EXPECT_EQ(declined(), json::array({fp}));
}

TEST_F(AutoUpdate, DeclinedListKeepsTheNewestFifty) {
    install(doc("2026.1"), "bundled");
    json full = json::array();
    // Fills the list to its limit with f0 to f49. The 51st entry pushes out f0 at the front, so
    // f49 moves to index 48 and the new fingerprint takes index 49.
    for (int i = 0; i < 50; ++i)
        full.push_back("f" + std::to_string(i));
    db::set_setting(conn_, "tt_auto_declined", stored_json::dumps(full));
    json changed = doc("2026.2-official");
    changed["michigan"]["rate"] = 0.04;
    auto official = install(changed, "official");
    autoupdate::rollback_auto(conn_, official);
    json list = declined();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list[0], "f1");
    EXPECT_EQ(list[48], "f49");
    EXPECT_EQ(list[49], autoupdate::fingerprint(changed));
}

TEST_F(AutoUpdate, UndoOfAHandMadeTableDeclinesNothingButStillMarksItsNotice) {
    install(doc("2026.1"), "bundled");
    auto manual = install(doc("2026.2"), "manual");
    // The declined list depends on the table's origin, here "manual"; the notice is marked as
    // rolled back all the same.
    notice_for(manual);
    autoupdate::rollback_auto(conn_, manual);
    EXPECT_EQ(db::get_setting(conn_, "tt_auto_declined"), "[]");
    EXPECT_EQ((*autoupdate::load_notice(conn_))["rolled_back"], true);
}

TEST_F(AutoUpdate, UndoOfTheOnlyTableIsRefusedAndChangesNothing) {
    auto only = install(doc("2026.1-official"), "official");
    notice_for(only);
    const std::string notice = db::get_setting(conn_, "tt_auto_notice");
    // A try block and not EXPECT_THROW, because the wording is checked too. FAIL leaves the test
    // if nothing is thrown.
    try {
        autoupdate::rollback_auto(conn_, only);
        FAIL() << "rolled back the only table";
    } catch (const UserError& err) {
        EXPECT_STREQ(err.what(), "This is the only installed tax table; it cannot be rolled back.");
    }
    // An unknown id is refused with the same type of error, and the checks below cover both
    // refusals.
    EXPECT_THROW(autoupdate::rollback_auto(conn_, only + 99), UserError);
    EXPECT_EQ(status(only), "active");
    EXPECT_EQ(db::get_setting(conn_, "tt_auto_declined"), "[]");
    EXPECT_EQ(db::get_setting(conn_, "tt_auto_notice"), notice);
}

TEST_F(AutoUpdate, StoredResultAndNoticeReadAsAbsentWhenEmptyOrNotJson) {
    EXPECT_FALSE(autoupdate::load_result(conn_));
    EXPECT_FALSE(autoupdate::load_notice(conn_));
    // Dismissing when nothing is stored must not create a notice. The table is queried directly,
    // so that a row with an empty value would be noticed.
    autoupdate::dismiss_notice(conn_);
    EXPECT_FALSE(conn_.query_one("SELECT value FROM app_settings WHERE key='tt_auto_notice'"));
    // Text that does not parse reads as no value instead of throwing, so callers have just the
    // empty case to handle.
    db::set_setting(conn_, "tt_auto_result", db::Value(std::string("{not json")));
    db::set_setting(conn_, "tt_auto_notice", db::Value(std::string("nope")));
    EXPECT_FALSE(autoupdate::load_result(conn_));
    EXPECT_FALSE(autoupdate::load_notice(conn_));
    // dismiss_notice sets `dismissed` and no more. `rolled_back` comes from rollback_auto, which
    // keeps a notice that was merely closed apart from one whose table was undone.
    notice_for(7);
    autoupdate::dismiss_notice(conn_);
    auto n = autoupdate::load_notice(conn_);
    ASSERT_TRUE(n);
    EXPECT_EQ((*n)["dismissed"], true);
    EXPECT_FALSE(n->contains("rolled_back"));
}

TEST_F(AutoUpdate, NoticesInTheirOrderAndConditions) {
    const auto day = 2026y / December / 15;
    // With nothing stored there is no banner, so a missing `tt_auto_last_ok` alone does not count
    // as being offline.
    EXPECT_TRUE(autoupdate::notices(conn_, day).empty());
    db::set_setting(
        conn_, "tt_auto_notice",
        stored_json::dumps(json{{"table_id", 3},
                                {"year", 2027},
                                {"version", "2027.1-official"},
                                {"diff", {{"a", 1, 2}, {"b", 1, 2}, {"c", 1, 2}}},
                                {"flags",
                                 {"Carried forward", "Additional Medicare Tax changed: one.",
                                  "Additional Medicare Tax changed: two."}},
                                {"dismissed", false}}));
    db::set_setting(conn_, "tt_auto_result",
                    stored_json::dumps(json{{"years",
                                             {{{"year", 2026}, {"state", "failed"}},
                                              {{"year", 2027}, {"state", "failed"}}}}}));
    db::set_setting(conn_, "tt_auto_last_ok", db::Value(std::string("2026-12-01T09:00:00")));
    json n = autoupdate::notices(conn_, day);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0]["code"], "auto_installed");
    EXPECT_EQ(n[0]["table_id"], 3);
    // The figure count is the number of `diff` rows and the effective date follows the year. Of
    // the two Additional Medicare flags only the first is quoted, and "Carried forward" is left
    // out.
    EXPECT_EQ(n[0]["message"],
              "A new 2027 tax table was installed automatically from the official sources "
              "(version 2027.1-official, takes effect January 1, 2027). 3 figures changed. "
              "Additional Medicare Tax changed: one.");
    // One banner covers both failed years, listed with commas.
    EXPECT_EQ(n[1]["code"], "auto_failed");
    EXPECT_EQ(n[1]["level"], "warning");
    EXPECT_NE(n[1]["message"].get<std::string>().find("could not verify the 2026, 2027 figures"),
              std::string::npos);

    // The earlier stamp, December 1, was 14 days before `day` and raised nothing. This one makes
    // it 15 days, and the offline banner appears after the other two.
    db::set_setting(conn_, "tt_auto_last_ok", db::Value(std::string("2026-11-30T09:00:00")));
    n = autoupdate::notices(conn_, day);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[2]["code"], "auto_offline");
    // By February 1 the last success is 63 days old, yet there is no offline banner: the day lies
    // outside the four-hour period of November 15 to January 31.
    EXPECT_EQ(autoupdate::notices(conn_, 2027y / February / 1).size(), 2u);
    EXPECT_EQ(autoupdate::notices(conn_, 2026y / November / 14).size(), 2u);
}

TEST_F(AutoUpdate, AllFourBannersInTheirOrderAndAnEstimatedCreditReductionOnTheInstallOne) {
    const sys_days day = 2026y / December / 15;
    // The Michigan flag is stored ahead of the Medicare one, the reverse of the order expected in
    // the message, so that order has to come from what the flags say and not from their place in
    // the list.
    db::set_setting(
        conn_, "tt_auto_notice",
        stored_json::dumps(json{
            {"table_id", 7},
            {"year", 2027},
            {"version", "2027.1-official"},
            {"diff", {{"fica.ss_wage_base", 184500, 190800}}},
            {"flags",
             {"W-4 dependent amounts carried forward from 2026 until the final 2027 Form W-4 is "
              "out.",
              "Michigan is on the DOL list of states that may face a 2027 FUTA credit reduction "
              "(estimated 0.3%).",
              "Additional Medicare Tax changed: Publication 15 for 2027 says 1% over $250,000 in a "
              "calendar year (it was 0.9% over $200,000)."}},
            {"dismissed", false}}));
    // Kept changes have a setting and a `dismissed` mark of their own, separate from the install
    // notice, though both name the same table.
    db::set_setting(conn_, "tt_kept_notice",
                    stored_json::dumps(json{{"table_id", 7},
                                            {"year", 2027},
                                            {"version", "2027.1-official"},
                                            {"kept", {"FUTA wage base (changed by you)"}},
                                            {"replaced", json::array()},
                                            {"dismissed", false}}));
    db::set_setting(conn_, "tt_auto_result",
                    stored_json::dumps(json{{"years", {{{"year", 2026}, {"state", "failed"}}}}}));
    db::set_setting(conn_, "tt_auto_last_ok", db::Value(std::string("2026-11-30T09:00:00")));
    const json n = autoupdate::notices(conn_, day);
    std::vector<std::string> codes;
    for (const auto& b : n)
        codes.push_back(b["code"]);
    EXPECT_EQ(codes, (std::vector<std::string>{"auto_installed", "kept_changes", "auto_failed",
                                               "auto_offline"}));
    // The Additional Medicare change first, then the estimate that changes what Form 940 owes;
    // other flags stay on the Updates page.
    EXPECT_EQ(n[0]["message"],
              "A new 2027 tax table was installed automatically from the official sources "
              "(version 2027.1-official, takes effect January 1, 2027). 1 figure changed. "
              "Additional Medicare Tax changed: Publication 15 for 2027 says 1% over $250,000 in "
              "a calendar year (it was 0.9% over $200,000). Michigan is on the DOL list of states "
              "that may face a 2027 FUTA credit reduction (estimated 0.3%).");
}

TEST_F(AutoUpdate, ACheckWhileAnotherRunsAnswersBusyAndStoresNothing) {
    std::unique_lock held(autoupdate::run_lock());
    const json busy = {{"status", "busy"},
                       {"message", "A check is already running. Try again in a minute."},
                       {"years", json::array()},
                       {"installed", json::array()}};
    auto start = steady_clock::now();
    // Default options mean a background run, which does not wait for the lock. The 500 ms bound
    // leaves room for a slow machine and still lies well below the wait of a manual run.
    autoupdate::RunOptions background;
    EXPECT_EQ(autoupdate::run_check(conn_, background), busy);
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));

    autoupdate::RunOptions page;
    // A manual run waits for the lock, here at least 950 ms, before it answers busy, so it can
    // still go ahead if the other check ends in that time.
    page.manual = true;
    start = steady_clock::now();
    EXPECT_EQ(autoupdate::run_check(conn_, page), busy);
    EXPECT_GE(steady_clock::now() - start, milliseconds(950));
    held.unlock();
    // A run that was turned away leaves neither a time of last run nor a result, so it cannot pass
    // for a check that took place.
    EXPECT_EQ(db::get_setting(conn_, "tt_auto_last_run"), "");
    EXPECT_FALSE(autoupdate::load_result(conn_));
}

TEST_F(AutoUpdate, ACheckThatReachesNoSiteNeverClaimsToBeUpToDate) {
    install(doc("2026.1"), "bundled");
    autoupdate::RunOptions o;
    // On this day both 2026 and 2027 are due, hence the two entries expected below.
    o.today = 2026y / October / 2;
    o.manual = true;
    json r = autoupdate::run_check(conn_, o);
    EXPECT_EQ(r["status"], "offline");
    ASSERT_EQ(r["years"].size(), 2u);
    EXPECT_EQ(r["years"][0]["year"], 2026);
    EXPECT_EQ(r["years"][1]["year"], 2027);
    // Nothing could be read, so no year has a table to check.
    EXPECT_EQ(r["years"][0]["state"], "waiting");
    EXPECT_EQ(r["years"][0]["sources"]["p15t"]["status"], "offline");
    EXPECT_TRUE(r["installed"].empty());
    // This test sets no `update_url`, so the result has no publisher entry at all, not even an
    // empty one.
    EXPECT_FALSE(r.contains("publisher"));
    // The stamp carries its offset from UTC, so it shows the same moment on any company's clock.
    EXPECT_TRUE(std::regex_match(r["checked_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
    // The run counts as made but not as successful: `tt_auto_last_run` takes the stamp while
    // `tt_auto_last_ok`, by which the offline banner is judged, stays empty.
    EXPECT_EQ(db::get_setting(conn_, "tt_auto_last_run"), r["checked_at"].get<std::string>());
    EXPECT_EQ(db::get_setting(conn_, "tt_auto_last_ok"), "");
    EXPECT_EQ(db::get_setting(conn_, "last_check"), "");
    EXPECT_EQ(*autoupdate::load_result(conn_), autoupdate::slim_result(r));
    EXPECT_EQ(conn_.query("SELECT id FROM tax_tables").size(), 1u);
    // Nothing failed verification, so no Dashboard banner claims it did.
    EXPECT_TRUE(autoupdate::notices(conn_, *o.today).empty());
}

TEST_F(AutoUpdate, PublisherStepReportsItsFileOrItsFailureApart) {
    install(doc("2026.1"), "bundled");
    json newer = doc("2026.2");
    newer["fica"]["ss_wage_base"] = 190200;
    write_file(path("tables.json"), stored_json::dumps(newer));
    db::set_setting(conn_, "update_url", db::Value("file://" + path("tables.json")));
    // `manual` keeps its default, so the publisher step belongs to a background run as well. On
    // March 2 only 2026 is checked.
    autoupdate::RunOptions o;
    o.today = 2026y / March / 2;
    json r = autoupdate::run_check(conn_, o);
    ASSERT_TRUE(r.contains("publisher"));
    EXPECT_EQ(r["publisher"]["status"], "checked");
    // The file is unsigned. It is reported as newer in `remote_summary` but not installed, which
    // the single row in tax_tables confirms below.
    EXPECT_EQ(r["publisher"]["signed"], false);
    EXPECT_TRUE(r["publisher"]["installed"].empty());
    EXPECT_TRUE(r["publisher"]["kept"].empty());
    // The overall status speaks for the official sites alone, so a publisher file that was read
    // does not turn it into a success.
    EXPECT_EQ(r["status"], "offline");
    EXPECT_EQ(stored_json::loads(db::get_setting(conn_, "remote_summary")),
              json::array({{{"year", 2026},
                            {"version", "2026.2"},
                            {"effective_date", "2026-01-01"},
                            {"state", "newer"}}}));
    // The publisher part goes only to the caller. Once the result is read back from the settings,
    // `remote_summary` is what still tells of the file.
    EXPECT_FALSE(autoupdate::load_result(conn_)->contains("publisher"));
    EXPECT_EQ(conn_.query("SELECT id FROM tax_tables").size(), 1u);

    // A refused address becomes an error entry inside `publisher` and not an exception, so the
    // official part of the run is still reported.
    db::set_setting(conn_, "update_url", db::Value(std::string("ftp://example.invalid/t.json")));
    r = autoupdate::run_check(conn_, o);
    EXPECT_EQ(r["publisher"],
              json({{"status", "error"}, {"message", "Update URL must start with https://"}}));
    EXPECT_EQ(r["status"], "offline");
}

} // namespace
} // namespace tw
