// The restore gate in the frame: every request but a static file holds its shared side to the
// end, so a restore waits for the requests under way and new requests wait for the restore, or
// are told "A restore is running; try again in a minute." when the wait runs out.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/pages.hpp"
#include "web/restore_gate.hpp"

using namespace tw;
using tw::testing_frame::Browser;
using tw::testing_frame::Frame;
namespace gate = tw::web::restore_gate;

namespace {

const std::string RUNNING = "A restore is running; try again in a minute.";

// Waits for the flag, a minute at most: on a busy machine a test's steps between the restore
// taking the gate and its letting go may take many seconds, and the restore must hold it until
// told; the bound only keeps a broken test from hanging.
void wait_until(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!flag && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A restore holding the gate until `go`, on a thread of its own.
std::future<void> restore_holding(std::atomic<bool>& holding, std::atomic<bool>& go) {
    return std::async(std::launch::async, [&] {
        gate::exclusive([&] {
            holding = true;
            wait_until(go);
        });
    });
}

class RestoreGate : public ::testing::Test {
protected:
    void TearDown() override {
        gate::testing::waits(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        EXPECT_EQ(gate::testing::shared_holders(), 0);
        EXPECT_FALSE(gate::testing::held_alone());
    }
};

TEST_F(RestoreGate, ARequestThatWaitsTooLongIsToldARestoreIsRunning) {
    Frame f;
    Browser b = f.signed_in();
    b.get("/"); // the page makes the form token
    gate::testing::waits(std::chrono::milliseconds(150), std::chrono::milliseconds(0));
    std::atomic<bool> holding{false}, go{false};
    auto restore = restore_holding(holding, go);
    wait_until(holding);

    auto page = b.get("/companies");
    EXPECT_EQ(page.status, 503);
    EXPECT_NE(page.body.find(RUNNING), std::string::npos);
    EXPECT_EQ(page.header("Retry-After"), "60");

    auto posted = b.post("/companies", "x=1", {{"Referer", "http://127.0.0.1:5000/form"}});
    EXPECT_EQ(posted.status, 302);
    EXPECT_EQ(posted.location(), "http://127.0.0.1:5000/form");
    EXPECT_EQ(f.flashes(b), (std::vector<std::pair<std::string, std::string>>{{"error", RUNNING}}));
    // Without a page to go back to, the Dashboard.
    auto bare = b.post("/companies", "x=1");
    EXPECT_EQ(bare.status, 302);
    EXPECT_EQ(bare.location(), "/");
    EXPECT_EQ(f.flashes(b).size(), 1u);
    // No connection was opened for them.
    EXPECT_EQ(f.store->opened.load(), f.store->closed.load());
    // A static file uses no data and is served as ever.
    EXPECT_EQ(b.get("/static/app.css").status, 200);

    go = true;
    restore.get();
    EXPECT_EQ(b.get("/companies").status, 200);
}

// Within the wait, a request simply goes on after the restore.
TEST_F(RestoreGate, ARequestWaitsForARestoreThatEndsInTime) {
    Frame f;
    Browser b = f.signed_in();
    std::atomic<bool> holding{false}, go{false};
    auto restore = restore_holding(holding, go);
    wait_until(holding);
    auto asked = std::async(std::launch::async, [&] { return b.get("/companies").status; });
    EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    go = true;
    restore.get();
    EXPECT_EQ(asked.get(), 200);
}

// A restore waits for the request under way to end, and no new request starts meanwhile.
TEST_F(RestoreGate, ARestoreWaitsForTheRequestsUnderWay) {
    Frame f;
    std::atomic<bool> inside{false}, leave{false}, restored{false};
    web::Blueprint bp("probe");
    bp.route("/long", {"GET"}, "long", [&](web::Request&) {
        inside = true;
        wait_until(leave);
        EXPECT_FALSE(restored);
        return web::Response();
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    Browser other = f.signed_in();
    auto under_way = std::async(std::launch::async, [&] { return b.get("/long").status; });
    wait_until(inside);
    auto restore =
        std::async(std::launch::async, [&] { gate::exclusive([&] { restored = true; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(restored);
    // A request that comes now waits behind the restore, not beside the long one.
    std::atomic<bool> newcomer_done{false};
    auto newcomer = std::async(std::launch::async, [&] {
        const int status = other.get("/companies").status;
        newcomer_done = true;
        EXPECT_TRUE(restored);
        return status;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(newcomer_done);
    leave = true;
    EXPECT_EQ(under_way.get(), 200);
    restore.get();
    EXPECT_TRUE(restored);
    EXPECT_EQ(newcomer.get(), 200);
}

// The restore page's own request holds the shared side: its restore sets it aside, holds the gate
// alone and gives it back; a restore that waits too long for the others is told so.
TEST_F(RestoreGate, TheRestorePagesOwnRequestRunsTheRestore) {
    Frame f;
    bool alone = false;
    int holders_after = -1;
    web::Blueprint bp("backup");
    bp.route("/restore", {"POST"}, "restore_confirm", [&](web::Request&) {
        gate::exclusive([&] { alone = gate::testing::held_alone(); });
        holders_after = gate::testing::shared_holders();
        return web::Response();
    });
    std::atomic<bool> inside{false}, leave{false};
    bp.route("/long", {"GET"}, "long", [&](web::Request&) {
        inside = true;
        wait_until(leave);
        return web::Response();
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    b.get("/");
    EXPECT_EQ(b.post("/restore").status, 200);
    EXPECT_TRUE(alone);
    EXPECT_EQ(holders_after, 1);

    gate::testing::waits(std::chrono::milliseconds(0), std::chrono::milliseconds(150));
    Browser other = f.signed_in();
    auto under_way = std::async(std::launch::async, [&] { return other.get("/long").status; });
    wait_until(inside);
    try {
        gate::exclusive([] { ADD_FAILURE() << "restored beside a request"; });
        ADD_FAILURE() << "the restore did not wait";
    } catch (const backup::BackupError& e) {
        EXPECT_EQ(std::string(e.what()), backup::BUSY_RESTORE);
    }
    leave = true;
    EXPECT_EQ(under_way.get(), 200);
}

// A restore asked for from the page while another takes the gate is told one is running, and its
// request goes on only once the running one is over.
TEST_F(RestoreGate, ASecondRestoreFromThePageIsToldOneIsRunning) {
    Frame f;
    bool ran = false;
    std::atomic<bool> inside{false}, other_waits{false};
    web::Blueprint bp("backup");
    bp.route("/restore", {"POST"}, "restore_confirm", [&](web::Request&) {
        inside = true;
        wait_until(other_waits);
        gate::exclusive([&] { ran = true; });
        return web::Response();
    });
    f.app->register_blueprint(bp);
    Browser b = f.signed_in();
    b.get("/");
    gate::testing::waits(std::chrono::milliseconds(150), std::chrono::milliseconds(0));
    std::atomic<bool> answered{false};
    auto second = std::async(std::launch::async, [&] {
        auto r = b.post("/restore", "x=1", {{"Referer", "http://127.0.0.1:5000/restore"}});
        answered = true;
        return r;
    });
    wait_until(inside);
    // The other restore takes the gate and waits for this request, which then asks for its own.
    std::atomic<bool> holding{false}, go{false};
    auto first = restore_holding(holding, go);
    for (int i = 0; i < 5000 && !gate::testing::held_alone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other_waits = true;
    wait_until(holding);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(answered);
    go = true;
    first.get();
    const auto r = second.get();
    EXPECT_FALSE(ran);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "http://127.0.0.1:5000/restore");
    EXPECT_EQ(f.flashes(b), (std::vector<std::pair<std::string, std::string>>{{"error", RUNNING}}));
}

} // namespace
