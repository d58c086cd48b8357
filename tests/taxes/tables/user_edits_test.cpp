// The user's own tax-table changes: the record worked out from two documents, and the carry-over
// onto a newer table (kept where the agency left the item alone, replaced where it changed it),
// with the histories and the kept-changes notice it leaves.
#include "taxes/tables/user_edits.hpp"

#include <gmock/gmock.h>

#include <functional>

#include "core/json_value.hpp"
#include "core/stored_json.hpp"
#include "store/audit.hpp"
#include "store_db.hpp"
#include "taxes/tables/local_versions.hpp"
#include "taxes/tables/store.hpp"

using namespace tw;
using json = nlohmann::ordered_json;
using taxtables::Path;

namespace {

// Record entries are looked up by the full path from the top of the document down, one name per
// level.
const Path WAGE_BASE = {"fica", "ss_wage_base"};

// Each merge takes the record so far, the document before the change and the document after it.
// The three documents are chained, so every call gets the previous call's record and result.
TEST(EditRecord, MergeKeepsTheFirstOfficialValueAndForgetsWhatWasSetBack) {
    json official = {{"year", 2026}, {"fica", {{"ss_wage_base", 184500}, {"ss_rate", 0.062}}}};
    json first = official;
    first["fica"]["ss_wage_base"] = 190000;
    first["city"] = {{"cities", {{"Testville", {{"resident", 0.01}}}}}};
    first["version"] = "ignored";
    // Three things differ from the official document, but the record has two entries: a changed
    // version is not counted as an edit.
    auto rec = taxtables::merge_edits({}, official, first);
    ASSERT_EQ(rec.size(), 2u);
    // The text comparison also fixes the key order (path, value, was) and the number's form: an
    // integer 190000 must not come back as 190000.0.
    EXPECT_EQ(rec.at(WAGE_BASE).dump(),
              R"({"path":["fica","ss_wage_base"],"value":190000,"was":184500})");
    // An item the official table never had carries no "was", which is how an addition differs from
    // a change.
    EXPECT_EQ(rec.at(Path{"city", "cities", "Testville", "resident"}).dump(),
              R"({"path":["city","cities","Testville","resident"],"value":0.01})");

    // A second change keeps the official value from before the first; an added city removed
    // again leaves no trace, and so do items set back to their official values.
    json second = first;
    second["fica"]["ss_wage_base"] = 200000.0;
    // This second edit exists so that the third document has a rate to set back as well.
    second["fica"]["ss_rate"] = 0.0625;
    second.erase("city");
    // The document before this change already holds 190000. Taking "was" from it would lose the
    // agency's 184500, so the earlier record has to supply that figure.
    auto rec2 = taxtables::merge_edits(rec, first, second);
    EXPECT_EQ(rec2.at(WAGE_BASE)["was"], 184500);
    EXPECT_EQ(rec2.at(WAGE_BASE)["value"], 200000.0);
    EXPECT_FALSE(rec2.count(Path{"city", "cities", "Testville", "resident"}));
    json third = second;
    // Written as 184500.0 against an official integer 184500, so being set back has to be judged
    // by numeric value, not by type or text.
    third["fica"]["ss_wage_base"] = 184500.0;
    third["fica"]["ss_rate"] = 0.062;
    auto rec3 = taxtables::merge_edits(rec2, second, third);
    EXPECT_TRUE(rec3.empty());

    // Removing an item records its official value and no value.
    json removed = official;
    // An entry with "was" but no "value" stands for a removal, and put_p acts on that same form in
    // the next test.
    removed["fica"].erase("ss_rate");
    auto rec4 = taxtables::merge_edits({}, official, removed);
    EXPECT_EQ(rec4.at(Path{"fica", "ss_rate"}).dump(),
              R"({"path":["fica","ss_rate"],"was":0.062})");
}

TEST(EditRecord, PathsReadWriteAndRemoveWithoutFailingOnOddShapes) {
    json d = {{"fica", json::array({1, 2})}, {"a", {{"b", 1}}}, {"empty", json::object()}};
    // The path runs into an array where an object is expected, and the lookup gives a null pointer
    // instead of throwing.
    EXPECT_EQ(taxtables::get_p(d, {"fica", "ss_rate"}), nullptr);
    EXPECT_EQ(*taxtables::get_p(d, {"a", "b"}), 1);
    // The entry decides what happens: with a "value" it is written, without one the item is
    // removed. Writing through the array replaces it with an object, so its 1 and 2 are gone.
    taxtables::put_p(d, {"fica", "ss_rate"}, {{"path", {"fica", "ss_rate"}}, {"value", 0.062}});
    EXPECT_EQ(d["fica"], json({{"ss_rate", 0.062}}));
    taxtables::put_p(d, {"x", "y"}, {{"path", {"x", "y"}}}); // removal under nothing: nothing
    EXPECT_FALSE(d.contains("x"));
    // Removing the last item leaves its parent behind as an empty object; the parent is not
    // pruned.
    taxtables::put_p(d, {"a", "b"}, {{"path", {"a", "b"}}, {"was", 1}});
    EXPECT_EQ(d["a"], json::object());
    auto leaves = taxtables::leaves(
        {{"version", "1"}, {"empty", json::object()}, {"n", {{"user_edits", 1}}}});
    // Only top-level names are left out; an empty record below the top is an item.
    EXPECT_EQ(leaves.size(), 2u);
    EXPECT_TRUE(leaves.count(Path{"n", "user_edits"}));
    EXPECT_TRUE(leaves.count(Path{"empty"}));
}

// Runs the carry-over through the database: apply an official table, edit it as the user would,
// apply a newer one, then look at what was saved.
class Carry : public tw::testing::TaxTableDb {
protected:
    using Change = std::function<void(json&)>;
    // Tables share one effective date unless a test passes another, so two versions of a year
    // compete for the same days. The document is local, so whatever apply_table does to it is
    // visible to a test only through the returned id.
    std::int64_t official(const std::string& version, const Change& change = {},
                          const std::string& date = "2026-01-01",
                          const std::string& origin = "file") {
        json t = doc(version, date);
        if (change)
            change(t);
        return taxtables::apply_table(conn_, t, origin);
    }
    // The base id must exist, since the lookup is dereferenced unchecked. The change is made to
    // the document as get_table gives it, not to the raw column.
    std::int64_t edit(std::int64_t base, const Change& change) {
        json t = taxtables::get_table(conn_, base)->at("data");
        change(t);
        return taxtables::manual_edit(conn_, base, t);
    }
    // Reads the saved column itself. Going through table_for_date would hide the difference
    // between what a row holds and what is supplied on reading.
    json stored(std::int64_t id) {
        return stored_json::loads(
            conn_.query_one("SELECT data FROM tax_tables WHERE id=?", {id})->text("data"));
    }
    // Takes the newest row of that action. With no row it returns a text that fails the
    // comparison, rather than dereferencing nothing.
    std::string last(const std::string& action) {
        auto r = conn_.query_one(
            "SELECT detail FROM tax_table_history WHERE action=? ORDER BY id DESC LIMIT 1",
            {action});
        return r ? r->text("detail") : "(none)";
    }
};

TEST_F(Carry, TheWageBaseChangeIsKeptOrGivesWayToTheAgency) {
    struct Case {
        const char* name;
        // A double, so the agency's figure reaches the change log as 187000.0, while the user's
        // integer stays 190000.
        double newer_official;
        double stored; // the newer table's stored wage base
        bool kept;
        const char* detail;
        const char* notice;
    } cases[] = {
        {"agency left it", 184500, 190000, true,
         "kept your changes: Social Security wage base (changed by you)",
         "Kept your changes on the new 2026 tax table (version 2026.2): Social Security wage "
         "base (changed by you)."},
        {"agency changed it", 187000, 187000, false,
         "kept your changes: none; the agency changed the same item, so its figure replaced "
         "yours: Social Security wage base (changed by you)",
         "Kept your changes on the new 2026 tax table (version 2026.2): none. The agency changed "
         "these items itself, so the official figures replaced yours: Social Security wage base "
         "(changed by you)."},
        {"agency took the user's figure", 190000, 190000, true,
         "kept your changes: Social Security wage base (changed by you)",
         "Kept your changes on the new 2026 tax table (version 2026.2): Social Security wage "
         "base (changed by you)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own base and edit, without tables from the case before. The history
        // and change log checks below read the newest row, so older rows there do no harm.
        conn_.execute("DELETE FROM tax_tables");
        conn_.commit();
        auto base = official("2026.1");
        edit(base, [](json& t) { t["fica"]["ss_wage_base"] = 190000; });
        auto newer =
            official("2026.2", [&](json& t) { t["fica"]["ss_wage_base"] = c.newer_official; });
        json data = stored(newer);
        EXPECT_EQ(data["fica"]["ss_wage_base"].get<double>(), c.stored);
        if (c.kept) {
            // Must stop the test here: indexing a missing key on this non-const document would
            // insert a null.
            ASSERT_TRUE(data.contains("user_edits"));
            // "was" stays 184500 even in the case where the agency's new figure is itself 190000.
            EXPECT_EQ(data["user_edits"].dump(),
                      R"([{"path":["fica","ss_wage_base"],"value":190000,"was":184500}])");
        } else {
            EXPECT_FALSE(data.contains("user_edits"));
        }
        EXPECT_EQ(last("kept"), c.detail);
        // A notice is left even when nothing was kept, because the user still has to learn that a
        // figure was replaced.
        auto n = taxtables::kept_notice(conn_);
        ASSERT_TRUE(n);
        EXPECT_EQ((*n)["table_id"], newer);
        EXPECT_EQ(taxtables::kept_notice_text(*n), c.notice);
        auto row = conn_.query_one("SELECT * FROM change_log WHERE kind='taxtable' AND "
                                   "entity='tax_table' ORDER BY id DESC LIMIT 1");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->integer("entity_id"), newer);
        EXPECT_EQ(row->text("field"), "fica.ss_wage_base");
        // The logged direction depends on the outcome. A kept change reads from official to user
        // (184500 to 190000), a replaced one from user to official (190000 to 187000.0).
        if (c.kept) {
            EXPECT_EQ(row->text("old_value"), "184500");
            EXPECT_EQ(row->text("new_value"), "190000");
            EXPECT_EQ(row->text("note"),
                      "Your change kept on the newer 2026 tax table (version 2026.2)");
        } else {
            EXPECT_EQ(row->text("old_value"), "190000");
            EXPECT_EQ(row->text("new_value"), "187000.0");
            EXPECT_THAT(row->text("note"),
                        ::testing::HasSubstr("the agency changed the same item"));
        }
    }
}

TEST_F(Carry, CitiesRemovalsBracketsAndANewYear) {
    auto base = official("2026.1");
    edit(base, [](json& t) {
        // Two items in the record, resident and nonresident, yet the history text names the city
        // once.
        t["city"]["cities"]["Testville"] = {{"resident", 0.01}, {"nonresident", 0.005}};
        t["city"]["cities"]["Detroit"].erase("exemption");
        // A list counts as one item: changing one number in one row records the whole "single"
        // list. The agency's edit to "married_jointly" below is therefore a different item and no
        // conflict.
        t["federal"]["brackets"]["standard"]["single"][1][0] = 7600;
    });
    // The newer table changes Detroit's exemption, and a bracket row of another status only.
    auto newer = official("2026.2", [](json& t) {
        // The user removed this item and the agency changed it, so the agency wins and the
        // exemption comes back as 700.
        t["city"]["cities"]["Detroit"]["exemption"] = 700;
        t["federal"]["brackets"]["standard"]["married_jointly"][1][1] = 1;
    });
    json data = stored(newer);
    EXPECT_TRUE(json_value::equal(data["city"]["cities"]["Testville"],
                                  json({{"resident", 0.01}, {"nonresident", 0.005}})));
    EXPECT_EQ(data["city"]["cities"]["Detroit"]["exemption"], 700);
    EXPECT_EQ(data["federal"]["brackets"]["standard"]["single"][1][0], 7600);
    EXPECT_EQ(last("kept"),
              "kept your changes: Testville city tax (added by you), federal.brackets.standard."
              "single (changed by you); the agency changed the same item, so its figure "
              "replaced yours: Detroit city tax (removed by you)");

    // The first table of the next year takes last year's record; the agency's new wage base
    // does not touch it.
    json next = doc("2027.1", "2027-01-01");
    next["fica"]["ss_wage_base"] = 190800;
    // An incoming document may bring a record of its own. It must not count as the user's: ss_rate
    // stays 0.062, not 0.07.
    next["user_edits"] = json::array({{{"path", {"fica", "ss_rate"}}, {"value", 0.07}}});
    taxtables::apply_table(conn_, next);
    // The document passed in is updated in place. Four edits were made, but Detroit's removal gave
    // way in 2026.2, leaving Testville's two rates and the bracket list.
    EXPECT_EQ(next["user_edits"].size(), 3u); // its own record dropped, last year's three kept
    EXPECT_EQ(next["fica"]["ss_rate"], 0.062);
    EXPECT_EQ(next["city"]["cities"]["Testville"]["resident"], 0.01);
    EXPECT_EQ(taxtables::table_for_date(conn_, "2027-03-01").data["fica"]["ss_wage_base"], 190800);
}

TEST_F(Carry, AChangeInsideAProgramOwnedSectionSurvivesAShippedTable) {
    auto base = official("2026.1", {}, "2026-01-01", "bundled");
    auto mine = edit(base, [](json& t) { t["retirement_limits"]["elective_deferral"] = 25000; });
    // Only the changed limit is saved, not its whole section. The other limits, such as
    // catchup_50, appear when the table is read by date.
    EXPECT_EQ(stored(mine)["retirement_limits"], json({{"elective_deferral", 25000}}));
    auto shipped = official("2026.2", {}, "2026-01-01", "bundled");
    EXPECT_EQ(stored(shipped)["retirement_limits"], json({{"elective_deferral", 25000}}));
    EXPECT_FALSE(stored(shipped).contains("hsa_limits"));
    auto rec = taxtables::table_for_date(conn_, "2026-05-01");
    // Both tables start on the same day, and the one applied later is the one in force.
    EXPECT_EQ(rec.id, shipped);
    EXPECT_EQ(rec.data["retirement_limits"]["elective_deferral"], 25000);
    EXPECT_EQ(rec.data["retirement_limits"]["catchup_50"], 8000);
}

TEST_F(Carry, TheNoticeReadsNothingFromEmptyDismissedOrDamagedSettings) {
    EXPECT_FALSE(taxtables::kept_notice(conn_));
    auto base = official("2026.1");
    edit(base, [](json& t) { t["futa"]["wage_base"] = 9000; });
    official("2026.2");
    ASSERT_TRUE(taxtables::kept_notice(conn_));
    EXPECT_EQ(taxtables::kept_notice_text(*taxtables::kept_notice(conn_)),
              "Kept your changes on the new 2026 tax table (version 2026.2): FUTA wage base "
              "(changed by you).");
    taxtables::dismiss_kept_notice(conn_);
    EXPECT_FALSE(taxtables::kept_notice(conn_));
    std::string dismissed = db::get_setting(conn_, "tt_kept_notice");
    taxtables::dismiss_kept_notice(conn_);
    // Dismissing twice must leave the setting exactly as the first dismissal wrote it.
    EXPECT_EQ(db::get_setting(conn_, "tt_kept_notice"), dismissed);
    // A carry-over with nothing to carry leaves the notice as it was.
    conn_.execute("DELETE FROM tax_tables");
    // With every table gone there is no earlier record, so 2026.3 has nothing to carry.
    conn_.commit();
    official("2026.3");
    EXPECT_EQ(db::get_setting(conn_, "tt_kept_notice"), dismissed);
    // A value that does not parse counts as no notice instead of raising an error.
    db::set_setting(conn_, "tt_kept_notice", std::string("{not json"));
    EXPECT_FALSE(taxtables::kept_notice(conn_));
}

} // namespace
