// Pairing a pay period's punches into shifts: In and Out in time order, unpartnered punches as
// one-sided shifts, the day a shift belongs to, a trailing In against the longest shift, the
// night shift at either edge of the period, and the order of the shifts.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "support/test_db.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/punchclock/pairs.hpp"

namespace pc = tw::punchclock;
namespace db = tw::db;

namespace {

using Time = std::chrono::system_clock::time_point;
// Takes seconds as well, because the longest-shift test turns on a single second.
Time utc(const char* day, int h, int m = 0, int s = 0) {
    return std::chrono::sys_days(tw::dates::parse_date(day)) + std::chrono::hours(h) +
           std::chrono::minutes(m) + std::chrono::seconds(s);
}

// Stands for the side of a shift that has no punch.
const std::optional<std::string> NONE;
std::optional<std::string> at(const char* t) {
    return std::string(t);
}

// The company is stored without a longest shift, so the default of 14 hours applies until a test
// sets one. The helpers commit at once, as pairs() reads the punches from the database.
class Pairs : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, tz_name) VALUES ('Acme', 'America/Detroit')");
        co = conn_.last_insert_rowid();
        conn_.commit();
        ann = employee("Ann", "Baker");
    }
    std::int64_t employee(const char* first, const char* last) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {co, std::string(first), std::string(last)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // A removed punch keeps its row and is only marked, so pairing has to skip it by the mark.
    void punch(std::int64_t emp, const char* when, const char* kind, int removed = 0) {
        conn_.execute("INSERT INTO clock_punches (company_id, employee_id, punch_at, kind, "
                      "removed) VALUES (?, ?, ?, ?, ?)",
                      {co, emp, std::string(when), std::string(kind), std::int64_t(removed)});
        conn_.commit();
    }
    // Read again on each call, so a setting a test has just updated takes effect in the next
    // pairing.
    db::Row company() { return *db::get_company(conn_, co); }
    // The week of Monday 23 November 2026, judged long after it ended unless told otherwise.
    pc::Paired week(std::optional<Time> now = utc("2026-12-15", 12),
                    std::optional<double> max = std::nullopt) {
        // Passes now and max on unchanged; without a max the limit comes from the company row.
        return pc::pairs(conn_, company(), "2026-11-23", "2026-11-29", now, max);
    }
    std::int64_t co = 0, ann = 0;
};

// One set of punches with the shifts it should give. shifts and days run in parallel, and days
// must be at least as long, because the loop reads both at the same index.
struct Case {
    const char* name;
    // The kind "removed" is a marker of this table and isn't stored: the loop turns it into a
    // removed clock-out.
    std::vector<std::pair<const char*, const char*>> punches; // Ann's, (time, kind)
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> shifts;
    std::vector<std::string> days;
    std::size_t before = 0; // night shifts of the earlier period ending inside this one
};

// A clock-in waits for the next punch. If that is another clock-in, the first becomes a shift
// without an end: with 08:00 in, 09:00 in and 17:00 out, 08:00 stands alone and 09:00 to 17:00 is
// a shift. A clock-out with nothing waiting stands alone too.
TEST_F(Pairs, PunchesPairInTimeOrder) {
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}},
        {"one day",
         {{"2026-11-24T08:00:00-05:00", "in"}, {"2026-11-24T16:30:00-05:00", "out"}},
         {{at("2026-11-24T08:00:00-05:00"), at("2026-11-24T16:30:00-05:00")}},
         {"2026-11-24"}},
        {"in, in, out",
         {{"2026-11-24T08:00:00-05:00", "in"},
          {"2026-11-24T09:00:00-05:00", "in"},
          {"2026-11-24T17:00:00-05:00", "out"}},
         {{at("2026-11-24T08:00:00-05:00"), NONE},
          {at("2026-11-24T09:00:00-05:00"), at("2026-11-24T17:00:00-05:00")}},
         {"2026-11-24", "2026-11-24"}},
        {"an out alone is dated by itself",
         {{"2026-11-25T17:00:00-05:00", "out"}},
         {{NONE, at("2026-11-25T17:00:00-05:00")}},
         {"2026-11-25"}},
        {"in, out, out",
         {{"2026-11-24T08:00:00-05:00", "in"},
          {"2026-11-24T17:00:00-05:00", "out"},
          {"2026-11-24T17:01:00-05:00", "out"}},
         {{at("2026-11-24T08:00:00-05:00"), at("2026-11-24T17:00:00-05:00")},
          {NONE, at("2026-11-24T17:01:00-05:00")}},
         {"2026-11-24", "2026-11-24"}},
        {"the last day's night shift stays whole",
         {{"2026-11-29T22:00:00-05:00", "in"}, {"2026-11-30T06:00:00-05:00", "out"}},
         {{at("2026-11-29T22:00:00-05:00"), at("2026-11-30T06:00:00-05:00")}},
         {"2026-11-29"}},
        {"the night shift from the evening before belongs to the earlier period",
         {{"2026-11-22T22:00:00-05:00", "in"}, {"2026-11-23T06:00:00-05:00", "out"}},
         {},
         {},
         1},
        {"an out after the period with no in of its own",
         {{"2026-11-30T06:00:00-05:00", "out"}},
         {},
         {}},
        {"a removed punch never was",
         {{"2026-11-24T08:00:00-05:00", "in"},
          {"2026-11-24T12:00:00-05:00", "removed"},
          {"2026-11-24T16:00:00-05:00", "out"}},
         {{at("2026-11-24T08:00:00-05:00"), at("2026-11-24T16:00:00-05:00")}},
         {"2026-11-24"}},
        {"no length limit between an in and its out",
         {{"2026-11-24T08:00:00-05:00", "in"}, {"2026-11-26T08:00:00-05:00", "out"}},
         {{at("2026-11-24T08:00:00-05:00"), at("2026-11-26T08:00:00-05:00")}},
         {"2026-11-24"}},
        {"any kind but in is an out",
         {{"2026-11-24T08:00:00-05:00", "in"}, {"2026-11-24T16:00:00-05:00", "garbage"}},
         {{at("2026-11-24T08:00:00-05:00"), at("2026-11-24T16:00:00-05:00")}},
         {"2026-11-24"}},
    };
    for (const auto& c : cases) {
        // The cases share one database, so each must start without the punches of the one before.
        conn_.execute("DELETE FROM clock_punches");
        conn_.commit();
        for (const auto& [when, kind] : c.punches) {
            // Stored as an "out" so that the mark alone keeps it from ending the shift. If it
            // counted, the 08:00 shift would end at 12:00 and the 16:00 clock-out would be left
            // over.
            if (std::string(kind) == "removed")
                punch(ann, when, "out", 1);
            else
                punch(ann, when, kind);
        }
        const auto got = week();
        // Stops the test on a wrong count, since the loop below indexes both lists.
        ASSERT_EQ(got.shifts.size(), c.shifts.size()) << c.name;
        for (std::size_t i = 0; i < c.shifts.size(); ++i) {
            EXPECT_EQ(got.shifts[i].in_at, c.shifts[i].first) << c.name;
            EXPECT_EQ(got.shifts[i].out_at, c.shifts[i].second) << c.name;
            // The day is the clock-in's date, or the clock-out's when there is no clock-in, so a
            // shift from the 29th into the 30th is dated the 29th.
            EXPECT_EQ(got.shifts[i].day(), c.days[i]) << c.name;
            EXPECT_EQ(got.shifts[i].emp_id, ann) << c.name;
            EXPECT_EQ(got.shifts[i].name, "Ann Baker") << c.name;
        }
        // The week is judged on 15 December, when any clock-in left open is far too old to be
        // someone still at work.
        EXPECT_TRUE(got.still_in.empty()) << c.name;
        EXPECT_EQ(got.before.size(), c.before) << c.name;
    }
}

// The night worker's shift from Sunday 22:00 into the period's Monday is named, never lost
// without a word: the earlier period's pairing saw it still going on.
TEST_F(Pairs, NightShiftFromTheEveningBeforeIsNamed) {
    punch(ann, "2026-11-22T22:00:00-05:00", "in");
    // Pairing the week ending the 22nd at 01:00 on the 23rd: Ann is still in, dated the 22nd.
    const auto earlier =
        pc::pairs(conn_, company(), "2026-11-16", "2026-11-22", utc("2026-11-23", 6), std::nullopt);
    // Three hours after the clock-in the shift is still open, so the earlier week reports it as
    // still in and not as hours.
    EXPECT_TRUE(earlier.shifts.empty());
    ASSERT_EQ(earlier.still_in.size(), 1u);
    EXPECT_EQ(earlier.still_in[0].in_at, "2026-11-22T22:00:00-05:00");

    punch(ann, "2026-11-23T06:00:00-05:00", "out");
    // The shift is finished now, but it began on the 22nd. It goes to before, and counting it as a
    // shift of this week as well would risk paying it twice.
    const auto got = week();
    EXPECT_TRUE(got.shifts.empty());
    ASSERT_EQ(got.before.size(), 1u);
    EXPECT_EQ(got.before[0].emp_id, ann);
    EXPECT_EQ(got.before[0].in_at, at("2026-11-22T22:00:00-05:00"));
    EXPECT_EQ(got.before[0].out_at, at("2026-11-23T06:00:00-05:00"));
}

// The limit itself is still allowed: exactly 14 hours counts as still in, and a second more makes
// the punch a missed clock-out. The rest of the test walks through where the limit comes from: the
// argument, the company, the default.
TEST_F(Pairs, TrailingInAgainstTheLongestShift) {
    punch(ann, "2026-11-24T08:00:00-05:00", "in"); // 13:00 UTC
    // 14 hours later with a maximum of 14: still in.
    auto got = week(utc("2026-11-25", 3), 14.0);
    EXPECT_TRUE(got.shifts.empty());
    ASSERT_EQ(got.still_in.size(), 1u);
    // Compares the employee, the name and the time of the clock-in together.
    EXPECT_EQ(got.still_in[0], (pc::StillIn{ann, "Ann Baker", "2026-11-24T08:00:00-05:00"}));
    // One second more: a forgotten clock-out.
    got = week(utc("2026-11-25", 3, 0, 1), 14.0);
    ASSERT_EQ(got.shifts.size(), 1u);
    EXPECT_EQ(got.shifts[0].out_at, NONE);
    EXPECT_TRUE(got.still_in.empty());
    // 0 falls back to the company's setting, then to 14.
    got = week(utc("2026-11-25", 3, 0, 1), 0.0);
    // The company has no setting yet, so 14 applies, and 14 hours and one second is too long.
    EXPECT_EQ(got.shifts.size(), 1u);
    conn_.execute("UPDATE companies SET tc_max_shift_hours = 20");
    conn_.commit();
    got = week(utc("2026-11-25", 3, 0, 1), 0.0);
    // The same moment as before, but under the company's 20 hours she is still in.
    EXPECT_EQ(got.still_in.size(), 1u);
    // From 13:00 UTC to 09:00:01 the next day is 20 hours and one second, just over the company's
    // limit. Leaving the argument out uses the setting just as 0 does.
    got = week(utc("2026-11-25", 9, 0, 1), std::nullopt);
    EXPECT_EQ(got.shifts.size(), 1u);
    // A setting of 0 counts as no setting, not as a limit of zero hours: the next two calls fall
    // on either side of 14 hours again.
    conn_.execute("UPDATE companies SET tc_max_shift_hours = 0");
    conn_.commit();
    got = week(utc("2026-11-25", 3, 0, 1), std::nullopt);
    EXPECT_EQ(got.shifts.size(), 1u);
    got = week(utc("2026-11-25", 3), std::nullopt);
    EXPECT_EQ(got.still_in.size(), 1u);
}

// Elapsed time is real time: across the fall change, 00:30 EDT to 13:30 EST is 14 hours.
TEST_F(Pairs, ElapsedTimeCountsTheClockChange) {
    // Lies between the 13 hours the wall clock shows and the 14 that really passed, so the two
    // ways of counting give different results.
    conn_.execute("UPDATE companies SET tc_max_shift_hours = 13.5");
    conn_.commit();
    punch(ann, "2026-11-01T00:30:00-04:00", "in"); // 04:30 UTC
    const auto got = pc::pairs(conn_, company(), "2026-10-26", "2026-11-01",
                               utc("2026-11-01", 18, 30), std::nullopt); // 13:30 EST
    // From 04:30 to 18:30 UTC is over 13.5 hours, so this is a missed clock-out. Counted by the
    // wall clock she would still be in.
    EXPECT_EQ(got.shifts.size(), 1u); // 14 real hours, though the wall clock shows 13
}

// An open clock-in dated after the period is left out without a word, since it belongs to the next
// one.
TEST_F(Pairs, StillInOnlyInsideThePeriod) {
    const auto bob = employee("Bob", "Cole");
    punch(ann, "2026-11-30T07:00:00-05:00", "in"); // the day after: neither
    punch(bob, "2026-11-29T20:00:00-05:00", "in");
    // 09:00 in Detroit: Bob has been in for 13 hours and Ann for 2. Both are under the limit, so
    // the date alone decides.
    const auto got = week(utc("2026-11-30", 14));
    EXPECT_TRUE(got.shifts.empty());
    ASSERT_EQ(got.still_in.size(), 1u);
    EXPECT_EQ(got.still_in[0].emp_id, bob);
}

// The order goes by the full name as shown, first name first, then by the start. Zed Adams would
// lead if last names decided, and his shift is also the earliest of all, yet he comes after both
// Ann Bakers.
TEST_F(Pairs, ShiftsByNameThenStartAsPlainText) {
    const auto zed = employee("Zed", "Adams");
    const auto low = employee("al", "Zimmer");
    const auto twin = employee("Ann", "Baker"); // the same name as Ann
    punch(low, "2026-11-23T08:00:00-05:00", "in");
    punch(low, "2026-11-23T16:00:00-05:00", "out");
    punch(zed, "2026-11-23T07:00:00-05:00", "in");
    punch(zed, "2026-11-23T15:00:00-05:00", "out");
    punch(twin, "2026-11-24T08:00:00-05:00", "in");
    punch(twin, "2026-11-24T16:00:00-05:00", "out");
    punch(ann, "2026-11-25T08:00:00-05:00", "in");
    punch(ann, "2026-11-25T16:00:00-05:00", "out");
    punch(twin, "2026-11-26T08:00:00-05:00", "in");
    punch(twin, "2026-11-26T16:00:00-05:00", "out");
    const auto got = week();
    std::vector<std::pair<std::int64_t, std::string>> order;
    // The employee's id tells the two Ann Bakers apart, which the name can't do.
    for (const auto& s : got.shifts)
        order.emplace_back(s.emp_id, s.day());
    // Capital letters before small ones; the two Ann Bakers interleave by start.
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::string>>{{twin, "2026-11-24"},
                                                                        {ann, "2026-11-25"},
                                                                        {twin, "2026-11-26"},
                                                                        {zed, "2026-11-23"},
                                                                        {low, "2026-11-23"}}));
}

// No punches are stored here, so both failures come from the arguments and the company row alone.
TEST_F(Pairs, BadPeriodOrZoneFailsBeforeReading) {
    try {
        // November has 30 days, so the 31st has the right form but isn't a date.
        pc::pairs(conn_, company(), "2026-11-31", "2026-12-06");
        // Reached only if the call didn't throw.
        FAIL() << "a day that is not a date";
    } catch (const pc::ClockError& e) {
        EXPECT_STREQ(e.what(),
                     "Type the pay period's first and last day as dates, for example 2026-11-23.");
    }
    // An unknown zone fails with the time clock's ImportError_, so a caller that wants to handle
    // both failures has to expect that type as well as ClockError.
    conn_.execute("UPDATE companies SET tz_name = 'Mars/Olympus'");
    conn_.commit();
    EXPECT_THROW(pc::pairs(conn_, company(), "2026-11-23", "2026-11-29"),
                 tw::timeclock::ImportError_);
}

} // namespace
