// The real program started on a free loopback port: security headers and refusals over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

// Binding with port 0, which the zeroed address leaves in place, makes the kernel choose an unused
// port, and getsockname reads back which one it was. The socket is closed before returning so that
// the program can bind that number itself.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

} // namespace

TEST(WebProgram, HeadersAndRefusalsOfTheRunningProgram) {
    // The program is looked for beside the running test binary, so the test does not depend on the
    // working directory.
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "tallyworth";
    if (!fs::exists(exe))
        GTEST_SKIP() << "the program is not built";
    tw::testing::TempDir folder("tw-e2e-");
    const fs::path dir = folder.path();
    const int port = free_port();
    pid_t pid = ::fork();
    // The variables are set in the child alone, so the test process keeps its own environment. If
    // execl fails, _exit ends the child without running the test framework's exit handlers.
    if (pid == 0) {
        ::setenv("PAYROLL_DATA_DIR", dir.c_str(), 1);
        ::setenv("PAYROLL_DB", (dir / "payroll.db").c_str(), 1);
        ::setenv("NO_BROWSER", "1", 1);
        ::setenv("NO_AUTO_BACKUP", "1", 1);
        const std::string p = std::to_string(port);
        ::execl(exe.c_str(), exe.c_str(), "--no-browser", "--no-window", "--port", p.c_str(),
                (char*)nullptr);
        ::_exit(127);
    }
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(1);
    auto probe = cli.Get("/_ledgerbay/instance");
    // A minute to start: a busy machine starts it slowly, and how soon isn't what is tried here.
    for (int i = 0; i < 600 && !probe; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        probe = cli.Get("/_ledgerbay/instance");
    }
    ASSERT_TRUE(probe) << "the program did not answer";
    EXPECT_EQ(probe->status, 200);
    EXPECT_NE(probe->body.find("\"app\": \"ledger-bay\""), std::string::npos);

    auto page = cli.Get("/");
    ASSERT_TRUE(page);
    // The client does not follow redirects unless told to, so this is the program's own first
    // answer.
    EXPECT_EQ(page->status, 302);
    for (auto [name, value] : {std::pair{"X-Frame-Options", "DENY"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "same-origin"},
                               {"Cache-Control", "no-store"},
                               {"Pragma", "no-cache"}})
        EXPECT_EQ(page->get_header_value(name), value) << name;

    // The connection still goes to loopback; only the Host header names another site.
    auto rebinding = cli.Get("/", {{"Host", "attacker.example"}});
    ASSERT_TRUE(rebinding);
    EXPECT_EQ(rebinding->status, 400);

    // A post from another origin is sent back to the /quit page, and the stylesheet request after
    // it shows the program still runs.
    auto cross = cli.Post("/quit", {{"Origin", "http://attacker.example"}}, "x=1",
                          "application/x-www-form-urlencoded");
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->status, 302);
    EXPECT_EQ(cross->get_header_value("Location"), "/quit");

    auto css = cli.Get("/static/app.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->status, 200);
    // A missing header reads as an empty string, so this checks that the no-store sent with pages
    // is not sent with static files.
    EXPECT_EQ(css->get_header_value("Cache-Control"), "");

    ::kill(pid, SIGTERM);
    int status = 0;
    // waitpid gives 0 while the child still runs, so this allows about ten seconds for it to end.
    // Once the loop has reaped the child, the call below gives -1 instead of 0 and the kill is
    // passed over.
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}
