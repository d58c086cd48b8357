// The WebDAV destination against servers on loopback: a small server of the test's own
// (servers/dav_server.py) that can be told to fail in every way the destination must read, and
// Debian's Apache with mod_dav for the real thing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup.hpp"
#include "backup/remote.hpp"
#include "servers/dav_cert.hpp"
#include "support/child_process.hpp"
#include "support/free_port.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tw::testing::read_file;
using tw::testing::TempDir;
using tw::testing::write_file;

constexpr const char* PASSWORD = "Unique-Pa55word-7";
constexpr const char* NAME = "Tallyworth-backup-20261027-120000.zip";

// Bytes of every value, so a download that changes one is seen.
std::string binary(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 7919 + i / 251) & 0xff);
    return s;
}

// The one test certificate authority of this program's run, for localhost and 127.0.0.1.
const testing::LoopbackCert& loopback_cert() {
    static TempDir dir("tw-dav-cert-");
    static const testing::LoopbackCert cert = testing::make_loopback_cert(dir.path() / "good");
    return cert;
}

// The sentence of the BackupError that `step` raises.
template <class Step> std::string failure(Step step) {
    try {
        step();
    } catch (const backup::BackupError& e) {
        return e.what();
    }
    return "(no error)";
}

// The sentence of the connection test's failure.
std::string test_failure(const backup::Remote& r) {
    return failure([&] { backup::test(r); });
}

class DavServer {
public:
    // Over HTTPS with `cert` when given, else plain HTTP.
    explicit DavServer(const testing::LoopbackCert* cert) : tls_(cert != nullptr) {
        fs::create_directories(root() / "dav" / "b");
        fs::create_directories(dir_.path() / "state");
        std::vector<std::string> argv = {
            "/usr/bin/python3", TW_SOURCE_DIR "/tests/backup/servers/dav_server.py",
            "--root",           root().string(),
            "--state",          (dir_.path() / "state").string()};
        if (cert) {
            argv.insert(argv.end(), {"--cert", cert->cert, "--key", cert->key});
        }
        pid_ = tw::testing::spawn_logged(argv, dir_.path() / "server.log");
        const auto port_file = dir_.path() / "state" / "port";
        tw::testing::wait_until_ready(pid_, port_file, dir_.path() / "server.log",
                                      "the test WebDAV server");
        port_ = std::stoi(read_file(port_file));
    }
    ~DavServer() { tw::testing::stop_child(pid_); }
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    int port() const { return port_; }
    fs::path root() const { return dir_.path() / "root"; }
    fs::path folder() const { return root() / "dav" / "b"; }
    std::string base(const std::string& host = "127.0.0.1") const {
        return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) +
               "/dav/b/";
    }
    void faults(const json& f) const {
        write_file(dir_.path() / "state" / "faults.part", f.dump());
        fs::rename(dir_.path() / "state" / "faults.part", dir_.path() / "state" / "faults.json");
    }
    std::vector<json> requests() const {
        std::vector<json> out;
        const auto f = dir_.path() / "state" / "requests.jsonl";
        if (!fs::exists(f))
            return out;
        const std::string all = read_file(f);
        std::size_t at = 0;
        while (at < all.size()) {
            const std::size_t nl = all.find('\n', at);
            const std::string line = all.substr(at, nl - at);
            at = nl == std::string::npos ? all.size() : nl + 1;
            if (!line.empty())
                out.push_back(json::parse(line));
        }
        return out;
    }
    void forget_requests() const { fs::remove(dir_.path() / "state" / "requests.jsonl"); }
    // The names in the served folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    TempDir dir_{"tw-dav-"};
    bool tls_;
    pid_t pid_ = -1;
    int port_ = 0;
};

class WebDav : public ::testing::Test {
protected:
    void SetUp() override { backup::testing::trust_ca_file(loopback_cert().ca); }
    void TearDown() override { backup::testing::trust_ca_file(""); }

    backup::Remote remote(const std::string& user = "anna",
                          const std::string& password = PASSWORD) const {
        return backup::for_url(server_.base(), user, password);
    }
    DavServer server_{&loopback_cert()};
};

TEST_F(WebDav, TestConnectsToTheFolderAndWritesNothing) {
    EXPECT_EQ(backup::test(remote()), "Connected to WebDAV folder " + server_.base());
    const auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "PROPFIND");
    EXPECT_EQ(seen[0]["path"], "/dav/b/");
    EXPECT_EQ(seen[0]["Depth"], "0");
    EXPECT_EQ(seen[0]["Authorization"], "Basic YW5uYTpVbmlxdWUtUGE1NXdvcmQtNw==");
    EXPECT_TRUE(server_.files().empty());
}

TEST_F(WebDav, EmptyUserSendsNoCredentialsEvenWithAPassword) {
    const auto r = remote("", PASSWORD);
    backup::test(r);
    backup::upload(r, NAME, "bytes");
    EXPECT_EQ(backup::download(r, NAME), "bytes");
    backup::list(r);
    backup::remove_file(r, NAME);
    const auto seen = server_.requests();
    ASSERT_GE(seen.size(), 5u);
    for (const auto& q : seen)
        EXPECT_TRUE(q["Authorization"].is_null()) << q.dump();
    // A name, then the password: sent as one pair, UTF-8.
    backup::test(backup::for_url(server_.base(), "anna", "p\xC3\xA4ss word"));
    EXPECT_EQ(server_.requests().back()["Authorization"], "Basic YW5uYTpww6RzcyB3b3Jk");
}

TEST_F(WebDav, UploadGoesToAPartNameAndIsMovedWhenWhole) {
    const std::string data = binary(3 << 20);
    backup::upload(remote(), NAME, data);
    EXPECT_EQ(server_.files(), std::vector<std::string>{NAME});
    EXPECT_EQ(read_file(server_.folder() / NAME), data);
    const auto seen = server_.requests();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "PUT");
    EXPECT_EQ(seen[0]["path"], std::string("/dav/b/") + NAME + ".part");
    EXPECT_EQ(seen[0]["Content-Length"], std::to_string(data.size()));
    EXPECT_EQ(seen[1]["method"], "MOVE");
    EXPECT_EQ(seen[1]["path"], std::string("/dav/b/") + NAME + ".part");
    EXPECT_EQ(seen[1]["Destination"], server_.base() + NAME); // absolute
    EXPECT_EQ(seen[1]["Overwrite"], "T");
    EXPECT_EQ(backup::list(remote()), std::vector<std::string>{NAME});
    EXPECT_EQ(backup::download(remote(), NAME), data);
    backup::remove_file(remote(), NAME);
    EXPECT_TRUE(server_.files().empty());
    EXPECT_TRUE(backup::list(remote()).empty());
}

TEST_F(WebDav, NamesAreEncodedOnTheWayOutAndDecodedFromTheListing) {
    backup::upload(remote(), "Tallyworth backup.zip", "one");
    backup::upload(remote(), "\xC3\xA4.zip", "two");
    std::vector<std::string> paths;
    for (const auto& q : server_.requests())
        if (q["method"] == "PUT")
            paths.push_back(q["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dav/b/Tallyworth%20backup.zip.part",
                                               "/dav/b/%C3%A4.zip.part"}));
    EXPECT_EQ(server_.files(), (std::vector<std::string>{"Tallyworth backup.zip", "\xC3\xA4.zip"}));
    EXPECT_EQ(backup::list(remote()),
              (std::vector<std::string>{"Tallyworth backup.zip", "\xC3\xA4.zip"}));
    EXPECT_EQ(backup::download(remote(), "Tallyworth backup.zip"), "one");
}

TEST_F(WebDav, FolderAddressTypedWithSpacesAndControlsIsSentEncoded) {
    fs::create_directories(server_.root() / "dav" / "my folder");
    const std::string base =
        "https://127.0.0.1:" + std::to_string(server_.port()) + "/dav/my folder";
    const auto r = backup::for_url(base, "anna", PASSWORD);
    EXPECT_EQ(backup::test(r), "Connected to WebDAV folder " + base + "/");
    EXPECT_EQ(server_.requests().back()["path"], "/dav/my%20folder/");
    // A line break inside a typed address never ends the request line or starts a header.
    const auto broken = backup::for_url("https://127.0.0.1:" + std::to_string(server_.port()) +
                                            "/dav/b\r\nDepth: 1/",
                                        "anna", PASSWORD);
    failure([&] { backup::test(broken); });
    const auto last = server_.requests().back();
    EXPECT_EQ(last["path"], "/dav/b%0D%0ADepth:%201/");
    EXPECT_EQ(last["Depth"], "0");
}

TEST_F(WebDav, ListingsOfEveryNamespaceForm) {
    write_file(server_.folder() / NAME, "x");
    write_file(server_.folder() / "notes.txt", "x");
    write_file(server_.folder() / "Tallyworth-backup-20261027-110000.ZIP", "x");
    write_file(server_.folder() / (std::string(NAME) + ".part"), "x");
    fs::create_directories(server_.folder() / "old.zip");
    for (const char* ns : {"prefixed", "default", "lower"}) {
        server_.faults({{"namespace", ns}});
        EXPECT_EQ(backup::list(remote()), (std::vector<std::string>{NAME, "old.zip"})) << ns;
    }
}

std::string multistatus(const std::vector<std::string>& hrefs, const std::string& extra = "") {
    std::string body = "<?xml version=\"1.0\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
    for (const auto& h : hrefs)
        body += "<D:response><D:href>" + h + "</D:href></D:response>";
    return body + extra + "</D:multistatus>";
}

TEST_F(WebDav, ListingTakesTheLastPartOfEveryHref) {
    const std::string b = "/dav/b/";
    struct Case {
        std::string listing;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {multistatus({b, b + NAME, b + "notes.txt"}), {NAME}},
        {multistatus({b, b + NAME, b + NAME}), {NAME}},
        {multistatus({b, b + "old.zip/", b + "a%20b.zip"}), {"a b.zip", "old.zip"}},
        {multistatus({"https://dav.example/dav/b/x.zip", "%C3%A4.zip", "/c.zip//"}),
         {"c.zip", "x.zip", "\xC3\xA4.zip"}},
        {multistatus({b + "%FF.zip"}), {"\xEF\xBF\xBD.zip"}}, // not UTF-8: read as U+FFFD
        {multistatus({b + "b.zip", b + "a.zip"}), {"a.zip", "b.zip"}},
        {multistatus({" \n" + b + "spaced.zip\n "}), {"spaced.zip"}},
        {multistatus({b + "a.ZIP", b + "a.zip.part", b + "a.zipx"}), {}},
        // An href of another namespace, or of none, is not an entry.
        {multistatus({b + "a.zip"}, "<x:href xmlns:x=\"urn:other\">/dav/b/no.zip</x:href>"
                                    "<href>/dav/b/none.zip</href>"),
         {"a.zip"}},
        {"<multistatus xmlns=\"DAV:\"><response><href>/dav/b/d.zip</href></response>"
         "</multistatus>",
         {"d.zip"}},
        {"<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/b/&amp;.zip</d:href>"
         "</d:response></d:multistatus>",
         {"&.zip"}},
    };
    for (const auto& c : cases) {
        server_.faults({{"listing", c.listing}});
        EXPECT_EQ(backup::list(remote()), c.names) << c.listing;
    }
}

TEST_F(WebDav, ListingThatIsNoWebDavListingNamesTheServer) {
    const std::string not_listing = "The server at " + server_.base() +
                                    " answered the folder listing with something that is not a "
                                    "WebDAV listing.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<D:multistatus xmlns:D=\"DAV:\"><D:href>/dav/b/a.zip</D:multistatus>", not_listing},
        {"", not_listing},
        {"not xml at all", not_listing},
        {"<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY e \"/dav/b/e.zip\">]>"
         "<D:multistatus xmlns:D=\"DAV:\"><D:href>&e;</D:href></D:multistatus>",
         not_listing},
        {multistatus({""}),
         "The server at " + server_.base() + " listed an entry of the folder without its address."},
        {multistatus({"  "}),
         "The server at " + server_.base() + " listed an entry of the folder without its address."},
    };
    for (const auto& [listing, want] : cases) {
        server_.faults({{"listing", listing}});
        EXPECT_EQ(failure([&] { backup::list(remote()); }), want) << listing;
    }
    server_.faults({{"listing_size", 17 << 20}});
    EXPECT_EQ(failure([&] { backup::list(remote()); }),
              "The server at " + server_.base() +
                  " sent a folder listing larger than 16 MiB, which is not a backup folder's.");
}

TEST_F(WebDav, EveryRefusalOfTheServerInOneSentence) {
    write_file(server_.folder() / NAME, "x");
    const auto r = remote();
    struct Case {
        json faults;
        std::function<void()> step;
        std::string said;
    };
    const auto up = [&] { backup::upload(r, NAME, "data"); };
    const std::vector<Case> cases = {
        {{{"status", {{"PROPFIND", 401}}}},
         [&] { backup::test(r); },
         "Test: the server refused the username/password (HTTP 401)."},
        {{{"status", {{"PROPFIND", 403}}}},
         [&] { backup::list(r); },
         "List: the server refused the username/password (HTTP 403)."},
        {{{"status", {{"PROPFIND", 404}}}},
         [&] { backup::test(r); },
         "Test: folder not found on the server (HTTP 404). Create the folder first."},
        {{{"status", {{"PUT", 409}}}},
         up,
         "Upload: folder not found on the server (HTTP 409). Create the folder first."},
        {{{"status", {{"PUT", 507}}}}, up, "Upload failed (HTTP 507)."},
        {{{"status", {{"MOVE", 403}}}},
         up,
         "Upload: the server refused the username/password (HTTP 403)."},
        // A redirect stored nothing: the upload is not reported as sent.
        {{{"status", {{"PUT", 302}}}}, up, "Upload failed (HTTP 302)."},
        {{{"status", {{"MOVE", 301}}}}, up, "Upload failed (HTTP 301)."},
        {{{"status", {{"GET", 404}}}},
         [&] { backup::download(r, NAME); },
         "Download: folder not found on the server (HTTP 404). Create the folder first."},
        {{{"status", {{"GET", 500}}}},
         [&] { backup::download(r, NAME); },
         "Download failed (HTTP 500)."},
        {{{"status", {{"DELETE", 423}}}},
         [&] { backup::remove_file(r, NAME); },
         "Delete failed (HTTP 423)."},
        {{{"plain", true}},
         [&] { backup::test(r); },
         "The address answered, but it is not a WebDAV folder (HTTP 200)."},
        {{{"status", {{"PROPFIND", 302}}}},
         [&] { backup::test(r); },
         "The address answered, but it is not a WebDAV folder (HTTP 302)."},
    };
    for (const auto& c : cases) {
        server_.faults(c.faults);
        EXPECT_EQ(failure(c.step), c.said) << c.faults.dump();
    }
    // No failed upload left anything under a backup's name, or its part.
    EXPECT_EQ(server_.files(), std::vector<std::string>{NAME});
    EXPECT_EQ(read_file(server_.folder() / NAME), "x");
}

TEST_F(WebDav, DownloadTakesEveryAnswerBelow400) {
    write_file(server_.folder() / NAME, "whole file");
    EXPECT_EQ(backup::download(remote(), NAME), "whole file");
    server_.faults({{"status", {{"GET", 302}}}});
    EXPECT_EQ(backup::download(remote(), NAME), "refused"); // the answer's body, as it came
}

TEST_F(WebDav, UploadBrokenOffLeavesNoBackupName) {
    server_.faults({{"close_after", 100000}});
    const std::string said = failure([&] { backup::upload(remote(), NAME, binary(4 << 20)); });
    EXPECT_EQ(said.rfind("Could not reach " + server_.base() + " (", 0), 0u) << said;
    for (const auto& n : server_.files())
        EXPECT_FALSE(n.ends_with(".zip")) << n;
    server_.faults(json::object());
    EXPECT_TRUE(backup::list(remote()).empty());
    // What reached the server was removed again, best effort.
    EXPECT_TRUE(server_.files().empty());
    const auto seen = server_.requests();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const json& q) {
        return q["method"] == "DELETE" && q["path"] == std::string("/dav/b/") + NAME + ".part";
    }));
}

TEST_F(WebDav, LaterUploadClearsLeftoversAnHourOldOrMore) {
    const std::vector<std::string> kept = {
        "Tallyworth-backup-20261027-113000.zip.part", // half an hour before: maybe still sending
        "notes.zip.part",                             // not a backup's
        "Tallyworth-before-restore-20261027-090000.zip.part",
    };
    for (const auto& n : kept)
        write_file(server_.folder() / n, "partial");
    write_file(server_.folder() / "Tallyworth-backup-20261027-110000.zip.part", "partial");
    write_file(server_.folder() / "Ledgerbay-backup-20261026-230000-2.zip.part", "partial");
    write_file(server_.folder() / "Tallyworth-backup-20261027-100000.zip", "good");
    backup::upload(remote(), NAME, "new");
    std::vector<std::string> want = kept;
    want.push_back("Tallyworth-backup-20261027-100000.zip");
    want.push_back(NAME);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(server_.files(), want);
    EXPECT_EQ(backup::list(remote()),
              (std::vector<std::string>{"Tallyworth-backup-20261027-100000.zip", NAME}));
}

TEST_F(WebDav, DestinationsOfTwoThreadsShareNothing) {
    // The daily backup's thread and a page may send at the same moment.
    const std::string first = "Tallyworth-backup-20261027-120001.zip";
    const std::string second = "Tallyworth-backup-20261027-120002.zip";
    const std::string a = binary(1 << 20), b = binary(3 << 19);
    std::string failed;
    tw::testing::TestThread other([&] {
        try {
            backup::upload(remote(), first, a);
        } catch (const std::exception& e) {
            failed = e.what();
        }
    });
    backup::upload(remote(), second, b);
    other.join();
    EXPECT_EQ(failed, "");
    EXPECT_EQ(backup::list(remote()), (std::vector<std::string>{first, second}));
    EXPECT_EQ(backup::download(remote(), first), a);
    EXPECT_EQ(backup::download(remote(), second), b);
}

TEST_F(WebDav, PlainHttpToThisComputer) {
    DavServer plain(nullptr);
    const auto r = backup::for_url(plain.base("localhost"), "anna", PASSWORD);
    EXPECT_EQ(backup::test(r), "Connected to WebDAV folder " + plain.base("localhost"));
    backup::upload(r, NAME, "plain");
    EXPECT_EQ(backup::list(r), std::vector<std::string>{NAME});
}

TEST_F(WebDav, ServerNotReachedSaysWhyInOneSentence) {
    // Nobody listens on a port just let go.
    const int port = testing::free_port();
    const std::string base = "https://127.0.0.1:" + std::to_string(port) + "/dav/b/";
    const std::string said =
        failure([&] { backup::test(backup::for_url(base, "anna", PASSWORD)); });
    EXPECT_EQ(said.rfind("Could not reach " + base + " (", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(").")) << said;

    // A reason longer than 200 characters keeps its first 200.
    const std::string host = std::string(230, 'b') + ".invalid";
    const std::string far = "https://" + host + "/dav/";
    const std::string cut = failure([&] { backup::test(backup::for_url(far)); });
    const std::string head = "Could not reach " + far + " (";
    ASSERT_EQ(cut.rfind(head, 0), 0u) << cut;
    const std::string why = cut.substr(head.size(), cut.size() - head.size() - 2);
    EXPECT_EQ(why.size(), 200u) << cut;
    EXPECT_EQ(why, ("Could not resolve host: " + host).substr(0, 200));
    EXPECT_TRUE(cut.ends_with(")."));
}

TEST_F(WebDav, CertificateOfAnotherNameOrAuthorityIsRefused) {
    TempDir other("tw-dav-other-");
    const auto stranger = testing::make_loopback_cert(other.path(), {"other.example"});
    DavServer wrong_name(&stranger);
    backup::testing::trust_ca_file(stranger.ca);
    const auto r = backup::for_url(wrong_name.base(), "anna", PASSWORD);
    std::string said = failure([&] { backup::test(r); });
    EXPECT_EQ(said.rfind("Could not reach " + wrong_name.base() + " (", 0), 0u) << said;
    // The system's authorities don't know the test's.
    backup::testing::trust_ca_file("");
    said = failure([&] { backup::test(remote()); });
    EXPECT_EQ(said.rfind("Could not reach " + server_.base() + " (", 0), 0u) << said;
    EXPECT_TRUE(wrong_name.requests().empty());
}

TEST_F(WebDav, PasswordIsInNoMessageAndNoLogLine) {
    std::vector<std::string> said;
    ::testing::internal::CaptureStdout();
    const auto r = remote();
    said.push_back(failure([&] {
        backup::test(backup::for_url("https://127.0.0.1:" + std::to_string(testing::free_port()),
                                     "anna", PASSWORD));
    }));
    backup::testing::trust_ca_file("");
    said.push_back(failure([&] { backup::upload(r, NAME, "x"); }));
    backup::testing::trust_ca_file(loopback_cert().ca);
    server_.faults({{"status", {{"*", 401}}}});
    said.push_back(failure([&] { backup::upload(r, NAME, "x"); }));
    server_.faults({{"close_after", 10}, {"status", {{"DELETE", 500}}}});
    said.push_back(failure([&] { backup::upload(r, NAME, binary(1 << 20)); }));
    server_.faults({{"status", {{"MOVE", 500}, {"DELETE", 500}}}});
    said.push_back(failure([&] { backup::upload(r, NAME, "x"); }));
    said.push_back(failure([&] {
        backup::for_url(std::string("https://anna:") + PASSWORD + "@127.0.0.1/dav/", "anna",
                        PASSWORD);
    }));
    // A listing that fails after the upload leaves the leftovers for the next run, logged.
    server_.faults({{"status", {{"PROPFIND", 500}}}});
    backup::upload(r, NAME, "x");
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("List failed (HTTP 500)."), std::string::npos) << log;
    for (const auto& s : said) {
        EXPECT_NE(s, "(no error)");
        EXPECT_EQ(s.find(PASSWORD), std::string::npos) << s;
    }
    EXPECT_EQ(log.find(PASSWORD), std::string::npos) << log;
}

// Debian's Apache with mod_dav over HTTPS, Basic authentication from an htpasswd file.
class ApacheDav : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/sbin/apache2") ||
            !fs::exists("/usr/lib/apache2/modules/mod_dav_fs.so") ||
            !fs::exists("/usr/bin/htpasswd"))
            GTEST_SKIP() << "apache2 (with mod_dav_fs) and htpasswd are not installed";
        const auto t = dir_.path();
        cert_ = testing::make_loopback_cert(t / "cert");
        fs::create_directories(t / "www" / "dav" / "backups");
        fs::create_directories(t / "lock");
        fs::create_directories(t / "run");
        testing::run_quietly(
            {"/usr/bin/htpasswd", "-cbB", (t / "htpasswd").string(), "anna", PASSWORD});
        port_ = testing::free_port();
        std::string user;
        if (::geteuid() == 0) {
            // Apache won't serve as root: its worker runs as a user that may write the folder.
            const passwd* pw = ::getpwnam("www-data");
            if (!pw)
                pw = ::getpwnam("nobody");
            if (!pw)
                GTEST_SKIP() << "no unprivileged user for Apache to run as";
            const group* gr = ::getgrgid(pw->pw_gid);
            user = "User " + std::string(pw->pw_name) + "\nGroup " +
                   (gr ? std::string(gr->gr_name) : std::to_string(pw->pw_gid)) + "\n";
            fs::permissions(t,
                            fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            for (const auto& p :
                 {t / "www", t / "www" / "dav", t / "www" / "dav" / "backups", t / "lock"})
                ::chown(p.c_str(), pw->pw_uid, pw->pw_gid);
            ::chown((t / "htpasswd").c_str(), pw->pw_uid, pw->pw_gid);
        }
        const std::string m = "/usr/lib/apache2/modules/";
        std::string conf;
        for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
                 {"mpm_prefork_module", "mod_mpm_prefork.so"},
                 {"authn_core_module", "mod_authn_core.so"},
                 {"authn_file_module", "mod_authn_file.so"},
                 {"authz_core_module", "mod_authz_core.so"},
                 {"authz_user_module", "mod_authz_user.so"},
                 {"auth_basic_module", "mod_auth_basic.so"},
                 {"dav_module", "mod_dav.so"},
                 {"dav_fs_module", "mod_dav_fs.so"},
                 {"ssl_module", "mod_ssl.so"}})
            conf += "LoadModule " + name + " " + m + file + "\n";
        conf += "ServerRoot \"" + t.string() + "\"\n" + user + "ServerName localhost\n" +
                "Listen 127.0.0.1:" + std::to_string(port_) + "\n" + "PidFile \"" +
                (t / "run" / "httpd.pid").string() + "\"\nDefaultRuntimeDir \"" +
                (t / "run").string() + "\"\nErrorLog \"" + (t / "error.log").string() +
                "\"\nLogLevel warn\nDocumentRoot \"" + (t / "www").string() + "\"\nDavLockDB \"" +
                (t / "lock" / "DavLock").string() + "\"\nSSLEngine on\nSSLCertificateFile \"" +
                cert_.cert + "\"\nSSLCertificateKeyFile \"" + cert_.key +
                "\"\n<Directory />\n  Require all denied\n</Directory>\n"
                "<Directory \"" +
                (t / "www").string() +
                "\">\n  Dav On\n  AuthType Basic\n  AuthName \"backups\"\n  AuthBasicProvider "
                "file\n  AuthUserFile \"" +
                (t / "htpasswd").string() + "\"\n  Require valid-user\n</Directory>\n";
        write_file(t / "httpd.conf", conf);
        pid_ = tw::testing::spawn_logged(
            {"/usr/sbin/apache2", "-X", "-f", (t / "httpd.conf").string()}, t / "apache.out");
        tw::testing::wait_for_start(
            pid_, [&] { return listening(); }, t / "error.log", "apache2");
        backup::testing::trust_ca_file(cert_.ca);
    }
    void TearDown() override {
        backup::testing::trust_ca_file("");
        tw::testing::stop_child(pid_);
    }
    bool listening() const {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port_));
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    std::string base() const {
        return "https://localhost:" + std::to_string(port_) + "/dav/backups/";
    }
    fs::path folder() const { return dir_.path() / "www" / "dav" / "backups"; }

    TempDir dir_{"tw-apache-"};
    testing::LoopbackCert cert_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST_F(ApacheDav, EveryOperationAgainstARealServer) {
    const auto r = backup::for_url(base(), "anna", PASSWORD);
    EXPECT_EQ(backup::test(r), "Connected to WebDAV folder " + base());
    EXPECT_TRUE(backup::list(r).empty());

    const std::string data = binary(2 << 20);
    backup::upload(r, NAME, data);
    // Moved into place: the whole file under its name, no part left beside it.
    EXPECT_TRUE(fs::exists(folder() / NAME));
    EXPECT_FALSE(fs::exists(folder() / (std::string(NAME) + ".part")));
    EXPECT_EQ(read_file(folder() / NAME), data);
    // A second upload of the same name replaces it (Overwrite: T).
    const std::string again = binary(1000);
    backup::upload(r, NAME, again);
    backup::upload(r, "Tallyworth backup 2.zip", "spaced");
    EXPECT_EQ(backup::list(r), (std::vector<std::string>{"Tallyworth backup 2.zip", NAME}));
    EXPECT_EQ(backup::download(r, NAME), again);
    EXPECT_EQ(backup::download(r, "Tallyworth backup 2.zip"), "spaced");

    backup::remove_file(r, NAME);
    EXPECT_FALSE(fs::exists(folder() / NAME));
    EXPECT_EQ(backup::list(r), std::vector<std::string>{"Tallyworth backup 2.zip"});

    EXPECT_EQ(test_failure(backup::for_url(base(), "anna", "wrong password")),
              "Test: the server refused the username/password (HTTP 401).");
    EXPECT_EQ(test_failure(backup::for_url(base(), "", "")),
              "Test: the server refused the username/password (HTTP 401).");
    const auto missing = backup::for_url(
        "https://localhost:" + std::to_string(port_) + "/dav/nowhere/", "anna", PASSWORD);
    EXPECT_EQ(test_failure(missing),
              "Test: folder not found on the server (HTTP 404). Create the folder first.");
    try {
        backup::upload(missing, NAME, "x");
        ADD_FAILURE() << "an upload into a missing folder was taken";
    } catch (const backup::BackupError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Upload: folder not found on the server (HTTP 409). Create the folder first.");
    }
}

} // namespace
} // namespace tw
