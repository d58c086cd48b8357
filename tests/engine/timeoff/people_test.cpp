// People put on a draft after it was made: a new hire and a line put back get the paid holiday
// and the approved time off a line made with the payroll has, and a payroll finished meanwhile
// never takes anyone new.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/holidays.hpp"
#include "engine/timeoff/people.hpp"
#include "payroll_fixture.hpp"
#include "support/test_thread.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

// Presidents Day, Monday, February 16, 2026, a paid holiday in the draft of February 15 to 28,
// on which Ann works 8 hours a day; Bob, hired since, isn't on it yet.
class JoinDraft : public PayrollDb {
protected:
    std::int64_t co = 0, ann = 0, bob = 0, run = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        insert("company_holidays", {{"company_id", co}, {"hkey", "presidents"}, {"paid", 1}});
        ann = employee(co, with(hourly("Ann", "Able"), {{"scheduled_hours_day", 8.0}}));
        bob = employee(co, with(hourly("Bob", "Best"), {{"scheduled_hours_day", 8.0}}));
        run = payroll(co);
        input(run, ann);
        en::apply_holidays(conn_, co_row(), run, false);
    }
    tw::db::Row co_row() { return *tw::db::get_company(conn_, co); }
    double gross(std::int64_t emp) {
        en::compute_run(conn_, run);
        const auto r = conn_.query_one(
            "SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {run, emp});
        return r ? r->real("gross") : -1.0;
    }
};

// Bob's first paycheck: 80 hours at 20.00 = 1,600.00 and the holiday's 8 hours at 20.00 =
// 160.00: 1,760.00, as Ann's, whose line was made with the payroll.
TEST_F(JoinDraft, ANewHireGetsThePaidHolidayOfThePeriod) {
    const auto joined = en::join_draft(conn_, co_row(), run, {bob});
    EXPECT_TRUE(joined.added);
    EXPECT_EQ(joined.joined, (std::vector<std::int64_t>{bob}));
    exec("UPDATE run_inputs SET hours_wk1=40, hours_wk2=40 WHERE run_id=? AND employee_id=?",
         {run, bob});
    EXPECT_DOUBLE_EQ(gross(bob), 1760.00);
    EXPECT_DOUBLE_EQ(gross(ann), 1760.00);
}

// Ann left out when the holidays were worked out, then put back: 1,600.00 + 160.00 = 1,760.00.
TEST_F(JoinDraft, ALinePutBackGetsThePaidHolidayItWasLeftOutOf) {
    exec("UPDATE run_inputs SET include=0 WHERE run_id=?", {run});
    en::apply_holidays(conn_, co_row(), run, false);
    // The page's save ticks the line back on; the payroll then hands it over.
    exec("UPDATE run_inputs SET include=1 WHERE run_id=?", {run});
    en::join_draft(conn_, co_row(), run, {ann});
    EXPECT_DOUBLE_EQ(gross(ann), 1760.00);
    // Only the line put back moved: a second hand-over changes nothing.
    en::join_draft(conn_, co_row(), run, {ann});
    EXPECT_DOUBLE_EQ(gross(ann), 1760.00);
}

TEST_F(JoinDraft, ANewHireGetsTheApprovedTimeOffOfThePeriod) {
    const auto req = insert("time_off_requests", {{"company_id", co},
                                                  {"employee_id", bob},
                                                  {"kind", "vacation"},
                                                  {"start_date", "2026-02-18"},
                                                  {"end_date", "2026-02-18"},
                                                  {"amount", 8.0},
                                                  {"unit", "hours"},
                                                  {"status", "approved"}});
    const auto joined = en::join_draft(conn_, co_row(), run, {bob});
    ASSERT_EQ(joined.time_off.size(), 1u);
    EXPECT_EQ(joined.time_off[0].request.integer("id"), req);
    EXPECT_EQ(conn_
                  .query_one("SELECT vacation_hours FROM run_inputs WHERE run_id=? AND "
                             "employee_id=?",
                             {run, bob})
                  ->real("vacation_hours"),
              8.0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied WHERE run_id=?", {run}), 1);
}

TEST_F(JoinDraft, APayrollThatIsNoLongerADraftTakesNobody) {
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {run});
    EXPECT_FALSE(en::join_draft(conn_, co_row(), run, {bob}).added);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=?", {run}), 1);
}

// Hand-overs racing a finalize, each of another new hire, and one more once it is final: the
// payroll pays everyone it holds, and the last one is never put on it.
TEST_F(JoinDraft, AFinalizeRacingHandOversNeverLeavesALineUnpaid) {
    std::vector<std::int64_t> hires;
    for (int i = 0; i < 40; ++i)
        hires.push_back(employee(co, with(hourly("Hal", ("Hire" + std::to_string(i)).c_str()),
                                          {{"scheduled_hours_day", 8.0}})));
    const auto last = employee(co, with(hourly("Lou", "Last"), {{"scheduled_hours_day", 8.0}}));
    std::atomic<bool> finished{false};
    std::string finish_error;
    bool last_added = true;
    tw::testing::TestThread joining([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        const tw::db::Row company = *tw::db::get_company(mine, co);
        for (std::size_t i = 0; i < hires.size() && !finished; ++i)
            en::join_draft(mine, company, run, {hires[i]});
        while (!finished)
            std::this_thread::yield();
        last_added = en::join_draft(mine, company, run, {last}).added;
        mine.close();
    });
    tw::testing::TestThread finishing([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        try {
            en::finalize_run(mine, run);
        } catch (const std::exception& e) {
            finish_error = e.what();
        }
        finished = true;
        mine.close();
    });
    finishing.join();
    joining.join();
    EXPECT_EQ(finish_error, "");
    EXPECT_FALSE(last_added);
    EXPECT_EQ(
        count("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=? AND employee_id=?", {run, last}),
        0);
    // A line on the finished payroll is one it paid.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM run_inputs ri WHERE ri.run_id=? AND NOT EXISTS "
                    "(SELECT 1 FROM pay_lines pl WHERE pl.run_id=ri.run_id AND "
                    "pl.employee_id=ri.employee_id)",
                    {run}),
              0);
}

} // namespace
