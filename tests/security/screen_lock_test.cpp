/*
 * Checks how the desktop's screen lock is read over D-Bus, first on bare reply values and then
 * against a real dbus-daemon. A PrivateBus has to be ready before a FakeLogin connects to its
 * address; the probe under test then asks over that bus. The wanted answer sits in an atomic that
 * the test thread sets and FakeLogin's own thread reads when a property request comes in. With no
 * bus, no login manager, an error or a value of the wrong type, the expected answer is "not
 * locked".
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/screen_lock.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"
#include "web/session.hpp"

extern char** environ;

using namespace tw;

namespace {

// A message bus of the test's own: dbus-daemon listening on a socket in a temporary folder.
class PrivateBus {
public:
    // A daemon that can't be started, or that prints nothing within ten seconds, leaves ready()
    // false so that a test can skip; only a failed pipe throws.
    explicit PrivateBus(const std::filesystem::path& dir) {
        const std::filesystem::path socket = dir / "bus";
        // A socket file left by an earlier bus in the same folder would make the daemon's bind
        // fail, and one test starts a second bus on the same path.
        std::filesystem::remove(socket);
        address = "unix:path=" + socket.string();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The copy made by dup2 doesn't carry O_CLOEXEC, so the daemon keeps its standard output
        // while both original pipe ends close in it.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const std::string addr_arg = "--address=" + address;
        const char* argv[] = {"dbus-daemon",       "--session",      "--nofork",
                              "--print-address=1", addr_arg.c_str(), nullptr};
        int rc =
            posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ);
        // The parent's own write end has to go before the wait below: if the daemon exits without
        // printing, the pipe then reports its end, read returns 0 and ready_ stays false without
        // the full ten seconds passing.
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = -1;
            return;
        }
        // The daemon prints its address once it listens.
        pollfd p{fds[0], POLLIN, 0};
        char buf[512];
        ready_ = ::poll(&p, 1, 10000) == 1 && ::read(fds[0], buf, sizeof buf) > 0;
        ::close(fds[0]);
    }
    ~PrivateBus() { stop(); }
    // Can be called again, as the destructor does after a test's own call: pid_ is -1 by then, so
    // no reused process number gets the signal. The wait means the daemon has ended when this
    // returns.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    bool ready() const { return ready_; }
    std::string address;

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A stand-in login manager on the bus: this session's object with its LockedHint.
class FakeLogin {
public:
    // The first two are values of the property; failing makes the read itself end in a D-Bus
    // error.
    enum Hint { unlocked, locked, failing };

    // Blocks until run() has reported, so the object and the bus name are in place before the
    // test's first question. The thread starts in the body because loop_, declared after thread_,
    // must be initialised first.
    explicit FakeLogin(const std::string& address) {
        auto ok = started_.get_future();
        thread_ = tw::testing::TestThread([this, address] { run(address, started_); });
        ready_ = ok.get();
    }
    ~FakeLogin() {
        while (!loop_.load())
            std::this_thread::yield();
        g_main_loop_quit(loop_.load());
        // The thread reaches this object through its pointer, so it must end before the members
        // are destroyed.
        thread_.join();
    }
    bool ready() const { return ready_; }
    std::atomic<int> hint{unlocked};

private:
    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GError** error, gpointer self) {
        // Read afresh for each request, so a change of hint shows in the next answer without any
        // signal being sent.
        int h = static_cast<FakeLogin*>(self)->hint.load();
        if (h == failing) {
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "no seat");
            return nullptr;
        }
        return g_variant_new_boolean(h == locked);
    }

    void run(const std::string& address, std::promise<bool>& started) {
        GMainContext* ctx = g_main_context_new();
        // GDBus delivers an object's calls to the context that was the thread's default when the
        // object was registered, so this must come before the registration.
        g_main_context_push_thread_default(ctx);
        GMainLoop* loop = g_main_loop_new(ctx, FALSE);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.login1.Session'>"
            "<property name='LockedHint' type='b' access='read'/></interface></node>",
            nullptr);
        GDBusInterfaceVTable vtable{nullptr, &FakeLogin::get_property, nullptr, {}};
        GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        bool ok = false;
        guint id = 0;
        if (conn) {
            // The bus is stopped while this connection is open; with exit-on-close set, that would
            // end the whole test process.
            g_dbus_connection_set_exit_on_close(conn, FALSE);
            id = g_dbus_connection_register_object(conn, "/org/freedesktop/login1/session/auto",
                                                   node->interfaces[0], &vtable, this, nullptr,
                                                   nullptr);
            GVariant* r = g_dbus_connection_call_sync(
                conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (r) {
                guint32 answer = 0;
                g_variant_get(r, "(u)", &answer);
                ok = id != 0 && answer == 1; // the primary owner
                g_variant_unref(r);
            }
        }
        // Stored before the promise is fulfilled, so the pointer is already there once the
        // constructor returns.
        loop_.store(loop);
        started.set_value(ok);
        g_main_loop_run(loop);
        if (conn) {
            if (id)
                g_dbus_connection_unregister_object(conn, id);
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
        }
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    std::promise<bool> started_;
    tw::testing::TestThread thread_;
    std::atomic<GMainLoop*> loop_{nullptr};
    bool ready_ = false;
};

using tw::testing::TempDir;

} // namespace

TEST(ScreenLock, ReplyShapes) {
    struct Case {
        const char* what;
        GVariant* reply;
        bool locked;
    };
    // A property read returns its value wrapped in a variant, hence "(v)". Only a boolean inside
    // it counts: the text "true" and the number 1 are not converted.
    const std::vector<Case> cases = {
        {"true", g_variant_new("(v)", g_variant_new_boolean(TRUE)), true},
        {"false", g_variant_new("(v)", g_variant_new_boolean(FALSE)), false},
        {"a text", g_variant_new("(v)", g_variant_new_string("true")), false},
        {"a number", g_variant_new("(v)", g_variant_new_uint32(1)), false},
        {"not wrapped", g_variant_new("(b)", TRUE), false},
        {"no reply", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New variants carry a floating reference; sinking it makes the test the owner, and the
        // unref below then frees the value.
        if (c.reply)
            g_variant_ref_sink(c.reply);
        EXPECT_EQ(screen_lock::locked_hint(c.reply), c.locked);
        if (c.reply)
            g_variant_unref(c.reply);
    }
}

// The login manager asked over a private bus: its answers, its absence and the bus going away.
TEST(ScreenLock, AsksTheLoginManagerOnTheBus) {
    TempDir dir{"tw-bus-"};
    std::optional<PrivateBus> bus(std::in_place, dir.path());
    if (!bus->ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    // One probe serves the whole test, so it has to live through the loss of its connection and
    // find the next bus by itself.
    screen_lock::LoginBus probe(bus->address);
    EXPECT_FALSE(probe.locked()); // nobody answers for the login manager yet
    {
        FakeLogin login(bus->address);
        ASSERT_TRUE(login.ready());
        EXPECT_FALSE(probe.locked());
        login.hint = FakeLogin::locked;
        EXPECT_TRUE(probe.locked());
        login.hint = FakeLogin::failing;
        EXPECT_FALSE(probe.locked());
        login.hint = FakeLogin::locked;
        EXPECT_TRUE(probe.locked());
        // The hint still says locked, so a false answer here shows that the probe doesn't repeat
        // its last one.
        bus->stop(); // the bus goes away under an open connection
        EXPECT_FALSE(probe.locked());
    }
    // A bus back on the same address is found again.
    bus.emplace(dir.path());
    ASSERT_TRUE(bus->ready());
    FakeLogin login(bus->address);
    ASSERT_TRUE(login.ready());
    login.hint = FakeLogin::locked;
    EXPECT_TRUE(probe.locked());
}

TEST(ScreenLock, NoBusMeansNeverLocked) {
    TempDir dir{"tw-bus-"};
    // This address is well formed but has no socket behind it, while the next can't be parsed;
    // neither may make the constructor throw.
    screen_lock::LoginBus probe("unix:path=" + (dir.path() / "nothing-here").string());
    EXPECT_FALSE(probe.locked());
    screen_lock::LoginBus garbled("not an address");
    EXPECT_FALSE(garbled.locked());
}

// The program's own probe asks the system bus, wherever the environment says it is.
TEST(ScreenLock, DesktopLockedUsesTheSystemBus) {
    TempDir dir{"tw-bus-"};
    PrivateBus bus(dir.path());
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
    FakeLogin login(bus.address);
    ASSERT_TRUE(login.ready());
    login.hint = FakeLogin::locked;
    EXPECT_TRUE(screen_lock::desktop_locked());
    login.hint = FakeLogin::unlocked;
    EXPECT_FALSE(screen_lock::desktop_locked());
}
