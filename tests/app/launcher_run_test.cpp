// Starts the built program for real on a temporary data folder and talks to it over loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/instance_lock.hpp"
#include "core/digest.hpp"
#include "core/stored_json.hpp"
#include "platform/file_lock.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace tw;
using namespace std::chrono_literals;

// POSIX leaves this declaration to the program that uses it.
extern char** environ;

namespace {

// A file that can't be opened gives an empty string and no error, so checks that look for text
// fail on it and wait_serving can simply try again.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts the program with its output in `out`; the data folder comes from PAYROLL_DATA_DIR.
pid_t start(const std::vector<std::string>& args, const fs::path& data, const fs::path& out,
            const std::vector<std::string>& extra_env = {}, bool no_stdout = false,
            const std::string& binary = TW_LAUNCHER_BINARY) {
    // Settings inherited from the shell running the tests are dropped, so that a PORT or PAYROLL_
    // variable there can't change the outcome. Matching "PORT=" with its equals sign leaves names
    // that merely begin with PORT alone.
    std::vector<std::string> env_text;
    for (char** e = ::environ; *e; ++e) {
        std::string kv(*e);
        if (kv.starts_with("PAYROLL_") || kv.starts_with("PORT=") || kv.starts_with("NO_BROWSER="))
            continue;
        env_text.push_back(kv);
    }
    env_text.push_back("PAYROLL_DATA_DIR=" + data.string());
    env_text.push_back("NO_BROWSER=1");
    for (const auto& e : extra_env)
        env_text.push_back(e);
    // These pointers lead into the strings of env_text, so that list must be complete before the
    // loop and stay unchanged until the spawn. The same holds for argv and argv_text. Both arrays
    // end in a null pointer, as exec requires.
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the child in the order they are added. Output goes to the file first,
    // then errors are made a copy of it, so both share one write position and don't overwrite each
    // other.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // Closing 1 comes after the copy to 2. The child then has no standard output at all, while its
    // errors still reach the file.
    if (no_stdout)
        posix_spawn_file_actions_addclose(&fa, 1);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so `binary` has to be a path. It returns its error number
    // directly instead of setting errno.
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    return pid;
}

// Polls so that a hung program can't hang the test: past the limit it is killed, collected and
// reported as -1. Death by signal gives 128 plus its number, so SIGTERM (15) reads as 143 and
// can't pass for a clean 0. The process is collected here, so its pid must not be signalled
// afterwards.
int wait_exit(pid_t pid, std::chrono::milliseconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until the program writes its instance record and answers the probe; the record.
nlohmann::ordered_json wait_serving(const fs::path& data) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // While the program starts, the record may be missing, half written or name a port that
        // does not answer yet. All of that, exceptions included, means trying again until the
        // deadline.
        try {
            auto record = stored_json::loads(slurp(data / "instance.json"));
            if (instance_lock::probe(record["port"].get<int>()))
                return record;
        } catch (...) {
        }
        std::this_thread::sleep_for(20ms);
    }
    // The failure is recorded without ending the test, and the caller gets a null value. Callers
    // check is_object() before they read the port from it.
    ADD_FAILURE() << "the program never answered";
    return {};
}

class LauncherRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = folder_.path();
        fs::create_directories(data);
    }
    // Cleans up when a failed assertion leaves a test early. The check for a positive pid matters,
    // because kill(-1) would signal every process the user may signal. Tests set `first` back to
    // -1 once wait_exit has collected it.
    void TearDown() override {
        if (first > 0) {
            ::kill(first, SIGKILL);
            ::waitpid(first, nullptr, 0);
        }
    }
    tw::testing::TempDir folder_{"tw-run-"};
    fs::path data;
    pid_t first = -1;
};

TEST_F(LauncherRunTest, ServesProbeSecondStartHandsOverAndSigtermStopsCleanly) {
    // Port 5000 held here (or by someone else): the program must move on to the next free port.
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(5000);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed bind is fine: port 5000 is then taken by somebody else, which serves the test just
    // as well.
    if (::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        ::listen(blocker, 1);

    first = start({"--no-browser", "--no-window"}, data, data / "first.txt");
    auto record = wait_serving(data);
    ASSERT_TRUE(record.is_object());
    int port = record["port"].get<int>();
    // With 5000 taken, the port has to lie from 5001 to 5049.
    EXPECT_GT(port, 5000);
    EXPECT_LT(port, 5050);
    EXPECT_EQ(record["pid"].get<long>(), long(first));
    EXPECT_EQ(record["version"], "1.10.3");
    // The text is compared byte for byte, which also fixes the order of the keys and the spacing.
    EXPECT_EQ(slurp(data / "instance.json"), "{\"port\": " + std::to_string(port) +
                                                 ", \"pid\": " + std::to_string(first) +
                                                 ", \"version\": \"1.10.3\"}");

    auto answer = instance_lock::probe(port);
    ASSERT_TRUE(answer);
    std::string db = (data / "payroll.db").string();
    EXPECT_EQ((*answer)["data"], digest::sha256_hex(db).substr(0, 16));
    EXPECT_EQ((*answer)["app"], "ledger-bay");
    // Asked from the test's own process, so the lock is seen the way a second copy would see it.
    EXPECT_TRUE(file_lock::held_elsewhere((data / "instance.lock").string()));

    // The second start uses the same data folder, finds the first one serving and hands over. That
    // is a success, so it exits with 0, and its single line is all that it prints on either
    // stream.
    pid_t second = start({"--no-browser", "--no-window"}, data, data / "second.txt");
    EXPECT_EQ(wait_exit(second), 0);
    EXPECT_EQ(slurp(data / "second.txt"), "Tallyworth is already running on port " +
                                              std::to_string(port) + "; opening the browser.\n");

    ::kill(first, SIGTERM);
    // A clean stop gives 0. Had the signal simply ended the program, this would be 143 and the
    // record would still be on disk.
    EXPECT_EQ(wait_exit(first), 0);
    first = -1;
    EXPECT_FALSE(fs::exists(data / "instance.json"));
    EXPECT_FALSE(file_lock::held_elsewhere((data / "instance.lock").string()));
    // Read only after the exit, when everything the program had to say is in the file.
    std::string out = slurp(data / "first.txt");
    EXPECT_NE(out.find("Tallyworth 1.10.3 is running at http://localhost:" + std::to_string(port)),
              std::string::npos);
    EXPECT_NE(out.find("Tallyworth stopped.\n"), std::string::npos);
    ::close(blocker);
}

TEST_F(LauncherRunTest, ABadPortFailsWithExitCodeOne) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string expect;
    };
    // In the first case --port takes the following --no-window as its value, and the message
    // quotes it back. The second is out of range, and the third shows that the PORT variable goes
    // through the same check as the option.
    std::vector<Case> cases = {
        {{"--no-window", "--port", "--no-window"}, {}, "--no-window\" is not a whole number"},
        {{"--no-window", "--port=70000"}, {}, "\"70000\" is not a whole number from 1 to 65535"},
        {{"--no-window"}, {"PORT=0"}, "\"0\" is not a whole number"},
    };
    for (const auto& c : cases) {
        pid_t pid = start(c.args, data, data / "out.txt", c.env);
        EXPECT_EQ(wait_exit(pid), 1);
        EXPECT_NE(slurp(data / "out.txt").find(c.expect), std::string::npos)
            << slurp(data / "out.txt");
        EXPECT_FALSE(fs::exists(data / "instance.json"));
    }
    // Failed starts must leave no lock behind, or the next good start would take the folder to be
    // in use.
    EXPECT_FALSE(file_lock::held_elsewhere((data / "instance.lock").string()));
}

// The manual option builds into the docs folder of the copy that runs it, so this runs a copy of
// the program marked as installed: its program folder is its own, never the project's.
TEST_F(LauncherRunTest, TheManualOptionBuildsIntoItsDocsFolderOrSaysWhyNot) {
    // Kept apart from the data folder, so that the checks at the end can tell what the option did
    // to each.
    tw::testing::TempDir prog{"tw-manual-prog-"};
    const fs::path binary = prog.path() / "tallyworth";
    fs::copy_file(TW_LAUNCHER_BINARY, binary);
    fs::permissions(binary, fs::perms::owner_all);
    std::ofstream(prog.path() / "installed_build.txt") << "Installed build (test)\n";
    const fs::path docs = prog.path() / "docs";

    // Without the manual's text: one line and exit code 1; without an output, silence and 1.
    pid_t pid = start({"--build-guide-pdf"}, data, data / "out.txt", {}, false, binary.string());
    EXPECT_EQ(wait_exit(pid), 1);
    EXPECT_TRUE(slurp(data / "out.txt")
                    .starts_with("User's Manual PDF not built: The manual's file guide_src.md "
                                 "can't be read.\n"))
        << slurp(data / "out.txt");
    pid = start({"--build-guide-pdf"}, data, data / "quiet.txt", {}, true, binary.string());
    EXPECT_EQ(wait_exit(pid), 1);
    // Only standard output was closed, and errors still go to this file. The message is therefore
    // not sent there instead.
    EXPECT_EQ(slurp(data / "quiet.txt").find("not built"), std::string::npos);

    // With the manual's text it builds the PDF and its page index, or says why it can't.
    fs::create_directories(docs);
    std::ofstream(docs / "Users_Manual.md") << "# M\n\n## Quick start {#quick-start}\n\nText.\n";
    pid = start({"--build-guide-pdf"}, data, data / "out.txt", {}, false, binary.string());
    // Making the PDF may take far longer than a refusal, hence the wider limit.
    const int code = wait_exit(pid, 120s);
    const std::string out = slurp(data / "out.txt");
    // Whether the PDF can be made depends on the machine, so both outcomes are accepted, each with
    // its own full set of signs.
    if (code == 0) {
        EXPECT_TRUE(
            out.starts_with("wrote " + (docs / "Tallyworth_Users_Manual.pdf").string() + "\n"))
            << out;
        EXPECT_TRUE(slurp(docs / "Tallyworth_Users_Manual.pdf").starts_with("%PDF"));
        EXPECT_TRUE(fs::is_regular_file(docs / "manual_index.json"));
    } else {
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(out.starts_with("User's Manual PDF not built: ")) << out;
        // After a failure no file may stand under the final name, where it would be taken for a
        // finished manual.
        EXPECT_FALSE(fs::exists(docs / "Tallyworth_Users_Manual.pdf"));
    }
    // Nothing else started: no instance file, no lock, nothing in the data folder.
    EXPECT_FALSE(fs::exists(data / "instance.json"));
    EXPECT_FALSE(fs::exists(data / "instance.lock"));
    EXPECT_FALSE(fs::exists(data / "payroll.db"));
}

// Asking for the options prints them and ends there: nothing is made in the data folder, no
// instance file is written, no lock is taken and no port is served.
TEST_F(LauncherRunTest, HelpPrintsTheOptionsAndStartsNothing) {
    // The output file lives outside the data folder because the last check wants that folder
    // completely empty.
    tw::testing::TempDir output{"tw-help-"};
    for (const char* flag : {"--help", "-h"}) {
        pid_t pid = start({flag}, data, output.path() / "help.txt");
        ASSERT_EQ(wait_exit(pid, 10s), 0) << flag;
        const std::string out = slurp(output.path() / "help.txt");
        EXPECT_TRUE(out.starts_with("Tallyworth 1.10.3: ")) << out;
        // The line break and two spaces before the name, and the space after it, make sure the
        // option heads a line of the list and isn't just mentioned in some description.
        for (const char* option : {"--no-browser", "--no-window", "--port N, --port=N",
                                   "--import-from FOLDER", "--build-guide-pdf", "--help, -h"})
            EXPECT_NE(out.find("\n  " + std::string(option) + " "), std::string::npos)
                << flag << ": " << option << "\n"
                << out;
        EXPECT_EQ(out.find("is running at"), std::string::npos) << out;
    }
    EXPECT_TRUE(fs::is_empty(data)) << "the data folder stays untouched";
}

TEST_F(LauncherRunTest, MissingStandardOutputGoesToARotatedLog) {
    fs::create_directories(data / "logs");
    // 2097153 is 2 * 1024 * 1024 + 1, one byte more than 2 MiB, so the log is already past that
    // size when the program starts.
    std::ofstream(data / "logs" / "ledger-bay.log") << std::string(2097153, 'o');
    first = start({"--no-browser", "--no-window"}, data, data / "err.txt", {}, true);
    auto record = wait_serving(data);
    ::kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first), 0);
    first = -1;
    // The old log moves to ".1" whole, with its size unchanged; nothing is cut off or added before
    // the move.
    EXPECT_EQ(fs::file_size(data / "logs" / "ledger-bay.log.1"), 2097153u);
    std::string log = slurp(data / "logs" / "ledger-bay.log");
    // rfind with position 0 matches only at the very start, so the new log begins with the start
    // banner and has none of the old filler before it.
    EXPECT_EQ(log.rfind("\n===== ", 0), 0u);
    EXPECT_NE(log.find("  Tallyworth starting =====\n"), std::string::npos);
    EXPECT_NE(log.find("Tallyworth 1.10.3 is running at http://localhost:"), std::string::npos);
    EXPECT_NE(log.find("Tallyworth stopped.\n"), std::string::npos);
}

// A private X server on a display of its own choosing, for the small window.
struct Xvfb {
    // Leaves `display` empty whenever the server is absent or fails to start, and the test takes
    // that as a reason to skip. With -displayfd, Xvfb picks a free display and writes its number
    // to descriptor 3 once it is ready, so the read doubles as the wait for it.
    Xvfb() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The write end of the pipe becomes descriptor 3 in the child, the number passed as a2.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::string a0 = "/usr/bin/Xvfb", a1 = "-displayfd", a2 = "3", a3 = "-nolisten", a4 = "tcp";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, ::environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        char buf[16] = {};
        // The parent has closed its own write end by now. If Xvfb dies without writing, the read
        // sees the end of the pipe and returns 0 instead of blocking for ever. One byte of the
        // zeroed buffer is left over, so the text stays terminated.
        ssize_t n = pid > 0 ? ::read(fds[0], buf, sizeof buf - 1) : -1;
        ::close(fds[0]);
        // The number arrives with a line break: "99\n" becomes ":99".
        if (n > 0)
            display = ":" + std::string(buf, std::size_t(n)).substr(0, std::string(buf).find('\n'));
    }
    ~Xvfb() {
        // No server was started if pid is still -1, and a signal to -1 would go far beyond this
        // one process.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    std::string display;
};

TEST_F(LauncherRunTest, SmallWindowClosesOnSigtermLikeQuit) {
    // Lives until the end of the test body, so on the normal path the program has exited before
    // its display goes away.
    Xvfb x;
    if (x.display.empty())
        GTEST_SKIP() << "no X server for the small window";
    first =
        start({"--no-browser"}, data, data / "out.txt", {"DISPLAY=" + x.display, "NO_AT_BRIDGE=1"});
    auto record = wait_serving(data);
    ASSERT_TRUE(record.is_object());
    // The probe answers as soon as the server is up, which says nothing about the window. The
    // pause gives the window time to open, so that the signal meets it running.
    std::this_thread::sleep_for(300ms);
    ::kill(first, SIGTERM);
    // Closing the window has to end in the same state as a stop without one: exit code 0, the
    // farewell line and no instance record.
    EXPECT_EQ(wait_exit(first, 30s), 0) << slurp(data / "out.txt");
    first = -1;
    EXPECT_NE(slurp(data / "out.txt").find("Tallyworth stopped.\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "instance.json"));
}

} // namespace
