// The queue of one file's writers: served in the order they came, a writer that stops waiting
// is skipped, and a thread already holding the gate is never made to wait for itself.
#include "store/write_gate.hpp"

#include "store/db.hpp"
#include "support/test_thread.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using namespace tw;
using namespace std::chrono_literals;

namespace {

// Tests the writers' queue with real threads: the test's own thread takes the gate first, so that
// the others have to line up behind it. This helper polls until the queue has the given length,
// which fixes the order of arrival without relying on guessed pauses. It has no time limit, so a
// length that is never reached hangs the test.
void wait_for_queue(db::WriteGate& gate, std::size_t n) {
    while (gate.waiting() != n)
        std::this_thread::sleep_for(1ms);
}

} // namespace

TEST(WriteGate, WritersPassInTheOrderTheyCame) {
    db::WriteGate gate;
    ASSERT_TRUE(gate.enter(1s));
    std::mutex m;
    std::vector<int> order;
    std::vector<tw::testing::TestThread> writers;
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            ASSERT_TRUE(gate.enter(60s));
            {
                std::lock_guard lock(m);
                order.push_back(i);
            }
            gate.leave();
        });
        // The next writer starts only once this one is queued: the count is 1 after writer 0 and 8
        // after writer 7. Started together, they could arrive in any order.
        wait_for_queue(gate, static_cast<std::size_t>(i) + 1);
    }
    gate.leave();
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(WriteGate, AWriterThatStopsWaitingIsToldAndSkipped) {
    db::WriteGate gate;
    ASSERT_TRUE(gate.enter(1s));
    std::string told;
    tw::testing::TestThread quitter([&] {
        try {
            gate.enter(200ms);
        } catch (const db::DatabaseError& e) {
            // Giving up must raise the busy error, which callers can recognise through is_busy.
            told = db::is_busy(e) ? e.what() : "not busy";
        }
    });
    wait_for_queue(gate, 1);
    bool passed = false;
    tw::testing::TestThread patient([&] {
        passed = gate.enter(60s);
        gate.leave();
    });
    wait_for_queue(gate, 2);
    quitter.join();
    EXPECT_EQ(told, db::BUSY_MESSAGE);
    // A writer that gives up leaves the queue at once, so the count falls from 2 to 1 before the
    // gate is free.
    EXPECT_EQ(gate.waiting(), 1u);
    gate.leave(); // the quitter's turn is skipped: the patient writer passes
    patient.join();
    EXPECT_TRUE(passed);
    EXPECT_EQ(gate.waiting(), 0u);
    EXPECT_TRUE(gate.enter(1s));
    gate.leave();
}

TEST(WriteGate, TheThreadHoldingItIsNotMadeToWaitForItself) {
    db::WriteGate gate;
    ASSERT_TRUE(gate.enter(1s));
    const auto start = std::chrono::steady_clock::now();
    // A second enter by the holder returns false instead of queueing; only the first one is
    // matched by a leave. The 5 seconds allowed are far below the 60 it could have waited.
    EXPECT_FALSE(gate.enter(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Another thread still waits for it.
    bool refused = false;
    tw::testing::TestThread other([&] {
        try {
            gate.enter(100ms);
        } catch (const db::DatabaseError&) {
            refused = true;
        }
    });
    other.join();
    EXPECT_TRUE(refused);
    gate.leave();
}

TEST(WriteGate, OneGatePerFileWhateverItsName) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("tw-gate-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "payroll.db", other = dir / "other.db", link = dir / "link.db";
    std::ofstream(file) << "x";
    std::ofstream(other) << "y";
    std::filesystem::create_symlink(file, link);
    auto a = db::gate_for(file.string());
    ASSERT_TRUE(a);
    // The pointers are compared: a link or another spelling must lead to the very same gate, or
    // writers of one file would queue separately and not hold each other back.
    EXPECT_EQ(db::gate_for(link.string()), a);
    EXPECT_EQ(db::gate_for((dir / "." / "payroll.db").string()), a);
    EXPECT_NE(db::gate_for(other.string()), a);
    // These names stand for no shared file, so there is no gate to pass.
    EXPECT_EQ(db::gate_for(":memory:"), nullptr);
    EXPECT_EQ(db::gate_for(""), nullptr);
    a.reset();
    std::filesystem::remove_all(dir);
}
