#include <gtest/gtest.h>

#include "engine/line/prefill.hpp"
#include "rows.hpp"

using json = nlohmann::ordered_json;
namespace en = tw::engine;
using en::parse_date;
using V = std::vector<double>;

namespace {
const en::Company weekly = en::read_company(row(R"({"pay_frequency": "weekly"})"));
const en::Company biweekly = en::read_company(row(R"({"pay_frequency": "biweekly"})"));
const en::Company semi = en::read_company(row(R"({"pay_frequency": "semimonthly"})"));

en::RunInput input(const char* text) {
    return en::read_run_input(row(text));
}

en::Employee employee(const char* text) {
    return en::read_employee(row(text));
}

// The columns a write sets, as a map for comparing.
std::string written(const en::WrittenHours& w) {
    json out = {{"hours_wk1", w.hours_wk1}, {"hours_wk2", w.hours_wk2}};
    if (w.week_hours)
        out["week_hours"] = *w.week_hours;
    out["sched_last"] = w.sched_last;
    return out.dump();
}
} // namespace

TEST(Prefill, EmployedDatesAndFrequencies) {
    auto e = employee(R"({"hire_date": "2026-03-04 08:00:00", "term_date": "soon"})");
    ASSERT_TRUE(e.hire_date);
    EXPECT_EQ(en::iso(*e.hire_date), "2026-03-04");
    EXPECT_FALSE(e.term_date);
    EXPECT_FALSE(employee("{}").hire_date);
    EXPECT_FALSE(employee(R"({"hire_date": null})").hire_date);
    EXPECT_TRUE(semi.multi());
    EXPECT_TRUE(en::read_company(row(R"({"pay_frequency": "monthly"})")).multi());
    EXPECT_FALSE(en::read_company(row(R"({"pay_frequency": ""})")).multi());
    EXPECT_EQ(en::read_company(row(R"({"pay_frequency": ""})")).frequency(), "weekly");
    EXPECT_EQ(employee(R"({"scheduled_hours_week": ""})").scheduled_hours_week, 0.0);
    EXPECT_THROW(employee(R"({"scheduled_hours_week": "forty"})"), std::invalid_argument);
}

TEST(Prefill, LineFactsFromTheStoredRow) {
    auto in = input(R"({"hours_wk1": "12.5", "hours_wk2": null, "week_hours": 7,
        "sched_last": "[40.0]", "sick_unit": "", "vacation_unit": "days", "ot_hours": null})");
    EXPECT_EQ(in.hours_wk1, 12.5);
    EXPECT_EQ(in.hours_wk2, 0.0);
    EXPECT_EQ(in.week_hours, "");
    EXPECT_EQ(in.sched_last, "[40.0]");
    EXPECT_EQ(in.sick_unit, "hours");
    EXPECT_EQ(in.vacation_unit, "days");
    EXPECT_FALSE(in.ot_hours);
    // overtime from a time clock: a given 0 counts, empty text is no number
    EXPECT_EQ(input(R"({"ot_hours": 0})").ot_hours, 0.0);
    EXPECT_EQ(input(R"({"ot_hours": "2.5"})").ot_hours, 2.5);
    EXPECT_THROW(input(R"({"ot_hours": ""})"), std::invalid_argument);
    EXPECT_THROW(input(R"({"hours_wk1": "x"})"), std::invalid_argument);
}

TEST(Prefill, WritingAndReadingBack) {
    EXPECT_EQ(written(en::write_values(weekly, {40.0, 0.0})),
              R"({"hours_wk1":40.0,"hours_wk2":0.0,"sched_last":"[40.0, 0.0]"})");
    EXPECT_EQ(
        written(en::write_values(semi, {16, 40, 24})),
        R"({"hours_wk1":80.0,"hours_wk2":0.0,"week_hours":"[16.0, 40.0, 24.0]","sched_last":"[16.0, 40.0, 24.0]"})");
    EXPECT_EQ(written(en::write_values(biweekly, {-3, 7.456})),
              R"({"hours_wk1":0.0,"hours_wk2":7.46,"sched_last":"[0.0, 7.46]"})");
    EXPECT_EQ(en::cur_pieces(semi, input(R"({"week_hours": "[16, 40.004, \"\"]"})")),
              (V{16.0, 40.0, 0.0}));
    EXPECT_EQ(en::cur_pieces(weekly, input(R"({"hours_wk1": 39.996, "hours_wk2": null})")),
              (V{40.0, 0.0}));
}

TEST(Prefill, UntouchedOnlyWhileTheProgramsFiguresStand) {
    struct Case {
        const char* inp;
        bool want;
    };
    const Case cases[] = {
        {R"({"sched_last": "[40.0, 0.0]", "sched_base": "[40.0, 0.0]", "hours_wk1": 40.004, "hours_wk2": 0})",
         true},
        {R"({"sched_last": "[40.0, 0.0]", "sched_base": "", "hours_wk1": 40.01, "hours_wk2": 0})",
         false},
        {R"({"sched_last": "", "hours_wk1": 40, "hours_wk2": 0})", false},
        {R"({"sched_last": "not json", "hours_wk1": 40})", false},
        {R"({"sched_last": "[40.0, \"x\"]", "hours_wk1": 40})", false},
        {R"({"sched_last": "[40.0]", "hours_wk1": 40, "hours_wk2": ""})", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::prefilled_untouched(biweekly, input(c.inp)), c.want) << c.inp;
    EXPECT_TRUE(en::prefilled_untouched(
        semi,
        input(
            R"({"sched_last": "[24.0, 40.0, 8.0]", "sched_base": "[24, 40, 16]", "week_hours": "[24, 40, 8]"})")));
    EXPECT_FALSE(en::prefilled_untouched(
        semi,
        input(
            R"({"sched_last": "[24.0, 40.0, 8.0]", "sched_base": "[24, 40, 16]", "week_hours": "[24, 40, 9]"})")));
}

TEST(Reflow, MakesRoomForLeaveWithoutTouchingTypedHours) {
    // holiday of 8 in week 2: 40 / 32
    EXPECT_EQ(en::reflow_line("[40.0, 40.0]", "[40.0, 40.0]", {40, 40}, {0, 8}, 0),
              (V{40.0, 32.0}));
    // holiday removed again: back to 40 / 40
    EXPECT_EQ(en::reflow_line("[40.0, 40.0]", "[40.0, 32.0]", {40, 32}, {0, 0}, 0),
              (V{40.0, 40.0}));
    // week 1 typed as 38: left alone
    EXPECT_FALSE(en::reflow_line("[40.0, 40.0]", "[40.0, 40.0]", {38, 40}, {0, 8}, 0));
    // 10 typed vacation hours spread by room: 5 each -> 35 / 35
    EXPECT_EQ(en::reflow_line("[40.0, 40.0]", "[40.0, 40.0]", {40, 40}, {0, 0}, 10),
              (V{35.0, 35.0}));
    // room 40 and 0: all 20 from week 1 -> 20 / 0
    EXPECT_EQ(en::reflow_line("[40.0, 8.0]", "[40.0, 8.0]", {40, 8}, {0, 8}, 20), (V{20.0, 0.0}));
    // more typed hours than room: every piece 0, never negative
    EXPECT_EQ(en::reflow_line("[40.0, 40.0]", "", {40, 40}, {0, 0}, 100), (V{0.0, 0.0}));
    // semimonthly 24 / 40 / 16 with 8 hours off in the third piece
    EXPECT_EQ(en::reflow_line("[24, 40, 16]", "[24, 40, 16]", {24, 40, 16}, {0, 0, 8}, 0),
              (V{24.0, 40.0, 8.0}));
    // nothing changed and already recorded: nothing to write; an empty record is written anyway
    EXPECT_FALSE(en::reflow_line("[40.0, 40.0]", "[40.0, 40.0]", {40, 40}, {0, 0}, 0));
    EXPECT_EQ(en::reflow_line("[40.0, 40.0]", "", {40, 40}, {0, 0}, 0), (V{40.0, 40.0}));
    EXPECT_FALSE(en::reflow_line("bad", "", {40, 40}, {0, 0}, 0));
}

TEST(Reflow, TypedLeaveBeyondApprovedTimeOff) {
    en::TypedLeaveInputs in;
    in.inp = input(R"({"sick_unit": "days", "sick_days": 2, "vacation_hours": ""})");
    in.hours_per_day = 8;
    in.approved = {{"sick", 8}};
    EXPECT_EQ(en::typed_leave_hours(in), 8.0); // 2 x 8 - 8
    in.hours_per_day.reset();
    EXPECT_EQ(en::typed_leave_hours(in), 0.0);
    in.inp = input(R"({"sick_hours": 4, "vacation_hours": 16})");
    in.approved = {{"vacation", 24}, {"unpaid", 8}};
    EXPECT_EQ(en::typed_leave_hours(in), 4.0); // the vacation surplus never eats into sick
    in.inp = input(R"({"vacation_unit": "weeks", "vacation_weeks": 1.5})");
    in.approved.clear();
    in.per_week = 40;
    EXPECT_EQ(en::typed_leave_hours(in), 60.0);
    in.saved_week_has_variable = true;
    EXPECT_EQ(en::typed_leave_hours(in), 0.0);
    in.saved_week_has_variable = false;
    in.vac_method = "weeks_avg";
    EXPECT_EQ(en::typed_leave_hours(in), 0.0);
}

TEST(Reflow, DateRanges) {
    auto text = [](const std::vector<en::Piece>& runs) {
        std::string out;
        for (auto [a, b] : runs)
            out += en::iso(a).substr(5) + "/" + en::iso(b).substr(5) + " ";
        return out;
    };
    EXPECT_EQ(text(en::date_ranges({})), "");
    std::vector<en::Date> oct;
    for (const char* d :
         {"2026-10-29", "2026-10-26", "2026-10-31", "2026-10-27", "2026-10-30", "2026-10-28"})
        oct.push_back(parse_date(d));
    EXPECT_EQ(text(en::date_ranges(oct)), "10-26/10-31 ");
    EXPECT_EQ(text(en::date_ranges({parse_date("2026-11-05"), parse_date("2026-11-01"),
                                    parse_date("2026-11-02"), parse_date("2026-11-03")})),
              "11-01/11-03 11-05/11-05 ");
    EXPECT_EQ(text(en::date_ranges({parse_date("2026-10-31"), parse_date("2026-11-01")})),
              "10-31/11-01 ");
    EXPECT_EQ(text(en::date_ranges(
                  {parse_date("2028-02-28"), parse_date("2028-03-01"), parse_date("2028-02-29")})),
              "02-28/03-01 ");
}

namespace {

// Monday to Friday at `hours` a day, the weekend off.
en::ScheduleDay weekday_schedule(en::Date d, double hours) {
    int wd = en::weekday(d);
    if (wd < 5)
        return {"fixed", hours};
    return {"off", std::nullopt};
}

} // namespace

TEST(Prefill, FromTheScheduleByPiece) {
    const std::set<int> mon_fri{0, 1, 2, 3, 4};
    auto emp = employee(R"({"pay_type": "hourly", "scheduled_hours_week": 40})");
    auto p = en::schedule_prefill(weekly, emp, parse_date("2026-02-02"), parse_date("2026-02-08"),
                                  6, mon_fri, nullptr);
    EXPECT_EQ(p.wk1, 40.0);
    EXPECT_EQ(p.wk2, 0.0);
    EXPECT_TRUE(p.pieces.empty());
    p = en::schedule_prefill(biweekly, emp, parse_date("2026-02-02"), parse_date("2026-02-15"), 6,
                             mon_fri, nullptr);
    EXPECT_EQ(p.wk2, 40.0);
    auto blank = employee(R"({"pay_type": "hourly", "scheduled_hours_week": ""})");
    p = en::schedule_prefill(weekly, blank, parse_date("2026-02-02"), parse_date("2026-02-08"), 6,
                             mon_fri, nullptr);
    EXPECT_EQ(p.wk1, 0.0);
    auto exempt = employee(R"({"pay_type": "salary_exempt", "scheduled_hours_week": 40})");
    EXPECT_EQ(en::schedule_prefill(weekly, exempt, parse_date("2026-02-02"),
                                   parse_date("2026-02-08"), 6, mon_fri, nullptr)
                  .wk1,
              0.0);

    // saved week, hired on Wednesday of the only week: Wednesday to Friday, 24.0
    std::function<double(en::Date)> saved = [](en::Date d) {
        return en::weekday(d) < 5 ? 8.0 : 0.0;
    };
    auto hired = employee(R"({"hire_date": "2026-02-04T00:00:00"})");
    p = en::schedule_prefill(weekly, hired, parse_date("2026-02-02"), parse_date("2026-02-08"), 6,
                             {}, &saved);
    EXPECT_EQ(p.wk1, 24.0);
    auto gone = employee(R"({"term_date": "2026-01-30"})");
    EXPECT_EQ(en::schedule_prefill(weekly, gone, parse_date("2026-02-02"), parse_date("2026-02-08"),
                                   6, {}, &saved)
                  .wk1,
              0.0);
    // semimonthly: three pieces 02-01/02-07, 02-08/02-14, 02-15 -> 40, 40, 0
    p = en::schedule_prefill(semi, en::Employee{}, parse_date("2026-02-01"),
                             parse_date("2026-02-15"), 6, {}, &saved);
    EXPECT_EQ(p.wk1, 80.0);
    EXPECT_EQ(p.pieces, (V{40.0, 40.0, 0.0}));
}

TEST(Prefill, LeaveByPieceCapsEachDateAtItsSchedule) {
    auto day8 = [](en::Date d) { return weekday_schedule(d, 8.0); };
    en::Date ps = parse_date("2026-02-02"), pe = parse_date("2026-02-15");
    std::vector<en::Piece> segs = {{ps, parse_date("2026-02-08")}, {parse_date("2026-02-09"), pe}};
    // 8 holiday hours on Monday of week 2
    EXPECT_EQ(en::leave_by_piece(ps, pe, segs, {{parse_date("2026-02-09"), 8}}, {}, day8, false),
              (V{0.0, 8.0}));
    // a holiday on a Saturday off takes nothing out
    EXPECT_EQ(en::leave_by_piece(ps, pe, segs, {{parse_date("2026-02-07"), 8}}, {}, day8, false),
              (V{0.0, 0.0}));
    // 16 vacation hours Monday-Tuesday: 8 each
    en::TimeOffPart vac{16, parse_date("2026-02-02"), parse_date("2026-02-03"), {}};
    EXPECT_EQ(en::leave_by_piece(ps, pe, segs, {}, {vac}, day8, false), (V{16.0, 0.0}));
    // Monday also a holiday: 16 spread on Tuesday, capped at 8; Monday keeps its 8 holiday hours
    EXPECT_EQ(en::leave_by_piece(ps, pe, segs, {{parse_date("2026-02-02"), 8}}, {vac}, day8, false),
              (V{16.0, 0.0}));
    // a request with no set hours in the period goes evenly over its counted days
    auto variable = [](en::Date d) {
        return en::weekday(d) < 5 ? en::ScheduleDay{"variable", std::nullopt}
                                  : en::ScheduleDay{"off", std::nullopt};
    };
    en::TimeOffPart spread{
        12,
        parse_date("2026-02-02"),
        parse_date("2026-02-04"),
        {parse_date("2026-02-02"), parse_date("2026-02-03"), parse_date("2026-02-04")}};
    EXPECT_EQ(en::leave_by_piece(ps, pe, segs, {}, {spread}, variable, false), (V{12.0, 0.0}));
    // in a saved week a variable day's cap is 0
    EXPECT_EQ(en::leave_by_piece(ps, pe, segs, {}, {spread}, variable, true), (V{0.0, 0.0}));
    // a request none of whose counted days lies in the period lands on the first day
    en::TimeOffPart outside{
        8, parse_date("2026-03-02"), parse_date("2026-03-02"), {parse_date("2026-03-02")}};
    EXPECT_EQ(en::leave_by_piece(ps, pe, segs, {}, {outside}, day8, false), (V{8.0, 0.0}));
}
