// A payroll finalized while a restore runs is never lost: either it waits and lands in the restored
// data, or it was done before and is in the safety backup; never in neither.
#include "live_fixture.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "engine/run/finalize.hpp"
#include "web/restore_gate.hpp"

namespace tw::testing_backup {
namespace {

namespace gate = web::restore_gate;

class RestoreRace : public Live {
protected:
    std::int64_t run = 0;
    std::string draft_backup;

    void SetUp() override {
        Live::SetUp();
        auto c = db::connect(live_);
        c.execute("INSERT INTO companies (name) VALUES ('Acme')");
        const std::int64_t co = c.last_insert_rowid();
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-03-01', '2026-03-14', '2026-03-20', 'draft')",
                  {co});
        run = c.last_insert_rowid();
        c.commit();
        c.close();
        draft_backup = backup::build(live_).bytes;
    }
    void TearDown() override {
        gate::testing::waits(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        Live::TearDown();
    }

    std::string live_status() {
        auto c = db::connect(live_);
        return c.query_one("SELECT status FROM payroll_runs WHERE id = ?", {run})->text("status");
    }
    std::string safety_status(const std::string& path) {
        return query_backup(testing::read_file(path),
                            "SELECT status FROM payroll_runs WHERE id = " + std::to_string(run));
    }
    void reset_to_draft() {
        auto c = db::connect(live_);
        c.execute("UPDATE payroll_runs SET status = 'draft', finalized_at = NULL WHERE id = ?",
                  {run});
        c.commit();
    }
    void finalize(bool as_a_request) {
        std::optional<gate::Shared> held;
        if (as_a_request)
            held.emplace();
        auto c = db::connect(live_);
        engine::finalize_run(c, run);
    }
    // The restore of the draft's backup, held at the barrier once its backup is staged until
    // `go` is set; answers its safety file.
    std::string restore_held(std::atomic<bool>& staged, std::atomic<bool>& go) {
        backup::testing::on_restore_step([&](std::string_view step) {
            if (step != "staged")
                return;
            staged = true;
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        const auto r = backup::restore(live_, draft_backup, std::nullopt, std::nullopt,
                                       std::nullopt, gate::exclusive);
        backup::testing::on_restore_step(nullptr);
        return r.safety_file;
    }
};

// The finalize starts while the restore waits at its barrier inside staging, once as a request
// (waiting at the restore gate) and once as bare work of the engine (waiting at the file's writer
// gate): it lands after the restore, in the restored data.
TEST_F(RestoreRace, AFinalizeDuringTheRestoreLandsAfterIt) {
    for (bool as_a_request : {true, false}) {
        SCOPED_TRACE(as_a_request ? "as a request" : "as the engine's own work");
        reset_to_draft();
        std::atomic<bool> staged{false}, go{false}, finalized{false};
        auto restoring = std::async(std::launch::async, [&] { return restore_held(staged, go); });
        while (!staged)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto finalizing = std::async(std::launch::async, [&] {
            finalize(as_a_request);
            finalized = true;
        });
        // It waits for as long as the restore is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(finalized);
        go = true;
        const std::string safety = restoring.get();
        ASSERT_NO_THROW(finalizing.get());
        EXPECT_EQ(live_status(), "final");
        EXPECT_EQ(safety_status(safety), "draft");
    }
}

// A finalize done before the restore took the gate is in the safety backup (and the restored
// data, the draft's backup, doesn't have it): still not lost.
TEST_F(RestoreRace, AFinalizeBeforeTheRestoreIsInTheSafetyBackup) {
    std::atomic<bool> staged{false}, go{true};
    finalize(true);
    const std::string safety = restore_held(staged, go);
    EXPECT_EQ(live_status(), "draft");
    EXPECT_EQ(safety_status(safety), "final");
}

// Both at once, started at random moments from each other, many times: the payroll is final
// exactly once, in the restored data or in the safety backup.
TEST_F(RestoreRace, AtAnyMomentThePayrollIsFinalInExactlyOnePlace) {
    std::mt19937 pick(20261231);
    std::uniform_int_distribution<int> delay(0, 40);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        reset_to_draft();
        std::atomic<bool> staged{false}, go{true};
        const int wait_restore = delay(pick), wait_finalize = delay(pick);
        auto restoring = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_restore));
            return restore_held(staged, go);
        });
        auto finalizing = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_finalize));
            finalize(true);
        });
        const std::string safety = restoring.get();
        ASSERT_NO_THROW(finalizing.get());
        const bool in_live = live_status() == "final";
        const bool in_safety = safety_status(safety) == "final";
        EXPECT_NE(in_live, in_safety) << "live " << in_live << ", safety " << in_safety;
    }
}

// A second restore waits for the first; one that would wait past the bound is told so, and so
// is a request.
TEST_F(RestoreRace, OneRestoreAtATime) {
    gate::testing::waits(std::chrono::milliseconds(200), std::chrono::milliseconds(0));
    std::atomic<bool> staged{false}, go{false};
    auto first = std::async(std::launch::async, [&] { return restore_held(staged, go); });
    while (!staged)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(gate::testing::held_alone());
    auto second = std::async(std::launch::async, [&] {
        gate::exclusive([] { ADD_FAILURE() << "a second restore ran during the first"; });
    });
    try {
        second.get();
        ADD_FAILURE() << "the second restore did not wait";
    } catch (const gate::RestoreRunning& e) {
        EXPECT_STREQ(e.what(), "A restore is running; try again in a minute.");
    }
    EXPECT_THROW(gate::Shared{}, gate::RestoreRunning);
    go = true;
    first.get();
    EXPECT_FALSE(gate::testing::held_alone());
    EXPECT_EQ(gate::testing::shared_holders(), 0);
    EXPECT_NO_THROW(gate::Shared{});
}

} // namespace
} // namespace tw::testing_backup
