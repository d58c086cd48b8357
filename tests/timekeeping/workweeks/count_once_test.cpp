// Time punched on two clocks, or exported twice, counts once per employee.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "../engine/rows.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/workweeks/count_once.hpp"

namespace tc = tw::timeclock;

namespace {

// A timed row of 2024-01-08 from `from` to `to` (HH:MM, UTC).
std::string shift(int id, int emp, const char* from, const char* to, double hours) {
    // `hours` is given separately and not worked out from the times, so a shift with an unpaid
    // break can say 8 hours over 8.5 on the clock. The times go in as text with an offset of zero,
    // the form in which the results are compared.
    return "{\"id\": " + std::to_string(id) + ", \"employee_id\": " + std::to_string(emp) +
           ", \"hours\": " + std::to_string(hours) +
           ", \"excluded\": 0, \"work_date\": \"2024-01-08\", \"start_at\": \"2024-01-08T" + from +
           ":00+00:00\", \"end_at\": \"2024-01-08T" + to + ":00+00:00\"}";
}

// What comes back: (id, start, end, hours) per record.
using Out = std::vector<std::tuple<std::int64_t, std::string, std::string, double>>;

// Parses the rows, passes them through count_once in the given order and keeps four fields of each
// record that comes back. The output order is kept as well, so the cases check that too. A null
// time reads as empty text and null hours as 0.
Out run(const std::vector<std::string>& rows) {
    tw::db::Rows in;
    for (const auto& r : rows)
        in.push_back(row(r.c_str()));
    Out out;
    for (const auto& r : tc::count_once(in))
        out.emplace_back(r.integer("id"), r.text("start_at"), r.text("end_at"), r.real("hours"));
    return out;
}

// Must match the form count_once writes exactly, seconds and offset included, since times are
// compared as text.
std::string utc(const char* hhmm) {
    return std::string("2024-01-08T") + hhmm + ":00+00:00";
}

// One call of count_once: the JSON rows going in and the records expected out, in order. The name
// says which rule the case shows.
struct Case {
    const char* name;
    std::vector<std::string> rows;
    Out want;
};

// GoogleTest prints a parameter with this operator, so a failing case shows its name. It has to be
// in the same namespace as Case to be found.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class CountOnce : public ::testing::TestWithParam<Case> {};

TEST_P(CountOnce, OnlyTimeNotAlreadyCoveredIsKept) {
    EXPECT_EQ(run(GetParam().rows), GetParam().want) << GetParam().name;
}

// Hours are cut in proportion to the time left. In the overlap case the second shift, 15:00 to
// 19:00, is covered until 17:00 and keeps 4 x 2/4 = 2 hours. In the case on input order, row 3
// runs from 09:00 to 13:00 and loses the hour before 10:00, and row 2 then lies wholly inside it
// and disappears. In the offset case the wall clock shows 7 hours, but the offset changes in
// between, and in UTC it is 05:30 to 13:30, the full 8.
INSTANTIATE_TEST_SUITE_P(
    Rows, CountOnce,
    ::testing::Values(
        Case{"the same shift in two imports: the first keeps it",
             {shift(1, 7, "13:00", "17:00", 4), shift(2, 7, "13:00", "17:00", 4)},
             {{1, utc("13:00"), utc("17:00"), 4.0}}},
        Case{"two clocks overlapping: the later keeps its tail",
             {shift(1, 7, "13:00", "17:00", 4), shift(2, 7, "15:00", "19:00", 4)},
             {{1, utc("13:00"), utc("17:00"), 4.0}, {2, utc("17:00"), utc("19:00"), 2.0}}},
        // B sorts first (same start, earlier end); A keeps 8 x 16,200 / 30,600 hours
        Case{"a longer shift with a break behind a shorter one",
             {shift(1, 7, "13:00", "21:30", 8), shift(2, 7, "13:00", "17:00", 4)},
             {{2, utc("13:00"), utc("17:00"), 4.0},
              {1, utc("17:00"), utc("21:30"), 4.235294117647059}}},
        Case{"a row inside covered time gives nothing",
             {shift(1, 7, "13:00", "19:00", 6), shift(2, 7, "14:00", "16:00", 2)},
             {{1, utc("13:00"), utc("19:00"), 6.0}}},
        Case{"rows that only touch both keep all",
             {shift(1, 7, "13:00", "17:00", 4), shift(2, 7, "17:00", "19:00", 2)},
             {{1, utc("13:00"), utc("17:00"), 4.0}, {2, utc("17:00"), utc("19:00"), 2.0}}},
        // taken by start, a row later in the input can still come first
        Case{"rows are taken in order of start, whatever their input order",
             {shift(1, 7, "08:00", "10:00", 2), shift(2, 7, "11:00", "12:00", 1),
              shift(3, 7, "09:00", "13:00", 4)},
             {{1, utc("08:00"), utc("10:00"), 2.0}, {3, utc("10:00"), utc("13:00"), 3.0}}},
        Case{"different employees never shorten each other",
             {shift(1, 7, "13:00", "17:00", 4), shift(2, 8, "13:00", "17:00", 4)},
             {{1, utc("13:00"), utc("17:00"), 4.0}, {2, utc("13:00"), utc("17:00"), 4.0}}},
        Case{"rows without usable times come first, unchanged, and shorten nothing",
             {shift(1, 7, "13:00", "17:00", 4),
              R"({"id": 2, "employee_id": 7, "hours": 8, "work_date": "2024-01-08",
                  "start_at": null, "end_at": null})",
              R"({"id": 3, "employee_id": 7, "hours": 4, "excluded": 1,
                  "start_at": "2024-01-08T13:00:00+00:00", "end_at": "2024-01-08T17:00:00+00:00"})",
              R"({"id": 4, "employee_id": null, "hours": 4,
                  "start_at": "2024-01-08T13:00:00+00:00", "end_at": "2024-01-08T17:00:00+00:00"})",
              R"({"id": 5, "employee_id": 7, "hours": null,
                  "start_at": "2024-01-08T13:00:00+00:00", "end_at": "2024-01-08T17:00:00+00:00"})",
              R"({"id": 6, "employee_id": 7, "hours": 4,
                  "start_at": "2024-01-08T17:00:00+00:00", "end_at": "2024-01-08T13:00:00+00:00"})"},
             {{2, "", "", 8.0},
              {3, utc("13:00"), utc("17:00"), 4.0},
              {4, utc("13:00"), utc("17:00"), 4.0},
              {5, utc("13:00"), utc("17:00"), 0.0},
              {6, utc("17:00"), utc("13:00"), 4.0},
              {1, utc("13:00"), utc("17:00"), 4.0}}},
        Case{"offsets other than UTC are written as UTC",
             {R"({"id": 1, "employee_id": 7, "hours": 8,
                  "start_at": "2026-11-01T01:30:00-04:00", "end_at": "2026-11-01T08:30:00-05:00"})"},
             {{1, "2026-11-01T05:30:00+00:00", "2026-11-01T13:30:00+00:00", 8.0}}},
        Case{"nothing in, nothing out", {}, {}}));

// Guards the other columns of a row: one that needs no cutting must come back with the same
// columns, in the same order, and not be rebuilt from the few fields that count_once reads.
TEST(CountOnce, UntouchedRowsAreTheSameRecords) {
    // Empty times make the row unusable for comparing by the clock, so it takes the path that
    // leaves rows alone.
    const tw::db::Rows in = {row(R"({"id": 9, "employee_id": 7, "hours": 8, "note": "kept",
                                     "start_at": "", "end_at": ""})")};
    const auto out = tc::count_once(in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text("note"), "kept");
    EXPECT_EQ(out[0].columns(), in[0].columns());
}

// Time a finished check paid counts once too: a draft's rows keep only what lies outside it.
// Employee 7's check paid 2024-01-08 10:00-12:00 and 14:00-15:00 by the clock and 2024-01-09
// without the time of day.
TEST(UnpaidRows, OnlyTimeNoFinishedCheckPaidIsKept) {
    // Turns a clock time of 2024-01-08 into the moment type that PaidTimes holds. The result is
    // dereferenced, so the text must be one that read_moment can parse.
    const auto at = [](const char* hhmm) { return *tw::holidays::read_moment(utc(hhmm)); };
    tc::PaidTimes paid;
    // `days` lists the paid days, with or without clock times. It decides about rows that have
    // total hours alone, since nothing tells which part of such a total lies outside the paid
    // time.
    paid[7].days = {"2024-01-08", "2024-01-09"};
    // For a day listed here the paid hours have no known place on the clock, so even a timed row
    // of that day is dropped whole.
    paid[7].untimed = {"2024-01-09"};
    // The two paid stretches leave a gap from 12:00 to 14:00. A shift across both is therefore
    // split into as many as three records.
    paid[7].clocked = {{at("10:00"), at("12:00")}, {at("14:00"), at("15:00")}};
    struct Paid {
        const char* name;
        std::string row;
        Out want;
    };
    // The split shift loses 3 of its 8 hours and keeps 2 + 2 + 1 = 5, with the same id on each
    // part. The shift from 18:00 to 21:00 shows that a paid day does not block timed rows when its
    // paid times are known. Employee 8 has no entry in `paid`, so nothing is taken from that
    // shift.
    const std::vector<Paid> cases = {
        // 8 h over 08:00-16:00: 2/8 of it before 10:00, 2/8 from 12:00 to 14:00, 1/8 after 15:00
        {"a shift around the paid time keeps its three parts, 8 x 2/8, 8 x 2/8, 8 x 1/8",
         shift(1, 7, "08:00", "16:00", 8),
         {{1, utc("08:00"), utc("10:00"), 2.0},
          {1, utc("12:00"), utc("14:00"), 2.0},
          {1, utc("15:00"), utc("16:00"), 1.0}}},
        {"the paid shift sent again: nothing", shift(2, 7, "10:00", "12:00", 2), {}},
        {"an extra shift of the paid day: all of it",
         shift(3, 7, "18:00", "21:00", 3),
         {{3, utc("18:00"), utc("21:00"), 3.0}}},
        {"a shift touching the paid time only at its end: all of it",
         shift(4, 7, "12:00", "14:00", 2),
         {{4, utc("12:00"), utc("14:00"), 2.0}}},
        {"another employee's shift: all of it",
         shift(5, 8, "10:00", "12:00", 2),
         {{5, utc("10:00"), utc("12:00"), 2.0}}},
        {"a shift of a day paid without the time of day: nothing",
         R"({"id": 6, "employee_id": 7, "hours": 3, "work_date": "2024-01-09",
             "start_at": "2024-01-09T18:00:00+00:00", "end_at": "2024-01-09T21:00:00+00:00"})",
         {}},
        {"total hours only on a paid day: nothing",
         R"({"id": 7, "employee_id": 7, "hours": 3, "work_date": "2024-01-08",
             "start_at": "", "end_at": ""})",
         {}},
        {"total hours only on an unpaid day: kept",
         R"({"id": 8, "employee_id": 7, "hours": 3, "work_date": "2024-01-10",
             "start_at": "", "end_at": ""})",
         {{8, "", "", 3.0}}},
    };
    for (const auto& c : cases) {
        // Each case runs on its own row, so the rows of one cannot shorten those of another. An
        // empty list is the expected result where the check already paid everything.
        Out got;
        for (const auto& r : tc::unpaid_rows({row(c.row.c_str())}, paid))
            got.emplace_back(r.integer("id"), r.text("start_at"), r.text("end_at"),
                             r.real("hours"));
        EXPECT_EQ(got, c.want) << c.name;
    }
}

} // namespace
