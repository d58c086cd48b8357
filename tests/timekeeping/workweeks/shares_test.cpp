// The company workweek in real time across both daylight-saving changes in Detroit, and a time
// entry's paid hours cut at the workweek starts its shift crosses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../engine/rows.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/workweeks/shares.hpp"

namespace tc = tw::timeclock;
using tw::dates::parse_date;

namespace {

// Detroit is five hours behind UTC in winter and four in summer, so local midnight is 05:00Z or
// 04:00Z depending on the date. The expected moments below rest on that, as do the changes of 10
// March 2024, 3 November 2024 and 8 March 2026.
const std::string DETROIT = "America/Detroit";

// The result is dereferenced without a test, so the literal passed in has to be one read_moment
// can read.
tc::Moment at(const char* iso) {
    return *tw::holidays::read_moment(iso);
}

// Moments are compared as UTC text, so an expected value is written with +00:00 whatever the local
// offset was, and a failure prints a readable time.
std::string text(std::chrono::sys_seconds s) {
    return tc::moment_text(s);
}

// Read at winter time, 02:30 on the March day would be 07:30Z, and at daylight time 06:30Z;
// neither is the answer, which is the instant of the change itself. In November the second 01:30
// would be 06:30Z, an hour after the one expected.
TEST(Boundary, SkippedTimeIsTheJumpAndRepeatedTimeTheFirst) {
    // 10 March 2024 02:30 never happened: the week starts when the clocks jumped (07:00Z)
    EXPECT_EQ(text(tc::boundary(parse_date("2024-03-10"), 2, 30, DETROIT)),
              "2024-03-10T07:00:00+00:00");
    // 3 November 2024 01:30 happened twice: the first, at daylight time
    EXPECT_EQ(text(tc::boundary(parse_date("2024-11-03"), 1, 30, DETROIT)),
              "2024-11-03T05:30:00+00:00");
}

struct WeekCase {
    const char* moment;
    // Weekday, hour and minute of the local start. Weekdays count from Monday as 0 to Sunday as 6,
    // so {6, 2, 30} is Sunday 02:30.
    tc::Workweek ww;
    // The local calendar date the week starts on, which names the week. It stays a plain date even
    // when the start time was skipped or repeated that day.
    const char* start;
    // The real instant the week starts. It belongs to the week, while `to` is already the first
    // instant of the next one.
    const char* from;
    // Found from the next local start, not by adding 168 hours to `from`: a week from Monday 4
    // March 2024 05:00Z ends on 11 March at 04:00Z.
    const char* to;
};

class WeekOf : public ::testing::TestWithParam<WeekCase> {};

// The date and both instants are checked apart, because a week can have the right date and still
// be an hour off at either end.
TEST_P(WeekOf, TheWorkweekHoldingTheMoment) {
    const auto& c = GetParam();
    const tc::WeekSpan w = tc::week_of(at(c.moment), DETROIT, c.ww);
    EXPECT_EQ(tw::dates::iso(w.start), c.start);
    EXPECT_EQ(text(w.from), c.from);
    EXPECT_EQ(text(w.to), c.to);
}

// Moments are placed by instant, not by what the wall clock shows. In the last case 06:00Z is
// 01:00 at winter time, which reads as earlier than a 01:30 start, yet the first 01:30 passed at
// 05:30Z, so the new week holds it. In the third, 06:59:59Z is one second before the jump and
// still falls in the old week, which lasts 167.5 real hours.
INSTANTIATE_TEST_SUITE_P(Detroit, WeekOf,
                         ::testing::Values(
                             // Sunday 23:00 local in the week that loses an hour: 167 real hours
                             WeekCase{"2024-03-11T03:00:00+00:00",
                                      {0, 0, 0},
                                      "2024-03-04",
                                      "2024-03-04T05:00:00+00:00",
                                      "2024-03-11T04:00:00+00:00"},
                             // a week starting at the skipped 02:30 starts at the jump
                             WeekCase{"2024-03-12T12:00:00+00:00",
                                      {6, 2, 30},
                                      "2024-03-10",
                                      "2024-03-10T07:00:00+00:00",
                                      "2024-03-17T06:30:00+00:00"},
                             // on the workweek's weekday but before its start time: the week before
                             WeekCase{"2024-03-10T06:59:59+00:00",
                                      {6, 2, 30},
                                      "2024-03-03",
                                      "2024-03-03T07:30:00+00:00",
                                      "2024-03-10T07:00:00+00:00"},
                             // a moment equal to a week's start belongs to it
                             WeekCase{"2024-01-08T05:00:00+00:00",
                                      {0, 0, 0},
                                      "2024-01-08",
                                      "2024-01-08T05:00:00+00:00",
                                      "2024-01-15T05:00:00+00:00"},
                             // the week that gains an hour in the fall: 169 real hours
                             WeekCase{"2024-11-03T06:30:00+00:00",
                                      {6, 0, 0},
                                      "2024-11-03",
                                      "2024-11-03T04:00:00+00:00",
                                      "2024-11-10T05:00:00+00:00"},
                             // a week starting at the repeated 01:30 starts at its first occurrence
                             WeekCase{"2024-11-03T06:00:00+00:00",
                                      {6, 1, 30},
                                      "2024-11-03",
                                      "2024-11-03T05:30:00+00:00",
                                      "2024-11-10T06:30:00+00:00"}));

struct ShareCase {
    const char* name;
    // The time entry as JSON, turned into a row by the test. Its moments may carry any offset: the
    // first case writes -05:00 and expects UTC back.
    const char* entry;
    tc::Workweek ww;
    // The shares in time order. An empty list means the entry counts in no week, which differs
    // from a share of 0 hours.
    std::vector<std::tuple<const char*, const char*, double>> want; // week, start, hours
};

// GoogleTest finds this by the argument's type and prints the case name with a failing parameter;
// without it the struct would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const ShareCase& c) {
    return os << c.name;
}

class Shares : public ::testing::TestWithParam<ShareCase> {};

TEST_P(Shares, PaidHoursByRealTimeInEachWorkweek) {
    const auto& c = GetParam();
    const auto got = tc::shares(row(c.entry), DETROIT, c.ww);
    // This has to be an ASSERT: the loop below indexes `want` by the positions of `got`, so going
    // on after a size mismatch could read past its end.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    double sum = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(tw::dates::iso(got[i].week), std::get<0>(c.want[i])) << c.name;
        // A share starts at the later of the shift's start and the week's start. An entry without
        // a usable span gets noon local time instead, 17:00Z in January.
        EXPECT_EQ(tc::moment_text(got[i].start), std::get<1>(c.want[i])) << c.name;
        // Exact comparison works because the expected hours have exact binary forms, such as 7.5 x
        // 2 / 8 = 1.875 and 7.5 x 6 / 8 = 5.625.
        EXPECT_EQ(got[i].hours, std::get<2>(c.want[i])) << c.name;
        sum += got[i].hours;
    }
}

// Paid hours are divided by real elapsed time, so a paid figure below the shift's length shrinks
// each share alike. A shift of no or negative length offers no proportion to divide by, so its
// hours stay whole in the week of the work date's noon. Zero hours still yield a share per week
// crossed, whereas null hours yield none, and employee 0 is treated like a missing employee.
INSTANTIATE_TEST_SUITE_P(
    Detroit, Shares,
    ::testing::Values(
        // Sunday 22:00 to Monday 06:00 local (03:00Z-11:00Z), 7.5 paid: 2 of 8 real hours before
        ShareCase{"across the Monday start",
                  R"({"employee_id": 7, "hours": 7.5, "work_date": "2024-01-07",
                      "start_at": "2024-01-07T22:00:00-05:00",
                      "end_at": "2024-01-08T06:00:00-05:00"})",
                  {0, 0, 0},
                  {{"2024-01-01", "2024-01-08T03:00:00+00:00", 1.875},
                   {"2024-01-08", "2024-01-08T05:00:00+00:00", 5.625}}},
        // Saturday 22:00 EDT to Sunday 06:00 EST: 9 real hours, the repeated hour in week 2
        ShareCase{"the fall-back night",
                  R"({"employee_id": 7, "hours": 9, "work_date": "2024-11-02",
                      "start_at": "2024-11-03T02:00:00+00:00",
                      "end_at": "2024-11-03T11:00:00+00:00"})",
                  {6, 0, 0},
                  {{"2024-10-27", "2024-11-03T02:00:00+00:00", 2.0},
                   {"2024-11-03", "2024-11-03T04:00:00+00:00", 7.0}}},
        // Saturday 22:00 EST to Sunday 06:00 EDT, 2026: 7 real hours, 2 before the start
        ShareCase{"the spring-forward night",
                  R"({"employee_id": 7, "hours": 7, "work_date": "2026-03-07",
                      "start_at": "2026-03-08T03:00:00+00:00",
                      "end_at": "2026-03-08T10:00:00+00:00"})",
                  {6, 0, 0},
                  {{"2026-03-01", "2026-03-08T03:00:00+00:00", 2.0},
                   {"2026-03-08", "2026-03-08T05:00:00+00:00", 5.0}}},
        ShareCase{"total hours only: noon of the work date",
                  R"({"employee_id": 7, "hours": 8, "work_date": "2024-01-07",
                      "start_at": null, "end_at": null})",
                  {0, 0, 0},
                  {{"2024-01-01", "2024-01-07T17:00:00+00:00", 8.0}}},
        ShareCase{"an end equal to the start counts as total hours",
                  R"({"employee_id": 7, "hours": 8, "work_date": "2024-01-08",
                      "start_at": "2024-01-08T13:00:00+00:00",
                      "end_at": "2024-01-08T13:00:00+00:00"})",
                  {0, 0, 0},
                  {{"2024-01-08", "2024-01-08T17:00:00+00:00", 8.0}}},
        ShareCase{"an end before the start counts as total hours",
                  R"({"employee_id": 7, "hours": 8, "work_date": "2024-01-08",
                      "start_at": "2024-01-08T13:00:00+00:00",
                      "end_at": "2024-01-08T12:00:00+00:00"})",
                  {0, 0, 0},
                  {{"2024-01-08", "2024-01-08T17:00:00+00:00", 8.0}}},
        ShareCase{"a shift starting exactly at the week start has no share before",
                  R"({"employee_id": 7, "hours": 4, "work_date": "2024-01-08",
                      "start_at": "2024-01-08T05:00:00+00:00",
                      "end_at": "2024-01-08T09:00:00+00:00"})",
                  {0, 0, 0},
                  {{"2024-01-08", "2024-01-08T05:00:00+00:00", 4.0}}},
        ShareCase{"a shift ending exactly at the week start has no share after",
                  R"({"employee_id": 7, "hours": 4, "work_date": "2024-01-07",
                      "start_at": "2024-01-08T01:00:00+00:00",
                      "end_at": "2024-01-08T05:00:00+00:00"})",
                  {0, 0, 0},
                  {{"2024-01-01", "2024-01-08T01:00:00+00:00", 4.0}}},
        ShareCase{"0 hours give shares of 0 hours",
                  R"({"employee_id": 7, "hours": 0, "work_date": "2024-01-07",
                      "start_at": "2024-01-07T22:00:00-05:00",
                      "end_at": "2024-01-08T06:00:00-05:00"})",
                  {0, 0, 0},
                  {{"2024-01-01", "2024-01-08T03:00:00+00:00", 0.0},
                   {"2024-01-08", "2024-01-08T05:00:00+00:00", 0.0}}},
        ShareCase{"excluded",
                  R"({"employee_id": 7, "hours": 8, "excluded": 1,
                                  "work_date": "2024-01-07"})",
                  {0, 0, 0},
                  {}},
        ShareCase{"no employee",
                  R"({"employee_id": null, "hours": 8, "work_date": "2024-01-07"})",
                  {0, 0, 0},
                  {}},
        ShareCase{"employee 0",
                  R"({"employee_id": 0, "hours": 8, "work_date": "2024-01-07"})",
                  {0, 0, 0},
                  {}},
        ShareCase{"hours unknown",
                  R"({"employee_id": 7, "hours": null,
                                       "work_date": "2024-01-07"})",
                  {0, 0, 0},
                  {}},
        ShareCase{"no times and no date",
                  R"({"employee_id": 7, "hours": 8, "work_date": "", "start_at": "",
                      "end_at": ""})",
                  {0, 0, 0},
                  {}}));

// The weekday wraps into 0 to 6, so 7 becomes Monday and -1 becomes Sunday. The time needs
// two-digit hours: surrounding spaces are accepted and seconds dropped, but "7:30" falls back to
// midnight. An unreadable time leaves the weekday as set.
TEST(WorkweekSetting, TheStartTimeReadsOnlyAsATimeOfDay) {
    tw::db::Connection unused; // read only when the weekday is not set
    const struct {
        const char* company;
        tc::Workweek want;
    } cases[] = {
        {R"({"workweek_start_day": 6, "workweek_start_time": "07:30:45"})", {6, 7, 30}},
        {R"({"workweek_start_day": 6, "workweek_start_time": " 07:30 "})", {6, 7, 30}},
        {R"({"workweek_start_day": 6, "workweek_start_time": "7:30"})", {6, 0, 0}},
        {R"({"workweek_start_day": 6, "workweek_start_time": "soon"})", {6, 0, 0}},
        {R"({"workweek_start_day": 6, "workweek_start_time": null})", {6, 0, 0}},
        {R"({"workweek_start_day": 7, "workweek_start_time": ""})", {0, 0, 0}},
        {R"({"workweek_start_day": -1, "workweek_start_time": "02:30"})", {6, 2, 30}},
    };
    // The company's JSON goes into the message because these cases share one test and have no
    // names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(tc::workweek_setting(unused, row(c.company)), c.want) << c.company;
}

// A date typed without a time is placed at local noon, so a workweek that starts later than noon
// puts its own start date in the week before.
TEST(TypedWeek, TheWeekOfNoon) {
    const auto sunday = parse_date("2024-01-07");
    EXPECT_EQ(tw::dates::iso(tc::typed_week(sunday, DETROIT, {0, 0, 0})), "2024-01-01");
    // noon on that Sunday comes before a Sunday 12:30 start
    EXPECT_EQ(tw::dates::iso(tc::typed_week(sunday, DETROIT, {6, 12, 30})), "2023-12-31");
    // Noon equal to the start belongs to the new week, the same inclusive start that week_of
    // keeps.
    EXPECT_EQ(tw::dates::iso(tc::typed_week(sunday, DETROIT, {6, 12, 0})), "2024-01-07");
}

} // namespace
