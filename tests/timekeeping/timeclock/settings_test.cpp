/*
 * Checks how a company's nine time-clock settings are read from a form, validated, stored and
 * logged, using an encrypted test database. Most cases post form fields to save_settings, then
 * compare the returned errors and the values the company holds afterwards. Companies start from
 * values that differ from the defaults in every column, so a refused save and a save of defaults
 * can't look alike. Separate tests cover the notices for values already stored and the warnings
 * for values about to be saved. The rest follow the change_log rows a save leaves, including when
 * the log can't be written and when two connections save at once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/timeclock/settings.hpp"

namespace tc = tw::timeclock;

namespace {

// The sentences are written out in full instead of being built from the setting's label, so a
// change to any word a user sees fails a test.
const std::string NUMBER_ROUND = "Round punches to the nearest (minutes) must be a number.";
const std::string RANGE_BREAK = "Unpaid break to deduct (minutes) must be from 0 to 120.";
const std::string WHOLE_BREAK = "Unpaid break to deduct (minutes) must be a whole number.";
const std::string RANGE_HIGH_DAY = "Flag days over (hours) must be from 1 to 24.";
const std::string RANGE_OT_WEEK = "Flag overtime over (hours per workweek) must be from 1 to 168.";

// The nine columns in the form's order.
const char* const COLUMNS = "tc_round_minutes, tc_break_minutes, tc_break_after_hours, "
                            "tc_max_shift_hours, tc_high_day_hours, tc_low_day_hours, "
                            "tc_ot_week_hours, tc_high_week_hours, tc_low_week_pct";

using Saved = std::vector<double>;
// Positions matter: index 0 is rounding, 1 the break, 4 the long day and 8 the weekly percentage.
// The calls to with() below rely on them.
const Saved DEFAULTS = {0, 0, 6, 14, 12, 1, 40, 50, 50};
// What a company holds before a save, so a save that writes nothing is told from one that
// writes the defaults.
const Saved BEFORE = {15, 30, 5, 13, 11, 2, 41, 51, 49};

class ClockSettings : public tw::testing::EncryptedDb {
protected:
    // Creates a company holding the values of BEFORE. The two lists must be changed together, or
    // refused saves will seem to have altered something.
    std::int64_t company() {
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        conn_.execute("UPDATE companies SET tc_round_minutes=15, tc_break_minutes=30, "
                      "tc_break_after_hours=5, tc_max_shift_hours=13, tc_high_day_hours=11, "
                      "tc_low_day_hours=2, tc_ot_week_hours=41, tc_high_week_hours=51, "
                      "tc_low_week_pct=49");
        conn_.commit();
        // Takes the first company found, so the table must hold no other one when this runs. A
        // test that needs a second company has to delete the first, as the loop over the save
        // cases does.
        return conn_.query_one("SELECT id FROM companies")->integer("id");
    }
    // Returns the stored values in the order of tc::SETTINGS, looked up by key. The comparisons
    // with DEFAULTS and BEFORE hold only while that order is the form's order. Everything is read
    // as a real number, so this can't tell a stored 30 from 30.0.
    Saved saved(std::int64_t co) {
        const auto row =
            conn_.query_one(std::string("SELECT ") + COLUMNS + " FROM companies WHERE id=?", {co});
        Saved out;
        for (const auto& s : tc::SETTINGS)
            out.push_back(row->real(s.key));
        return out;
    }
    // Returns the row by value, so the caller can keep it and pass its address to
    // settings_notices.
    tw::db::Row company_row(std::int64_t co) {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co});
    }
};

struct SaveCase {
    const char* what;
    tc::FormFields form;
    // The order counts, since the whole list is compared at once.
    std::vector<std::pair<std::string, std::string>> errors; // field, sentence
    Saved saved;                                             // what the company holds afterwards
};

// Takes the list by value, so the shared constants stay as they are and only the copy changes.
Saved with(Saved base, std::size_t i, double v) {
    base[i] = v;
    return base;
}

// A form is saved whole or not at all: one wrong field leaves all nine columns as they were. A
// field that is blank or left out means its default, not the value already stored, so posting only
// a break of 30 also sets the other eight back to their defaults.
TEST_F(ClockSettings, SaveTakesAllNineOrNone) {
    // Faults in reading a field or in its range come first, in the form's order; the refusals of a
    // break from 1 to 29 and of an unlisted rounding follow, break before rounding. So round 7
    // with break 20 reports the break first, while round abc with break 15 reports the rounding
    // first. A field yields one error at most: a break of 121 gets the range sentence only.
    // Fractions are tested before any conversion, as 30.5 cut to 30 would slip through as a valid
    // break.
    const std::vector<SaveCase> cases = {
        {"all blank", {}, {}, DEFAULTS},
        {"blanks and spaces",
         {{"tc_round_minutes", "  "}, {"tc_low_week_pct", "\xC2\xA0"}},
         {},
         DEFAULTS},
        {"break 15",
         {{"tc_break_minutes", "15"}},
         {{"tc_break_minutes", tc::BREAK_REFUSED}},
         BEFORE},
        {"break 29.9 is not cut to 29",
         {{"tc_break_minutes", "29.9"}},
         {{"tc_break_minutes", WHOLE_BREAK}},
         BEFORE},
        {"break 30.5 is not cut to 30",
         {{"tc_break_minutes", "30.5"}},
         {{"tc_break_minutes", WHOLE_BREAK}},
         BEFORE},
        {"break 0.4 is not cut to 0",
         {{"tc_break_minutes", "0.4"}},
         {{"tc_break_minutes", WHOLE_BREAK}},
         BEFORE},
        {"break 30.0 saves 30", {{"tc_break_minutes", "30.0"}}, {}, with(DEFAULTS, 1, 30)},
        {"break 30", {{"tc_break_minutes", "30"}}, {}, with(DEFAULTS, 1, 30)},
        {"break 0", {{"tc_break_minutes", "0"}}, {}, DEFAULTS},
        {"break 121: the range only",
         {{"tc_break_minutes", "121"}},
         {{"tc_break_minutes", RANGE_BREAK}},
         BEFORE},
        // No setting is below 0: a sign is refused as a count or hours box refuses it.
        {"break -0.4 takes no sign",
         {{"tc_break_minutes", "-0.4"}},
         {{"tc_break_minutes", "Unpaid break to deduct (minutes) must be a number."}},
         BEFORE},
        {"a percent of -0 or hours of +50 are refused: neither takes a sign",
         {{"tc_low_week_pct", "-0"}, {"tc_high_week_hours", "+50"}},
         {{"tc_high_week_hours", "Flag weeks over (hours) must be a number."},
          {"tc_low_week_pct", "Flag weeks under this % of scheduled hours must be a number from "
                              "0 to 100, typed without a sign."}},
         BEFORE},
        {"round 7", {{"tc_round_minutes", "7"}}, {{"tc_round_minutes", tc::ROUND_REFUSED}}, BEFORE},
        {"round 5.5 is not cut to 5",
         {{"tc_round_minutes", "5.5"}},
         {{"tc_round_minutes", tc::ROUND_REFUSED}},
         BEFORE},
        {"round 5.0 saves 5", {{"tc_round_minutes", "5.0"}}, {}, with(DEFAULTS, 0, 5)},
        {"round 6", {{"tc_round_minutes", " 6 "}}, {}, with(DEFAULTS, 0, 6)},
        {"round 30 is in range but no choice",
         {{"tc_round_minutes", "30"}},
         {{"tc_round_minutes", tc::ROUND_REFUSED}},
         BEFORE},
        {"round abc with break 15",
         {{"tc_round_minutes", "abc"}, {"tc_break_minutes", "15"}},
         {{"tc_round_minutes", NUMBER_ROUND}, {"tc_break_minutes", tc::BREAK_REFUSED}},
         BEFORE},
        {"round 7 with break 20: break first",
         {{"tc_round_minutes", "7"}, {"tc_break_minutes", "20"}},
         {{"tc_break_minutes", tc::BREAK_REFUSED}, {"tc_round_minutes", tc::ROUND_REFUSED}},
         BEFORE},
        {"high day 7.5", {{"tc_high_day_hours", "7.5"}}, {}, with(DEFAULTS, 4, 7.5)},
        // An exponent is no way a person types a figure: refused, never read as 10.
        {"high day 1e1",
         {{"tc_high_day_hours", "1e1"}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         BEFORE},
        {"minutes 1e1",
         {{"tc_break_minutes", "1e1"}},
         {{"tc_break_minutes", "Unpaid break to deduct (minutes) must be a number."}},
         BEFORE},
        {"percent 1e1",
         {{"tc_low_week_pct", "1e1"}},
         {{"tc_low_week_pct", "Flag weeks under this % of scheduled hours must be a number."}},
         BEFORE},
        {"high day 0.5 is below the range",
         {{"tc_high_day_hours", "0.5"}},
         {{"tc_high_day_hours", RANGE_HIGH_DAY}},
         BEFORE},
        {"high day inf",
         {{"tc_high_day_hours", "inf"}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         BEFORE},
        {"high day NaN",
         {{"tc_high_day_hours", "NaN"}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         BEFORE},
        {"high day -Infinity",
         {{"tc_high_day_hours", "-Infinity"}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         BEFORE},
        {"high day 1e999",
         {{"tc_high_day_hours", "1e999"}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         BEFORE},
        {"high day 0x10",
         {{"tc_high_day_hours", "0x10"}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         BEFORE},
        {"high day 1_0",
         {{"tc_high_day_hours", "1_0"}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         BEFORE},
        {"high day with a comma",
         {{"tc_high_day_hours", "7,5"}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number. A comma may only "
                                "separate thousands: type a decimal point, like 1,234.50."}},
         BEFORE},
        {"a long text",
         {{"tc_high_day_hours", std::string(30000, '9')}},
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         BEFORE},
        {"every field wrong, in the form's order",
         {{"tc_low_week_pct", "101"},
          {"tc_ot_week_hours", "0"},
          {"tc_round_minutes", "x"},
          {"tc_max_shift_hours", "24.5"}},
         {{"tc_round_minutes", NUMBER_ROUND},
          {"tc_max_shift_hours", "Longest believable shift (hours) must be from 1 to 24."},
          {"tc_ot_week_hours", RANGE_OT_WEEK},
          {"tc_low_week_pct", "Flag weeks under this % of scheduled hours must be from 0 to 100."}},
         BEFORE},
        {"the bounds themselves",
         {{"tc_round_minutes", "15"},
          {"tc_break_minutes", "120"},
          {"tc_break_after_hours", "0"},
          {"tc_max_shift_hours", "24"},
          {"tc_high_day_hours", "1"},
          {"tc_low_day_hours", "24"},
          {"tc_ot_week_hours", "168"},
          {"tc_high_week_hours", "1"},
          {"tc_low_week_pct", "100"}},
         {},
         {15, 120, 0, 24, 1, 24, 168, 1, 100}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure, as all of them share the same expectations.
        SCOPED_TRACE(c.what);
        // Each case needs a fresh company with the values of BEFORE, and company() reads back the
        // first row it finds.
        conn_.execute("DELETE FROM companies");
        conn_.commit();
        const std::int64_t co = company();
        const auto errors = tc::save_settings(conn_, co, c.form);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& e : errors)
            got.emplace_back(e.field, e.sentence);
        // Compares field and sentence together, so a right sentence attached to the wrong field
        // still fails.
        EXPECT_EQ(got, c.errors);
        EXPECT_EQ(saved(co), c.saved);
    }
}

// Minutes typed as 10.0 must reach the database as integers, while hours stay real numbers.
TEST_F(ClockSettings, MinutesAreStoredAsWholeNumbersAndZeroAsZero) {
    const std::int64_t co = company();
    ASSERT_TRUE(tc::save_settings(conn_, co,
                                  {{"tc_round_minutes", "10.0"},
                                   {"tc_break_minutes", "45.0"},
                                   {"tc_low_day_hours", "0.00"}})
                    .empty());
    // Asks SQLite for the storage type, because reading the column as a number would hide the
    // difference between 45 and 45.0. The cast shows the low day as the text 0.0, whatever number
    // of zeros was typed.
    const auto row = conn_.query_one("SELECT typeof(tc_round_minutes) AS r, "
                                     "typeof(tc_break_minutes) AS b, tc_round_minutes, "
                                     "tc_break_minutes, CAST(tc_low_day_hours AS TEXT) AS low "
                                     "FROM companies WHERE id=?",
                                     {co});
    EXPECT_EQ(row->text("r"), "integer");
    EXPECT_EQ(row->text("b"), "integer");
    EXPECT_EQ(row->integer("tc_round_minutes"), 10);
    EXPECT_EQ(row->integer("tc_break_minutes"), 45);
    EXPECT_EQ(row->text("low"), "0.0");
}

TEST_F(ClockSettings, ASaveInsideATransactionIsTheCallersAndAMissingCompanyIsRefused) {
    const std::int64_t co = company();
    {
        // save_settings joins a transaction that is already open and leaves the commit to its
        // owner, so the values go when the block ends without one.
        tw::db::Transaction tx(conn_);
        ASSERT_TRUE(tc::save_settings(conn_, co, {{"tc_high_day_hours", "9"}}).empty());
        // rolled back with the caller's transaction
    }
    EXPECT_EQ(saved(co), BEFORE);
    // An empty form is valid in itself, so the exception can only come from the unknown company.
    // An update that touched no row would otherwise look like a successful save.
    EXPECT_THROW(tc::save_settings(conn_, co + 99, {}), tw::UserError);
}

// Values stored earlier may break rules that a save now enforces. They are reported with the
// figure as stored and are not corrected.
TEST_F(ClockSettings, NoticesForValuesSavedBeforeTheRefusals) {
    const std::string break20 =
        "Fix Time settings: Unpaid break to deduct is 20 minutes. A break of 1 to 29 minutes "
        "can't be unpaid (29 CFR 785.18, 785.19): set it to 0, or to 30 or more for a real meal "
        "break. Until then it is still taken off punched shifts.";
    // The figure is passed as text so the expected sentence shows 7 and 7.5 exactly as the user
    // should read them.
    const auto round_notice = [](const char* v) {
        return std::string("Fix Time settings: Round punches to the nearest is ") + v +
               " minutes. Rounding may only be to the nearest 5, 6, 10 or 15 minutes (29 CFR "
               "785.48(b)): choose one of these, or 0 for no rounding. Until then punches are "
               "still rounded this way.";
    };
    struct Case {
        // Both values are SQL literals pasted into the UPDATE, which is how NULL, quoted text and
        // an empty string get into numeric columns.
        const char* round;
        const char* brk;
        std::vector<std::string> notices;
    };
    // Break comes before rounding when both are wrong. 29.99 is still under 30 and is shown
    // unrounded, while a rounding of 5.0 equals the permitted 5 and raises nothing.
    const std::vector<Case> cases = {
        {"7", "20", {break20, round_notice("7")}},
        {"15", "30", {}},
        {"0", "0", {}},
        {"7.5", "0", {round_notice("7.5")}},
        {"'abc'", "'abc'", {}}, // not a number: counts as 0
        {"NULL", "NULL", {}},
        {"''", "''", {}},
        {"5.0",
         "29.99",
         {"Fix Time settings: Unpaid break to deduct is 29.99 minutes. A break "
          "of 1 to 29 minutes can't be unpaid (29 CFR 785.18, 785.19): set it to "
          "0, or to 30 or more for a real meal break. Until then it is still "
          "taken off punched shifts."}},
    };
    const std::int64_t co = company();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.round) + " / " + c.brk);
        // Writes straight to the table, since save_settings would refuse the very values these
        // cases need.
        conn_.execute(std::string("UPDATE companies SET tc_round_minutes=") + c.round +
                      ", tc_break_minutes=" + c.brk);
        conn_.commit();
        const auto row = company_row(co);
        EXPECT_EQ(tc::settings_notices(&row), c.notices);
    }
    // The notices never change what is saved.
    EXPECT_EQ(saved(co)[0], 5);
    // No row at all, and a row without the columns, both give an empty list, so a caller needs no
    // check of its own beforehand.
    EXPECT_EQ(tc::settings_notices(nullptr), std::vector<std::string>{});
    const tw::db::Row empty;
    EXPECT_EQ(tc::settings_notices(&empty), std::vector<std::string>{});
}

TEST_F(ClockSettings, WarningsReadTheValuesAboutToBeSaved) {
    // The qualified name is needed, because inside this test plain ClockSettings means the
    // fixture. A new object must hold values that raise no warning.
    tc::ClockSettings v;
    EXPECT_TRUE(tc::settings_warnings(v).empty());
    // 0.5 is above 0 and below 30, so it is refused like a break of 1 to 29 minutes, although no
    // whole number is involved.
    v.values[tc::setting_index("tc_break_minutes")] = 0.5;
    v.values[tc::setting_index("tc_round_minutes")] = 5.0;
    EXPECT_EQ(tc::settings_warnings(v), std::vector<std::string>{tc::BREAK_REFUSED});
    // 16 is just past the largest permitted rounding of 15. Its warning comes after the one for
    // the break, the same order as in a save.
    v.values[tc::setting_index("tc_round_minutes")] = 16;
    EXPECT_EQ(tc::settings_warnings(v),
              (std::vector<std::string>{tc::BREAK_REFUSED, tc::ROUND_REFUSED}));
    EXPECT_EQ(v["tc_round_minutes"], 16);
    // An unknown key throws, so a misspelt setting name can't quietly read or write some other
    // value.
    EXPECT_THROW(tc::setting_index("tc_nothing"), std::invalid_argument);
}

} // namespace

namespace {

struct HistoryRow {
    std::string field, old_value, new_value;
    // Lets whole lists of rows be compared in one expectation.
    bool operator==(const HistoryRow&) const = default;
};

// Returns the company's settings entries by ascending ID, which is the order they were written in.
// The tests read that order as the sequence of changes.
std::vector<HistoryRow> history(tw::db::Connection& c, std::int64_t co) {
    std::vector<HistoryRow> out;
    for (const auto& r : c.query("SELECT field, old_value, new_value FROM change_log WHERE "
                                 "company_id = ? AND kind = 'settings' ORDER BY id",
                                 {co}))
        out.push_back({r.text("field"), r.text("old_value"), r.text("new_value")});
    return out;
}

} // namespace

TEST_F(ClockSettings, ASaveRecordsEachChangedSettingInTheHistoryAndARefusalNone) {
    const std::int64_t co = company();
    // Refused: the history stays empty with the settings.
    ASSERT_FALSE(tc::save_settings(conn_, co, {{"tc_break_minutes", "15"}}).empty());
    EXPECT_TRUE(history(conn_, co).empty());
    // From BEFORE: the break 30 -> 45 and the long day 11 -> 7.5 change; the other seven are
    // typed as they were.
    ASSERT_TRUE(tc::save_settings(conn_, co,
                                  {{"tc_round_minutes", "15"},
                                   {"tc_break_minutes", "45"},
                                   {"tc_break_after_hours", "5"},
                                   {"tc_max_shift_hours", "13"},
                                   {"tc_high_day_hours", "7.5"},
                                   {"tc_low_day_hours", "2"},
                                   {"tc_ot_week_hours", "41"},
                                   {"tc_high_week_hours", "51"},
                                   {"tc_low_week_pct", "49"}})
                    .empty());
    // Values are compared as well as fields: seven settings are posted unchanged and leave no row.
    // Minutes are logged as integers and hours as real numbers, hence 30 but 11.0.
    EXPECT_EQ(history(conn_, co), (std::vector<HistoryRow>{{"tc_break_minutes", "30", "45"},
                                                           {"tc_high_day_hours", "11.0", "7.5"}}));
    // No company filter is needed here, since this test has made a single change to the break.
    const auto row = conn_.query_one(
        "SELECT entity, entity_id, note FROM change_log WHERE field = 'tc_break_minutes'");
    EXPECT_EQ(row->text("entity"), "company");
    EXPECT_EQ(row->integer("entity_id"), co);
    EXPECT_EQ(row->text("note"), "Time settings: Unpaid break to deduct (minutes)");
}

TEST_F(ClockSettings, AHistoryThatCantBeWrittenNeverStopsTheSave) {
    const std::int64_t co = company();
    // A temporary trigger exists for this connection only and makes each insert into the log fail.
    // ABORT undoes just the failing statement and keeps the transaction open, so the save can
    // still go on to commit.
    conn_.execute("CREATE TEMP TRIGGER no_history BEFORE INSERT ON change_log "
                  "BEGIN SELECT RAISE(ABORT, 'the history is full'); END");
    ASSERT_TRUE(tc::save_settings(conn_, co, {{"tc_break_minutes", "45"}}).empty());
    // The form names only the break, so the other eight values move to their defaults and the save
    // has plenty of changes it fails to log.
    EXPECT_EQ(saved(co), with(DEFAULTS, 1, 45));
    EXPECT_TRUE(history(conn_, co).empty());
}

// Two saves of one company at once: each history row's old value is the value the save
// replaced, so the rows read one after another from the first value to the last.
TEST_F(ClockSettings, TwoSavesAtOnceRecordTheValuesEachReplaced) {
    const std::int64_t co = company();
    // With starts of 30 and 80, forty rounds post breaks of 30 to 69 and 80 to 119. All of them
    // lie within 30 to 120, so no save is refused, and the two threads never post the same figure.
    constexpr int ROUNDS = 40;
    auto saver = [&](int first) {
        // A connection for each thread makes the saves compete in the database itself.
        auto c = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        for (int i = 0; i < ROUNDS; ++i)
            tc::save_settings(c, co, {{"tc_break_minutes", std::to_string(first + i)}});
    };
    tw::testing::TestThread a(saver, 30), b(saver, 80);
    a.join();
    b.join();
    const auto rows = history(conn_, co);
    ASSERT_FALSE(rows.empty());
    // The walk starts from the value company() stored. If a save read the old value before the
    // other thread's write and stored its own after it, its row would name a value already
    // replaced and break the chain.
    std::string last = "30"; // BEFORE's break
    for (const auto& r : rows) {
        // The first save also moves the other settings from BEFORE to their defaults, and those
        // rows are no part of the break's chain.
        if (r.field != "tc_break_minutes")
            continue;
        EXPECT_EQ(r.old_value, last);
        last = r.new_value;
    }
    // The newest entry must agree with the column, which shows that no save changed the break
    // without logging it last.
    EXPECT_EQ(last, std::to_string(conn_
                                       .query_one("SELECT tc_break_minutes FROM companies "
                                                  "WHERE id = ?",
                                                  {co})
                                       ->integer("tc_break_minutes")));
}
