// Server addresses read into destinations: the kind an address names, what is refused before
// anything connects, and the configured destination of the saved settings.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "backup/backup.hpp"
#include "backup/remote.hpp"
#include "store/crypto.hpp"
#include "store/schema.hpp"
#include "store/secretbox.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

using backup::RemoteType;

const std::string SCHEME = "Server address must start with https:// (WebDAV), sftp:// or ftps://.";
const std::string PLAIN_HTTP = "http:// is not encrypted: the server password would cross the "
                               "network in plain text. Use https:// (WebDAV) instead.";
const std::string PLAIN_FTP = "ftp:// is not encrypted: the server password would cross the "
                              "network in plain text. Use ftps:// or sftp:// instead.";
const std::string USERINFO =
    "Put the username and password in their own boxes, not in the server address.";
const std::string PORT = "The server address's port must be a number from 1 to 65535.";

std::string refusal(const std::string& url) {
    try {
        backup::for_url(url, "anna", "pw");
    } catch (const backup::BackupError& e) {
        return e.what();
    }
    return "(made a destination)";
}

TEST(ServerAddress, PlainAddressesOnlyToThisComputer) {
    struct Case {
        std::string url;
        RemoteType type;
        std::string kind;
    };
    const std::vector<Case> made = {
        {"http://localhost/dav", RemoteType::WebDAV, "WebDAV"},
        {"http://localhost:8080/dav/", RemoteType::WebDAV, "WebDAV"},
        {"http://127.0.0.1/b", RemoteType::WebDAV, "WebDAV"},
        {"http://[::1]:8080/b/", RemoteType::WebDAV, "WebDAV"},
        {"HTTP://LOCALHOST/b", RemoteType::WebDAV, "WebDAV"},
        {"https://dav.example/b", RemoteType::WebDAV, "WebDAV"},
        {"HTTPS://dav.example/b", RemoteType::WebDAV, "WebDAV"},
        {"ftp://localhost/b", RemoteType::FTP, "FTP"},
        {"ftp://127.0.0.1:2121/b", RemoteType::FTP, "FTP"},
        {"ftps://files.example/b", RemoteType::FTP, "FTPS"},
        {"FTPS://files.example/b", RemoteType::FTP, "FTPS"},
        {"sftp://host.example/b", RemoteType::SFTP, "SFTP"},
        {"SFTP://host.example/b", RemoteType::SFTP, "SFTP"},
    };
    for (const auto& c : made) {
        const auto r = backup::for_url(c.url);
        EXPECT_EQ(r.type, c.type) << c.url;
        EXPECT_EQ(r.kind, c.kind) << c.url;
        EXPECT_EQ(r.tls, c.kind == "FTPS") << c.url;
    }
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"http://dav.example/b", PLAIN_HTTP},
        {"http://127.0.0.2/b", PLAIN_HTTP},
        {"http://localhost.dav.example/b", PLAIN_HTTP},
        {"http://[::2]/b", PLAIN_HTTP},
        {"http:///b", PLAIN_HTTP}, // no host is not this computer
        {"HTTP://dav.example/b", PLAIN_HTTP},
        {"ftp://files.example/b", PLAIN_FTP},
        {"Ftp://files.example/b", PLAIN_FTP},
        {"webdav://dav.example/b", SCHEME},
        {"dav.example/backups", SCHEME},
        {"localhost:8080", SCHEME}, // read as the scheme "localhost"
        {"", SCHEME},
        {"   ", SCHEME},
        {"file:///home/anna/backups", SCHEME},
        {"ssh://host.example/b", SCHEME},
    };
    for (const auto& [url, want] : refused)
        EXPECT_EQ(refusal(url), want) << url;
}

TEST(ServerAddress, FolderAddressTrimmedWithOneSlash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  https://dav.example/backups  ", "https://dav.example/backups/"},
        {"https://dav.example/backups/", "https://dav.example/backups/"},
        {"\thttps://dav.example/backups/\n", "https://dav.example/backups/"},
        {"https://dav.example", "https://dav.example/"},
        // White space of any script at the ends, as the address box may hold pasted text.
        {"\xC2\xA0https://dav.example/b\xE3\x80\x80", "https://dav.example/b/"},
        {"http://localhost:8080/remote.php/dav/files/anna",
         "http://localhost:8080/remote.php/dav/files/anna/"},
    };
    for (const auto& [url, base] : cases)
        EXPECT_EQ(backup::for_url(url).base, base) << url;
}

TEST(ServerAddress, CredentialsGoInTheirOwnBoxesNeverInTheAddress) {
    for (const std::string url :
         {"https://anna:s3cret-word@dav.example/b/", "https://anna@dav.example/b/",
          "https://:s3cret-word@dav.example/b/", "sftp://anna:s3cret-word@host.example/b",
          "ftps://anna:s3cret-word@files.example:990/b", "http://anna:s3cret-word@localhost/b"}) {
        const std::string said = refusal(url);
        EXPECT_EQ(said, USERINFO) << url;
        EXPECT_EQ(said.find("s3cret"), std::string::npos);
    }
    // An "@" in the folder's path is no user name.
    EXPECT_EQ(backup::for_url("https://dav.example/a@b/").base, "https://dav.example/a@b/");
    const auto r = backup::for_url("https://dav.example/b", "anna", "pw");
    EXPECT_EQ(r.user, "anna");
    EXPECT_EQ(r.password, "pw");
}

TEST(ServerAddress, PortIsANumberUpTo65535AndZeroIsTheDefault) {
    for (const std::string url :
         {"https://dav.example:65536/b", "https://dav.example:99999999999999999999/b",
          "https://dav.example:8x/b", "https://dav.example:-1/b", "sftp://host.example: 22/b",
          "ftps://[::1]:port/b"})
        EXPECT_EQ(refusal(url), PORT) << url;
    EXPECT_EQ(backup::for_url("sftp://host.example:65535/b").port, 65535);
    EXPECT_EQ(backup::for_url("sftp://host.example:1/b").port, 1);
    EXPECT_EQ(backup::for_url("sftp://host.example:0/b").port, 22);
    EXPECT_EQ(backup::for_url("ftps://host.example:0/b").port, 21);
    EXPECT_EQ(refusal("https://[::1/b"),
              "The server address has an unfinished [ ] around its host.");
}

TEST(ServerAddress, FolderOfFtpAndSftpDecodedWithTheirDefaultPorts) {
    struct Case {
        std::string url;
        std::string host;
        int port;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"sftp://Host.Example/backups", "host.example", 22, "/backups"},
        {"sftp://host.example", "host.example", 22, "/"},
        {"sftp://host.example:/b", "host.example", 22, "/b"},
        {"sftp://[2001:DB8::1]:2222/a%20b", "2001:db8::1", 2222, "/a b"},
        {"ftps://files.example:2121/a%20b/", "files.example", 2121, "/a b/"},
        {"ftp://localhost", "localhost", 21, "/"},
    };
    for (const auto& c : cases) {
        const auto r = backup::for_url(c.url);
        EXPECT_EQ(r.host, c.host) << c.url;
        EXPECT_EQ(r.port, c.port) << c.url;
        EXPECT_EQ(r.path, c.path) << c.url;
    }
}

TEST(ServerAddress, SplitAsAUrl) {
    const auto a = backup::split_address("HTTPS://Dav.Example:8443/a%20b/?q=1#top");
    EXPECT_EQ(a.scheme, "https");
    EXPECT_EQ(a.host, "dav.example");
    EXPECT_EQ(a.port, 8443);
    EXPECT_EQ(a.path, "/a%20b/"); // still encoded
    const auto bare = backup::split_address("https://dav.example");
    EXPECT_EQ(bare.path, "");
    EXPECT_EQ(bare.port, std::nullopt);
    const auto none = backup::split_address("dav.example/b");
    EXPECT_EQ(none.scheme, "");
    EXPECT_EQ(none.host, "");
    EXPECT_EQ(none.path, "dav.example/b");
    const auto v6 = backup::split_address("sftp://[::1]/x");
    EXPECT_EQ(v6.host, "::1");
    EXPECT_EQ(v6.port, std::nullopt);
}

// A database whose stored passwords open under a data key of the test's.
class RemoteSettings : public tw::testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        vault::set_key(db_path_, crypto::random_bytes(32));
        conn_ = db::connect(db_path_);
        conn_.execute_script(schema::script());
        conn_.commit();
    }
    void TearDown() override {
        conn_.close();
        TempFolder::TearDown();
    }
    std::string refused(const std::map<std::string, std::string>& settings) {
        try {
            backup::remote_from_settings(conn_, &settings);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(made a destination)";
    }
    db::Connection conn_;
};

TEST_F(RemoteSettings, DestinationOfTheSavedSettings) {
    const std::string token = secretbox::encrypt(conn_, "server pass");
    db::set_setting(conn_, "backup_remote_url", std::string("  https://dav.example/backups "));
    db::set_setting(conn_, "backup_remote_user", std::string(" anna "));
    db::set_setting(conn_, "backup_remote_password_enc", token);
    // No settings given, or an empty map: the database's.
    const std::map<std::string, std::string> empty;
    for (const auto* given :
         {static_cast<const std::map<std::string, std::string>*>(nullptr), &empty}) {
        const auto r = backup::remote_from_settings(conn_, given);
        EXPECT_EQ(r.type, RemoteType::WebDAV);
        EXPECT_EQ(r.base, "https://dav.example/backups/");
        EXPECT_EQ(r.user, " anna "); // as stored
        EXPECT_EQ(r.password, "server pass");
        EXPECT_EQ(r.known_hosts, std::nullopt);
    }
    // Settings given win over the database's.
    const std::map<std::string, std::string> given = {
        {"backup_remote_url", "sftp://host.example/b"}};
    const auto r = backup::remote_from_settings(conn_, &given);
    EXPECT_EQ(r.type, RemoteType::SFTP);
    EXPECT_EQ(r.user, "");
    EXPECT_EQ(r.password, "");
    EXPECT_EQ(r.known_hosts, (dir_ / "sftp_known_hosts").string());
}

TEST_F(RemoteSettings, AddressFirstThenThePasswordThenTheScheme) {
    const std::string enter = "Enter the online server address first.";
    EXPECT_EQ(refused({{"backup_remote_user", "anna"}}), enter);
    EXPECT_EQ(refused({{"backup_remote_url", ""}}), enter);
    EXPECT_EQ(refused({{"backup_remote_url", "   "}}), enter);
    EXPECT_EQ(refused({{"backup_remote_url", " \t\n"}}), enter);
    // An address missing comes before a stored password that can't be opened.
    EXPECT_EQ(refused({{"backup_remote_url", " "}, {"backup_remote_password_enc", "dk1:broken"}}),
              enter);
    // That password's own error comes before the address's scheme is looked at.
    const std::map<std::string, std::string> broken = {
        {"backup_remote_url", "webdav://dav.example/b"},
        {"backup_remote_password_enc", "dk1:broken"}};
    EXPECT_THROW(backup::remote_from_settings(conn_, &broken), secretbox::ValueError);
    EXPECT_EQ(refused({{"backup_remote_url", "webdav://dav.example/b"}}), SCHEME);
    EXPECT_EQ(refused({{"backup_remote_url", "http://dav.example/b"}}), PLAIN_HTTP);
}

TEST_F(RemoteSettings, EmptyUserKeepsNoCredentialsWhateverThePassword) {
    const std::map<std::string, std::string> s = {
        {"backup_remote_url", "https://dav.example/b"},
        {"backup_remote_user", ""},
        {"backup_remote_password_enc", secretbox::encrypt(conn_, "kept but unused")}};
    const auto r = backup::remote_from_settings(conn_, &s);
    EXPECT_EQ(r.user, ""); // WebDAV then sends none (remote_webdav_test)
}

TEST(RemoteSettingsInMemory, SftpWithoutADatabaseFileHasNoKeyFile) {
    auto conn = db::connect(":memory:");
    conn.execute_script(schema::script());
    conn.commit();
    const std::map<std::string, std::string> s = {{"backup_remote_url", "sftp://host.example/"}};
    EXPECT_EQ(backup::remote_from_settings(conn, &s).known_hosts, std::nullopt);
}

} // namespace
} // namespace tw
