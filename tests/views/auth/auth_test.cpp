// The sign-in pages driven in-process over a real encrypted data folder: agreement, set-up,
// Recovery Key hold and PDF, sign-in with the throttle, sign-out, forgotten password and Quit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "app/app_factory.hpp"
#include "core/atomic_file.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/rekey.hpp"
#include "store/vault.hpp"
#include "support/pages.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/test_thread.hpp"
#include "views/auth/auth.hpp"
#include "web/agreement.hpp"
#include "web/security.hpp"
#include "web/templates.hpp"

namespace fs = std::filesystem;
using tw::testing_frame::Browser;
using tw::testing_frame::Reply;
using tw::testing_frame::TempDir;

namespace {

const std::string GOOD = "Maple-Harbor-Quiet-Lantern-42";

// A cheap password cost for every slot these tests make.
const bool cheap_kdf = [] {
    ::setenv("PAYROLL_KDF_LOG_N", "10", 1);
    return true;
}();

std::string form_escape(const std::string& s) {
    return tw::web::url_quote(s);
}

struct Program {
    TempDir dir;
    std::shared_ptr<tw::web::Application> app;
    std::atomic<int> quits{0};

    explicit Program(bool agreement = false) {
        ::setenv("PAYROLL_DB", (dir.path() / "payroll.db").c_str(), 1);
        app = tw::app_factory::create_app();
        ::unsetenv("PAYROLL_DB");
        app->template_folder = std::string(TW_SOURCE_DIR) + "/payroll_app/templates";
        app->static_folder = std::string(TW_SOURCE_DIR) + "/payroll_app/static";
        app->config.testing = true;
        app->config.agreement_required = agreement;
        app->quit_hook = [this] { ++quits; };
    }
    ~Program() {
        tw::vault::forget(app->db_path());
        tw::security::testing::set_clock(-1);
    }
    Browser browser() {
        Browser b;
        b.app = app;
        // A page render gives the session its form token.
        for (Reply r = b.get("/login"); r.status == 302;)
            r = b.get(r.location());
        return b;
    }
    std::vector<std::pair<std::string, std::string>> flashes(Browser& b) {
        auto s = b.session();
        if (!s.contains("_fid"))
            return {};
        return app->flashes.take(s["_fid"].get<std::string>());
    }
    std::string flashed(Browser& b) {
        std::string all;
        for (auto& [cat, msg] : flashes(b))
            all += cat + ": " + msg + "\n";
        return all;
    }
    // Sets up the owner's password; answers the Recovery Key shown afterwards.
    std::string set_up(Browser& b) {
        Reply r = b.post("/setup", "password=" + form_escape(GOOD) +
                                       "&password2=" + form_escape(GOOD) + "&understand=1");
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), "/recovery-key");
        Reply page = b.get("/recovery-key");
        std::smatch m;
        std::regex key(R"(([A-Z2-7]{4}(-[A-Z2-7]{4}){7}))");
        EXPECT_TRUE(std::regex_search(page.body, m, key)) << page.body;
        return m.size() ? m[1].str() : "";
    }
};

// The Recovery Key the browser's Recovery Key page shows now; empty when it shows none.
std::string shown_key(Browser& b) {
    Reply page = b.get("/recovery-key");
    std::smatch m;
    static const std::regex key(R"(([A-Z2-7]{4}(-[A-Z2-7]{4}){7}))");
    return page.status == 200 && std::regex_search(page.body, m, key) ? m[1].str() : "";
}

TEST(AuthNewRecoveryKey, RequestsSentTogetherLeaveDataThatOpensWithTheLastShownKey) {
    Program p;
    Browser b = p.browser();
    p.set_up(b);
    b.post("/recovery-key/done", "saved=1");
    const std::string path = p.app->db_path();
    std::string password = GOOD;
    for (int count : {2, 4, 8}) {
        const std::string key_before = tw::vault::load(path)["key_id"];
        std::vector<Browser> clicks(count, b);
        std::vector<Reply> replies(count);
        std::atomic<bool> go{false};
        std::vector<tw::testing::TestThread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                replies[i] =
                    clicks[i].post("/settings/security",
                                   "action=recovery&recovery_password=" + form_escape(password));
            });
        go = true;
        for (auto& t : threads)
            t.join();
        EXPECT_NE(tw::vault::load(path)["key_id"], key_before) << count;
        // Whatever each request answered, every browser is shown the one key that opens the data.
        std::string last;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(replies[i].location(), "/recovery-key") << count;
            const std::string key = shown_key(clicks[i]);
            EXPECT_FALSE(key.empty()) << count;
            if (i == 0)
                last = key;
            EXPECT_EQ(key, last) << count;
        }
        EXPECT_FALSE(fs::exists(path + ".pre-rekey")) << count;
        EXPECT_FALSE(fs::exists(tw::vault::vault_path_for_db(path) + ".new")) << count;

        // Sign out, sign in, and open the data with the last key shown.
        Browser& me = clicks.back();
        me.post("/logout", "");
        ASSERT_FALSE(tw::vault::is_unlocked(path));
        Reply in = me.post("/login", "password=" + form_escape(password));
        ASSERT_EQ(in.status, 302) << count << in.body;
        EXPECT_NE(in.location(), "/login") << count;
        {
            auto conn = tw::db::connect(path);
            EXPECT_NO_THROW(conn.query("SELECT count(*) FROM app_users")) << count;
        }
        EXPECT_EQ(shown_key(me), last) << count;
        me.post("/logout", "");
        password = "Copper-Window-Meadow-" + std::to_string(count);
        Reply r = me.post("/recover", "recovery_key=" + form_escape(last) +
                                          "&password=" + form_escape(password) +
                                          "&password2=" + form_escape(password));
        ASSERT_EQ(r.status, 302) << count << p.flashed(me);
        auto conn = tw::db::connect(path);
        EXPECT_NO_THROW(conn.query("SELECT count(*) FROM app_users")) << count;
        me.post("/recovery-key/done", "saved=1");
        b = me;
    }
}

TEST(AuthSignIn, APasswordSlotWithoutAUserOpensNothingAndIsTakenOut) {
    Program p;
    Browser b = p.browser();
    p.set_up(b);
    b.post("/recovery-key/done", "saved=1");
    const std::string path = p.app->db_path();
    const std::string ghost_password = "Ghost-Lantern-Harbor-11";
    // What a stop while adding or removing a person leaves: a slot, and no row.
    tw::vault::set_user_password(path, *tw::vault::get_key(path), "ghost", ghost_password);
    b.post("/logout", "");
    static std::atomic<int> forgets{0};
    static const bool counting = [] {
        tw::vault::on_forget([] { ++forgets; });
        return true;
    }();
    (void)counting;
    const int before = forgets;
    Reply r = b.post("/login", "username=ghost&password=" + form_escape(ghost_password));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("Wrong user name or password."), std::string::npos);
    EXPECT_FALSE(tw::vault::is_unlocked(path));
    EXPECT_EQ(forgets, before); // the data key was never held for it
    EXPECT_EQ(tw::security::state(*p.app)->limiter.failures(), 1);

    // The owner's sign-in takes the slot out and records it.
    r = b.post("/login", "password=" + form_escape(GOOD));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(tw::vault::password_users(path), (std::vector<std::string>{"owner"}));
    auto conn = tw::db::connect(path);
    auto rows = conn.query("SELECT old_value FROM change_log WHERE field = 'user_slot_removed'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("old_value"), "ghost");
}

TEST(AuthAgreement, RefusedWithoutTheTickThenAcceptedToASafeTarget) {
    Program p(true);
    Browser b = p.browser();
    Reply r = b.get("/setup");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/agreement?next=%2Fsetup");
    Reply page = b.get("/agreement?next=/setup");
    EXPECT_NE(page.body.find("I have read and agree"), std::string::npos);
    // Its paragraphs flow in the page's width, the file's own line breaks read as spaces.
    EXPECT_NE(
        page.body.find("<p>Tallyworth figures payroll on your own computer. You remain "
                       "responsible for checking its results and for filing and paying "
                       "taxes on time. Tallyworth never sends money or filings anywhere.</p>"),
        std::string::npos)
        << page.body;
    EXPECT_EQ(page.body.find("checking its\nresults"), std::string::npos);

    r = b.post("/agreement", "next=%2Fsetup");
    EXPECT_EQ(r.location(), "/agreement?next=%2Fsetup");
    EXPECT_NE(p.flashed(b).find("error: Tick “I have read and agree” to continue"),
              std::string::npos);
    EXPECT_FALSE(tw::agreement::accepted(p.app->db_path()));

    r = b.post("/agreement", "agree=yes&next=%2F%2Fevil.example%2F");
    EXPECT_EQ(r.location(), "/"); // not a local path: the dashboard
    EXPECT_TRUE(tw::agreement::accepted(p.app->db_path()));
    EXPECT_EQ(b.get("/login").location(), "/setup"); // set-up comes next
}

TEST(AuthSetup, RefusedPasswordsAreNeverSentBack) {
    Program p;
    Browser b = p.browser();
    struct Case {
        std::string pw, pw2;
        bool tick;
        std::string message;
        bool kept1, kept2;
    } cases[] = {
        {"Abcdefgh9", "Abcdefgh9", true, "Use at least 10 characters.", false, false},
        {GOOD, GOOD + "x", true, "The two passwords don&#39;t match.", true, false},
        {"abcabcabcabc", "abcabcabcabc", true, "That password is too easy to guess.", false, false},
        {GOOD, GOOD, false, "Tick the box to confirm you understand", true, true},
    };
    for (const auto& c : cases) {
        Reply r =
            b.post("/setup", "password=" + form_escape(c.pw) + "&password2=" + form_escape(c.pw2) +
                                 (c.tick ? "&understand=1" : ""));
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find(c.message), std::string::npos);
        EXPECT_EQ(r.body.find(c.pw), std::string::npos);
        EXPECT_EQ(r.body.find("That password was fine") != std::string::npos, c.kept1);
        EXPECT_EQ(r.body.find("Both boxes matched") != std::string::npos, c.kept2);
        EXPECT_EQ(r.body.find("name=\"understand\" value=\"1\" checked") != std::string::npos,
                  c.tick);
    }
    EXPECT_TRUE(tw::security::state(*p.app)->pending_recovery.empty());
    EXPECT_FALSE(fs::exists(tw::vault::vault_path_for_db(p.app->db_path())));
}

TEST(AuthSetup, NewFolderEndsOnTheRecoveryKeyUntilItIsConfirmed) {
    Program p;
    Browser b = p.browser();
    const std::string rk = p.set_up(b);
    ASSERT_EQ(rk.size(), 39u);
    EXPECT_TRUE(b.session().value("auth", false));
    EXPECT_EQ(b.get("/setup").location(), "/login"); // set-up is over

    // Held on the Recovery Key page: any other page leads back to it.
    Reply other = b.get("/employees");
    EXPECT_EQ(other.location(), "/recovery-key");

    Reply pdf = b.get("/recovery-key.pdf");
    EXPECT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(pdf.header("Content-Disposition"),
              "attachment; filename=Tallyworth-Recovery-Key.pdf");
    EXPECT_EQ(pdf.header("Cache-Control"), "no-store");

    Reply r = b.post("/recovery-key/done", "");
    EXPECT_EQ(r.location(), "/recovery-key");
    EXPECT_NE(p.flashed(b).find("Tick the box once you have printed"), std::string::npos);
    const std::string path = p.app->db_path();
    EXPECT_TRUE(tw::vault::pending_recovery_key(path, *tw::vault::get_key(path)));

    r = b.post("/recovery-key/done", "saved=1");
    EXPECT_EQ(r.location(), "/");
    EXPECT_FALSE(tw::vault::pending_recovery_key(path, *tw::vault::get_key(path)));
    EXPECT_FALSE(b.session().contains("recovery_token"));
    EXPECT_TRUE(tw::security::state(*p.app)->pending_recovery.empty());
    // Shown only until confirmed.
    EXPECT_EQ(b.get("/recovery-key").location(), "/settings/security");
    // The owner set up and is signed in: the Users page says so rather than "Never signed in".
    Reply users = b.get("/users/");
    ASSERT_EQ(users.status, 200) << users.location();
    EXPECT_EQ(users.body.find("Never signed in"), std::string::npos) << users.body;
    EXPECT_NE(users.body.find("Last signed in"), std::string::npos) << users.body;
}

TEST(AuthSignIn, ThrottleThenRightPasswordAndSignOut) {
    Program p;
    Browser b = p.browser();
    p.set_up(b);
    b.post("/recovery-key/done", "saved=1");
    Reply out = b.post("/logout", "");
    EXPECT_EQ(out.location(), "/login");
    EXPECT_NE(p.flashed(b).find("success: Signed out. Your data is locked."), std::string::npos);
    EXPECT_FALSE(tw::vault::is_unlocked(p.app->db_path()));
    EXPECT_EQ(b.get("/login").status, 200);

    tw::security::testing::set_clock(1'000'000);
    for (int i = 1; i <= 4; ++i) {
        Reply r = b.post("/login", "password=wrong-password-" + std::to_string(i));
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("Wrong password. Passwords are case-sensitive; check Caps Lock."),
                  std::string::npos);
    }
    Reply fifth = b.post("/login", "password=wrong-again");
    EXPECT_NE(fifth.body.find("Too many wrong tries. Wait 30 seconds and try again."),
              std::string::npos);
    // During the wait the right password isn't even tried.
    tw::security::testing::set_clock(1'000'029.5);
    Reply waiting = b.post("/login", "password=" + form_escape(GOOD));
    EXPECT_NE(waiting.body.find("Wait 1 second and try again."), std::string::npos);
    EXPECT_FALSE(tw::vault::is_unlocked(p.app->db_path()));

    tw::security::testing::set_clock(1'000'031);
    Reply ok = b.post("/login", "password=" + form_escape(GOOD) + "&next=%2F%2Fevil.example");
    EXPECT_EQ(ok.status, 302);
    EXPECT_EQ(ok.location(), "/");
    EXPECT_TRUE(tw::vault::is_unlocked(p.app->db_path()));
    EXPECT_EQ(tw::security::state(*p.app)->limiter.failures(), 0);

    // Signed in and unlocked: the password is not looked at again.
    EXPECT_EQ(b.post("/login", "password=x&next=%2Femployees%3Fq%3D1").location(),
              "/employees?q=1");
}

// A window posting /login over and over while a set-up or a sign-in is checked: each further post
// is answered at once with a sentence, never queued behind the slow password check, so the
// server's workers stay free for the pages and the running-copy probe.
TEST(AuthSignIn, ASignInPostedWhileOthersWaitForTheCheckIsAnsweredAtOnce) {
    Program p;
    Browser owner = p.browser();
    p.set_up(owner);
    owner.post("/recovery-key/done", "saved=1");
    owner.post("/logout", "");
    // The password check held busy (as a slow check on a loaded computer is), and as many
    // sign-ins as may wait posted behind it, each from a window of its own.
    auto& limiter = tw::security::state(*p.app)->limiter;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> checking{false};
    tw::testing::TestThread held([&] {
        limiter.attempt([&] {
            checking = true;
            std::unique_lock lock(m);
            // Bounded, so sign-ins that all queue still let the test end.
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
            return true;
        });
    });
    while (!checking.load())
        std::this_thread::yield();
    std::vector<Browser> waiting;
    for (int i = 0; i < tw::views::auth_views::MAX_SIGN_INS; ++i)
        waiting.push_back(p.browser());
    std::vector<tw::testing::TestThread> posts;
    for (auto& w : waiting)
        posts.emplace_back([&w] { w.post("/login", "password=" + form_escape(GOOD)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // One more: answered at once, with the sentence, its password not checked.
    Browser flood = p.browser();
    const auto began = std::chrono::steady_clock::now();
    const Reply r = flood.post("/login", "password=" + form_escape(GOOD));
    const auto took = std::chrono::steady_clock::now() - began;
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    held.join();
    for (auto& t : posts)
        t.join();
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(tw::views::auth_views::SIGN_IN_BUSY), std::string::npos);
    // The waiting ones were signed in in turn, and the same post now signs in too.
    for (auto& w : waiting)
        EXPECT_TRUE(w.session().value("auth", false)) << w.session().dump();
    EXPECT_EQ(flood.post("/login", "password=" + form_escape(GOOD)).status, 302);
}

TEST(AuthSignIn, PingsAnswerLockedWithoutASignIn) {
    Program p;
    Browser b = p.browser();
    p.set_up(b);
    Reply ping = b.post("/ping", "");
    EXPECT_EQ(ping.status, 200);
    EXPECT_NE(ping.body.find("\"idle_minutes\""), std::string::npos);
    Browser stranger = p.browser();
    EXPECT_EQ(stranger.post("/ping", "").status, 401);
    EXPECT_EQ(stranger.post("/idle-check", "").status, 401);
}

TEST(AuthRecover, RecoveryKeySetsANewOwnerPassword) {
    Program p;
    Browser b = p.browser();
    const std::string rk = p.set_up(b);
    b.post("/recovery-key/done", "saved=1");
    b.post("/logout", "");
    const std::string fresh = "Copper-Window-Silent-Meadow-77";
    auto body = [&](const std::string& key, const std::string& a, const std::string& c) {
        return "recovery_key=" + form_escape(key) + "&password=" + form_escape(a) +
               "&password2=" + form_escape(c);
    };
    // Different new passwords: refused before the key is looked at, nothing counted.
    Reply r = b.post("/recover", body(rk, fresh, fresh + "!"));
    EXPECT_NE(r.body.find("The two passwords don&#39;t match."), std::string::npos);
    EXPECT_EQ(tw::security::state(*p.app)->limiter.failures(), 0);
    r = b.post("/recover", body("ABCD", fresh, fresh));
    EXPECT_NE(r.body.find("A Recovery Key has 32 letters and digits (8 groups of 4)."),
              std::string::npos);
    EXPECT_EQ(tw::security::state(*p.app)->limiter.failures(), 1);

    // Typed in lower case without dashes, with a space.
    std::string typed;
    for (char c : rk)
        if (c != '-')
            typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    typed.insert(8, " ");
    r = b.post("/recover", body(typed, fresh, fresh));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/");
    EXPECT_NE(p.flashed(b).find("success: New password set."), std::string::npos);
    EXPECT_TRUE(b.session().value("auth", false));
    EXPECT_TRUE(tw::vault::verify_password(p.app->db_path(), fresh));
    EXPECT_FALSE(tw::vault::verify_password(p.app->db_path(), GOOD));
}

// A reset with the Recovery Key is made when someone else may know the password: every sign-in
// made before it ends, as a changed password ends them, and the one it makes goes on.
TEST(AuthRecover, ResetEndsEveryEarlierSignInOfTheOwner) {
    Program p;
    Browser earlier = p.browser();
    const std::string rk = p.set_up(earlier);
    earlier.post("/recovery-key/done", "saved=1");
    const auto signed_in = [](Browser& b) {
        const Reply r = b.get("/settings/security");
        return !(r.status == 302 && r.location().rfind("/login", 0) == 0);
    };
    Browser second = p.browser();
    ASSERT_EQ(second.post("/login", "password=" + form_escape(GOOD)).status, 302);
    ASSERT_TRUE(signed_in(earlier));
    ASSERT_TRUE(signed_in(second));

    Browser resetting = p.browser();
    const std::string fresh = "Copper-Window-Silent-Meadow-77";
    const Reply r = resetting.post("/recover", "recovery_key=" + form_escape(rk) +
                                                   "&password=" + form_escape(fresh) +
                                                   "&password2=" + form_escape(fresh));
    ASSERT_EQ(r.status, 302) << p.flashed(resetting);
    EXPECT_TRUE(signed_in(resetting));
    EXPECT_FALSE(signed_in(earlier));
    EXPECT_FALSE(signed_in(second));
    // A sign-in with the new password works again.
    Browser again = p.browser();
    ASSERT_EQ(again.post("/login", "password=" + form_escape(fresh)).status, 302);
    EXPECT_TRUE(signed_in(again));
}

TEST(AuthQuit, ConfirmationCancelAndQuit) {
    Program p;
    Browser b = p.browser();
    p.set_up(b);
    struct Case {
        std::string referer, back;
    } cases[] = {
        {"http://127.0.0.1:5000/employees?q=a%20b", "/employees?q=a%20b"},
        {"http://127.0.0.1:5000/quit/confirm", "/"},
        {"http://evil.example/employees", "/"},
        {"", "/"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> h;
        if (!c.referer.empty())
            h["Referer"] = c.referer;
        Reply r = b.get("/quit/confirm", h);
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("href=\"" + tw::web::escape_html(c.back) + "\""), std::string::npos)
            << c.referer;
    }
    EXPECT_EQ(b.get("/quit").location(), "/login");
    EXPECT_TRUE(tw::vault::is_unlocked(p.app->db_path()));

    Reply r = b.post("/quit", "");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("Tallyworth has closed"), std::string::npos);
    EXPECT_FALSE(tw::vault::is_unlocked(p.app->db_path()));
    EXPECT_EQ(p.quits.load(), 0); // not before the answer had time to reach the browser
    for (int i = 0; i < 60 && p.quits.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.quits.load(), 1);
}

TEST(AuthSignIn, AFailedSafetyCopyStopsTheUpgradeAndSaysWhy) {
    Program p;
    Browser b = p.browser();
    p.set_up(b);
    b.post("/recovery-key/done", "saved=1");
    const std::string path = p.app->db_path();
    const std::string copy = path + ".before-1.10.2.bak";
    auto stored_version = [&] {
        auto c = tw::db::connect(path);
        return tw::db::get_setting(c, "schema_version");
    };
    {
        auto c = tw::db::connect(path); // data last opened by an older version
        c.execute("UPDATE app_settings SET value='1.10.1' WHERE key='schema_version'");
        c.commit();
    }
    b.post("/logout", "");
    p.flashes(b);

    tw::atomic_file::testing::fail_after(100); // the disk gives out while copying
    Reply r = b.post("/login", "password=" + form_escape(GOOD));
    tw::atomic_file::testing::fail_after(std::string::npos);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("Tallyworth couldn&#39;t save a safety copy of your data before "
                          "upgrading it to this version (Input/output error), so it left your "
                          "data as it was; free some disk space or check the data folder, then "
                          "sign in again."),
              std::string::npos)
        << r.body;
    EXPECT_FALSE(b.session().value("auth", false));
    EXPECT_FALSE(tw::vault::is_unlocked(path));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(tw::security::state(*p.app)->limiter.failures(), 0); // the password was right
    tw::vault::unlock(path, GOOD);
    EXPECT_EQ(stored_version(), "1.10.1"); // not migrated
    tw::vault::forget(path);

    Reply ok = b.post("/login", "password=" + form_escape(GOOD));
    EXPECT_EQ(ok.status, 302);
    EXPECT_NE(p.flashed(b).find("success: Before upgrading your data to this version, Tallyworth "
                                "saved a copy of it as payroll.db.before-1.10.2.bak."),
              std::string::npos);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(stored_version(), "1.10.2");
}

TEST(AuthSignIn, OtherPeopleLandWithoutALoopAndSwitchedOffOnesAreRefused) {
    Program p;
    Browser owner = p.browser();
    p.set_up(owner);
    owner.post("/recovery-key/done", "saved=1");
    const std::string path = p.app->db_path();
    const std::string dk = *tw::vault::get_key(path);
    const std::string pw = "Pebble-Orchard-Bright-Kettle-31";
    {
        auto c = tw::db::connect(path);
        for (auto [user, display, role, active, needs] : {std::tuple{"sam", "", "supervisor", 1, 0},
                                                          {"eve", "", "employee", 1, 0},
                                                          {"newbie", "New Bie", "supervisor", 1, 1},
                                                          {"olga", "", "payroll", 0, 0}}) {
            c.execute("INSERT INTO app_users (username, display_name, role, active, "
                      "needs_password) VALUES (?, ?, ?, ?, ?)",
                      {std::string(user), std::string(display), std::string(role),
                       std::int64_t(active), std::int64_t(needs)});
            tw::vault::set_user_password(path, dk, user, pw);
        }
        // Eve's sign-in belongs to an employee record, whose My pay she lands on.
        c.execute("INSERT INTO companies (name) VALUES ('Acme Tool')");
        const auto company = c.last_insert_rowid();
        c.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Eve', "
                  "'Able')",
                  {company});
        c.execute("UPDATE app_users SET employee_id = ? WHERE username = 'eve'",
                  {c.last_insert_rowid()});
        c.commit();
    }
    owner.post("/logout", "");
    const std::string body = "password=" + form_escape(pw) + "&username=";
    const std::string wrong =
        "Wrong user name or password. Passwords are case-sensitive; check Caps Lock.";

    // A switched-off person with the right password, nobody else signed in: refused, and the
    // key this attempt loaded is forgotten again.
    Browser olga = p.browser();
    Reply r = olga.post("/login", body + "olga");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(wrong), std::string::npos);
    EXPECT_FALSE(tw::vault::is_unlocked(path));
    EXPECT_EQ(tw::security::state(*p.app)->limiter.failures(), 1);

    // A supervisor lands on the Timesheet, an employee on My pay; asking for another page comes
    // back there in one step.
    for (const auto& [who, home] : {std::pair{"sam", "/timesheet/"}, {"eve", "/me/"}}) {
        Browser b = p.browser();
        r = b.post("/login", body + who);
        EXPECT_EQ(r.location(), home) << who;
        Reply page = b.get("/your-pages");
        EXPECT_EQ(page.status, 200) << who;
        EXPECT_NE(page.body.find("href=\"/settings/security\""), std::string::npos) << who;
        EXPECT_EQ(page.body.find("href=\"/tax-tables/\""), std::string::npos) << who;
        Reply away = b.get("/");
        EXPECT_EQ(away.location(), home) << who;
        EXPECT_EQ(b.get(away.location()).status, 200) << who;
        // Signed in already: on to the role's own start page, not a Dashboard it can't open.
        EXPECT_EQ(b.get("/login").location(), home) << who;
    }
    EXPECT_EQ(tw::security::state(*p.app)->limiter.failures(), 0);

    // The same refusal while others work leaves the key they are using in memory.
    r = olga.post("/login", body + "olga");
    EXPECT_NE(r.body.find(wrong), std::string::npos);
    EXPECT_TRUE(tw::vault::is_unlocked(path));
    EXPECT_FALSE(olga.session().value("auth", false));

    // A first password: welcomed by name, held on the password page, then on to the Timesheet.
    Browser newbie = p.browser();
    r = newbie.post("/login", body + "newbie");
    EXPECT_EQ(r.location(), "/settings/security");
    EXPECT_NE(p.flashed(newbie).find("warning: Welcome, New Bie. Choose your own password now "
                                     "(the one you were given is temporary)."),
              std::string::npos);
    r = newbie.post("/settings/security",
                    "action=password&current_password=" + form_escape(pw) +
                        "&new_password=Violet-Harbor-Gentle-Stone-58&new_password2=Violet-Harbor-"
                        "Gentle-Stone-58");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/timesheet/");
    EXPECT_EQ(newbie.get("/timesheet/").status, 200);
}

TEST(AuthSignIn, RepairNoticeComesOnceAfterThePutBack) {
    Program p;
    Browser b = p.browser();
    p.set_up(b);
    b.post("/recovery-key/done", "saved=1");
    const std::string path = p.app->db_path();
    const std::string dk = *tw::vault::get_key(path);
    b.post("/logout", "");
    p.flashes(b);
    // A renewal that stopped after the re-key, before its new key file went in.
    const std::string next(32, '\x5a');
    tw::rekey::rekey(tw::rekey::vault_key_file(), path, dk, next);
    tw::vault::write_vault_side(tw::vault::vault_path_for_db(path) + ".new",
                                tw::vault::build(next, GOOD, tw::vault::new_recovery_key()));
    auto sign_in = [&] {
        Reply r = b.post("/login", "password=" + form_escape(GOOD));
        EXPECT_EQ(r.status, 302);
        std::string told = p.flashed(b);
        b.post("/logout", "");
        p.flashes(b);
        return told;
    };
    const std::string notice = "warning: Your data file could not be read with your key file "
                               "after an interrupted 'Make a new Recovery Key'";
    EXPECT_NE(sign_in().find(notice), std::string::npos);
    EXPECT_EQ(sign_in().find(notice), std::string::npos);
}

TEST(AuthRecoveryPdf, OnePageWithTheKeyInTwoHalves) {
    const std::string rk = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567";
    std::string pdf =
        tw::views::auth_views::recovery_pdf(rk, {"Acme Bakery"}, "Tallyworth", "2026-12-17");
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
    EXPECT_NE(pdf.find("Tallyworth Recovery Key"), std::string::npos);
}

// Names in other languages come out as typed: the page embeds a font that has their letters, and
// a PDF reader finds the same text again.
TEST(AuthRecoveryPdf, NoWordIsPrintedOverAnother) {
    const std::string pdf = tw::views::auth_views::recovery_pdf(
        "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567",
        {"Great Lakes Precision Tool & Die Manufacturing Company of Greater Detroit, LLC",
         "Maple Street Bakery", "Caf\u00e9 Ren\u00e9e of Hamtramck"},
        "Tallyworth", "2026-12-17");
    const auto found = tw::testing::overlapping_words(pdf, "recovery-key");
    EXPECT_TRUE(found.empty()) << tw::testing::joined(found);
}

TEST(AuthRecoveryPdf, NamesOutsideAsciiComeOutAsTyped) {
    const std::string rk = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567";
    const std::string app = "Zo\u00eb's Payroll",
                      company = "Caf\u00e9 \u0141\u00f3d\u017a B\u00e4ckerei";
    const std::string pdf = tw::views::auth_views::recovery_pdf(rk, {company}, app, "2026-12-17");
    EXPECT_NE(pdf.find("/FontFile2"), std::string::npos) << "a TrueType font is embedded";
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tw-rk-" + std::to_string(::getpid()) + ".pdf");
    {
        std::ofstream out(file, std::ios::binary);
        out << pdf;
    }
    std::string text;
    if (FILE* pipe = ::popen(("pdftotext -enc UTF-8 '" + file.string() + "' -").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            text.append(buf, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    EXPECT_NE(text.find(app + " Recovery Key"), std::string::npos) << text;
    EXPECT_NE(text.find("Made 2026-12-17 for " + company), std::string::npos) << text;
    EXPECT_NE(text.find("ABCD-EFGH-IJKL-MNOP"), std::string::npos) << text;
}

} // namespace
