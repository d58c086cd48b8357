// Two paid days off on one date: the Christmas and New Year of 2027 under each collision
// setting, three holidays on one Friday, decisions and their years, and the lists of collisions
// that the payroll page and the dashboard read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "support/test_db.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::holidays {
namespace {

using dates::parse_date;

// Fixture for one company with four paid holidays. A test changes the collision setting or adds
// rows, then reads the results back through the helpers, which query the database afresh on each
// call and so see the latest change.
class HolidayCollisions : public testing::EncryptedDb {
protected:
    // The base class sets up first because the inserts below need conn_ to be ready.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        // Christmas 2027 and New Year's Day 2028 are Saturdays, observed on the Fridays that
        // are Christmas Eve and New Year's Eve.
        for (const char* key : {"christmas", "christmas_eve", "new_year", "new_years_eve"})
            conn_.execute("INSERT INTO company_holidays (company_id, hkey, paid) VALUES (1, ?, 1)",
                          {std::string(key)});
        // Committed so that a test starts with no transaction open; one test checks
        // in_transaction() after refused decisions.
        conn_.commit();
    }
    // A column name cannot be bound as a parameter, so it is joined into the SQL and callers pass
    // a literal. The value is bound.
    void set(const std::string& column, const db::Value& v) {
        conn_.execute("UPDATE companies SET " + column + "=? WHERE id=1", {v});
        conn_.commit();
    }
    // Read anew on each call, so a set() just before it is seen. The result is dereferenced
    // unchecked, which relies on SetUp having stored company 1.
    db::Row company() { return *db::get_company(conn_, 1); }
    // The window crosses the year end so that it holds both New Year's Day 2028, observed in 2027,
    // and a New Year's Eve 2027 that moves to 2028-01-03.
    std::vector<Occurrence> winter() {
        return occurrences(conn_, company(), parse_date("2027-12-01"), parse_date("2028-01-15"));
    }
    // Asks which collisions hold up a payroll period. The run is a row made by a bare SELECT with
    // just the two period columns, so no payroll run has to be stored.
    std::vector<Occurrence> open_in(const char* start, const char* end) {
        db::Row run = *conn_.query_one("SELECT ? AS period_start, ? AS period_end",
                                       {std::string(start), std::string(end)});
        return open_collisions_for_run(conn_, company(), run);
    }
    // Counts the whole table without a company filter, which is enough while the fixture has one
    // company.
    std::int64_t decisions_stored() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM holiday_decisions")->integer("n");
    }
};

// An empty date becomes "none", so a missing observed date fails the comparison with a readable
// message instead of being dereferenced.
std::string day(const std::optional<dates::Date>& d) {
    return d ? dates::iso(*d) : "none";
}

// Returns the first entry with the key; a date in actual picks the year when the list spans
// several. The reference points into list, so a caller passing a temporary must copy the result or
// finish with it in the same statement.
const Occurrence& find(const std::vector<Occurrence>& list, const std::string& key,
                       const std::string& actual = "") {
    for (const auto& o : list)
        if (o.key == key && (actual.empty() || dates::iso(o.actual) == actual))
            return o;
    // There is nothing to refer to when no entry matches, so the throw ends the test, naming the
    // key and date it looked for.
    throw std::runtime_error("no " + key + " " + actual);
}

TEST_F(HolidayCollisions, ChristmasAndNewYear2027UnderEachSetting) {
    // What is expected of the holiday that gives way; the one that keeps the day is checked
    // separately in the loop.
    struct Given {
        std::string observed;
        bool unresolved, double_pay;
        std::string note;
    };
    struct Case {
        const char* setting;
        Given eve;      // Christmas Eve, own date Friday 12-24
        Given year_eve; // New Year's Eve, own date Friday 12-31
        // Keys in the order of the returned list, which follows the observed date: under "prev"
        // Christmas Eve (12-23) comes before Christmas Day (12-24), under "next" (12-27) after it.
        std::vector<std::string> order;
    } cases[] = {
        {"ask",
         {"2027-12-24", true, false,
          "Lands on Fri 12/24/2027, the same day as Christmas Day: decide what to do on the "
          "Holidays page."},
         {"2027-12-31", true, false,
          "Lands on Fri 12/31/2027, the same day as New Year's Day: decide what to do on the "
          "Holidays page."},
         {"christmas", "christmas_eve", "new_year", "new_years_eve"}},
        {"prev",
         {"2027-12-23", false, false,
          "Lands on Fri 12/24/2027 (Christmas Day): moved to Thu 12/23/2027."},
         {"2027-12-30", false, false,
          "Lands on Fri 12/31/2027 (New Year's Day): moved to Thu 12/30/2027."},
         {"christmas_eve", "christmas", "new_years_eve", "new_year"}},
        {"next",
         {"2027-12-27", false, false,
          "Lands on Fri 12/24/2027 (Christmas Day): moved to Mon 12/27/2027."},
         {"2028-01-03", false, false,
          "Lands on Fri 12/31/2027 (New Year's Day): moved to Mon 01/03/2028."},
         {"christmas", "christmas_eve", "new_year", "new_years_eve"}},
        {"both",
         {"2027-12-24", false, true,
          "Same day as Christmas Day: both are paid (double holiday "
          "pay)."},
         {"2027-12-31", false, true,
          "Same day as New Year's Day: both are paid (double holiday "
          "pay)."},
         {"christmas", "christmas_eve", "new_year", "new_years_eve"}},
    };
    // The cases share one database and no decision is stored, so the setting alone explains the
    // differences between them.
    for (const auto& c : cases) {
        set("hol_collision", std::string(c.setting));
        // Kept in a variable because the references taken below point into it.
        const auto list = winter();
        std::vector<std::string> keys;
        for (const auto& o : list)
            keys.push_back(o.key);
        EXPECT_EQ(keys, c.order) << c.setting;

        const auto& christmas = find(list, "christmas");
        EXPECT_EQ(day(christmas.observed), "2027-12-24") << "the holiday moved there keeps it";
        EXPECT_EQ(christmas.collides_with, std::vector<std::string>{"Christmas Eve"});
        // The two sides are recorded differently: the holiday that keeps the day lists the others
        // in collides_with, while the one that gives way carries a collision.
        EXPECT_FALSE(christmas.collision);
        EXPECT_EQ(find(list, "new_year").collides_with, std::vector<std::string>{"New Year's Eve"});

        for (const auto& [key, given, shared, keeper, prev, next] :
             {std::tuple{"christmas_eve", c.eve, "2027-12-24", "Christmas Day", "2027-12-23",
                         "2027-12-27"},
              std::tuple{"new_years_eve", c.year_eve, "2027-12-31", "New Year's Day", "2027-12-30",
                         "2028-01-03"}}) {
            // The prev and next dates are the same under the four settings, since they are the
            // choices on offer and not the one taken. From Friday 12-31 the next workday is Monday
            // 01-03, past the weekend.
            const auto& o = find(list, key);
            EXPECT_EQ(day(o.observed), given.observed) << c.setting << " " << key;
            EXPECT_EQ(o.unresolved, given.unresolved) << c.setting << " " << key;
            EXPECT_EQ(o.double_pay, given.double_pay) << c.setting << " " << key;
            // True under "prev" and "next"; under "ask" and "both" the holiday stays on the shared
            // Friday.
            EXPECT_EQ(o.moved, given.observed != shared) << c.setting << " " << key;
            EXPECT_EQ(o.notes, std::vector<std::string>{given.note}) << c.setting;
            // An ASSERT, because the lines below dereference the optional.
            ASSERT_TRUE(o.collision) << c.setting << " " << key;
            EXPECT_EQ(dates::iso(o.collision->date), shared);
            EXPECT_EQ(o.collision->with, keeper);
            EXPECT_EQ(dates::iso(o.collision->prev), prev) << c.setting << " " << key;
            EXPECT_EQ(dates::iso(o.collision->next), next) << c.setting << " " << key;
            EXPECT_EQ(o.collision->setting, c.setting);
            // Under "ask" nothing has been chosen, so choice is empty. Otherwise it repeats the
            // setting even though no decision is stored.
            EXPECT_EQ(o.collision->choice, std::string(c.setting) == "ask"
                                               ? std::nullopt
                                               : std::optional<std::string>(c.setting));
            EXPECT_TRUE(o.collides_with.empty());
        }
        EXPECT_EQ(find(list, "christmas_eve").collision->with_key, "christmas");

        // Only the holidays that gave way are collisions.
        std::vector<std::string> gave_way;
        // Settled collisions are listed too, so the count stays at two under the four settings,
        // unlike the open ones checked below.
        for (const auto& o :
             collisions(conn_, company(), parse_date("2027-12-01"), parse_date("2028-01-15")))
            gave_way.push_back(o.key);
        EXPECT_EQ(gave_way.size(), 2u) << c.setting;

        // A payroll waits only for the collisions nobody settled.
        const bool waits = std::string(c.setting) == "ask";
        const auto week = open_in("2027-12-20", "2027-12-26");
        // An ASSERT, so that week[0] is not read from an empty list.
        ASSERT_EQ(week.size(), waits ? 1u : 0u) << c.setting;
        if (waits) {
            EXPECT_EQ(week[0].name, "Christmas Eve");
        }
        // The period's last day counts: ending on 12-31 it includes New Year's Eve, ending on
        // 12-30 it has no open collision. Christmas Eve on 12-24 falls before both.
        EXPECT_EQ(open_in("2027-12-25", "2027-12-31").size(), waits ? 1u : 0u) << c.setting;
        EXPECT_EQ(open_in("2027-12-25", "2027-12-30").size(), 0u) << c.setting;
    }
    set("hol_collision", std::string(""));
    EXPECT_EQ(find(winter(), "christmas_eve").collision->setting, "ask") << "empty counts as ask";
}

TEST_F(HolidayCollisions, ThreeHolidaysOnOneFriday) {
    // Hanukkah begins on Saturday 2027-12-25 too: moved to Friday by the weekend rule, it is
    // settled before Christmas Eve, whose own Friday it is.
    conn_.execute(
        "INSERT INTO company_holidays (company_id, hkey, paid) VALUES (1, 'hanukkah', 1)");
    set("hol_collision", std::string("next"));
    const auto list = winter();
    // Names come in the order in which the holidays were settled, Hanukkah first.
    EXPECT_EQ(find(list, "christmas").collides_with,
              (std::vector<std::string>{"Hanukkah (first day)", "Christmas Eve"}));
    const auto& hanukkah = find(list, "hanukkah");
    EXPECT_EQ(day(hanukkah.observed), "2027-12-27");
    // The zero-based position in the holiday catalogue.
    EXPECT_EQ(hanukkah.order, 49);
    // Notes build up in order: the sundown note, then the weekend rule, then the collision.
    EXPECT_EQ(hanukkah.notes,
              (std::vector<std::string>{
                  "Begins at sundown the evening before.", "Saturday: observed Friday.",
                  "Lands on Fri 12/24/2027 (Christmas Day): moved to Mon 12/27/2027."}));
    const auto& eve = find(list, "christmas_eve");
    EXPECT_EQ(day(eve.observed), "2027-12-28") << "Monday is taken by Hanukkah";
    // The next date on offer already allows for Hanukkah's move to Monday 12-27, so it is Tuesday.
    // Thursday 12-23 is still free, so prev is unaffected.
    EXPECT_EQ(dates::iso(eve.collision->next), "2027-12-28");
    EXPECT_EQ(dates::iso(eve.collision->prev), "2027-12-23");
}

TEST_F(HolidayCollisions, ASaturdayHolidayKeepsTheFridayWhateverItsOrder) {
    // Juneteenth is Friday 2026-06-19; a custom day on Saturday 06-20 is observed that Friday.
    conn_.execute(
        "INSERT INTO company_holidays (company_id, hkey, paid) VALUES (1, 'juneteenth', 1)");
    // No id is given, so the key "custom:1" below relies on the first row of an empty table
    // getting id 1. The columns left out take their defaults, which here make a paid day observed
    // on Friday when it falls on Saturday.
    conn_.execute("INSERT INTO custom_holidays (company_id, name, month, day) VALUES "
                  "(1, 'Summer Day', 6, 20)");
    set("hol_collision", std::string("prev"));
    const auto list =
        occurrences(conn_, company(), parse_date("2026-06-01"), parse_date("2026-06-30"));
    const auto& summer = find(list, "custom:1");
    // Custom days sort after the catalogue, whose positions end at 72. By order alone Juneteenth
    // would keep the Friday; it gives way because Summer Day was moved there by the weekend rule.
    EXPECT_EQ(summer.order, 1000);
    EXPECT_EQ(day(summer.observed), "2026-06-19");
    EXPECT_EQ(summer.collides_with, std::vector<std::string>{"Juneteenth"});
    const auto& juneteenth = find(list, "juneteenth");
    EXPECT_EQ(day(juneteenth.observed), "2026-06-18");
    EXPECT_EQ(juneteenth.collision->with, "Summer Day");
}

TEST_F(HolidayCollisions, TheWorkdayBeforeSkipsTheWeekendAndOtherDaysOff) {
    // In 2028 Christmas Eve is a Sunday observed on Monday 12-25, Christmas Day's own date.
    set("hol_collision", std::string("prev"));
    // Queries again on each call, so the custom day added later is seen. The return type is a
    // plain auto, so the entry is copied before the temporary list goes away.
    auto christmas = [&] {
        return find(
            occurrences(conn_, company(), parse_date("2028-12-01"), parse_date("2028-12-31")),
            "christmas");
    };
    // Going back from Monday 12-25 passes Sunday and Saturday and stops at Friday 12-22.
    EXPECT_EQ(day(christmas().observed), "2028-12-22");
    EXPECT_EQ(christmas().notes,
              std::vector<std::string>{
                  "Lands on Mon 12/25/2028 (Christmas Eve): moved to Fri 12/22/2028."});
    conn_.execute("INSERT INTO custom_holidays (company_id, name, month, day) VALUES "
                  "(1, 'Plant Day', 12, 22)");
    conn_.commit();
    // With Plant Day on 12-22, the search goes one day further back, to Thursday.
    EXPECT_EQ(day(christmas().observed), "2028-12-21") << "that Friday is a paid day off";
    EXPECT_TRUE(christmas().moved);
}

TEST_F(HolidayCollisions, OnlyPaidDaysOffCollide) {
    // Christmas Eve unpaid with a premium, and New Year's Eve with no day off: neither collides.
    conn_.execute("UPDATE company_holidays SET paid=0, premium=2.0 WHERE hkey='christmas_eve'");
    // The other way of not being a day off: New Year's Eve earns a premium but takes no day, so
    // New Year's Day has the Friday to itself.
    conn_.execute("UPDATE company_holidays SET weekend='no_day_off', premium=1.5 WHERE "
                  "hkey='new_years_eve'");
    conn_.commit();
    for (const auto& o : winter()) {
        EXPECT_FALSE(o.collision) << o.key;
        EXPECT_TRUE(o.collides_with.empty()) << o.key;
    }
}

TEST_F(HolidayCollisions, ADecisionWinsOverTheSettingForItsYearOnly) {
    set("hol_collision", std::string("next"));
    // A decision is stored under the holiday's key and its actual date, not the observed one.
    decide(conn_, company(), "christmas_eve", "2027-12-24", "both");
    // Copied with auto, not held by reference, because the list from winter() is a temporary.
    auto eve = find(winter(), "christmas_eve");
    EXPECT_TRUE(eve.double_pay);
    EXPECT_EQ(day(eve.observed), "2027-12-24");
    EXPECT_EQ(eve.collision->choice, "both");
    EXPECT_EQ(eve.notes.back(), "Same day as Christmas Day: both are paid (double holiday pay).");
    EXPECT_EQ(day(find(winter(), "new_years_eve").observed), "2028-01-03")
        << "the other collision still follows the setting";

    set("hol_collision", std::string("prev"));
    // Setting and decision differ on purpose: 12-27 can come only from the decision, and 12-23
    // after clearing only from the setting.
    decide(conn_, company(), "christmas_eve", "2027-12-24", "next"); // replaces the answer
    EXPECT_EQ(decisions_stored(), 1);
    EXPECT_EQ(day(find(winter(), "christmas_eve").observed), "2027-12-27");
    // Answering "ask" deletes the stored row instead of saving a choice.
    decide(conn_, company(), "christmas_eve", "2027-12-24", "ask");
    EXPECT_EQ(decisions_stored(), 0);
    EXPECT_EQ(day(find(winter(), "christmas_eve").observed), "2027-12-23")
        << "cleared, it follows the setting again";

    // Choices must match exactly, capitals included: "PREV" is refused. A refusal must leave no
    // row and no open transaction.
    for (const char* odd : {"later", "", "PREV"}) {
        try {
            decide(conn_, company(), "christmas_eve", "2027-12-24", odd);
            ADD_FAILURE() << odd;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "Pick what to do with the holiday.");
        }
    }
    EXPECT_EQ(decisions_stored(), 0);
    EXPECT_FALSE(conn_.in_transaction());

    // Two custom days on March 10 collide every year; a decision holds for its own year.
    set("hol_collision", std::string("ask"));
    // The ids are given so that the keys custom:5 and custom:6 are known. Neither day is moved by
    // the weekend rule, and Founders Day keeps the date.
    conn_.execute("INSERT INTO custom_holidays (id, company_id, name, month, day) VALUES "
                  "(5, 1, 'Founders Day', 3, 10), (6, 1, 'Plant Day', 3, 10)");
    conn_.commit();
    decide(conn_, company(), "custom:6", "2027-03-10", "next");
    const auto march =
        occurrences(conn_, company(), parse_date("2027-03-01"), parse_date("2028-03-31"));
    // The window holds two Marches, so the actual date is needed to tell the two entries of
    // custom:6 apart.
    const auto& y2027 = find(march, "custom:6", "2027-03-10");
    EXPECT_EQ(day(y2027.observed), "2027-03-11");
    EXPECT_EQ(y2027.collision->with, "Founders Day");
    const auto& y2028 = find(march, "custom:6", "2028-03-10");
    EXPECT_TRUE(y2028.unresolved);
    // An undecided holiday stays on the shared date until someone chooses.
    EXPECT_EQ(day(y2028.observed), "2028-03-10");
    EXPECT_EQ(find(march, "custom:5", "2028-03-10").collides_with,
              std::vector<std::string>{"Plant Day"});
}

TEST_F(HolidayCollisions, UpcomingCollisionsCoverTodayToMonthsAhead) {
    // Christmas Eve 2027 waits on 12-24, New Year's Eve on 12-31.
    auto keys = [&](const char* today, std::optional<double> months = std::nullopt) {
        std::vector<std::string> out;
        // Tests whether months was given, not its value, so 0 is passed on as a real limit.
        // Without it, the function's own default range is tested.
        const auto list = months ? upcoming_collisions(conn_, company(), parse_date(today), *months)
                                 : upcoming_collisions(conn_, company(), parse_date(today));
        for (const auto& o : list)
            out.push_back(o.key + " " + dates::iso(o.actual));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(keys("2026-06-23"), V{"christmas_eve 2027-12-24"}) << "549 days ahead, included";
    // One day earlier makes it 550 days, just past the default range.
    EXPECT_EQ(keys("2026-06-22"), V{});
    EXPECT_EQ(keys("2027-11-24", 1), V{"christmas_eve 2027-12-24"}) << "30 days for one month";
    // Here Christmas Eve is 31 days away, one too many for a month.
    EXPECT_EQ(keys("2027-11-23", 1), V{});
    // Zero months covers today alone, so New Year's Eve a week later is left out.
    EXPECT_EQ(keys("2027-12-24", 0), V{"christmas_eve 2027-12-24"}) << "today itself";
    // Fractions of a month count: New Year's Eve, six days ahead, is within half a month, while
    // Christmas Eve is already past.
    EXPECT_EQ(keys("2027-12-25", 0.5), (V{"new_years_eve 2027-12-31"}));
}

} // namespace
} // namespace tw::holidays
