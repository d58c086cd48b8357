// Time off against a payroll being finalized and against a cancel, each from a window of its own:
// an approval, a call-in and clearing Timesheet days that meet a finalize either go into the
// payroll or are refused, never paid by no payroll; an approval overtaken by a cancel says so
// and tells nobody "approved".
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "engine/run/finalize.hpp"
#include "engine/timeoff/balance.hpp"
#include "engine/timeoff/callins.hpp"
#include "engine/timeoff/decide.hpp"
#include "requests_fixture.hpp"
#include "store/transaction.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace {

using namespace timeoff_test;
namespace to = tw::timeoff;

class TimeOffRaces : public TimeOffDb {
protected:
    std::int64_t run = 0;
    std::vector<std::int64_t> mailed;
    to::Notifier notifier = [this](tw::db::Connection&, const Row&, std::int64_t rid) {
        mailed.push_back(rid);
        return std::string(" Mailed.");
    };

    void SetUp() override {
        TimeOffDb::SetUp();
        // Vacation nobody tracks, which the payroll pays with the balance let go negative: no
        // balance decides an approval here.
        exec("UPDATE employees SET vac_method = 'none' WHERE id = ?", {ann});
        exec("UPDATE companies SET vac_allow_negative = 1 WHERE id = ?", {co});
        run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann});
    }
    void TearDown() override {
        to::testing::after_approval_commit = nullptr;
        TimeOffDb::TearDown();
    }

    // The answer of `work` as a page shows it: its sentence, or "refused: " and the refusal.
    static std::string answer(const std::function<std::string()>& work) {
        try {
            return work();
        } catch (const tw::UserError& e) {
            return std::string("refused: ") + e.what();
        }
    }

    // Finalizes the draft while `racing` runs on a connection of its own, started once the
    // finalize has claimed and figured the payroll; answers what `racing` answered. It is given
    // a moment to finish there: a finalize that holds the write lock throughout makes it wait
    // for the end instead, and either way it runs inside the finalize's span.
    std::string during_finalize(const std::function<std::string(tw::db::Connection&)>& racing) {
        std::promise<std::string> said;
        std::future<std::string> got = said.get_future();
        tw::testing::TestThread other;
        tw::engine::finalize_run(conn_, run, false, [&](tw::db::Connection&) {
            // The promise goes with the thread: should its work throw, the answer is a broken
            // promise instead of a wait without end.
            other = tw::testing::TestThread([&, said = std::move(said)]() mutable {
                auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
                said.set_value(answer([&] { return racing(mine); }));
                mine.close();
            });
            got.wait_for(std::chrono::milliseconds(300));
        });
        other.join();
        return got.get();
    }

    std::int64_t applied_to(std::int64_t rid, std::int64_t run_id) {
        return count("SELECT COUNT(*) AS n FROM time_off_applied WHERE request_id = ? AND "
                     "run_id = ?",
                     {rid, run_id});
    }
    std::string run_status() {
        return conn_.query_one("SELECT status FROM payroll_runs WHERE id = ?", {run})
            ->text("status");
    }
};

TEST_F(TimeOffRaces, TimeOffMeetingAFinalizeIsPaidByItOrRefusedNeverLeftInNoPayroll) {
    const std::string paid = "already paid in a finalized payroll";
    struct Case {
        const char* what;
        // Sets the case up on the test's connection and answers the record it follows.
        std::function<std::int64_t()> setup;
        std::function<std::string(tw::db::Connection&, std::int64_t)> racing;
        // The time off's hours on the finished payroll's line when the racing step went first.
        const char* column;
        // The week of the case's own draft: each finalize needs a period no finished payroll has.
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {"approving a waiting request",
         [&] { return request(ann, "vacation", "2026-11-17", "2026-11-17", 8); },
         [&](tw::db::Connection& c, std::int64_t rid) {
             return to::decide(c, *tw::db::get_company(c, co), rid, "approve", {}, owner, notifier);
         },
         "vacation_hours", "2026-11-16", "2026-11-22"},
        {"recording a call-in", [&] { return std::int64_t{0}; },
         [&](tw::db::Connection& c, std::int64_t) {
             const auto rec = to::save_callins(c, *tw::db::get_company(c, co),
                                               {{"ci_employee", std::to_string(ann)},
                                                {"ci_kind", "vacation"},
                                                {"day_2026-12-01", "8"}},
                                               owner);
             return rec.messages.front();
         },
         "vacation_hours", "2026-11-30", "2026-12-06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM time_off_requests");
        exec("DELETE FROM payroll_runs WHERE status = 'draft'");
        run = draft(c.start, c.end, c.end, {ann});
        const std::string busy = "refused: Payroll #" + std::to_string(run) +
                                 " is being finalized right now and pays these days, so they "
                                 "can't be ";
        mailed.clear();
        const std::int64_t given = c.setup();
        const std::string got =
            during_finalize([&](tw::db::Connection& mine) { return c.racing(mine, given); });
        ASSERT_EQ(run_status(), "final") << got;
        const auto records = rows("SELECT id, status FROM time_off_requests ORDER BY id");
        const bool refused = got.rfind("refused: ", 0) == 0;
        if (refused) {
            // Nothing of it stands approved: the request still waits, no call-in was recorded.
            EXPECT_TRUE(got.rfind(busy, 0) == 0 || got.find(paid) != std::string::npos) << got;
            for (const auto& r : records)
                EXPECT_EQ(r.text("status"), "pending") << got;
            EXPECT_TRUE(mailed.empty());
            EXPECT_DOUBLE_EQ(line(run, ann, c.column), 0);
        } else {
            // It went first: the finished payroll holds and paid it.
            ASSERT_EQ(records.size(), 1u) << got;
            EXPECT_EQ(records[0].text("status"), "approved");
            EXPECT_EQ(applied_to(records[0].integer("id"), run), 1) << got;
            EXPECT_DOUBLE_EQ(line(run, ann, c.column), 8) << got;
        }
        // Either way nothing approved is held for ever.
        EXPECT_EQ(to::committed(conn_, ann, "vacation"), refused ? 8.0 * (given != 0) : 0.0);
    }
}

TEST_F(TimeOffRaces, ClearingTimesheetDaysOfAPayrollBeingFinalizedIsRefusedAndTheyStay) {
    for (const char* d : {"2026-11-16", "2026-11-17", "2026-11-18"})
        insert("timesheet_days",
               {{"company_id", co}, {"employee_id", ann}, {"work_date", d}, {"worked", 8.0}});
    const std::string got = during_finalize([&](tw::db::Connection& mine) {
        tw::db::Transaction tx(mine);
        const int removed = tw::timesheet::clear(mine, *tw::db::get_company(mine, co), owner, ann,
                                                 tw::dates::parse_date("2026-11-16"),
                                                 tw::dates::parse_date("2026-11-22"));
        tx.commit();
        return "Cleared " + std::to_string(removed) + ".";
    });
    ASSERT_EQ(run_status(), "final");
    // Refused while it was being finalized, or passed over as paid once it was final.
    EXPECT_TRUE(got == "Cleared 0." ||
                got == "refused: Payroll #" + std::to_string(run) +
                           " is being finalized right now, so Ann Able's hours for "
                           "Mon 11/16/2026 can't be changed. Try again in a moment.")
        << got;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM timesheet_days WHERE employee_id = ?", {ann}), 3);
}

TEST_F(TimeOffRaces, AnApprovalOvertakenByACancelSaysSoAndTellsNobody) {
    const auto id = request(ann, "vacation", "2026-11-17", "2026-11-17", 8);
    std::string cancelled;
    // The cancel comes from another window the moment the approval has committed.
    to::testing::after_approval_commit = [&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        cancelled = answer([&] {
            return to::decide(mine, *tw::db::get_company(mine, co), id, "cancel", {}, owner);
        });
        mine.close();
    };
    const std::string got =
        answer([&] { return to::decide(conn_, co_row(), id, "approve", {}, owner, notifier); });
    EXPECT_EQ(cancelled, "Cancelled.");
    EXPECT_EQ(got, "Approved. Added to the draft payroll for 2026-11-27. Then it was cancelled "
                   "before the employee was told, so it is in no payroll and nobody was "
                   "e-mailed.");
    EXPECT_TRUE(mailed.empty());
    EXPECT_EQ(req(id).text("status"), "cancelled");
    EXPECT_EQ(applied_to(id, run), 0);
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 0);

    // A cancel that comes before the approval's write lock: the approval was shown a waiting
    // request and is told it was cancelled meanwhile.
    to::testing::after_approval_commit = nullptr;
    const auto two = request(ann, "vacation", "2026-11-18", "2026-11-18", 8);
    auto blocker = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    tw::db::Transaction holding(blocker);
    holding.execute("UPDATE time_off_requests SET status = 'cancelled' WHERE id = ?", {two});
    std::promise<void> read;
    auto was_read = read.get_future();
    std::string second;
    // The promise goes with the thread: should its work throw, the wait below ends at once.
    tw::testing::TestThread approving([&, read = std::move(read)]() mutable {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        second = answer([&] {
            // What the page showed: the request waiting, read before the cancel commits.
            EXPECT_EQ(to::get(mine, co, two)->text("status"), "pending");
            read.set_value();
            return to::decide(mine, *tw::db::get_company(mine, co), two, "approve", {}, owner,
                              notifier);
        });
        mine.close();
    });
    was_read.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holding.commit();
    blocker.close();
    approving.join();
    EXPECT_EQ(second, "refused: This request was cancelled meanwhile, so it was not approved.");
    EXPECT_TRUE(mailed.empty());
    EXPECT_EQ(req(two).text("status"), "cancelled");
}

} // namespace
