// The FTP destination against real servers on loopback: pyftpdlib (servers/ftp_server.py) with
// explicit TLS and the faults a real server can't be told to make, and Debian's vsftpd with its
// own TLS rules. Every server gets a free port and a folder of its own and is stopped by PID.
#include "backup/backup.hpp"
#include "backup/remote.hpp"
#include "core/text.hpp"
#include "support/child_process.hpp"
#include "support/free_port.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tw::backup {
namespace {

namespace fs = std::filesystem;
using tw::testing::free_port;
using tw::testing::read_file;
using tw::testing::TempDir;
using tw::testing::write_file;

constexpr const char* USER = "backup";
// The blank is deliberate: a password split or cut at whitespace on its way through the URL code,
// the argument list or the PASS command would fail the login.
constexpr const char* PASSWORD = "pa55 w0rd";
// The lower-case ending matters: list() returns names ending in ".zip" and drops the "c.ZIP" and
// "notes.txt" of the listing test below.
constexpr const char* NAME = "Tallyworth-backup-20261027-233356.zip";

// Bytes every value of which a text-mode transfer would change: line ends, NULs, high bytes.
std::string binary_bytes(std::size_t n) {
    // A round adds six bytes: four line-end bytes, one from the generator and one NUL. The last
    // round may overshoot, so resize() cuts to exactly n: for 70'000 bytes, 11'667 rounds give
    // 70'002 and two are dropped.
    std::string out;
    // The fixed seed makes two calls with the same n return the same bytes, so a failure can be
    // repeated.
    std::mt19937 gen(7);
    while (out.size() < n) {
        out += "\r\n\n\r";
        out += char(gen() & 0xff);
        out += '\0';
    }
    out.resize(n);
    return out;
}

// Sorted because directory_iterator gives no fixed order. A leftover ".part" file would show up
// here too, so comparing with {NAME} also proves that no part was left behind.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Turns a refusal into its message so that a test can compare it in one line. A call that doesn't
// throw yields "(no error)", which then shows up as a mismatch. An exception of another type isn't
// caught here and fails the test through googletest.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const BackupError& e) {
        return e.what();
    }
    return "(no error)";
}

// The defaults give a TLS server without faults whose certificate matches both ways the tests
// address it; the three helpers below change one field each.
struct ServerOptions {
    bool plain = false;
    // Empty means that no --fault argument is passed at all.
    std::string fault;
    // The names put in the certificate, separated by commas. FtpDestination::at() connects to
    // "localhost", so a list without that name makes the host name check fail.
    std::string names = "localhost,127.0.0.1";
};

ServerOptions plain_server() {
    ServerOptions o;
    o.plain = true;
    return o;
}
ServerOptions with_fault(const std::string& fault) {
    ServerOptions o;
    o.fault = fault;
    return o;
}
ServerOptions certified_for(const std::string& names) {
    ServerOptions o;
    o.names = names;
    return o;
}

// pyftpdlib on a free port, one user at home in root().
class FtpServer {
public:
    // dir_ is declared before port_ and is therefore already constructed when the argument list
    // below asks for its path. The constructor returns with a server that accepts connections and
    // an empty "backups" folder.
    explicit FtpServer(const ServerOptions& o = {}) : port_(free_port()) {
        std::vector<std::string> argv = {
            "/usr/bin/python3", TW_SOURCE_DIR "/tests/backup/servers/ftp_server.py",
            "--folder",         dir_.path().string(),
            "--port",           std::to_string(port_),
            "--user",           USER,
            "--password",       PASSWORD,
            "--names",          o.names};
        if (o.plain)
            argv.push_back("--plain");
        if (!o.fault.empty()) {
            argv.push_back("--fault");
            argv.push_back(o.fault);
        }
        pid_ = tw::testing::spawn_logged(argv, dir_.path() / "server.log");
        // Waits for the "ready" file in the server's folder; without this a test could connect
        // before the server listens and mistake the refusal for a result.
        tw::testing::wait_until_ready(pid_, dir_.path() / "ready", dir_.path() / "server.log",
                                      "the test FTP server");
        // create_directories also makes missing parents and accepts a folder that already exists,
        // so it doesn't matter whether the server made root() itself.
        fs::create_directories(folder());
    }
    // The body of a destructor runs before the members are destroyed, so the process is stopped
    // while its folder still exists.
    ~FtpServer() { tw::testing::stop_child(pid_); }
    // A copy would stop the same PID a second time, when that number may belong to another
    // process.
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int port() const { return port_; }
    std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }
    fs::path root() const { return dir_.path() / "root"; }
    fs::path folder() const { return root() / "backups"; }
    // For the "listing" fault: its test gets these lines back as the answer to NLST, although the
    // folder on disk holds no such files. Lines need their own "\r\n".
    void listing(const std::string& lines) const { write_file(dir_.path() / "listing.txt", lines); }
    // Every command the server received, "T " or "P " (under TLS or not) before it.
    std::vector<std::string> commands() const {
        // Reads the log afresh at each call, so a test sees the commands received up to that
        // moment. "P AUTH TLS\nT USER backup\n" gives two entries and no empty one at the end,
        // because the loop stops once `at` reaches the size.
        std::vector<std::string> out;
        const std::string all = read_file(dir_.path() / "commands.log");
        std::size_t at = 0;
        while (at < all.size()) {
            const auto nl = all.find('\n', at);
            // Without a closing newline nl is npos; nl - at is then still larger than what
            // remains, and substr() takes the rest of the text.
            out.push_back(all.substr(at, nl - at));
            at = nl == std::string::npos ? all.size() : nl + 1;
        }
        return out;
    }
    // Compares the whole line, prefix and argument included: "T CWD /my backups" doesn't satisfy a
    // question for "T CWD /". PASS is looked for without an argument.
    bool received(const std::string& line) const {
        const auto c = commands();
        return std::find(c.begin(), c.end(), line) != c.end();
    }
    // Ignores the "T " or "P " prefix and the argument, so a test can rule out a command however
    // it was sent. The blank added to the verb keeps a longer verb with the same beginning from
    // matching, and the size check keeps substr(2) from throwing on a very short line.
    bool received_verb(const std::string& verb) const {
        for (const auto& c : commands())
            if (c.size() > 2 && (c.substr(2) == verb || c.substr(2).starts_with(verb + " ")))
                return true;
        return false;
    }

private:
    // Must stay the first member: the constructor needs its path, and being destroyed last keeps
    // the folder in place until the server has stopped.
    TempDir dir_{"tw-ftp-"};
    int port_ = 0;
    pid_t pid_ = -1;
};

class FtpDestination : public ::testing::Test {
protected:
    // The trusted authority is process-wide state, not part of a Remote. Without the reset, one
    // test's authority would still be trusted in the next.
    void TearDown() override { backup::testing::trust_ca_file(""); }

    // Trusts this server's authority and then builds its address, so the last call decides which
    // authority counts. The path goes into the URL as it stands: callers percent-encode it and
    // start it with "/", or leave it empty.
    static Remote at(const FtpServer& s, const std::string& path = "/backups",
                     const std::string& scheme = "ftps", const std::string& user = USER,
                     const std::string& password = PASSWORD) {
        backup::testing::trust_ca_file(s.ca_file());
        return for_url(scheme + "://localhost:" + std::to_string(s.port()) + path, user, password);
    }
};

// The result is checked on the server's disk as well as through download(), because an error made
// the same way in both directions would cancel out in a round trip alone.
TEST_F(FtpDestination, TlsRoundTripStoresTheWholeFileUnderItsNameOnly) {
    FtpServer server;
    const Remote r = at(server);
    EXPECT_EQ(r.kind, "FTPS");
    EXPECT_EQ(test(r), "Connected to FTPS folder /backups on localhost");

    const std::string data = binary_bytes(300'000);
    upload(r, NAME, data);
    EXPECT_EQ(files_in(server.folder()), std::vector<std::string>{NAME});
    EXPECT_EQ(read_file(server.folder() / NAME), data);
    EXPECT_EQ(list(r), std::vector<std::string>{NAME});
    EXPECT_EQ(download(r, NAME), data);
    remove_file(r, NAME);
    EXPECT_TRUE(files_in(server.folder()).empty());
    EXPECT_TRUE(list(r).empty());

    // TLS before the login, private data, binary transfers, the part renamed when whole.
    const auto c = server.commands();
    ASSERT_FALSE(c.empty());
    // AUTH itself has to travel unencrypted; it must be the first command, and the loop below
    // allows no other command outside TLS.
    EXPECT_EQ(c.front(), "P AUTH TLS");
    for (const auto& line : c)
        EXPECT_TRUE(line.starts_with("T ") || line.starts_with("P AUTH")) << line;
    for (const char* line :
         {"T USER backup", "T PASS", "T PBSZ 0", "T PROT P", "T CWD /backups", "T TYPE I"})
        EXPECT_TRUE(server.received(line)) << line;
    // The bytes go to "<name>.part", and the rename gives the backup its name once they are there.
    // That is why list() can treat a ".zip" name as a whole backup.
    EXPECT_TRUE(server.received("T STOR " + std::string(NAME) + ".part"));
    EXPECT_TRUE(server.received("T RNFR " + std::string(NAME) + ".part"));
    EXPECT_TRUE(server.received("T RNTO " + std::string(NAME)));
    EXPECT_TRUE(server.received("T RETR " + std::string(NAME)));
    EXPECT_TRUE(server.received("T DELE " + std::string(NAME)));
    // Rules out a store straight to the final name, which would show a half-written backup to
    // anyone listing the folder meanwhile.
    EXPECT_FALSE(server.received("T STOR " + std::string(NAME)));
}

// The URL carries "%20", but the server must be sent a real blank, and the message shown to the
// user must hold the readable name too.
TEST_F(FtpDestination, FolderIsChangedIntoByItsDecodedPath) {
    FtpServer server;
    fs::create_directories(server.root() / "my backups");
    EXPECT_EQ(test(at(server, "/my%20backups")),
              "Connected to FTPS folder /my backups on localhost");
    EXPECT_TRUE(server.received("T CWD /my backups"));
    // An empty path stands for "/", and the CWD is sent even then, so the folder doesn't depend on
    // where the server puts the user after login.
    EXPECT_EQ(test(at(server, "")), "Connected to FTPS folder / on localhost");
    EXPECT_TRUE(server.received("T CWD /"));

    upload(at(server, "/my%20backups"), NAME, "bytes");
    EXPECT_EQ(read_file(server.root() / "my backups" / NAME), "bytes");
    EXPECT_EQ(list(at(server, "/my%20backups")), std::vector<std::string>{NAME});
}

TEST_F(FtpDestination, LoginRefusalsAreTheLoginMessage) {
    FtpServer server;
    EXPECT_EQ(failure([&] { test(at(server, "/backups", "ftps", USER, "wrong")); }),
              "FTP login failed (530 Authentication failed.).");
    // Neither the address nor any message ever carries the password.
    for (const std::string& message :
         {failure([&] { test(at(server, "/nowhere")); }),
          failure([&] { download(at(server), "missing.zip"); }), failure([&] {
              test(
                  for_url("ftps://127.0.0.1:" + std::to_string(free_port()) + "/", USER, PASSWORD));
          })})
        EXPECT_EQ(message.find(PASSWORD), std::string::npos) << message;
    // No user name logs in as anonymous, with an empty password.
    const Remote anonymous = at(server, "/backups", "ftps", "", "");
    EXPECT_EQ(anonymous.user, "anonymous");
    EXPECT_EQ(failure([&] { test(anonymous); }),
              "FTP login failed (530 Anonymous access not allowed.).");
    EXPECT_TRUE(server.received("T USER anonymous"));
}

TEST_F(FtpDestination, ServerRefusalTextIsCutToItsFirst200Characters) {
    FtpServer server(with_fault("long530"));
    // Builds 4 + 37 * 8 + 3 = 303 characters, which must equal what the "long530" fault sends. The
    // first 200 are "530 ", 24 whole words (192) and "refu", so the cut falls inside a word.
    std::string reply = "530 ";
    for (int i = 0; i < 37; ++i)
        reply += "refused ";
    reply += "end";
    ASSERT_GT(reply.size(), 200u);
    EXPECT_EQ(failure([&] { test(at(server)); }),
              "FTP login failed (" + reply.substr(0, 200) + ").");
}

// A refused AUTH must end the connection attempt. Going on without encryption would show the user
// name and password to the network, hence the two checks that neither command arrived under any
// prefix.
TEST_F(FtpDestination, ServerWithoutTlsIsRefusedBeforeTheLogin) {
    FtpServer server(plain_server());
    EXPECT_EQ(failure([&] { test(at(server)); }),
              "FTP login failed (500 Command \"AUTH\" not understood.).");
    EXPECT_TRUE(server.received("P AUTH TLS"));
    EXPECT_FALSE(server.received_verb("USER"));
    EXPECT_FALSE(server.received_verb("PASS"));
}

TEST_F(FtpDestination, CertificateOfAnotherNameFailsBeforeTheUserName) {
    // The authority is trusted by at(), so the name is the one thing wrong with this certificate,
    // and the failure can't come from an unknown signer.
    FtpServer server(certified_for("other.example"));
    const std::string message = failure([&] { test(at(server)); });
    const std::string start =
        "Could not connect to localhost:" + std::to_string(server.port()) + " (";
    EXPECT_TRUE(message.starts_with(start)) << message;
    EXPECT_TRUE(message.ends_with(").")) << message;
    // The 2 stands for the closing \").\", so this asks for a non-empty reason between the
    // brackets without fixing its wording.
    EXPECT_GT(message.size(), start.size() + 2);
    EXPECT_TRUE(server.received("P AUTH TLS"));
    EXPECT_FALSE(server.received_verb("USER"));
    EXPECT_FALSE(server.received_verb("PASS"));
}

TEST_F(FtpDestination, CertificateOfAnUnknownAuthorityFailsToConnect) {
    FtpServer server;
    // at() has to come before the reset below, since it trusts the server's authority. That the
    // later reset still takes effect shows that the authority is looked up on connecting and not
    // stored in r.
    Remote r = at(server);
    // The system's authorities alone, as a running program has them: none signed the test's.
    backup::testing::trust_ca_file("");
    const std::string message = failure([&] { test(r); });
    EXPECT_TRUE(message.starts_with("Could not connect to localhost:")) << message;
    EXPECT_FALSE(server.received_verb("USER"));
}

TEST_F(FtpDestination, NobodyListeningIsCouldNotConnect) {
    const int port = free_port();
    // Built with for_url() directly: there is no server whose authority at() could trust, and the
    // connection fails before TLS begins.
    const Remote r = for_url("ftps://127.0.0.1:" + std::to_string(port) + "/", USER, PASSWORD);
    const std::string message = failure([&] { test(r); });
    EXPECT_TRUE(
        message.starts_with("Could not connect to 127.0.0.1:" + std::to_string(port) + " ("))
        << message;
}

// The five operations must change into the folder before their own command, so they fail with the
// same sentence and no STOR or DELE reaches the server. The listing of root() shows that the
// folder isn't created on the way either.
TEST_F(FtpDestination, MissingFolderIsToldForEveryOperation) {
    FtpServer server;
    const Remote r = at(server, "/not%20there");
    const std::string told = "Folder /not there not found on the FTP server. Create it first.";
    EXPECT_EQ(failure([&] { test(r); }), told);
    EXPECT_EQ(failure([&] { list(r); }), told);
    EXPECT_EQ(failure([&] { upload(r, NAME, "bytes"); }), told);
    EXPECT_EQ(failure([&] { download(r, NAME); }), told);
    EXPECT_EQ(failure([&] { remove_file(r, NAME); }), told);
    EXPECT_EQ(files_in(server.root()), std::vector<std::string>{"backups"});
    EXPECT_FALSE(server.received_verb("STOR"));
    EXPECT_FALSE(server.received_verb("DELE"));
}

TEST_F(FtpDestination, NameListKeepsZipNamesByTheirLastPart) {
    FtpServer server(with_fault("listing"));
    server.listing("a.zip\r\nold/b.zip\r\nc.ZIP\r\nnotes.txt\r\nd.zip\r\n");
    const Remote r = at(server);
    // names() strips the folder from "old/b.zip" but keeps every kind of file, in the server's
    // order.
    EXPECT_EQ(ftp::names(r),
              (std::vector<std::string>{"a.zip", "b.zip", "c.ZIP", "notes.txt", "d.zip"}));
    // list() then keeps the names that end in exactly ".zip", so "c.ZIP" goes as well as
    // "notes.txt". The order is still the server's, not sorted.
    EXPECT_EQ(list(r), (std::vector<std::string>{"a.zip", "b.zip", "d.zip"}));
    EXPECT_TRUE(server.received("T NLST"));
}

// Some servers answer NLST in an empty folder with 550 instead of an empty list. Reading that as
// "no files" is possible because a missing folder is already told apart by the CWD before it.
TEST_F(FtpDestination, EmptyFolderAnswered550IsAnEmptyList) {
    FtpServer server(with_fault("nlst550"));
    const Remote r = at(server);
    EXPECT_TRUE(list(r).empty());
    EXPECT_TRUE(server.received("T NLST"));
    // With a file in place the same server lists it, so the empty result above was the answer to
    // an empty folder and not a list that is empty whatever happens.
    write_file(server.folder() / NAME, "bytes");
    EXPECT_EQ(list(r), std::vector<std::string>{NAME});
}

TEST_F(FtpDestination, RefusedStoreIsTheServersReplyAndLeavesNothing) {
    FtpServer server(with_fault("stor550"));
    const Remote r = at(server);
    // The reply is passed on without any words of the program's own, unlike the login failure,
    // which wraps it.
    EXPECT_EQ(failure([&] { upload(r, NAME, "bytes"); }), "550 Not allowed to store files here.");
    EXPECT_TRUE(files_in(server.folder()).empty());
    // A rename after a failed store would give a broken or missing part the name of a backup.
    EXPECT_FALSE(server.received_verb("RNFR"));
    // The part is removed, best effort, in case the server kept some of it.
    EXPECT_TRUE(server.received("T DELE " + std::string(NAME) + ".part"));
}

TEST_F(FtpDestination, DroppedUploadLeavesNoBackupName) {
    FtpServer server(with_fault("drop"));
    const Remote r = at(server);
    // 8 MiB is far past the 64 KiB at which this server drops the transfer, so the break falls in
    // the middle of the data.
    const std::string data = binary_bytes(8 << 20);
    // Asks only that the upload fails: which message comes out depends on how the break is
    // noticed.
    EXPECT_NE(failure([&] { upload(r, NAME, data); }), "(no error)");
    EXPECT_TRUE(files_in(server.folder()).empty());
    EXPECT_TRUE(list(r).empty());
    EXPECT_FALSE(server.received_verb("RNFR"));
    // The cleanup must still reach the server after the data was cut off; together with the empty
    // folder above, this shows that the kept bytes were removed.
    EXPECT_TRUE(server.received("T DELE " + std::string(NAME) + ".part"));

    // A later upload that the server takes whole (this one drops only past 64 KiB) is the
    // only name listed.
    const std::string later = "Tallyworth-backup-20261028-233356.zip";
    upload(r, later, "small and whole");
    EXPECT_EQ(list(r), std::vector<std::string>{later});
    EXPECT_EQ(read_file(server.folder() / later), "small and whole");
}

TEST_F(FtpDestination, DownloadOfAMissingFileIsTheServersReply) {
    FtpServer server;
    const std::string message = failure([&] { download(at(server), NAME); });
    // Only the code is compared, because the words after it are the server's own.
    EXPECT_TRUE(message.starts_with("550 ")) << message;
}

// Unencrypted FTP is allowed here because the host is this computer, so the password crosses no
// network. The same operations must work, and no AUTH may be sent with the ftp scheme.
TEST_F(FtpDestination, PlainFtpToThisComputerWorks) {
    FtpServer server(plain_server());
    const Remote r = at(server, "/backups", "ftp");
    EXPECT_EQ(r.kind, "FTP");
    EXPECT_EQ(test(r), "Connected to FTP folder /backups on localhost");
    const std::string data = binary_bytes(70'000);
    upload(r, NAME, data);
    EXPECT_EQ(read_file(server.folder() / NAME), data);
    EXPECT_EQ(list(r), std::vector<std::string>{NAME});
    EXPECT_EQ(download(r, NAME), data);
    remove_file(r, NAME);
    EXPECT_TRUE(files_in(server.folder()).empty());
    EXPECT_FALSE(server.received_verb("AUTH"));
}

TEST_F(FtpDestination, PlainFtpToAnotherComputerIsRefusedByTheAddress) {
    EXPECT_EQ(failure([] { for_url("ftp://192.0.2.1/backups", USER, PASSWORD); }),
              "ftp:// is not encrypted: the server password would cross the network in plain "
              "text. Use ftps:// or sftp:// instead.");
}

TEST_F(FtpDestination, NamesThatWouldEndTheCommandAreRefusedUnsent) {
    FtpServer server;
    const Remote r = at(server);
    // FTP commands end at a line break, so the first name would send a DELE of its own. The others
    // are a path into another folder, an empty name and a control character other than a line
    // break.
    for (const std::string name : {"a.zip\r\nDELE b.zip", "old/b.zip", "", "a\tb.zip"}) {
        EXPECT_EQ(failure([&] { download(r, name); }),
                  "A backup file name can't be empty or hold \"/\" or control characters.")
            << name;
        EXPECT_EQ(failure([&] { remove_file(r, name); }),
                  "A backup file name can't be empty or hold \"/\" or control characters.")
            << name;
    }
    // Changed after for_url(), so it is the connection itself that has to check the login.
    Remote bad = r;
    bad.password = "pw\r\nDELE x.zip";
    EXPECT_EQ(failure([&] { test(bad); }),
              "The server username and password can't hold a line break.");
    // "%0A" is harmless text in the URL and becomes a line break on decoding, so the check has to
    // look at the decoded path.
    EXPECT_EQ(failure([&] { test(at(server, "/back%0Aups")); }),
              "The server folder's name can't hold control characters.");
    // Not even AUTH TLS was received: the checks come before the first command, not just before
    // the one that would carry the text.
    EXPECT_TRUE(server.commands().empty());
}

// ---------------------------------------------------------------------------------------------
// Debian's vsftpd: a real server's TLS rules, session reuse on the data connection included.

std::string random_suffix() {
    // Eight hex digits, about 4.3 billion values, keep the account apart from real users and from
    // one that another run left behind.
    std::random_device rd;
    std::string out;
    for (int i = 0; i < 8; ++i)
        out += "0123456789abcdef"[rd() % 16];
    return out;
}

// The command goes through the shell, so callers quote paths themselves. The result is a wait
// status and not a plain exit code; compare it with 0 and nothing else.
int run(const std::string& command) {
    return std::system(command.c_str());
}

// A throw-away local user, deleted with the test whatever it ends with.
class LocalUser {
public:
    // Makes the account and sets its password, or throws leaving no account of its own. When
    // useradd fails nothing is removed, because the name might belong to a user that existed
    // before. The home folder isn't created (-M); the test has made it.
    LocalUser(std::string name, const std::string& password, const fs::path& home)
        : name_(std::move(name)) {
        if (run("/usr/sbin/useradd -M -d '" + home.string() + "' -s /bin/sh " + name_) != 0)
            throw std::runtime_error("useradd failed");
        bool set = false;
        if (FILE* p = ::popen("/usr/sbin/chpasswd", "w")) {
            // The password goes through the pipe, not the command line, where other processes
            // could read it.
            const bool written = std::fprintf(p, "%s:%s\n", name_.c_str(), password.c_str()) > 0;
            // pclose() stands first so that it runs even when the write failed: it flushes the
            // text, waits for chpasswd and gives its status.
            set = ::pclose(p) == 0 && written;
        }
        if (!set) {
            // A destructor doesn't run for an object whose constructor throws, so the account has
            // to be deleted here.
            remove();
            throw std::runtime_error("chpasswd failed");
        }
    }
    ~LocalUser() { remove(); }
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;

    // Errors are ignored because this also runs in the destructor, where nothing could be done
    // about them; -f deletes the account even if it still counts as logged in.
    void remove() const { run("/usr/sbin/userdel -f " + name_ + " >/dev/null 2>&1"); }
};

// Tells whether a TCP connection to the port on loopback succeeds, and closes it at once without
// speaking FTP. Used to wait for vsftpd, which is given no way to write a "ready" file.
bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

class Vsftpd {
public:
    // Expects cert.pem and key.pem in dir already: the configuration only names them. The
    // constructor returns once the control port accepts connections.
    Vsftpd(const fs::path& dir, const std::string& user) : port_(free_port()) {
        // Data connections need a port of their own, and two calls to free_port() may give the
        // same number, hence the loop. A range of one port is enough for a client that makes one
        // transfer at a time.
        int pasv = free_port();
        while (pasv == port_)
            pasv = free_port();
        fs::create_directories(dir / "empty");
        // With userlist_deny=NO this file is the list of those who may log in, so no other account
        // of the computer can be used through this server.
        write_file(dir / "users", user + "\n");
        const fs::path conf = dir / "vsftpd.conf";
        // The two force_ settings refuse logins and data without TLS, so a client that left the
        // data connection plain would fail here. local_enable makes vsftpd check the password of
        // the real account that LocalUser creates.
        write_file(conf, "listen=YES\n"
                         "listen_ipv6=NO\n"
                         "listen_address=127.0.0.1\n"
                         "listen_port=" +
                             std::to_string(port_) +
                             "\n"
                             "background=NO\n"
                             "anonymous_enable=NO\n"
                             "local_enable=YES\n"
                             "write_enable=YES\n"
                             "local_umask=077\n"
                             "pasv_enable=YES\n"
                             "pasv_min_port=" +
                             std::to_string(pasv) + "\npasv_max_port=" + std::to_string(pasv) +
                             "\n"
                             "userlist_enable=YES\n"
                             "userlist_deny=NO\n"
                             "userlist_file=" +
                             (dir / "users").string() +
                             "\n"
                             "ssl_enable=YES\n"
                             "rsa_cert_file=" +
                             (dir / "cert.pem").string() +
                             "\nrsa_private_key_file=" + (dir / "key.pem").string() +
                             "\n"
                             "force_local_logins_ssl=YES\n"
                             "force_local_data_ssl=YES\n"
                             // require_ssl_reuse stays at its default YES: every data
                             // connection must resume the control connection's TLS session.
                             "secure_chroot_dir=" +
                             (dir / "empty").string() +
                             "\n"
                             "pam_service_name=vsftpd\n"
                             // The sandboxes vsftpd adds of its own need kernel features a
                             // container may not grant; they don't touch the FTP or TLS rules.
                             "seccomp_sandbox=NO\n"
                             "isolate=NO\n"
                             "isolate_network=NO\n"
                             "xferlog_enable=YES\n"
                             "vsftpd_log_file=" +
                             (dir / "vsftpd.log").string() + "\nlog_ftp_protocol=YES\n");
        ::chmod(conf.c_str(), 0600);
        // background=NO keeps vsftpd from detaching, so the PID returned here is the server's own
        // and stop_child() ends the right process.
        pid_ = tw::testing::spawn_logged({"/usr/sbin/vsftpd", conf.string()}, dir / "vsftpd.out");
        tw::testing::wait_for_start(
            pid_, [&] { return accepts(port_); }, dir / "vsftpd.out", "vsftpd");
    }
    ~Vsftpd() { tw::testing::stop_child(pid_); }
    Vsftpd(const Vsftpd&) = delete;
    Vsftpd& operator=(const Vsftpd&) = delete;
    int port() const { return port_; }

private:
    int port_ = 0;
    pid_t pid_ = -1;
};

TEST(FtpWithVsftpd, RoundTripUnderTheServersOwnTlsRules) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "vsftpd checks a real local user's password, which needs root";
    if (!fs::exists("/usr/sbin/vsftpd") || !fs::exists("/usr/sbin/useradd"))
        GTEST_SKIP() << "vsftpd or useradd is not installed";
    // Opened to others right below, because the logged-in user's session has to pass through this
    // folder to reach its home.
    TempDir dir("tw-vsftpd-");
    ::chmod(dir.path().c_str(), 0755);
    // The script of the other tests makes the certificate files and exits, so both servers are
    // tested with the same kind of certificate.
    ASSERT_EQ(run("/usr/bin/python3 '" TW_SOURCE_DIR "/tests/backup/servers/ftp_server.py' "
                  "--cert-only --folder '" +
                  dir.path().string() + "' --names localhost,127.0.0.1"),
              0);
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "backups");
    const std::string password = "Vs-" + random_suffix() + " pw";
    // The order of dir, user and server matters: they are destroyed in reverse, so the server
    // stops first, then the account goes, and last the folder that holds its home.
    LocalUser user("twftp" + random_suffix(), password, home);
    // The folders were made by root; without the change of owner the user could not store files.
    // The colon after the name hands over the group as well.
    ASSERT_EQ(run("chown -R " + user.name() + ": '" + home.string() + "'"), 0);
    Vsftpd server(dir.path(), user.name());
    ASSERT_TRUE(accepts(server.port())) << read_file(dir.path() / "vsftpd.out");

    // This test doesn't use the fixture, so it sets the trusted authority by hand and resets it at
    // the end.
    backup::testing::trust_ca_file((dir.path() / "ca.pem").string());
    // The user isn't confined to the home folder, so the full path is used. Its slashes must
    // survive the encoding, since the first one ends the port in the URL.
    const std::string folder = (home / "backups").string();
    const Remote r = for_url("ftps://localhost:" + std::to_string(server.port()) +
                                 text::percent_encode(folder, "/"),
                             user.name(), password);
    // An exception is reported together with the server's log, which usually tells more than the
    // message, and the reset below is still reached.
    try {
        EXPECT_EQ(test(r), "Connected to FTPS folder " + folder + " on localhost");
        const std::string data = binary_bytes(200'000);
        upload(r, NAME, data);
        EXPECT_EQ(files_in(home / "backups"), std::vector<std::string>{NAME});
        EXPECT_EQ(list(r), std::vector<std::string>{NAME});
        EXPECT_EQ(download(r, NAME), data);
        remove_file(r, NAME);
        EXPECT_TRUE(files_in(home / "backups").empty());
        // Uploads closed in a race with the server's reading lose their last bytes; several
        // of a good size show it.
        for (int i = 0; i < 4; ++i) {
            // Gives the names ...233350.zip to ...233353.zip. The name is also appended to the
            // data, so each file ends in bytes of its own and a lost tail can't go unnoticed.
            const std::string name =
                "Tallyworth-backup-20261027-23335" + std::to_string(i) + ".zip";
            const std::string big = binary_bytes(std::size_t(1) << 20) + name;
            upload(r, name, big);
            EXPECT_EQ(read_file(home / "backups" / name), big) << name;
        }
        EXPECT_EQ(list(r).size(), 4u);
        EXPECT_EQ(failure([&] {
                      test(for_url("ftps://localhost:" + std::to_string(server.port()) + "/",
                                   user.name(), "wrong"));
                  }).substr(0, 21),
                  "FTP login failed (530");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << read_file(dir.path() / "vsftpd.log");
    }
    // Reached after a caught exception as well, so later tests in this process don't trust this
    // authority.
    backup::testing::trust_ca_file("");
}

} // namespace
} // namespace tw::backup
