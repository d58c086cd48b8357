// The Welcome page's restore of a backup made on another computer, and the clean-up of uploaded
// backups on sign-out and Quit.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_factory.hpp"
#include "backup/backup.hpp"
#include "core/local_time.hpp"
#include "core/zip_memory.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "support/pages.hpp"
#include "support/test_thread.hpp"
#include "views/shared/backup_made.hpp"
#include "web/security.hpp"

namespace fs = std::filesystem;
using tw::testing_frame::Browser;
using tw::testing_frame::Reply;
using tw::testing_frame::TempDir;

namespace {

// Restores a backup made in one data folder into a new application with a folder of its own,
// through the multipart request a browser would send. old_computer() builds the backup once, and
// the tests share its bytes and Recovery Key; each NewComputer starts with its own database path,
// throttle and messages. Its restore() calls the application's handler directly and copies the
// session cookie back into the Browser, so later page requests, session reads and flash checks see
// what the restore did. Some tests rewrite the manifest to choose the backup's date and zone, and
// one follows the staging folder through sign-out and quit.
const std::string OLD_PASSWORD = "Cedar-Lantern-Harbor-71";
// Differs from the old password so that verify_password can tell which of the two a restore left
// in force.
const std::string NEW_PASSWORD = "Quiet-Meadow-Copper-58";

// A backup of an "old computer", made once for every test here.
struct OldComputer {
    TempDir dir;
    std::string recovery;
    std::string backup;
    OldComputer() {
        ::setenv("PAYROLL_KDF_LOG_N", "10", 1);
        const std::string path = (dir.path() / "payroll.db").string();
        auto made = tw::protect::setup(path, OLD_PASSWORD);
        recovery = made.recovery_key.value_or("");
        auto built = tw::backup::build(path);
        backup = built.bytes;
        // Forgotten only after the bytes are taken: build gets the path and no password, so it has
        // to run before the key is dropped.
        tw::vault::forget(path);
    }
};

const OldComputer& old_computer() {
    // Built at the first call and kept until the program ends. C++ lets one thread run the
    // constructor even if several arrive at once, so every test sees the same backup and Recovery
    // Key.
    static OldComputer once;
    return once;
}

struct NewComputer {
    // Declared before the application so that it is destroyed after it: members go in reverse
    // order, and the folder must outlast the program that uses it.
    TempDir dir;
    std::shared_ptr<tw::web::Application> app;
    std::atomic<int> quits{0};

    NewComputer() {
        ::setenv("PAYROLL_DB", (dir.path() / "payroll.db").c_str(), 1);
        // The data path is handed over through PAYROLL_DB, so the variable is set for this call
        // and cleared right after it. Left set, it would still point into this folder when a later
        // test makes its own application.
        app = tw::app_factory::create_app();
        ::unsetenv("PAYROLL_DB");
        app->template_folder = std::string(TW_SOURCE_DIR) + "/payroll_app/templates";
        app->static_folder = std::string(TW_SOURCE_DIR) + "/payroll_app/static";
        app->config.testing = true;
        app->config.agreement_required = false;
        app->quit_hook = [this] { ++quits; };
        tw::web::Blueprint main("main");
        main.route("/", {"GET"}, "dashboard", [](tw::web::Request& rq) {
            return rq.render("message.html", {{"heading", "Dashboard"}});
        });
        // Gives the application a plain page at "/" when the factory hasn't registered that
        // endpoint, and avoids registering the same name twice when it has.
        if (!app->router.has_endpoint("main.dashboard"))
            app->register_blueprint(main);
    }
    // Undoes what outlives the fixture: the key held for this path, and the clock the throttle
    // test sets. Done in the destructor, it also happens when a failed ASSERT leaves a test early.
    ~NewComputer() {
        tw::vault::forget(app->db_path());
        tw::security::testing::set_clock(-1);
    }
    std::string db_path() const { return app->db_path(); }

    // Follows redirects from the Welcome page until a page answers. The visit comes first because
    // restore() sends this browser's cookie and CSRF token.
    Browser browser() {
        Browser b;
        b.app = app;
        for (Reply r = b.get("/setup"); r.status == 302;)
            r = b.get(r.location());
        return b;
    }
    // The restore form posted as the browser sends it: fields and, when given, the file.
    Reply restore(Browser& b, std::map<std::string, std::string> fields,
                  std::optional<std::pair<std::string, std::string>> file) {
        // The request goes straight to the handler, with no socket and no multipart parser in
        // between. The form's parts are therefore placed in req.files by hand and the body stays
        // empty; the Content-Type header only says what kind of form it was.
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = "/setup/restore";
        req.remote_addr = b.remote;
        req.headers.emplace("Host", b.host);
        req.headers.emplace("Cookie", "ledgerbay_session=" + b.cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=tw");
        // The map was passed by value, so the token doesn't reach the caller's copy.
        fields["csrf_token"] = b.csrf();
        for (auto& [k, v] : fields)
            req.files.emplace(k, httplib::MultipartFormData{k, v, "", ""});
        // The pair holds the file name first and the bytes second, while httplib's struct takes
        // name, content, file name and content type. That is why second is passed before first.
        if (file)
            req.files.emplace("file", httplib::MultipartFormData{"file", file->second, file->first,
                                                                 "application/zip"});
        httplib::Response res;
        app->handle(req, res);
        // Keeps the browser's session in step with the reply. From "ledgerbay_session=abc;
        // Path=/", eq is 17 and semi is 21, so substr(18, 3) gives "abc". Without a semicolon the
        // length is huge and substr stops at the end of the text. A cookie sent with Max-Age=0 is
        // being deleted, so the browser's value becomes empty. With several Set-Cookie headers the
        // last one wins.
        for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string& c = it->second;
            auto eq = c.find('='), semi = c.find(';');
            b.cookie =
                c.find("Max-Age=0") != std::string::npos ? "" : c.substr(eq + 1, semi - eq - 1);
        }
        return {res.status, res.body, res.headers};
    }
    // Messages are kept in the application under the session's _fid, not in the cookie, and a
    // session without that id has none. Reading takes them out, which is why some tests call this
    // just to clear earlier messages.
    std::vector<std::pair<std::string, std::string>> flashes(Browser& b) {
        auto s = b.session();
        if (!s.contains("_fid"))
            return {};
        return app->flashes.take(s["_fid"].get<std::string>());
    }
    // Wants category and text to match exactly. It takes all waiting messages even when the first
    // one matches, so a test that needs to look at two messages has to call flashes() once
    // instead.
    bool flashed(Browser& b, const std::string& category, const std::string& message) {
        for (auto& [c, m] : flashes(b))
            if (c == category && m == message)
                return true;
        return false;
    }
};

const std::string WRONG = "Wrong password or Recovery Key for this backup. Use the password you "
                          "had when the backup was made, or your Recovery Key.";

TEST(SetupRestore, TheWelcomePageOffersIt) {
    NewComputer pc;
    Browser b = pc.browser();
    Reply page = b.get("/setup");
    EXPECT_EQ(page.status, 200);
    // These are the names that restore() and its callers write by hand. If the form renamed one,
    // the other tests would go on posting the old name and not notice; this check does.
    for (const char* field :
         {"action=\"/setup/restore\"", "enctype=\"multipart/form-data\"", "name=\"file\"",
          "name=\"backup_password\"", "name=\"backup_recovery\"", "name=\"restore_new_password\""})
        EXPECT_NE(page.body.find(field), std::string::npos) << field;
}

TEST(SetupRestore, WithoutAFileNothingIsCounted) {
    NewComputer pc;
    Browser b = pc.browser();
    Reply r = pc.restore(b, {{"backup_password", OLD_PASSWORD}}, std::nullopt);
    EXPECT_EQ(r.location(), "/setup");
    EXPECT_TRUE(pc.flashed(b, "error", "Choose the backup file to restore."));
    // A browser sends a file part with an empty name when nothing was chosen. That must be treated
    // like no part at all, even though this one has content.
    r = pc.restore(b, {{"backup_password", OLD_PASSWORD}},
                   std::pair<std::string, std::string>{"", "x"});
    EXPECT_TRUE(pc.flashed(b, "error", "Choose the backup file to restore."));
    // A password came with both posts, but with no backup to try it on, neither is a wrong try.
    EXPECT_EQ(tw::security::state(*pc.app)->limiter.failures(), 0);
}

TEST(SetupRestore, WrongPasswordCountsOneTryAndNeitherCountsNone) {
    NewComputer pc;
    Browser b = pc.browser();
    const auto file = std::pair<std::string, std::string>{"backup.zip", old_computer().backup};
    // The only post in this test that tries a credential against the backup, so the count goes to
    // 1 here and must still be 1 at the end.
    Reply r = pc.restore(b, {{"backup_password", "Not-The-Password-99"}}, file);
    EXPECT_EQ(r.location(), "/setup");
    EXPECT_TRUE(pc.flashed(b, "error", WRONG));
    EXPECT_EQ(tw::security::state(*pc.app)->limiter.failures(), 1);

    // Two spaces and an empty key both count as nothing entered: the reply asks for a credential,
    // and no try is counted.
    r = pc.restore(b, {{"backup_password", "  "}, {"backup_recovery", ""}}, file);
    EXPECT_TRUE(pc.flashed(b, "error",
                           "This backup was made with a different Tallyworth password. Enter the "
                           "password you had when it was made, or your Recovery Key."));
    // Refused for its manifest before any credential matters, so this isn't a wrong try either.
    r = pc.restore(b, {}, std::pair<std::string, std::string>{"notes.zip", "not a backup"});
    EXPECT_TRUE(
        pc.flashed(b, "error", "This is not a Tallyworth backup file (no valid manifest)."));
    EXPECT_EQ(tw::security::state(*pc.app)->limiter.failures(), 1);
    // Refused restores must leave no key file and no database behind; the computer is still
    // waiting for its first set-up.
    EXPECT_FALSE(fs::exists(tw::vault::vault_path_for_db(pc.db_path())));
    EXPECT_FALSE(fs::exists(pc.db_path()));
}

TEST(SetupRestore, ThrottleWaitStopsBeforeTheFileIsRead) {
    NewComputer pc;
    Browser b = pc.browser();
    // A fixed clock keeps the wait at exactly 30 seconds. On a running clock the time spent on the
    // five tries could change the number in the message.
    tw::security::testing::set_clock(2'000'000);
    const auto file = std::pair<std::string, std::string>{"backup.zip", old_computer().backup};
    for (int i = 0; i < 5; ++i)
        pc.restore(b, {{"backup_password", "Not-The-Password-" + std::to_string(i)}}, file);
    // Clears the five refusals so that the next check reads only the last reply.
    pc.flashes(b);
    Reply r = pc.restore(b, {{"backup_password", OLD_PASSWORD}}, file);
    EXPECT_EQ(r.location(), "/setup");
    EXPECT_TRUE(pc.flashed(b, "error", "Too many wrong tries. Wait 30 seconds and try again."));
    // The last post had the right password and a good file. Staying locked shows that the throttle
    // is asked before the credential is used.
    EXPECT_FALSE(tw::vault::is_unlocked(pc.db_path()));
}

TEST(SetupRestore, WrongPasswordsSentTogetherNeverCountPastTheThrottle) {
    NewComputer pc;
    Browser b = pc.browser();
    const auto file = std::pair<std::string, std::string>{"backup.zip", old_computer().backup};
    // Twelve copies of one browser, cookie included, so the requests share a session. Each thread
    // gets its own copy because restore() writes the cookie back. The vector is at full size
    // before the threads start, so their references stay valid.
    std::vector<Browser> tabs(12, b);
    // Holds the threads in a loop until all are made, so that the requests overlap instead of
    // running one after another.
    std::atomic<bool> go{false};
    std::vector<tw::testing::TestThread> threads;
    for (auto& tab : tabs)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            pc.restore(tab, {{"backup_password", "Not-The-Password-99"}}, file);
        });
    go = true;
    for (auto& t : threads)
        t.join();
    // Exactly the free tries, not twelve. If the throttle were checked and the failure counted in
    // separate steps, several requests could pass the check before one of them was counted.
    EXPECT_EQ(tw::security::state(*pc.app)->limiter.failures(), tw::security::Limiter::FREE);
    EXPECT_GT(tw::security::state(*pc.app)->limiter.wait().count(), 0);
    EXPECT_FALSE(fs::exists(tw::vault::vault_path_for_db(pc.db_path())));
}

TEST(SetupRestore, PasswordRestoreLandsOnSecuritySettings) {
    NewComputer pc;
    Browser b = pc.browser();
    // One wrong try first, so that the zero failures checked after the restore show the count was
    // cleared and not merely untouched.
    pc.restore(b, {{"backup_password", "Not-The-Password-99"}},
               std::pair<std::string, std::string>{"backup.zip", old_computer().backup});
    pc.flashes(b);
    Reply r = pc.restore(b, {{"backup_password", OLD_PASSWORD}},
                         std::pair<std::string, std::string>{"backup.zip", old_computer().backup});
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/settings/security?restored=1");
    // Shown as every moment is, on the clock the backup was made on.
    const auto manifest = tw::backup::read_manifest(old_computer().backup);
    const auto stamp = manifest["created_at"].get<std::string>();
    // The lambda limits the zone change to this one conversion: ZoneScope ends with it, and the
    // rest of the test runs in the zone it had before.
    const auto created = [&] {
        const tw::local_time::ZoneScope made_on(manifest["created_zone"].get<std::string>());
        return tw::local_time::shown_local_stamp(stamp);
    }();
    EXPECT_NE(created, stamp);
    // The first eleven characters are the raw date with its T, as in "2027-01-02T". Finding them
    // would mean the stored form had reached the page unconverted.
    EXPECT_EQ(created.find(stamp.substr(0, 11)), std::string::npos) << created;
    EXPECT_TRUE(pc.flashed(b, "success",
                           "Restored the backup from " + created +
                               ". Sign in from now on with the password you used then."));
    EXPECT_TRUE(b.session().value("auth", false));
    EXPECT_TRUE(tw::vault::is_unlocked(pc.db_path()));
    EXPECT_EQ(tw::security::state(*pc.app)->limiter.failures(), 0);

    Reply page = b.get("/settings/security?restored=1");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Your backup is restored on this computer"), std::string::npos);
    // Set-up is over: the Welcome page and a second restore lead away.
    EXPECT_EQ(b.get("/setup").location(), "/login");
    // A second restore is sent back to /setup, which by now leads on to /login, even with the
    // right password and a good backup.
    EXPECT_EQ(pc.restore(b, {{"backup_password", OLD_PASSWORD}},
                         std::pair<std::string, std::string>{"b.zip", old_computer().backup})
                  .location(),
              "/setup");
}

TEST(SetupRestore, RecoveryKeyRestoreEmptiesHeldKeys) {
    NewComputer pc;
    Browser b = pc.browser();
    // A key already waiting to be shown when the restore starts. The check after the restore would
    // pass without it, since nothing would be there to empty.
    tw::security::put_pending_recovery(*tw::security::state(*pc.app), "HELD-KEY");
    Reply r = pc.restore(
        b, {{"backup_recovery", old_computer().recovery}, {"restore_new_password", NEW_PASSWORD}},
        std::pair<std::string, std::string>{"backup.zip", old_computer().backup});
    EXPECT_EQ(r.location(), "/settings/security?restored=1");
    // Shown as every moment is, on the clock the backup was made on.
    const auto manifest = tw::backup::read_manifest(old_computer().backup);
    const auto stamp = manifest["created_at"].get<std::string>();
    const auto created = [&] {
        const tw::local_time::ZoneScope made_on(manifest["created_zone"].get<std::string>());
        return tw::local_time::shown_local_stamp(stamp);
    }();
    EXPECT_NE(created, stamp);
    EXPECT_EQ(created.find(stamp.substr(0, 11)), std::string::npos) << created;
    EXPECT_TRUE(
        pc.flashed(b, "success",
                   "Restored the backup from " + created +
                       " with your Recovery Key. Sign in from now on with your new password."));
    EXPECT_TRUE(tw::security::state(*pc.app)->pending_recovery.empty());
    EXPECT_TRUE(tw::vault::verify_password(pc.db_path(), NEW_PASSWORD));
}

TEST(SetupRestore, BothCredentialsGiveThePasswordSentence) {
    NewComputer pc;
    Browser b = pc.browser();
    tw::security::put_pending_recovery(*tw::security::state(*pc.app), "HELD-KEY");
    pc.restore(b,
               {{"backup_password", OLD_PASSWORD},
                {"backup_recovery", old_computer().recovery},
                {"restore_new_password", NEW_PASSWORD}},
               std::pair<std::string, std::string>{"backup.zip", old_computer().backup});
    // Looks for the end of the sentence only, so the test needn't work out the backup's date. The
    // words "you used then" tell a password restore from one made with the Recovery Key, which
    // says "with your new password".
    bool password_sentence = false;
    for (auto& [c, m] : pc.flashes(b))
        password_sentence =
            password_sentence ||
            m.find("Sign in from now on with the password you used then.") != std::string::npos;
    EXPECT_TRUE(password_sentence);
    // With both credentials given, the password decides. The held key stays, unlike in a Recovery
    // Key restore, and the new password that was also sent is not put in force.
    EXPECT_FALSE(tw::security::state(*pc.app)->pending_recovery.empty());
    EXPECT_TRUE(tw::vault::verify_password(pc.db_path(), OLD_PASSWORD));
}

TEST(SetupRestore, ManifestWithoutADateSaysQuestionMark) {
    NewComputer pc;
    Browser b = pc.browser();
    // The manifest is not covered by the payload's checksum, so its date can be taken out.
    tw::zip_memory::Reader zip(old_computer().backup);
    auto m = nlohmann::ordered_json::parse(*zip.read("manifest.json", 1 << 20));
    // Only the date goes; the payload is copied unchanged into the new zip. The restore must still
    // work and show "?" in place of the date.
    m.erase("created_at");
    std::string bytes = tw::zip_memory::write(
        {{"payload.enc", *zip.read("payload.enc", 1u << 30)}, {"manifest.json", m.dump(1)}},
        tw::zip_memory::Method::deflated);
    pc.restore(b, {{"backup_password", OLD_PASSWORD}},
               std::pair<std::string, std::string>{"b.zip", bytes});
    EXPECT_TRUE(pc.flashed(
        b, "success",
        "Restored the backup from ?. Sign in from now on with the password you used then."));
}

// Makes the folder when it isn't there and replaces a file of the same name. The stream is a
// temporary, closed at the end of its statement, so the bytes are written before the next request
// is sent.
void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(PurgeStaging, SignOutAndQuitClearTheFolder) {
    NewComputer pc;
    Browser b = pc.browser();
    pc.restore(b, {{"backup_password", OLD_PASSWORD}},
               std::pair<std::string, std::string>{"backup.zip", old_computer().backup});
    const fs::path staging = fs::path(pc.db_path()).parent_path() / "restore_staging";
    // Written after the restore, so the folder surely holds something when sign-out comes to clear
    // it.
    put(staging / "waiting.zip", "uploaded");
    b.post("/logout", "");
    EXPECT_TRUE(fs::is_empty(staging));

    // Quitting takes a sign-in at this computer.
    b.get("/login");
    EXPECT_EQ(b.post("/login", "password=" + tw::web::url_quote(OLD_PASSWORD)).status, 302);
    // Sign-out has just emptied the folder. Without a new file the check after Quit would pass
    // even if Quit cleared nothing.
    put(staging / "waiting.zip", "uploaded");
    Reply r = b.post("/quit", "");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(fs::is_empty(staging));
    // The hook writes to pc.quits, so the test gives it up to 60 × 50 ms = 3 s to fire before pc
    // is destroyed.
    for (int i = 0; i < 60 && pc.quits.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A manifest of the backup with its stamp and zone set: the payload's checksum doesn't cover
// the manifest, so the test can write the moment it needs.
std::string made_on(const std::string& created_at, const std::string& zone) {
    tw::zip_memory::Reader zip(old_computer().backup);
    auto m = nlohmann::ordered_json::parse(*zip.read("manifest.json", 1 << 20));
    // Assigning overwrites the stamp and zone the real backup carried and leaves the manifest's
    // other fields as they were.
    m["created_at"] = created_at;
    m["created_zone"] = zone;
    return tw::zip_memory::write(
        {{"payload.enc", *zip.read("payload.enc", 1u << 30)}, {"manifest.json", m.dump(1)}},
        tw::zip_memory::Method::deflated);
}

// A backup made at 4:19 AM in Detroit (09:19 UTC), restored on a new computer set to UTC: the
// sentence names the moment it was made, on the clock it was made on.
TEST(SetupRestore, TheBackupsTimeIsReadOnTheClockItWasMadeOn) {
    tw::local_time::set_program_zone("Etc/UTC");
    NewComputer pc;
    Browser b = pc.browser();
    pc.restore(b, {{"backup_password", OLD_PASSWORD}},
               std::pair<std::string, std::string>{
                   "b.zip", made_on("2027-01-02T04:19:00", "America/Detroit")});
    // Put back before the check, so a failure can't leave later tests in UTC. The message was
    // already written during the restore, so this doesn't change it.
    tw::local_time::set_program_zone("");
    EXPECT_TRUE(pc.flashed(b, "success",
                           "Restored the backup from 01/02/2027 4:19 AM EST. Sign in from now on "
                           "with the password you used then."));
}

TEST(BackupMadeAt, ReadOnTheManifestsZoneAndOnlyANameOfTheZoneDatabasesForm) {
    const tw::local_time::ZoneScope computer("Etc/UTC");
    // An empty zone leaves created_zone out of the manifest altogether instead of writing an empty
    // name. The hour is the same 04:19 in every case, so only the zone's abbreviation should
    // differ: 4:19 AM EST for Detroit, CST for Chicago.
    const auto made = [](const std::string& zone) {
        nlohmann::ordered_json m = {{"created_at", "2027-01-02T04:19:00"}};
        if (!zone.empty())
            m["created_zone"] = zone;
        return tw::views::backup_made_at(m, true);
    };
    EXPECT_EQ(made("America/Detroit"), "01/02/2027 4:19 AM EST");
    EXPECT_EQ(made("America/Chicago"), "01/02/2027 4:19 AM CST");
    // An older program's manifest names no zone: the clock in use.
    EXPECT_EQ(made(""), "01/02/2027 4:19 AM UTC");
    // A name that is no zone key is never looked up.
    EXPECT_EQ(made("../../../etc/passwd"), "01/02/2027 4:19 AM UTC");
    // An empty manifest has no created_at, and that gives "?" rather than an error.
    EXPECT_EQ(tw::views::backup_made_at(nlohmann::ordered_json::object()), "?");
}

} // namespace
