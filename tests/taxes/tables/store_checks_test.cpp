// What the stored tables feed: the one-time clean-up of program-owned sections, the comparison
// of candidate tables with the installed ones, the update check that records its outcome, and
// the reminders with their snooze.
#include <gmock/gmock.h>

#include "core/stored_json.hpp"
#include "store_db.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/tables/notices.hpp"
#include "taxes/tables/publisher.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/table_extras.hpp"
#include "taxes/tables/taxtables.hpp"

using namespace tw;
using json = nlohmann::ordered_json;
using namespace std::chrono;

namespace {

// Rows reach tax_tables here in two ways: through apply_table, which validates the document and
// logs the install, and through insert_raw, which writes the text as given and adds no history
// row. The clean-up tests need the second way, since they start from rows that apply_table would
// not have stored in that form.
class Checks : public tw::testing::TaxTableDb {
protected:
    // The row is dated January 1 of the year and committed, so a rollback in the step under test
    // can't remove it. The data may be text that isn't JSON at all.
    std::int64_t insert_raw(const std::string& origin, const std::string& data, int year = 2026) {
        conn_.execute("INSERT INTO tax_tables (year, version, effective_date, origin, data) "
                      "VALUES (?, 'old', ?, ?, ?)",
                      {std::int64_t(year), std::to_string(year) + "-01-01", origin, data});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // Parses the column exactly as stored. get_table and table_for_date fill the program's
    // sections in again, so through them a stripped row would look like one that was never
    // stripped. The id has to exist and its text has to parse.
    json raw(std::int64_t id) {
        return stored_json::loads(
            conn_.query_one("SELECT data FROM tax_tables WHERE id=?", {id})->text("data"));
    }
    // normalize adds the program's sections, which gives the state of a row saved with them still
    // inside.
    static json filled(int year = 2026) {
        json t = doc("old", std::to_string(year) + "-01-01");
        taxtables::normalize(t);
        return t;
    }
    std::vector<std::string> codes(const json& notices) {
        std::vector<std::string> out;
        for (const auto& n : notices)
            out.push_back(n["code"].get<std::string>());
        return out;
    }
};

// Bundled and manual rows of 2026 are stripped. A row from a file, a row of 2025, unreadable text
// and a manual row with nothing left to strip stay as they are, and their ids are not returned.
TEST_F(Checks, CleanUpOfProgramOwnedSectionsKeepsOnlyTheUsersValues) {
    auto shipped = insert_raw("bundled", stored_json::dumps(filled()));
    json editor = filled();
    // An earlier figure of the program counts as the program's, not as the user's edit, so
    // garnishment still goes completely.
    editor["garnishment"]["support_pct"] =
        table_extras::EARLIER_EXTRAS().at(2026)["garnishment"]["support_pct"];
    // This differs from the program's 8750, so it is the one value the clean-up has to keep.
    editor["hsa_limits"]["family"] = 9000;
    auto copy = insert_raw("manual", stored_json::dumps(editor));
    auto imported = insert_raw("file", stored_json::dumps(filled()));
    // The program lists no figures for exactly 2025, so there is nothing to compare this row with.
    auto older_year = insert_raw("bundled", stored_json::dumps(filled(2025)), 2025);
    auto broken = insert_raw("manual", "{not json");
    // Stripped beforehand in the same way as the clean-up does it, so a second pass finds nothing
    // to change.
    json own = filled();
    table_extras::strip_code_owned(own, true, true);
    auto clean = insert_raw("manual", stored_json::dumps(own));

    auto changed = taxtables::reapply_code_owned(conn_);
    EXPECT_EQ(changed, (std::vector<std::int64_t>{shipped, copy}));
    conn_.commit();
    for (const char* section : {"self_employment", "estimated_tax", "retirement_limits", "min_wage",
                                "garnishment", "tips"}) {
        EXPECT_FALSE(raw(shipped).contains(section)) << section;
        EXPECT_FALSE(raw(copy).contains(section)) << section;
    }
    EXPECT_FALSE(raw(shipped).contains("hsa_limits"));
    EXPECT_EQ(raw(copy)["hsa_limits"], json({{"family", 9000}}));
    EXPECT_TRUE(raw(imported).contains("tips"));
    EXPECT_TRUE(raw(older_year).contains("tips"));
    EXPECT_EQ(conn_.query_one("SELECT data FROM tax_tables WHERE id=?", {broken})->text("data"),
              "{not json");
    (void)clean;

    // One history row for each rewritten table, newest first: h[1] is the bundled row, h[0] the
    // manual copy.
    auto h = taxtables::history(conn_);
    ASSERT_EQ(h.size(), 2u);
    // The names come in alphabetical order, not in the document's order. hsa_limits is named for
    // the copy too, although one value of it stays.
    const std::string sections = "built-in sections now come from the program (estimated_tax, "
                                 "garnishment, hsa_limits, information_returns, min_wage, "
                                 "retirement_limits, self_employment, tips)";
    EXPECT_EQ(h[1].text("action"), "upgrade");
    EXPECT_EQ(h[1].integer("table_id"), shipped);
    EXPECT_EQ(h[1].text("detail"), sections);
    EXPECT_EQ(h[0].text("detail"), sections + "; kept your own values: hsa_limits.family");
    EXPECT_EQ(h[0].text("version"), "old");
    // Running it again changes nothing, so a repeated clean-up adds no ids.
    EXPECT_TRUE(taxtables::reapply_code_owned(conn_).empty());
}

// The mark is a setting that after_schema clears only once the clean-up has succeeded. A failure
// undoes the work and leaves the mark, so the next start tries again.
TEST_F(Checks, StartUpCleansUpOnlyWhenAnUpgradeMarkedItAndKeepsTheMarkOnFailure) {
    // A folder that doesn't exist installs no shipped table, which leaves the clean-up as the only
    // step that can show in the results.
    const std::string none = path("no-shipped-tables");
    // A new database's first start-up takes the mark its schema set up.
    taxtables::after_schema(conn_, none);
    EXPECT_EQ(db::get_setting(conn_, db::TAX_TABLES_CLEANUP_DUE), "");
    auto shipped = insert_raw("bundled", stored_json::dumps(filled()));
    // Not marked: the program's sections stay.
    EXPECT_TRUE(taxtables::after_schema(conn_, none).empty());
    EXPECT_TRUE(raw(shipped).contains("tips"));

    db::set_setting(conn_, db::TAX_TABLES_CLEANUP_DUE, db::Value(std::string("1")));
    // Makes the clean-up's own UPDATE fail while other tables, the settings among them, can still
    // be written.
    conn_.execute("CREATE TRIGGER tt_frozen BEFORE UPDATE ON tax_tables "
                  "BEGIN SELECT RAISE(ABORT, 'tax tables broke'); END");
    // The mark and the trigger are committed first, so that undoing the failed clean-up can't take
    // them away too.
    conn_.commit();
    EXPECT_ANY_THROW(taxtables::after_schema(conn_, none));
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(db::get_setting(conn_, db::TAX_TABLES_CLEANUP_DUE), "1");
    EXPECT_TRUE(raw(shipped).contains("tips"));

    conn_.execute("DROP TRIGGER tt_frozen");
    conn_.commit();
    // The returned list names the step that was carried out; on the start after it the list is
    // empty again.
    EXPECT_EQ(taxtables::after_schema(conn_, none),
              std::vector<std::string>{"tax_tables.code_owned_sections"});
    EXPECT_FALSE(raw(shipped).contains("tips"));
    EXPECT_EQ(db::get_setting(conn_, db::TAX_TABLES_CLEANUP_DUE), "");
    EXPECT_TRUE(taxtables::after_schema(conn_, none).empty());
}

TEST_F(Checks, HistoryRowsOfDocumentsWithoutAVersion) {
    taxtables::log(conn_, "install", 7, json{{"year", 2026}});
    auto h = taxtables::history(conn_, 1).at(0);
    EXPECT_TRUE(h.is_null("version"));
    EXPECT_TRUE(h.is_null("effective_date"));
    EXPECT_EQ(h.text("detail"), "");
    EXPECT_TRUE(conn_.in_transaction()); // the caller commits
}

// Each candidate is matched by effective date, then by version. With 2026.1 active for January 1,
// 2026.1-local1 is newer and 2026.01 is older, not the same; a July 1 candidate has no counterpart
// and is new.
TEST_F(Checks, CandidatesAreComparedWithTheActiveTableOfTheirDate) {
    json installed = doc("2026.1");
    taxtables::apply_table(conn_, installed);
    auto candidate = [](const std::string& version, const std::string& date = "2026-01-01") {
        return doc(version, date);
    };
    json same = candidate("2026.1");
    // The state follows the version alone: a changed rate under the same version stays "same" and
    // shows only in the diff, as path, installed value and candidate value.
    same["fica"]["ss_rate"] = 0.063;
    json invalid = candidate("2026.9");
    invalid.erase("fica");
    json tables = json::array({same, candidate("2026.1-local1"), candidate("2026.01"),
                               candidate("2025.9"), candidate("2026.1", "2026-07-01"), invalid});
    json comp = taxtables::compare_to_installed(conn_, tables);
    std::vector<std::string> states;
    for (const auto& e : comp)
        states.push_back(e["state"].get<std::string>());
    EXPECT_EQ(states,
              (std::vector<std::string>{"same", "newer", "older", "older", "new", "invalid"}));
    EXPECT_EQ(comp[0]["installed_version"], "2026.1");
    EXPECT_EQ(comp[0]["diff"].dump(), R"([["fica.ss_rate",0.062,0.063]])");
    EXPECT_TRUE(comp[4]["installed_version"].is_null());
    EXPECT_TRUE(comp[4]["diff"].empty());
    EXPECT_TRUE(comp[5]["installed_version"].is_null());
    EXPECT_EQ(comp[5]["errors"][0], "Missing required section/key: fica");
}

TEST_F(Checks, TheUpdateCheckRecordsItsOutcomeForTheReminders) {
    json installed = doc("2026.1");
    taxtables::apply_table(conn_, installed);
    // A fixed install time before June 1 keeps the change reminder from depending on the day the
    // test runs.
    conn_.execute("UPDATE tax_tables SET installed_at='2026-01-02 10:00:00'");
    conn_.commit();
    const sys_days june10 = 2026y / June / 10;
    // The July 1 reminder shows from June 1; nothing was checked or installed since.
    EXPECT_EQ(codes(taxtables::notices(conn_, june10)), (std::vector<std::string>{"change_date"}));

    const std::string file = path("publisher.json");
    write_file(file,
               stored_json::dumps(json{{"tables", json::array({doc("2026.2"), doc("2026.1")})}}));
    // A check that could not be made must not be recorded, or it would silence the reminder to
    // check.
    EXPECT_THROW(taxtables::check_now(conn_, june10), UserError); // no address yet
    EXPECT_EQ(db::get_setting(conn_, "last_check"), "");
    db::set_setting(conn_, "update_url", "file://" + file);
    json comp = taxtables::check_now(conn_, june10);
    ASSERT_EQ(comp.size(), 2u);
    EXPECT_EQ(db::get_setting(conn_, "last_check"), "2026-06-10");
    // Only these four keys of each comparison are stored, without diffs. The text is compared
    // exactly, so spacing and key order count.
    EXPECT_EQ(
        db::get_setting(conn_, "remote_summary"),
        R"([{"year": 2026, "version": "2026.2", "effective_date": "2026-01-01", "state": "newer"}, )"
        R"({"year": 2026, "version": "2026.1", "effective_date": "2026-01-01", "state": "same"}])");
    // The check on June 10 falls inside the window that began on June 1, so change_date is gone;
    // remote_newer comes from the stored summary.
    json n = taxtables::notices(conn_, june10);
    ASSERT_EQ(codes(n), (std::vector<std::string>{"remote_newer"}));
    EXPECT_EQ(n[0]["message"],
              "A newer tax table is available from your update source: 2026 v2026.2.");

    // Snoozed, only critical reminders show; the Tax Tables page ignores the snooze.
    const sys_days next_year = 2027y / January / 5;
    taxtables::snooze(conn_, 7, next_year);
    EXPECT_EQ(db::get_setting(conn_, "snooze_until"), "2027-01-12");
    EXPECT_EQ(codes(taxtables::notices(conn_, next_year)),
              (std::vector<std::string>{"no_current_year"}));
    EXPECT_EQ(codes(taxtables::notices(conn_, next_year, true)),
              (std::vector<std::string>{"no_current_year", "change_date", "remote_newer"}));
    // The snooze ends on the stored day itself: January 5 plus 7 is January 12, and that day all
    // three reminders are back.
    EXPECT_EQ(taxtables::notices(conn_, 2027y / January / 12).size(), 3u);
}

TEST_F(Checks, TheSelfUpdateShowsTheKeptChangesNotice) {
    EXPECT_TRUE(autoupdate::notices(conn_).empty());
    // The notice is built from this setting alone: no table with id 4 is installed here.
    db::set_setting(conn_, "tt_kept_notice",
                    stored_json::dumps(json{{"table_id", 4},
                                            {"year", 2026},
                                            {"version", "2026.2"},
                                            {"kept", {"FUTA wage base (changed by you)"}},
                                            {"replaced", json::array()},
                                            {"dismissed", false}}));
    json n = autoupdate::notices(conn_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]["level"], "info");
    EXPECT_EQ(n[0]["code"], "kept_changes");
    EXPECT_EQ(n[0]["table_id"], 4);
    EXPECT_EQ(n[0]["message"], "Kept your changes on the new 2026 tax table (version 2026.2): "
                               "FUTA wage base (changed by you).");
}

} // namespace
