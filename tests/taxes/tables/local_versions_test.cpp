// Hand-edited local versions: their names and numbers per effective date, what they store, and
// the record of the user's changes they carry.
#include "taxes/tables/local_versions.hpp"

#include <gmock/gmock.h>

#include "core/errors.hpp"
#include "core/stored_json.hpp"
#include "store_db.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/user_edits.hpp"

using namespace tw;
using json = nlohmann::ordered_json;

namespace {

// Only one trailing "-local" with digits after it is cut off. Without digits ("2026.1-local") or
// without the hyphen ("local3") the name is its own root, and of two suffixes only the last goes,
// so "2026.1-local1-local2" gives "2026.1-local1".
TEST(LocalVersions, RootVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026.1", "2026.1"},
        {"2026.1-local1", "2026.1"},
        {"2026.1-local12", "2026.1"},
        {"2026.1-local", "2026.1-local"},
        {"2026.1-local1-local2", "2026.1-local1"},
        {"local3", "local3"},
        {"-local3", ""},
    };
    for (const auto& [version, root] : cases)
        EXPECT_EQ(taxtables::root_version(version), root) << version;
}

// Fixture whose helpers build chains of tables: official() installs a base, edit() derives a local
// version from any row, and version() and record() read back what was stored.
class Local : public tw::testing::TaxTableDb {
protected:
    // The same version name may be installed under two effective dates, giving two rows, so tests
    // tell tables apart by the returned id.
    std::int64_t official(const std::string& version, const std::string& date = "2026-01-01") {
        json t = doc(version, date);
        return taxtables::apply_table(conn_, t);
    }
    // Starts from the data as get_table hands it out, so an edit of an edit carries the earlier
    // changes along. The wage base goes in as a double, which is why records made here print
    // 195000.0 and not 195000.
    std::int64_t edit(std::int64_t base, double wage_base) {
        json t = taxtables::get_table(conn_, base)->at("data");
        t["fica"]["ss_wage_base"] = wage_base;
        return taxtables::manual_edit(conn_, base, t, "1 value(s) changed");
    }
    std::string version(std::int64_t id) {
        return conn_.query_one("SELECT version FROM tax_tables WHERE id=?", {id})->text("version");
    }
    // Drops the keys of user_edits and keeps only the entries, so a test can compare the whole
    // record as one JSON text. A table without changes gives an empty array.
    json record(std::int64_t id) {
        json out = json::array();
        for (const auto& [path, entry] :
             taxtables::user_edits(conn_, *taxtables::get_table(conn_, id)))
            out.push_back(entry);
        return out;
    }
};

TEST_F(Local, NamesCountPerEffectiveDateAndNeverGrowTwoSuffixes) {
    auto v = official("2026.1");
    auto jul = official("2026.1", "2026-07-01");
    auto l1 = edit(v, 190000);
    EXPECT_EQ(version(l1), "2026.1-local1");
    auto l2 = edit(l1, 191000);
    EXPECT_EQ(version(l2), "2026.1-local2");
    EXPECT_EQ(version(edit(jul, 190000)), "2026.1-local1"); // its own count
    // Rolling back from l2 to l1 does not free the number 2: the next edit of l1 becomes local3,
    // so a name is not used twice for one date.
    EXPECT_EQ(taxtables::rollback(conn_, l2), l1);
    auto l3 = edit(l1, 192000);
    EXPECT_EQ(version(l3), "2026.1-local3");
    // A new official version under the same date does not restart the count. Three local versions
    // exist for 2026-01-01, so the edit of 2026.2 is local4.
    auto w = official("2026.2");
    EXPECT_EQ(version(edit(w, 190000)), "2026.2-local4");

    auto h = taxtables::history(conn_, 1).at(0);
    // The detail names the table that was active when the edit was stored, here 2026.2, followed
    // by the note given to manual_edit.
    EXPECT_EQ(h.text("detail"), "manual; replaced 2026.2 1 value(s) changed");
    auto row = conn_.query_one("SELECT * FROM tax_tables WHERE id=?", {l1});
    EXPECT_EQ(row->text("origin"), "manual");
    EXPECT_EQ(row->text("effective_date"), "2026-01-01");
    EXPECT_EQ(row->text("status"), "superseded");
}

TEST_F(Local, TheStoredCopyKeepsTheBaseYearAndDateAndTheRecordOfChanges) {
    auto base = official("2026.1");
    json t = taxtables::get_table(conn_, base)->at("data");
    // The year, the date and the "user_edits" text set here must not reach the stored copy. The
    // first two come from the base row, and the record is worked out from the figures that differ.
    t["year"] = 2030;
    t["effective_date"] = "2030-01-01";
    t["fica"]["ss_wage_base"] = 190000;
    t["user_edits"] = "not mine";
    auto l1 = taxtables::manual_edit(conn_, base, t);
    auto got = taxtables::get_table(conn_, l1);
    EXPECT_EQ((*got)["year"], 2026);
    EXPECT_EQ((*got)["effective_date"], "2026-01-01");
    // Without a note, the detail ends in the default text "manual edit".
    EXPECT_EQ(taxtables::history(conn_, 1).at(0).text("detail"),
              "manual; replaced 2026.1 manual edit");
    // The record has one entry for the wage base, with the official 184500 as "was". The attempted
    // year and date changes leave no entry.
    EXPECT_EQ(record(l1).dump(),
              R"([{"path":["fica","ss_wage_base"],"value":190000,"was":184500}])");
    // The program's unchanged figures are not stored with it.
    auto raw = stored_json::loads(
        conn_.query_one("SELECT data FROM tax_tables WHERE id=?", {l1})->text("data"));
    EXPECT_FALSE(raw.contains("tips"));

    // A second change keeps the official value; setting it back ends the record; saving
    // without a change stores a new version with the same record.
    auto l2 = edit(l1, 195000);
    // "was" stays at the official 184500 and does not become 190000, the value the first edit had
    // stored. Otherwise setting the figure back could not be recognised.
    EXPECT_EQ(record(l2).dump(),
              R"([{"path":["fica","ss_wage_base"],"value":195000.0,"was":184500}])");
    auto l3 = edit(l2, 195000);
    EXPECT_EQ(version(l3), "2026.1-local3");
    EXPECT_EQ(record(l3), record(l2));
    // The double 184500 equals the official integer 184500, so the figure counts as unchanged, and
    // the stored data then has no "user_edits" key at all.
    auto l4 = edit(l3, 184500);
    EXPECT_EQ(record(l4), json::array());
    EXPECT_FALSE(stored_json::loads(
                     conn_.query_one("SELECT data FROM tax_tables WHERE id=?", {l4})->text("data"))
                     .contains("user_edits"));

    // A record-less hand edit is worked out against the table it came from.
    conn_.execute("UPDATE tax_tables SET data=? WHERE id=?", {stored_json::dumps([&] {
                                                                  // raw was read from l1 before the later edits, so
                                                                  // this puts back l1's own data with nothing but the
                                                                  // record missing.
                                                                  json d = raw;
                                                                  d.erase("user_edits");
                                                                  return d;
                                                              }()),
                                                              l1});
    conn_.commit();
    EXPECT_EQ(record(l1).dump(),
              R"([{"path":["fica","ss_wage_base"],"value":190000,"was":184500}])");
}

TEST_F(Local, AnInvalidEditStoresNothingAndUsesNoNumber) {
    auto base = official("2026.1");
    json t = taxtables::get_table(conn_, base)->at("data");
    // Taken as a fraction, 6.2 would be a rate of 620 percent, so manual_edit refuses the table.
    t["fica"]["ss_rate"] = 6.2;
    EXPECT_THROW(taxtables::manual_edit(conn_, base, t), UserError);
    EXPECT_EQ(taxtables::list_tables(conn_).size(), 1u);
    EXPECT_EQ(status(base), "active");
    EXPECT_THROW(taxtables::manual_edit(conn_, 999, t), UserError);
    // A fresh copy is needed because t still holds the refused rate. Its name, local1, shows that
    // the failed attempts took no number, and that an edit without changes is accepted.
    json ok = taxtables::get_table(conn_, base)->at("data");
    EXPECT_EQ(version(taxtables::manual_edit(conn_, base, ok)), "2026.1-local1");
}

} // namespace
