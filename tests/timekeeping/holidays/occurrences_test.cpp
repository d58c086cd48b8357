// The chosen holidays' dates: each weekend rule over 2025-2029, always-Sunday and sundown
// holidays, dates set by hand or skipped, custom days, premium dates and what a span keeps.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "support/test_db.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::holidays {
namespace {

using dates::parse_date;

// Turns a company's holiday choices into dated occurrences and checks the dates, the days off, the
// notes and the order. The tests write choices, corrections or custom days for company 1, set its
// hol_ columns, and then ask for a year (year_list) or an inclusive span of dates (occurrences).
// The helpers fetch the company row again for each call, so a setting written just before it takes
// effect. Other tests call chosen, library_dates and paid_days_off directly.
class HolidayDates : public testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn_.commit();
    }
    // REPLACE lets a test call this again for the same key: the new choice takes the place of the
    // old one rather than adding a second row. The defaults are a paid day at straight time that
    // follows the company's weekend rule. Nothing is committed, as the same connection does the
    // reading.
    void pay(const std::string& key, double premium = 1.0, const std::string& weekend = "company",
             int paid = 1) {
        conn_.execute("INSERT OR REPLACE INTO company_holidays (company_id, hkey, paid, premium, "
                      "weekend) VALUES (1, ?, ?, ?, ?)",
                      {key, std::int64_t(paid), premium, weekend});
    }
    // Returns the row id, which is also the number in the occurrence's key, as in custom:1. A
    // 'once' day passes NULL for month and day and gives its date in once.
    std::int64_t custom(const std::string& name, const std::string& rule, db::Value month,
                        db::Value day, const std::string& once = "", int paid = 1,
                        double premium = 1.0) {
        conn_.execute("INSERT INTO custom_holidays (company_id, name, rule, month, day, "
                      "once_date, paid, premium) VALUES (1, ?, ?, ?, ?, ?, ?, ?)",
                      {name, rule, month, day, once, std::int64_t(paid), premium});
        return conn_.last_insert_rowid();
    }
    void set(const std::string& column, const db::Value& v) {
        conn_.execute("UPDATE companies SET " + column + "=? WHERE id=1", {v});
    }
    db::Row company() { return *db::get_company(conn_, 1); }
    std::vector<Occurrence> span(const char* a, const char* b) {
        return occurrences(conn_, company(), parse_date(a), parse_date(b));
    }
};

std::string day(const std::optional<dates::Date>& d) {
    return d ? dates::iso(*d) : "none";
}

// "key actual>observed", for comparing whole lists.
std::vector<std::string> brief(const std::vector<Occurrence>& list) {
    std::vector<std::string> out;
    for (const auto& o : list)
        out.push_back(o.key + " " + dates::iso(o.actual) + ">" + day(o.observed));
    return out;
}

TEST_F(HolidayDates, EachWeekendRuleOverFiveYears) {
    // Five holidays over five years make 25 occurrences. Seven fall on a weekend and are listed
    // below; the other 18 must stay where they are.
    for (const char* key : {"new_year", "juneteenth", "independence", "veterans", "christmas"})
        pay(key);
    // The weekend dates of these holidays in 2025-2029.
    struct Weekend {
        std::string key, actual;
        bool saturday;
    };
    const std::vector<Weekend> weekend = {
        {"new_year", "2028-01-01", true},     {"juneteenth", "2027-06-19", true},
        {"independence", "2026-07-04", true}, {"independence", "2027-07-04", false},
        {"veterans", "2028-11-11", true},     {"veterans", "2029-11-11", false},
        {"christmas", "2027-12-25", true}};
    // observed runs parallel to the weekend list by index, so the two must keep the same order and
    // length. An empty list stands for a rule under which nothing is listed.
    struct Case {
        const char* rule;
        std::vector<std::string> observed; // of the weekend dates above, in their order
        const char* saturday_note;
        const char* sunday_note;
    } cases[] = {
        {"fri_mon",
         {"2027-12-31", "2027-06-18", "2026-07-03", "2027-07-05", "2028-11-10", "2029-11-12",
          "2027-12-24"},
         "Saturday: observed Friday.",
         "Sunday: observed Monday."},
        {"fri_none",
         {"2027-12-31", "2027-06-18", "2026-07-03", "2027-07-04", "2028-11-10", "2029-11-11",
          "2027-12-24"},
         "Saturday: observed Friday.",
         "Sunday: no other day off."},
        {"none_mon",
         {"2028-01-01", "2027-06-19", "2026-07-04", "2027-07-05", "2028-11-11", "2029-11-12",
          "2027-12-25"},
         "Saturday: no other day off.",
         "Sunday: observed Monday."},
        {"fri_fri",
         {"2027-12-31", "2027-06-18", "2026-07-03", "2027-07-02", "2028-11-10", "2029-11-09",
          "2027-12-24"},
         "Saturday: observed Friday.",
         "Sunday: observed the Friday before."},
        {"none_none",
         {"2028-01-01", "2027-06-19", "2026-07-04", "2027-07-04", "2028-11-11", "2029-11-11",
          "2027-12-25"},
         "Saturday: no other day off.",
         "Sunday: no other day off."},
        {"", // empty counts as the federal rule
         {"2027-12-31", "2027-06-18", "2026-07-03", "2027-07-05", "2028-11-10", "2029-11-12",
          "2027-12-24"},
         "Saturday: observed Friday.",
         "Sunday: observed Monday."},
        {"no_day_off", {}, "", ""},
    };
    for (const auto& c : cases) {
        set("hol_weekend", std::string(c.rule));
        // A repeated holiday would overwrite its own entry here and go unseen; the separate count
        // in listed is what reveals it.
        std::map<std::pair<std::string, std::string>, Occurrence> seen;
        std::map<std::string, int> list_of; // key actual -> the year_list it came in
        int listed = 0;
        for (int y = 2025; y <= 2029; ++y)
            for (const auto& o : year_list(conn_, company(), y)) {
                ++listed;
                seen[{o.key, dates::iso(o.actual)}] = o;
                list_of[o.key + dates::iso(o.actual)] = y;
            }
        if (c.observed.empty()) {
            EXPECT_EQ(listed, 0) << "a paid day with no day off and no premium is never listed";
            continue;
        }
        EXPECT_EQ(listed, 25) << c.rule;
        for (std::size_t i = 0; i < weekend.size(); ++i) {
            const Weekend& w = weekend[i];
            const auto& o = seen.at({w.key, w.actual});
            EXPECT_EQ(day(o.observed), c.observed[i]) << c.rule << " " << w.key;
            // moved has to be true exactly when the day off differs from the holiday's own date.
            // Under fri_none, Sunday 2027-07-04 stays put and moved is false.
            EXPECT_EQ(o.moved, c.observed[i] != w.actual) << c.rule;
            EXPECT_EQ(o.notes,
                      std::vector<std::string>{w.saturday ? c.saturday_note : c.sunday_note})
                << c.rule << " " << w.actual;
            seen.erase({w.key, w.actual});
        }
        for (const auto& [when, o] : seen) {
            EXPECT_EQ(o.observed, o.actual) << c.rule << " " << when.first << " " << when.second;
            EXPECT_TRUE(o.notes.empty()) << c.rule << " " << when.first;
        }
        // New Year's Day 2028 is a Saturday: moved to Friday it belongs to 2027's list.
        const bool friday = c.observed.front() == "2027-12-31";
        // At straight time year_list goes by the observed date, so the rules that leave Saturdays
        // alone keep this holiday in 2028.
        EXPECT_EQ(list_of.at("new_year2028-01-01"), friday ? 2027 : 2028) << c.rule;
    }
    set("hol_weekend", std::string("fri_mon"));
    EXPECT_EQ(brief(year_list(conn_, company(), 2027)).back(), "new_year 2028-01-01>2027-12-31");
    // The list is in date order, and with New Year's Day gone to 2027 the first of the five in
    // 2028 is Juneteenth, a Monday.
    EXPECT_EQ(brief(year_list(conn_, company(), 2028)).front(), "juneteenth 2028-06-19>2028-06-19");
}

TEST_F(HolidayDates, AHolidaysOwnRuleAndTheAlwaysSundayHolidays) {
    struct Case {
        const char* what;
        const char* key;
        const char* own;
        const char* company_rule;
        const char* override_date; // set by hand for 2026, or empty
        const char* actual;
        const char* observed;
        std::vector<std::string> notes;
    } cases[] = {
        {"own rule over the company's",
         "independence",
         "none_mon",
         "fri_mon",
         "",
         "2026-07-04",
         "2026-07-04",
         {"Saturday: no other day off."}},
        {"company rule followed",
         "independence",
         "company",
         "fri_fri",
         "",
         "2027-07-04",
         "2027-07-02",
         {"Sunday: observed the Friday before."}},
        {"an unknown rule is the federal one",
         "independence",
         "sometimes",
         "fri_fri",
         "",
         "2027-07-04",
         "2027-07-05",
         {"Sunday: observed Monday."}},
        {"Easter, Monday after",
         "easter",
         "monday",
         "fri_mon",
         "",
         "2026-04-05",
         "2026-04-06",
         {"Always a Sunday: observed the Monday after."}},
        {"Easter, when the company moves Sundays to Friday",
         "easter",
         "monday",
         "fri_fri",
         "",
         "2026-04-05",
         "2026-04-06",
         {"Always a Sunday: the Monday after is used, not the company's Sunday → Friday rule "
          "(that Friday is Good Friday)."}},
        // The Friday before Palm Sunday is not Good Friday: no such remark.
        {"Palm Sunday, when the company moves Sundays to Friday",
         "palm_sunday",
         "monday",
         "fri_fri",
         "",
         "2026-03-29",
         "2026-03-30",
         {"Always a Sunday: observed the Monday after."}},
        {"Easter, staying",
         "easter",
         "none",
         "fri_mon",
         "",
         "2026-04-05",
         "2026-04-05",
         {"Stays on Sunday."}},
        // A hand-set date off a Sunday takes the ordinary weekend rule of its weekday.
        {"Easter set by hand on a Wednesday",
         "easter",
         "monday",
         "fri_mon",
         "2026-04-08",
         "2026-04-08",
         "2026-04-08",
         {"Date set for 2026."}},
        {"Easter set by hand on a Saturday",
         "easter",
         "monday",
         "fri_mon",
         "2026-04-04",
         "2026-04-04",
         "2026-04-03",
         {"Date set for 2026.", "Saturday: observed Friday."}},
        {"Easter set by hand on a Sunday",
         "easter",
         "monday",
         "fri_mon",
         "2026-04-12",
         "2026-04-12",
         "2026-04-13",
         {"Date set for 2026.", "Always a Sunday: observed the Monday after."}},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM company_holidays");
        conn_.execute("DELETE FROM holiday_overrides");
        // The holiday's own rule comes first, and 'company' passes the choice on. An unknown rule
        // does not pass it on: 2027-07-04 goes to Monday 07-05 by the federal rule, not to 07-02
        // by the company's fri_fri. Easter 2026 is 04-05, and moving it to Friday would land on
        // Good Friday, 04-03, so its Monday rule holds.
        pay(c.key, 1.0, c.own);
        set("hol_weekend", std::string(c.company_rule));
        if (*c.override_date)
            conn_.execute("INSERT INTO holiday_overrides (company_id, hkey, year, odate) VALUES "
                          "(1, ?, 2026, ?)",
                          {std::string(c.key), std::string(c.override_date)});
        const int year = std::stoi(std::string(c.actual).substr(0, 4));
        const auto list = year_list(conn_, company(), year);
        // ASSERT, not EXPECT: the lines after it read list[0], which must exist.
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(dates::iso(list[0].actual), c.actual) << c.what;
        EXPECT_EQ(day(list[0].observed), c.observed) << c.what;
        // Notes are compared as a whole list, so their order counts: the remark on the hand-set
        // date comes before the one on the weekend. Easter set to Saturday 2026-04-04 gives both
        // and is observed on 04-03.
        EXPECT_EQ(list[0].notes, c.notes) << c.what;
    }

    // No day off: never listed at straight time, listed by its own date with a premium.
    conn_.execute("DELETE FROM holiday_overrides");
    pay("easter", 1.0, "no_day_off");
    EXPECT_TRUE(year_list(conn_, company(), 2026).empty());
    // The same choice with a premium puts the holiday back in the list. As it has no observed
    // date, the premium falls on the holiday's own date.
    pay("easter", 2.0, "no_day_off");
    const auto easter = year_list(conn_, company(), 2026);
    ASSERT_EQ(easter.size(), 1u);
    EXPECT_EQ(easter[0].observed, std::nullopt);
    EXPECT_EQ(easter[0].notes, std::vector<std::string>{"No day off (open as usual)."});
    EXPECT_EQ(easter[0].premium_dates, std::vector<dates::Date>{parse_date("2026-04-05")});
    EXPECT_FALSE(easter[0].moved);
}

TEST_F(HolidayDates, PremiumDatesAndWhatASpanKeeps) {
    // Independence Day 2026 is a Saturday, observed Friday 07-03.
    struct Case {
        double premium;
        const char* premium_day;
        std::vector<std::string> dates;
        bool in_saturday_only; // listed for a span of the Saturday alone
    } cases[] = {
        {1.5, "observed", {"2026-07-03"}, false},
        {1.5, "", {"2026-07-03"}, false},
        {1.5, "actual", {"2026-07-04"}, true},
        {1.5, "both", {"2026-07-03", "2026-07-04"}, true},
        {1.0, "both", {}, false},
    };
    for (const auto& c : cases) {
        pay("independence", c.premium);
        set("hol_premium_day", std::string(c.premium_day));
        const auto year = span("2026-07-01", "2026-07-31");
        ASSERT_EQ(year.size(), 1u);
        std::vector<std::string> got;
        for (auto d : year[0].premium_dates)
            got.push_back(dates::iso(d));
        EXPECT_EQ(got, c.dates) << c.premium << " " << c.premium_day;
        // A span keeps a holiday when its paid day off or one of its premium dates lies inside.
        // The paid day is Friday 07-03, so a span of Saturday alone finds the holiday only when
        // 07-04 earns the premium.
        EXPECT_EQ(span("2026-07-04", "2026-07-04").size(), c.in_saturday_only ? 1u : 0u)
            << c.premium << " " << c.premium_day;
    }

    // An unpaid premium holiday counts by its premium dates only.
    pay("independence", 1.5, "company", 0);
    set("hol_premium_day", std::string("actual"));
    EXPECT_TRUE(span("2026-07-03", "2026-07-03").empty());
    EXPECT_EQ(span("2026-07-04", "2026-07-04").size(), 1u);

    // New Year's Day 2028 at 1.5 on its own date: in both years' lists.
    conn_.execute("DELETE FROM company_holidays");
    pay("new_year", 1.5);
    // The premium day is still 'actual' from above. The day off on 2027-12-31 puts the holiday in
    // 2027's list, and the premium on 2028-01-01 puts the same occurrence in 2028's.
    EXPECT_EQ(brief(year_list(conn_, company(), 2027)).back(), "new_year 2028-01-01>2027-12-31");
    EXPECT_EQ(brief(year_list(conn_, company(), 2028)).front(), "new_year 2028-01-01>2027-12-31");
    set("hol_premium_day", std::string("observed"));
    EXPECT_TRUE(year_list(conn_, company(), 2028).empty());

    // The holiday's own date lies in the year after the span, so occurrences has to look past the
    // span's last year to find it.
    EXPECT_EQ(brief(span("2027-12-31", "2027-12-31")),
              std::vector<std::string>{"new_year 2028-01-01>2027-12-31"})
        << "a span of one day";
}

TEST_F(HolidayDates, SundownAndEstimatedDates) {
    pay("passover");
    pay("ramadan");
    for (const bool eve : {false, true}) {
        set("hol_jewish_day", std::string(eve ? "eve" : "first_full_day"));
        const auto list = year_list(conn_, company(), 2026);
        const Occurrence* passover = nullptr;
        for (const auto& o : list)
            if (o.key == "passover")
                passover = &o;
        ASSERT_TRUE(passover);
        // The first full day in 2026 is 04-02, and the holiday begins at sundown on 04-01, the
        // date used under 'eve'. The shift is in actual itself and is not a weekend move.
        EXPECT_EQ(dates::iso(passover->actual), eve ? "2026-04-01" : "2026-04-02");
        EXPECT_FALSE(passover->estimated);
        EXPECT_EQ(passover->notes.front(), eve ? "Paid on the day it begins at sundown."
                                               : "Begins at sundown the evening before.");
    }
    // Taking the date from the library keeps an estimated date from being fixed in the test. The
    // company is still on 'eve' from the loop's last round, so finding Ramadan on this date also
    // shows that the setting leaves it alone.
    const auto ramadan = library_dates(2026).at("ramadan");
    ASSERT_FALSE(ramadan.empty());
    const auto found = span(dates::iso(ramadan[0]).c_str(), dates::iso(ramadan[0]).c_str());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().key, "ramadan");
    EXPECT_TRUE(found.back().estimated);
    EXPECT_EQ(found.back().notes.back(), "Estimated, confirm: lunar dates can shift by a day.");
}

TEST_F(HolidayDates, DatesSetByHandOrSkipped) {
    pay("independence");
    pay("passover");
    set("hol_jewish_day", std::string("eve"));
    // The row has both a date and skip = 1, and skip wins: no Independence Day appears in 2027, on
    // 07-09 or on any other date.
    conn_.execute("INSERT INTO holiday_overrides (company_id, hkey, year, odate, skip) VALUES "
                  "(1, 'independence', 2027, '2027-07-09', 1)");
    // Three kinds of correction with the company on 'eve': a date with a note, a date without one,
    // and neither. The 2027 date stays on 03-11 and is not shifted to 03-10; the blank 2029 row
    // leaves the calculated 03-30.
    conn_.execute("INSERT INTO holiday_overrides (company_id, hkey, year, odate, note) VALUES "
                  "(1, 'passover', 2027, '2027-03-11', 'Per the rabbi'), "
                  "(1, 'passover', 2028, '2028-04-11', ''), (1, 'passover', 2029, '', '')");
    std::vector<std::string> got;
    for (const auto& o : span("2026-01-01", "2029-12-31"))
        got.push_back(o.key + " " + dates::iso(o.actual) + " " + text::join(o.notes, " "));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "passover 2026-04-01 Paid on the day it begins at sundown.",
                       "independence 2026-07-04 Saturday: observed Friday.",
                       "passover 2027-03-11 Date set for 2027: Per the rabbi.",
                       "passover 2028-04-11 Date set for 2028.",
                       "independence 2028-07-04 ",
                       "passover 2029-03-30 Paid on the day it begins at sundown.",
                       "independence 2029-07-04 ",
                   }))
        << "2027's Independence Day is skipped; a date set by hand has no sundown shift; a "
           "correction with neither date nor skip changes nothing";
}

TEST_F(HolidayDates, CustomDaysAndTheOrderOfOneDay) {
    // February 29 becomes February 28 in ordinary years, and the weekend rule applies after that:
    // 2026-02-28 is a Saturday and moves to 02-27, 2027-02-28 is a Sunday and moves to 03-01, and
    // 2028-02-29 stays.
    custom("Leap Day", "fixed", std::int64_t(2), std::int64_t(29));
    custom("Opening Day", "once", db::Value{}, db::Value{}, "2026-06-19", 0, 2.0);
    // Neither paid nor at a premium, so it is not listed, but it still takes row id 3. That is why
    // the day added next is custom:4.
    custom("Unpaid Day", "fixed", std::int64_t(5), std::int64_t(5), "", 0, 1.0);
    // Weekdays count from Monday as 0, so 4 is Friday: the third Friday of June is 06-19 in 2026,
    // 06-18 in 2027 and 06-16 in 2028.
    conn_.execute("INSERT INTO custom_holidays (company_id, name, rule, month, nth, weekday) "
                  "VALUES (1, 'Summer Friday', 'nth', 6, 3, 4)");
    pay("juneteenth");
    // Occurrences are sorted by the observed date, not the actual one. In 2027 Juneteenth, a
    // Saturday, is observed on 06-18 and ties with the third Friday; the library holiday goes
    // first.
    EXPECT_EQ(brief(span("2026-01-01", "2028-12-31")),
              (std::vector<std::string>{
                  "custom:1 2026-02-28>2026-02-27", "juneteenth 2026-06-19>2026-06-19",
                  "custom:2 2026-06-19>2026-06-19", "custom:4 2026-06-19>2026-06-19",
                  "custom:1 2027-02-28>2027-03-01", "juneteenth 2027-06-19>2027-06-18",
                  "custom:4 2027-06-18>2027-06-18", "custom:1 2028-02-29>2028-02-29",
                  "custom:4 2028-06-16>2028-06-16", "juneteenth 2028-06-19>2028-06-19"}))
        << "library holidays before custom days on one date, custom days in row order";
}

TEST_F(HolidayDates, ChosenHolidays) {
    EXPECT_TRUE(chosen(conn_, company()).empty());
    EXPECT_TRUE(span("2026-01-01", "2026-12-31").empty());
    // Christmas is stored before Labor Day, yet the list must give Labor Day first: the library's
    // order decides, not the order of the rows.
    pay("christmas");
    pay("labor", 1.5, "company", 0);
    pay("easter", 1.0, "none", 0); // kept for its weekend choice only
    // A key the library does not know is passed over without an error.
    pay("no_such_holiday");
    custom("Skipped", "fixed", std::int64_t(1), std::int64_t(2), "", 0, 1.0);
    const auto own = custom("Plant Day", "fixed", std::int64_t(8), std::int64_t(1));
    conn_.execute("UPDATE custom_holidays SET weekend='' WHERE id=?", {own});
    const auto list = chosen(conn_, company());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].key, "labor");
    EXPECT_EQ(list[0].order, 6);
    EXPECT_EQ(list[0].premium, 1.5);
    EXPECT_FALSE(list[0].paid);
    EXPECT_EQ(list[1].key, "christmas");
    EXPECT_EQ(list[1].order, 10);
    EXPECT_EQ(list[2].key, "custom:" + std::to_string(own));
    EXPECT_EQ(list[2].group, "custom");
    // Custom days are numbered from 1000 in row order, and the day called Skipped uses up 1000
    // although it is not in the list.
    EXPECT_EQ(list[2].order, 1001) << "the skipped row still counts";
    EXPECT_EQ(list[2].weekend, "company");
    EXPECT_EQ(list[2].note, "August 1 every year");
    // rule gives the holiday's own dates for a year, before any weekend move: 2027-08-01 is a
    // Sunday and comes back unchanged.
    EXPECT_EQ(list[2].rule(2027), std::vector<dates::Date>{parse_date("2027-08-01")});
}

TEST_F(HolidayDates, LibraryDatesOfAYear) {
    const auto plain = library_dates(2026);
    // Counts the library's keys for 2026, so a holiday added to or dropped from the library
    // changes this number.
    EXPECT_EQ(plain.size(), 73u);
    EXPECT_EQ(plain.at("thanksgiving"), std::vector<dates::Date>{parse_date("2026-11-26")});
    EXPECT_EQ(plain.at("passover"), std::vector<dates::Date>{parse_date("2026-04-02")});
    set("hol_jewish_day", std::string("eve"));
    const db::Row co = company();
    EXPECT_EQ(library_dates(2026, &co).at("passover"),
              std::vector<dates::Date>{parse_date("2026-04-01")});
    EXPECT_EQ(library_dates(2026, &co).at("thanksgiving"),
              std::vector<dates::Date>{parse_date("2026-11-26")});
}

TEST_F(HolidayDates, PaidDaysOffForTheTimesheet) {
    pay("independence");
    pay("labor", 2.0, "company", 0); // a premium, not a day off
    pay("christmas");
    pay("christmas_eve");
    set("hol_collision", std::string("both"));
    const auto off =
        paid_days_off(conn_, company(), parse_date("2026-07-01"), parse_date("2027-12-31"));
    // The map goes from the day off, not the holiday's own date, to the name shown. Christmas 2027
    // is a Saturday observed on Friday 12-24, where Christmas Eve already is; with hol_collision
    // at 'both' the two share one entry and their names are joined. Labor Day is missing because
    // it is not paid.
    EXPECT_EQ(off, (std::map<std::string, std::string>{
                       {"2026-07-03", "Independence Day"},
                       {"2026-12-24", "Christmas Eve"},
                       {"2026-12-25", "Christmas Day"},
                       {"2027-07-05", "Independence Day"},
                       {"2027-12-24", "Christmas Day and Christmas Eve"},
                   }));
}

} // namespace
} // namespace tw::holidays
