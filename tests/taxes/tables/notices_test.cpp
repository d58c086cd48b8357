/*
 * Checks which reminders about tax tables are shown on a given day, and their wording. Each test
 * fills a NoticeInputs with the day, the installed years and the stored settings, then calls
 * notices() and compares the codes in the order returned. Many cases sit on the first or last day
 * of a window, since that is where an error of one day would show. The same inputs are changed
 * step by step within a test, so later checks depend on the values set before them.
 */
#include <gtest/gtest.h>

#include "engine/base/pay_schedule.hpp"
#include "taxes/tables/notices.hpp"

using json = nlohmann::ordered_json;
namespace tt = tw::taxtables;
using tw::engine::parse_date;

namespace {

// A quiet starting point: this year's table is installed and next year's is not, so late in the
// year the year-end reminder can appear without further settings.
tt::NoticeInputs base(const char* today) {
    tt::NoticeInputs in;
    in.today = parse_date(today);
    in.has_current_year = true;
    in.has_next_year = false;
    return in;
}

// Joins the codes with commas in the order returned. An empty string means no notices, so one
// comparison also catches any extra one.
std::string codes(const json& notices) {
    std::string out;
    for (const auto& n : notices)
        out += (out.empty() ? "" : ",") + n["code"].get<std::string>();
    return out;
}

} // namespace

TEST(TaxTableNotices, MissingTableAndYearEnd) {
    auto in = base("2026-12-01");
    json n = tt::notices(in);
    ASSERT_EQ(codes(n), "year_end"); // the January 1 reminder starts on December 2
    EXPECT_EQ(n[0]["message"], "January 1 is coming. Install the 2027 tax table before your first "
                               "2027 payroll. Tallyworth installs it automatically once the IRS "
                               "publishes the final figures (usually in December); to look right "
                               "away, on the Tax Tables page, click Automatic updates and "
                               "official forms, then Check for updates now.");
    // One day before December the year-end reminder is not shown yet.
    in.today = parse_date("2026-11-30");
    EXPECT_EQ(codes(tt::notices(in)), "");
    // The snooze runs to December 5, past the day tested, yet the notice still appears: a missing
    // table for the current year is critical and cannot be put off.
    in.has_current_year = false;
    in.snooze_until = "2026-12-05";
    n = tt::notices(in);
    ASSERT_EQ(codes(n), "no_current_year");
    EXPECT_EQ(n[0]["level"], "critical");
    EXPECT_EQ(n[0]["message"], "No tax table is installed for 2026. Payroll will use an older "
                               "year's rates until the 2026 table is installed (on the Tax "
                               "Tables page, click Automatic updates and official forms, then "
                               "Check for updates now).");
}

TEST(TaxTableNotices, ChangeDateWindows) {
    auto in = base("2026-06-01");
    // Only 07-01 is usable. The empty entry, the one with a letter, month 13, and February 29 in a
    // year without one are skipped, and the rest of the list still counts.
    in.known_change_dates = " 07-01 ,, a7-01,13-01, 02-29";
    json n = tt::notices(in);
    ASSERT_EQ(codes(n), "change_date");
    EXPECT_EQ(n[0]["message"],
              "Tax rates often change on July 1, 2026. Check for tax table updates.");
    // The window runs from 30 days before July 1, which is June 1, to 14 days after it, July 15.
    // These are the days just outside.
    for (const char* day : {"2026-05-31", "2026-07-16"}) {
        in.today = parse_date(day);
        EXPECT_EQ(codes(tt::notices(in)), "") << day;
    }
    in.today = parse_date("2026-07-15");
    EXPECT_EQ(codes(tt::notices(in)), "change_date");
    // A check made on the first day of the window or later silences the reminder; one made the day
    // before does not.
    in.last_check = "2026-06-01";
    EXPECT_EQ(codes(tt::notices(in)), "");
    in.last_check = "2026-05-31";
    EXPECT_EQ(codes(tt::notices(in)), "change_date");
    // Installing a table inside the window silences the reminder too, even though the last check
    // is still from before it.
    in.latest_installed_at = "2026-06-01 04:00:00";
    EXPECT_EQ(codes(tt::notices(in)), "");

    // In late December the coming January 1 belongs to the next year, so the message must say
    // 2027. On January 10 the date just past is the nearer one, and it says 2026. Having next
    // year's table keeps the year-end notice out of the result.
    auto jan = base("2026-12-20");
    jan.has_next_year = true;
    jan.known_change_dates = "01-01";
    n = tt::notices(jan);
    ASSERT_EQ(codes(n), "change_date");
    EXPECT_EQ(n[0]["message"],
              "Tax rates often change on January 1, 2027. Check for tax table updates.");
    jan.today = parse_date("2026-01-10");
    EXPECT_EQ(tt::notices(jan)[0]["message"],
              "Tax rates often change on January 1, 2026. Check for tax table updates.");
    jan.known_change_dates = "";
    EXPECT_EQ(codes(tt::notices(jan)), "");
    // In 2028 February 29 exists, so the entry skipped for 2026 above now gives a reminder nine
    // days ahead.
    auto leap = base("2028-02-20");
    leap.known_change_dates = "02-29";
    EXPECT_EQ(codes(tt::notices(leap)), "change_date");
    leap.reminder_window_days = "x";
    EXPECT_THROW(tt::notices(leap), std::invalid_argument);
}

TEST(TaxTableNotices, OversizedNumbersAreRefusedOrSkippedNeverMisread) {
    auto in = base("2026-05-01");
    // The first and last entries are too large for a month or a day and are skipped, which leaves
    // 07-01.
    in.known_change_dates = "99999999999-01,07-01,07-99999999999";
    // Spaces and leading zeros are accepted, so this is 61 days, exactly the distance from May 1
    // to July 1 (31 in May and 30 in June). With 60 the window opens a day later and nothing is
    // shown.
    in.reminder_window_days = " 0061 ";
    EXPECT_EQ(codes(tt::notices(in)), "change_date");
    in.reminder_window_days = "60";
    EXPECT_EQ(codes(tt::notices(in)), "");
    // A window reaching past the calendar, or past what a number holds, is an error the caller
    // handles, not a reminder with a date before year 1.
    for (const char* window : {"3000000", "99999999999", "99999999999999999999999"}) {
        in.reminder_window_days = window;
        // logic_error is the common base of invalid_argument and out_of_range, so either one
        // passes. Three million days is more than 8000 years, which takes the start of the window
        // back before year 1.
        EXPECT_THROW(tt::notices(in), std::logic_error) << window;
    }
}

TEST(TaxTableNotices, NewerTablesAndSnooze) {
    auto in = base("2026-03-10");
    // The states "new" and "newer" are both listed in the message, and "same" is left out.
    in.remote_summary =
        R"([{"year": 2026, "version": "2026.2", "effective_date": "2026-07-01", "state": "new"},
                            {"year": 2026, "version": "2026.1", "effective_date": "2026-01-01", "state": "same"},
                            {"year": 2027, "version": "2027.1", "effective_date": "2027-01-01", "state": "newer"}])";
    json n = tt::notices(in);
    ASSERT_EQ(codes(n), "remote_newer");
    EXPECT_EQ(
        n[0]["message"],
        "Newer tax tables are available from your update source: 2026 v2026.2, 2027 v2027.1.");
    // A stored summary that cannot be parsed counts as no news and must not stop the other
    // notices.
    in.remote_summary = "not json";
    EXPECT_EQ(codes(tt::notices(in)), "");
    in.remote_summary = R"([{"year": 2026, "version": "1", "state": "older"}])";
    EXPECT_EQ(codes(tt::notices(in)), "");

    in.remote_summary = R"([{"year": 2026, "version": "2026.2", "state": "newer"}])";
    in.snooze_until = tt::snooze_until(parse_date("2026-03-08"), 7);
    EXPECT_EQ(in.snooze_until, "2026-03-15");
    EXPECT_EQ(codes(tt::notices(in)), "");
    // The second argument makes notices() ignore the snooze.
    EXPECT_EQ(codes(tt::notices(in, true)), "remote_newer");
    // The snooze ends on its own date: hidden through March 14, shown again on March 15.
    in.today = parse_date("2026-03-15");
    EXPECT_EQ(codes(tt::notices(in)), "remote_newer");
    EXPECT_EQ(tt::snooze_until(parse_date("2026-12-30"), 0), "2026-12-30");
    // Counting goes over the leap day: four days from February 25 to 29, then three more to March
    // 3.
    EXPECT_EQ(tt::snooze_until(parse_date("2028-02-25"), 7), "2028-03-03");
}
