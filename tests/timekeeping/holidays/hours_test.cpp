// The hours a paid day off is worth: the usual day from the weekly schedule or from finished
// payrolls, and time clock hours falling on one local day across daylight-saving changes.
#include <gtest/gtest.h>

#include <chrono>

#include "core/errors.hpp"
#include "support/test_db.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/holidays/hours.hpp"

namespace tw::holidays {

// Checks how many hours a paid day off is worth, from pay history, schedules and clock punches.
// The UsualDay tests write a company, an employee and some payrolls to a database, then compare
// what average_day and daily_hours return, wording included. The remaining tests need no database:
// they hand clock entries, zone names and time strings straight to the functions under test.
// PrintTo makes a failed UsualHours comparison readable; googletest finds it by argument-dependent
// lookup, so it has to stay in the namespace of UsualHours, outside the unnamed one.
void PrintTo(const UsualHours& u, std::ostream* os) {
    *os << "(" << u.hours << ", \"" << u.how << "\")";
}

namespace {

using dates::parse_date;

// Tests change settings through the set_ helpers and then call company() and emp(), which fetch
// the rows again. A row fetched before a change must not be reused after it.
class UsualDay : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, emp_ = 0;
    // The base SetUp has to come first, since conn_ is used right after it. last_insert_rowid()
    // gives the id of the latest insert only, so the company's id is saved before the employee
    // goes in.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Ann', 'Able')",
                      {company_});
        emp_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    void set_company(const std::string& column, const db::Value& v) {
        conn_.execute("UPDATE companies SET " + column + " = ? WHERE id = ?", {v, company_});
        conn_.commit();
    }
    void set_emp(const std::string& column, const db::Value& v) {
        conn_.execute("UPDATE employees SET " + column + " = ? WHERE id = ?", {v, emp_});
        conn_.commit();
    }
    void payroll(const std::string& start, const std::string& end, double reg, double ot,
                 const std::string& status = "final", const std::string& type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {company_, start, end, end, status, type});
        // The run's id is read while the argument list is built, before this INSERT executes, so
        // it still names the payroll_runs row added above.
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, ot_hours) VALUES "
                      "(?, ?, ?, ?)",
                      {conn_.last_insert_rowid(), emp_, reg, ot});
        conn_.commit();
    }
    // Thirteen finished weekly payrolls, Mon 2026-03-30 to Sun 2026-06-28, 40 + 2 hours each.
    void thirteen_weeks() {
        for (int w = 0; w < 13; ++w) {
            const auto monday = parse_date("2026-03-30") + std::chrono::days{7 * w};
            payroll(dates::iso(monday), dates::iso(monday + std::chrono::days{6}), 40, 2);
        }
    }
    db::Row company() { return *db::get_company(conn_, company_); }
    db::Row emp() { return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {emp_}); }
};

const char* const THIRTEEN_WEEKS = "average of the last 13 weeks: 42.00 hours a week / 5 workdays";

TEST_F(UsualDay, ThirteenWeeksOfFortyTwoHoursGiveEightPointFour) {
    thirteen_weeks();
    // The window reaches back 13 weeks, or 91 days, from 2026-07-03 to 2026-04-03. The first
    // payroll starts before that but ends on 2026-04-05, and the end date decides, so all thirteen
    // count: 546 hours / 65 workdays = 8.4.
    EXPECT_EQ(average_day(conn_, company(), emp(), parse_date("2026-07-03")),
              (UsualHours{8.4, THIRTEEN_WEEKS}));
}

TEST_F(UsualDay, WhichPayrollsTheAverageCounts) {
    // An empty want means no average at all, which is not the same as a result of zero hours. A
    // payroll that is left out gives it, and so does a lone payroll with no hours.
    struct Case {
        const char* what;
        const char* start;
        const char* end;
        double reg;
        const char* status;
        const char* type;
        std::optional<UsualHours> want;
    } cases[] = {
        {"ends the day before", "2026-06-26", "2026-07-02", 40, "final", "regular",
         UsualHours{8.0, "average of the last 1 week: 40.00 hours a week / 5 workdays"}},
        {"ends on the day off", "2026-06-27", "2026-07-03", 40, "final", "regular", {}},
        {"bonus", "2026-06-26", "2026-07-02", 40, "final", "bonus", {}},
        {"draft", "2026-06-26", "2026-07-02", 40, "draft", "regular", {}},
        {"void", "2026-06-26", "2026-07-02", 40, "void", "regular", {}},
        {"old program's checks", "2026-06-26", "2026-07-02", 40, "final", "imported",
         UsualHours{8.0, "average of the last 1 week: 40.00 hours a week / 5 workdays"}},
        {"empty run type", "2026-06-26", "2026-07-02", 40, "final", "",
         UsualHours{8.0, "average of the last 1 week: 40.00 hours a week / 5 workdays"}},
        {"ends before the window", "2026-03-27", "2026-04-02", 40, "final", "regular", {}},
        {"semimonthly, 16 days", "2026-05-16", "2026-05-31", 96, "final", "regular",
         UsualHours{9.6, "average of the last 2.3 weeks: 42.00 hours a week / 5 workdays"}},
        {"8 days", "2026-06-01", "2026-06-08", 40, "final", "regular",
         UsualHours{6.67, "average of the last 1.1 weeks: 35.00 hours a week / 5 workdays"}},
        // 13.375 / 5 is 2.67499... in binary: half to even gives 2.67, never the money 2.68
        {"a binary near-half", "2026-06-26", "2026-07-02", 13.375, "final", "regular",
         UsualHours{2.67, "average of the last 1 week: 13.38 hours a week / 5 workdays"}},
        {"no hours", "2026-06-26", "2026-07-02", 0, "final", "regular", {}},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM payroll_runs");
        conn_.commit();
        payroll(c.start, c.end, c.reg, 0, c.status, c.type);
        // The day's hours come from the workdays really in the period, while the text quotes a
        // seven-day rate. 2026-05-16 to 05-31 holds ten weekdays, so 96 / 10 = 9.6, yet 96 x 7 /
        // 16 = 42.00 a week over 16 / 7 = 2.3 weeks. The eight days from Monday 2026-06-01 hold
        // six weekdays: 40 / 6 = 6.67 and 40 x 7 / 8 = 35.00.
        EXPECT_EQ(average_day(conn_, company(), emp(), parse_date("2026-07-03")), c.want) << c.what;
    }
}

TEST_F(UsualDay, WorkdaysPerWeekOrCountedDateByDate) {
    // Four days a week over 26 weeks is 104 workdays though the employee's list has five.
    set_company("hol_avg_weeks", std::int64_t{26});
    // The days-a-week figure wins over the work_days list set on the next line. If the list
    // decided, 26 weeks would hold 130 workdays and the day would come to 6.4 hours instead of 832
    // / 104 = 8.
    set_emp("scheduled_days_week", 4.0);
    set_emp("work_days", std::string("0,1,2,3,4"));
    for (int w = 0; w < 26; ++w) {
        const auto monday = parse_date("2026-01-05") + std::chrono::days{7 * w};
        payroll(dates::iso(monday), dates::iso(monday + std::chrono::days{6}), 32, 0);
    }
    EXPECT_EQ(average_day(conn_, company(), emp(), parse_date("2026-07-06")),
              (UsualHours{8.0, "average of the last 26 weeks: 32.00 hours a week / 4 workdays"}));

    // A saved week with no workday counts Monday to Friday.
    conn_.execute("DELETE FROM payroll_runs");
    conn_.commit();
    set_company("hol_avg_weeks", std::int64_t{0}); // 0 means 13
    // Zero days a week counts as not set, so workdays are now counted date by date: five in the
    // week of 2026-06-22, giving 40 / 5 = 8.
    set_emp("scheduled_days_week", 0.0);
    set_emp("week_schedule", std::string(R"({"mon": {"kind": "off"}})"));
    payroll("2026-06-22", "2026-06-28", 40, 0);
    // Ends before the window that opens on 2026-04-03. If 0 were read as no limit, or the earlier
    // 26 stayed in force, the text would speak of 2 weeks.
    payroll("2026-03-23", "2026-03-29", 40, 0); // outside 13 weeks
    EXPECT_EQ(average_day(conn_, company(), emp(), parse_date("2026-07-03")),
              (UsualHours{8.0, "average of the last 1 week: 40.00 hours a week / 5 workdays"}));
}

TEST_F(UsualDay, TheUsualDayByBasisScheduleAndHistory) {
    // Monday differs from the other fixed days, so a result of 10 proves that the weekday was
    // looked up. Friday has an entry but no set hours, which sends it on to the average.
    const std::string mon10_tue8_fri_var =
        R"({"fri": {"kind": "variable"}, "mon": {"hours": 10, "kind": "fixed"}, )"
        R"("thu": {"hours": 8, "kind": "fixed"}, "tue": {"hours": 8, "kind": "fixed"}, )"
        R"("wed": {"hours": 8, "kind": "fixed"}})";
    const std::string tue_var = R"({"tue": {"kind": "variable"}, "wed": {"kind": "variable"}})";
    const std::string tue_off = R"({"mon": {"hours": 8, "kind": "fixed"}})";
    struct Case {
        const char* basis;
        std::string week;
        std::optional<double> per_day; // the older column
        bool history;
        std::optional<const char*> on;
        UsualHours want;
    } cases[] = {
        {"scheduled",
         mon10_tue8_fri_var,
         {},
         true,
         "2026-07-06",
         {10.0, "scheduled hours on Mondays"}},
        {"scheduled",
         mon10_tue8_fri_var,
         {},
         true,
         "2026-07-03",
         {8.4, std::string(THIRTEEN_WEEKS) + " (no set hours that day)"}},
        {"",
         "",
         {},
         true,
         "2026-07-03",
         {8.4, std::string(THIRTEEN_WEEKS) + " (no Weekly schedule set)"}},
        {"scheduled", "", 7.5, true, "2026-07-03", {7.5, "scheduled hours per day"}},
        {"scheduled", "", 7.5, false, {}, {7.5, "scheduled hours per day"}},
        {"average", "", 7.5, true, "2026-07-03", {8.4, THIRTEEN_WEEKS}},
        {"average",
         mon10_tue8_fri_var,
         {},
         false,
         "2026-07-07",
         {8.0, "scheduled hours on Tuesdays (no pay history to average yet)"}},
        {"average",
         tue_var,
         {},
         false,
         "2026-07-07",
         {0.0, "no hours: Tuesday is a variable day for this employee and there is no pay "
               "history to average yet; type the holiday hours on the payroll"}},
        {"scheduled",
         "",
         {},
         false,
         "2026-07-07",
         {0.0, "no hours: set the Weekly schedule on the employee's page"}},
        {"scheduled",
         tue_var,
         {},
         false,
         {},
         {0.0, "no hours: set the Weekly schedule on the employee's page"}},
        {"scheduled",
         tue_off,
         {},
         false,
         "2026-07-07",
         {0.0, "no hours: set the schedule on the employee's page"}},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM payroll_runs");
        conn_.commit();
        if (c.history)
            thirteen_weeks();
        // All three settings are written in each round, blank ones too, so that no value carries
        // over from the case before.
        set_company("hol_hours_basis", std::string(c.basis));
        set_emp("week_schedule", c.week);
        set_emp("scheduled_hours_day", c.per_day ? db::Value(*c.per_day) : db::Value());
        const auto on = c.on ? std::optional(parse_date(*c.on)) : std::nullopt;
        // The basis picks which source is tried first, and the other stands in: 'scheduled' falls
        // back to the average, 'average' to the schedule. Friday 2026-07-03 is variable, so it
        // takes 8.4 from history; Tuesday 2026-07-07 has no history to average and takes its 8
        // scheduled hours. When both fail the answer is 0.0 with a text saying what to do.
        EXPECT_EQ(daily_hours(conn_, company(), emp(), on), c.want)
            << c.basis << " / " << c.week << " / " << (c.on ? *c.on : "no date");
    }
}

// Builds an entry that counts: not excluded, and with a nonzero employee id, because 0 stands for
// matched to nobody. Empty start and end mean there are no punches.
ClockEntry shift(const char* start, const char* end, double hours, const char* work_date) {
    return ClockEntry{hours, false, 7, start, end, work_date};
}

TEST(HolidayClockHours, ShiftsSplitByRealTimeAcrossClockChanges) {
    const std::string detroit = "America/Detroit";
    struct Case {
        const char* what;
        ClockEntry entry;
        const char* day;
        double want;
    } cases[] = {
        {"fall back, first day",
         shift("2026-10-31T22:00:00-04:00", "2026-11-01T06:00:00-05:00", 9, "2026-10-31"),
         "2026-10-31", 2.0},
        {"fall back, 25-hour day",
         shift("2026-10-31T22:00:00-04:00", "2026-11-01T06:00:00-05:00", 9, "2026-10-31"),
         "2026-11-01", 7.0},
        {"in UTC", shift("2026-11-01T02:00:00Z", "2026-11-01 11:00Z", 9, "2026-10-31"),
         "2026-11-01", 7.0},
        {"spring forward, first day",
         shift("2026-03-07T22:00:00-05:00", "2026-03-08T06:00:00-04:00", 7, "2026-03-07"),
         "2026-03-07", 2.0},
        {"spring forward, 23-hour day",
         shift("2026-03-07T22:00:00-05:00", "2026-03-08T06:00:00-04:00", 7, "2026-03-07"),
         "2026-03-08", 5.0},
        {"end not after start: by work date",
         shift("2026-03-09T08:00:00-04:00", "2026-03-09T08:00:00-04:00", 6.5, "2026-03-09"),
         "2026-03-09", 6.5},
        {"wholly the day before: nothing by work date",
         shift("2026-03-08T08:00:00-04:00", "2026-03-08T16:00:00-04:00", 8, "2026-03-09"),
         "2026-03-09", 0.0},
        {"no punches: by work date", shift("", "", 8, "2026-03-09"), "2026-03-09", 8.0},
        {"no punches, another day", shift("", "", 8, "2026-03-10"), "2026-03-09", 0.0},
        {"shared out, four places",
         shift("2026-03-09T21:00:00-04:00", "2026-03-10T04:00:00-04:00", 7.75, "2026-03-09"),
         "2026-03-09", 3.3214},
    };
    // The punches share out the entry's hours by real elapsed time on each side of local midnight.
    // The night of 2026-10-31 has 2 hours before it and 7 after, as 01:00 to 02:00 comes twice.
    // The last case spans 7 real hours, 3 of them before midnight, for 7.75 hours: 7.75 x 3 / 7 =
    // 3.32142..., kept as 3.3214. Usable punches outrank the work date.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(hours_on({c.entry}, parse_date(c.day), detroit), c.want) << c.what;

    // Rows left out, undecided or matched to nobody never count.
    ClockEntry excluded = shift("", "", 8, "2026-03-09"), undecided = excluded, nobody = excluded;
    // The copies were made before this flag was set, so each entry has just one reason to be left
    // out. An excluded or unmatched entry counted by mistake would add 8 hours to the 1.5.
    excluded.excluded = true;
    undecided.hours.reset();
    nobody.employee_id = 0;
    EXPECT_EQ(hours_on({excluded, undecided, nobody, shift("", "", 1.5, "2026-03-09")},
                       parse_date("2026-03-09"), detroit),
              1.5);
}

TEST(HolidayClockHours, LocalDaysAreTwentyThreeTwentyFourOrTwentyFiveHours) {
    using std::chrono::hours;
    for (auto [day, length] :
         {std::pair{"2026-03-08", 23}, {"2026-11-01", 25}, {"2026-07-03", 24}}) {
        // Both bounds are real moments, so their difference shows the clock change: 2026-03-08
        // runs from 05:00 UTC to 04:00 UTC the next day, 23 hours.
        const auto [from, to] = local_bounds(parse_date(day), "America/Detroit");
        EXPECT_EQ(to - from, hours{length}) << day;
    }
    const auto utc = [](const char* iso_day, int h, int m) {
        return std::chrono::sys_seconds{parse_date(iso_day)} + hours{h} + std::chrono::minutes{m};
    };
    // A skipped time is the moment the clocks jump; a repeated one is the first of the two.
    EXPECT_EQ(timeclock::boundary(parse_date("2026-03-08"), 2, 30, "America/Detroit"),
              utc("2026-03-08", 7, 0));
    // 01:30 comes first at UTC-4, which is 05:30 UTC, and again an hour later at UTC-5. In spring
    // 02:30 does not exist, and the jump that stands in for it is at 07:00 UTC.
    EXPECT_EQ(timeclock::boundary(parse_date("2026-11-01"), 1, 30, "America/Detroit"),
              utc("2026-11-01", 5, 30));
}

TEST(HolidayClockHours, TheCompanyZone) {
    const auto company = [](db::Value tz) {
        auto names =
            std::make_shared<std::vector<std::string>>(std::vector<std::string>{"tz_name"});
        return db::Row(names, {std::move(tz)});
    };
    // A NULL zone falls back to the default zone instead of being refused.
    EXPECT_EQ(timeclock::company_zone(company(db::Value())), "America/Detroit");
    // A name of blanks only was typed, not left empty: it is refused like any unknown name.
    try {
        timeclock::company_zone(company(std::string("  ")));
        ADD_FAILURE() << "a name of blanks was taken";
    } catch (const timeclock::ImportError_& e) {
        // Blanks are trimmed before the name is quoted, which is why the two blanks show up as ''
        // here.
        EXPECT_STREQ(e.what(), "The time zone '' (Company Setup > Time zone) is not known on this "
                               "computer. Use a US name like America/Detroit or America/Chicago.");
    }
    EXPECT_EQ(timeclock::company_zone(company(std::string(" America/Chicago "))),
              "America/Chicago");
    try {
        timeclock::company_zone(company(std::string("Mars/Base")));
        ADD_FAILURE() << "an unknown zone was taken";
    } catch (const timeclock::ImportError_& e) {
        EXPECT_STREQ(e.what(), "The time zone 'Mars/Base' (Company Setup > Time zone) is not known "
                               "on this computer. Use a US name like America/Detroit or "
                               "America/Chicago.");
    }
}

} // namespace
} // namespace tw::holidays

// The clock's stored moments: each shape read to the microsecond from UTC, every near miss
// refused, and a value of any length read without harm.
TEST(ClockMoments, ShapesAndNearMisses) {
    using namespace std::chrono;
    const auto day = sys_days{tw::dates::parse_date("2026-10-14")};
    struct Case {
        std::string text;
        std::optional<sys_time<microseconds>> at;
    };
    // An offset is taken away from the clock time to reach UTC: 08:30 at -04:00 is 12:30, and
    // 08:30 at +0530 is 03:00. A zone is required, hours take two digits, and a fraction has one
    // to six digits and needs seconds before it. Blanks around the text are dropped, but between
    // date and time only one is allowed.
    const std::vector<Case> cases = {
        {"2026-10-14T08:30Z", day + 8h + 30min},
        {"2026-10-14 08:30Z", day + 8h + 30min},
        {" 2026-10-14T08:30:15Z ", day + 8h + 30min + 15s},
        {"2026-10-14T08:30:15.5Z", day + 8h + 30min + 15s + 500000us},
        {"2026-10-14T08:30:15.123456Z", day + 8h + 30min + 15s + 123456us},
        {"2026-10-14T08:30:15.1234567Z", std::nullopt},
        {"2026-10-14T08:30:15.Z", std::nullopt},
        {"2026-10-14T08:30.5Z", std::nullopt},
        {"2026-10-14T08:30-04:00", day + 12h + 30min},
        {"2026-10-14T08:30+0530", day + 3h},
        {"2026-10-14T08:30+05:3", std::nullopt},
        {"2026-10-14T08:30", std::nullopt},
        {"2026-10-14T08:30z", std::nullopt},
        {"2026-10-14t08:30Z", std::nullopt},
        {"2026-10-14T8:30Z", std::nullopt},
        {"2026-10-14T24:00Z", std::nullopt},
        {"2026-10-14T08:60Z", std::nullopt},
        {"2026-10-14T08:30+24:00", std::nullopt},
        {"2026-02-30T08:30Z", std::nullopt},
        {"2026-10-14T08:30Zx", std::nullopt},
        {"2026-10-14  08:30Z", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::holidays::read_moment(c.text), c.at) << c.text;
    // The point is that read_moment returns at all: a parser that recursed once per character
    // could exhaust the stack on 200,000 digits.
    EXPECT_EQ(tw::holidays::read_moment("2026-10-14T08:30:15." + std::string(200000, '1') + "Z"),
              std::nullopt);
}
