// Column choices of earlier-pay files kept by name: saved by normalised column name, listed,
// the best fitting one picked, applied to a later file, overwritten and deleted.
#include "files/prior_import.hpp"

#include <gtest/gtest.h>

#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

#include <chrono>
#include <thread>

namespace tw::prior_import {
namespace {

// Columns are pairs of normalised column name and field key. The id is 0 and the layout empty,
// since the tests that use this helper look only at the columns and the name.
SavedMap saved(std::vector<std::pair<std::string, std::string>> columns, std::string name = "x") {
    return {0, std::move(name), std::move(columns), ""};
}

// ---- without the database ----

TEST(PriorImportSavedChoice, AppliedByNameInAnyOrder) {
    // The saved side is already normalised and the header is not: "GROSS-WAGES" becomes "gross
    // wages" and "check_date" becomes "check date" before they are compared. The result is keyed
    // by position in the new header, so "Hours" at 2, which was never saved, gets no entry.
    const SavedMap m = saved({{"check date", "pay_date"}, {"gross wages", "gross"}});
    const std::vector<std::string> header{"GROSS-WAGES", "check_date", "Hours"};
    EXPECT_EQ(apply_saved(m, header), (Mapping{{0, "gross"}, {1, "pay_date"}}));
    EXPECT_TRUE(best_saved({m}, header).has_value());
}

TEST(PriorImportSavedChoice, MissingNamesAndUnknownFieldsAreDropped) {
    const SavedMap m = saved({{"check date", "pay_date"},
                              {"gross wages", "gross"},
                              {"net pay", "net"},
                              {"bonus", "no_such_field"}});
    const std::vector<std::string> header{"Check Date", "Net Pay", "Bonus"};
    // "gross wages" has no cell in this header and "no_such_field" is no field key, so two of the
    // four saved pairs are left.
    EXPECT_EQ(apply_saved(m, header), (Mapping{{0, "pay_date"}, {1, "net"}}));
    // Picking is stricter than applying: the same choice that apply_saved can still use in part is
    // not offered when only this much of it fits.
    EXPECT_FALSE(best_saved({m}, header).has_value());
}

TEST(PriorImportSavedChoice, RepeatedHeaderNameGoesToTheLast) {
    const SavedMap m = saved({{"pay date", "pay_date"}});
    // Cells 0 and 2 both normalise to "pay date". The later position wins and the field is given
    // out once, not to both columns.
    EXPECT_EQ(apply_saved(m, {"Pay Date", "Gross", "PAY-DATE"}), (Mapping{{2, "pay_date"}}));
}

TEST(PriorImportSavedChoice, BestFit) {
    const SavedMap three = saved({{"a", "gross"}, {"b", "fit"}, {"c", "ss"}}, "three");
    const SavedMap five =
        saved({{"a", "gross"}, {"b", "fit"}, {"c", "ss"}, {"d", "medicare"}, {"e", "net"}}, "five");
    const SavedMap four_b =
        saved({{"a", "gross"}, {"b", "fit"}, {"c", "ss"}, {"d", "medicare"}}, "Payroll B");
    const SavedMap four_a =
        saved({{"b", "fit"}, {"c", "ss"}, {"d", "medicare"}, {"e", "net"}}, "payroll a");
    const SavedMap empty = saved({}, "empty");
    const std::vector<std::string> header{"A", "B", "C", "D", "E", "F"};
    // Both choices fit this header in full, so the number of matched names decides: five beats
    // three, although it comes second in the list.
    EXPECT_EQ(best_saved({three, five}, header)->name, "five");
    // Two choices match four names each. "Payroll B" wins the tie; comparing the names without
    // regard to case would have put "payroll a" first.
    EXPECT_EQ(best_saved({empty, four_b, four_a, three}, header)->name, "Payroll B");
    EXPECT_FALSE(best_saved({empty}, header).has_value());
    EXPECT_FALSE(best_saved({}, header).has_value());
    // Two of five saved names are too few, even though every cell of the header is matched.
    EXPECT_FALSE(best_saved({five}, {"A", "B"}).has_value());
    // Blank and punctuation headers name nothing.
    EXPECT_FALSE(best_saved({saved({{"", "gross"}})}, {"#", "---"}).has_value());
    // "#" and "---" both normalise to empty text. A saved empty name must not match them, or every
    // untitled column would be a candidate for gross.
    EXPECT_TRUE(apply_saved(saved({{"", "gross"}}), {"#", "---"}).empty());
}

// The name is trimmed of white space of every script first, then cut to 60 characters (not
// bytes); white space alone is no name.
TEST(PriorImportSavedChoice, NameTrimmedThenCut) {
    // This letter takes two bytes in UTF-8, so sixty of them are 120 bytes. A cut that counted
    // bytes would keep only thirty letters.
    const std::string e_acute = "\u00e9";
    std::string sixty;
    for (int i = 0; i < 60; ++i)
        sixty += e_acute;
    const std::string sixty_one = sixty + e_acute;
    // The row with " tail" shows the order of the steps: trimming leaves 59 letters, a space and
    // "tail", the cut then keeps the space as the 60th character, and there is no second trim.
    // U+00A0, U+3000 and U+2003 are spaces outside ASCII that a plain ASCII trim would leave in
    // place.
    const struct {
        std::string typed, kept;
    } cases[] = {
        {"  Old export  ", "Old export"},
        {"\u00a0Old export\u00a0", "Old export"},
        {"\u3000\tOld export\n", "Old export"},
        {std::string(75, 'n'), std::string(60, 'n')},
        {"  " + std::string(59, 'n') + " tail  ", std::string(59, 'n') + " "},
        {sixty_one, sixty},
        {"", ""},
        {" \t\r\n", ""},
        {"\u00a0\u2003", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map_name(c.typed), c.kept) << c.typed;
}

// ---- stored ----

class PriorImportSaved : public tw::testing::EncryptedDb {
protected:
    // The base set-up has to run first because conn_ is used right after it. The commit makes both
    // companies visible to the second connection that the last test opens.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Main Street Bakery')");
        conn_.execute("INSERT INTO companies (id, name) VALUES (2, 'Other Shop')");
        conn_.commit();
    }
    // Gives the raw stored text, so a test can check what was written without going through
    // saved_maps. The row must exist, as the result is dereferenced unchecked.
    std::string settings(std::int64_t id) {
        return conn_.query_one("SELECT settings FROM import_mappings WHERE id=?", {id})
            ->text("settings");
    }
    // Counts over all companies and kinds, so an unwanted extra row shows up wherever it lands.
    std::int64_t rows() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM import_mappings")->integer("n");
    }
};

TEST_F(PriorImportSaved, SettingsTextByColumnName) {
    const std::int64_t id = save_map(conn_, 1, "Old export", {"Emp No.", "CHKDATE", "Net Pay"},
                                     {{0, "emp_number"}, {1, "pay_date"}, {2, "net"}}, "paycheck");
    // No transaction is left open when save_map returns, so the caller has nothing to commit.
    EXPECT_FALSE(conn_.in_transaction());
    // The text is compared exactly, spacing included. The names follow the order of the columns,
    // not the alphabet, and "Emp No." is stored as "emp no".
    EXPECT_EQ(settings(id), "{\"columns\": {\"emp no\": \"emp_number\", \"chkdate\": \"pay_date\", "
                            "\"net pay\": \"net\"}, \"layout\": \"paycheck\"}");
    const auto maps = saved_maps(conn_, 1);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].id, id);
    EXPECT_EQ(maps[0].name, "Old export");
    EXPECT_EQ(maps[0].layout, "paycheck");
    EXPECT_EQ(maps[0].columns,
              (std::vector<std::pair<std::string, std::string>>{
                  {"emp no", "emp_number"}, {"chkdate", "pay_date"}, {"net pay", "net"}}));
    // The round trip: a later export with its columns moved and one more.
    EXPECT_EQ(apply_saved(*best_saved(maps, {"Net  Pay", "Hours", "emp-no", "ChkDate"}),
                          {"Net  Pay", "Hours", "emp-no", "ChkDate"}),
              (Mapping{{0, "net"}, {2, "emp_number"}, {3, "pay_date"}}));
}

TEST_F(PriorImportSaved, RepeatedAndBlankColumnNames) {
    // Columns 0 and 2 share the name "pay date", so the later one's check_no replaces pay_date.
    // Column 1 normalises to nothing and its gross is dropped.
    const std::int64_t id = save_map(conn_, 1, "Twice", {"Pay Date", "#", "PAY-DATE"},
                                     {{0, "pay_date"}, {1, "gross"}, {2, "check_no"}}, "paycheck");
    EXPECT_EQ(settings(id),
              "{\"columns\": {\"pay date\": \"check_no\"}, \"layout\": \"paycheck\"}");
    // A choice without one usable column name is still saved, with an empty set of columns and its
    // layout.
    const std::int64_t none = save_map(conn_, 1, "Blank", {"#", "---"}, {{0, "gross"}}, "ytd");
    EXPECT_EQ(settings(none), "{\"columns\": {}, \"layout\": \"ytd\"}");
    for (const SavedMap& m : saved_maps(conn_, 1)) {
        if (m.id == none) {
            EXPECT_TRUE(m.columns.empty());
        }
    }
}

TEST_F(PriorImportSaved, NamesTrimmedCutAndMatchedWithoutCase) {
    const std::int64_t id = save_map(conn_, 1, "  Old export  ", {"Gross"}, {{0, "gross"}}, "ytd");
    EXPECT_EQ(saved_maps(conn_, 1)[0].name, "Old export");
    // updated_at stays null on the first save and is filled only when the row is overwritten.
    EXPECT_TRUE(conn_.query_one("SELECT updated_at FROM import_mappings WHERE id=?", {id})
                    ->is_null("updated_at"));
    const std::string created =
        conn_.query_one("SELECT created_at FROM import_mappings WHERE id=?", {id})
            ->text("created_at");

    // The look-up ignores case and finds the first row. Its settings are replaced whole, not
    // merged, so "gross" is gone afterwards, while the first spelling of the name and created_at
    // are kept.
    EXPECT_EQ(save_map(conn_, 1, "OLD EXPORT", {"Net"}, {{0, "net"}}, "paycheck"), id);
    EXPECT_EQ(rows(), 1);
    const auto row = conn_.query_one(
        "SELECT name, created_at, updated_at FROM import_mappings WHERE id=?", {id});
    EXPECT_EQ(row->text("name"), "Old export");
    EXPECT_EQ(row->text("created_at"), created);
    EXPECT_FALSE(row->is_null("updated_at"));
    EXPECT_EQ(settings(id), "{\"columns\": {\"net\": \"net\"}, \"layout\": \"paycheck\"}");

    // Another company keeps its own choice of the same name.
    EXPECT_NE(save_map(conn_, 2, "Old export", {"Gross"}, {{0, "gross"}}, "ytd"), id);
    EXPECT_EQ(rows(), 2);

    const std::string long_name = "  " + std::string(59, 'n') + " tail of the name" + "  ";
    const std::int64_t cut = save_map(conn_, 1, long_name, {"Gross"}, {{0, "gross"}}, "ytd");
    const std::string stored =
        conn_.query_one("SELECT name FROM import_mappings WHERE id=?", {cut})->text("name");
    EXPECT_EQ(stored, std::string(59, 'n') + " "); // the 60th character is the space
}

TEST_F(PriorImportSaved, ListedByNameInByteOrder) {
    save_map(conn_, 1, "alpha", {"A"}, {{0, "gross"}}, "ytd");
    save_map(conn_, 1, "Zeta", {"A"}, {{0, "gross"}}, "ytd");
    save_map(conn_, 1, "Beta", {"A"}, {{0, "gross"}}, "ytd");
    save_map(conn_, 2, "Other", {"A"}, {{0, "gross"}}, "ytd");
    std::vector<std::string> names;
    for (const SavedMap& m : saved_maps(conn_, 1))
        names.push_back(m.name);
    // Capitals have lower byte values than small letters, so "Zeta" comes before "alpha". Company
    // 2's row is not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
}

TEST_F(PriorImportSaved, UnreadableSettingsListedEmpty) {
    // The rows are inserted directly to get settings save_map would not write: text that is no
    // JSON, NULL, a list at the top, and an object whose members have the wrong types.
    conn_.execute("INSERT INTO import_mappings (company_id, kind, name, settings) VALUES "
                  "(1, 'prior', 'a broken', 'not json'), (1, 'prior', 'b null', NULL), "
                  "(1, 'prior', 'c list', '[1, 2]'), "
                  "(1, 'prior', 'd odd', '{\"columns\": [\"gross\"], \"layout\": 7}'), "
                  "(1, 'other', 'e other kind', '{}')");
    conn_.commit();
    const auto maps = saved_maps(conn_, 1);
    // Four of the five rows: bad settings do not hide a row or raise an error, but a row of
    // another kind is left out.
    ASSERT_EQ(maps.size(), 4u);
    for (const SavedMap& m : maps) {
        EXPECT_TRUE(m.columns.empty()) << m.name;
        EXPECT_EQ(m.layout, "") << m.name;
    }
    EXPECT_FALSE(best_saved(maps, {"gross"}).has_value());
}

TEST_F(PriorImportSaved, DeleteOnlyTheCompanysOwn) {
    const std::int64_t mine = save_map(conn_, 1, "Mine", {"A"}, {{0, "gross"}}, "ytd");
    const std::int64_t theirs = save_map(conn_, 2, "Theirs", {"A"}, {{0, "gross"}}, "ytd");
    // The id exists but belongs to company 2, so the id alone is not enough to delete a row.
    EXPECT_FALSE(delete_map(conn_, 1, theirs));
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(delete_map(conn_, 1, mine));
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(delete_map(conn_, 1, mine)); // already gone: no error, and nothing removed
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(saved_maps(conn_, 2).size(), 1u);
}

// Another request saving the same name at the same moment: the look-up waits for its write, so
// the name still has one row.
TEST_F(PriorImportSaved, SameNameSavedAtOnceKeepsOneRow) {
    std::int64_t second = 0;
    {
        db::Transaction tx(conn_);
        tx.execute("INSERT INTO import_mappings (company_id, kind, name, settings) VALUES "
                   "(1, 'prior', 'Old export', '{}')");
        // The thread needs a connection of its own, because one connection would not have to wait
        // for its own write.
        tw::testing::TestThread other([&] {
            db::Connection conn = db::connect(db_path_, tw::testing::TEST_DB_KEY);
            second = save_map(conn, 1, "OLD EXPORT", {"Gross"}, {{0, "gross"}}, "ytd");
            conn.close();
        });
        // The pause gives the other thread time to reach its look-up while the insert above is
        // still uncommitted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The commit has to come before the join: the other thread waits for this write, so
        // joining first would leave each waiting for the other.
        tx.commit();
        other.join();
    }
    EXPECT_EQ(rows(), 1);
    // The waiting save took over the row inserted here and replaced its "{}". Reading second is
    // sound because the thread has been joined.
    EXPECT_EQ(second, conn_.query_one("SELECT id FROM import_mappings")->integer("id"));
    EXPECT_EQ(settings(second), "{\"columns\": {\"gross\": \"gross\"}, \"layout\": \"ytd\"}");
}

} // namespace
} // namespace tw::prior_import
