// The SFTP destination: server keys trusted only from the program's own file, and never a
// password sent to a server whose key is not on file; then the five operations against a real
// OpenSSH server on loopback.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "backup/backup.hpp"
#include "backup/keep.hpp"
#include "backup/remote.hpp"
#include "backup/remote_sftp.hpp"
#include "backup/run_backup.hpp"
#include "backup_run_fixture.hpp"
#include "servers/sftp_server.hpp"
#include "store/secretbox.hpp"
#include "support/free_port.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using backup::BackupError;
using backup::UnknownHostKey;
using testing::read_file;
using testing::write_file;

// The message of what `f` throws as E, or "no error" / "other error: ...".
template <class E, class F> std::string thrown(F&& f) {
    // The first handler that fits is taken, so E has to be tried before the general one. An
    // exception of another type comes back with a prefix, so the comparison fails and still shows
    // what was thrown instead of ending the test.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other error: ") + e.what();
    }
    return "no error";
}

// The fields of a one-line text, split at blanks.
std::vector<std::string> fields(const std::string& line) {
    // Neighbouring separators give no empty field: "a  b\n" yields "a", skips the empty piece
    // between the two blanks, then yields "b", and ends because the newline was the last
    // character.
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto end = line.find_first_of(" \n", at);
        if (end != at)
            out.push_back(line.substr(at, end - at));
        // Must come before the step to the next field: npos + 1 wraps to 0, and the loop would
        // start again from the beginning without end.
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// The full sentence, spelled out, so that the tests pin the fingerprint and key type as well as
// the promise that no password was sent.
std::string unknown_key_message(const std::string& fingerprint, const std::string& type) {
    return "This server's key isn't trusted yet, so no password was sent. Its fingerprint is " +
           fingerprint + " (" + type +
           "). Ask whoever runs the server to confirm it, then choose 'Trust this server key' "
           "and test again.";
}

std::string changed_key_message(const std::string& fingerprint) {
    return "SFTP connection to 127.0.0.1 failed: the server's key does not match the key trusted "
           "for it, so no password was sent. Its key is now " +
           fingerprint +
           " (ssh-ed25519). Ask whoever runs the server whether its key was changed and compare "
           "that fingerprint with theirs; only if they match, choose 'Forget server key', test "
           "again and trust the key shown.";
}

// ssh-keygen's own reading of a public key file: the "SHA256:..." field.
std::string keygen_fingerprint(const std::string& pub) {
    // A second opinion from OpenSSH's own tool, so the program's fingerprint isn't compared with
    // itself. The tool prints the key size first and the fingerprint second; if there is no second
    // field, the whole output is returned and appears in the failed comparison.
    std::string out;
    EXPECT_EQ(testing::run_program({testing::SSH_KEYGEN, "-lf", pub}, {}, &out), 0) << out;
    const auto f = fields(out);
    return f.size() > 1 ? f[1] : out;
}

// ---- Server keys and their files, without a server ----

TEST(SftpKeys, FingerprintIsTheSha256OfTheKeyInItsWireForm) {
    // Keys made with ssh-keygen, and what `ssh-keygen -lf` printed for them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AAAAC3NzaC1lZDI1NTE5AAAAIBABbbPtg9dQAajiatj6qqv5U1R8zyXwTvDxmTs+MopU",
         "SHA256:gBR2YD9Uaw54jd+j3YGuezx3K9pUfBeaNtho7tOyM9U"},
        {"AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFRg0bbPQVqW1kmj5QRhjopn0NtyFCPOTQ"
         "064PijvrOBqtQd64QRbOrs1IguoBllV2LfjY35zzp23tArSytv6FY=",
         "SHA256:p55FY+fQD36wVrJHFLiPMi/ud1RPTVe+uhwJoRbVkjc"},
    };
    for (const auto& [key, want] : cases) {
        const std::string got = backup::sftp::host_key_fingerprint(key);
        EXPECT_EQ(got, want);
        // "SHA256:" takes 7 characters. The 32 bytes of the hash make 44 characters of base64, the
        // last of them a "=", which ssh-keygen leaves off: 7 + 43 = 50.
        EXPECT_EQ(got.size(), 50u);
        EXPECT_FALSE(got.ends_with('='));
    }
    // Empty text, text outside the base64 alphabet and wrong padding must give the same refusal,
    // not the fingerprint of whatever part could be decoded.
    for (const std::string bad : {"", "not base64!", "AAAA="})
        EXPECT_EQ(thrown<BackupError>([&] { backup::sftp::host_key_fingerprint(bad); }),
                  "The server's key could not be read.")
            << bad;
}

TEST(SftpKeys, FingerprintAgreesWithSshKeygen) {
    if (::access(testing::SSH_KEYGEN, X_OK) != 0)
        GTEST_SKIP() << "ssh-keygen (openssh-client) is not installed";
    testing::TempDir dir;
    // Fresh keys of three types, so the agreement doesn't rest on the two fixed samples above. The
    // empty -N sets no passphrase and keeps ssh-keygen from asking for one.
    for (const std::string type : {"ed25519", "rsa", "ecdsa"}) {
        const std::string key = dir.file(type);
        ASSERT_EQ(testing::run_program(
                      {testing::SSH_KEYGEN, "-q", "-t", type, "-N", "", "-C", "", "-f", key}),
                  0);
        // A public key file holds the type, then the key in base64; the second field is what
        // host_key_fingerprint() takes.
        const auto pub = fields(read_file(key + ".pub"));
        ASSERT_GE(pub.size(), 2u);
        const std::string mine = backup::sftp::host_key_fingerprint(pub[1]);
        EXPECT_EQ(mine, keygen_fingerprint(key + ".pub")) << type;
        EXPECT_EQ(mine.size(), 50u);
    }
}

TEST(SftpKeys, EntriesNameTheHostAloneOnlyOnPort22) {
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"127.0.0.1", 22, "127.0.0.1"},
        {"127.0.0.1", 2222, "[127.0.0.1]:2222"},
        {"backup.example.com", 22, "backup.example.com"},
        {"backup.example.com", 8022, "[backup.example.com]:8022"},
        {"::1", 22, "::1"},
        {"::1", 2222, "[::1]:2222"},
    };
    // The name is the key under which a server is looked up, so writing and looking up must build
    // it the same way. The brackets also keep a port apart from the colons of an IPv6 address:
    // "[::1]:2222".
    for (const auto& [host, port, want] : cases)
        EXPECT_EQ(backup::sftp::known_hosts_name(host, port), want);
}

// The outcome of a trust as "result fingerprint", for comparing in one line.
std::string trusting(const std::optional<std::string>& known, const std::string& shown) {
    // Appends the fingerprint of the key that the result carries, if it carries one, so a test
    // sees in one string what was decided and about which key.
    const auto out = backup::sftp::trust_pending_host_key(known, shown);
    // Indexed by the value of the enum, so the order must be that of backup::sftp::Trust: trusted,
    // nothing pending, another key. A new or moved enum value needs a change here.
    const char* words[] = {"trusted", "nothing pending", "another key"};
    return std::string(words[static_cast<int>(out.result)]) +
           (out.key ? " " + out.key->fingerprint : "");
}

// Walks one pair of files through the states in order: nothing pending, a refused trust, the first
// key, a further key, and an entry that can't be read. Each part starts from the files the one
// before it left.
TEST(SftpKeys, TrustMovesThePendingKeyOnFileOnlyWhenItIsTheOneShown) {
    testing::TempDir dir;
    const std::string known = dir.file("sftp_known_hosts");
    const std::string pending = known + ".pending";
    EXPECT_EQ(backup::sftp::pending_path(known), pending);
    // The keys of the fingerprint test above, and what ssh-keygen printed for them.
    const std::string key_a =
        "AAAAC3NzaC1lZDI1NTE5AAAAIBABbbPtg9dQAajiatj6qqv5U1R8zyXwTvDxmTs+MopU";
    const std::string fp_a = "SHA256:gBR2YD9Uaw54jd+j3YGuezx3K9pUfBeaNtho7tOyM9U";
    const std::string key_b = "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFRg0bbPQVqW1km"
                              "j5QRhjopn0NtyFCPOTQ064PijvrOBqtQd64QRbOrs1IguoBllV2LfjY35zzp23tArSy"
                              "tv6FY=";
    const std::string fp_b = "SHA256:p55FY+fQD36wVrJHFLiPMi/ud1RPTVe+uhwJoRbVkjc";

    // Nothing pending: nothing changes, no file is made.
    EXPECT_EQ(trusting(known, fp_a), "nothing pending");
    // Looking for a pending key and trying to trust one must not create the list as a side effect.
    EXPECT_FALSE(backup::sftp::pending_host_key(known));
    EXPECT_FALSE(fs::exists(known));
    // No key list at all.
    EXPECT_EQ(trusting(std::nullopt, fp_a), "nothing pending");
    EXPECT_EQ(trusting(std::string(), fp_a), "nothing pending");

    // A key other than the one shown (or none shown) stays pending, and is named.
    const std::string a = "[127.0.0.1]:2222 ssh-ed25519 " + key_a + "\n";
    // The form of a pending entry: the name with its port, the key type and the key in base64,
    // ended by a newline.
    write_file(pending, a);
    const auto shown = backup::sftp::pending_host_key(known);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name, "[127.0.0.1]:2222");
    EXPECT_EQ(shown->type, "ssh-ed25519");
    EXPECT_EQ(shown->fingerprint, fp_a);
    // Another key's fingerprint, none at all, and the right one without its last character: 49 of
    // 50 characters must not count as a match.
    for (const std::string& other : {fp_b, std::string(), fp_a.substr(0, 49)})
        EXPECT_EQ(trusting(known, other), "another key " + fp_a) << other;
    // A refusal changes neither file, so the user can still be shown the pending key and decide
    // again.
    EXPECT_FALSE(fs::exists(known));
    EXPECT_EQ(read_file(pending), a);

    // The first key makes the file with its one entry.
    EXPECT_EQ(trusting(known, fp_a), "trusted " + fp_a);
    // The entry is moved byte for byte, and the pending file is gone afterwards, so the same key
    // can't be trusted twice.
    EXPECT_EQ(read_file(known), a);
    EXPECT_FALSE(fs::exists(pending));
    // Read and write for the owner and nothing for others: whoever could write this file could
    // decide which servers get the password.
    EXPECT_EQ(fs::status(known).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The lookup goes by the exact name: an entry for port 2222 says nothing about the same host
    // on port 22.
    EXPECT_TRUE(backup::sftp::has_trusted_key(known, "[127.0.0.1]:2222"));
    EXPECT_FALSE(backup::sftp::has_trusted_key(known, "127.0.0.1"));

    // A later key goes after the keys on file, on a line of its own even when the file's last
    // line has no end.
    write_file(known, "host1,host2 ssh-rsa AAAAB3");
    const std::string b = "backup.example.com ecdsa-sha2-nistp256 " + key_b;
    write_file(pending, b);
    EXPECT_EQ(trusting(known, fp_b), "trusted " + fp_b);
    // The old text is kept as it was; one newline is added between the entries and one after the
    // new entry, which had none in the pending file.
    EXPECT_EQ(read_file(known), "host1,host2 ssh-rsa AAAAB3\n" + b + "\n");
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_EQ(trusting(known, fp_b), "nothing pending");
    // An entry may name several hosts separated by commas, and each of them counts. "host" below
    // is just the beginning of two of them and must not match.
    for (const std::string name : {"host1", "host2", "backup.example.com"})
        EXPECT_TRUE(backup::sftp::has_trusted_key(known, name)) << name;
    EXPECT_FALSE(backup::sftp::has_trusted_key(known, "host"));

    // An entry that can't be read is nothing to trust.
    write_file(pending, "backup.example.com ssh-ed25519 not-base64!\n");
    // The unreadable entry is reported as nothing pending rather than as another key, since there
    // is no fingerprint to show for it.
    EXPECT_FALSE(backup::sftp::pending_host_key(known));
    EXPECT_EQ(trusting(known, fp_b), "nothing pending");
}

TEST(SftpKeys, ForgetDeletesBothFilesAndCountsThem) {
    testing::TempDir dir;
    const std::string known = dir.file("sftp_known_hosts");
    const std::string pending = known + ".pending";
    // No key list, or an empty path, is a valid state and not an error: there is nothing to
    // delete.
    EXPECT_EQ(backup::sftp::forget_host_keys(std::nullopt), 0);
    EXPECT_EQ(backup::sftp::forget_host_keys(std::string()), 0);
    EXPECT_EQ(backup::sftp::forget_host_keys(known), 0);
    write_file(known, "a ssh-ed25519 AAAA\n");
    // The result is the number of files deleted: 1 for either file alone, 2 for both. The pending
    // file must go too, or a key met before the forgetting could still be trusted.
    EXPECT_EQ(backup::sftp::forget_host_keys(known), 1);
    write_file(pending, "a ssh-ed25519 AAAA\n");
    EXPECT_EQ(backup::sftp::forget_host_keys(known), 1);
    write_file(known, "a ssh-ed25519 AAAA\n");
    write_file(pending, "b ssh-ed25519 AAAA\n");
    EXPECT_EQ(backup::sftp::forget_host_keys(known), 2);
    EXPECT_FALSE(fs::exists(known));
    EXPECT_FALSE(fs::exists(pending));
}

// The move reads the pending file, extends the list and deletes the pending file. If two callers
// could do that side by side, both would find the entry and both would add it.
TEST(SftpKeys, TrustsAtTheSameMomentPutTheKeyOnFileOnce) {
    testing::TempDir dir;
    const std::string known = dir.file("sftp_known_hosts");
    const std::string entry =
        "[127.0.0.1]:2222 ssh-ed25519 "
        "AAAAC3NzaC1lZDI1NTE5AAAAIBABbbPtg9dQAajiatj6qqv5U1R8zyXwTvDxmTs+MopU\n";
    const std::string fingerprint = "SHA256:gBR2YD9Uaw54jd+j3YGuezx3K9pUfBeaNtho7tOyM9U";
    // A race need not show in a single try, so it is repeated from the same starting state: no
    // list and one pending key.
    for (int round = 0; round < 20; ++round) {
        fs::remove(known);
        write_file(known + ".pending", entry);
        // go is the starting gate: the threads count themselves in and spin until all eight are
        // there, so their calls begin as close together as possible. moved counts the calls that
        // report the key as trusted.
        std::atomic<int> go{0}, moved{0};
        std::vector<tw::testing::TestThread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                ++go;
                while (go < 8) {
                }
                moved += backup::sftp::trust_pending_host_key(known, fingerprint).result ==
                                 backup::sftp::Trust::trusted
                             ? 1
                             : 0;
            });
        for (auto& t : threads)
            t.join();
        // One call wins; the others must report something else, here that nothing is pending any
        // more.
        EXPECT_EQ(moved, 1);
        // The entry stands in the file once, neither repeated nor mixed with a second write.
        EXPECT_EQ(read_file(known), entry);
    }
}

TEST(SftpAddress, HostThatWouldBendAKnownHostsEntryIsRefusedBeforeConnecting) {
    // A line break would start an entry for another server, a blank would end the name early, and
    // "*", "," and "!" have a meaning of their own in known_hosts names. Brackets belong to the
    // form with a port, which known_hosts_name() adds itself.
    for (const std::string host : {"", "a b", "evil\n127.0.0.1", "*", "a,b", "h!st", "[::1]"}) {
        backup::Remote r = backup::for_url("sftp://127.0.0.1/", "u", "p");
        // Set after for_url(), so that the check in the SFTP code is reached and not just the one
        // made while reading the address.
        r.host = host;
        EXPECT_EQ(thrown<BackupError>([&] { backup::sftp::test(r); }),
                  "The SFTP address needs a server name or IP address made of letters, digits, "
                  "dots, hyphens and colons.")
            << host;
    }
}

TEST(SftpAddress, NameThatCouldLeaveTheFolderIsRefusedBeforeConnecting) {
    // Nothing listens there: a connection would fail with another message.
    const backup::Remote r = backup::for_url(
        "sftp://127.0.0.1:" + std::to_string(testing::free_port()) + "/b", "u", "p");
    // The last name is built with its length, because a plain C string would end at the NUL and
    // test the name "a" instead.
    const std::vector<std::string> names = {"",         ".",       "..",
                                            "../x.zip", "a/b.zip", std::string("a\0b", 3)};
    const std::string want = "That is not the name of a file in the backup folder.";
    for (const std::string& name : names) {
        // Reading, deleting and uploading take the name on separate ways, so each is tried. An
        // upload has to refuse before it adds \".part\" to the name.
        EXPECT_EQ(thrown<BackupError>([&] { backup::sftp::get(r, name); }), want);
        EXPECT_EQ(thrown<BackupError>([&] { backup::sftp::remove(r, name); }), want);
        EXPECT_EQ(thrown<BackupError>([&] { backup::upload(r, name, "x"); }), want);
    }
}

TEST(SftpAddress, ServerThatDoesNotAnswerIsAConnectionFailure) {
    const backup::Remote r = backup::for_url(
        "sftp://127.0.0.1:" + std::to_string(testing::free_port()) + "/b", "u", "p");
    // The text between the brackets is the reason and is left open; the tests fix the part that
    // names the host.
    const std::string got = thrown<BackupError>([&] { backup::test(r); });
    EXPECT_TRUE(got.starts_with("SFTP connection to 127.0.0.1 failed (")) << got;
    EXPECT_TRUE(got.ends_with(").")) << got;
}

TEST(SftpAddress, ServerThatNeverBeginsTheKeyExchangeIsGivenUp) {
    // A listener that never accepts: the connection stands, and no SSH greeting ever comes.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind() picks a free one and getsockname() reads back which; nobody else
    // can take it in between.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The system completes connections for a listening socket even if accept() is never called, so
    // the client sees a connection that stands and stays silent.
    ASSERT_EQ(::listen(s, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const backup::Remote r =
        backup::for_url("sftp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", "u", "p");
    const auto began = std::chrono::steady_clock::now();
    const std::string got = thrown<BackupError>([&] { backup::test(r); });
    const auto waited = std::chrono::steady_clock::now() - began;
    ::close(s);
    EXPECT_TRUE(got.starts_with("SFTP connection to 127.0.0.1 failed (")) << got;
    // The lower bound shows that the client really waited for a greeting and didn't fail for
    // another reason at once. The upper bound shows that the wait ends; both leave room for a slow
    // computer.
    EXPECT_GE(waited, std::chrono::seconds(backup::TIMEOUT - 2));
    EXPECT_LT(waited, std::chrono::seconds(backup::TIMEOUT * 3));
}

// ---- Against OpenSSH's sshd on loopback ----

class SftpServerTest : public ::testing::Test {
protected:
    // skip() gives the reason why the server can't run here, or an empty text. Skipping in SetUp()
    // keeps the test body from running at all.
    void SetUp() override {
        if (const std::string why = testing::SftpServer::skip(); !why.empty())
            GTEST_SKIP() << why;
    }

    // The test owns the server, which goes when the pointer does. The algorithms argument limits
    // the host keys offered, as the test with a key of another type needs.
    std::unique_ptr<testing::SftpServer> start(std::string algorithms = {}) {
        return std::make_unique<testing::SftpServer>(std::move(algorithms));
    }

    // The destination of the server's folder (or `folder`), keys kept in the data folder.
    backup::Remote remote(const testing::SftpServer& s, const std::string& folder = {}) const {
        // Builds a new Remote at each call, but with the same key list, so trust given through one
        // applies to the next.
        backup::Remote r = backup::for_url("sftp://127.0.0.1:" + std::to_string(s.port()) +
                                               (folder.empty() ? s.folder() : folder),
                                           s.user(), s.password());
        r.known_hosts = known_;
        return r;
    }

    // The entry the pending file must hold for the server's key.
    static std::string entry(const testing::SftpServer& s, const std::string& name) {
        // Joins the type and the key from the server's public key file under the given name. at()
        // throws on a file with too few fields, which fails the test with a clear reason.
        const auto pub = fields(read_file(s.host_key_pub()));
        return name + " " + pub.at(0) + " " + pub.at(1) + "\n";
    }

    // A first contact and the user's trust, so that the next connection logs in.
    void trust(const testing::SftpServer& s) { trust(remote(s)); }
    // Goes the way a user would: a first connection that stops at the unknown key and leaves it
    // pending, then a trust with the fingerprint taken from the message. The server must not have
    // a key on file yet. A failed ASSERT leaves just this helper, so the test goes on and fails
    // further down as well.
    void trust(const backup::Remote& r) {
        const std::string first = thrown<UnknownHostKey>([&] { backup::test(r); });
        ASSERT_TRUE(first.starts_with("This server's key isn't trusted yet")) << first;
        ASSERT_EQ(backup::sftp::trust_pending_host_key(known_, shown_fingerprint(first)).result,
                  backup::sftp::Trust::trusted);
    }
    // The fingerprint an unknown key's message shows.
    static std::string shown_fingerprint(const std::string& message) {
        // 50 characters are the whole fingerprint, "SHA256:" and 43 more. Without one the result
        // is empty, which trust_pending_host_key() doesn't take for a match.
        const auto at = message.find("SHA256:");
        return at == std::string::npos ? "" : message.substr(at, 50);
    }

    // Looks for a password login that was begun, accepted or refused, because even a refused one
    // means that the password had reached the server.
    static bool password_seen(const std::string& log) {
        return log.find("method password") != std::string::npos ||
               log.find("Accepted password") != std::string::npos ||
               log.find("Failed password") != std::string::npos;
    }

    // Must be declared before the two paths, which are built from it when the fixture is
    // constructed.
    testing::TempDir data_{"tw-sftp-data-"};
    std::string known_ = data_.file("sftp_known_hosts");
    std::string pending_ = known_ + ".pending";
};

TEST_F(SftpServerTest, FirstContactStopsBeforeThePasswordAndKeepsTheKeyPending) {
    const auto s = start();
    const backup::Remote r = remote(*s);
    const std::string want =
        unknown_key_message(keygen_fingerprint(s->host_key_pub()), "ssh-ed25519");
    // Another server's key met before: only the last one met stays pending.
    write_file(pending_, "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA\n");
    EXPECT_EQ(thrown<UnknownHostKey>([&] { backup::test(r); }), want);
    const std::string name = "[127.0.0.1]:" + std::to_string(s->port());
    // The whole file is compared, so the entry of the other server has been replaced and not added
    // to.
    EXPECT_EQ(read_file(pending_), entry(*s, name));
    EXPECT_EQ(fs::status(pending_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Meeting a key doesn't trust it: the list comes into being with the user's decision alone.
    EXPECT_FALSE(fs::exists(known_));
    // Once more: still the one entry.
    EXPECT_EQ(thrown<UnknownHostKey>([&] { backup::list(r); }), want);
    EXPECT_EQ(read_file(pending_), entry(*s, name));
    // The backup run meets it too, and sends nothing.
    EXPECT_EQ(thrown<UnknownHostKey>([&] { backup::upload(r, "a.zip", "data"); }), want);
    // The upload reports the unknown key like the other operations, and not even a ".part" file
    // reaches the folder.
    EXPECT_TRUE(fs::is_empty(s->folder()));

    const std::string log = s->log();
    // The messages promise that no password was sent; this checks it against the server's own log.
    EXPECT_FALSE(password_seen(log)) << log;
    EXPECT_EQ(log.find(s->password()), std::string::npos);

    // Without a key list nothing can be trusted, and nothing is written anywhere.
    backup::Remote bare = r;
    // Without a list there is no place for a pending file either. The message stays the same, and
    // the data folder, emptied first, must stay empty.
    bare.known_hosts.reset();
    fs::remove(pending_);
    EXPECT_EQ(thrown<UnknownHostKey>([&] { backup::test(bare); }), want);
    EXPECT_TRUE(fs::is_empty(data_.path()));
    EXPECT_FALSE(password_seen(s->log()));
}

TEST_F(SftpServerTest, TrustedKeyLogsInWithThePassword) {
    const auto s = start();
    trust(*s);
    EXPECT_FALSE(fs::exists(pending_));
    EXPECT_EQ(backup::test(remote(*s)),
              "Connected to SFTP folder " + s->folder() + " on 127.0.0.1");
    EXPECT_NE(s->log().find("Accepted password for " + s->user()), std::string::npos);
    // The key list is only read by a connection, never written.
    const auto before = fs::last_write_time(known_);
    const std::string text = read_file(known_);
    EXPECT_EQ(backup::test(remote(*s)),
              "Connected to SFTP folder " + s->folder() + " on 127.0.0.1");
    EXPECT_EQ(read_file(known_), text);
    EXPECT_EQ(fs::last_write_time(known_), before);

    backup::Remote wrong = remote(*s);
    // Based on the real password, so it is certain to differ from it. The host key is already
    // trusted, so the refusal comes from the login and not from the key check.
    wrong.password = "not-" + s->password();
    EXPECT_EQ(thrown<BackupError>([&] { backup::test(wrong); }),
              "SFTP connection to 127.0.0.1 failed (the server refused the username or password).");
}

TEST_F(SftpServerTest, ReplacedHostKeyIsAMismatchAndNothingBecomesPending) {
    const auto s = start();
    trust(*s);
    ASSERT_EQ(backup::test(remote(*s)).substr(0, 24), "Connected to SFTP folder");
    // The new key takes effect with the restart, because sshd loads its host keys when it starts.
    s->new_host_key();
    s->restart();
    // The login above already stands in the log, so only what is added from here on is searched
    // for a password.
    const std::size_t logged = s->log().size();
    EXPECT_EQ(thrown<BackupError>([&] { backup::test(remote(*s)); }),
              changed_key_message(keygen_fingerprint(s->host_key_pub())));
    // A changed key must not become pending: otherwise the ordinary way of trusting a new server
    // would accept it, and the warning would lose its point. The user has to forget the old key
    // first.
    EXPECT_FALSE(fs::exists(pending_));
    EXPECT_FALSE(password_seen(s->log().substr(logged)));
    // The way on it names: forgetting shows the new key, which then can be trusted.
    EXPECT_EQ(backup::sftp::forget_host_keys(known_), 1);
    trust(*s);
    EXPECT_EQ(backup::test(remote(*s)).substr(0, 24), "Connected to SFTP folder");
}

TEST_F(SftpServerTest, KeyOfAnotherTypeOnFileIsAMismatch) {
    // The server offers just its ed25519 key, while the list holds an rsa key for the same name,
    // so no key on file can match.
    const auto s = start("ssh-ed25519");
    testing::TempDir keys;
    ASSERT_EQ(testing::run_program({testing::SSH_KEYGEN, "-q", "-t", "rsa", "-N", "", "-C", "",
                                    "-f", keys.file("rsa")}),
              0);
    const auto rsa = fields(read_file(keys.file("rsa.pub")));
    write_file(known_, "[127.0.0.1]:" + std::to_string(s->port()) + " " + rsa.at(0) + " " +
                           rsa.at(1) + "\n");
    // This has to be the message of a changed key and not that of an unknown one. Otherwise a
    // replaced server with a key of another type would look like a first contact.
    EXPECT_EQ(thrown<BackupError>([&] { backup::test(remote(*s)); }),
              changed_key_message(keygen_fingerprint(s->host_key_pub())));
    EXPECT_FALSE(fs::exists(pending_));
    EXPECT_FALSE(password_seen(s->log()));
}

TEST_F(SftpServerTest, KeyTrustedForPort22DoesNotCountForAnotherPort) {
    const auto s = start();
    // The key itself is the right one; only the name differs, the bare address standing for port
    // 22.
    write_file(known_, entry(*s, "127.0.0.1"));
    EXPECT_TRUE(thrown<UnknownHostKey>([&] {
                    backup::test(remote(*s));
                }).starts_with("This server's key isn't trusted yet"));
    // The key becomes pending under the name with its port, so trusting it adds an entry of its
    // own and leaves the one for port 22 alone.
    EXPECT_EQ(read_file(pending_), entry(*s, "[127.0.0.1]:" + std::to_string(s->port())));
    EXPECT_FALSE(password_seen(s->log()));
}

// The address, port and user must come from the Remote alone. The connection is made in a child
// process because HOME and the mounts have to change for it, and this must not reach the other
// tests.
TEST_F(SftpServerTest, OpenSshConfigurationIsNotRead) {
    const auto s = start();
    trust(*s);
    // Configurations that would send the connection elsewhere or run a command, standing where
    // OpenSSH looks for them: in HOME, in the user's home of the password file and system-wide.
    testing::TempDir home;
    fs::create_directories(home.path() / ".ssh");
    // Each setting alone would break the connection: a port and a host where the server isn't, a
    // proxy command that ends at once, and another user. A successful login therefore shows that
    // none was obeyed.
    const std::string hostile = "Host 127.0.0.1\n  Port 1\n  HostName 127.0.0.2\n"
                                "Host *\n  Port 1\n  ProxyCommand /bin/false\n  User nobody\n";
    write_file(home.path() / ".ssh" / "config", hostile);
    write_file(home.path() / "ssh_config", hostile);
    const backup::Remote r = remote(*s);
    // Carries the child's result back; the child can't report through googletest, whose state it
    // has merely a copy of.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        ::setenv("HOME", home.path().c_str(), 1);
        // Within a mount namespace of this process alone, so nothing outside it sees the files.
        std::string result = "namespace:no ";
        const passwd* pw = ::getpwuid(::getuid());
        // The order matters. The process first gets its own mount table, which is then made
        // private so that the binds don't spread back, and after that the files are laid over the
        // real places. If a step is refused, the rest is skipped and the test goes on with HOME
        // alone. The system-wide file is covered only if it exists, since a bind mount needs a
        // target.
        if (pw && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(home.path().c_str(), pw->pw_dir, nullptr, MS_BIND, nullptr) == 0 &&
            (!fs::exists("/etc/ssh/ssh_config") ||
             ::mount(home.file("ssh_config").c_str(), "/etc/ssh/ssh_config", nullptr, MS_BIND,
                     nullptr) == 0))
            result = "namespace:yes ";
        // An exception must not leave the child, where it would run on in the copy of the test
        // program. For the same reason the child ends with _exit(): no destructors run there, so
        // the parent's server and folders are left alone.
        try {
            result += backup::test(r);
        } catch (const std::exception& e) {
            result += std::string("error: ") + e.what();
        }
        (void)!::write(out[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string got;
    char buf[512];
    // Reads until the end of the pipe, which comes once the last writing end is closed; that is
    // why the parent closes its own copy first.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Compares the end, since the note about the namespace stands before the result. It must
    // succeed with or without the namespace.
    EXPECT_TRUE(got.ends_with("Connected to SFTP folder " + s->folder() + " on 127.0.0.1")) << got;
    // Without the right to mount, the test still passes but covers less, so it says so in its
    // output.
    if (!got.starts_with("namespace:yes"))
        std::cout << "note: no mount namespace here, so only HOME held the configuration\n";
}

TEST_F(SftpServerTest, ForgetShowsTheKeyAgainBeforeAnythingIsSent) {
    const auto s = start();
    trust(*s);
    ASSERT_EQ(backup::test(remote(*s)).substr(0, 24), "Connected to SFTP folder");
    write_file(pending_, "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA\n");
    // Both files go, the pending key of another server included; the second call finds nothing and
    // returns 0.
    EXPECT_EQ(backup::sftp::forget_host_keys(known_), 2);
    EXPECT_EQ(backup::sftp::forget_host_keys(known_), 0);
    // Marks the place in the log after the first login, so the check below looks at the connection
    // made after the forgetting.
    const std::size_t logged = s->log().size();
    EXPECT_TRUE(thrown<UnknownHostKey>([&] {
                    backup::test(remote(*s));
                }).starts_with("This server's key isn't trusted yet"));
    EXPECT_FALSE(password_seen(s->log().substr(logged)));
}

TEST_F(SftpServerTest, MissingFolderIsNamed) {
    const auto s = start();
    trust(*s);
    // The blanks in the name show that the message holds the path as the user knows it.
    const std::string missing = s->home().string() + "/no such folder";
    EXPECT_EQ(thrown<BackupError>([&] { backup::test(remote(*s, missing)); }),
              "Folder " + missing + " not found on the SFTP server. Create it first.");
    // A path that exists but is a file is no folder to store backups in, and the user gets the
    // same sentence.
    write_file(s->home() / "plain-file", "x");
    const std::string file = (s->home() / "plain-file").string();
    EXPECT_EQ(thrown<BackupError>([&] { backup::list(remote(*s, file)); }),
              "Folder " + file + " not found on the SFTP server. Create it first.");
}

TEST_F(SftpServerTest, FilesGoUpAreListedComeBackWholeAndGo) {
    const auto s = start();
    trust(*s);
    const backup::Remote r = remote(*s);
    // Every byte value, over several requests' worth.
    std::string data;
    // 307207 bytes are nine pieces of 32 KiB and a rest of 12295, so the last, shorter piece is
    // tested too. i * 7 runs through every byte value, and i / 256 shifts the pattern from one run
    // of 256 to the next, so pieces in the wrong place show up.
    for (int i = 0; i < 300 * 1024 + 7; ++i)
        data += static_cast<char>((i * 7 + i / 256) & 0xff);
    backup::upload(r, "a.zip", data);
    backup::upload(r, "b.ZIP", "upper case");
    backup::upload(r, "notes.txt", "not a backup");
    // The same rule as for FTP: names that end in exactly ".zip" are backups.
    EXPECT_EQ(backup::list(r), std::vector<std::string>{"a.zip"});
    std::vector<std::string> on_server;
    for (const auto& e : fs::directory_iterator(s->folder()))
        on_server.push_back(e.path().filename().string());
    std::sort(on_server.begin(), on_server.end());
    // The folder itself holds all three and no ".part" file, so the shorter list above was a
    // matter of choice and not of lost uploads.
    EXPECT_EQ(on_server, (std::vector<std::string>{"a.zip", "b.ZIP", "notes.txt"}));
    // Nobody but the account's owner may read the backup on the server.
    EXPECT_EQ(fs::status(fs::path(s->folder()) / "a.zip").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(backup::download(r, "a.zip"), data);

    // A second upload under the same name replaces the first.
    backup::upload(r, "a.zip", "second");
    // The second content is much shorter than the first, so a tail left over from the old file
    // would show here.
    EXPECT_EQ(backup::download(r, "a.zip"), "second");
    EXPECT_EQ(backup::download(r, "b.ZIP"), "upper case");

    backup::remove_file(r, "a.zip");
    EXPECT_TRUE(backup::list(r).empty());
    EXPECT_FALSE(fs::exists(fs::path(s->folder()) / "a.zip"));
    // The message joins the operation, the file name and the server's reason, so the user learns
    // which file is meant.
    EXPECT_EQ(thrown<BackupError>([&] { backup::remove_file(r, "a.zip"); }),
              "Deleting a.zip on the SFTP server failed (No such file).");
    EXPECT_EQ(thrown<BackupError>([&] { backup::download(r, "gone.zip"); }),
              "Download of gone.zip from the SFTP server failed (No such file).");

    // A folder the server won't write to refuses the upload in a sentence, and keeps nothing.
    ::chmod(s->folder().c_str(), 0555);
    // The folder has just been made read-only, so the part can't even be created. It is made
    // writable again below before the folder is looked at.
    EXPECT_EQ(thrown<BackupError>([&] { backup::upload(r, "c.zip", data); }),
              "Upload of c.zip to the SFTP server failed (Permission denied).");
    ::chmod(s->folder().c_str(), 0755);
    EXPECT_TRUE(backup::list(r).empty());
    EXPECT_FALSE(fs::exists(fs::path(s->folder()) / "c.zip.part"));
}

TEST_F(SftpServerTest, UploadIsNotHeldUpByDelayedAcknowledgements) {
    const auto s = start();
    trust(*s);
    const backup::Remote r = remote(*s);
    // 256 requests: each waiting out a delayed acknowledgement took about 8 s, on loopback.
    const std::string data(8 << 20, 'x');
    const auto began = std::chrono::steady_clock::now();
    backup::upload(r, "big.zip", data);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
    EXPECT_EQ(fs::file_size(fs::path(s->folder()) / "big.zip"), data.size());
}

TEST_F(SftpServerTest, DownloadFromAFarServerKeepsRequestsInFlight) {
    const auto s = start();
    // 20 ms a round trip: 256 requests one after the other would take more than 5 s.
    const testing::DelayRelay far(s->port(), 10);
    backup::Remote r = remote(*s);
    // Another port means another name in the key list, so the trust must be given for r, through
    // the relay, and not for the server's own port.
    r.port = far.port();
    trust(r);
    std::string data(8 << 20, 'x');
    // Puts a changing mark at every 4093rd byte. That distance doesn't divide 32 KiB, so the marks
    // fall at different places in the pieces, and pieces joined in the wrong order give different
    // data.
    for (std::size_t i = 0; i < data.size(); i += 4093)
        data[i] = static_cast<char>(i / 4093);
    write_file(fs::path(s->folder()) / "big.zip", data);
    const auto began = std::chrono::steady_clock::now();
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both 8 MiB texts on a failure.
    EXPECT_TRUE(backup::download(r, "big.zip") == data);
    // One request at a time would need 256 * 20 ms = 5.12 s, so finishing within 3 s takes several
    // requests under way at once.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
}

// The pending file holds one key and may be rewritten between showing the page and the user's
// click. The fingerprint handed back with the trust ties the decision to what the user saw.
TEST_F(SftpServerTest, TrustTakesOnlyTheKeyShownNotOneMetSince) {
    const auto s = start();
    const backup::Remote r = remote(*s);
    // The page shows the first key met...
    const std::string shown = shown_fingerprint(thrown<UnknownHostKey>([&] { backup::test(r); }));
    ASSERT_EQ(shown, keygen_fingerprint(s->host_key_pub()));
    // ...and a backup run meets another in its place before the owner trusts it.
    s->new_host_key();
    s->restart();
    const std::string other = keygen_fingerprint(s->host_key_pub());
    // The upload meets the new key under the same name and replaces the pending entry, while the
    // user still has the first fingerprint on screen.
    EXPECT_EQ(thrown<UnknownHostKey>([&] { backup::upload(r, "a.zip", "data"); }),
              unknown_key_message(other, "ssh-ed25519"));
    const auto refused = backup::sftp::trust_pending_host_key(known_, shown);
    EXPECT_EQ(refused.result, backup::sftp::Trust::another_key);
    // The refusal names the key that is pending now, so it can be shown to the user for a new
    // decision.
    ASSERT_TRUE(refused.key);
    EXPECT_EQ(refused.key->fingerprint, other);
    // Neither key was put on file: not the one shown, which is no longer pending, nor the one
    // pending, which wasn't shown.
    EXPECT_FALSE(fs::exists(known_));
    const std::size_t logged = s->log().size();
    EXPECT_TRUE(thrown<UnknownHostKey>([&] {
                    backup::test(r);
                }).starts_with("This server's key isn't trusted yet"));
    EXPECT_FALSE(password_seen(s->log().substr(logged)));
    // The key now shown is the one trusted.
    EXPECT_EQ(backup::sftp::trust_pending_host_key(known_, other).result,
              backup::sftp::Trust::trusted);
    EXPECT_EQ(backup::test(r).substr(0, 24), "Connected to SFTP folder");
}

TEST_F(SftpServerTest, AWriteTheServerCannotMakeIsSaidAsAFullDiskOrQuota) {
    const auto s = start();
    // 64 blocks of 512 bytes: the first requests are written, the later ones refused.
    s->limit_file_size(64);
    trust(*s);
    const backup::Remote r = remote(*s);
    // 1000 bytes are below the limit of 64 * 512 = 32768, so an upload still works on this server,
    // and the failure below comes from the size alone.
    backup::upload(r, "small.zip", std::string(1000, 's'));
    EXPECT_EQ(read_file(fs::path(s->folder()) / "small.zip"), std::string(1000, 's'));
    // 1 MiB is 32 times the limit, so the refusal comes while further writes are already on their
    // way.
    const std::string data(1 << 20, 'd');
    EXPECT_EQ(thrown<BackupError>([&] { backup::upload(r, "c.zip", data); }),
              "Upload of c.zip to the SFTP server failed (the server could not write the file: "
              "perhaps its disk is full or the account is over its quota).");
    EXPECT_FALSE(fs::exists(fs::path(s->folder()) / "c.zip"));
    // Deleting the part matters most on a full disk, where it would go on taking up the room that
    // the next backup needs.
    EXPECT_FALSE(fs::exists(fs::path(s->folder()) / "c.zip.part"));
    // The connection that met the refusal goes on serving: every answer was read back.
    const auto c = backup::sftp::connect(r);
    EXPECT_THROW(backup::sftp::store(*c, "d.zip.part", "d.zip", data), BackupError);
    EXPECT_EQ(backup::sftp::names(*c), std::vector<std::string>{"small.zip"});
}

TEST_F(SftpServerTest, UploadToAFarServerTakesAFewRoundTripsNotOneEach32KiB) {
    const auto s = start();
    // 50 ms each way: 100 ms a round trip. One write at a time would take 32 round trips a MiB.
    constexpr int ROUND_TRIP_MS = 100;
    // The relay delays each direction by half of the round trip.
    const testing::DelayRelay far(s->port(), ROUND_TRIP_MS / 2);
    backup::Remote r = remote(*s);
    r.port = far.port();
    trust(r);
    std::string data(1 << 20, '\0');
    // Mixes in i / 4093 so that no two neighbouring stretches are alike; a piece written at the
    // wrong offset changes the file.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    // Connects before the clock starts, so the key exchange and the login, which take round trips
    // of their own, aren't counted.
    const auto c = backup::sftp::connect(r);
    const auto began = std::chrono::steady_clock::now();
    backup::sftp::store(*c, "big.zip.part", "big.zip", data);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
    std::cout << "1 MiB upload over a 100 ms round trip: " << ms << " ms ("
              << double(ms) / ROUND_TRIP_MS << " round trips)\n";
    // Open, the writes, close and rename: a handful of round trips.
    EXPECT_LT(ms, 12 * ROUND_TRIP_MS);
    EXPECT_TRUE(read_file(fs::path(s->folder()) / "big.zip") == data);
    // The rename left no part behind, and the connection is in order for the requests that follow.
    EXPECT_FALSE(fs::exists(fs::path(s->folder()) / "big.zip.part"));
    // The same connection lists and deletes.
    EXPECT_EQ(backup::sftp::names(*c), std::vector<std::string>{"big.zip"});
    backup::sftp::remove(*c, "big.zip");
    EXPECT_TRUE(backup::sftp::names(*c).empty());
}

TEST_F(SftpServerTest, UploadBrokenOffLeavesNoBackupName) {
    const auto s = start();
    trust(*s);
    const backup::Remote r = remote(*s);
    const std::string name = "Tallyworth-backup-20261231-120000.zip";
    // Large enough that the upload is still running when the loop below has seen the first MiB
    // arrive.
    const std::string data(64 << 20, 'b');
    const fs::path part = fs::path(s->folder()) / (name + ".part");
    std::string outcome = "not finished";
    // Uploads in a second thread so that this one can cut the connection meanwhile. outcome is
    // written there and must not be read before join().
    tw::testing::TestThread sender(
        [&] { outcome = thrown<BackupError>([&] { backup::upload(r, name, data); }); });
    bool cut = false;
    // Gives up after 30000 looks of at least a millisecond each, so a transfer that never starts
    // fails the test instead of hanging it.
    for (int i = 0; i < 30000 && !cut; ++i) {
        std::error_code ec;
        // Waits for more than 1 MiB in the part, so the cut falls in the middle of the data and
        // not in the login or the opening of the file.
        if (fs::exists(part, ec) && fs::file_size(part, ec) > (1u << 20)) {
            s->kill_sessions();
            cut = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Comes before the ASSERT, which would leave the function while the thread still uses its
    // local variables.
    sender.join();
    ASSERT_TRUE(cut) << outcome;
    EXPECT_TRUE(outcome.starts_with("Upload of " + name + " to the SFTP server failed ("))
        << outcome;
    // The final name is what counts: it is given by the rename at the end, which this upload
    // didn't reach. Whether the part stays isn't asked, since list() passes over names that don't
    // end in ".zip".
    EXPECT_FALSE(fs::exists(fs::path(s->folder()) / name));
    EXPECT_TRUE(backup::list(r).empty());
}

// A backup run to an SFTP server from a database of its own, the server's key on file.
class SftpBackupRun : public testing_backup::BackupDb {
protected:
    std::unique_ptr<testing::SftpServer> server;

    // Asks for the server first, so a skipped test doesn't set up a database for nothing.
    void SetUp() override {
        if (const std::string why = testing::SftpServer::skip(); !why.empty())
            GTEST_SKIP() << why;
        BackupDb::SetUp();
        server = std::make_unique<testing::SftpServer>();
    }

    // Points the backup settings at the port, which may be that of a relay in front of the server.
    // The server's key is put on file under that port, since an unknown key would stop the run
    // before its login. Local backups are turned off, so the first result is the one for the SFTP
    // server.
    void aim_at(int port) {
        const auto pub = fields(read_file(server->host_key_pub()));
        write_file(dir.file("sftp_known_hosts"), "[127.0.0.1]:" + std::to_string(port) + " " +
                                                     pub.at(0) + " " + pub.at(1) + "\n");
        set("backup_local_enabled", "0");
        set("backup_remote_enabled", "1");
        set("backup_remote_url", "sftp://127.0.0.1:" + std::to_string(port) + server->folder());
        set("backup_remote_user", server->user());
        auto c = conn();
        // Stored encrypted, as the run expects to find it; the connection is handed to encrypt()
        // as well as to set_setting().
        db::set_setting(c, "backup_remote_password_enc", secretbox::encrypt(c, server->password()));
    }

    // Counts the accepted logins in the server's log. Searching on from at + 1 moves past the
    // match just found, so each one is counted once.
    std::size_t logins() const {
        const std::string log = server->log();
        std::size_t n = 0;
        for (auto at = log.find("Accepted password for"); at != std::string::npos;
             at = log.find("Accepted password for", at + 1))
            ++n;
        return n;
    }
};

TEST_F(SftpBackupRun, OneRunLogsInOnceForItsUploadListingAndDeletes) {
    constexpr int ROUND_TRIP_MS = 100;
    const testing::DelayRelay far(server->port(), ROUND_TRIP_MS / 2);
    aim_at(far.port());
    set("backup_keep", "2");
    set("backup_history", "0");
    // About 1 MB of data in the database, so the backup is of that size.
    {
        // In a block of its own, so this connection to the database is closed before the run opens
        // another.
        auto c = conn();
        std::string filler(1 << 20, '\0');
        // Varied text and not one repeated letter, which compression would shrink to almost
        // nothing. The size check below makes sure that enough of it is left to need many
        // requests.
        for (std::size_t i = 0; i < filler.size(); ++i)
            filler[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7919 + i / 97) % 36];
        db::set_setting(c, "test_filler", filler);
    }
    const fs::path folder_there = server->folder();
    // From oldest to newest. With the new backup there are four and backup_keep is 2, so the first
    // two must go and old[2] stays.
    const std::vector<std::string> old = {"Tallyworth-backup-20261201-120000.zip",
                                          "Tallyworth-backup-20261215-120000.zip",
                                          "Tallyworth-backup-20261230-120000.zip"};
    for (const auto& n : old)
        write_file(folder_there / n, "old");
    // What a broken upload of an earlier day left.
    write_file(folder_there / "Tallyworth-backup-20261231-080000.zip.part", "half");
    for (const auto& e : fs::directory_iterator(folder_there))
        server->own(e.path());

    // A fixed time, later than the stamps in all the old names, so the new backup counts as the
    // newest whatever day the test runs.
    const auto now =
        std::chrono::sys_days(std::chrono::January / 1 / 2027) + std::chrono::hours(17);
    auto c = conn();
    const auto began = std::chrono::steady_clock::now();
    const auto result = backup::run_backup(c, db_path, "manual", now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
    // Stops here on a failed run and shows its message, because the checks below need the name of
    // the file it made.
    ASSERT_TRUE(result.ok) << (result.results.empty() ? "" : result.results[0].message);
    const auto size = fs::file_size(folder_there / result.file_name);
    std::cout << "backup run of " << size << " bytes over a 100 ms round trip: " << ms << " ms ("
              << double(ms) / ROUND_TRIP_MS << " round trips)\n";
    EXPECT_GT(size, 1000000u);
    // Counts the two old backups; the leftover part is removed as well but isn't mentioned to the
    // user.
    EXPECT_EQ(result.results.at(0).message,
              "Uploaded " + result.file_name + " to SFTP; removed 2 old");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder_there))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // The part of the earlier day is gone too, although it was never a backup in the list.
    EXPECT_EQ(left, (std::vector<std::string>{old[2], result.file_name}));
    // One key exchange and one login for the upload, the listings and the three deletes.
    EXPECT_EQ(logins(), 1u);
    // Login, upload, listing and deletes each take a few round trips, not one per 32 KiB.
    EXPECT_LT(ms, 50 * ROUND_TRIP_MS);
}

} // namespace
} // namespace tw
