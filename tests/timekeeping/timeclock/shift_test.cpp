/*
 * Runs pairs of in and out punches through shift_calc against a company row built in memory, and
 * checks the paid hours, the problem code and the UTC instants that come back. A table holds most
 * of the situations, and one loop parses its punch texts with parse_punch before the calculation.
 * Where a repeated hour leaves more than one reading, the result carries the readings as options
 * and no hours. The other tests take a result on to entry_fields, the form that is stored, and
 * cover the shorter shift_hours, an unknown time zone and the mismatch allowance.
 */
#include <gtest/gtest.h>

#include <memory>

#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/cells.hpp"
#include "timekeeping/timeclock/shift.hpp"

namespace tc = tw::timeclock;
using tw::dates::parse_date;

namespace {

// The values must stand in the order of the column names below, which is not the order of the
// parameters: the zone is the last parameter but the second column. With the defaults nothing is
// rounded and no break is taken, so a test names only the settings it is about.
tw::db::Row company(std::int64_t round = 0, std::int64_t brk = 0, double after = 6,
                    std::string zone = "America/Detroit") {
    auto cols = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
        "id", "tz_name", "tc_round_minutes", "tc_break_minutes", "tc_break_after_hours"});
    return tw::db::Row(cols, {std::int64_t(1), zone, round, brk, after});
}

// One shift: the company settings and punches that go in, then the result expected from hours
// onward.
struct Case {
    const char* what;
    // Both are whole minutes, and 0 switches the setting off.
    std::int64_t round, brk;
    // The break applies from exactly this many hours on. With 6 and a 30-minute break, 08:00 to
    // 14:00 pays 5.5 hours, while 08:00 to 13:59 pays the full 5.9833.
    double after;
    const char* day;
    const char* in;
    // An out time that is not later than the in time belongs to the next day: 22:00 to 06:00 runs
    // overnight, and 08:00 to 08:00 is 24 hours, not zero.
    const char* out;
    const char* day_out; // "" when the file gives none
    // Real elapsed time less the break, to four decimals, so 40 minutes is 0.6667. It is null
    // whenever a problem is expected, and a break longer than the shift gives 0.0, not a negative
    // number.
    std::optional<double> hours;
    const char* problem;
    // Says "crosses" when a clock change lies between the two instants. It stays empty for a shift
    // with a problem, even on the day of a change.
    const char* dst;
    // One punch with a UTC offset is enough to make this "offset".
    const char* src;
    // The instants are in UTC, after rounding but before the break. 23:55 rounded to the quarter
    // hour in Detroit summer time is midnight, stored as 04:00 UTC on the next date.
    const char* start_at; // "" for none
    const char* end_at;
    // The possible readings, shortest first. Only an ambiguous punch has them; a time in the
    // skipped hour has no valid reading to offer.
    std::vector<std::string> labels;
};

// Detroit, 2026: clocks go forward at 02:00 on 8 March and back at 02:00 on 1 November.
const Case CASES[] = {
    {"night across the autumn change",
     0,
     0,
     6,
     "2026-10-31",
     "22:00",
     "06:00",
     "",
     9.0,
     "",
     "crosses",
     "local",
     "2026-11-01T02:00:00+00:00",
     "2026-11-01T11:00:00+00:00",
     {}},
    {"night across the spring change",
     0,
     0,
     6,
     "2026-03-07",
     "22:00",
     "06:00",
     "",
     7.0,
     "",
     "crosses",
     "local",
     "2026-03-08T03:00:00+00:00",
     "2026-03-08T10:00:00+00:00",
     {}},
    {"punch in the skipped hour",
     0,
     0,
     6,
     "2026-03-08",
     "02:30",
     "08:00",
     "",
     std::nullopt,
     "dst_invalid",
     "",
     "local",
     "",
     "",
     {}},
    {"punch in the repeated hour",
     0,
     0,
     6,
     "2026-11-01",
     "01:30",
     "08:30",
     "",
     std::nullopt,
     "dst_ambiguous",
     "",
     "local",
     "",
     "",
     {"7 hours (in 01:30 EST, out 08:30 EST)", "8 hours (in 01:30 EDT, out 08:30 EST)"}},
    {"both punches in the repeated hour",
     0,
     0,
     6,
     "2026-11-01",
     "01:30",
     "01:45",
     "",
     std::nullopt,
     "dst_ambiguous",
     "",
     "local",
     "",
     "",
     {"0.25 hours (in 01:30 EDT, out 01:45 EDT)", "1.25 hours (in 01:30 EDT, out 01:45 EST)"}},
    {"an hour's shift from the repeated hour",
     0,
     0,
     6,
     "2026-11-01",
     "01:30",
     "02:30",
     "",
     std::nullopt,
     "dst_ambiguous",
     "",
     "local",
     "",
     "",
     {"1 hour (in 01:30 EST, out 02:30 EST)", "2 hours (in 01:30 EDT, out 02:30 EST)"}},
    {"both punches with offsets",
     0,
     0,
     6,
     "2026-11-01",
     "2026-11-01T01:30:00-04:00",
     "2026-11-01T08:30:00-05:00",
     "",
     8.0,
     "",
     "crosses",
     "offset",
     "2026-11-01T05:30:00+00:00",
     "2026-11-01T13:30:00+00:00",
     {}},
    {"only the out punch with an offset",
     0,
     0,
     6,
     "2026-11-01",
     "01:30",
     "08:30-05:00",
     "",
     std::nullopt,
     "dst_ambiguous",
     "",
     "offset",
     "",
     "",
     {"7 hours (in 01:30 EST, out 08:30 UTC-05:00)",
      "8 hours (in 01:30 EDT, out 08:30 UTC-05:00)"}},
    // 01:30 at daylight time is 05:30Z, 01:10 at standard time 06:10Z: 40 real minutes.
    {"40 minutes across the autumn change with offsets",
     0,
     0,
     6,
     "2026-11-01",
     "2026-11-01T01:30:00-04:00",
     "2026-11-01T01:10:00-05:00",
     "",
     0.6667,
     "",
     "crosses",
     "offset",
     "2026-11-01T05:30:00+00:00",
     "2026-11-01T06:10:00+00:00",
     {}},
    // Plain punches: the same night's reading is offered beside the next day's two.
    {"plain out before in inside the repeated hour",
     0,
     0,
     6,
     "2026-11-01",
     "01:30",
     "01:10",
     "",
     std::nullopt,
     "dst_ambiguous",
     "",
     "local",
     "",
     "",
     {"0.67 hours (in 01:30 EDT, out 01:10 EST)", "23.67 hours (in 01:30 EST, out 01:10 EST)",
      "24.67 hours (in 01:30 EDT, out 01:10 EST)"}},
    {"out dated before in",
     0,
     0,
     6,
     "2026-04-03",
     "22:00",
     "23:00",
     "2026-03-04",
     std::nullopt,
     "bad_time",
     "",
     "local",
     "",
     "",
     {}},
    {"same time in and out",
     0,
     0,
     6,
     "2026-05-05",
     "08:00",
     "08:00",
     "",
     24.0,
     "",
     "",
     "local",
     "2026-05-05T12:00:00+00:00",
     "2026-05-06T12:00:00+00:00",
     {}},
    {"quarter-hour rounding, ties to even",
     15,
     0,
     6,
     "2026-05-05",
     "08:07:30",
     "16:22:30",
     "",
     8.5,
     "",
     "",
     "local",
     "2026-05-05T12:00:00+00:00",
     "2026-05-05T20:30:00+00:00",
     {}},
    {"in rounded up to the next midnight",
     15,
     0,
     6,
     "2026-05-05",
     "23:55",
     "08:00",
     "",
     8.0,
     "",
     "",
     "local",
     "2026-05-06T04:00:00+00:00",
     "2026-05-06T12:00:00+00:00",
     {}},
    {"out rounded up to midnight",
     15,
     0,
     6,
     "2026-05-05",
     "16:00",
     "23:55",
     "",
     8.0,
     "",
     "",
     "local",
     "2026-05-05T20:00:00+00:00",
     "2026-05-06T04:00:00+00:00",
     {}},
    {"break after six hours taken",
     0,
     30,
     6,
     "2026-05-05",
     "08:00",
     "14:00",
     "",
     5.5,
     "",
     "",
     "local",
     "2026-05-05T12:00:00+00:00",
     "2026-05-05T18:00:00+00:00",
     {}},
    {"break after six hours not taken",
     0,
     30,
     6,
     "2026-05-05",
     "08:00",
     "13:59",
     "",
     5.9833,
     "",
     "",
     "local",
     "2026-05-05T12:00:00+00:00",
     "2026-05-05T17:59:00+00:00",
     {}},
    {"break never below nothing",
     0,
     30,
     0,
     "2026-05-05",
     "08:00",
     "08:20",
     "",
     0.0,
     "",
     "",
     "local",
     "2026-05-05T12:00:00+00:00",
     "2026-05-05T12:20:00+00:00",
     {}},
    // 7 h 59 min 15 s
    {"seconds count",
     0,
     0,
     6,
     "2026-05-05",
     "08:00:45",
     "16:00",
     "",
     7.9875,
     "",
     "",
     "local",
     "2026-05-05T12:00:45+00:00",
     "2026-05-05T20:00:00+00:00",
     {}},
};

} // namespace

TEST(ShiftCalc, RealElapsedHoursAcrossBothChanges) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const auto in = tc::parse_punch(c.in), out = tc::parse_punch(c.out);
        // Both times are dereferenced below, so a punch that fails to parse ends the whole test
        // here and the later cases do not run.
        ASSERT_TRUE(in.time && out.time);
        std::optional<tw::dates::Date> d_out;
        // Looks at the first character, so an empty text leaves the out date unset and shift_calc
        // works out the day itself.
        if (*c.day_out)
            d_out = parse_date(c.day_out);
        const auto r = tc::shift_calc(company(c.round, c.brk, c.after), parse_date(c.day), *in.time,
                                      *out.time, d_out, in.offset, out.offset);
        // An exact comparison of two optionals: a missing value equals only a missing value, and
        // the number must already be rounded as the table has it.
        EXPECT_EQ(r.hours, c.hours);
        EXPECT_EQ(r.problem, c.problem);
        EXPECT_EQ(r.dst, c.dst);
        EXPECT_EQ(r.src, c.src);
        // A missing instant is turned into empty text so that it can match the table's "" for
        // none.
        EXPECT_EQ(r.start_at.value_or(""), c.start_at);
        EXPECT_EQ(r.end_at.value_or(""), c.end_at);
        std::vector<std::string> labels;
        for (const auto& o : r.options)
            labels.push_back(o.label);
        EXPECT_EQ(labels, c.labels);
    }
}

// 01:30 occurs twice on this date, at 05:30 UTC in daylight time and at 06:30 UTC in standard
// time. With the out punch at 13:30 UTC that makes 8 or 7 hours, and both readings must survive in
// the stored text.
TEST(ShiftCalc, RepeatedHourReadingsAsStored) {
    const auto r = tc::shift_calc(company(), parse_date("2026-11-01"), {1, 30, 0}, {8, 30, 0});
    const auto f = tc::entry_fields(r);
    // Compared as text, so the key order, the spaces and the "7.0" form of a whole number all
    // count, not just the JSON's meaning.
    EXPECT_EQ(f.hours_alt,
              "[{\"hours\": 7.0, \"label\": \"7 hours (in 01:30 EST, out 08:30 EST)\", "
              "\"start_at\": \"2026-11-01T06:30:00+00:00\", \"end_at\": "
              "\"2026-11-01T13:30:00+00:00\"}, {\"hours\": 8.0, \"label\": \"8 hours (in 01:30 "
              "EDT, out 08:30 EST)\", \"start_at\": \"2026-11-01T05:30:00+00:00\", \"end_at\": "
              "\"2026-11-01T13:30:00+00:00\"}]");
    // With the choice still open, no single figure or start may be stored beside the alternatives.
    EXPECT_FALSE(f.hours);
    EXPECT_FALSE(f.start_at);
    EXPECT_EQ(f.problem, "dst_ambiguous");
}

TEST(ShiftCalc, EntryFieldsDropSecondsFromTheTimes) {
    const auto f = tc::entry_fields(
        tc::shift_calc(company(), parse_date("2026-05-05"), {8, 0, 45}, {16, 30, 0}));
    EXPECT_EQ(f.time_in, "08:00");
    EXPECT_EQ(f.time_out, "16:30");
    // The seconds are gone from the time texts but still count in the hours: 08:00:45 to 16:30:00
    // is 30555 seconds, and 30555 / 3600 = 8.4875.
    EXPECT_EQ(f.hours, 8.4875);
    EXPECT_EQ(f.hours_alt, "");
    EXPECT_EQ(f.src, "local");
}

// Both punches lie exactly halfway between quarter hours, and ties go to the even quarter.
// 08:07:30 is 32.5 quarters and becomes 32 (08:00); 16:22:30 is 65.5 and becomes 66 (16:30).
TEST(ShiftCalc, ShortFormGivesHoursAndRoundedTimes) {
    const auto s = tc::shift_hours(parse_date("2026-05-05"), {8, 7, 30}, {16, 22, 30}, company(15));
    EXPECT_EQ(s.hours, 8.5);
    EXPECT_EQ(s.time_in, (tc::ClockTime{8, 0, 0}));
    EXPECT_EQ(s.time_out, (tc::ClockTime{16, 30, 0}));
}

TEST(ShiftCalc, UnknownZoneIsRefusedWithItsSentence) {
    try {
        tc::shift_calc(company(0, 0, 6, "Mars/Olympus"), parse_date("2026-05-05"), {8, 0, 0},
                       {16, 0, 0});
        // Reached only if shift_calc accepts the zone; without it the test would pass when nothing
        // is thrown.
        FAIL() << "no error";
    } catch (const tc::ImportError_& e) {
        EXPECT_STREQ(e.what(), "The time zone 'Mars/Olympus' (Company Setup > Time zone) is not "
                               "known on this computer. Use a US name like America/Detroit or "
                               "America/Chicago.");
    }
}

// The allowance grows with the company's settings: 0.85 equals the 0.1 of a company without any,
// plus 15 minutes (0.25 h) and 30 minutes (0.5 h).
TEST(ShiftCalc, MismatchAllowance) {
    EXPECT_DOUBLE_EQ(tc::mismatch_allowance(company(15, 30)), 0.85);
    EXPECT_DOUBLE_EQ(tc::mismatch_allowance(company()), 0.1);
}
