/*
 * Checks how one copy of the program finds another that serves the same data, and how the launcher
 * picks a port and runs its server. The instance tests take a file lock, hash the database path
 * and let probes meet FakeServer, whose canned answers stand in for a running copy.
 * running_instance joins these: it reads a port from instance.json, probes it and compares the
 * data hash. The launcher tests then put real servers on loopback ports, where a server is made,
 * started, shut down and joined in that order.
 */
#include "app/app_factory.hpp"
#include "app/instance_lock.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/payroll_launcher.hpp"
#include "core/digest.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"
#include "web/server.hpp"
#include "web/server_conn.hpp"

namespace fs = std::filesystem;
using namespace tw;

namespace {

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = folder_.path();
        fs::create_directories(dir);
    }
    tw::testing::TempDir folder_{"tw-inst-"};
    fs::path dir;
};

// A loopback server answering the probe path with a fixed body, on a free port.
struct FakeServer {
    // Binding comes before the thread so that `port` is known once the constructor ends. The wait
    // for is_running() makes sure the listening loop is up before a test probes or stops the
    // server. The handler copies body and status, since the parameters are gone when a request
    // arrives.
    explicit FakeServer(std::string body, int status = 200) {
        svr.Get(instance_lock::PROBE_PATH,
                [body, status](const httplib::Request&, httplib::Response& res) {
                    res.status = status;
                    res.set_content(body, "application/json");
                });
        port = svr.bind_to_any_port("127.0.0.1");
        thread = tw::testing::TestThread([this] { svr.listen_after_bind(); });
        while (!svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() has to come first: it ends listen_after_bind(), and without that join() would wait
    // for ever.
    ~FakeServer() {
        svr.stop();
        thread.join();
    }
    httplib::Server svr;
    int port = 0;
    // The thread's function holds `this`, so a FakeServer must stay at the address where it was
    // built.
    tw::testing::TestThread thread;
};

TEST_F(InstanceTest, LockRefusesSecondHandleInProcessAndInChildReleaseIsIdempotent) {
    std::string path = (dir / "instance.lock").string();
    instance_lock::InstanceLock a(path), b(path);
    b.release(); // never held: nothing happens
    ASSERT_TRUE(a.acquire());
    // Being in the same process gives b no way in. A POSIX record lock alone would not show this,
    // because such locks belong to the process and not to the handle.
    EXPECT_FALSE(b.acquire());
    EXPECT_FALSE(b.held());
    // The child reports through its exit code, 0 when the lock was refused and 1 when it was
    // wrongly granted. It leaves by _exit so that it runs neither the parent's destructors nor the
    // test framework's exit handlers.
    pid_t child = ::fork();
    if (child == 0) {
        instance_lock::InstanceLock c(path);
        ::_exit(c.acquire() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    a.release();
    a.release();
    // A handle that was refused earlier can try again and succeed once the holder lets go. The
    // file is still there after the releases and holds no bytes: the lock is the state, not the
    // content.
    EXPECT_TRUE(b.acquire());
    EXPECT_EQ(fs::file_size(path), 0u);
}

// acquire() returns false only for a lock held by someone else. A missing parent folder is a
// different matter and throws, so a caller can't mistake it for a running copy.
TEST_F(InstanceTest, LockFileThatCantBeCreatedIsAnError) {
    instance_lock::InstanceLock lock((dir / "missing" / "instance.lock").string());
    EXPECT_THROW(lock.acquire(), std::system_error);
}

TEST_F(InstanceTest, DataHashNamesTheAbsoluteNormalisedPath) {
    // The name is the first 16 hex digits of the SHA-256 of the path text, which is 64 bits of it.
    std::string expected = digest::sha256_hex("/srv/pay/payroll.db").substr(0, 16);
    EXPECT_EQ(instance_lock::data_hash("/srv/pay/payroll.db"), expected);
    // Doubled slashes, "." and "x/.." drop out before hashing, so different spellings of one path
    // give one name.
    EXPECT_EQ(instance_lock::data_hash("/srv//pay/./x/../payroll.db"), expected);
    // The working folder belongs to the whole process. It is put back at the end so that later
    // tests don't run from a temporary folder that has been removed.
    auto cwd = fs::current_path();
    fs::create_directories(dir / "pay");
    fs::current_path(dir);
    EXPECT_EQ(instance_lock::data_hash("pay/./payroll.db"),
              digest::sha256_hex((dir / "pay" / "payroll.db").string()).substr(0, 16));
    fs::current_path(cwd);
}

TEST_F(InstanceTest, ProbeAcceptsOnlyThisProgramsAnswer) {
    struct Case {
        std::string body;
        int status;
        bool accepted;
    };
    // Each refused body fails for a reason of its own: not JSON, an array around the right object,
    // another program's name, the right name with status 500, and a byte order mark before
    // otherwise good JSON.
    std::vector<Case> cases = {
        {R"({"app": "ledger-bay", "version": "1.10.3", "data": "x"})", 200, true},
        {"<html><body>hello</body></html>", 200, false},
        {R"([{"app": "ledger-bay"}])", 200, false},
        {R"({"app": "other", "data": "x"})", 200, false},
        {R"({"app": "ledger-bay"})", 500, false},
        {"\xEF\xBB\xBF{\"app\": \"ledger-bay\"}", 200, false},
    };
    // What is accepted is tried here, not how fast: a busy machine may take the fake server
    // longer than the start's own wait to answer.
    for (const auto& c : cases) {
        FakeServer fake(c.body, c.status);
        EXPECT_EQ(instance_lock::probe(fake.port, std::chrono::seconds(20)).has_value(), c.accepted)
            << c.body;
    }
    // Starting and stopping a server yields a port number that was free a moment ago and now has
    // no listener, so the probe must come back empty within its short wait.
    FakeServer closed("{}");
    int unused = closed.port;
    closed.svr.stop();
    EXPECT_FALSE(instance_lock::probe(unused, std::chrono::milliseconds(300)));
}

TEST_F(InstanceTest, RunningInstanceReadsPortAndComparesDataHash) {
    std::string db = (dir / "payroll.db").string();
    // Both servers answer as this program and differ only in the data hash, so the hash alone
    // decides between them.
    FakeServer same(R"({"app": "ledger-bay", "version": "1.10.3", "data": ")" +
                    instance_lock::data_hash(db) + "\"}");
    FakeServer other(R"({"app": "ledger-bay", "version": "1.10.3", "data": "0000000000000000"})");
    auto write = [&](const std::string& text) { std::ofstream(dir / "instance.json") << text; };

    // The port is written as a string here and as a number below; both forms are read.
    write("{\"port\": \"" + std::to_string(same.port) + "\", \"pid\": 1}");
    EXPECT_EQ(instance_lock::running_instance(dir.string(), db), same.port);
    write("{\"port\": " + std::to_string(other.port) + "}");
    EXPECT_FALSE(instance_lock::running_instance(dir.string(), db));
    // In turn: a null port, no port, an array, a file cut short and a port that is no number. A
    // damaged record counts as no running copy and must not throw, or it would keep the program
    // from starting.
    for (const char* bad :
         {"{\"port\": null}", "{}", "[5000]", "{\"port\": 50", "{\"port\": \"x\"}"}) {
        write(bad);
        EXPECT_FALSE(instance_lock::running_instance(dir.string(), db)) << bad;
    }
    fs::remove(dir / "instance.json");
    EXPECT_FALSE(instance_lock::running_instance(dir.string(), db));
}

TEST(LauncherArgs, OptionValuesAndPorts) {
    using payroll_launcher::arg;
    using V = std::vector<std::string>;
    EXPECT_EQ(arg(V{"--port", "6000"}, "--port"), "6000");
    EXPECT_EQ(arg(V{"--port=6000"}, "--port"), "6000");
    // The word after the option is its value even if it looks like an option itself. parse_port is
    // what turns it down later.
    EXPECT_EQ(arg(V{"--port", "--no-window"}, "--port"), "--no-window");
    // The last --port has nothing after it, so it does not displace the 7000 given before.
    EXPECT_EQ(arg(V{"--port=7000", "--port"}, "--port"), "7000");
    // "--port=" gives an empty value while a bare "--port" gives none, so a caller can tell the
    // two apart.
    EXPECT_EQ(arg(V{"--port="}, "--port"), "");
    EXPECT_FALSE(arg(V{"--port"}, "--port"));
    EXPECT_FALSE(arg(V{"--portal=1"}, "--port"));
    EXPECT_EQ(arg(V{}, "--port", "5000"), "5000");

    EXPECT_EQ(payroll_launcher::parse_port("6000"), 6000);
    EXPECT_EQ(payroll_launcher::parse_port(" 65535 "), 65535);
    EXPECT_EQ(payroll_launcher::parse_port("0000006000"), 6000);
    // Length and value are judged separately: "0000006000" passes above, while "0000065536" fails
    // on range despite its zeros. The 23-digit number must be refused rather than overflow into
    // some valid port.
    for (const char* bad : {"0", "65536", "-1", "12.5", "abc", "", "99999999999", "0000065536",
                            "99999999999999999999999", "6_000"})
        EXPECT_THROW(payroll_launcher::parse_port(bad), UserError) << bad;
}

TEST(LauncherServer, TakesNextFreePortAndNamesTheRangeWhenNoneIsFree) {
    auto app = std::make_shared<web::Application>();
    auto [first, port] = payroll_launcher::make_server(app, 23170, 5);
    // The first server was never started, yet its port is already taken, because make_server binds
    // at once. The test asks for a greater port and not for port + 1, since other programs may
    // hold the ones between.
    auto [second, next] = payroll_launcher::make_server(app, port, 5);
    EXPECT_GT(next, port);
    try {
        // With a single try the range begins and ends at the same port, so the message names that
        // number twice.
        payroll_launcher::make_server(app, port, 1);
        FAIL() << "a taken port was bound twice";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "No free port between " + std::to_string(port) + " and " +
                                             std::to_string(port) + " (Address already in use)");
    }
}

TEST(LauncherServer, ServesProbeOnlyAndStopsEvenWhenStoppedAtOnce) {
    app_factory::AppOptions options;
    options.db_path = "/srv/pay/payroll.db";
    options.testing = true;
    // The folder maker does nothing here, so building the app for /srv/pay does not touch the real
    // disk.
    options.make_folder = [](const std::string&) {};
    auto app = app_factory::build_app(std::move(options));
    auto [srv, port] = payroll_launcher::make_server(app, 23180, 20);
    srv->start();
    auto answer = instance_lock::probe(port);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["data"], digest::sha256_hex("/srv/pay/payroll.db").substr(0, 16));
    httplib::Client cli("127.0.0.1", port);
    auto res = cli.Get("/anything");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302); // every other page leads to the sign-in first
    srv->shutdown();
    EXPECT_TRUE(srv->join(std::chrono::seconds(5)));

    auto [quick, quick_port] = payroll_launcher::make_server(app, 23180, 20);
    quick->start();
    // The shutdown may arrive before the server's thread has begun to serve. It must not get lost,
    // or join would run out its five seconds and return false.
    quick->shutdown();
    EXPECT_TRUE(quick->join(std::chrono::seconds(5)));
}

// A second start asks the running copy whether it serves this data: under a pile-up of slow
// pages (sign-ins running scrypt on a loaded machine) that answer must not wait for a worker.
TEST(LauncherServer, TheProbeIsAnsweredWhileEveryWorkerIsBusy) {
    app_factory::AppOptions options;
    options.db_path = "/srv/pay/payroll.db";
    options.testing = true;
    options.make_folder = [](const std::string&) {};
    auto app = app_factory::build_app(std::move(options));
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> held{0};
    // A page every worker takes and keeps until the test lets go (an open path, past the guard).
    app->add_before("hold", [&](web::Request& rq) -> std::optional<web::Response> {
        if (rq.path != "/static/hold.css")
            return std::nullopt;
        // Counted before the wait, so `held` tells how many workers are inside the page at this
        // moment. The 60-second limit below lets them go even if the test never reaches release().
        ++held;
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        return web::Response();
    });
    auto [srv, port] = payroll_launcher::make_server(app, 23200, 20);
    srv->start();
    auto release = [&] {
        {
            // The flag changes under the mutex so that no worker can check it, find it false and
            // then miss the wake-up.
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    };
    // Four more pages than workers, so that some requests are still queued when the probe is sent.
    const int pages = server::detail::kWorkers + 4;
    std::vector<tw::testing::TestThread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < pages; ++i)
        clients.emplace_back([&, p = port] {
            httplib::Client cli("127.0.0.1", p);
            // Longer than the 60 seconds a page can be held, so a client doesn't give up before
            // its worker answers.
            cli.set_read_timeout(90, 0);
            if (auto r = cli.Get("/static/hold.css"); r && r->status == 200)
                ++answered;
        });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (held.load() < server::detail::kWorkers && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A mismatch is noted without leaving the test, which still has to release the workers and
    // join the clients.
    EXPECT_EQ(held.load(), server::detail::kWorkers) << "every worker is busy with a page";
    // Asked twice on one connection and once more on another: each answers within the probe's
    // own time-out while the pages still wait.
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(2, 0);
    for (int i = 0; i < 2; ++i) {
        auto r = cli.Get(instance_lock::PROBE_PATH);
        EXPECT_TRUE(r && r->status == 200) << "probe " << i << " went unanswered";
    }
    EXPECT_TRUE(instance_lock::probe(port, std::chrono::milliseconds(2000)));
    // No page had finished by now, which proves the probes were answered during the jam and not
    // after it.
    EXPECT_EQ(answered.load(), 0);
    release();
    for (auto& t : clients)
        t.join();
    // The four queued pages count too: waiting behind busy workers delays a request but does not
    // drop it.
    EXPECT_EQ(answered.load(), pages);
    srv->shutdown();
    EXPECT_TRUE(srv->join(std::chrono::seconds(5)));
}

} // namespace
