// How the frame judges client addresses, this computer's names and addresses, and the
// listener's record as readers see it: never waiting for a start that holds the lock.
#include "web/network_state.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "core/text.hpp"
#include "support/pages.hpp"

using namespace tw;
using Names = std::vector<std::string>;

namespace {

// Holds the address and name rules to fixed tables first, then holds this machine's real values to
// the same rules, since those differ from one computer to the next. The adapter test builds its
// own network in a child process and reports back through the exit code. The record tests work on
// one state per app: what publish puts there is what view, network_running and allowed_hosts
// answer from.
TEST(ClientAddress, PrivateAndLoopbackClasses) {
    // The office ranges only: documentation, benchmark, reserved and shared ranges are no office
    // computer's address, so they are refused.
    const std::vector<std::pair<std::string, bool>> private_cases = {
        {"192.168.1.20", true},
        {"10.0.0.5", true},
        {"172.31.255.255", true},
        {"169.254.10.1", true},
        {"127.0.0.1", true},
        {"::1", true},
        {"fe80::1%12", true},
        {"fd12:3456::1", true},
        {"::ffff:192.168.1.20", true},
        {"172.32.0.1", false},
        {"100.64.0.1", false},
        {"1.2.3.4", false},
        {"203.0.114.5", false},
        {"192.0.0.9", false},
        {"::ffff:1.2.3.4", false},
        {"3001::1", false},
        {"0.0.0.0", false},
        {"255.255.255.255", false},
        {"203.0.113.7", false},
        {"", false},
        {"192.168.001.20", false},
        {"192.168.1.20:5443", false},
        {"[::1]", false},
        {" 10.0.0.5", false},
        {"office1", false},
    };
    for (const auto& [address, ok] : private_cases)
        EXPECT_EQ(web::private_address(address), ok) << address;
    const std::vector<std::pair<std::string, bool>> loopback_cases = {
        {"127.8.9.10", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"192.168.1.20", false},
        {"::", false},
        {"localhost", false},
        {"", false},
    };
    // All of 127.x.x.x counts, not just 127.0.0.1. The name localhost is not resolved, so it is no
    // loopback address.
    for (const auto& [address, ok] : loopback_cases)
        EXPECT_EQ(web::is_loopback(address), ok) << address;
}

TEST(ComputerNames, HostNameItsShortFormAndTheFullName) {
    struct Case {
        std::optional<std::string> host, full;
        Names names;
    };
    // Names come out in lower case, short form first and without repeats: office1.corp.example
    // gives office1 and then itself. The localhost names are dropped, and a missing or empty name
    // adds nothing.
    const std::vector<Case> cases = {
        {"OFFICE1", "localhost.localdomain", {"office1"}},
        {"office1.corp.example", "localhost.localdomain", {"office1", "office1.corp.example"}},
        {"OFFICE1", "OFFICE1.corp.example", {"office1", "office1.corp.example"}},
        {"OFFICE1", "OFFICE1", {"office1"}},
        {"localhost", "localhost", {}},
        {std::nullopt, std::nullopt, {}},
        {"", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::names_from(c.host, c.full), c.names) << c.host.value_or("(none)");
    for (const auto& n : web::computer_names())
        EXPECT_EQ(n, text::lower(n));
}

TEST(ComputerAddresses, PrivateOnesInNumericOrderOnce) {
    EXPECT_EQ(
        web::addresses_from({"127.0.0.1", "192.168.10.1", "192.168.1.5", "100.64.3.4", "1.2.3.4",
                             "192.168.1.5", "10.0.0.10", "10.0.0.9", "fe80::1", "nonsense"}),
        (Names{"10.0.0.9", "10.0.0.10", "192.168.1.5", "192.168.10.1"}));
    for (const auto& a : web::computer_addresses()) {
        EXPECT_TRUE(web::private_address(a)) << a;
        EXPECT_FALSE(web::is_loopback(a)) << a;
    }
}

// An adapter whose network holds no default route and whose address the computer's name doesn't
// resolve to: a LAN on a second network card. Made in a network of the child's own, where it
// may add one.
TEST(ComputerAddresses, AnAdaptersOwnAddressCountsWithoutItsRoute) {
    // unshare changes the process that calls it, and a new user namespace needs a process with a
    // single thread; a forked child has just one, and the test's own network stays as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new user namespace gives the child the rights to set up its new network without
        // being root. Exit code 77 tells the parent to skip.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            ::_exit(77);
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        // A new network's loopback starts down. Its flags are read first so that adding IFF_UP
        // keeps the others.
        if (::ioctl(s, SIOCGIFFLAGS, &lo) != 0)
            ::_exit(77);
        lo.ifr_flags |= IFF_UP;
        ifreq second{};
        // An alias label puts the address on the existing loopback device, so no second card is
        // needed.
        std::strcpy(second.ifr_name, "lo:2");
        auto* in = reinterpret_cast<sockaddr_in*>(&second.ifr_addr);
        in->sin_family = AF_INET;
        ::inet_pton(AF_INET, "10.77.0.5", &in->sin_addr);
        if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0 || ::ioctl(s, SIOCSIFADDR, &second) != 0)
            ::_exit(77);
        // Leaves by _exit, so the exit handlers copied from the test program don't run in the
        // child.
        const auto found = web::computer_addresses();
        ::_exit(std::find(found.begin(), found.end(), "10.77.0.5") != found.end() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so it fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "this machine gives no network of one's own";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second adapter's address was not found";
}

TEST(NetworkRecord, AllowedHostsAreEmptyUntilTheListenerRuns) {
    testing_frame::Frame f;
    EXPECT_FALSE(web::network_running(*f.app));
    EXPECT_TRUE(web::allowed_hosts(*f.app).empty());
    // Must come before state_for, which makes the state; the two reads above have not made one.
    EXPECT_EQ(web::state_of(*f.app), nullptr);
    auto st = web::state_for(*f.app);
    EXPECT_EQ(web::state_for(*f.app), st);
    EXPECT_FALSE(st->view()->running);
    EXPECT_TRUE(st->view()->names.empty());
    EXPECT_EQ(st->view()->error, "");
    st->publish({true, 5443, {"office1", "localhost"}, ""});
    auto hosts = web::allowed_hosts(*f.app);
    EXPECT_TRUE(hosts.count("office1"));
    EXPECT_TRUE(hosts.count("localhost"));
    for (const auto& a : web::computer_addresses())
        EXPECT_TRUE(hosts.count(a)) << a;
    // computer_addresses leaves loopback out, so running adds the name localhost but not this
    // address.
    EXPECT_FALSE(hosts.count("127.0.0.1"));
    // A stopped listener allows no hosts, even with an error text in its record.
    st->publish({false, 0, {}, "why"});
    EXPECT_TRUE(web::allowed_hosts(*f.app).empty());
    EXPECT_FALSE(web::network_running(*f.app));
}

// A start holds the lock for seconds while it makes certificates: the readers answer meanwhile.
TEST(NetworkRecord, ReadersNeverWaitForTheStartLock) {
    testing_frame::Frame f;
    auto st = web::state_for(*f.app);
    st->publish({true, 5443, {"office1", "localhost"}, ""});
    std::unique_lock held(st->lock);
    // launch::async forces a second thread. A deferred call would run only inside get, and
    // wait_for would never report it ready.
    auto read = std::async(std::launch::async, [&] {
        return std::make_pair(web::network_running(*f.app), web::allowed_hosts(*f.app).size());
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(read.get().first);
}

} // namespace
