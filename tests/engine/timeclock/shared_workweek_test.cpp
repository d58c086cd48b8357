// A workweek two payrolls share: every hour worked in it counts toward its overtime on the day it
// was worked, whichever payroll paid it and from whichever source (hours typed, a clock file, the
// punch clock, the Timesheet), whichever of the two payrolls is figured first.
#include <gtest/gtest.h>

#include "engine/run/week_pay.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/timesheet.hpp"
#include "engine/timeclock/apply.hpp"
#include "payroll_fixture.hpp"
#include "review_fixture.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/punchclock/import.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/shares.hpp"

namespace pc = tw::punchclock;
namespace tc = tw::timeclock;
namespace db = tw::db;
using namespace payroll_test;

namespace {

enum class Source { typed, file, punches, sheet };
const char* name_of(Source s) {
    switch (s) {
    case Source::typed:
        return "typed";
    case Source::file:
        return "clock file";
    case Source::punches:
        return "punch clock";
    case Source::sheet:
        return "Timesheet";
    }
    return "";
}
constexpr Source SOURCES[] = {Source::typed, Source::file, Source::punches, Source::sheet};

using Days = std::vector<std::pair<const char*, double>>;

// One payroll's period, its hours day by day, and the same hours typed per pay week.
struct Period {
    const char* ps;
    const char* pe;
    const char* pay;
    Days days;
    double wk1, wk2;
};

class SharedWorkweek : public PayrollDb {
protected:
    // Workweeks from Wednesday midnight in Detroit; Ann at 18.50 an hour, Monday to Friday.
    void make(const char* freq) {
        co = company({{"pay_frequency", freq},
                      {"workweek_start_day", std::int64_t{2}},
                      {"tz_name", "America/Detroit"}});
        ann = employee(
            co, with(hourly("Ann", "Lee"), {{"hire_date", "2020-01-06"}, {"hourly_rate", 18.5}}));
    }
    db::Row company_row() { return *db::get_company(conn_, co); }
    std::vector<tc::ImportException> found(std::int64_t iid) {
        return timeclock_review::found(conn_, co, iid);
    }
    void approve_all(std::int64_t iid) { timeclock_review::approve_all(conn_, co, iid); }
    // A shift from 08:00 on the day for `hours` hours (Detroit wall time).
    void shift(std::int64_t iid, const std::string& day, double hours) {
        const auto from = tc::boundary(tw::dates::parse_date(day), 8, 0, "America/Detroit");
        const auto to = from + std::chrono::seconds(static_cast<long long>(hours * 3600));
        const int out_min = static_cast<int>(8 * 60 + hours * 60);
        insert("time_entries",
               {{"import_id", iid},
                {"employee_id", ann},
                {"work_date", day},
                {"time_in", "08:00"},
                {"time_out", fmt::format("{:02d}:{:02d}", out_min / 60, out_min % 60)},
                {"hours", hours},
                {"start_at", tc::moment_text(from)},
                {"end_at", tc::moment_text(to)}});
    }
    // Punches in at 08:00 and out `hours` later; Detroit is on EST until 8 March 2026.
    void punches(const std::string& day, double hours) {
        const char* off = day < std::string("2026-03-08") ? "-05:00" : "-04:00";
        const int out_min = static_cast<int>(8 * 60 + hours * 60);
        insert("clock_punches", {{"company_id", co},
                                 {"employee_id", ann},
                                 {"punch_at", day + "T08:00:00" + off},
                                 {"kind", "in"}});
        insert("clock_punches", {{"company_id", co},
                                 {"employee_id", ann},
                                 {"punch_at", fmt::format("{}T{:02d}:{:02d}:00{}", day,
                                                          out_min / 60, out_min % 60, off)},
                                 {"kind", "out"}});
    }
    void sheet_day(const char* d, const tw::timesheet::Typed& typed) {
        db::in_write_transaction(conn_, [&](db::Transaction&) {
            tw::timesheet::save_day(conn_, company_row(), tw::users::SignedIn{}, ann,
                                    tw::dates::parse_date(d), typed);
        });
    }
    // The payroll of the period with its hours from the source, figured. For a file or the
    // punch clock, what the import review found before it was sent.
    std::int64_t pay(const Period& p, Source s,
                     std::vector<tc::ImportException>* review = nullptr) {
        const auto r =
            payroll(co, {{"period_start", p.ps}, {"period_end", p.pe}, {"pay_date", p.pay}});
        if (s == Source::typed) {
            input(r, ann, {{"hours_wk1", p.wk1}, {"hours_wk2", p.wk2}});
            tw::engine::compute_run(conn_, r);
            return r;
        }
        input(r, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
        if (s == Source::sheet) {
            for (const auto& [d, h] : p.days)
                sheet_day(d, {std::to_string(h), {}, {}});
            tw::engine::apply_timesheet_to_drafts(conn_, company_row(), p.ps, p.pe);
            tw::engine::compute_run(conn_, r);
            return r;
        }
        std::int64_t iid = 0;
        if (s == Source::file) {
            iid = insert("time_imports", {{"company_id", co},
                                          {"file_name", "clock.csv"},
                                          {"status", "review"},
                                          {"period_start", p.ps},
                                          {"period_end", p.pe}});
            for (const auto& [d, h] : p.days)
                shift(iid, d, h);
        } else {
            for (const auto& [d, h] : p.days)
                punches(d, h);
            iid = pc::make_import(conn_, company_row(), p.ps, p.pe, r).import_id;
        }
        if (review)
            *review = found(iid);
        approve_all(iid);
        tc::apply_to_run(conn_, company_row(), iid, r);
        tw::engine::compute_run(conn_, r);
        return r;
    }
    // Finished as finishing does it: the status, and what it paid by workweek kept with it.
    void finish(std::int64_t r) {
        tw::engine::store_week_pay(conn_, r);
        exec("UPDATE payroll_runs SET status='final' WHERE id=?", {r});
    }
    db::Row line(std::int64_t r) {
        return *conn_.query_one("SELECT * FROM pay_lines WHERE run_id=? AND employee_id=?",
                                {r, ann});
    }
    std::int64_t co = 0, ann = 0;
};

// Weekly: the earlier payroll of 3/2-3/8 has 12 hours on each of Monday 3/2 to Friday 3/6 (60,
// typed as 60); the later one of 3/9-3/15 has 12 on 3/9 and on 3/10, then 7 on each of 3/11-3/13
// (45, typed as 45). Every two weeks: the earlier payroll of 2/23-3/8 has 4 hours a day in its
// first week (20) and the same 60 in its second; the later one of 3/9-3/22 the same 45 in its
// first week, then 6 hours a day 3/16-3/20 (30).
//
// The workweek of Wednesday 3/4 to Tuesday 3/10 is shared: the earlier payroll's Wednesday to
// Friday, 36 hours, and the later payroll's Monday and Tuesday: 24 hours on their days (clock file,
// punch clock, Timesheet), or 18 when they were typed (45 spread evenly, 9 a day). No other
// workweek passes 40: (2/25-3/3) 24 weekly, 4 x 3 + 24 = 36 every two weeks; (3/11-3/17) 21, or
// 27 typed, weekly, and 21 + 12 = 33, or 27 + 12 = 39 typed, every two weeks. So the shared week
// owes 60 - 40 = 20 hours of overtime, or 54 - 40 = 14 when the later hours were typed, whatever
// the earlier payroll's source, paid by whichever payroll is figured second, at the half-rate
// premium of 9.25:
//   weekly: earlier 60 x 18.50 = 1,110.00, later 45 x 18.50 = 832.50
//   every two weeks: earlier 80 x 18.50 = 1,480.00, later 75 x 18.50 = 1,387.50
//   20 overtime: + 185.00; 14 overtime: + 129.50.
struct Case {
    const char* freq;
    Period earlier, later;
    double straight_earlier, straight_later;
};
const Case WEEKLY{"weekly",
                  {"2026-03-02",
                   "2026-03-08",
                   "2026-03-13",
                   {{"2026-03-02", 12},
                    {"2026-03-03", 12},
                    {"2026-03-04", 12},
                    {"2026-03-05", 12},
                    {"2026-03-06", 12}},
                   60,
                   0},
                  {"2026-03-09",
                   "2026-03-15",
                   "2026-03-20",
                   {{"2026-03-09", 12},
                    {"2026-03-10", 12},
                    {"2026-03-11", 7},
                    {"2026-03-12", 7},
                    {"2026-03-13", 7}},
                   45,
                   0},
                  1110.00,
                  832.50};
const Case BIWEEKLY{"biweekly",
                    {"2026-02-23",
                     "2026-03-08",
                     "2026-03-13",
                     {{"2026-02-23", 4},
                      {"2026-02-24", 4},
                      {"2026-02-25", 4},
                      {"2026-02-26", 4},
                      {"2026-02-27", 4},
                      {"2026-03-02", 12},
                      {"2026-03-03", 12},
                      {"2026-03-04", 12},
                      {"2026-03-05", 12},
                      {"2026-03-06", 12}},
                     20,
                     60},
                    {"2026-03-09",
                     "2026-03-22",
                     "2026-03-27",
                     {{"2026-03-09", 12},
                      {"2026-03-10", 12},
                      {"2026-03-11", 7},
                      {"2026-03-12", 7},
                      {"2026-03-13", 7},
                      {"2026-03-16", 6},
                      {"2026-03-17", 6},
                      {"2026-03-18", 6},
                      {"2026-03-19", 6},
                      {"2026-03-20", 6}},
                     45,
                     30},
                    1480.00,
                    1387.50};

TEST_F(SharedWorkweek, EveryHourWorkedCountsOnItsDayWhateverPaidItAndWhicheverRanFirst) {
    int cells = 0;
    for (const Case* c : {&WEEKLY, &BIWEEKLY})
        for (const Source later_from : SOURCES)
            for (const Source earlier_from : SOURCES)
                for (const bool earlier_first : {true, false}) {
                    SCOPED_TRACE(fmt::format("{}: later {}, earlier {}, {} first", c->freq,
                                             name_of(later_from), name_of(earlier_from),
                                             earlier_first ? "earlier" : "later"));
                    make(c->freq);
                    const double ot = later_from == Source::typed ? 14.0 : 20.0;
                    const double premium = later_from == Source::typed ? 129.50 : 185.00;
                    std::vector<tc::ImportException> review;
                    std::int64_t first = 0, second = 0;
                    Source second_from = earlier_from;
                    if (earlier_first) {
                        first = pay(c->earlier, earlier_from);
                        finish(first);
                        second_from = later_from;
                        second = pay(c->later, later_from, &review);
                        EXPECT_DOUBLE_EQ(line(first).real("gross"), c->straight_earlier);
                        EXPECT_DOUBLE_EQ(line(second).real("gross"), c->straight_later + premium);
                    } else {
                        first = pay(c->later, later_from);
                        finish(first);
                        second = pay(c->earlier, earlier_from, &review);
                        EXPECT_DOUBLE_EQ(line(first).real("gross"), c->straight_later);
                        EXPECT_DOUBLE_EQ(line(second).real("gross"), c->straight_earlier + premium);
                    }
                    EXPECT_DOUBLE_EQ(line(first).real("ot_hours"), 0.0);
                    EXPECT_DOUBLE_EQ(line(second).real("ot_hours"), ot);
                    // The import review of a file or the punch clock shows the week's overtime.
                    if (second_from == Source::file || second_from == Source::punches) {
                        bool shown = false;
                        for (const auto& x : review)
                            shown = shown ||
                                    (x.kind == "overtime" &&
                                     x.detail.find("workweek Wed 2026-03-04 to Tue 2026-03-10: ") ==
                                         0 &&
                                     x.detail.find(fmt::format("{:.2f} overtime in this payroll",
                                                               ot)) != std::string::npos);
                        EXPECT_TRUE(shown);
                    }
                    ++cells;
                }
    EXPECT_EQ(cells, 64);
}

// Weekly. The later payroll's Timesheet: 10 hours worked on Monday 3/9, 8 sick hours on Tuesday
// 3/10, 8 worked on each of 3/11-3/13: 34 hours worked, 8 sick. The earlier payroll, figured
// after it, has 60 typed (12 a day). The shared workweek holds 36 + 10 = 46 hours worked: sick
// hours are not hours worked, so 6 overtime: 60 x 18.50 + 6 x 9.25 = 1,110.00 + 55.50 =
// 1,165.50.
TEST_F(SharedWorkweek, SickHoursOfALaterTimesheetAreNoHoursWorked) {
    make("weekly");
    insert("leave_adjustments",
           {{"employee_id", ann}, {"kind", "sick"}, {"adj_date", "2026-01-01"}, {"hours", 16.0}});
    const auto later = payroll(
        co,
        {{"period_start", "2026-03-09"}, {"period_end", "2026-03-15"}, {"pay_date", "2026-03-20"}});
    input(later, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
    sheet_day("2026-03-09", {"10", {}, {}});
    sheet_day("2026-03-10", {{}, "8", {}});
    for (const char* d : {"2026-03-11", "2026-03-12", "2026-03-13"})
        sheet_day(d, {"8", {}, {}});
    tw::engine::apply_timesheet_to_drafts(conn_, company_row(), "2026-03-09", "2026-03-15");
    tw::engine::compute_run(conn_, later);
    // 34 worked + 8 sick at 18.50
    EXPECT_DOUBLE_EQ(line(later).real("gross"), 777.00);
    finish(later);

    const auto r = pay(WEEKLY.earlier, Source::typed);
    EXPECT_DOUBLE_EQ(line(r).real("ot_hours"), 6.0);
    EXPECT_DOUBLE_EQ(line(r).real("gross"), 1165.50);
}

// The import review says whose the hours other payrolls hold in the workweek are, of which pay
// period, where they came from (typed and spread, an estimate, or on the days they were worked),
// what overtime they paid, and what approving does; one payroll is "another payroll". Weekly, as
// above: a clock file for 3/2-3/8 sent after the later payroll was finished, and a clock file for
// 3/9-3/15 sent after the earlier one, every source of the other payroll's hours.
TEST_F(SharedWorkweek, TheReviewSaysWhoseHoursCountedFirstAndWhereTheyCameFrom) {
    const std::string week = "workweek Wed 2026-03-04 to Tue 2026-03-10: ";
    const std::string spread = "Typed hours have no daily detail, so they were spread evenly over "
                               "the employee's workdays (estimated). ";
    const std::string dated = "They are counted on the days they were worked. ";
    const std::string approve = "Approving sends this file's hours with that overtime; check it "
                                "first.";
    struct Row {
        Source other;
        bool other_later;
        const char* source; // what the sentence says of where its hours came from
        double other_hours, file_hours, total, ot;
    };
    const std::vector<Row> rows = {
        {Source::typed, true, "typed by hand", 18, 36, 54, 14},
        {Source::sheet, true, "from its Timesheet days", 24, 36, 60, 20},
        {Source::file, true, "from its time clock rows", 24, 36, 60, 20},
        {Source::punches, true, "from its time clock rows", 24, 36, 60, 20},
        {Source::typed, false, "typed by hand", 36, 24, 60, 20},
        {Source::sheet, false, "from its Timesheet days", 36, 24, 60, 20},
        {Source::file, false, "from its time clock rows", 36, 24, 60, 20},
        {Source::punches, false, "from its time clock rows", 36, 24, 60, 20},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(
            fmt::format("{} {}", row.other_later ? "later" : "earlier", name_of(row.other)));
        make("weekly");
        std::vector<tc::ImportException> review;
        std::int64_t other = 0;
        if (row.other_later) {
            other = pay(WEEKLY.later, row.other);
            finish(other);
            pay(WEEKLY.earlier, Source::file, &review);
        } else {
            other = pay(WEEKLY.earlier, row.other);
            finish(other);
            pay(WEEKLY.later, Source::file, &review);
        }
        const std::string said =
            fmt::format(
                "finished payroll #{} (paid {}, {} pay period): {:.2f} hours {}, none paid "
                "as overtime. These hours count toward this workweek's overtime with this "
                "file's {:.2f} hours: the week holds {:.2f} hours, so this payroll pays the "
                "{:.2f} overtime hours the week still owes. ",
                other, row.other_later ? "2026-03-20" : "2026-03-13",
                row.other_later ? "a later" : "an earlier", row.other_hours, row.source,
                row.file_hours, row.total, row.ot) +
            (row.other == Source::typed ? spread : dated) + approve;
        std::vector<std::pair<std::string, std::string>> shared;
        for (const auto& x : review)
            if (x.week == "2026-03-04" && (x.kind == "typed_prior" || x.kind == "overtime"))
                shared.emplace_back(x.label, x.detail);
        EXPECT_EQ(shared,
                  (std::vector<std::pair<std::string, std::string>>{
                      {"Hours on another payroll (check the overtime)", week + said},
                      {"Overtime", week + fmt::format("{:.2f} hours ({:.2f} on another "
                                                      "payroll), {:.2f} overtime in this "
                                                      "payroll.",
                                                      row.total, row.other_hours, row.ot)}}));
    }
}

} // namespace
