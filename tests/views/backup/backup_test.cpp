// The Backup page through the real frame and database: every field saved or refused with its
// sentence beside it, the stored passwords shown only as stored, the server password dropped
// when the server changes, the owner's settings closed to the payroll role, and the actions.
#include "support/full_disk.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"
#include "views/shared/form_once_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <mutex>
#include <thread>

#include "backup/backup.hpp"
#include "backup/remote_sftp.hpp"
#include "backup/run_backup.hpp"
#include "store/crypto.hpp"
#include "store/db_pool.hpp"
#include "store/form_token.hpp"
#include "store/full_disk.hpp"
#include "store/secretbox.hpp"
#include "views/backup/backup.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

namespace fs = std::filesystem;
using Flashes = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* SERVER_PASSWORD = "Server-Pa55word-Owner";

std::string encoded(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

// A plain-HTTP WebDAV folder on loopback that answers every request with an empty listing and
// keeps each request's Authorization header, so a test sees whether a password was sent.
class RecordingDav {
public:
    RecordingDav() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = tw::testing::TestThread([this] { serve(); });
    }
    ~RecordingDav() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dav/"; }
    int requests() {
        std::lock_guard hold(mutex_);
        return requests_;
    }
    std::vector<std::string> authorizations() {
        std::lock_guard hold(mutex_);
        return auths_;
    }

private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            std::string got;
            char buf[4096];
            while (got.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got.append(buf, std::size_t(n));
            }
            {
                std::lock_guard hold(mutex_);
                ++requests_;
                std::string lower = got;
                for (auto& ch : lower)
                    ch = char(std::tolower((unsigned char)ch));
                if (const auto at = lower.find("\r\nauthorization:"); at != std::string::npos)
                    auths_.push_back(got.substr(at + 2, got.find("\r\n", at + 2) - at - 2));
            }
            const std::string body =
                "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response>"
                "<d:href>/dav/</d:href></d:response></d:multistatus>";
            const std::string reply = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml"
                                      "\r\nConnection: close\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    tw::testing::TestThread thread_;
    std::mutex mutex_;
    int requests_ = 0;
    std::vector<std::string> auths_;
};

struct BackupPage : ::testing::Test {
    RealApp real;
    fs::path folder = real.dir.path() / "backups";

    void SetUp() override {
        fs::create_directories(folder);
        set("backup_local_dir", folder.string());
    }
    void set(const std::string& key, const std::string& value) {
        auto c = db::connect(real.db_path);
        db::set_setting(c, key, db::Value(value));
    }
    // Every box of the settings form as the owner's page posts it, with `changes` over it.
    Fields owner_form(const Fields& changes = {}) {
        Fields f = {{"backup_local_enabled", "1"},
                    {"backup_local_dir", folder.string()},
                    {"backup_remote_url", real.setting("backup_remote_url")},
                    {"backup_remote_user", real.setting("backup_remote_user")},
                    {"backup_remote_password", ""},
                    {"backup_auto_finalize", "1"},
                    {"backup_auto_daily", "1"},
                    {"backup_keep", "30"},
                    {"backup_history", "1"},
                    {"backup_passphrase", ""},
                    {"backup_passphrase2", ""}};
        for (const auto& [k, v] : changes) {
            bool found = false;
            for (auto& [fk, fv] : f)
                if (fk == k)
                    fv = v, found = true;
            if (!found)
                f.emplace_back(k, v);
        }
        return f;
    }
    // A stored server and its sealed password, as the owner saved them.
    void store_server(const std::string& url, const std::string& user) {
        auto c = db::connect(real.db_path);
        db::set_setting(c, "backup_remote_url", db::Value(url));
        db::set_setting(c, "backup_remote_user", db::Value(user));
        db::set_setting(c, "backup_remote_password_enc",
                        db::Value(secretbox::encrypt(c, SERVER_PASSWORD)));
    }
    Reply post_page(Browser& b, const Fields& fields) {
        b.get("/backup/");
        return b.post("/backup/", encoded(fields));
    }
};

TEST_F(BackupPage, TheOwnerSeesEveryFieldAndTheRestoreForms) {
    auto b = real.as();
    auto r = b.get("/backup/");
    ASSERT_EQ(r.status, 200);
    for (const char* part :
         {"name=\"backup_local_dir\"", "name=\"backup_remote_url\"", "name=\"backup_keep\"",
          "name=\"backup_passphrase2\"", "value=\"trust_key\"", "value=\"now\"",
          "No backup has been made yet.", "action=\"/backup/restore\""})
        EXPECT_TRUE(has(r.body, part)) << part;
}

TEST_F(BackupPage, KeepIsAWholeNumberOfOneOrMore) {
    struct Case {
        std::string typed;
        std::string stored; // empty: refused, the stored "12" stays
    };
    const std::vector<Case> cases = {{"007", "7"},
                                     {" 7 ", "7"},
                                     {"", "30"},
                                     {"1", "1"},
                                     {"0", ""},
                                     {"-5", ""},
                                     {"5.5", ""},
                                     {"abc", ""},
                                     {"+7", ""},
                                     {"1e3", ""},
                                     {"99999999999999999999", ""}};
    for (const auto& c : cases) {
        set("backup_keep", "12");
        auto b = real.as();
        auto r = post_page(b, owner_form({{"backup_keep", c.typed}}));
        ASSERT_EQ(r.status, 302) << c.typed;
        const auto flashes = real.flashes(b);
        if (c.stored.empty()) {
            EXPECT_EQ(real.setting("backup_keep"), "12") << c.typed;
            EXPECT_EQ(flashes, (Flashes{{views::backup_views::KEEP_REFUSED, "error"}})) << c.typed;
            // The sentence stands beside the box, which shows what was typed.
            auto page = b.get("/backup/");
            EXPECT_TRUE(has(page.body, "<div id=\"e_backup_keep\"><p class=\"field-error\">" +
                                           std::string(views::backup_views::KEEP_REFUSED)))
                << c.typed;
            EXPECT_TRUE(has(page.body, "value=\"" + escaped(c.typed) + "\"")) << c.typed;
            // Once shown, the page is back to the stored values.
            EXPECT_FALSE(has(b.get("/backup/").body, "e_backup_keep")) << c.typed;
        } else {
            EXPECT_EQ(real.setting("backup_keep"), c.stored) << c.typed;
            EXPECT_EQ(flashes, (Flashes{{views::backup_views::SAVED, "success"}})) << c.typed;
        }
    }
}

TEST_F(BackupPage, APassphraseFollowsThePasswordRulesAndIsOnlyEverShownAsStored) {
    struct Case {
        std::string first, second;
        std::string refusal; // empty: stored
        std::string beside;
    };
    const std::vector<Case> cases = {
        {"short-one", "short-one", "Use a passphrase of at least 10 characters",
         "e_backup_passphrase"},
        {"Violet-Harbor-Kettle-42", "Violet-Harbor-Kettle-43",
         views::backup_views::PASSPHRASES_DIFFER, "e_backup_passphrase2"},
        {"aaaaaaaaaaaa", "aaaaaaaaaaaa",
         "That passphrase is too easy to guess (for example \"password1234\" or "
         "\"payroll2026\"); use a few random words and a number. The passphrase was not changed",
         "e_backup_passphrase"},
        {"Violet-Harbor-Kettle-42", "Violet-Harbor-Kettle-42", "", ""}};
    for (const auto& c : cases) {
        set("backup_passphrase_enc", "");
        auto b = real.as();
        post_page(b,
                  owner_form({{"backup_passphrase", c.first}, {"backup_passphrase2", c.second}}));
        const auto flashes = real.flashes(b);
        auto page = b.get("/backup/");
        EXPECT_FALSE(has(page.body, c.first)) << "a passphrase typed is never shown again";
        if (c.refusal.empty()) {
            auto conn = db::connect(real.db_path);
            const std::string token = db::get_setting(conn, "backup_passphrase_enc");
            EXPECT_TRUE(token.starts_with("dk1:")) << token;
            EXPECT_EQ(secretbox::decrypt(conn, token), c.first);
            EXPECT_TRUE(has(page.body, "A passphrase is stored"));
            EXPECT_TRUE(has(page.body, "name=\"clear_passphrase\""));
        } else {
            EXPECT_EQ(real.setting("backup_passphrase_enc"), "") << c.first;
            EXPECT_EQ(flashes, (Flashes{{c.refusal, "error"}})) << c.first;
            EXPECT_TRUE(has(page.body, "<div id=\"" + c.beside + "\"><p class=\"field-error\">" +
                                           escaped(c.refusal)))
                << c.first;
        }
    }
    // A blank box keeps the stored one; the box clears it, even with a new one typed.
    auto b = real.as();
    post_page(b, owner_form());
    EXPECT_FALSE(real.setting("backup_passphrase_enc").empty());
    post_page(b, owner_form({{"clear_passphrase", "1"},
                             {"backup_passphrase", "Another-Long-Phrase-77"},
                             {"backup_passphrase2", "Another-Long-Phrase-77"}}));
    EXPECT_EQ(real.setting("backup_passphrase_enc"), "");
}

TEST_F(BackupPage, TheServerPasswordIsStoredSealedKeptWhenBlankAndClearedByItsBox) {
    auto b = real.as();
    post_page(b, owner_form({{"backup_remote_url", "https://dav.example.com/b/"},
                             {"backup_remote_user", " anna "},
                             {"backup_remote_password", " spaced password "}}));
    auto conn = db::connect(real.db_path);
    EXPECT_EQ(db::get_setting(conn, "backup_remote_user"), "anna");
    const std::string token = db::get_setting(conn, "backup_remote_password_enc");
    EXPECT_TRUE(token.starts_with("dk1:"));
    EXPECT_EQ(secretbox::decrypt(conn, token), " spaced password ") << "kept exactly as typed";
    auto page = b.get("/backup/");
    EXPECT_TRUE(has(page.body, "A password is stored"));
    EXPECT_FALSE(has(page.body, "spaced password"));

    post_page(b, owner_form());
    EXPECT_EQ(real.setting("backup_remote_password_enc"), token) << "blank keeps the stored one";
    post_page(b, owner_form({{"clear_remote_password", "1"}, {"backup_remote_password", "new"}}));
    EXPECT_EQ(real.setting("backup_remote_password_enc"), "") << "the box wins over a new one";
}

TEST_F(BackupPage, AnAddressOrUserChangedWithoutANewPasswordDropsTheStoredPassword) {
    struct Case {
        std::string url, user, password;
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"https://dav.example.com/b/", "anna", "", false},
        {"https://dav.example.com/other/folder/", "anna", "", false}, // the path alone
        {"https://dav.example.com:443/b/", "anna", "", false},        // the same port written
        {"https://collector.example/b/", "anna", "", true},
        {"https://dav.example.com:8443/b/", "anna", "", true},
        {"sftp://dav.example.com/b/", "anna", "", true},
        {"https://dav.example.com/b/", "bert", "", true},
        {"", "anna", "", true},
        {"https://collector.example/b/", "anna", "a-new-password", false}};
    for (const auto& c : cases) {
        store_server("https://dav.example.com/b/", "anna");
        const std::string before = real.setting("backup_remote_password_enc");
        auto b = real.as();
        post_page(b, owner_form({{"backup_remote_url", c.url},
                                 {"backup_remote_user", c.user},
                                 {"backup_remote_password", c.password}}));
        const auto flashes = real.flashes(b);
        const std::string after = real.setting("backup_remote_password_enc");
        const bool said =
            std::find(flashes.begin(), flashes.end(),
                      std::pair<std::string, std::string>(views::backup_views::PASSWORD_DROPPED,
                                                          "warning")) != flashes.end();
        EXPECT_EQ(said, c.dropped) << c.url << " " << c.user;
        if (c.dropped)
            EXPECT_EQ(after, "") << c.url << " " << c.user;
        else if (c.password.empty())
            EXPECT_EQ(after, before) << c.url << " " << c.user;
        else
            EXPECT_NE(after, before);
    }
}

TEST_F(BackupPage, APayrollUserWhoMovesTheServerAndTestsSendsNoPassword) {
    RecordingDav dav;
    store_server(dav.url(), "anna");
    // The owner's own test reaches the server with the stored login.
    auto owner = real.as();
    post_page(owner, owner_form({{"action", "test"}}));
    ASSERT_EQ(dav.authorizations().size(), 1u);
    ASSERT_FALSE(real.setting("backup_remote_password_enc").empty());

    RecordingDav elsewhere;
    real.add_person("pat", "payroll", "payroll password one", false);
    auto b = real.as("pat", "payroll");
    b.get("/backup/");
    auto r = b.post("/backup/", encoded({{"backup_local_enabled", "1"},
                                         {"backup_remote_url", elsewhere.url()},
                                         {"backup_auto_finalize", "1"},
                                         {"backup_auto_daily", "1"},
                                         {"action", "test"}}));
    ASSERT_EQ(r.status, 302);
    const auto flashes = real.flashes(b);
    EXPECT_EQ(flashes, (Flashes{{views::backup_views::PASSWORD_DROPPED, "warning"},
                                {views::backup_views::OWNER_ONLY_REFUSED, "error"}}));
    EXPECT_EQ(real.setting("backup_remote_password_enc"), "");
    EXPECT_EQ(real.setting("backup_remote_url"), dav.url()) << "the address is the owner's";
    EXPECT_EQ(elsewhere.requests(), 0);
    EXPECT_EQ(dav.authorizations().size(), 1u) << "nothing more reached the saved server";
}

TEST_F(BackupPage, TheOwnerWhoMovesTheServerTestsItWithoutTheOldPassword) {
    RecordingDav saved, elsewhere;
    store_server(saved.url(), "anna");
    auto b = real.as();
    post_page(b, owner_form({{"backup_remote_url", elsewhere.url()}, {"action", "test"}}));
    const auto flashes = real.flashes(b);
    ASSERT_GE(flashes.size(), 2u);
    EXPECT_EQ(flashes[0], (std::pair<std::string, std::string>(
                              views::backup_views::PASSWORD_DROPPED, "warning")));
    EXPECT_TRUE(flashes.back().first.ends_with(". Test passed.")) << flashes.back().first;
    EXPECT_EQ(saved.requests(), 0);
    EXPECT_GE(elsewhere.requests(), 1);
    const std::string sent = crypto::b64encode(std::string("anna:") + SERVER_PASSWORD);
    for (const auto& h : elsewhere.authorizations())
        EXPECT_FALSE(has(h, sent)) << h;
    EXPECT_EQ(real.setting("backup_remote_password_enc"), "");
}

TEST_F(BackupPage, ThePayrollRoleSeesTheOwnersSettingsReadOnlyAndCantPostThem) {
    real.add_person("pat", "payroll", "payroll password one", false);
    set("backup_keep", "12");
    auto b = real.as("pat", "payroll");
    auto page = b.get("/backup/");
    ASSERT_EQ(page.status, 200);
    for (const char* closed :
         {"name=\"backup_local_dir\"", "name=\"backup_remote_url\"", "name=\"backup_keep\"",
          "name=\"backup_history\"", "action=\"/backup/restore\"", "value=\"trust_key\""})
        EXPECT_FALSE(has(page.body, closed)) << closed;
    EXPECT_TRUE(has(page.body, "Only the owner changes the folder"));
    EXPECT_TRUE(has(page.body, "name=\"backup_passphrase\""));

    struct Case {
        std::string field, value;
    };
    for (const auto& c : std::vector<Case>{{"backup_keep", "1"},
                                           {"backup_history", ""},
                                           {"backup_local_dir", "/tmp/elsewhere"},
                                           {"backup_remote_enabled", "1"},
                                           {"backup_remote_user", "mallory"}}) {
        b.get("/backup/");
        b.post("/backup/", encoded({{"backup_auto_finalize", "1"}, {c.field, c.value}}));
        EXPECT_EQ(real.flashes(b), (Flashes{{views::backup_views::OWNER_ONLY_REFUSED, "error"}}))
            << c.field;
    }
    EXPECT_EQ(real.setting("backup_keep"), "12");
    EXPECT_EQ(real.setting("backup_history"), "1");
    EXPECT_EQ(real.setting("backup_local_dir"), folder.string());
    EXPECT_EQ(real.setting("backup_remote_enabled"), "0");
    EXPECT_EQ(real.setting("backup_remote_user"), "");

    // What the payroll role may change is saved, the owner's settings left as they are.
    b.get("/backup/");
    b.post("/backup/", encoded({{"backup_local_enabled", "1"}, {"backup_auto_daily", "1"}}));
    EXPECT_EQ(real.flashes(b), (Flashes{{views::backup_views::SAVED, "success"}}));
    EXPECT_EQ(real.setting("backup_auto_finalize"), "0");
    EXPECT_EQ(real.setting("backup_keep"), "12");

    // Nor does it trust a server's key.
    const fs::path known = real.dir.path() / "data" / "sftp_known_hosts";
    tw::testing::write_file(fs::path(known.string() + ".pending"), "[h]:2222 ssh-ed25519 AAAA\n");
    set("backup_remote_url", "sftp://h:2222/b");
    b.get("/backup/");
    b.post("/backup/", encoded({{"action", "trust_key"}}));
    const auto trusted = real.flashes(b);
    EXPECT_NE(std::find(trusted.begin(), trusted.end(),
                        std::pair<std::string, std::string>(views::backup_views::KEYS_OWNER_ONLY,
                                                            "error")),
              trusted.end());
    EXPECT_FALSE(fs::exists(known));
    EXPECT_TRUE(fs::exists(known.string() + ".pending"));

    for (const char* owner_only :
         {"/backup/restore", "/backup/restore/confirm", "/backup/delete-legacy"}) {
        b.get("/backup/");
        EXPECT_EQ(b.post(owner_only, "confirm_delete_legacy=1").status, 302) << owner_only;
        EXPECT_EQ(real.flashes(b),
                  (Flashes{{"Your sign-in (Payroll) can't open that page.", "warning"}}))
            << owner_only;
    }
}

TEST_F(BackupPage, ARefusedAddressRefusesTheWholeSaveAndNoBoxHoldsItsPassword) {
    struct Case {
        std::string url, sentence_start, shown;
    };
    const std::vector<Case> cases = {
        {"http://files.example.com/b/", "http:// is not encrypted", "http://files.example.com/b/"},
        {"https://bob:Sekr3t@host.example/dav/", "Put the username and password",
         "https://bob@host.example/dav/"},
        {"sftp://bob:Sekr3t@host.example:2222/x?y", "Put the username and password",
         "sftp://bob@host.example:2222/x?y"}};
    for (const auto& c : cases) {
        store_server("https://dav.example.com/b/", "anna");
        const std::string sealed = real.setting("backup_remote_password_enc");
        auto b = real.as();
        const auto before = real.setting("backup_keep");
        post_page(b, owner_form({{"backup_remote_url", c.url},
                                 {"backup_remote_enabled", "1"},
                                 {"backup_keep", "12"},
                                 {"action", "now"}}));
        const auto flashes = real.flashes(b);
        ASSERT_EQ(flashes.size(), 1u) << c.url;
        EXPECT_TRUE(flashes[0].first.starts_with(c.sentence_start)) << flashes[0].first;
        EXPECT_EQ(flashes[0].first.find("Sekr3t"), std::string::npos);
        // Nothing of the post is written, and the backup it asked for is not made.
        EXPECT_EQ(real.setting("backup_remote_url"), "https://dav.example.com/b/") << c.url;
        EXPECT_EQ(real.setting("backup_remote_enabled"), "0") << c.url;
        EXPECT_EQ(real.setting("backup_keep"), before) << c.url;
        EXPECT_EQ(real.setting("backup_remote_password_enc"), sealed) << c.url;
        EXPECT_TRUE(fs::is_empty(folder)) << c.url;
        const auto page = b.get("/backup/").body;
        EXPECT_TRUE(has(page, "<div id=\"e_backup_remote_url\">")) << c.url;
        EXPECT_TRUE(has(page, "value=\"" + escaped(c.shown) + "\"")) << c.url;
        EXPECT_FALSE(has(page, "Sekr3t")) << c.url;
    }

    // An address an older version stored with its password is shown without it.
    set("backup_remote_url", "https://bob:Sekr3t@host.example/dav/");
    set("backup_remote_password_enc", "");
    auto b = real.as();
    const auto page = b.get("/backup/").body;
    EXPECT_FALSE(has(page, "Sekr3t"));
    EXPECT_TRUE(has(page, "value=\"https://bob@host.example/dav/\""));

    post_page(b, owner_form({{"backup_remote_url", ""}, {"backup_remote_enabled", "1"}}));
    EXPECT_EQ(real.flashes(b), (Flashes{{views::backup_views::ADDRESS_MISSING, "error"}}));
    EXPECT_EQ(real.setting("backup_remote_enabled"), "1");
}

TEST_F(BackupPage, BackUpNowSavesAFileLogsItAndSaysSo) {
    auto b = real.as();
    post_page(b, owner_form({{"action", "now"}}));
    const auto flashes = real.flashes(b);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0].second, "success") << flashes[0].first;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(has(flashes[0].first, files[0])) << flashes[0].first;
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM backup_log WHERE reason = 'manual'"), 1);
    auto page = b.get("/backup/");
    EXPECT_TRUE(has(page.body, "<td>manual</td>"));
    EXPECT_TRUE(has(page.body, files[0]));
}

TEST_F(BackupPage, TheServerListComesOnRequestAndItsFailureIsShownOnThePage) {
    set("backup_remote_url", "https://127.0.0.1:1/none/");
    auto b = real.as();
    auto plain = b.get("/backup/");
    EXPECT_TRUE(has(plain.body, "Show the backups on the server"));
    EXPECT_FALSE(has(plain.body, "id=\"remote-error\""));
    auto listed = b.get("/backup/?remote=1");
    ASSERT_EQ(listed.status, 200);
    EXPECT_TRUE(has(listed.body, "id=\"remote-error\">Could not reach")) << listed.body.size();
}

TEST_F(BackupPage, DeletingOldBackupsNeedsTheBoxAndAnEncryptedBackupFirst) {
    auto b = real.as();
    b.get("/backup/");
    b.post("/backup/delete-legacy", "x=1");
    EXPECT_EQ(
        real.flashes(b),
        (Flashes{{"Tick the box to confirm deleting the unencrypted older backups.", "error"}}));
    b.post("/backup/delete-legacy", "confirm_delete_legacy=1");
    EXPECT_EQ(
        real.flashes(b),
        (Flashes{{"Make a new (encrypted) backup first, then delete the old ones.", "error"}}));
    set("backup_last_success_at", "2026-12-30 10:00:00");
    b.post("/backup/delete-legacy", "confirm_delete_legacy=1");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Deleted 0 unencrypted older backups.", "success"}}));
}

TEST_F(BackupPage, TrustTakesTheKeyThePageShowedAndNamesIt) {
    namespace sftp = backup::sftp;
    // Two keys of ssh-keygen's making, and what it printed for them.
    const std::string a = "AAAAC3NzaC1lZDI1NTE5AAAAIBABbbPtg9dQAajiatj6qqv5U1R8zyXwTvDxmTs+MopU";
    const std::string fp_a = "SHA256:gBR2YD9Uaw54jd+j3YGuezx3K9pUfBeaNtho7tOyM9U";
    const std::string b = "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFRg0bbPQVqW1kmj5Q"
                          "Rhjopn0NtyFCPOTQ064PijvrOBqtQd64QRbOrs1IguoBllV2LfjY35zzp23tArSytv6FY=";
    const std::string fp_b = "SHA256:p55FY+fQD36wVrJHFLiPMi/ud1RPTVe+uhwJoRbVkjc";
    const fs::path known = real.dir.path() / "data" / "sftp_known_hosts";
    const fs::path pending = known.string() + ".pending";
    set("backup_remote_url", "sftp://h:2222/b");
    auto br = real.as();
    const auto trust = [&](const std::string& shown) {
        br.post("/backup/",
                encoded(owner_form({{"action", "trust_key"}, {"sftp_host_key", shown}})));
        return real.flashes(br);
    };

    // Nothing met yet.
    EXPECT_FALSE(has(br.get("/backup/").body, "id=\"pending-key\""));
    EXPECT_EQ(trust(""), (Flashes{{"There is no server key waiting to be trusted. Test the "
                                   "connection first.",
                                   "warning"}}));

    // The page shows the key a test met, with its fingerprint in the Trust post...
    tw::testing::write_file(pending, "[h]:2222 ssh-ed25519 " + a + "\n");
    const std::string page = br.get("/backup/").body;
    EXPECT_TRUE(has(page, "Server key waiting to be trusted: <code>" + escaped(fp_a) +
                              "</code> (ssh-ed25519) for [h]:2222."))
        << page;
    EXPECT_TRUE(has(page, "name=\"sftp_host_key\" value=\"" + escaped(fp_a) + "\""));
    // ...then a backup run meets another key in the server's place before the owner trusts.
    tw::testing::write_file(pending, "[h]:2222 ecdsa-sha2-nistp256 " + b + "\n");
    EXPECT_EQ(trust(fp_a),
              (Flashes{{"The server key waiting to be trusted is now " + fp_b +
                            " (ecdsa-sha2-nistp256) for [h]:2222, not the one the page showed, so "
                            "nothing was trusted. Compare this fingerprint with whoever runs the "
                            "server before trusting it.",
                        "error"}}));
    EXPECT_FALSE(fs::exists(known));
    // The page now shows the other key, and trusting that one names it.
    EXPECT_TRUE(has(br.get("/backup/").body, "value=\"" + escaped(fp_b) + "\""));
    EXPECT_EQ(trust(fp_b), (Flashes{{"Server key " + fp_b +
                                         " (ecdsa-sha2-nistp256) for [h]:2222 trusted. Test the "
                                         "connection again.",
                                     "success"}}));
    EXPECT_EQ(tw::testing::read_file(known), "[h]:2222 ecdsa-sha2-nistp256 " + b + "\n");
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_FALSE(has(br.get("/backup/").body, "id=\"pending-key\""));

    // A key on file that the server no longer shows (a changed key is never made pending): the
    // page says what to do next, not that nothing waits.
    EXPECT_EQ(trust(fp_a),
              (Flashes{{"A key is already trusted for this server and no other key waits to be "
                        "trusted. If the test says the server's key does not match, compare the "
                        "new fingerprint with whoever runs the server; only if they match, choose "
                        "'Forget server key' and test again.",
                        "warning"}}));
    EXPECT_EQ(tw::testing::read_file(known), "[h]:2222 ecdsa-sha2-nistp256 " + b + "\n");
}

TEST(SameServer, SchemeHostPortAndUserCount) {
    using views::backup_views::same_server;
    EXPECT_TRUE(same_server("https://a.example/x/", "u", "https://A.example/y/", "u"));
    EXPECT_TRUE(same_server("sftp://a.example/x", "u", "sftp://a.example:22/x", "u"));
    EXPECT_FALSE(same_server("https://a.example/x/", "u", "https://a.example.evil/x/", "u"));
    EXPECT_FALSE(same_server("https://a.example/x/", "u", "https://a.example/x/", "U"));
    EXPECT_FALSE(same_server("https://a.example/x/", "u", "https://[::1/x/", "u"));
    EXPECT_TRUE(same_server("", "", "", ""));
}

} // namespace

TEST_F(BackupPage, BackUpNowOnAFullDiskSaysSoMakesNothingAndMayBeAskedAgain) {
    auto b = real.as();
    const std::string token =
        form_once_cases::token_after(b.get("/backup/").body, "id=\"backup-form\"");
    ASSERT_TRUE(form_token::read(token));
    const std::string body = encoded(owner_form({{"action", "now"}, {"form_token", token}}));
    {
        // The copy of the data is made in the scratch folder beside it: no room there.
        const tw::testing::FullDisk full(std::string("/") + backup::SCRATCH_DIR + "/");
        const auto answer = b.post("/backup/", body);
        EXPECT_EQ(answer.status, 302) << answer.body.substr(0, 2000);
        EXPECT_GT(full.refused(), 0);
    }
    EXPECT_EQ(real.flashes(b), (Flashes{{db::FULL_MESSAGE, "error"}}));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM backup_log"), 0);
    EXPECT_EQ(real.setting("backup_last_at"), "");

    // With room again the same form makes its backup: nothing of the first post was kept.
    EXPECT_EQ(b.post("/backup/", body).status, 302);
    const auto flashes = real.flashes(b);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0].second, "success") << flashes[0].first;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Any other write that meets a full disk is told so as well, not shown the error page.
TEST_F(BackupPage, APostThatMeetsAFullDiskIsToldSoOnThePageItCameFrom) {
    auto b = real.as();
    b.get("/backup/");
    const tw::testing::FullDisk full(real.db_path);
    // The request's connection is opened anew, on the full disk.
    db_pool::clear();
    const auto answer = b.post("/backup/", encoded(owner_form({{"backup_keep", "12"}})),
                               {{"Referer", "http://127.0.0.1:5000/backup/"}});
    EXPECT_EQ(answer.status, 302) << answer.body.substr(0, 2000);
    EXPECT_EQ(real.flashes(b), (Flashes{{db::FULL_MESSAGE, "error"}}));
}

TEST_F(BackupPage, BackUpNowSentTwiceMakesOneBackupAndSaysSo) {
    auto b = real.as();
    const std::string token =
        form_once_cases::token_after(b.get("/backup/").body, "id=\"backup-form\"");
    ASSERT_TRUE(form_token::read(token));
    // Each showing of the page has a token of its own.
    EXPECT_NE(form_once_cases::token_after(b.get("/backup/").body, "id=\"backup-form\""), token);
    const std::string body = encoded(owner_form({{"action", "now"}, {"form_token", token}}));
    b.post("/backup/", body);
    ASSERT_EQ(real.flashes(b).size(), 1u);
    b.post("/backup/", body);
    EXPECT_EQ(real.flashes(b), (Flashes{{form_once_cases::again("backup"), "info"}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM backup_log WHERE reason = 'manual'"), 1);
}

TEST_F(BackupPage, BackUpNowSentTwiceAtOnceMakesOneBackup) {
    std::vector<Browser> tabs = {real.with_token(real.as(), "tab-one"),
                                 real.with_token(real.as(), "tab-two")};
    const std::string token =
        form_once_cases::token_after(tabs[0].get("/backup/").body, "id=\"backup-form\"");
    ASSERT_TRUE(form_token::read(token));
    tabs[1].get("/backup/");
    const std::string body = encoded(owner_form({{"action", "now"}, {"form_token", token}}));
    std::barrier start(2);
    std::vector<tw::testing::TestThread> threads;
    for (std::size_t i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            tabs[i].post("/backup/", body);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM backup_log WHERE reason = 'manual'"), 1);
    Flashes both = real.flashes(tabs[0]);
    for (auto& f : real.flashes(tabs[1]))
        both.push_back(f);
    EXPECT_EQ(
        std::count(both.begin(), both.end(),
                   std::pair<std::string, std::string>{form_once_cases::again("backup"), "info"}),
        1);
}

// A Back up now that made no backup (no destination turned on) leaves its form free to be sent
// again: the second post, one after the other or at once, says what the first said, never that a
// backup was just recorded.
TEST_F(BackupPage, BackUpNowThatMadeNothingIsToldTheSameTheSecondTime) {
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "at once" : "one after the other");
        auto b = real.with_token(real.as(), "no-destination");
        const std::string token =
            form_once_cases::token_after(b.get("/backup/").body, "id=\"backup-form\"");
        ASSERT_TRUE(form_token::read(token));
        // The local folder's box unticked, and no server.
        Fields fields = owner_form({{"action", "now"}, {"form_token", token}});
        std::erase_if(fields, [](const auto& f) { return f.first == "backup_local_enabled"; });
        const std::string body = encoded(fields);
        const Flashes said =
            form_once_cases::sent_from_two_tabs(real, b, "/backup/", body, together);
        EXPECT_TRUE(form_once_cases::told_only(said, {backup::NO_DESTINATION, "error"}));
        EXPECT_TRUE(fs::is_empty(folder));
    }
}
