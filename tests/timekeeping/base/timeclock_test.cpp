/*
 * Checks how the time clock settles a company's workweek, fills a draft payroll from timesheet
 * days, reads typed times and zone names, and writes punch times with their offset. The database
 * tests share one fixture: they insert rows, commit, and read the company or payroll again
 * whenever a stored value has changed, because the functions are handed a row that does not follow
 * later updates. The other tests are mostly tables of input and expected answer, run through one
 * loop. Moments are passed in as fixed UTC times, so nearly all results are independent of the
 * computer's clock.
 */
#include <gtest/gtest.h>

#include "../engine/rows.hpp"
#include "core/dates.hpp"
#include "support/test_db.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace tc = tw::timeclock;
using tw::dates::parse_date;

namespace {
// Adds two shortcuts for inserting rows to the test database. Both commit, so no transaction is
// left open for the code under test.
class Timekeeping : public tw::testing::EncryptedDb {
protected:
    // Both extras are pasted into the SQL right after the name, so each must begin with a comma:
    // ", pay_frequency" goes with ", 'biweekly'". Returns the new company's id.
    std::int64_t company(const char* extra_cols = "", const char* extra_vals = "") {
        conn_.execute(std::string("INSERT INTO companies (name") + extra_cols + ") VALUES ('Acme'" +
                      extra_vals + ")");
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // One date serves as period start, period end and pay date, so the weekday of that date is the
    // only one a workweek can be learned from.
    void run(std::int64_t co, const char* start, const char* status, const char* type) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {co, start, start, start, status, type});
        conn_.commit();
    }
};
} // namespace

TEST_F(Timekeeping, WorkweekIsChosenOrLearnedFromTheFirstFinishedPayroll) {
    auto co = company();
    // This copy is taken before any payroll exists and is used again after each one is added; the
    // payrolls are found through the connection, not in the row.
    auto rec = *tw::db::get_company(conn_, co);
    EXPECT_EQ(tc::workweek_setting(conn_, rec).day, 0); // no payroll: Monday
    run(co, "2026-01-01", "final", "imported");         // old-program payrolls never count
    run(co, "2026-03-04", "draft", "regular");          // nor drafts
    EXPECT_EQ(tc::workweek_setting(conn_, rec).day, 0);
    run(co, "2026-03-05", "void", ""); // a Thursday, voided: counts
    run(co, "2026-03-07", "final", "regular");
    // Days count from Monday as 0. Thursday the 5th gives 3, while Saturday the 7th would give 5,
    // so the earlier payroll decides.
    EXPECT_EQ(tc::workweek_setting(conn_, rec).day, 3);

    // A stored day outside 0 to 6 wraps around the week: -1 becomes 6, Sunday, and 7 becomes 0,
    // Monday. A stored day also wins over the Thursday learned above.
    for (auto [stored, want] : {std::pair{-1, 6}, {7, 0}, {2, 2}}) {
        conn_.execute("UPDATE companies SET workweek_start_day=?, workweek_start_time=? "
                      "WHERE id=?",
                      {std::int64_t(stored), "07:30:15", co});
        conn_.commit();
        auto w = tc::workweek_setting(conn_, *tw::db::get_company(conn_, co));
        // The start time keeps its hour and minute; the 15 seconds are dropped.
        EXPECT_EQ(w, (tc::Workweek{want, 7, 30})) << stored;
    }
    // A start time that can't be read counts as hour 0 and does not throw.
    conn_.execute("UPDATE companies SET workweek_start_time='soon' WHERE id=?", {co});
    conn_.commit();
    EXPECT_EQ(tc::workweek_setting(conn_, *tw::db::get_company(conn_, co)).hour, 0);
}

TEST_F(Timekeeping, TimesheetDaysFillADraftByWorkweek) {
    auto co = company(", pay_frequency", ", 'biweekly'");
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', 'B')",
                  {co});
    auto emp = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) "
                  "VALUES (?, '2026-03-02', '2026-03-15', '2026-03-20')",
                  {co});
    auto run_id = conn_.last_insert_rowid();
    // Both scheduled-hours columns start out filled, so the blanks expected further down prove
    // that applying the timesheet clears them.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, sched_base, sched_last) VALUES "
                  "(?, ?, '[40.0, 40.0]', '[40.0, 40.0]')",
                  {run_id, emp});
    // Sunday the 8th is the seventh day (week 1); Monday the 9th is week 2; the 16th is outside
    for (auto [d, h] : {std::pair{"2026-03-02", 8.0},
                        {"2026-03-08", 4.0},
                        {"2026-03-09", 8.0},
                        {"2026-03-16", 8.0}})
        conn_.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked, "
                      "sick) VALUES (?, ?, ?, ?, 1)",
                      {co, emp, d, h});
    conn_.commit();
    auto run = *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {run_id});
    tw::timesheet::Period period{
        co, parse_date("2026-03-02"), parse_date("2026-03-15"), "biweekly", {}, {}};
    // The result lists the employees whose inputs were filled.
    EXPECT_EQ(tw::timesheet::apply_to_run(conn_, run, period), (std::vector<std::int64_t>{emp}));
    auto line = *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=?", {run_id});
    // Week 1 is 8 hours on the 2nd plus 4 on the 8th. Counting the 8th in the next week would give
    // 8 and 12, and letting in the 16th would give 16 for week 2.
    EXPECT_EQ(line.real("hours_wk1"), 12.0);
    EXPECT_EQ(line.real("hours_wk2"), 8.0);
    // Each of the four days carries one sick hour, and three of them lie in the period.
    EXPECT_EQ(line.real("sick_hours"), 3.0);
    EXPECT_EQ(line.integer("ts_used"), 1);
    EXPECT_EQ(line.text("sched_base"), "");
    EXPECT_EQ(line.text("sched_last"), "");
    // Nothing was open before the call, and the call must not leave a transaction of its own
    // behind.
    EXPECT_FALSE(conn_.in_transaction());

    // a bonus payroll is left alone
    conn_.execute("UPDATE payroll_runs SET run_type='bonus' WHERE id=?", {run_id});
    conn_.commit();
    // The earlier copy still holds the old run type, so the row is read again before the second
    // call.
    run = *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {run_id});
    EXPECT_TRUE(tw::timesheet::apply_to_run(conn_, run, period).empty());
}

// An empty rule counts as automatic, "request" does not, and a birthday flag of 0 is never
// automatic, even when the row has no rule at all.
TEST(Holidays, BirthdayAndDateTexts) {
    EXPECT_TRUE(
        tw::holidays::bday_auto(row(R"({"float_birthday": 1, "float_birthday_rule": ""})")));
    EXPECT_FALSE(
        tw::holidays::bday_auto(row(R"({"float_birthday": 1, "float_birthday_rule": "request"})")));
    EXPECT_FALSE(tw::holidays::bday_auto(row(R"({"float_birthday": 0})")));
    EXPECT_EQ(tw::dates::with_weekday(parse_date("2026-01-09")), "Fri 01/09/2026");
}

TEST(TypedTimes, ReadAsPeopleTypeThem) {
    // When hour is -1 the minute is not looked at. An empty date means that no date is expected.
    struct Case {
        const char* typed;
        int hour, minute; // -1: no time
        const char* date;
    };
    // Bare digits take their last two as minutes, so 1430 is 14:30. A decimal is a fraction of the
    // day: 0.75 x 24 is 18:00. 24:00 is taken as midnight, but 24:30 is refused. February 30 is no
    // calendar day, so that text yields neither a date nor a time.
    const Case cases[] = {
        {"08:00", 8, 0, ""},
        {"8:00 AM", 8, 0, ""},
        {"8a", 8, 0, ""},
        {"1430", 14, 30, ""},
        {"1:30 pm", 13, 30, ""},
        {"24:00", 0, 0, ""},
        {"12a", 0, 0, ""},
        {"12 p.m.", 12, 0, ""},
        {"8:00:45", 8, 0, ""},
        {" 6:00 A.M. ", 6, 0, ""},
        {".5", 12, 0, ""},
        {"0.75", 18, 0, ""},
        {"2026-10-14 08:00", 8, 0, "2026-10-14"},
        {"25:00", -1, 0, ""},
        {"24:30", -1, 0, ""},
        {"7:60", -1, 0, ""},
        {"noon", -1, 0, ""},
        {"13pm", -1, 0, ""},
        {"", -1, 0, ""},
        {"2026-02-30 08:00", -1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto t = tc::typed_time(c.typed);
        if (c.hour < 0) {
            EXPECT_FALSE(t.time);
        } else {
            // ASSERT, because the next lines read through the optional.
            ASSERT_TRUE(t.time);
            EXPECT_EQ(t.time->hour, c.hour);
            EXPECT_EQ(t.time->minute, c.minute);
        }
        // Checked whether or not a time was found, since the two parts of the answer are filled
        // separately.
        EXPECT_EQ(t.date.value_or(""), c.date);
    }
}

TEST(TypedTimes, AZoneMustBeOneTheDatabaseKnowsNeverAPath) {
    // Blanks around a name are ignored, and a name may have one, two or three parts.
    for (const char* known : {"America/Detroit", " America/Menominee ", "Europe/Paris",
                              "America/Indiana/Indianapolis", "UTC"})
        EXPECT_TRUE(tc::valid_zone(known)) << known;
    // A name that climbs with "..", starts with a slash or uses a backslash is refused even where
    // it would lead to a real zone file. The last two are files that come with the zone database
    // but are not zones.
    for (const char* unknown : {"", "Mars/Base", "../../etc/passwd", "America/../../../etc/shadow",
                                "/usr/share/zoneinfo/UTC", "America/Detroit/../Chicago", ".hidden",
                                "America\\Detroit", "tzdata.zi", "zone1970.tab"})
        EXPECT_FALSE(tc::valid_zone(unknown)) << unknown;
}

// The company's day, not the computer's: a moment near midnight falls on different days in
// different zones.
TEST(TypedTimes, TodayIsTheCompanysDayInItsTimeZone) {
    using namespace std::chrono;
    // 03:30 UTC on March 2, 2026: 22:30 the evening before in Detroit (EST, UTC-5) and in
    // Chicago, 16:30 the same day in Auckland (NZDT, UTC+13).
    const auto moment = sys_days{year{2026} / 3 / 2} + hours{3} + minutes{30};
    // 04:30 UTC on July 1, 2026: 00:30 in Detroit (EDT, UTC-4), 23:30 the day before in Chicago.
    const auto summer = sys_days{year{2026} / 7 / 1} + hours{4} + minutes{30};
    // A blank zone gives March 1 at the moment when UTC is already at March 2, so blank is not
    // read as UTC. The two summer rows are one instant on either side of midnight.
    const struct {
        const char* zone;
        system_clock::time_point at;
        const char* day;
    } cases[] = {
        {"America/Detroit", moment, "2026-03-01"},
        {"", moment, "2026-03-01"},
        {" America/Chicago ", moment, "2026-03-01"},
        {"Pacific/Auckland", moment, "2026-03-02"},
        {"UTC", moment, "2026-03-02"},
        {"America/Detroit", summer, "2026-07-01"},
        {"America/Chicago", summer, "2026-06-30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // The zone goes into the row with its blanks, so company_today has to trim them itself.
        const auto company = row(("{\"tz_name\": \"" + std::string(c.zone) + "\"}").c_str());
        EXPECT_EQ(tw::dates::iso(tc::company_today(company, c.at)), c.day);
    }
    // A row with no tz_name column behaves like one with a blank zone.
    EXPECT_EQ(tw::dates::iso(tc::company_today(row("{}"), moment)), "2026-03-01");
    // a name the zone database doesn't know: the computer's own day
    EXPECT_EQ(tc::company_today(row(R"({"tz_name": "Mars/Base"})")), tw::dates::local_today());
}

// Every form the time reader takes, and its near misses: the same answer for each, whatever
// scanner reads it.
TEST(TypedTimes, ShapesAndNearMisses) {
    struct Case {
        std::string typed;
        int hour, minute; // -1: no time
        std::string date;
    };
    // Some answers are surprising but fixed. In "120:00" the digits are already 1:20 and ":00" is
    // read as seconds. ".999999" is 1439.9986 minutes, which rounds to 1440 and wraps to 0:00;
    // "0.041666" is 59.999 minutes and rounds to 1:00. A date can come back without a time, as
    // with "noon", and one blank more before a lone dot decides whether the date is kept.
    const std::vector<Case> cases = {
        {"8", 8, 0, ""},
        {"830", 8, 30, ""},
        {"0830", 8, 30, ""},
        {"123", 1, 23, ""},
        {"12345", -1, 0, ""},
        {"8:", 8, 0, ""},
        {"8::30", 8, 0, ""},
        {"830:15", 8, 30, ""},
        {"8:3015", -1, 0, ""},
        {"120:00", 1, 20, ""},
        {"1230pm", 12, 30, ""},
        {"12 30", -1, 0, ""},
        {"8 am", 8, 0, ""},
        {"8ap", -1, 0, ""},
        {"8 \t pm", 20, 0, ""},
        {"8:30:60", -1, 0, ""},
        {"0am", -1, 0, ""},
        {"12pm", 12, 0, ""},
        {"12am", 0, 0, ""},
        {"8:30 a.m.", 8, 30, ""},
        {"8:30:", -1, 0, ""},
        {":30", -1, 0, ""},
        {"1:2", -1, 0, ""},
        {"8.30", -1, 0, ""},
        {"0.", -1, 0, ""},
        {"00.25", -1, 0, ""},
        {".999999", 0, 0, ""},
        {"0.041666", 1, 0, ""},
        {"2026-10-14t08:00", 8, 0, "2026-10-14"},
        {"2026-10-14T8PM", 20, 0, "2026-10-14"},
        {"2026-10-14   7:15 am", 7, 15, "2026-10-14"},
        {"2026-10-14\t\t9", 9, 0, "2026-10-14"},
        {"2026-10-14 noon", -1, 0, "2026-10-14"},
        {"2026-10-14", -1, 0, ""},
        {"2026-10-14 ", -1, 0, ""},
        {"2026-10-14x08:00", -1, 0, ""},
        {"2026-10-14 08:00\n", 8, 0, "2026-10-14"},
        {"2026-10-14 08:00\nx", -1, 0, ""},
        {"2026-10-14 08:00\rx", -1, 0, ""},
        {"2026-1-14 08:00", -1, 0, ""},
        {"2026-10-14 \v 6", 6, 0, "2026-10-14"},
        {"2026-10-14 .", -1, 0, ""},
        {"2026-10-14  .", -1, 0, "2026-10-14"},
        {"2026-10-14t", -1, 0, ""},
        {"8 .", 8, 0, ""},
        {"8 am .", -1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto t = tc::typed_time(c.typed);
        if (c.hour < 0) {
            EXPECT_FALSE(t.time);
        } else {
            ASSERT_TRUE(t.time);
            EXPECT_EQ(t.time->hour, c.hour);
            EXPECT_EQ(t.time->minute, c.minute);
        }
        // This is where a date kept without a time is told apart from a text refused whole.
        EXPECT_EQ(t.date.value_or(""), c.date);
    }
}

TEST(TypedTimes, AVeryLongTimeIsNoTimeNotACrash) {
    // Each text stretches a different part of the reader: bare digits, minutes, a fraction, digits
    // after a date, and the blanks before "am".
    for (const std::string& typed :
         {std::string(200000, '8'), "8:" + std::string(200000, '0'), "." + std::string(200000, '5'),
          "2026-10-14 " + std::string(200000, '8'), "8" + std::string(200000, ' ') + "am"}) {
        const auto t = tc::typed_time(typed);
        if (typed[0] == '.') {
            ASSERT_TRUE(t.time);
            // 0.555... of a day is 5/9 of 1440 minutes, which is 800 minutes, or 13:20. The extra
            // digits are accepted and only refine the fraction.
            EXPECT_EQ(t.time->hour, 13);
            EXPECT_EQ(t.time->minute, 20);
        } else if (typed.ends_with("am")) {
            ASSERT_TRUE(t.time);
            // Any run of blanks may stand between the hour and "am", so this one is still 8:00.
            EXPECT_EQ(t.time->hour, 8);
        } else {
            EXPECT_FALSE(t.time);
        }
    }
}

TEST(TypedTimes, ZoneNamesHaveTheShapeOfAKey) {
    // Signs, digits, underscores and hyphens are all allowed inside a name, as real zones use
    // them.
    for (const char* shaped : {"Etc/GMT+5", "Etc/GMT-14", "America/Argentina/Buenos_Aires",
                               "America/Port-au-Prince", " UTC "})
        EXPECT_TRUE(tc::valid_zone(shaped)) << shaped;
    // Refused here are a leading digit, an empty part, a blank inside the name and a name of five
    // parts.
    for (const char* unshaped : {"1UTC", "America//Detroit", "America/", "/UTC", "Etc/GMT+5 x",
                                 "A/B/C/D/E", "Amer ica/Detroit"})
        EXPECT_FALSE(tc::valid_zone(unshaped)) << unshaped;
    EXPECT_FALSE(tc::valid_zone(std::string(200000, 'A')));
}

// A punch's time text in the company zone: the wall time with that moment's offset.
TEST(PunchTimeText, NowAndTypedWallTimes) {
    const auto* detroit = date::locate_zone("America/Detroit");
    using namespace std::chrono;
    // 13:05:13.999 UTC is 08:05:13 in Detroit in winter. The expected text shows the fraction cut
    // off, not rounded up to 14 seconds.
    const auto winter = sys_days(tw::dates::parse_date("2026-11-24")) + hours(13) + minutes(5) +
                        seconds(13) + milliseconds(999);
    EXPECT_EQ(tw::timeclock::zone_now_text(detroit, winter), "2026-11-24T08:05:13-05:00");
    const auto summer = sys_days(tw::dates::parse_date("2026-07-14")) + hours(12);
    EXPECT_EQ(tw::timeclock::zone_now_text(detroit, summer), "2026-07-14T08:00:00-04:00");
    // The repeated hour: the same wall time, an hour apart in real time.
    const auto first = sys_days(tw::dates::parse_date("2026-11-01")) + hours(5) + minutes(30);
    // 05:30 UTC is 01:30 at UTC-4. Clocks go back at 06:00 UTC, so an hour later it is 01:30 again
    // at UTC-5, and only the offset in the text tells the two punches apart.
    EXPECT_EQ(tw::timeclock::zone_now_text(detroit, first), "2026-11-01T01:30:00-04:00");
    EXPECT_EQ(tw::timeclock::zone_now_text(detroit, first + hours(1)), "2026-11-01T01:30:00-05:00");
    // Unlike zone_now_text, zone_text keeps the part of a second, written with six digits.
    EXPECT_EQ(
        tw::timeclock::zone_text(time_point_cast<microseconds>(
                                     sys_days(tw::dates::parse_date("2026-11-24")) + hours(13)) +
                                     microseconds(500000),
                                 detroit),
        "2026-11-24T08:00:00.500000-05:00");

    // The wall time is given in pieces, with us as the microseconds.
    struct Case {
        const char* day;
        int h, m, s, us;
        const char* want;
    };
    // On March 8 the clocks jump from 2:00 to 3:00. The missing 2:30 takes the offset from before
    // the jump, -05:00, and 3:00 is the first time with -04:00. The fraction is written only when
    // it isn't zero.
    const Case cases[] = {
        {"2026-11-24", 8, 0, 0, 0, "2026-11-24T08:00:00-05:00"},
        {"2026-11-01", 1, 30, 0, 0, "2026-11-01T01:30:00-04:00"}, // happens twice: the first
        {"2026-03-08", 2, 30, 0, 0, "2026-03-08T02:30:00-05:00"}, // never happens: kept as typed
        {"2026-03-08", 3, 0, 0, 0, "2026-03-08T03:00:00-04:00"},
        {"2026-11-24", 8, 0, 0, 500000, "2026-11-24T08:00:00.500000-05:00"},
        {"2026-11-24", 23, 59, 59, 0, "2026-11-24T23:59:59-05:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            tw::timeclock::wall_text(tw::dates::parse_date(c.day), c.h, c.m, c.s, c.us, detroit),
            c.want)
            << c.day;
    // An offset that is not in whole hours keeps its minutes.
    EXPECT_EQ(tw::timeclock::wall_text(tw::dates::parse_date("2026-11-24"), 8, 0, 0, 0,
                                       date::locate_zone("Asia/Kolkata")),
              "2026-11-24T08:00:00+05:30");
}
