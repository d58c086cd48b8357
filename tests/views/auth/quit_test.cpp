// Who may close the program from its pages: the punch clock and every page of a person who isn't
// signed in offer no Quit, and only an owner or payroll sign-in at this computer can quit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "store/vault.hpp"
#include "support/real_app.hpp"

namespace {

using namespace tw::testing_views;

// Runs the quit pages of a real application whose quit hook is swapped for a counter, so a test
// can see that the program would have stopped while the test itself goes on. SetUp puts the hook
// in place and adds a company with the clock on before a test asks for a page. The tests then look
// for the link to the confirmation page and post to /quit under different sign-ins. The hook may
// fire after the reply has come back, so the counter is read through quits_after_a_while.
struct QuitPages : ::testing::Test {
    RealApp real;
    // Atomic because the hook can raise it while the test thread sleeps between two reads.
    std::atomic<int> quits{0};

    void SetUp() override {
        real.app->quit_hook = [this] { ++quits; };
        real.insert("INSERT INTO companies (name, clock_on) VALUES ('Acme', 1)");
    }

    // Waits past the page's own delay before the program stops.
    int quits_after_a_while() {
        // At most 30 × 50 ms = 1.5 s. The first quit ends the wait early; an expected 0 takes the
        // full time.
        for (int i = 0; i < 30 && quits.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return quits.load();
    }
    Browser nobody() {
        Browser b;
        b.app = real.app;
        return real.with_token(b, "token-nobody");
    }
};

bool offers_quit(const std::string& body) {
    // Matches the link itself, so page text that merely speaks of quitting doesn't count.
    return has(body, "href=\"/quit/confirm\"");
}

TEST_F(QuitPages, TheClockPageOffersNoQuitAndQuittingNeedsASignIn) {
    Browser b = nobody();
    const Reply clock = b.get("/clock/");
    ASSERT_EQ(clock.status, 200);
    EXPECT_FALSE(offers_quit(clock.body));
    for (const std::string path : {"/login", "/agreement"})
        EXPECT_FALSE(offers_quit(b.get(path).body)) << path;

    const Reply confirm = b.get("/quit/confirm");
    EXPECT_EQ(confirm.status, 302);
    EXPECT_FALSE(has(confirm.body, "Quit Tallyworth"));
    // Posted without passing the confirmation page, so the refusal has to come from /quit itself.
    const Reply quit = b.post("/quit", "");
    EXPECT_EQ(quit.status, 302);
    EXPECT_FALSE(has(quit.body, "Tallyworth has closed"));
    EXPECT_EQ(quits_after_a_while(), 0);
    EXPECT_TRUE(tw::vault::is_unlocked(real.db_path)) << "nothing was locked either";
}

TEST_F(QuitPages, OnlyTheOwnerAndPayrollAtThisComputerMayQuit) {
    real.add_person("pam", "payroll", "pam's password 1", false);
    real.add_person("sue", "supervisor", "sue's password 1", false);
    real.add_person("eve", "employee", "eve's password 1", false);
    struct Case {
        std::string user, role, start;
        bool may;
    } cases[] = {{"sue", "supervisor", "/timesheet/", false},
                 {"eve", "employee", "/me/", false},
                 {"pam", "payroll", "/", true}};
    // The counter isn't reset between cases. Payroll only opens the confirmation page here and
    // doesn't post, so the 1 expected at the end is the owner's quit alone.
    for (const auto& c : cases) {
        Browser b = real.with_token(real.as(c.user, c.role), "token-" + c.user);
        EXPECT_EQ(offers_quit(b.get(c.start).body), c.may) << c.role;
        EXPECT_FALSE(offers_quit(b.get("/clock/").body)) << c.role << " on the clock page";
        EXPECT_EQ(b.get("/quit/confirm").status, c.may ? 200 : 302) << c.role;
        if (!c.may) {
            EXPECT_FALSE(has(b.post("/quit", "").body, "Tallyworth has closed")) << c.role;
            EXPECT_EQ(quits_after_a_while(), 0) << c.role;
        }
    }
    Browser owner = real.with_token(real.as(), "token-owner");
    EXPECT_TRUE(offers_quit(owner.get("/").body));
    EXPECT_FALSE(offers_quit(owner.get("/clock/").body));
    const Reply quit = owner.post("/quit", "");
    EXPECT_TRUE(has(quit.body, "Tallyworth has closed"));
    EXPECT_EQ(quits_after_a_while(), 1);
}

} // namespace
