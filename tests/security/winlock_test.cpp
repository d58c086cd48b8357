/*
 * Tests the desktop-lock and sleep watcher at three levels. Watcher::check is polled against a
 * clock and probe that are plain local variables, so no case waits for real time. lock_now then
 * runs against a whole app built by Frame, with browsers signed in first, and is judged by its
 * return value, its log text, the sign-ins left and what those browsers get next. Last, start is
 * called for real, to see when a watcher runs and what its thread is called.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "office/network.hpp"
#include "support/pages.hpp"
#include "web/security.hpp"
#include "web/winlock.hpp"

using namespace tw;
using tw::testing_frame::Browser;
using tw::testing_frame::Frame;

namespace {

// What standard output (the program's log) received while the object lived.
class LogCapture {
public:
    // rdbuf(x) installs x and returns the buffer it replaces, so one call both redirects and
    // remembers. It relies on buf_ being declared before old_: members are built in declaration
    // order, and the stream must exist before std::cout points at it.
    LogCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
    // The destructor body runs before buf_ is destroyed, so std::cout never points at a dead
    // buffer, even when a failed ASSERT leaves the test early.
    ~LogCapture() { std::cout.rdbuf(old_); }
    std::string text() const { return buf_.str(); }

private:
    std::ostringstream buf_;
    std::streambuf* old_;
};

// Puts a published network state in the app. Together with a remote sign-in it gives the one
// setting in which a desktop lock leaves the data open.
void network_on(Frame& f) {
    auto st = std::make_shared<web::NetworkState>();
    st->publish({true, 5443, {"office-pc", "192.168.1.10"}, ""});
    f.app->extensions.network.set(st);
}

// The address, scheme and host are set before the first request, so the sign-in itself is made as
// from another computer. The host is the name that network_on publishes.
Browser remote_signed_in(Frame& f) {
    Browser b = f.browser();
    b.remote = "192.168.1.20";
    b.https = true;
    b.host = "office-pc";
    b.get("/login");
    b.post("/login", "user=clerk&role=payroll");
    return b;
}

} // namespace

// Each case is a run of polls against a fake clock and probe, starting at time 1000 with the
// default 2-second interval; a probe answer of -1 means the probe fails.
TEST(WinlockWatcher, PollsDecideWhenToLock) {
    // One step: the fake time, the probe's answer (1 locked, 0 not, -1 failing) and the reason
    // check must return, empty when nothing is to be locked.
    struct Poll {
        double at;
        int probe;
        std::optional<std::string> reason;
    };
    struct Case {
        const char* what;
        std::vector<Poll> polls;
        double every = 2.0;
    };
    const auto W = winlock::WINDOWS_LOCKED, S = winlock::ASLEEP;
    // The late-poll cases fit an allowance of the interval plus 30 seconds, measured from the
    // previous poll. At 2 seconds, 1064 to 1097 is 33, over 32, so a sleep; at 60 seconds, 1000 to
    // 1090 is just allowed and 1090 to 1180.5 is not. When a new lock and a long gap meet in one
    // poll, the lock is the reason given.
    const std::vector<Case> cases = {
        {"not locked, polls on time: nothing", {{1002, 0, {}}, {1004, 0, {}}, {1006, 0, {}}}},
        {"a desktop lock locks once while it stays locked, unlocking does nothing",
         {{1002, 1, W}, {1004, 1, {}}, {1006, 1, {}}, {1008, 0, {}}, {1010, 0, {}}, {1012, 1, W}}},
        {"locked for an hour: only the first poll locks",
         [&] {
             std::vector<Poll> hour{{1002, 1, W}};
             // Runs from 1004 to 4602 inclusive, which is 1800 further locked polls that must all
             // stay silent.
             for (double t = 1004; t <= 1002 + 3600; t += 2)
                 hour.push_back({t, 1, {}});
             return hour;
         }()},
        {"a poll 32 seconds late is a busy computer, 33 is a sleep",
         {{1032, 0, {}}, {1064, 0, {}}, {1097, 0, S}}},
        {"ten minutes asleep while unlocked", {{1002, 0, {}}, {1602, 0, S}, {1604, 0, {}}}},
        {"asleep while locked and waking still locked", {{1002, 1, W}, {1602, 1, S}}},
        {"waking to a desktop locked meanwhile reports the lock", {{1602, 1, W}}},
        {"a probe that always fails never reports a lock, but sleep still locks",
         {{1002, -1, {}}, {1004, -1, {}}, {1604, -1, S}}},
        {"a failing probe counts as unlocked, so the next lock is seen",
         {{1002, 1, W}, {1004, -1, {}}, {1006, 1, W}}},
        {"a clock set back is no sleep", {{900, 0, {}}, {902, 0, {}}}},
        {"the allowance grows with the interval", {{1090, 0, {}}, {1180.5, 0, S}}, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The watcher's lambdas capture these by reference, so changing them between polls changes
        // what it sees next.
        double now = 1000;
        int answer = 0;
        std::vector<std::string> locks;
        winlock::Watcher w([&](const std::string& why) { locks.push_back(why); },
                           [&] {
                               // check has to absorb this exception: one that escaped would fail
                               // the test instead of giving a poll result.
                               if (answer < 0)
                                   throw std::runtime_error("no desktop");
                               return answer == 1;
                           },
                           [&] { return now; }, std::chrono::duration<double>(c.every));
        // The clock is read on construction, so the first poll already has a time to measure its
        // gap from.
        EXPECT_EQ(w.last, 1000);
        EXPECT_FALSE(w.was_locked);
        std::vector<std::string> expected;
        for (const auto& p : c.polls) {
            now = p.at;
            answer = p.probe;
            EXPECT_EQ(w.check(), p.reason) << "poll at " << p.at;
            // last follows the clock backwards too. In the case going 1000, 900, 902 the final gap
            // is therefore 2 seconds, not a negative one.
            EXPECT_EQ(w.last, p.at);
            if (p.reason)
                expected.push_back(*p.reason);
        }
        // The callback must run once for each reason returned, in the same order, and not for
        // silent polls.
        EXPECT_EQ(locks, expected);
    }
}

TEST(WinlockLockNow, NothingUnlockedIsANoOp) {
    Frame f;
    int staged = 0;
    f.app->services.clear_staged_imports = [&] { ++staged; };
    // Taken before the calls, to show that a lock with nothing to lock leaves the session
    // generation alone.
    const std::string gen = security::state(*f.app)->session_gen();
    LogCapture log;
    EXPECT_FALSE(winlock::lock_now(*f.app, winlock::WINDOWS_LOCKED));
    EXPECT_FALSE(winlock::lock_now(*f.app, winlock::ASLEEP));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(f.store->forgotten, 0);
    EXPECT_EQ(staged, 0);
    EXPECT_EQ(security::state(*f.app)->session_gen(), gen);
}

// A desktop lock with the office network in use ends only this computer's sign-ins; a wake, or
// no other computer's sign-in in use, locks everything.
TEST(WinlockLockNow, FullLockOrOnlyThisComputersSignIns) {
    struct Case {
        const char* what;
        std::string why;
        bool network;
        bool remote_in_use;
        bool data_stays_open;
        std::string log;
    };
    const std::string only_local =
        " Windows was locked: the sign-ins on this computer ended; the office network goes on.\n";
    const std::vector<Case> cases = {
        {"desktop lock, no office network", winlock::WINDOWS_LOCKED, false, false, false,
         " Tallyworth locked because Windows was locked. Sign in again to continue.\n"},
        {"desktop lock, network on, another computer in use", winlock::WINDOWS_LOCKED, true, true,
         true, only_local},
        {"desktop lock, network on, nobody else in use", winlock::WINDOWS_LOCKED, true, false,
         false, " Tallyworth locked because Windows was locked. Sign in again to continue.\n"},
        {"wake from sleep, another computer in use", winlock::ASLEEP, true, true, false,
         " Tallyworth locked because the computer was asleep. Sign in again to continue.\n"},
        {"wake from sleep, alone", winlock::ASLEEP, false, false, false,
         " Tallyworth locked because the computer was asleep. Sign in again to continue.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f;
        if (c.network)
            network_on(f);
        // Two counters, so that a full lock is shown to run each clean-up exactly once.
        int staged = 0, photos = 0;
        f.app->services.clear_staged_imports = [&] { ++staged; };
        f.app->services.close_phone_photos = [&] { ++photos; };
        Browser here = f.signed_in();
        std::optional<Browser> there;
        if (c.remote_in_use)
            there = remote_signed_in(f);
        auto st = security::state(*f.app);
        // Gives the lock something held to drop: a full lock clears it, while ending only the
        // local sign-ins keeps it.
        security::put_pending_recovery(*st, "RK-held");
        // Shows that this browser really was let in, so the redirect at the end of the loop is the
        // lock's doing.
        ASSERT_EQ(here.get("/companies").status, 200);

        bool done;
        {
            // The inner scope limits the capture to lock_now, as the sign-ins before it may write
            // to the log as well.
            LogCapture log;
            done = winlock::lock_now(*f.app, c.why);
            EXPECT_EQ(log.text(), c.log);
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(f.store->key.has_value(), c.data_stays_open);
        std::lock_guard l(st->lock);
        if (c.data_stays_open) {
            EXPECT_EQ(st->active.size(), 1u);
            EXPECT_TRUE(st->active.begin()->second.remote);
            EXPECT_EQ(st->pending_recovery.size(), 1u);
            EXPECT_EQ(staged + photos, 0);
            EXPECT_EQ(there->get("/form").status, 200);
        } else {
            EXPECT_TRUE(st->active.empty());
            EXPECT_TRUE(st->pending_recovery.empty());
            EXPECT_EQ(staged, 1);
            EXPECT_EQ(photos, 1);
            if (there) {
                // Without a key, closed data alone could explain a redirect. Setting one shows
                // that the remote sign-in itself has ended.
                f.store->key = std::string(32, 'k'); // even with the data opened again
                EXPECT_EQ(there->get("/form").status, 302);
            }
        }
        // This computer's browser always has to sign in again.
        auto r = here.get("/companies");
        EXPECT_EQ(r.status, 302);
        // The page asked for is kept for after the sign-in, with its slash percent-encoded.
        EXPECT_EQ(r.location(), "/login?next=%2Fcompanies");
    }
}

TEST(WinlockLockNow, FailingCleanupsDontStopTheLock) {
    Frame f;
    int photos = 0;
    f.app->services.clear_staged_imports = [] { throw std::runtime_error("disk gone"); };
    f.app->services.close_phone_photos = [&] {
        // Counted before the throw, so the count proves this clean-up was still reached after the
        // first one had failed.
        ++photos;
        throw std::runtime_error("socket gone");
    };
    // Needed for its effect on the app: with nobody signed in, lock_now would return false and run
    // no clean-up.
    f.signed_in();
    LogCapture log;
    EXPECT_TRUE(winlock::lock_now(*f.app, winlock::ASLEEP));
    EXPECT_EQ(photos, 1);
    EXPECT_FALSE(f.store->key.has_value());
    // Each failed clean-up is logged, and the lock goes on.
    EXPECT_EQ(log.text(),
              " Clearing the staged imports on locking failed: disk gone\n"
              " Closing the phone photo sessions on locking failed: socket gone\n"
              " Tallyworth locked because the computer was asleep. Sign in again to continue.\n");
}

TEST(WinlockStart, TestModeStartsNothing) {
    Frame testing(true);
    EXPECT_EQ(winlock::start(testing.app), nullptr);

    // Outside test mode a watcher runs; the long interval keeps its first poll out of this test.
    Frame running(false);
    auto w = winlock::start(running.app, std::chrono::hours(1));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->every, std::chrono::hours(1));
    EXPECT_FALSE(w->was_locked);
}

// The watcher's thread carries its name where the system shows thread names (top -H, a debugger),
// within the 15 bytes Linux keeps: the word "lock" must survive the cut.
TEST(WinlockStart, TheWatcherThreadIsNamedForWhatItDoes) {
    Frame running(false);
    // The returned pointer is not kept, so the thread looked for below must run on without the
    // caller holding it.
    ASSERT_NE(winlock::start(running.app, std::chrono::hours(1)), nullptr);
    // "payroll-" takes 8 bytes and "winlock" 7, exactly the 15 that fit; a longer prefix would cut
    // into "lock".
    EXPECT_EQ(std::string(winlock::THREAD_NAME), "payroll-winlock");
    bool found = false;
    // The name may appear only after start has returned, so the search repeats for about two
    // seconds (200 tries, 10 ms apart) before giving up.
    for (int tries = 0; tries < 200 && !found; ++tries) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            // Linux lists each thread as a directory whose comm file holds its name and a newline,
            // which getline drops. If a thread ends before its file is opened, name stays empty
            // and matches nothing.
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            found = found || name == winlock::THREAD_NAME;
        }
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(found);
}
