// The office listener on loopback, driven by real TLS clients (curl and openssl s_client) that
// trust only the office authority the program made: what it serves and refuses, TLS versions,
// and that idle, silent and slow connections never keep a real client waiting.
#include "office/listener.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "office/network.hpp"
#include "support/free_port.hpp"
#include "support/outside_tools.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"

using namespace tw;
using namespace std::chrono_literals;
using tw::testing::run_in;
using tw::testing::shell_word;

namespace {

// A TCP connection to the port, from `from` on loopback; it says nothing.
int idle_connection(int port, const char* from = "127.0.0.1") {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &own.sin_addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&own), sizeof own);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Whether the server closed the connection within `limit`.
bool closed_within(int s, std::chrono::milliseconds limit) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    char b[64];
    return ::recv(s, b, sizeof b, MSG_DONTWAIT) <= 0;
}

struct OfficeListener : ::testing::Test {
    testing_views::RealApp real;
    std::string folder = network::folder_for(real.db_path);
    network::CertificatePaths files;
    std::unique_ptr<network::Listener> listener;
    int port = 0;
    std::vector<int> sockets;

    void SetUp() override {
        files =
            network::ensure_certificates(folder, web::computer_names(), web::computer_addresses());
    }
    void TearDown() override {
        for (int s : sockets)
            ::close(s);
        if (listener)
            listener->close();
    }
    void open(network::ListenerLimits limits = {}) {
        listener = std::make_unique<network::Listener>(*real.app, files.cert, files.key, 0,
                                                       "127.0.0.1", limits);
        listener->start();
        port = listener->port();
    }
    // curl's exit code and what it wrote: the status code last.
    tw::testing::Ran curl(const std::string& options, const std::string& url) {
        return run_in(real.dir, "curl -sS --max-time 10 -o /dev/null -w '%{http_code}' " + options +
                                    " " + shell_word(url));
    }
    std::string trusted() const { return "--cacert " + shell_word(files.ca); }
    std::string at(const std::string& path) const {
        return "https://localhost:" + std::to_string(port) + path;
    }
};

TEST_F(OfficeListener, ServesTheApplicationOverHttpsToAClientTrustingTheOfficeAuthority) {
    open();
    auto r = curl(trusted(), at("/login"));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "200");
    // The frame knows the request came over TLS: its session cookie is marked Secure.
    auto headers = run_in(real.dir, "curl -sS --max-time 10 -D - -o /dev/null " + trusted() + " " +
                                        shell_word(at("/login")));
    EXPECT_NE(headers.out.find("Secure"), std::string::npos) << headers.out;
    // Without the office authority the certificate isn't trusted.
    EXPECT_EQ(curl("", at("/login")).code, 60);
}

TEST_F(OfficeListener, AnswersAtTheComputersOwnNameAndRefusesAForeignHost) {
    open();
    const std::string p = std::to_string(port);
    // A name that happens to lead here (DNS rebinding) is refused by the guard.
    auto r = curl(trusted() + " -k --resolve evil.example:" + p + ":127.0.0.1",
                  "https://evil.example:" + p + "/login");
    EXPECT_EQ(r.out, "400") << r.out;
    const auto names = web::computer_names();
    if (names.empty())
        GTEST_SKIP() << "this computer has no name to offer";
    // The certificate names this computer; the name is accepted once the listener runs.
    web::state_for(*real.app)->publish(
        {true, port, std::set<std::string>(names.begin(), names.end()), ""});
    r = curl(trusted() + " --resolve " + names.front() + ":" + p + ":127.0.0.1",
             "https://" + names.front() + ":" + p + "/login");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "200");
    web::state_for(*real.app)->publish({});
}

TEST_F(OfficeListener, OnlyTls12AndLaterAreSpoken) {
    open();
    const std::string connect = "openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                " -CAfile " + shell_word(files.ca);
    // The client is allowed the old versions, so the refusal is the listener's.
    for (const char* old : {"-tls1", "-tls1_1"}) {
        auto r = run_in(real.dir, connect + " " + old + " -cipher 'DEFAULT@SECLEVEL=0'");
        EXPECT_NE(r.code, 0) << old << r.out;
        EXPECT_NE(r.out.find("no peer certificate available"), std::string::npos) << old << r.out;
        EXPECT_NE(r.out.find("Cipher is (NONE)"), std::string::npos) << old << r.out;
    }
    for (const auto& [flag, name] : {std::pair{"-tls1_2", "TLSv1.2"}, {"-tls1_3", "TLSv1.3"}}) {
        auto r = run_in(real.dir, connect + " " + flag);
        EXPECT_EQ(r.code, 0) << flag << r.out;
        EXPECT_NE(r.out.find("Verify return code: 0 (ok)"), std::string::npos) << flag << r.out;
        // The handshake's own line: the session block after it waits for a TLS 1.3 ticket,
        // which a loaded machine may not deliver before the client's input ends.
        EXPECT_NE(r.out.find(std::string("New, ") + name + ", Cipher is"), std::string::npos)
            << r.out;
    }
}

TEST_F(OfficeListener, Tls12OffersOnlyAeadSuites) {
    open();
    const std::string connect =
        "openssl s_client -tls1_2 -connect 127.0.0.1:" + std::to_string(port) + " -CAfile " +
        shell_word(files.ca);
    // The CBC suites of the office key, with SHA-1 and with SHA-2: none is agreed.
    auto r = run_in(real.dir, connect + " -cipher 'ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA:"
                                        "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384'");
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Cipher is (NONE)"), std::string::npos) << r.out;
    for (const char* aead : {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384",
                             "ECDHE-ECDSA-CHACHA20-POLY1305"}) {
        r = run_in(real.dir, connect + " -cipher " + aead);
        EXPECT_EQ(r.code, 0) << aead << r.out;
        EXPECT_NE(r.out.find(std::string("Cipher is ") + aead), std::string::npos) << r.out;
    }
}

TEST_F(OfficeListener, TheKeepAliveHeaderSaysWhatTheConnectionDoes) {
    open();
    auto r = run_in(real.dir, "curl -sS --max-time 10 -D - -o /dev/null " + trusted() + " " +
                                  shell_word(at("/login")));
    EXPECT_NE(r.out.find("Keep-Alive: timeout=30, max=100"), std::string::npos) << r.out;
}

TEST_F(OfficeListener, TheKeepAliveHeaderFollowsTheIdleTimeChosen) {
    network::ListenerLimits limits;
    limits.idle = 1000ms;
    open(limits);
    auto r = run_in(real.dir, "curl -sS --max-time 10 -D - -o /dev/null " + trusted() + " " +
                                  shell_word(at("/login")));
    EXPECT_NE(r.out.find("Keep-Alive: timeout=1, max=100"), std::string::npos) << r.out;
}

TEST_F(OfficeListener, ARenegotiationIsRefusedAndTheListenerGoesOn) {
    open();
    // s_client renegotiates when it reads "R" on its input.
    auto r =
        run_in(real.dir, "{ (echo R; sleep 2) | openssl s_client -tls1_2 -connect 127.0.0.1:" +
                             std::to_string(port) + " -CAfile " + shell_word(files.ca) + "; }");
    EXPECT_NE(r.out.find("RENEGOTIATING"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no renegotiation"), std::string::npos) << r.out;
    EXPECT_EQ(curl(trusted(), at("/login")).out, "200");
}

TEST_F(OfficeListener, PlainHttpFailsInTheHandshakeAndTheListenerGoesOn) {
    open();
    auto r = curl("", "http://127.0.0.1:" + std::to_string(port) + "/login");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.out.substr(r.out.size() - 3), "200");
    EXPECT_EQ(curl(trusted(), at("/login")).out, "200");
}

TEST_F(OfficeListener, SixtyFourIdleConnectionsFromOneAddressDontKeepAClientWaiting) {
    open();
    for (int i = 0; i < 64; ++i) {
        int s = idle_connection(port);
        ASSERT_GE(s, 0);
        sockets.push_back(s);
    }
    const auto began = std::chrono::steady_clock::now();
    auto r = curl(trusted(), at("/login"));
    EXPECT_EQ(r.out, "200") << r.out;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    // The address holds no more than its share: the oldest silent ones gave way.
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(listener->open_connections(), 16u);
}

TEST_F(OfficeListener, SixtyFourIdleConnectionsFromOtherAddressesDontKeepAClientWaiting) {
    open();
    for (int i = 0; i < 64; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 4);
        int s = idle_connection(port, from.c_str());
        ASSERT_GE(s, 0);
        sockets.push_back(s);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(listener->open_connections(), 64u);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(curl(trusted(), at("/login")).out, "200");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

TEST_F(OfficeListener, SilentAndSlowConnectionsAreClosedAtTheirDeadline) {
    network::ListenerLimits limits;
    limits.handshake = 1000ms;
    limits.head = 1000ms;
    open(limits);
    int silent = idle_connection(port);
    int slow = idle_connection(port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(slow, 0);
    sockets = {silent, slow};
    // The slow one drips a byte at a time, never finishing its hello.
    tw::testing::TestThread drip([slow] {
        for (int i = 0; i < 12; ++i) {
            if (::send(slow, "\x16", 1, MSG_NOSIGNAL) != 1)
                return;
            std::this_thread::sleep_for(250ms);
        }
    });
    EXPECT_EQ(curl(trusted(), at("/login")).out, "200");
    EXPECT_TRUE(closed_within(silent, 3000ms));
    EXPECT_TRUE(closed_within(slow, 3000ms));
    drip.join();
}

TEST_F(OfficeListener, AfterCloseTheConnectionIsRefused) {
    open();
    EXPECT_EQ(curl(trusted(), at("/login")).out, "200");
    listener->close();
    EXPECT_EQ(curl(trusted(), at("/login")).code, 7);
}

TEST_F(OfficeListener, AKeyBesideTheWrongCertificateIsRefusedAtLoading) {
    tw::testing::TempDir other;
    auto elsewhere = network::ensure_certificates(other.path().string(), {}, {});
    EXPECT_THROW(network::Listener(*real.app, files.cert, elsewhere.key, 0, "127.0.0.1"),
                 std::runtime_error);
}

} // namespace
