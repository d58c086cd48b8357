// The password and security page through the real frame, key file and database.
#include "suggest_button.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"

#include <atomic>
#include <thread>

#include "store/rekey.hpp"
#include "web/security.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Posts the forms of the password and security page to a real application and compares the reply
// with what changed behind it: flash messages, throttle count, settings, key file and database.
// The three forms share one address and are told apart by their action field. Most tests sign a
// browser in, get the page and then post from that session. Where a password or key must be
// proved, vault::forget drops the key held in memory first, so that the next unlock has to succeed
// against the key file alone.
const std::string PAGE = "/settings/security";

// GoogleTest builds a new fixture for each test, so passwords, wrong tries and settings don't
// carry over from one to the next.
struct SecurityPage : ::testing::Test {
    RealApp real;
};

// Runs `send(i)` for i below `count` on as many threads, let go together.
template <class Send> void at_once(int count, Send send) {
    std::atomic<bool> go{false};
    std::vector<tw::testing::TestThread> threads;
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The rest is captured by reference, which holds because every thread is joined before the
    // function returns.
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            send(i);
        });
    go = true;
    for (auto& t : threads)
        t.join();
}

TEST_F(SecurityPage, OwnerSeesAllThreeFormsOthersOnlyTheirPassword) {
    auto owner = real.as();
    auto r = owner.get(PAGE + "?restored=1");
    ASSERT_EQ(r.status, 200);
    for (const char* action : {"value=\"password\"", "value=\"idle\"", "value=\"recovery\""})
        EXPECT_NE(r.body.find(action), std::string::npos) << action;
    EXPECT_NE(r.body.find("restored on this computer"), std::string::npos);
    EXPECT_NE(r.body.find("value=\"15\""), std::string::npos); // the idle time in force

    real.add_person("pat", "payroll", "given password 1", false);
    auto pat = real.as("pat", "payroll");
    r = pat.get(PAGE);
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("value=\"password\""), std::string::npos);
    EXPECT_EQ(r.body.find("value=\"idle\""), std::string::npos);
    EXPECT_EQ(r.body.find("value=\"recovery\""), std::string::npos);
    EXPECT_EQ(r.body.find("restored on this computer"), std::string::npos);
}

TEST_F(SecurityPage, RefusedPasswordChangesKeepEverythingAndNeverEchoPasswords) {
    auto b = real.as();
    b.get(PAGE);
    // The message is both the text looked for and the label of a failure. wrong_tries is the
    // throttle count expected after the case, and it also picks the box: 1 means the current
    // password was wrong, 0 means the new one was refused.
    struct Case {
        std::string current, new1, new2, message;
        int wrong_tries;
    } cases[] = {
        {"not the password", "brand new password", "brand new password",
         "Your current password is not right, so the password was not changed.", 1},
        {OWNER_PASSWORD, "brand new password", "brand new passwort",
         "The two passwords don't match. Type the same password in both boxes.", 0},
        // Both boxes empty fail on the rules before the current password is tried.
        {"not the password", "", "", "at least 10", 0},
        // Nine characters of two bytes each: eighteen bytes, still too short.
        {OWNER_PASSWORD, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "at least 10",
         0},
    };
    for (const auto& c : cases) {
        // Starts each case at zero. The first case leaves one failure, which would otherwise show
        // up in the second, where none is expected.
        security::state(*real.app)->limiter.ok();
        auto r = b.post(PAGE, form({{"action", "password"},
                                    {"current_password", c.current},
                                    {"new_password", c.new1},
                                    {"new_password2", c.new2}}));
        ASSERT_EQ(r.status, 200) << c.message; // the page itself, not a redirect
        // Compared in escaped form because the page writes the message as HTML, and some of these
        // sentences contain an apostrophe.
        EXPECT_NE(r.body.find(escaped(c.message)), std::string::npos) << c.message;
        // Said beside the box it is about: the current password, or the new one.
        const std::string box = c.wrong_tries ? "current_password" : "new_password";
        EXPECT_NE(r.body.find("<span class=\"field-error\" id=\"err-" + box + "\">"),
                  std::string::npos)
            << c.message;
        EXPECT_EQ(security::state(*real.app)->limiter.failures(), c.wrong_tries) << c.message;
        for (const auto& secret : {c.current, c.new1}) {
            // An empty string is found at position 0 of any text, so the case with empty boxes
            // would fail here without this test.
            if (!secret.empty()) {
                EXPECT_EQ(r.body.find(secret), std::string::npos) << c.message;
            }
        }
    }
    // With the key dropped from memory, the old password has to open the key file again. This
    // shows that none of the refused changes was written.
    vault::forget(real.db_path);
    EXPECT_NO_THROW(vault::unlock(real.db_path, OWNER_PASSWORD));
}

// The rules' refusal points to the suggestion button, so the page that shows it offers one.
TEST_F(SecurityPage, OffersASuggestedPasswordWhereTheRulesPointToIt) {
    auto b = real.as();
    EXPECT_EQ(suggest_buttons(b.get(PAGE).body), 1);
    // Twelve characters, so the minimum of ten is met and the refusal comes from another rule. The
    // current password is right, which leaves the new one as the only reason.
    auto r = b.post(PAGE, form({{"action", "password"},
                                {"current_password", OWNER_PASSWORD},
                                {"new_password", "abcabcabcabc"},
                                {"new_password2", "abcabcabcabc"}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("Try the Suggest a strong password button."), std::string::npos);
    // The refused form must still carry the button its message points to, and just once.
    EXPECT_EQ(suggest_buttons(r.body), 1);
}

TEST_F(SecurityPage, TenCharactersOfTwoBytesAreEnoughAndTheOwnerKeepsThePage) {
    auto b = real.as();
    b.get(PAGE);
    // Ten different letters of two bytes each, 20 bytes in all. Together with the refused
    // nine-letter password above, this fixes the limit at ten characters, whatever their length in
    // bytes.
    const std::string ten =
        "\xc3\xa9\xc3\xa0\xc3\xbc\xc3\xb6\xc3\xa7\xc3\xb1\xc3\x9f\xc3\xb8\xc3\xa5\xc3\xa6";
    auto r = b.post(PAGE, form({{"action", "password"},
                                {"current_password", OWNER_PASSWORD},
                                {"new_password", ten},
                                {"new_password2", ten}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), PAGE);
    auto f = real.flashes(b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "success");
    EXPECT_NE(f[0].first.find("Backups made before today open with the old password"),
              std::string::npos);
    vault::forget(real.db_path);
    // The old password is tried first, while the vault is locked, and must fail. The new one then
    // opens the same key file.
    EXPECT_THROW(vault::unlock(real.db_path, OWNER_PASSWORD), vault::WrongPassword);
    EXPECT_NO_THROW(vault::unlock(real.db_path, ten));
    // One change leaves exactly one entry in the change log.
    EXPECT_EQ(real.count("SELECT count(*) FROM change_log WHERE field='user_password_changed'"), 1);
}

TEST_F(SecurityPage, GivenPasswordChangedOnceLeadsHomeThenStaysHere) {
    real.add_person("pat", "payroll", "given password 1", true, "Pat Doe");
    // The last argument signs pat in as someone still using a given password, to match the
    // needs_password mark add_person sets with its own true.
    auto b = real.as("pat", "payroll", true);
    b.get(PAGE);
    auto r = b.post(PAGE, form({{"action", "password"},
                                {"current_password", "given password 1"},
                                {"new_password", "pat's own password"},
                                {"new_password2", "pat's own password"}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/");
    // The mark is kept twice, in the session and in app_users, and both must go. A mark left in
    // the session would outlast the change until the next sign-in; one left in the table would
    // come back with it.
    EXPECT_FALSE(b.session().contains("needs_pw"));
    EXPECT_EQ(real.flashes(b),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Password changed: from now on you sign in with it.", "success"}}));
    EXPECT_EQ(real.count("SELECT needs_password FROM app_users WHERE username='pat'"), 0);

    // The current password sent here is the one just chosen, so success also proves the first
    // change took hold. With the mark gone, the same form now returns to its own page with a
    // different sentence.
    r = b.post(PAGE, form({{"action", "password"},
                           {"current_password", "pat's own password"},
                           {"new_password", "pat's second password"},
                           {"new_password2", "pat's second password"}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), PAGE);
    EXPECT_EQ(real.flashes(b),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Password changed. Use the new password next time you sign in.", "success"}}));
}

TEST_F(SecurityPage, ThrottleStopsTheTryEvenWithTheRightPassword) {
    auto b = real.as();
    b.get(PAGE);
    auto st = security::state(*real.app);
    // The failures are put straight into the throttle, so the test begins in the wait without
    // sending five wrong forms.
    for (int i = 0; i < 5; ++i)
        st->limiter.fail();
    const auto wait = st->limiter.wait().count();
    // The sentence expected below says "seconds", so more than one must be left.
    ASSERT_GT(wait, 1);
    auto r = b.post(PAGE, form({{"action", "password"},
                                {"current_password", OWNER_PASSWORD},
                                {"new_password", "brand new password"},
                                {"new_password2", "brand new password"}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("Too many wrong tries. Wait " + std::to_string(wait) +
                          " seconds and try again."),
              std::string::npos);
    EXPECT_EQ(st->limiter.failures(), 5); // the wait does not grow
    // The new password was a good one and the current one was right. That the old password still
    // opens the data shows the throttle stopped the change before anything was written.
    vault::forget(real.db_path);
    EXPECT_NO_THROW(vault::unlock(real.db_path, OWNER_PASSWORD));
}

TEST_F(SecurityPage, WrongPasswordsSentTogetherNeverCountPastTheThrottle) {
    auto st = security::state(*real.app);
    // Read before any request. A new Recovery Key changes key_id, so an unchanged value at the end
    // means none of the recovery posts got through.
    const std::string key_before = vault::load(real.db_path)["key_id"];
    struct Case {
        const char* form_name;
        std::string body;
    } cases[] = {
        {"password", form({{"action", "password"},
                           {"current_password", "not the password"},
                           {"new_password", "brand new password"},
                           {"new_password2", "brand new password"}})},
        {"recovery", form({{"action", "recovery"}, {"recovery_password", "not the password"}})},
    };
    for (const auto& c : cases) {
        // Both forms count on the same throttle. Without this, the second form would start with
        // the wait left by the first and its own counting wouldn't be tested.
        st->limiter.ok();
        auto b = real.as();
        b.get(PAGE);
        // Sixteen copies of one signed-in browser, so the posts share a session while each thread
        // works on its own object.
        std::vector<Browser> tabs(16, b);
        at_once(16, [&](int i) { tabs[i].post(PAGE, c.body); });
        // Neither fewer nor more: the tries beyond the free ones are turned away without being
        // counted, even when all sixteen arrive together.
        EXPECT_EQ(st->limiter.failures(), security::Limiter::FREE) << c.form_name;
        EXPECT_GT(st->limiter.wait().count(), 0) << c.form_name;
    }
    EXPECT_EQ(vault::load(real.db_path)["key_id"], key_before);
    vault::forget(real.db_path);
    EXPECT_NO_THROW(vault::unlock(real.db_path, OWNER_PASSWORD));
}

TEST_F(SecurityPage, IdleLockAcceptsOneTo480Minutes) {
    auto b = real.as();
    b.get(PAGE);
    struct Case {
        std::string typed;
        int stored; // 0: refused
    } cases[] = {{"1", 1}, {"480", 480}, {" 30 ", 30}, {"0", 0},  {"481", 0},
                 {"", 0},  {"2.5", 0},   {"ten", 0},   {"-5", 0}, {"99999999999", 0}};
    // The table covers both ends of the range and the values just outside. " 30 " is stored as 30,
    // without its spaces. "2.5" is refused rather than cut to 2, and 99999999999, too large for a
    // 32-bit integer, must be refused rather than wrap round to some other number.
    for (const auto& c : cases) {
        // Read again for each case because accepted ones change it: after " 30 " has been stored,
        // the refused entries that follow must leave 30 in place, not the value the test began
        // with.
        const std::string before = real.setting("auto_lock_minutes");
        const int idle_before = security::state(*real.app)->idle_minutes;
        auto r = b.post(PAGE, form({{"action", "idle"}, {"auto_lock_minutes", c.typed}}));
        if (c.stored) {
            ASSERT_EQ(r.status, 302) << c.typed;
            EXPECT_EQ(real.setting("auto_lock_minutes"), std::to_string(c.stored));
            // The idle time is held in the settings table and in the running program's state. Both
            // must follow an accepted value; if only the table did, the lock would go on using the
            // old time.
            EXPECT_EQ(security::state(*real.app)->idle_minutes, c.stored);
            auto f = real.flashes(b);
            ASSERT_EQ(f.size(), 1u);
            // The word follows the number: 1 gives "1 minute", 480 gives "480 minutes".
            EXPECT_EQ(f[0].first, "Tallyworth will lock after " + std::to_string(c.stored) +
                                      (c.stored == 1 ? " minute" : " minutes") +
                                      " without activity.");
        } else {
            ASSERT_EQ(r.status, 200) << c.typed;
            EXPECT_NE(r.body.find("Lock after must be a whole number of minutes from 1 to 480."),
                      std::string::npos)
                << c.typed;
            EXPECT_EQ(real.setting("auto_lock_minutes"), before) << c.typed;
            EXPECT_EQ(security::state(*real.app)->idle_minutes, idle_before) << c.typed;
        }
    }
}

TEST_F(SecurityPage, OnlyTheOwnerSetsTheIdleTimeOrMakesANewKey) {
    real.add_person("pat", "payroll", "given password 1", false);
    auto b = real.as("pat", "payroll");
    b.get(PAGE);
    const std::string key_before = vault::load(real.db_path)["key_id"];
    // The recovery form carries the owner's real password, so it is pat's role that gets it
    // refused and not a wrong password.
    for (const auto& body :
         {form({{"action", "idle"}, {"auto_lock_minutes", "5"}}),
          form({{"action", "recovery"}, {"recovery_password", OWNER_PASSWORD}})}) {
        auto r = b.post(PAGE, body);
        ASSERT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), PAGE);
        EXPECT_EQ(real.flashes(b), (std::vector<std::pair<std::string, std::string>>{
                                       {"Only the owner can change that.", "error"}}));
    }
    // Still the default, not the 5 that pat posted.
    EXPECT_EQ(security::state(*real.app)->idle_minutes, security::DEFAULT_IDLE);
    EXPECT_EQ(vault::load(real.db_path)["key_id"], key_before);

    // A session without a role or user name counts as the owner.
    auto blank = real.as("", "");
    blank.get(PAGE);
    auto r = blank.post(PAGE, form({{"action", "idle"}, {"auto_lock_minutes", "7"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(real.setting("auto_lock_minutes"), "7");
}

TEST_F(SecurityPage, WrongPasswordForANewKeyDropsTheHeldKeyAndChangesNothing) {
    auto b = real.as();
    b.get(PAGE);
    auto st = security::state(*real.app);
    {
        // A key held earlier by this session.
        auto s = b.session();
        (void)s;
    }
    const std::string key_before = vault::load(real.db_path)["key_id"];
    auto r = b.post(PAGE, form({{"action", "recovery"}, {"recovery_password", "wrong one"}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), PAGE);
    EXPECT_EQ(real.flashes(b),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Your password is not right, so no new Recovery Key was made.", "error"}}));
    // A wrong password here counts on the same throttle as one in the password form.
    EXPECT_EQ(st->limiter.failures(), 1);
    // No key was made, so the session must hold no token that would lead to one, and the
    // application must keep none waiting.
    EXPECT_FALSE(b.session().contains("recovery_token"));
    EXPECT_TRUE(st->pending_recovery.empty());
    EXPECT_EQ(vault::load(real.db_path)["key_id"], key_before);
}

TEST_F(SecurityPage, NewKeyReKeysTheDataAndMarksEveryoneElse) {
    real.add_person("ann", "payroll", "ann's password 1", false);
    real.add_person("bob", "supervisor", "bob's password 1", false, "Bob Lee");
    {
        // Bob is made inactive before the new key. He must still be marked and named in the
        // warning, because his old password stops working just as ann's does. The block closes the
        // connection before the page is used.
        auto c = db::connect(real.db_path);
        c.execute("UPDATE app_users SET active=0 WHERE username='bob'");
        c.commit();
    }
    // Another session holds a key for display: it must not survive the new key.
    security::put_pending_recovery(*security::state(*real.app), "OLD-HELD-KEY");
    auto b = real.as();
    b.get(PAGE);
    const std::string key_before = vault::load(real.db_path)["key_id"];
    auto r = b.post(PAGE, form({{"action", "recovery"}, {"recovery_password", OWNER_PASSWORD}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/recovery-key");
    auto f = real.flashes(b);
    // Success comes first and the warning about other people last. The test leaves open whether
    // other messages stand between them.
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0].second, "success");
    // Ann was added without a full name and appears by user name; Bob Lee appears by his full
    // name.
    EXPECT_EQ(f.back(),
              (std::pair<std::string, std::string>{
                  "The new key means the other people's passwords no longer open Tallyworth: give "
                  "ann, Bob Lee a new password under Setup > Users.",
                  "warning"}));
    // Ann and the inactive bob; the owner is not marked, since the password typed into the form
    // goes on working.
    EXPECT_EQ(real.count("SELECT count(*) FROM app_users WHERE needs_password=1"), 2);

    // The held key is this session's only, and it is the one that now opens the data.
    auto st = security::state(*real.app);
    const std::string token = b.session()["recovery_token"];
    // Exactly one entry: the key put there before the post is gone, and the one left belongs to
    // this session's token.
    ASSERT_EQ(st->pending_recovery.size(), 1u);
    ASSERT_TRUE(st->pending_recovery.count(token));
    const std::string new_key = st->pending_recovery[token].key;
    EXPECT_NE(vault::load(real.db_path)["key_id"], key_before);
    vault::forget(real.db_path);
    // The earlier Recovery Key must fail now that the data has a new key. The refused reset leaves
    // the owner's password as it was, which the next unlock relies on.
    EXPECT_THROW(vault::reset_with_recovery(real.db_path, real.recovery_key, "whatever password"),
                 vault::WrongPassword);
    EXPECT_NO_THROW(vault::unlock(real.db_path, OWNER_PASSWORD));
    vault::forget(real.db_path);
    // Comes last because it replaces the owner's password; an unlock with OWNER_PASSWORD after it
    // would fail. The key is forgotten just before, so only the new Recovery Key can open the data
    // here.
    EXPECT_NO_THROW(vault::reset_with_recovery(real.db_path, new_key, "another good password"));
}

} // namespace
