// The three holiday settings forms: what each stores, every refusal in the order found, and that
// a refused form leaves the company row exactly as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "support/test_db.hpp"
#include "timekeeping/holidays/settings.hpp"

namespace tw::holidays {
namespace {

// This year, for the first year of personal days, is 2026.
const dates::Date TODAY = dates::parse_date("2026-06-15");

// Holds one company, id 1, inserted with only its id and name, so each settings column starts at
// the table's own default. The tests lean on those defaults: after the rules form is saved,
// float_days must still read "0.0".
class HolidaySettings : public testing::EncryptedDb {
protected:
    // The base class goes first, since the insert needs its open conn_. The commit closes the
    // insert's transaction, so a later in_transaction() check speaks only of what save_settings
    // did.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn_.commit();
    }
    // The column name is joined into the SQL because a column can't be a bound parameter, so pass
    // only names written in the tests. Values come back as text: day counts keep a decimal ("3" is
    // stored and read as "3.0"), while whole settings such as a waiting period read "30". Row 1
    // must exist, as the result is used without a check.
    std::string stored(const std::string& column) {
        return db::value_text(
            conn_.query_one("SELECT " + column + " AS v FROM companies WHERE id=1")
                ->
                operator[]("v"));
    }
    // Takes every column by SELECT *, not a chosen list, so a stray write to another group's
    // column, or to one added to the table later, shows up in the comparison too.
    std::map<std::string, std::string> all_stored() {
        auto r = conn_.query_one("SELECT * FROM companies WHERE id=1");
        std::map<std::string, std::string> out;
        for (std::size_t i = 0; i < r->size(); ++i)
            out[r->columns()[i]] = db::value_text((*r)[i]);
        return out;
    }
};

// The form is taken by value, so the shared constants below stay as they are. Changes go in before
// removals, so a key named in both ends up absent. Absent and empty are separate inputs: an
// unticked box sends no key at all, while a cleared text box sends "".
Form with(Form form, const std::map<std::string, std::string>& changes,
          const std::vector<std::string>& removed = {}) {
    for (const auto& [k, v] : changes)
        form[k] = v;
    for (const auto& k : removed)
        form.erase(k);
    return form;
}

// A full form that passes. The two adjacent-day ticks are left out on purpose and must be stored
// as 0, "on" must be stored as 1, and hol_day_0 with hol_day_5 become the single text "0,5".
// Choices such as "none_mon", "next" and "both" aren't the first of their tables, so a wrong fall
// back to the first key would be seen.
const Form RULES = {
    {"hol_weekend", "none_mon"},    {"hol_collision", "next"},   {"hol_jewish_day", "eve"},
    {"hol_hours_basis", "average"}, {"hol_premium_day", "both"}, {"hol_credit_method", "dollars"},
    {"hol_avg_weeks", "8"},         {"hol_waiting_days", "30"},  {"hol_normal_day_only", "1"},
    {"hol_auto_apply", "on"},       {"hol_day_0", "1"},          {"hol_day_5", "1"},
};
// float_payout is present but empty and must be stored as 0, whereas a tick sent as "0" counts as
// ticked: it is the empty text, not the digit, that means unticked. Both day counts are half days,
// which shows that fractions survive the save.
const Form FLOATING = {
    {"float_carryover", "carry"}, {"float_prorate", "1"},  {"float_payout", ""},
    {"float_by_hour", "1"},       {"float_since", "2024"}, {"float_days", "2.5"},
    {"float_carry_cap", "1.5"},
};
// "window" differs from "auto", the rule stored when none is sent, so a lost value can't pass for
// a saved one.
const Form BIRTHDAY = {
    {"float_birthday", "1"},
    {"float_birthday_rule", "window"},
    {"float_birthday_window", "5"},
    {"float_birthday_wait", "30"},
};

// float_birthday_wait has the same float_ start as the personal day settings yet belongs to
// another form, so the prefix alone can't decide the group.
TEST(HolidaySettingsGroups, EachSettingBelongsToOneForm) {
    EXPECT_EQ(settings_group("float_birthday_wait"), "birthday");
    EXPECT_EQ(settings_group("hol_weekend"), "rules");
    EXPECT_EQ(settings_group("float_carryover"), "floating");
    // The order of the options matters: the first key is what an unknown choice is stored as. Here
    // that is "fri_mon", the value the "sat_sun" case below expects, so moving another option to
    // the front would change what such forms save.
    EXPECT_EQ(SETTINGS_TEXT[0].options.front().key, "fri_mon");
    EXPECT_EQ(HOLIDAY_WEEKEND_LABELS.size(), 7u);
    EXPECT_EQ(HOLIDAY_WEEKEND_LABELS[1].label, "Saturday → Friday, Sunday → Monday (federal rule)");
}

// Each case saves one form into a fresh row and looks only at the columns it names. Some cases
// also name a column of another group, which must still hold its default, such as hol_weekend at
// "fri_mon" after the floating form.
TEST_F(HolidaySettings, SavedFormsStoreEveryFieldOfTheirGroup) {
    struct Case {
        const char* what;
        std::string which;
        Form form;
        std::map<std::string, std::string> expect;
    } cases[] = {
        {"the rules form",
         "rules",
         RULES,
         {{"hol_weekend", "none_mon"},
          {"hol_collision", "next"},
          {"hol_jewish_day", "eve"},
          {"hol_hours_basis", "average"},
          {"hol_premium_day", "both"},
          {"hol_credit_method", "dollars"},
          {"hol_avg_weeks", "8"},
          {"hol_waiting_days", "30"},
          {"hol_normal_day_only", "1"},
          {"hol_require_adjacent", "0"},
          {"hol_adjacent_excused", "0"},
          {"hol_auto_apply", "1"},
          {"hol_workdays", "0,5"},
          {"float_days", "0.0"}}},
        {"spaces round a whole number are passed over",
         "rules",
         with(RULES, {{"hol_waiting_days", " 100 "}}),
         {{"hol_waiting_days", "100"}}},
        {"a plus sign reads",
         "rules",
         with(RULES, {{"hol_waiting_days", "+2"}}),
         {{"hol_waiting_days", "2"}}},
        {"minus zero is zero",
         "rules",
         with(RULES, {{"hol_waiting_days", "-0"}}),
         {{"hol_waiting_days", "0"}}},
        {"choices outside their tables fall back to the first key",
         "rules",
         with(RULES, {{"hol_weekend", "sat_sun"}, {"hol_premium_day", ""}}, {"hol_collision"}),
         {{"hol_weekend", "fri_mon"}, {"hol_collision", "ask"}, {"hol_premium_day", "observed"}}},
        {"a tick sent as 0 is ticked",
         "rules",
         with(RULES, {{"hol_require_adjacent", "0"}}),
         {{"hol_require_adjacent", "1"}}},
        {"the floating form",
         "floating",
         FLOATING,
         {{"float_carryover", "carry"},
          {"float_prorate", "1"},
          {"float_payout", "0"},
          {"float_by_hour", "1"},
          {"float_since", "2024"},
          {"float_days", "2.5"},
          {"float_carry_cap", "1.5"},
          {"hol_weekend", "fri_mon"}}},
        {"an empty cap is no cap",
         "floating",
         with(FLOATING, {{"float_carry_cap", " "}}),
         {{"float_carry_cap", ""}}},
        {"a cap of 0 is kept",
         "floating",
         with(FLOATING, {{"float_carry_cap", "0"}}),
         {{"float_carry_cap", "0.0"}}},
        {"days without a first year count from this year",
         "floating",
         with(FLOATING, {{"float_since", ""}, {"float_days", "3"}}),
         {{"float_since", "2026"}, {"float_days", "3.0"}}},
        {"no days and no first year stay without one",
         "floating",
         with(FLOATING, {{"float_since", ""}, {"float_days", ""}}),
         {{"float_since", ""}, {"float_days", "0.0"}}},
        {"the first year may be 2000",
         "floating",
         with(FLOATING, {{"float_since", "2000"}}),
         {{"float_since", "2000"}}},
        {"the first year may be next year",
         "floating",
         with(FLOATING, {{"float_since", "2027"}}),
         {{"float_since", "2027"}}},
        {"an unknown carry-over rule expires",
         "floating",
         with(FLOATING, {{"float_carryover", "forever"}}),
         {{"float_carryover", "expire"}}},
        {"only the birthday ticked",
         "birthday",
         {{"float_birthday", "1"}},
         {{"float_birthday", "1"},
          {"float_birthday_rule", "auto"},
          {"float_birthday_window", "0"},
          {"float_birthday_wait", "0"}}},
        {"the widest birthday window",
         "birthday",
         with(BIRTHDAY, {{"float_birthday_window", "31"}}),
         {{"float_birthday_window", "31"}}},
    };
    // The row is made anew for each case. Otherwise a value left by an earlier case could satisfy
    // a later one: "2024" from the plain floating form, say, would hide a first year that was
    // never written.
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM companies");
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn_.commit();
        // An empty list of refusals means the form was saved. TODAY is passed in, so the year
        // rules don't move with the real clock: with 3 days and no first year, 2026 is stored, and
        // 2027 is the latest year taken.
        EXPECT_TRUE(save_settings(conn_, 1, c.form, c.which, TODAY).empty()) << c.what;
        // stored() reads through the same connection and would see values not yet committed, so
        // this is the check that save_settings closed its own transaction.
        EXPECT_FALSE(conn_.in_transaction()) << c.what;
        for (const auto& [column, value] : c.expect)
            EXPECT_EQ(stored(column), value) << c.what << ": " << column;
    }
}

// A form is saved whole or not at all: one bad field keeps its good fields out as well. Checking
// doesn't stop at the first fault. With 53 weeks, "x" waiting days and no workday, all three
// sentences come back, in that order.
TEST_F(HolidaySettings, RefusedFormsWriteNothingAndSayEveryFaultInOrder) {
    // Every column away from its default, so a stray write would show.
    conn_.execute("UPDATE companies SET hol_weekend='fri_fri', hol_avg_weeks=26, "
                  "hol_workdays='1,2', float_days=4, float_since=2020, float_birthday_window=3, "
                  "hol_auto_apply=0, float_birthday=1 WHERE id=1");
    // Committed before the snapshot, so these values are settled. Left pending, they would make
    // in_transaction() true in each case, and a rollback during a refused save would take them
    // away.
    conn_.commit();
    // Taken once for all the cases, since no refusal may change the row. If one case does write,
    // the cases after it are likely to fail as well, so look at the first failure.
    const auto before = all_stored();
    struct Case {
        std::string which;
        Form form;
        // Day counts have two wordings. A number inside 0 to 30 that isn't a half day, such as 2.3
        // or 0.7, is told about half days; text, "nan", "1e1", -1 or 30.5 is asked for a number
        // from 0 to 30. 30.5 is a half day but out of range, so it gets the second.
        std::vector<std::string> messages;
    } cases[] = {
        {"rules", with(RULES, {{"hol_avg_weeks", ""}}), {"Weeks to average must be from 1 to 52."}},
        {"rules",
         with(RULES, {{"hol_waiting_days", "ten"}}),
         {"Waiting period for new hires (days) must be a whole number."}},
        {"rules",
         with(RULES, {{"hol_waiting_days", "400"}}),
         {"Waiting period for new hires (days) must be from 0 to 365."}},
        {"rules",
         with(RULES, {{"hol_waiting_days", "inf"}}),
         {"Waiting period for new hires (days) must be a whole number."}},
        // a fraction, a small negative or an exponent is refused, never cut to a whole number
        {"rules",
         with(RULES, {{"hol_waiting_days", "2.9"}}),
         {"Waiting period for new hires (days) must be a whole number."}},
        {"rules",
         with(RULES, {{"hol_waiting_days", "-0.5"}}),
         {"Waiting period for new hires (days) must be a whole number."}},
        {"rules",
         with(RULES, {{"hol_waiting_days", " 1e2 "}}),
         {"Waiting period for new hires (days) must be a whole number."}},
        {"rules", with(RULES, {}, {"hol_day_0", "hol_day_5"}), {"Tick at least one workday."}},
        {"rules",
         with(RULES, {{"hol_avg_weeks", "53"}, {"hol_waiting_days", "x"}, {"hol_day_0", ""}},
              {"hol_day_5"}),
         {"Weeks to average must be from 1 to 52.",
          "Waiting period for new hires (days) must be a whole number.",
          "Tick at least one workday."}},
        {"floating",
         with(FLOATING, {{"float_days", "2.3"}}),
         {"Personal days per year must be from 0 to 30 days, in half days."}},
        // read as every box of days is
        {"floating",
         with(FLOATING, {{"float_days", "30.5"}}),
         {"Personal days per year: type a number of days from 0 to 30."}},
        {"floating",
         with(FLOATING, {{"float_days", "-1"}}),
         {"Personal days per year: type a number of days from 0 to 30."}},
        {"floating",
         with(FLOATING, {{"float_days", "nan"}}),
         {"Personal days per year: type a number of days from 0 to 30."}},
        {"floating",
         with(FLOATING, {{"float_days", "1e1"}}),
         {"Personal days per year: type a number of days from 0 to 30."}},
        {"floating",
         with(FLOATING, {{"float_days", "lots"}}),
         {"Personal days per year: type a number of days from 0 to 30."}},
        {"floating",
         with(FLOATING, {{"float_days", "2,5"}}),
         {"Personal days per year: type a number of days from 0 to 30. A comma may only "
          "separate thousands: type a decimal point, like 1,234.50."}},
        {"floating",
         with(FLOATING, {{"float_carry_cap", "31"}}),
         {"Carry-over cap (days): type a number of days from 0 to 30."}},
        {"floating",
         with(FLOATING, {{"float_since", "1999"}}),
         {"First year of personal days must be a year like 2026."}},
        {"floating",
         with(FLOATING, {{"float_since", "2028"}}),
         {"First year of personal days must be a year like 2026."}},
        {"floating",
         with(FLOATING, {{"float_since", "2026.0"}}),
         {"First year of personal days must be a year like 2026."}},
        {"floating",
         with(FLOATING,
              {{"float_since", "-2026"}, {"float_days", "x"}, {"float_carry_cap", "0.7"}}),
         {"First year of personal days must be a year like 2026.",
          "Personal days per year: type a number of days from 0 to 30.",
          "Carry-over cap (days) must be from 0 to 30 days, in half days."}},
        {"birthday",
         with(BIRTHDAY, {{"float_birthday_window", "32"}}),
         {"Days either side of the birthday must be from 0 to 31."}},
        {"birthday",
         with(BIRTHDAY, {{"float_birthday_window", "-1"}, {"float_birthday_wait", "366"}}),
         {"Days either side of the birthday must be from 0 to 31.",
          "Birthday waiting period for new hires (days) must be from 0 to 365."}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> said;
        for (const auto& r : save_settings(conn_, 1, c.form, c.which, TODAY))
            said.push_back(r.sentence);
        // Comparing whole lists checks the number, the order and the exact wording of the refusals
        // at once.
        EXPECT_EQ(said, c.messages) << c.which << " " << c.messages.front();
        // A refusal must not leave a transaction open on the caller's connection, where later work
        // would join it.
        EXPECT_FALSE(conn_.in_transaction());
        EXPECT_EQ(all_stored(), before) << c.messages.front();
    }
}

// Saves all three forms to the same row and only then reads it. A form lacks the fields of the
// other two, and a missing tick or choice is stored as 0 or the first key, so a save that strayed
// outside its group would reset what the others had written.
TEST_F(HolidaySettings, AFormLeavesTheOtherGroupsAlone) {
    // The saves are asserted because the reads below prove nothing if one was refused. Rules goes
    // last, so the floating and birthday values must outlive a later save.
    ASSERT_TRUE(save_settings(conn_, 1, FLOATING, "floating", TODAY).empty());
    ASSERT_TRUE(save_settings(conn_, 1, BIRTHDAY, "birthday", TODAY).empty());
    ASSERT_TRUE(save_settings(conn_, 1, RULES, "rules", TODAY).empty());
    EXPECT_EQ(stored("float_days"), "2.5");
    // Had a later form touched this column, it would have gone back to "auto".
    EXPECT_EQ(stored("float_birthday_rule"), "window");
    EXPECT_EQ(stored("float_birthday_wait"), "30");
    EXPECT_EQ(stored("hol_workdays"), "0,5");
}

} // namespace
} // namespace tw::holidays
