// The call-in calendar: the days already taken and already paid, the longest sick absence new days
// are part of, a day's hours in the balance's unit and the picked days of the form.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "callins_fixture.hpp"
#include "core/errors.hpp"
#include "engine/timeoff/calendar.hpp"

namespace {

using namespace callins_test;
using tw::dates::parse_date;
namespace to = tw::timeoff;

using DayMap = std::map<std::string, std::string>;

// Each test starts from a fresh Ann in the company `co`. The tests store requests, payrolls and
// settings as rows, call one function of the calendar and compare the whole result, so an extra
// day fails a test just as a missing one does.
class Calendar : public CallinDb {
protected:
    std::int64_t ann = 0;
    // The base fixture goes first, because worker() stores Ann in the database it prepares.
    void SetUp() override {
        CallinDb::SetUp();
        ann = worker("Ann", "Able");
    }
    // A std::set runs in ascending order, so the strings come out by date and can be compared with
    // a sorted list.
    std::vector<std::string> isos(const std::set<tw::dates::Date>& days) {
        std::vector<std::string> out;
        for (auto d : days)
            out.push_back(tw::dates::iso(d));
        return out;
    }
};

// The window asked about is March 4 to April 30. The records lie inside it, across its start or
// after its end, and each one checks a single rule of which days show and under what label.
TEST_F(Calendar, TheDaysTakenCarryTheLabelOfWhatTookThem) {
    // The company counts Monday to Friday.
    record(ann, "vacation", "2026-03-16", "2026-03-20", "pending", "", 40);  // Mon-Fri, waiting
    record(ann, "sick", "2026-03-24", "2026-03-24");                         // a call-in
    record(ann, "sick", "2026-03-25", "2026-03-25", "cancelled");            // gone
    record(ann, "vacation", "2026-03-26", "2026-03-26", "denied", "");       // never held
    // Saturday the 28th and Sunday the 29th lie inside this request but are not counted weekdays,
    // so only the 27th and the 30th are expected: two days of 8 hours.
    record(ann, "vacation", "2026-03-27", "2026-03-30", "approved", "", 16); // Fri to Mon
    // Unlike the request above, this one has no counted weekday at all. Its weekend days are then
    // kept, or the absence would vanish from the calendar.
    record(ann, "unpaid", "2026-04-04", "2026-04-05", "approved", "", 16);   // Sat and Sun
    record(ann, "sick", "2026-04-11", "2026-04-11");                         // a Saturday call-in
    // March 2 and 3 fall before the window, so three of the five days remain.
    record(ann, "sick", "2026-03-02", "2026-03-06", "approved", "", 40);     // starts before
    // A kind without a label of its own is shown by its stored name.
    record(ann, "bereavement", "2026-04-08", "2026-04-08", "approved", "");  // no label
    // Both records stand on April 14 and the one stored second gives the label, so these two lines
    // must keep their order.
    record(ann, "vacation", "2026-04-14", "2026-04-14", "approved", "");     // the later one wins
    record(ann, "sick", "2026-04-14", "2026-04-14", "pending", "");
    record(ann, "sick", "2026-05-01", "2026-05-01"); // after the window
    const auto bob = worker("Bob", "Baker");
    // Bob's day is in the window and in the same company. March 23 is missing from the expected
    // map because the days are read for one employee only.
    record(bob, "sick", "2026-03-23", "2026-03-23");

    const DayMap want = {
        {"2026-03-04", "Sick time"},          {"2026-03-05", "Sick time"},
        {"2026-03-06", "Sick time"},          {"2026-03-16", "Vacation (waiting)"},
        {"2026-03-17", "Vacation (waiting)"}, {"2026-03-18", "Vacation (waiting)"},
        {"2026-03-19", "Vacation (waiting)"}, {"2026-03-20", "Vacation (waiting)"},
        {"2026-03-24", "Called in sick"},     {"2026-03-27", "Vacation"},
        {"2026-03-30", "Vacation"},           {"2026-04-04", "Unpaid absence"},
        {"2026-04-05", "Unpaid absence"},     {"2026-04-08", "bereavement"},
        {"2026-04-11", "Called in sick"},     {"2026-04-14", "Sick time (waiting)"},
    };
    EXPECT_EQ(to::recorded_days(conn_, co_row(), ann, "2026-03-04", "2026-04-30"), want);
    // The sick days read the same records, every source and both standing statuses alike.
    EXPECT_EQ(isos(to::sick_days(conn_, co_row(), ann, "2026-03-04", "2026-04-30")),
              (std::vector<std::string>{"2026-03-04", "2026-03-05", "2026-03-06", "2026-03-24",
                                        "2026-04-11", "2026-04-14"}));
    // A company that counts only the weekend counts the weekend of a longer request.
    exec("UPDATE companies SET tor_weekdays='5,6' WHERE id=?", {co});
    // Weekdays are numbered from Monday as 0, so 5 and 6 are Saturday and Sunday. The stored
    // request from Friday to Monday is unchanged, yet it now gives the 28th and 29th: the setting
    // is applied when the days are read.
    EXPECT_EQ(to::recorded_days(conn_, co_row(), ann, "2026-03-27", "2026-03-30"),
              (DayMap{{"2026-03-28", "Vacation"}, {"2026-03-29", "Vacation"}}));
}

// The runs below cover separate stretches of days, so each day in the result points to the one run
// that gave it. Status, run type, pay group and the employee's own line decide whether a run
// counts.
TEST_F(Calendar, TheDaysPaidAreEveryDayOfAFinishedPeriodTheEmployeeBelongsTo) {
    const auto other_group = insert("pay_groups", {{"company_id", co}, {"name", "Drivers"}});
    const auto dee = worker("Dee", "Dunn");
    // The window starts on January 10, so this period gives January 10 to 17 and not its first six
    // days.
    run("2026-01-04", "2026-01-17", "2026-01-23", {{"status", "final"}});
    // A bonus payroll doesn't close the days of its period: January 18 to 31 are expected nowhere.
    // The imported run and the one with no type, below, do close theirs.
    run("2026-01-18", "2026-01-31", "2026-02-06", {{"status", "final"}, {"run_type", "bonus"}});
    run("2026-02-01", "2026-02-07", "2026-02-13", {{"status", "final"}, {"run_type", "imported"}});
    run("2026-02-08", "2026-02-09", "2026-02-13", {{"status", "final"}, {"run_type", Value()}});
    // Draft, void and finalizing runs leave their days open, so February 10 to 15 must not appear.
    run("2026-02-10", "2026-02-11", "2026-02-20", {{"status", "draft"}});
    run("2026-02-12", "2026-02-13", "2026-02-20", {{"status", "void"}});
    run("2026-02-14", "2026-02-15", "2026-02-20", {{"status", "finalizing"}});
    // Ann is not in this group and has no line in this run, so February 16 and 17 are not hers.
    run("2026-02-16", "2026-02-17", "2026-02-20",
        {{"status", "final"}, {"pay_group_id", other_group}});
    const auto with_line = run("2026-02-18", "2026-02-19", "2026-02-27",
                               {{"status", "final"}, {"pay_group_id", other_group}});
    // The line makes February 18 and 19 Ann's days although the run belongs to the other group.
    input(with_line, ann);
    payroll(company(), {{"status", "final"}, {"period_start", "2026-02-20"}}); // another company

    const auto days = [&](const tw::db::Row& emp) {
        const auto got = to::finalized_days(conn_, co_row(), emp, "2026-01-10", "2026-02-25");
        return std::vector<std::string>(got.begin(), got.end());
    };
    std::vector<std::string> main_group;
    // The loop stays within two-digit days, so the joined text is a valid ISO date without
    // padding.
    for (int d = 10; d <= 17; ++d) // weekends included, cut at the window's start
        main_group.push_back("2026-01-" + std::to_string(d));
    for (const char* d : {"2026-02-01", "2026-02-02", "2026-02-03", "2026-02-04", "2026-02-05",
                          "2026-02-06", "2026-02-07", "2026-02-08", "2026-02-09"})
        main_group.push_back(d);
    std::vector<std::string> ann_days = main_group;
    ann_days.insert(ann_days.end(), {"2026-02-18", "2026-02-19"});
    EXPECT_EQ(days(emp_row(ann)), ann_days);

    // An empty or unreadable group is the main group; another group sees only its own.
    for (const Value& group : {Value(std::string()), Value(std::string("abc")), Value()}) {
        // Dee has no line in any run, so her pay group alone decides what she sees. Each round
        // replaces the value of the one before.
        conn_.execute("UPDATE employees SET pay_group_id=? WHERE id=?", {group, dee});
        conn_.commit();
        EXPECT_EQ(days(emp_row(dee)), main_group) << tw::db::value_text(group);
    }
    // Both runs of the other group now count for Dee, the one holding Ann's line included, and the
    // main group's days are gone.
    exec("UPDATE employees SET pay_group_id=? WHERE id=?", {other_group, dee});
    EXPECT_EQ(days(emp_row(dee)),
              (std::vector<std::string>{"2026-02-16", "2026-02-17", "2026-02-18", "2026-02-19"}));
}

// Days not scheduled and paid holidays neither add to an absence nor end it. A scheduled day
// without sick time ends it.
TEST_F(Calendar, TheLongestSickAbsenceCountsSickDaysAcrossDaysNotScheduled) {
    // Labor Day, Monday, September 7, 2026, is a paid day off of the company.
    insert("company_holidays", {{"company_id", co}, {"hkey", "labor"}, {"paid", 1}});
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> recorded; // (kind, day)
        // The new sick days, handed to the function without being recorded first.
        std::vector<const char*> picked;
        // The number of sick days, recorded and picked together, in the longest absence that holds
        // a picked day. With nothing picked it is 0, even next to a recorded sick day.
        int want;
        const char* week = nullptr; // a saved week other than Monday to Friday
    };
    // In the first case Friday, October 2, is recorded and October 5 to 7 are picked; the weekend
    // is passed over, which gives 1 + 3 = 4. With Saturday also recorded, the 2nd, 3rd and 5th
    // give 3. Around Labor Day, September 4, 8 and 9 give 3. With Tuesday, October 6, worked, the
    // 5th and 7th are two absences of 1 day each.
    const Case cases[] = {
        {"Friday before, Monday to Wednesday after the weekend",
         {{"sick", "2026-10-02"}},
         {"2026-10-05", "2026-10-06", "2026-10-07"},
         4},
        {"a sick Saturday counts",
         {{"sick", "2026-10-02"}, {"sick", "2026-10-03"}},
         {"2026-10-05"},
         3},
        {"the holiday Monday is passed over",
         {{"sick", "2026-09-04"}},
         {"2026-09-08", "2026-09-09"},
         3},
        {"a Tuesday worked splits Monday and Wednesday", {}, {"2026-10-05", "2026-10-07"}, 1},
        {"a vacation day ends it like a day worked",
         {{"vacation", "2026-10-06"}},
         {"2026-10-05", "2026-10-07"},
         1},
        {"an unpaid absence too", {{"unpaid", "2026-10-06"}}, {"2026-10-05", "2026-10-07"}, 1},
        {"nothing new", {{"sick", "2026-10-02"}}, {}, 0},
        {"no workdays counts Monday to Friday",
         {{"sick", "2026-10-02"}},
         {"2026-10-05"},
         2,
         R"({"mon": {"kind": "off"}, "tue": {"kind": "off"}, "wed": {"kind": "off"},)"
         R"( "thu": {"kind": "off"}, "fri": {"kind": "off"}, "sat": {"kind": "off"},)"
         R"( "sun": {"kind": "off"}})"},
        {"a Sunday-only worker's weekdays are passed over",
         {{"sick", "2026-10-04"}},
         {"2026-10-11"},
         2,
         R"({"mon": {"kind": "off"}, "tue": {"kind": "off"}, "wed": {"kind": "off"},)"
         R"( "thu": {"kind": "off"}, "fri": {"kind": "off"}, "sat": {"kind": "off"},)"
         R"( "sun": {"kind": "fixed", "hours": 8}})"},
    };
    for (const Case& c : cases) {
        // A new employee for each case keeps the sick days of one out of the next. Without a saved
        // week in the case, the week worker() gives stays in place.
        const auto e = worker("Sam", c.what, c.week ? Cols{{"week_schedule", c.week}} : Cols{});
        for (const auto& [kind, day] : c.recorded)
            record(e, kind, day, day);
        std::vector<tw::dates::Date> picked;
        for (const char* d : c.picked)
            picked.push_back(parse_date(d));
        EXPECT_EQ(to::longest_sick_absence(conn_, co_row(), emp_row(e), picked), c.want) << c.what;
    }
}

TEST_F(Calendar, TheAbsenceIsCountedOnlyInsideFortyFiveDaysEachSide) {
    // Every weekday from Friday, August 21 (45 days before Monday, October 5) to Friday,
    // October 2 is sick: 31 weekdays, Labor Day among them as the company pays no holiday here.
    // Thursday, August 20, one day further back, is sick too but out of sight.
    record(ann, "sick", "2026-08-20", "2026-08-20");
    // 248 hours are the 31 weekdays at 8 hours each.
    record(ann, "sick", "2026-08-21", "2026-10-02", "approved", "", 248);
    // The 31 recorded weekdays and the picked Monday make 32. If August 20 were in sight too, the
    // answer would be 33.
    EXPECT_EQ(to::longest_sick_absence(conn_, co_row(), emp_row(ann), {parse_date("2026-10-05")}),
              32);
}

// Hours stay hours unless the vacation method keeps the balance in weeks. Then they are divided by
// the employee's hours a week, and the result is rounded to four places.
TEST_F(Calendar, ADayIsTurnedIntoTheUnitOfTheBalance) {
    const auto office = tw::places::Audience::office;
    struct Case {
        const char* what;
        Cols emp;
        const char* kind;
        double hours;
        double want;
        const char* unit;
    };
    // The saved week is cleared here so that the scheduled hours and days of each case decide the
    // length of the week.
    const Cols weeks = {{"vac_method", "weeks_avg"}, {"week_schedule", ""}};
    // 8 hours of a 35-hour week are 8 / 35 = 0.22857, kept as 0.2286. Without weekly hours the
    // week is the day times the days: 8 x 5 = 40 when the days are not set, so 10 hours are 0.25,
    // and 8 x 4 = 32, so 8 hours are 0.25 as well. The last case takes its 40 hours from the saved
    // week.
    const Case cases[] = {
        {"sick time stays in hours", {}, "sick", 7.5, 7.5, "hours"},
        {"vacation kept in hours", {{"vac_method", "per_hour"}}, "vacation", 8, 8, "hours"},
        {"an unpaid absence, to four places", {}, "unpaid", 3.14159, 3.1416, "hours"},
        {"10 hours of a 40-hour week", with(weeks, {{"scheduled_hours_week", 40.0}}), "vacation",
         10, 0.25, "weeks"},
        {"8 hours of a 35-hour week", with(weeks, {{"scheduled_hours_week", 35.0}}), "vacation", 8,
         0.2286, "weeks"},
        {"no weekly hours: 8 a day over 5 days",
         with(weeks, {{"scheduled_hours_day", 8.0}, {"scheduled_days_week", Value()}}), "vacation",
         10, 0.25, "weeks"},
        {"8 a day over 4 days",
         with(weeks, {{"scheduled_hours_day", 8.0}, {"scheduled_days_week", 4.0}}), "vacation", 8,
         0.25, "weeks"},
        {"a saved week's hours", {{"vac_method", "weeks_avg"}}, "vacation", 20, 0.5, "weeks"},
    };
    for (const Case& c : cases) {
        const auto got =
            to::amount_for(emp_row(worker("Vi", c.what, c.emp)), c.kind, c.hours, office);
        EXPECT_DOUBLE_EQ(got.amount, c.want) << c.what;
        EXPECT_EQ(got.unit, c.unit) << c.what;
    }
    // With no saved week, no hours a day and no hours a week there is nothing to divide by, so the
    // conversion has to refuse rather than return a figure.
    const auto none =
        worker("Vi", "Vance",
               with(weeks, {{"scheduled_hours_day", Value()}, {"scheduled_hours_week", Value()}}));
    try {
        to::amount_for(emp_row(none), "vacation", 8, office);
        // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing,
        // so the handler below doesn't see it.
        ADD_FAILURE() << "no weekly hours must refuse";
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "Vi's vacation is kept in weeks, but no weekly schedule is set, so "
                               "a day can't be turned into part of a week. Set Scheduled hours "
                               "per week on the employee's page.");
    }
    // Sick time of the same employee needs no week.
    EXPECT_DOUBLE_EQ(to::amount_for(emp_row(none), "sick", 8, office).amount, 8);
}

// Reading the form needs no database, so this is a plain TEST without the fixture.
TEST(CallinPickedDays, EachPickedDayIsReadOrTheFirstBadOneRefused) {
    // The refusal for 0, which can be read as a number from 0 to 24 but is no absence. Text that
    // can't be read as such a number, like -2 or 24.01, gets the message in `typed` instead.
    const std::string range = "Hours for 2026-03-17 must be more than 0 and at most 24.";
    const std::string typed = "Hours for 2026-03-17: type a number of hours from 0 to 24.";
    const std::string blank = "Type the hours for Tue 3/17: that day has no set hours on the "
                              "schedule (a variable day or a day off).";
    struct Case {
        const char* name;
        const char* value;
        std::string refusal; // empty: taken
        double hours = 0;
    };
    // The first two names fail on the date: February 30 has the right form but doesn't exist, and
    // the second isn't written year first. The refusal quotes what follows "day_". In the other
    // cases the date is good and the value decides.
    const Case cases[] = {
        {"day_2026-02-30", "8", "A picked day isn't a date (2026-02-30)."},
        {"day_03/17/2026", "8", "A picked day isn't a date (03/17/2026)."},
        {"day_2026-03-17", "", blank},
        {"day_2026-03-17", "  \t ", blank},
        {"day_2026-03-17", "abc", typed},
        {"day_2026-03-17", "0", range},
        // Read as every box of hours is: from 0 to 24, no exponent or decimal comma.
        {"day_2026-03-17", "-2", typed},
        {"day_2026-03-17", "24.01", typed},
        {"day_2026-03-17", "nan", typed},
        {"day_2026-03-17", "inf", typed},
        {"day_2026-03-17", "24", "", 24},
        // Kept as typed, never rounded: the payroll pays 2.675 hours, not 2.67.
        {"day_2026-03-17", " 7.555 ", "", 7.555},
        {"day_2026-03-17", "7.125", "", 7.125},
        {"day_2026-03-17", "2.675", "", 2.675},
        {"day_2026-03-17", "5.125", "", 5.125},
        {"day_2026-03-17", "1e1", typed},
        {"day_2026-03-17", "1_0", typed},
        {"day_2026-03-17", "12,5",
         "Hours for 2026-03-17: type a number of hours from 0 to 24. A comma may only separate "
         "thousands: type a decimal point, like 1,234.50."},
        {"day_2026-03-17", "+10", "", 10},
    };
    for (const Case& c : cases) {
        // The token stands in each form beside the day, so a reader that took every field for a
        // day would fail all the cases.
        const to::Form form = {{"csrf_token", "x"}, {c.name, c.value}};
        try {
            const auto got = to::parse_days(form);
            // Coming this far means nothing was refused, so a case that expects a refusal fails
            // here.
            EXPECT_EQ(c.refusal, "") << c.name << " " << c.value;
            // An ASSERT, because the next lines read the first element and must not run on an
            // empty list.
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].first, parse_date("2026-03-17"));
            EXPECT_DOUBLE_EQ(got[0].second, c.hours) << c.value;
        } catch (const tw::UserError& e) {
            // The expected text is a std::string, so the characters are compared and not the
            // pointers.
            EXPECT_EQ(e.what(), c.refusal) << c.name << " " << c.value;
        }
    }
    // The form's order is kept, other fields are passed over, and a name posted twice counts
    // with its first value.
    const to::Form form = {{"day_2026-03-19", "4"},
                           {"ci_kind", "sick"},
                           {"day_2026-03-17", "8"},
                           {"day_2026-03-19", "abc"},
                           {"dayx_2026-03-18", "abc"}};
    const auto got = to::parse_days(form);
    ASSERT_EQ(got.size(), 2u);
    // The 19th comes first because it was posted first. Its second value, "abc", would be refused
    // if it were read, so the 4 also shows that a repeated name is skipped before its value is
    // looked at.
    EXPECT_EQ(got[0], std::pair(parse_date("2026-03-19"), 4.0));
    EXPECT_EQ(got[1], std::pair(parse_date("2026-03-17"), 8.0));
    EXPECT_TRUE(to::parse_days({{"ci_kind", "sick"}}).empty());
    // One bad day stops the whole reading.
    EXPECT_THROW(to::parse_days({{"day_2026-03-17", "8"}, {"day_2026-03-18", "25"}}),
                 tw::UserError);
}

// From March 16, 2026, 400 days back is February 9, 2025, and 120 days ahead is July 14, 2026.
// Both end days belong to the calendar.
TEST_F(Calendar, TheCalendarCoversFourHundredDaysBackAndOneHundredTwentyAhead) {
    insert("company_holidays", {{"company_id", co}, {"hkey", "memorial"}, {"paid", 1}});
    insert("company_holidays", {{"company_id", co}, {"hkey", "labor"}, {"paid", 1}});
    // One pair of days on each edge: the outer day of each, February 8 and July 15, must be left
    // out.
    for (const char* d : {"2025-02-08", "2025-02-09", "2026-07-14", "2026-07-15"})
        record(ann, "sick", d, d);
    // This period and the next one each cross an edge, so only their parts inside are expected:
    // seven days from February 9 and three days up to July 14.
    run("2025-02-02", "2025-02-15", "2025-02-21", {{"status", "final"}});
    run("2026-07-12", "2026-07-25", "2026-07-31", {{"status", "final"}});

    const auto c = to::calendar_data(conn_, co_row(), emp_row(ann), parse_date("2026-03-16"));
    EXPECT_EQ(c.today, "2026-03-16");
    EXPECT_EQ(c.recorded,
              (DayMap{{"2025-02-09", "Called in sick"}, {"2026-07-14", "Called in sick"}}));
    EXPECT_EQ(c.final, (std::vector<std::string>{
                           "2025-02-09", "2025-02-10", "2025-02-11", "2025-02-12", "2025-02-13",
                           "2025-02-14", "2025-02-15", "2026-07-12", "2026-07-13", "2026-07-14"}));
    // Memorial Day 2025 and 2026 fall inside; Labor Day 2025 too, Labor Day 2026 after the end.
    EXPECT_EQ(c.holidays, (DayMap{{"2025-05-26", "Memorial Day"},
                                  {"2025-09-01", "Labor Day"},
                                  {"2026-05-25", "Memorial Day"}}));
    EXPECT_DOUBLE_EQ(c.hpd, 8);
    EXPECT_EQ(c.workdays, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(c.has_fixed);
    // Index 0 is Monday and index 6 is Sunday, the same numbering as in `workdays`. A day off
    // carries no hours rather than 0.
    EXPECT_EQ(c.days[0], (tw::schedule::Day{"fixed", 8.0}));
    EXPECT_EQ(c.days[6], (tw::schedule::Day{"off", std::nullopt}));
    // Sick time is tracked in hours; vacation isn't tracked for an employee without a method.
    EXPECT_TRUE(c.sick.tracked);
    EXPECT_TRUE(c.sick.free.has_value());
    EXPECT_EQ(c.sick.unit, "hours");
    EXPECT_FALSE(c.vacation.tracked);
    EXPECT_FALSE(c.vacation.free.has_value());
    EXPECT_EQ(c.vacation.negative_allowed, false);
    // Five fixed days of 8 hours. Vacation gets the same figure although it isn't tracked for Ann.
    EXPECT_DOUBLE_EQ(c.sick.per_week, 40);
    EXPECT_DOUBLE_EQ(c.vacation.per_week, 40);

    // Without a date the calendar is today's.
    EXPECT_EQ(to::calendar_data(conn_, co_row(), emp_row(ann)).today,
              tw::dates::iso(tw::dates::local_today()));
}

TEST_F(Calendar, TheFreeTimeIsWhatTheBalanceLeavesToday) {
    const auto vi = worker("Vi", "Vance", {{"vac_method", "per_hour"}});
    insert(
        "leave_adjustments",
        {{"employee_id", vi}, {"kind", "vacation"}, {"adj_date", "2026-01-02"}, {"hours", 24.0}});
    // An approved call-in that no payroll has paid yet still holds its 8 hours, so 24 - 8 = 16 are
    // free.
    record(vi, "vacation", "2026-03-02", "2026-03-02", "approved", "callin", 8);
    exec("UPDATE companies SET vac_allow_negative=1 WHERE id=?", {co});
    const auto c = to::calendar_data(conn_, co_row(), emp_row(vi), parse_date("2026-03-16"));
    EXPECT_TRUE(c.vacation.tracked);
    // Stops the test before the next line would read an optional without a value.
    ASSERT_TRUE(c.vacation.free.has_value());
    EXPECT_DOUBLE_EQ(*c.vacation.free, 16);
    EXPECT_EQ(c.vacation.unit, "hours");
    EXPECT_EQ(c.vacation.negative_allowed, true);
}

// Hours a week come from the fixed days of the saved week, else from the hours a day times the
// days a week, with 5 days when none are set.
TEST_F(Calendar, HoursAWeekFallBackToTheDayTimesTheDaysAWeek) {
    const std::string variable_week =
        R"({"mon": {"kind": "variable"}, "tue": {"kind": "variable"}, "wed": {"kind": "off"},)"
        R"( "thu": {"kind": "off"}, "fri": {"kind": "off"}, "sat": {"kind": "off"},)"
        R"( "sun": {"kind": "off"}})";
    struct Case {
        const char* what;
        Cols emp;
        double hpd, per_week;
        bool has_fixed;
    };
    // Variable days have no hours of their own, and with no hours a day either both figures are 0
    // instead of an assumed 8. The older fields give 7.5 x 4 = 30 and, with the days empty, 7.5 x
    // 5 = 37.5.
    const Case cases[] = {
        {"only variable and off days, nothing else",
         {{"week_schedule", variable_week}, {"scheduled_hours_day", Value()}},
         0,
         0,
         false},
        {"older fields: 7.5 a day over 4 days",
         {{"week_schedule", ""},
          {"work_days", "0,1,2,3"},
          {"scheduled_hours_day", 7.5},
          {"scheduled_days_week", 4.0}},
         7.5,
         30,
         true},
        {"older fields: 7.5 a day, days a week empty",
         {{"week_schedule", ""}, {"scheduled_hours_day", 7.5}, {"scheduled_days_week", Value()}},
         7.5,
         37.5,
         true},
    };
    for (const Case& c : cases) {
        const auto got = to::calendar_data(conn_, co_row(), emp_row(worker("Ed", c.what, c.emp)),
                                           parse_date("2026-03-16"));
        EXPECT_DOUBLE_EQ(got.hpd, c.hpd) << c.what;
        // The hours a week depend on the schedule and not on the kind of leave, so sick time and
        // vacation must agree.
        EXPECT_DOUBLE_EQ(got.sick.per_week, c.per_week) << c.what;
        EXPECT_DOUBLE_EQ(got.vacation.per_week, c.per_week) << c.what;
        EXPECT_EQ(got.has_fixed, c.has_fixed) << c.what;
    }
}

} // namespace
