// Overtime in a workweek that mixes hours on a certified job with other work: without the
// worker's agreement made in advance, the regular rate is the weighted average of the week's
// straight-time pay over all its hours; with it, the overtime hours are paid at the rate of the
// work done in them.
#include <gtest/gtest.h>

#include <string>

#include "engine/run/compute.hpp"
#include "payroll_fixture.hpp"
#include "store/transaction.hpp"
#include "timekeeping/certified/hours.hpp"
#include "timekeeping/certified/overtime.hpp"
#include "timekeeping/certified/records.hpp"

namespace en = tw::engine;
namespace cp = tw::certpay;
using namespace payroll_test;

namespace {

// A weekly company with certified payroll on, its workweek from Sunday; Sam Wood, own rate
// 25.00, works 45 hours in the week Sunday 2026-03-08 to Saturday 2026-03-14, 30 of them on the
// job as Electrician (basic rate 38.50, no fringe benefits), the rest in the shop.
//
// Straight time: 30 x 38.50 + 15 x 25.00 = 1,155.00 + 375.00 = 1,530.00 for 45 hours.
// Weighted regular rate: 1,530.00 / 45 = 34.00; the 5 overtime hours are owed half of it on top,
// 5 x 0.5 x 34.00 = 85.00: 1,615.00 in all.
// The payroll pays 40 x 25.00 + 5 x 37.50 = 1,187.50, prevailing wage pay 30 x 13.50 = 405.00
// (1,592.50, the 5 overtime hours at 1.5 times the shop's 25.00); the weighted rate adds
// 5 x 0.5 x (34.00 - 25.00) = 22.50.
class MixedWeek : public PayrollDb {
protected:
    std::int64_t co = 0, sam = 0, run = 0, job = 0, elec = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"pay_frequency", "weekly"},
                      {"workweek_start_day", std::int64_t{6}},
                      {"feature_certified", std::int64_t{1}}});
        sam = employee(co, with(hourly("Sam", "Wood"), {{"hourly_rate", 25.0}}));
        run = payroll(co, {{"period_start", "2026-03-08"},
                           {"period_end", "2026-03-14"},
                           {"pay_date", "2026-03-20"}});
        input(run, sam, {{"hours_wk1", 45.0}, {"hours_wk2", 0.0}});
        job = cp::save_project(conn_, co, {{"name", "Main St Bridge"}, {"wage_det", "MI2026"}});
        elec = cp::save_class(conn_, job, "Electrician", "38.50", "0");
    }
    // The job's hours Monday to Friday, straight time and overtime a day.
    void job_days(const std::vector<std::pair<const char*, const char*>>& days) {
        tw::db::in_write_transaction(conn_, [&](tw::db::Transaction&) {
            const tw::db::Row company_row = *tw::db::get_company(conn_, co);
            const char* dates[] = {"2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12",
                                   "2026-03-13"};
            for (std::size_t i = 0; i < days.size(); ++i)
                cp::save_hours(conn_, company_row, job, sam, elec, tw::dates::parse_date(dates[i]),
                               days[i].first, days[i].second);
        });
    }
    tw::db::Row line() {
        en::compute_run(conn_, run);
        return *conn_.query_one("SELECT * FROM pay_lines WHERE run_id=? AND employee_id=?",
                                {run, sam});
    }
    std::string warnings(const tw::db::Row& l) {
        return nlohmann::ordered_json::parse(l.text("detail"))["warnings"].dump();
    }
};

TEST_F(MixedWeek, WithoutAnAgreementOvertimeIsOnTheWeightedRegularRate) {
    job_days({{"7.5", "0"}, {"7.5", "0"}, {"7.5", "0"}, {"7.5", "0"}});
    struct Case {
        const char* agreed;
        double gross, pw_pay;
        bool weighted;
    } cases[] = {
        {"", 1615.00, 405.00, true},
        // agreed on the Tuesday of the week: not before the week's work
        {"2026-03-10", 1615.00, 405.00, true},
        // agreed before the week: the 5 overtime hours fall in the shop at 1.5 x 25.00
        {"2026-03-01", 1592.50, 405.00, false},
        {"2026-03-08", 1592.50, 405.00, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agreed);
        exec("UPDATE employees SET cp_ot_agreed = ? WHERE id = ?", {c.agreed, sam});
        const tw::db::Row l = line();
        EXPECT_DOUBLE_EQ(l.real("gross"), c.gross);
        EXPECT_DOUBLE_EQ(l.real("pw_pay"), c.pw_pay);
        EXPECT_DOUBLE_EQ(l.real("ot_regrate_pay"), c.weighted ? 22.50 : 0.0);
        const std::string w = warnings(l);
        EXPECT_EQ(w.find("Overtime on the weighted regular rate: $22.50 extra") !=
                      std::string::npos,
                  c.weighted)
            << w;
        if (c.weighted) {
            EXPECT_NE(w.find("week of 2026-03-08: regular rate $34.0000 = $1,530.00 straight-time "
                             "pay / 45.00 hours, 5.00 overtime hours"),
                      std::string::npos)
                << w;
        }
    }
}

// Own rate 32.00, 42 hours in the week, all on the job: 32 as Electrician (38.50) Monday to
// Thursday and, on Friday, 8 straight-time and 2 overtime hours as Laborer (24.10, below the own
// rate, so paid 32.00). Straight time 32 x 38.50 + 10 x 32.00 = 1,552.00 for 42 hours: regular
// rate 36.952381, and the 2 overtime hours are owed 0.5 x (36.952381 - 32.00) x 2 = 4.952381 ->
// 4.95 beyond the payroll's 40 x 32.00 + 2 x 48.00 = 1,376.00 and prevailing wage pay
// 32 x 6.50 = 208.00: 1,588.95. The paycheck keeps the week's regular rate for the WH-347.
TEST_F(MixedWeek, ThePaycheckKeepsTheWeeksWeightedRegularRate) {
    exec("UPDATE employees SET hourly_rate = 32 WHERE id = ?", {sam});
    exec("UPDATE run_inputs SET hours_wk1 = 42 WHERE run_id = ?", {run});
    const std::int64_t laborer = cp::save_class(conn_, job, "Laborer", "24.10", "0");
    tw::db::in_write_transaction(conn_, [&](tw::db::Transaction&) {
        const tw::db::Row company_row = *tw::db::get_company(conn_, co);
        for (const char* day : {"2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12"})
            cp::save_hours(conn_, company_row, job, sam, elec, tw::dates::parse_date(day), "8",
                           "0");
        cp::save_hours(conn_, company_row, job, sam, laborer, tw::dates::parse_date("2026-03-13"),
                       "8", "2");
    });
    const tw::db::Row l = line();
    EXPECT_DOUBLE_EQ(l.real("pw_pay"), 208.00);
    EXPECT_DOUBLE_EQ(l.real("ot_regrate_pay"), 4.95);
    EXPECT_DOUBLE_EQ(l.real("gross"), 1588.95);
    const auto detail = nlohmann::ordered_json::parse(l.text("detail"));
    ASSERT_TRUE(detail.contains(cp::WEIGHTED_WEEKS)) << detail.dump();
    const auto& weeks = detail[cp::WEIGHTED_WEEKS];
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0]["week"], "2026-03-08");
    EXPECT_NEAR(weeks[0]["regular"].get<double>(), 1552.0 / 42.0, 1e-9);
    EXPECT_DOUBLE_EQ(weeks[0]["multiplier"].get<double>(), 1.5);

    // Agreed before the week, the overtime is paid at the rate of the work: nothing is kept.
    exec("UPDATE employees SET cp_ot_agreed = '2026-03-01' WHERE id = ?", {sam});
    EXPECT_FALSE(nlohmann::ordered_json::parse(line().text("detail")).contains(cp::WEIGHTED_WEEKS));
}

TEST_F(MixedWeek, OvertimeHoursOnTheJobAlreadyPayMoreThanTheWeightedRate) {
    // 25 straight-time and 5 overtime hours on the job: prevailing wage pay 25 x 13.50 +
    // 5 x 1.5 x 13.50 = 337.50 + 101.25 = 438.75, so the week pays 1,187.50 + 438.75 =
    // 1,626.25, more than the weighted 1,615.00: nothing is added
    job_days({{"7.5", "0"}, {"7.5", "0"}, {"7.5", "0"}, {"2.5", "5"}});
    const tw::db::Row l = line();
    EXPECT_DOUBLE_EQ(l.real("pw_pay"), 438.75);
    EXPECT_DOUBLE_EQ(l.real("gross"), 1626.25);
    EXPECT_DOUBLE_EQ(l.real("ot_regrate_pay"), 0.0);
}

TEST_F(MixedWeek, AWeekWithoutOvertimeOrWithoutJobHoursAddsNothing) {
    // 40 hours: no overtime, 30 x 13.50 prevailing wage pay on 40 x 25.00
    exec("UPDATE run_inputs SET hours_wk1 = 40 WHERE run_id = ?", {run});
    job_days({{"7.5", "0"}, {"7.5", "0"}, {"7.5", "0"}, {"7.5", "0"}});
    EXPECT_DOUBLE_EQ(line().real("gross"), 1405.00);
    // 45 hours, none on the job: 40 x 25.00 + 5 x 37.50
    exec("DELETE FROM cp_hours");
    exec("UPDATE run_inputs SET hours_wk1 = 45 WHERE run_id = ?", {run});
    EXPECT_DOUBLE_EQ(line().real("gross"), 1187.50);
}

TEST(OvertimeRule, TheAgreementCoversWeeksBeginningOnOrAfterIt) {
    EXPECT_FALSE(cp::rate_of_work_agreed("", "2026-03-08"));
    EXPECT_FALSE(cp::rate_of_work_agreed("2026-03-09", "2026-03-08"));
    EXPECT_TRUE(cp::rate_of_work_agreed("2026-03-08", "2026-03-08"));
    EXPECT_TRUE(cp::rate_of_work_agreed("2025-12-31", "2026-03-08"));
    // the weighted week of the worked figures, unrounded
    const cp::WeightedWeek w = cp::weighted_week(45, 5, {{30, 0, 38.50}}, 25.0, 1.5);
    EXPECT_DOUBLE_EQ(w.straight, 1530.0);
    EXPECT_DOUBLE_EQ(w.regular, 34.0);
    EXPECT_DOUBLE_EQ(w.extra, 22.5);
}

} // namespace
