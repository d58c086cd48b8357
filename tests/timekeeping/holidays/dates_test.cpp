// The holiday library: weekday counting, both Easters, Election Day, Naw-Rúz, the calendars behind
// the religious holidays, the catalogue and its lookups, and years no rule serves.
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_thread.hpp"
#include "timekeeping/holidays/dates.hpp"

namespace hd = tw::holiday_dates;
using hd::CalendarDate;
using hd::Date;
using tw::dates::iso;
using tw::dates::parse_date;

namespace {

std::vector<std::string> isos(const std::vector<Date>& ds) {
    std::vector<std::string> out;
    for (Date d : ds)
        out.push_back(iso(d));
    return out;
}

std::string opt_iso(const std::optional<Date>& d) {
    return d ? iso(*d) : "none";
}

std::vector<std::string> dates_of(const std::string& key, int year) {
    const hd::Holiday* h = hd::by_key(key);
    if (!h)
        return {"no such key"};
    return isos(h->dates(year));
}

using Dates = std::vector<std::string>;

TEST(NthWeekday, CountsFromTheFirstOrBackFromTheLastDayOfTheMonth) {
    struct Case {
        int year, month, weekday, n;
        const char* want;
    };
    const Case cases[] = {
        {2025, 5, hd::MON, -1, "2025-05-26"},
        {2027, 5, hd::MON, -1, "2027-05-31"},  // the month's last day is itself a Monday
        {2025, 12, hd::WED, -1, "2025-12-31"}, // December counts back from 1 January next year
        {2025, 12, hd::FRI, -1, "2025-12-26"},
        {2024, 2, hd::THU, -1, "2024-02-29"},
        {2025, 11, hd::THU, 4, "2025-11-27"},
        {2025, 11, hd::SAT, 1, "2025-11-01"}, // the first day is itself the weekday
        {2025, 11, hd::FRI, 4, "2025-11-28"}, // the latest a fourth weekday can fall
        {2026, 3, hd::SUN, 1, "2026-03-01"},
        {2026, 3, hd::MON, 1, "2026-03-02"},
        {9999, 12, hd::WED, -1, "none"}, // needs 1 January 10000
        {9999, 12, hd::WED, 4, "9999-12-22"},
        {1, 1, hd::MON, 1, "0001-01-01"},
        {10000, 1, hd::MON, 1, "none"},
        {0, 12, hd::MON, 1, "none"},
        {2025, 13, hd::MON, 1, "none"},
        {2025, 0, hd::MON, -1, "none"},
        {INT_MAX, 12, hd::MON, -1, "none"},
        {INT_MIN, 1, hd::MON, 1, "none"},
        {2025, 1, INT_MIN, INT_MIN, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opt_iso(hd::nth_weekday(c.year, c.month, c.weekday, c.n)), c.want)
            << c.year << "-" << c.month << " weekday " << c.weekday << " n " << c.n;
}

TEST(NthWeekday, FirstToFourthNeverLeaveTheMonth) {
    for (int year : {2024, 2025, 2026, 2027, 2028})
        for (int month = 1; month <= 12; ++month)
            for (int wd = hd::MON; wd <= hd::SUN; ++wd)
                for (int n = 1; n <= 4; ++n) {
                    const auto d = hd::nth_weekday(year, month, wd, n);
                    ASSERT_TRUE(d);
                    const std::chrono::year_month_day ymd{*d};
                    EXPECT_EQ(unsigned(ymd.month()), unsigned(month));
                    EXPECT_EQ(hd::weekday(*d), wd);
                    EXPECT_GE(unsigned(ymd.day()), 1u + 7u * unsigned(n - 1));
                    EXPECT_LE(unsigned(ymd.day()), 7u * unsigned(n));
                }
}

TEST(ElectionDay, IsTheTuesdayAfterTheFirstMondayOfNovember) {
    struct Case {
        int year;
        Dates every_year, even_years;
    };
    const Case cases[] = {
        {2022, {"2022-11-08"}, {"2022-11-08"}}, // 1 November is a Tuesday
        {2027, {"2027-11-02"}, {}},             // 1 November is a Monday
        {2024, {"2024-11-05"}, {"2024-11-05"}},
        {2025, {"2025-11-04"}, {}},
        {2026, {"2026-11-03"}, {"2026-11-03"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isos(hd::rule_dates(hd::election(), c.year)), c.every_year) << c.year;
        EXPECT_EQ(isos(hd::rule_dates(hd::even_election(), c.year)), c.even_years) << c.year;
        EXPECT_EQ(dates_of("election_day", c.year), c.every_year) << c.year;
        EXPECT_EQ(dates_of("election_day_even", c.year), c.even_years) << c.year;
    }
}

// Two other computuses: the "anonymous" Gregorian one (Meeus, ch. 8) and the Julian one with the
// date moved by the calendars' gap, which is y/100 - y/400 - 2 days in March to May.
Date gregorian_easter(int y) {
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25;
    const int g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7, m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return Date(std::chrono::year{y} / month / day);
}

Date orthodox_easter(int y) {
    const int a = y % 4, b = y % 7, c = y % 19, d = (19 * c + 15) % 30;
    const int e = (2 * a + 4 * b - d + 34) % 7;
    const int month = (d + e + 114) / 31, day = (d + e + 114) % 31 + 1;
    return Date(std::chrono::year{y} / month / day) + std::chrono::days(y / 100 - y / 400 - 2);
}

TEST(Easter, AgreesWithTwoOtherComputusesFrom1583To4099) {
    for (int y = 1583; y <= 4099; ++y) {
        ASSERT_EQ(opt_iso(hd::easter(y)), iso(gregorian_easter(y))) << y;
        ASSERT_EQ(opt_iso(hd::easter(y, true)), iso(orthodox_easter(y))) << y;
    }
}

TEST(Easter, KnownSundaysAndTheEntriesCountedFromThem) {
    struct Case {
        int year;
        const char* western;
        const char* orthodox;
    };
    const Case cases[] = {
        {2024, "2024-03-31", "2024-05-05"},
        {2025, "2025-04-20", "2025-04-20"},
        {2026, "2026-04-05", "2026-04-12"},
        {2027, "2027-03-28", "2027-05-02"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opt_iso(hd::easter(c.year)), c.western) << c.year;
        EXPECT_EQ(opt_iso(hd::easter(c.year, true)), c.orthodox) << c.year;
    }
    EXPECT_EQ(opt_iso(hd::easter(2285)), "2285-03-22"); // the earliest it falls
    EXPECT_EQ(opt_iso(hd::easter(2038)), "2038-04-25"); // the latest
    EXPECT_EQ(opt_iso(hd::easter(1000)), "1000-03-30"); // no year limit before the reform
    EXPECT_EQ(dates_of("good_friday", 2025), Dates{"2025-04-18"});
    EXPECT_EQ(dates_of("easter", 2026), Dates{"2026-04-05"});
    EXPECT_EQ(dates_of("orthodox_easter", 2026), Dates{"2026-04-12"});
    EXPECT_EQ(dates_of("orthodox_easter", 2025), Dates{"2025-04-20"});
    EXPECT_EQ(opt_iso(hd::easter(0)), "none");
    EXPECT_EQ(opt_iso(hd::easter(10000)), "none");
}

TEST(Nawruz, ReadsTheDayTableFrom2015To2099AndTheLeapCycleOutsideIt) {
    EXPECT_EQ(hd::NAWRUZ_DAYS.size(), 85u);
    EXPECT_EQ(std::count(hd::NAWRUZ_DAYS.begin(), hd::NAWRUZ_DAYS.end(), '1'), 69);
    EXPECT_EQ(std::count(hd::NAWRUZ_DAYS.begin(), hd::NAWRUZ_DAYS.end(), '2'), 14);
    EXPECT_EQ(std::count(hd::NAWRUZ_DAYS.begin(), hd::NAWRUZ_DAYS.end(), '0'), 2);
    struct Case {
        int year;
        const char* want;
    };
    const Case cases[] = {
        {2015, "2015-03-21"}, {2016, "2016-03-20"}, {2026, "2026-03-21"},
        {2030, "2030-03-20"}, // the table, where the leap cycle would say 21
        {2092, "2092-03-19"}, {2096, "2096-03-19"}, {2099, "2099-03-20"},
        {2100, "2100-03-20"}, {2102, "2102-03-21"}, {2014, "2014-03-21"},
        {2013, "2013-03-20"}, {0, "none"},          {10000, "none"},
        {INT_MIN, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opt_iso(hd::nawruz(c.year)), c.want) << c.year;
    EXPECT_EQ(dates_of("ridvan", 2025), Dates{"2025-04-20"});
    EXPECT_EQ(dates_of("declaration_bab", 2025), Dates{"2025-05-23"});
}

TEST(FixedRule, FebruaryTwentyNinthOnlyInLeapYears) {
    EXPECT_EQ(isos(hd::rule_dates(hd::fixed(2, 29), 2028)), Dates{"2028-02-29"});
    EXPECT_EQ(isos(hd::rule_dates(hd::fixed(2, 29), 2027)), Dates{});
    EXPECT_EQ(isos(hd::rule_dates(hd::fixed(2, 29), 2100)), Dates{});
    EXPECT_EQ(isos(hd::rule_dates(hd::fixed(2, 29), 2000)), Dates{"2000-02-29"});
    EXPECT_EQ(isos(hd::rule_dates(hd::fixed(4, 31), 2026)), Dates{});
}

TEST(OneDateRules, KeepTheirDateWhenTheDaysCarryItOutOfTheYear) {
    EXPECT_EQ(isos(hd::rule_dates(hd::nth(12, hd::FRI, -1, 7), 2025)), Dates{"2026-01-02"});
    EXPECT_EQ(isos(hd::rule_dates(hd::nth(11, hd::THU, 4, 1), 2025)), Dates{"2025-11-28"});
    EXPECT_EQ(isos(hd::rule_dates(hd::nth(12, hd::FRI, -1, 7), 9999)), Dates{});
}

// Worked out by hand from a 2026 wall calendar (1 January a Thursday; Easter 5 April, Orthodox
// Easter 12 April; Naw-Rúz 21 March).
TEST(Catalog, EveryEntryNotReadFromACalendarIn2026) {
    struct Case {
        const char* key;
        const char* date;
    };
    const Case cases[] = {
        {"new_year", "2026-01-01"},
        {"mlk", "2026-01-19"},
        {"presidents", "2026-02-16"},
        {"memorial", "2026-05-25"},
        {"juneteenth", "2026-06-19"},
        {"independence", "2026-07-04"},
        {"labor", "2026-09-07"},
        {"columbus", "2026-10-12"},
        {"veterans", "2026-11-11"},
        {"thanksgiving", "2026-11-26"},
        {"christmas", "2026-12-25"},
        {"day_after_thanksgiving", "2026-11-27"},
        {"christmas_eve", "2026-12-24"},
        {"new_years_eve", "2026-12-31"},
        {"election_day", "2026-11-03"},
        {"election_day_even", "2026-11-03"},
        {"good_friday", "2026-04-03"},
        {"easter_monday", "2026-04-06"},
        {"lincoln", "2026-02-12"},
        {"day_after_new_year", "2026-01-02"},
        {"cesar_chavez", "2026-03-31"},
        {"epiphany", "2026-01-06"},
        {"orthodox_christmas", "2026-01-07"},
        {"ash_wednesday", "2026-02-18"},
        {"palm_sunday", "2026-03-29"},
        {"maundy_thursday", "2026-04-02"},
        {"easter", "2026-04-05"},
        {"ascension", "2026-05-14"},
        {"pentecost", "2026-05-24"},
        {"whit_monday", "2026-05-25"},
        {"corpus_christi", "2026-06-04"},
        {"assumption", "2026-08-15"},
        {"all_saints", "2026-11-01"},
        {"immaculate_conception", "2026-12-08"},
        {"orthodox_good_friday", "2026-04-10"},
        {"orthodox_easter", "2026-04-12"},
        {"orthodox_easter_monday", "2026-04-13"},
        {"nawruz", "2026-03-21"},
        {"ridvan", "2026-04-21"},
        {"declaration_bab", "2026-05-24"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dates_of(c.key, 2026), Dates{c.date}) << c.key;
    EXPECT_EQ(dates_of("memorial", 2027), Dates{"2027-05-31"}); // the fifth Monday
    EXPECT_EQ(dates_of("election_day_even", 2027), Dates{});
    EXPECT_EQ(dates_of("election_day", 2027), Dates{"2027-11-02"});
}

// The Hebrew dates of three years, and the entries counted from them.
TEST(HebrewCalendar, FestivalsOf2025To2027) {
    struct Case {
        int year;
        const char *purim, *passover, *shavuot, *rosh_hashanah, *yom_kippur, *sukkot, *hanukkah;
    };
    const Case cases[] = {
        {2025, "2025-03-14", "2025-04-13", "2025-06-02", "2025-09-23", "2025-10-02", "2025-10-07",
         "2025-12-15"},
        {2026, "2026-03-03", "2026-04-02", "2026-05-22", "2026-09-12", "2026-09-21", "2026-09-26",
         "2026-12-05"},
        {2027, "2027-03-23", "2027-04-22", "2027-06-11", "2027-10-02", "2027-10-11", "2027-10-16",
         "2027-12-25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dates_of("purim", c.year), Dates{c.purim});
        EXPECT_EQ(dates_of("passover", c.year), Dates{c.passover});
        EXPECT_EQ(dates_of("shavuot", c.year), Dates{c.shavuot});
        EXPECT_EQ(dates_of("rosh_hashanah", c.year), Dates{c.rosh_hashanah});
        EXPECT_EQ(dates_of("yom_kippur", c.year), Dates{c.yom_kippur});
        EXPECT_EQ(dates_of("sukkot", c.year), Dates{c.sukkot});
        EXPECT_EQ(dates_of("hanukkah", c.year), Dates{c.hanukkah});
    }
    EXPECT_EQ(dates_of("passover_2", 2026), Dates{"2026-04-03"});
    EXPECT_EQ(dates_of("passover_7", 2026), Dates{"2026-04-08"});
    EXPECT_EQ(dates_of("passover_last", 2026), Dates{"2026-04-09"});
    EXPECT_EQ(dates_of("rosh_hashanah_2", 2026), Dates{"2026-09-13"});
    EXPECT_EQ(dates_of("shemini_atzeret", 2026), Dates{"2026-10-03"});
    EXPECT_EQ(dates_of("simchat_torah", 2026), Dates{"2026-10-04"});
}

// 1 Tishri as hebcal.com lists it (the day after the evening the feast begins), centuries away.
TEST(HebrewCalendar, NewYearsFarFromOurTime) {
    const char* const days[] = {
        "2541-09-23", "2542-09-11", "2543-09-30", "2544-09-19", "2545-09-09", "2546-09-27",
        "2547-09-16", "2548-10-05", "3025-09-15", "3026-10-05", "3027-09-24", "3028-09-13",
        "3029-10-01", "3030-09-20", "3031-10-10", "3032-09-27",
    };
    for (const char* d : days)
        EXPECT_EQ(isos(hd::calendar_dates(CalendarDate::rosh_hashanah, std::stoi(d))), Dates{d});
}

// When the molad of Tishri falls late on a Sunday after a leap year, the new year moves to
// Monday (never on a Sunday) and no further: the Monday rule (BeTUTaKPaT) is for a molad on
// Monday. ICU 72 moves such a year on to Tuesday, so 5807 begins a day late there and 5806
// (from Rosh Hashanah 2045) is a day too long.
TEST(HebrewCalendar, RoshHashanahOf2046IsNotPutOffTwice) {
    EXPECT_EQ(dates_of("rosh_hashanah", 2046), Dates{"2046-10-01"});
    EXPECT_EQ(hd::weekday(parse_date("2046-10-01")), hd::MON);
    EXPECT_EQ(dates_of("hanukkah", 2045), Dates{"2045-12-04"});
    EXPECT_EQ(dates_of("passover", 2046), Dates{"2046-04-21"});
}

// ICU's Hebrew calendar (months from Tishri, 0) against our arithmetic, Hebrew year by Hebrew
// year; the two years ICU gets wrong (above) left out.
TEST(HebrewCalendar, AgreesWithIcuOverThreeCenturiesAndAtTheEnds) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(
        icu::TimeZone::getGMT()->clone(), icu::Locale("@calendar=hebrew"), status));
    ASSERT_TRUE(U_SUCCESS(status));
    ASSERT_STREQ(cal->getType(), "hebrew");
    const auto icu_day = [&](int year, int month, int day) {
        cal->clear();
        cal->set(UCAL_EXTENDED_YEAR, year);
        cal->set(UCAL_MONTH, month);
        cal->set(UCAL_DATE, day);
        UErrorCode st = U_ZERO_ERROR;
        const double ms = cal->getTime(st);
        return Date(std::chrono::days(static_cast<long long>(std::floor(ms / 86400000.0))));
    };
    constexpr int TISHRI = 0, KISLEV = 2, ADAR = 6, NISAN = 7, SIVAN = 9;
    struct Festival {
        CalendarDate which;
        int month, day;
    };
    const Festival festivals[] = {
        {CalendarDate::rosh_hashanah, TISHRI, 1}, {CalendarDate::yom_kippur, TISHRI, 10},
        {CalendarDate::sukkot, TISHRI, 15},       {CalendarDate::hanukkah, KISLEV, 25},
        {CalendarDate::purim, ADAR, 14},          {CalendarDate::passover, NISAN, 15},
        {CalendarDate::shavuot, SIVAN, 6},
    };
    std::vector<int> hebrew_years;
    for (int h = 5660; h <= 5960; ++h)
        if (h != 5806 && h != 5807)
            hebrew_years.push_back(h);
    for (int h : {3761, 3762, 13758, 13759})
        hebrew_years.push_back(h);
    for (int h : hebrew_years)
        for (const auto& f : festivals) {
            const Date d = icu_day(h, f.month, f.day);
            const int year = int(std::chrono::year_month_day{d}.year());
            if (year < hd::FIRST_YEAR || year > hd::LAST_YEAR)
                continue;
            const auto ours = hd::calendar_dates(f.which, year);
            ASSERT_NE(std::find(ours.begin(), ours.end(), d), ours.end())
                << h << " " << hd::calendar_date_name(f.which) << " " << iso(d);
        }
}

// ICU's Umm al-Qura tables, as the review of the calendars found them, and the year ends.
TEST(IslamicCalendar, UmmAlQuraDatesAndTheirYears) {
    EXPECT_EQ(dates_of("ramadan", 2026), Dates{"2026-02-18"});
    EXPECT_EQ(dates_of("eid_al_fitr", 2026), Dates{"2026-03-20"});
    EXPECT_EQ(dates_of("eid_al_adha", 2026), Dates{"2026-05-27"});
    // Falls twice when the Islamic year begins in the first days of January.
    EXPECT_EQ(dates_of("islamic_new_year", 2008), (Dates{"2008-01-10", "2008-12-29"}));
    EXPECT_EQ(dates_of("ramadan", 2030), (Dates{"2030-01-05", "2030-12-26"}));
    EXPECT_EQ(dates_of("islamic_new_year", 2009), Dates{"2009-12-18"});
    // A date of the year before that the added days carry into this one counts for it.
    EXPECT_EQ(isos(hd::rule_dates(hd::lib(CalendarDate::hijri_new_year, 5), 2009)),
              (Dates{"2009-01-03", "2009-12-23"}));
    EXPECT_EQ(isos(hd::rule_dates(hd::lib(CalendarDate::hijri_new_year, 5), 2008)),
              Dates{"2008-01-15"});
    EXPECT_EQ(hd::calendar_years(hd::Calendar::islamic), std::make_pair(1883, 2173));
    EXPECT_EQ(dates_of("ramadan", 1883), Dates{"1883-07-06"});
    EXPECT_EQ(dates_of("ramadan", 2173), Dates{"2173-08-10"});
    EXPECT_EQ(dates_of("ramadan", 1882), Dates{});
    EXPECT_EQ(dates_of("ramadan", 2174), Dates{});
}

TEST(ChineseCalendar, NewYearAndMidAutumn) {
    // ICU 72 alone puts the new year of 2027 on 7 February and that of 2030 on 2 February, a day
    // off the almanacs (6 and 3 February, Hong Kong Observatory): those new moons fall within
    // minutes of midnight in Beijing (2027-02-06 15:56 UT, 2030-02-02 16:07 UT).
    struct Case {
        int year;
        const char *new_year, *second_day, *mid_autumn;
    };
    const Case cases[] = {
        {2024, "2024-02-10", "2024-02-11", "2024-09-17"},
        {2025, "2025-01-29", "2025-01-30", "2025-10-06"},
        {2026, "2026-02-17", "2026-02-18", "2026-09-25"},
        {2027, "2027-02-06", "2027-02-07", "2027-09-15"},
        {2030, "2030-02-03", "2030-02-04", "2030-09-12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dates_of("lunar_new_year", c.year), Dates{c.new_year});
        EXPECT_EQ(dates_of("lunar_new_year_2", c.year), Dates{c.second_day});
        EXPECT_EQ(dates_of("mid_autumn", c.year), Dates{c.mid_autumn});
    }
}

// Dates published for India, each checked in two public sources. Where sources disagree by a
// day, the comment says so and the rule's date is kept only because one of them gives it.
TEST(SkyCalendar, PublishedHinduSikhAndBuddhistDates) {
    struct Case {
        const char* key;
        Dates want;
    };
    const Case cases[] = {
        // Diwali 2024: 31 Oct (DoPT list of holidays for central government offices in Delhi;
        // central government offices in Kerala, menafn). Some regions kept 1 Nov.
        {"diwali", {"2024-10-31"}},
        // Diwali 2025: 20 Oct (DoPT list, cgstaffportal.in; Central University list, cbs.ac.in).
        {"diwali", {"2025-10-20"}},
        // Diwali 2026: 8 Nov (DoPT list, sakshipost.com; grahaguru.in).
        {"diwali", {"2026-11-08"}},
        // Holi 2024: 25 Mar (DoPT list, 7thpaycommissionnews.in; Delhi government list, india.com).
        {"holi", {"2024-03-25"}},
        // Holi 2025: 14 Mar (DoPT list, cgstaffportal.in; cbs.ac.in); excelnotes.com says 13 Mar.
        {"holi", {"2025-03-14"}},
        // Holi 2026: 4 Mar (DoPT list, sakshipost.com; india.com on the eclipse of 3 March);
        // inkhabar.com says 3 Mar.
        {"holi", {"2026-03-04"}},
        // Holi 2027: 22 Mar, bonfire on the evening of 21 Mar (news.abplive.com: full moon from
        // 6:21 PM on 21 Mar to 4:13 PM on 22 Mar). The full moon fills only 81% of the 22nd's
        // daylight, so the bonfire stays on the first evening.
        {"holi", {"2027-03-22"}},
        // Holi 2021 to 2023: 29 Mar, 18 Mar, 8 Mar (excelnotes.com's list of gazetted Holi
        // days); in 2023 the full moon lasted all but minutes of the 7th's daylight, so the
        // bonfire moved to that evening.
        {"holi", {"2021-03-29"}},
        {"holi", {"2022-03-18"}},
        {"holi", {"2023-03-08"}},
        // Holi 2016: 24 Mar, bonfire on 23 Mar (hcplace.blogspot.com), the next evening again.
        {"holi", {"2016-03-24"}},
        // Navratri 2025: 22 Sep (ndtv.in; feedman.me).
        {"navratri", {"2025-09-22"}},
        // Dussehra 2024: 12 Oct (DoPT list, 7thpaycommissionnews.in; Delhi government list,
        // india.com).
        {"dussehra", {"2024-10-12"}},
        // Dussehra 2025: 2 Oct (DoPT list, education.sakshi.com; cbs.ac.in).
        {"dussehra", {"2025-10-02"}},
        // Dussehra 2026: 20 Oct (DoPT list, sakshipost.com; a company holiday list,
        // staunchdigitalmarketing.com).
        {"dussehra", {"2026-10-20"}},
        // Janmashtami 2024: 26 Aug (DoPT list, 7thpaycommissionnews.in; Kerala list, menafn).
        {"janmashtami", {"2024-08-26"}},
        // Janmashtami 2026: 4 Sep (DoPT list, sakshipost.com; staunchdigitalmarketing.com).
        {"janmashtami", {"2026-09-04"}},
        // Ganesh Chaturthi 2024: 7 Sep (allalerts.in; raj360.com).
        {"ganesh_chaturthi", {"2024-09-07"}},
        // Maha Shivaratri 2025: 26 Feb (DoPT list, cgstaffportal.in; cbs.ac.in).
        {"maha_shivaratri", {"2025-02-26"}},
        // Vaisakhi 2024: 13 Apr (livemint.com after Drik Panchang; pratidintime.com);
        // business-standard.com says 14 Apr.
        {"vaisakhi", {"2024-04-13"}},
        // Vaisakhi 2025: 14 Apr, the Sun entering Aries at 3:30 (livemint.com after Drik
        // Panchang; excelnotes.com); indiatoday.in says 13 Apr.
        {"vaisakhi", {"2025-04-14"}},
        // Guru Nanak Jayanti 2024: 15 Nov (DoPT list, 7thpaycommissionnews.in; ndtv.com).
        {"guru_nanak", {"2024-11-15"}},
        // Guru Nanak Jayanti 2025: 5 Nov (DoPT list, education.sakshi.com; cbs.ac.in).
        {"guru_nanak", {"2025-11-05"}},
        // Guru Nanak Jayanti 2026: 24 Nov (DoPT list, sakshipost.com; templesinindiainfo.com).
        {"guru_nanak", {"2026-11-24"}},
        // Guru Gobind Singh Jayanti 2025: 6 Jan (sakshipost.com; indiatvnews.com) and again
        // 27 Dec (buddyloan.com; indianews.in); none in 2026.
        {"guru_gobind_singh", {"2025-01-06", "2025-12-27"}},
        // Vesak (Buddha Purnima) 2024: 23 May (DoPT list, 7thpaycommissionnews.in;
        // thequint.com).
        {"vesak", {"2024-05-23"}},
        // Vesak 2025: 12 May (DoPT list, education.sakshi.com; cbs.ac.in).
        {"vesak", {"2025-05-12"}},
        // Vesak 2026: 1 May (DoPT list, sakshipost.com; hindusphere.com).
        {"vesak", {"2026-05-01"}},
    };
    for (const auto& c : cases) {
        const int year = std::stoi(c.want.front().substr(0, 4));
        EXPECT_EQ(dates_of(c.key, year), c.want) << c.key << " " << year;
    }
    EXPECT_EQ(dates_of("guru_gobind_singh", 2026), Dates{});
}

// A month named wrongly (an extra month taken for the named one, a sign entered early) moves a
// festival by a month: every year has its festival once, in its season.
TEST(SkyCalendar, EachFestivalFallsOnceAYearInItsSeason) {
    struct Season {
        const char* key;
        const char *from, *to; // MM-DD
    };
    const Season seasons[] = {
        {"diwali", "10-14", "11-17"},          {"holi", "02-26", "04-01"},
        {"navratri", "09-15", "10-20"},        {"dussehra", "09-24", "10-29"},
        {"janmashtami", "08-06", "09-10"},     {"ganesh_chaturthi", "08-18", "09-22"},
        {"maha_shivaratri", "02-08", "03-15"}, {"vaisakhi", "04-12", "04-15"},
        {"guru_nanak", "10-29", "12-01"},      {"vesak", "05-01", "05-31"},
    };
    for (int y = 1900; y <= 2100; ++y)
        for (const auto& s : seasons) {
            const auto ds = dates_of(s.key, y);
            ASSERT_EQ(ds.size(), 1u) << s.key << " " << y;
            const std::string md = ds[0].substr(5);
            EXPECT_GE(md, s.from) << s.key << " " << ds[0];
            EXPECT_LE(md, s.to) << s.key << " " << ds[0];
        }
    // Pausha begins every 29.5 days from mid-December on: its seventh day falls once or twice
    // a year, or not at all, between 20 December and 22 January.
    int years_without = 0, years_twice = 0;
    for (int y = 1900; y <= 2100; ++y) {
        const auto ds = dates_of("guru_gobind_singh", y);
        ASSERT_LE(ds.size(), 2u) << y;
        years_without += ds.empty();
        years_twice += ds.size() == 2;
        for (const auto& d : ds)
            EXPECT_TRUE(d.substr(5) >= "12-20" || d.substr(5) <= "01-22") << d;
    }
    EXPECT_GT(years_twice, 0);
    EXPECT_LE(std::abs(years_without - years_twice), 1);
}

TEST(Calendars, NamesAndYearsServed) {
    for (auto c : {hd::Calendar::hebrew, hd::Calendar::islamic, hd::Calendar::hindu,
                   hd::Calendar::chinese, hd::Calendar::buddhist}) {
        EXPECT_EQ(hd::calendar_named(hd::calendar_name(c)), c);
        EXPECT_TRUE(hd::calendar_available(c)) << hd::calendar_name(c);
    }
    EXPECT_EQ(hd::calendar_named("Hebrew"), std::nullopt);
    EXPECT_EQ(hd::calendar_named("gregorian"), std::nullopt);
    EXPECT_EQ(hd::calendar_of(CalendarDate::vaisakhi), hd::Calendar::hindu);
    EXPECT_EQ(hd::calendar_date_name(CalendarDate::guru_gobind_singh_jayanti),
              "guru_gobind_singh_jayanti_date");
    EXPECT_EQ(hd::calendar_date_name(CalendarDate::ramadan_beginning), "ramadan_beginning_dates");
    EXPECT_EQ(dates_of("diwali", 1899), Dates{});
    EXPECT_EQ(dates_of("diwali", 1900).size(), 1u);
    EXPECT_EQ(dates_of("diwali", 2100).size(), 1u);
    EXPECT_EQ(dates_of("diwali", 2101), Dates{});
    EXPECT_EQ(dates_of("lunar_new_year", 1899), Dates{});
    EXPECT_EQ(dates_of("lunar_new_year", 2101), Dates{});
    EXPECT_EQ(dates_of("hanukkah", 1).size(), 1u);
    EXPECT_TRUE(hd::library_ok());
}

TEST(Catalog, HoldsTheSeventyThreeEntriesInGroupOrder) {
    const auto& all = hd::catalog();
    ASSERT_EQ(all.size(), 73u);
    EXPECT_EQ(all.front().key, "new_year");
    EXPECT_EQ(all.back().key, "mid_autumn");
    EXPECT_EQ(hd::order("new_year"), 0);
    EXPECT_EQ(hd::order("mid_autumn"), 72);
    EXPECT_EQ(hd::order("hanukkah"), 49);
    EXPECT_EQ(hd::order("custom:1"), std::nullopt);
    EXPECT_EQ(hd::by_key("nope"), nullptr);

    std::set<std::string> keys;
    std::map<std::string, int> per_group;
    int mi = 0, sunday = 0, sundown = 0, estimated = 0;
    std::size_t group_at = 0;
    const auto& groups = hd::groups();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& h = all[i];
        EXPECT_TRUE(keys.insert(h.key).second) << h.key;
        EXPECT_EQ(h.key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
                  std::string::npos)
            << h.key;
        EXPECT_EQ(hd::order(h.key), int(i));
        EXPECT_EQ(hd::by_key(h.key), &h);
        while (group_at < groups.size() && groups[group_at].key != h.group)
            ++group_at; // groups come in the order of the group list, never back
        ASSERT_LT(group_at, groups.size()) << h.key << " in " << h.group;
        ++per_group[h.group];
        mi += h.mi;
        sunday += h.sunday;
        sundown += h.sundown;
        estimated += h.estimated;
        EXPECT_EQ(h.sundown, h.group == "jewish") << h.key;
        const bool lunar = h.group == "islamic" || h.group == "hindu" || h.group == "sikh" ||
                           h.group == "buddhist" || h.group == "east_asian";
        EXPECT_EQ(h.estimated, lunar) << h.key;
        if (h.group == "bahai") {
            EXPECT_FALSE(h.mi || h.sunday || h.sundown || h.estimated) << h.key;
        }
    }
    EXPECT_EQ(per_group, (std::map<std::string, int>{{"federal", 11},
                                                     {"common", 10},
                                                     {"christian", 16},
                                                     {"jewish", 13},
                                                     {"islamic", 6},
                                                     {"hindu", 7},
                                                     {"sikh", 3},
                                                     {"buddhist", 1},
                                                     {"bahai", 3},
                                                     {"east_asian", 3}}));
    EXPECT_EQ(mi, 14);
    EXPECT_EQ(sunday, 4);
    EXPECT_EQ(sundown, 13);
    EXPECT_EQ(estimated, 20);
    EXPECT_FALSE(hd::by_key("columbus")->mi);
    for (const char* key : {"palm_sunday", "easter", "pentecost", "orthodox_easter"})
        EXPECT_TRUE(hd::by_key(key)->sunday) << key;
}

TEST(Catalog, TextsAsTheLibraryPageShowsThem) {
    ASSERT_EQ(hd::groups().size(), 10u);
    EXPECT_EQ(hd::groups()[1].label,
              "Other commonly paid days (Michigan state offices close on the ones marked MI)");
    EXPECT_EQ(hd::groups()[8].key, "bahai");
    EXPECT_EQ(hd::groups()[8].label, "Bahá’í");
    EXPECT_EQ(hd::groups()[9].label, "Lunar New Year and East Asian");
    EXPECT_EQ(hd::by_key("cesar_chavez")->name, "César Chávez Day");
    EXPECT_EQ(hd::by_key("nawruz")->name, "Naw-Rúz (Bahá’í New Year)");
    EXPECT_EQ(hd::by_key("ridvan")->name, "First Day of Ridván");
    EXPECT_EQ(hd::by_key("declaration_bab")->name, "Declaration of the Báb");
    EXPECT_EQ(hd::by_key("presidents")->name, "Presidents' Day (Washington's Birthday)");
    EXPECT_EQ(hd::by_key("election_day")->note, "The Tuesday after the first Monday in November.");
    EXPECT_EQ(hd::by_key("election_day_even")->note, "Even-numbered years only.");
    EXPECT_EQ(hd::by_key("guru_gobind_singh")->note,
              "Lunar: some years have it twice (January and December) and some not at all.");
    int notes = 0;
    for (const auto& h : hd::catalog())
        notes += !h.note.empty();
    EXPECT_EQ(notes, 3);
    EXPECT_EQ(hd::usual_six(), (std::vector<std::string>{"new_year", "memorial", "independence",
                                                         "labor", "thanksgiving", "christmas"}));
}

TEST(Catalog, YearsOutsideOneToNineThousandNineHundredNinetyNineGiveNoDates) {
    for (int year : {INT_MIN, -1, 0, 10000, 10001, INT_MAX})
        for (const auto& h : hd::catalog())
            EXPECT_TRUE(h.dates(year).empty()) << h.key << " " << year;
    EXPECT_EQ(dates_of("new_year", 9999), Dates{"9999-01-01"});
    EXPECT_EQ(dates_of("new_years_eve", 9999), Dates{"9999-12-31"});
    EXPECT_EQ(dates_of("new_year", 1), Dates{"0001-01-01"});
    EXPECT_EQ(dates_of("easter", 9999), Dates{iso(gregorian_easter(9999))});
}

// Rules and calendars keep no shared state: threads working out the same years agree with one
// thread working them out alone.
TEST(Catalog, ThreadsWorkingOutDatesTogetherAgreeWithOneAlone) {
    const auto all_dates = [] {
        std::vector<std::vector<Date>> out;
        for (int y = 2020; y <= 2032; ++y)
            for (const auto& h : hd::catalog())
                out.push_back(h.dates(y));
        return out;
    };
    const auto alone = all_dates();
    std::vector<std::vector<std::vector<Date>>> results(4);
    std::vector<tw::testing::TestThread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &all_dates] { r = all_dates(); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, alone);
}

} // namespace
