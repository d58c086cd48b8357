// The holiday premium of hours worked on premium holidays and its credit against overtime, and
// the workweeks those hours fall in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../engine/rows.hpp"
#include "core/errors.hpp"
#include "support/test_db.hpp"
#include "timekeeping/holidaypay/premium.hpp"

namespace hol = tw::holidays;
using Pairs = std::vector<std::pair<double, double>>;

// The premium is rate x (multiplier - 1) x holiday hours and stays the same under every method;
// only the credit differs. Take the second case, 2 hours at 2.0x on a rate of $20 with 8 overtime
// hours: the premium is 2 x 1.0 x 20 = 40. By hours, the 2 matched hours earn the overtime half
// only, 2 x 0.5 x 20 = 20. By dollars, the whole 40 counts because the overtime premium owed, 8 x
// 0.5 x 20 = 80, is larger.
TEST(PremiumPay, CreditUnderEachMethod) {
    struct Case {
        const char* what;
        double rate, ot_mult, ot;
        Pairs pairs;
        double premium, hours_credit, dollars_credit, none_credit, noncreditable;
    };
    // In the third case both methods stop at 4 x 0.5 x 20 = 40 of overtime premium, although the
    // holiday premium is 160. In the last case 8 holiday hours meet 6 overtime hours, so "hours"
    // gives 6 x 0.5 x 10 = 30, and "dollars" is cut from 60 to the same 30.
    const std::vector<Case> cases = {
        {"1.5x matches overtime hour for hour", 20, 1.5, 8, {{8, 1.5}}, 80, 80, 80, 0, 0},
        {"2 double-time hours in 8 of overtime", 20, 1.5, 8, {{2, 2.0}}, 40, 20, 40, 0, 0},
        {"never more than the overtime owed", 20, 1.5, 4, {{8, 2.0}}, 160, 40, 40, 0, 0},
        {"below a 2.0x overtime: not creditable", 10, 2.0, 4, {{4, 1.5}}, 20, 0, 0, 0, 20},
        {"a hair under 1.5 still creditable", 10, 1.5, 4, {{4, 1.4999999995}}, 20, 20, 20, 0, 0},
        {"straight time adds nothing", 20, 1.5, 8, {{8, 1.0}}, 0, 0, 0, 0, 0},
        {"holiday hours without overtime", 20, 1.5, 0, {{8, 2.0}}, 160, 0, 0, 0, 0},
        {"two holidays: matched hours whatever the multiplier",
         10,
         1.5,
         6,
         {{4, 2.0}, {4, 1.5}},
         60,
         30,
         30,
         0,
         0},
    };
    // The method is named in each failure message because the three runs of a case share the same
    // premium and noncreditable figures and differ in the credit alone.
    for (const auto& c : cases)
        for (const auto& [method, credit] :
             std::vector<std::pair<std::string, double>>{{"hours", c.hours_credit},
                                                         {"dollars", c.dollars_credit},
                                                         {"none", c.none_credit}}) {
            const auto r =
                hol::premium_pay(c.rate, {{"2026-07-06", c.ot, c.pairs}}, method, c.ot_mult);
            EXPECT_DOUBLE_EQ(r.premium, c.premium) << c.what << " / " << method;
            EXPECT_DOUBLE_EQ(r.credit, credit) << c.what << " / " << method;
            EXPECT_DOUBLE_EQ(r.noncreditable, c.noncreditable) << c.what << " / " << method;
            ASSERT_EQ(r.detail.size(), 1u) << c.what;
            EXPECT_EQ(r.detail[0]["ot_hours"], c.ot);
        }
}

// 2 double-time hours against 8 overtime hours tell the methods apart: "hours" credits 20,
// "dollars" would credit 40 and "none" 0. A credit of 20 therefore shows which one was used.
TEST(PremiumPay, UnknownMethodsWorkAsHours) {
    for (const char* method : {"", "weekly", "HOURS"}) {
        const auto r = hol::premium_pay(20, {{"", 8, {{2, 2.0}}}}, method, 1.5);
        EXPECT_DOUBLE_EQ(r.credit, 20.0) << method;
        EXPECT_EQ(r.detail[0]["week"], "") << method; // a week without a start stays empty
    }
    // the defaults are the recommended method and time and a half
    EXPECT_DOUBLE_EQ(hol::premium_pay(20, {{"", 8, {{2, 2.0}}}}).credit, 20.0);
}

// Hours of 0 or less are dropped before anything is added up. Were the -2 hours at 2.0x counted,
// they would bring in a premium of -40 and a detail entry for a week that had no holiday work.
TEST(PremiumPay, WeeksWithoutHolidayHoursAddNothing) {
    const auto empty = hol::premium_pay(20, {}, "hours", 1.5);
    EXPECT_EQ(empty.hours, 0.0);
    EXPECT_EQ(empty.premium, 0.0);
    EXPECT_TRUE(empty.detail.empty());
    // overtime but no holiday hours above 0: no detail, no credit
    const auto none = hol::premium_pay(
        20, {{"2026-07-06", 8, {}}, {"2026-07-13", 8, {{0, 2.0}, {-2, 2.0}}}}, "dollars", 1.5);
    EXPECT_TRUE(none.detail.empty());
    EXPECT_EQ(none.credit, 0.0);
    EXPECT_EQ(none.noncreditable, 0.0);
}

// These checks use exact equality on purpose: a figure a fraction of a cent off, or one rounded
// the wrong way, has to fail.
TEST(PremiumPay, WeeksAndTotalsRoundTheirExactHalfCentsUp) {
    // 0.5 h x 0.5 x $10.70 = 2.675 exactly, a hair below in binary: the week and the total
    // both show 2.68
    const auto r = hol::premium_pay(10.70, {{"2026-07-06", 0, {{0.5, 1.5}}}}, "hours", 1.5);
    EXPECT_EQ(r.detail[0]["premium"], 2.68);
    EXPECT_EQ(r.premium, 2.68);
    // a week's credit too: 0.5 overtime hours x 0.5 x $10.70
    const auto credited =
        hol::premium_pay(10.70, {{"2026-07-06", 0.5, {{0.5, 1.5}}}}, "dollars", 1.5);
    EXPECT_EQ(credited.detail[0]["credit"], 2.68);
    // totals add the weeks' unrounded figures: 3 x 2.675 = 8.025 pays 8.03, not 3 x 2.67
    const auto three = hol::premium_pay(10.70,
                                        {{"2026-07-06", 0, {{0.5, 1.5}}},
                                         {"2026-07-13", 0, {{0.5, 1.5}}},
                                         {"2026-07-20", 0, {{0.5, 1.5}}}},
                                        "hours", 1.5);
    // Adding the weeks' rounded figures would be wrong in the other direction, 3 x 2.68 = 8.04, so
    // the total can differ by a cent from the sum of the weeks shown.
    EXPECT_EQ(three.premium, 8.03);
    EXPECT_EQ(three.hours, 1.5);
    ASSERT_EQ(three.detail.size(), 3u);
    EXPECT_EQ(three.detail[2]["week"], "2026-07-20");
    EXPECT_EQ(three.detail[2]["holiday_hours"], 0.5);
}

namespace {

// Feeds run_premium_weeks from stored holiday_pay rows, while the company and the payroll line
// come in as JSON text so that each test can vary their settings freely. A test calls run() first,
// because run_ is an empty row until then, then worked() for each holiday worked, then weeks().
class PremiumWeeks : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (7, 1, 'Ann', 'Lee')");
    }
    // The payroll id is fixed at 40, the id worked() writes its rows under. The row is read back
    // whole, so the code under test sees all the stored columns and not just the dates given here.
    void run(const char* ps, const char* pe) {
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status, run_type) VALUES (40, 1, ?, ?, ?, 'draft', 'regular')",
                      {std::string(ps), std::string(pe), std::string(pe)});
        run_ = tw::db::Row(*conn_.query_one("SELECT * FROM payroll_runs WHERE id = 40"));
    }
    // Rows share one key and name, so only the date, hours and multiplier can decide how they are
    // grouped. The order of the calls matters too: the expected pairs within a week follow it.
    void worked(const char* hdate, double hours, double mult) {
        conn_.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, "
                      "hours, multiplier) VALUES (40, 7, 'k', 'Holiday', ?, 'worked', ?, ?)",
                      {std::string(hdate), hours, mult});
    }
    // The hours hold one total per week or workweek piece, in period order. The last argument, 40,
    // is the weekly limit above which hours are overtime, so 44 gives 4; it has nothing to do with
    // the payroll id of the same value.
    std::vector<hol::PremiumWeek> weeks(const char* company, const char* inp,
                                        std::vector<double> hours) {
        return hol::run_premium_weeks(conn_, row(company), run_, row(inp), hours, 40);
    }
    tw::db::Row run_ = row("{}");
};

struct Want {
    std::string week;
    double ot;
    Pairs pairs;
};

// Order counts for the weeks and for the pairs inside each week. The size check has to be fatal,
// since the loop indexes both lists; it ends this helper only, and the calling test carries on.
void expect_weeks(const std::vector<hol::PremiumWeek>& got, const std::vector<Want>& want,
                  const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].week, want[i].week) << what << " #" << i;
        EXPECT_DOUBLE_EQ(got[i].ot, want[i].ot) << what << " #" << i;
        EXPECT_EQ(got[i].hol, want[i].pairs) << what << " #" << i;
    }
}

} // namespace

// Both weeks hold 10 overtime hours, yet neither is returned: a week is listed for its holiday
// work, not for its overtime.
TEST_F(PremiumWeeks, NoWorkedRowsNoWeeks) {
    run("2026-06-29", "2026-07-12");
    EXPECT_TRUE(
        weeks(R"({"id": 1, "pay_frequency": "biweekly"})", R"({"employee_id": 7})", {50, 50})
            .empty());
}

// Without a split, a row's week comes from its distance to the period start: July 6 is 7 days
// after June 29, and 7 / 7 = 1 picks the second week. Weeks come out in date order even though the
// first row stored belongs to the second one, while pairs keep the order they were stored in.
TEST_F(PremiumWeeks, ThePayrollsOwnWeeksWithoutASplit) {
    run("2026-06-29", "2026-07-12"); // Monday to Sunday, two weeks
    worked("2026-07-06", 8, 2.0);    // the 8th day: week 2
    worked("2026-07-03", 8, 1.5);    // week 1
    worked("2026-06-25", 4, 1.5);    // before the period: week 1
    worked("2026-07-07", 2, 1.5);    // week 2 again, after the first row of it
    const char* inp = R"({"employee_id": 7})";
    expect_weeks(weeks(R"({"id": 1, "pay_frequency": "biweekly"})", inp, {44, 38.5}),
                 {{"2026-06-29", 4, {{8, 1.5}, {4, 1.5}}}, {"2026-07-06", 0, {{8, 2.0}, {2, 1.5}}}},
                 "biweekly");
    // A weekly payroll has a single week, so all four rows fall into it even where a date lies
    // more than 7 days after the start; its overtime is 52 - 40 = 12.
    expect_weeks(weeks(R"({"id": 1, "pay_frequency": "weekly"})", inp, {52}),
                 {{"2026-06-29", 12, {{8, 2.0}, {8, 1.5}, {4, 1.5}, {2, 1.5}}}}, "weekly");
    expect_weeks(weeks(R"({"id": 1, "pay_frequency": ""})", inp, {30}),
                 {{"2026-06-29", 0, {{8, 2.0}, {8, 1.5}, {4, 1.5}, {2, 1.5}}}}, "empty is weekly");
    // a split that is empty, unreadable or not an object is no split
    for (const char* split : {"", "{}", "{not json", "[1, 2]", "{\"2026-06-29\": NaN}"})
        expect_weeks(
            weeks(R"({"id": 1, "pay_frequency": "biweekly"})",
                  (std::string(R"({"employee_id": 7, "ot_weeks": )") +
                   nlohmann::json(split).dump() + "}")
                      .c_str(),
                  {44, 38.5}),
            {{"2026-06-29", 4, {{8, 1.5}, {4, 1.5}}}, {"2026-07-06", 0, {{8, 2.0}, {2, 1.5}}}},
            split);
}

// A semimonthly or monthly period is cut wherever a new workweek starts, and a piece is named by
// its first day inside the period: the first is 2026-07-01, not Monday, June 29. The hours line up
// with the pieces, so 45, 40 and 20 give 5, 0 and 0 hours of overtime. The middle piece has no
// holiday work and is left out.
TEST_F(PremiumWeeks, TwiceAMonthByTheWorkweekPieces) {
    run("2026-07-01", "2026-07-15"); // Wednesday to Wednesday
    worked("2026-07-03", 8, 1.5);    // Friday: piece 07-01..05 with Monday workweeks
    worked("2026-07-14", 4, 2.0);    // piece 07-13..15
    worked("2026-07-20", 2, 2.0);    // after the period: the last piece
    const char* inp = R"({"employee_id": 7})";
    expect_weeks(weeks(R"({"id": 1, "pay_frequency": "semimonthly", "workweek_start_day": 0})", inp,
                       {45, 40, 20}),
                 {{"2026-07-01", 5, {{8, 1.5}}}, {"2026-07-13", 0, {{4, 2.0}, {2, 2.0}}}},
                 "Monday workweeks");
    // no chosen start day: the workweek learned from the first finished payroll, a Thursday,
    // cuts the period at 07-02 and 07-09
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (30, 1, '2026-01-01', '2026-01-14', '2026-01-16', "
                  "'final', 'regular')");
    // January 1, 2026 is a Thursday, so the pieces are July 1 alone, July 2 to 8 and July 9 to 15.
    // July 3 falls in the second, with 44 - 40 = 4 overtime hours, and July 14 in the third, with
    // 50 - 40 = 10.
    expect_weeks(weeks(R"({"id": 1, "pay_frequency": "monthly"})", inp, {10, 44, 50}),
                 {{"2026-07-02", 4, {{8, 1.5}}}, {"2026-07-09", 10, {{4, 2.0}, {2, 2.0}}}},
                 "learned Thursday workweeks");
}

// Noon stands for the whole holiday when a workweek starts partway through a day. With a 13:00
// Monday start, noon on September 7 still belongs to the workweek begun August 31; with a 12:00
// start it is the first moment of the new one.
TEST_F(PremiumWeeks, WithASplitEachHolidayInTheWorkweekHoldingItsNoon) {
    run("2026-09-01", "2026-09-15");
    worked("2026-09-07", 8, 2.0); // Labor Day, a Monday
    // The split is stored as text, so it is a JSON string inside the JSON row and needs the
    // escaped quotes. It maps each workweek's start date to its overtime hours.
    const std::string inp =
        R"({"employee_id": 7, "ot_weeks": "{\"2026-08-31\": 6, \"2026-09-07\": 2.5}"})";
    struct Case {
        const char* start_time;
        const char* week;
        double ot;
    };
    for (const Case& c : {Case{"13:00", "2026-08-31", 6}, Case{"12:00", "2026-09-07", 2.5},
                          Case{"", "2026-09-07", 2.5}, Case{"12:01", "2026-08-31", 6}}) {
        const std::string company =
            std::string(R"({"id": 1, "pay_frequency": "semimonthly", "workweek_start_day": 0, )") +
            R"("workweek_start_time": ")" + c.start_time + R"(", "tz_name": "America/Chicago"})";
        // The zero hours show that the overtime comes from the split alone; worked out from hours
        // over 40 it would be 0 in each case.
        expect_weeks(weeks(company.c_str(), inp.c_str(), {0, 0, 0}), {{c.week, c.ot, {{8, 2.0}}}},
                     c.start_time);
    }
    // a workweek the split doesn't list has no overtime; a row outside the period keeps its own
    // workweek
    worked("2026-08-20", 4, 1.5);
    // The 60 hours would make 20 of overtime without the split, but the split decides. August 20
    // is a Thursday, so its row goes to the workweek of Monday, August 17, with 0 overtime.
    expect_weeks(weeks(R"({"id": 1, "workweek_start_day": 0})", inp.c_str(), {60}),
                 {{"2026-08-17", 0, {{4, 1.5}}}, {"2026-09-07", 2.5, {{8, 2.0}}}}, "outside");
}

// Finding a holiday's noon in a workweek takes the company's time zone, so an unknown one must
// stop the calculation with a UserError instead of placing the hours in a guessed workweek.
TEST_F(PremiumWeeks, AnUnknownTimeZoneStopsASplit) {
    run("2026-09-01", "2026-09-15");
    worked("2026-09-07", 8, 2.0);
    const char* company = R"({"id": 1, "tz_name": "Mars/Olympus"})";
    EXPECT_THROW(weeks(company, R"({"employee_id": 7, "ot_weeks": "{\"2026-09-07\": 1}"})", {50}),
                 tw::UserError);
    // without a split the time zone is never needed
    EXPECT_EQ(weeks(company, R"({"employee_id": 7})", {50}).size(), 1u);
}
