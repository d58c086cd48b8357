/*
 * Carries one run from its arguments to its exit code. The help, form check and manual build
 * return early; an ordinary start settles the data folder, redirects output to a log where needed,
 * and takes the folder's lock before it touches older data or opens a port. Signals, the Quit page
 * and the window or tray all end in one stop function, which sets a shared event and shuts the
 * server down on its own thread. The main thread waits for that, then cleans up, giving the lock
 * back last. The folder, port and dialog helpers take their inputs as arguments, so they can be
 * called without a full start.
 */
#include "app/payroll_launcher.hpp"
#include "core/local_time.hpp"
#include "core/product.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/app.hpp"
#include "app/app_window.hpp"
#include "app/background_pass.hpp"
#include "app/guide_build.hpp"
#include "app/instance_lock.hpp"
#include "backup/staging.hpp"
#include "core/atomic_file.hpp"
#include "core/errors.hpp"
#include "core/event.hpp"
#include "core/lexical_path.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "office/network.hpp"
#include "output/official/compare.hpp"
#include "platform/folder_rights.hpp"
#include "store/db.hpp"
#include "tw/version.hpp"
#include "web/security.hpp"
#include "web/winlock.hpp"

namespace tw::payroll_launcher {
namespace fs = std::filesystem;
namespace {

// In bytes, as it is compared with the log's file size: 2 * 1024 * 1024, or 2 MiB.
constexpr std::uintmax_t kLogLimit = 2097152;

// Guards signal_action, which the main thread sets and the signal thread reads. An empty action
// means that a signal ends the process the default way.
std::mutex signal_mutex;
std::function<void()> signal_action;

// F_GETFD only reads the descriptor's flags, so the test changes nothing; it fails when the
// descriptor is closed, as it can be in a process started without a console.
bool has_stream(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Flushes after each line, so the text reaches the log or the terminal at once even if the process
// ends abruptly later. Without a standard output the line is dropped.
void print(const std::string& line) {
    if (!has_stream(1))
        return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The start's own steps, timed: a start that keeps its user waiting says in the log where the
// time went.
struct StartSteps {
    using Clock = std::chrono::steady_clock;
    // A start slower than this is told step by step.
    static constexpr double kSlowSeconds = 2.0;
    // Members are initialised in the order they are declared, so begun has to stand before last,
    // which copies it. The steady clock keeps the durations right when the system time is changed
    // during a start.
    Clock::time_point begun = Clock::now(), last = begun;
    std::string said;

    // Books the time since the previous call under the step's name and moves last on, so the steps
    // add up to the whole with no gap. Steps of 0.40 s and 1.90 s give "data folder 0.40 s, lock
    // 1.90 s".
    void done(const char* step) {
        const auto now = Clock::now();
        said += (said.empty() ? "" : ", ") + std::string(step) + " " + seconds(now - last);
        last = now;
    }
    // The line for the log when the start took long, else nothing.
    std::optional<std::string> slow() const {
        // Measures up to the last finished step, not up to now, so the total agrees with the steps
        // listed. Exactly 2.0 seconds already counts as slow.
        if (std::chrono::duration<double>(last - begun).count() < kSlowSeconds)
            return std::nullopt;
        return " The start took " + seconds(last - begun) + ": " + said + ".";
    }
    static std::string seconds(Clock::duration d) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
        return text;
    }
};

// Matches whole arguments only: "--no-window" is found, "--no-window=1" is not.
bool contains(const std::vector<std::string>& argv, const std::string& flag) {
    return std::find(argv.begin(), argv.end(), flag) != argv.end();
}

// An unset variable and an empty one look the same to callers, so NO_BROWSER set to an empty text
// doesn't keep the browser closed.
std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// SIGINT and SIGTERM are taken by one thread of ours and turned into the same stop as Quit; until
// the stop exists, a signal ends the process the default way.
void start_signal_thread() {
    // sigwait needs these signals blocked, and a new thread inherits the mask of the one that
    // starts it. This must therefore run before main starts its other threads, or a signal could
    // be delivered to one of them and end the process without a clean-up.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The set is captured by value because this function returns while the thread goes on using
    // it. The thread is detached and waits for signals until the process ends.
    std::thread([set] {
        ::pthread_setname_np(::pthread_self(), "payroll-signals");
        for (;;) {
            int sig = 0;
            if (::sigwait(&set, &sig) != 0)
                continue;
            // The action is copied under the lock and called outside it, so on_signal() never has
            // to wait for a running action. Clearing the action therefore doesn't recall a copy
            // that is already being run.
            std::function<void()> action;
            {
                std::lock_guard lock(signal_mutex);
                action = signal_action;
            }
            if (action) {
                action();
                continue;
            }
            ::signal(sig, SIG_DFL);
            // raise() sends the signal to this thread alone, so unblocking it here is enough for
            // the default action to end the whole process. Still blocked, the signal would stay
            // pending and the process would live on.
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            ::raise(sig);
        }
    }).detach();
}

// Replaces the earlier action; an empty one brings the default ending back. main sets it once the
// server is running and clears it as the first step of the clean-up.
void on_signal(std::function<void()> action) {
    std::lock_guard lock(signal_mutex);
    signal_action = std::move(action);
}

// The whole of a file named on the command line.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UserError("The file " + path + " can't be read.");
    std::ostringstream bytes;
    // For an empty file this insertion sets the fail bit of bytes, but str() still gives an empty
    // text, so an empty file isn't reported as unreadable here.
    bytes << in.rdbuf();
    return bytes.str();
}

// Checks a blank form by hand against the built-in blank of its kind (or a given one) and says
// what differs: 0 for the same layout with a readable year, 1 otherwise, 2 for a wrong call.
int compare_form(const std::vector<std::string>& argv) {
    // The flag must be present, which main has checked: otherwise at + 1 would step past the end.
    // Everything after the flag counts as an operand, so other options have to stand before it.
    // "--compare-form 941 new.pdf" leaves two operands and no base file.
    auto at = std::find(argv.begin(), argv.end(), "--compare-form");
    std::vector<std::string> rest(at + 1, argv.end());
    if (rest.size() < 2 || rest.size() > 3) {
        print("Usage: tallyworth --compare-form KIND FILE [BASE_FILE]");
        return 2;
    }
    try {
        std::string base = rest.size() == 3 ? file_bytes(rest[2]) : std::string();
        auto check = form_updates::compare_files(rest[0], file_bytes(rest[1]), base);
        print(form_updates::describe(rest[0], check));
        // Both conditions must hold: a form whose layout matches but whose year wasn't found still
        // gives 1, the same code as a file that can't be read.
        return check.year && check.differences.empty() ? 0 : 1;
    } catch (const form_updates::LayoutError& e) {
        print(std::string("The file couldn't be read (") + e.what() + ").");
    } catch (const std::exception& e) {
        print(e.what());
    }
    return 1;
}

} // namespace

// The separate form is looked for first, so "--port=5002 --port 5001" gives "5001". The next
// argument is taken whatever it looks like: "--port --no-window" gives "--no-window". When the
// name is the last argument, the search goes on with the "name=" form.
std::optional<std::string> arg(const std::vector<std::string>& argv, const std::string& name,
                               std::optional<std::string> fallback) {
    auto it = std::find(argv.begin(), argv.end(), name);
    if (it != argv.end() && it + 1 != argv.end())
        return *(it + 1);
    // The character after the name must be "=", so "--ports=1" doesn't answer for "--port".
    // "--port=" gives an empty text rather than the fallback, and main then goes on to PORT.
    for (const auto& a : argv)
        if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=')
            return a.substr(name.size() + 1);
    return fallback;
}

// Surrounding space and one leading plus sign are accepted, so " +8080 " gives 8080. A lone "+",
// "-1", "80a", "0" and "65536" all throw, and the message quotes the text as it was given.
int parse_port(const std::string& text_in) {
    std::string t = text::strip(text_in);
    std::size_t i = (!t.empty() && (t[0] == '+')) ? 1 : 0;
    // Starting at i leaves the plus sign out of the test, and i < t.size() refuses an empty text
    // or a plus sign alone. Only then is the text handed to read_int.
    bool digits = i < t.size() && t.find_first_not_of("0123456789", i) == std::string::npos;
    auto value = digits ? numbers::read_int(t) : std::nullopt;
    if (!value || *value < 1 || *value > 65535)
        throw UserError("The port \"" + text_in + "\" is not a whole number from 1 to 65535.");
    return int(*value);
}

// Returns nothing when output stays where it is, which takes an uninstalled build with both
// streams open. An installed build sends both streams to the log; otherwise only the missing one
// goes there. Failing to open the log or to write its first lines throws, and that ends the start.
std::optional<std::string> log_setup(const std::string& data_dir) {
    bool installed = paths::is_installed_build();
    // Tested before the log is opened, because open() takes the lowest free descriptor and could
    // itself become 1 or 2, which would make a missing stream look present.
    bool out_ok = has_stream(1), err_ok = has_stream(2);
    if (!installed && out_ok && err_ok)
        return std::nullopt;
    std::string logs = lexical_path::join(data_dir, "logs");
    folder_rights::make_private_dirs(logs);
    std::string log = lexical_path::join(logs, std::string(product::CODE_NAME) + ".log");
    // Keeps one older log: the rename replaces an earlier ".1". A failed rename only sets ec, and
    // the start goes on appending to the long file.
    std::error_code ec;
    if (fs::is_regular_file(log, ec) && fs::file_size(log, ec) > kLogLimit && !ec)
        fs::rename(log, log + ".1", ec);
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + log);
    std::string banner =
        "\n===== " + local_time::now("%Y-%m-%d %H:%M:%S") + "  Tallyworth starting =====\n";
    if (::write(fd, banner.data(), banner.size()) < 0) {
        // close() may change errno, so the reason for the failed write is kept first.
        int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "cannot write " + log);
    }
    // Text still in the buffers belongs to the old destination, so it is written out before the
    // descriptors change.
    std::fflush(stdout);
    std::fflush(stderr);
    // With descriptor 0 open and 1 and 2 closed, the log was opened as 1 itself: nothing is copied
    // here, and the next block copies it to 2. Copies made by dup2 don't carry O_CLOEXEC, so
    // programs started from here can write to the log too.
    if (installed || !out_ok) {
        if (fd != 1)
            ::dup2(fd, 1);
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    if (installed || !err_ok) {
        if (fd != 2)
            ::dup2(fd, 2);
    }
    // A log that was opened as one of the standard descriptors is now in use as that stream and
    // has to stay open; a higher one has been copied and is no longer needed.
    if (fd > 2)
        ::close(fd);
    return log;
}

// Tries the ports in turn and leaves the range early at 65535: 5000 with 50 tries covers 5000 to
// 5049, while 65530 covers just six ports. A std::system_error moves on to the next port, and its
// text is kept for the final message; any other exception goes straight to the caller. The server
// is returned bound but not started.
std::pair<std::unique_ptr<server::Server>, int> make_server(std::shared_ptr<web::Application> app,
                                                            int preferred, int tries) {
    std::string last = "no port tried";
    for (int port = preferred; port < preferred + tries && port <= 65535; ++port) {
        try {
            auto srv = std::make_unique<server::Server>(app, "127.0.0.1", port);
            // A second start asks whether this copy runs: it must hear at once, however busy
            // the pages are.
            srv->serve_apart(instance_lock::PROBE_PATH);
            return {std::move(srv), port};
        } catch (const std::system_error& e) {
            last = e.code().message();
        }
    }
    throw std::runtime_error("No free port between " + std::to_string(preferred) + " and " +
                             std::to_string(preferred + tries - 1) + " (" + last + ")");
}

// Runs before the log exists, so the messages are collected for main to print once log_setup() is
// done. A std::exception becomes one more line instead of ending the start, which then goes on
// with whatever folder ensure_data_dir() gives.
std::vector<std::string>
apply_folder_choice(const std::function<bool(const data_location::Say&)>& apply) {
    std::vector<std::string> lines;
    data_location::Say say = [&](const std::string& line) { lines.push_back(line); };
    try {
        bool changed = apply ? apply(say)
                             : data_location::apply_choice("", nullptr, {}, say, {}, std::nullopt);
        if (changed)
            db::set_data_dir(paths::data_dir());
    } catch (const std::exception& e) {
        lines.push_back(std::string("Couldn't carry out the data folder choice: ") + e.what());
    }
    return lines;
}

std::string offer_move(const std::string& data_dir, const Ask& ask, const Tell& tell,
                       const paths::Environ* environ, const std::string& platform_arg,
                       std::optional<bool> frozen, const Move& move) {
    // Holds the copied environment when the caller gives none, so that env refers to something
    // that lasts for the whole call.
    paths::Environ holder;
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    // An empty platform_arg counts as "linux" and ends the call on the next line; the offer needs
    // a platform text that starts with "win", such as "win32".
    std::string platform = platform_arg.empty() ? "linux" : platform_arg;
    if (!platform.starts_with("win"))
        return data_dir;
    // A database named by PAYROLL_DB was chosen outright, so its user isn't asked to move it.
    if (paths::env_get(env, "PAYROLL_DB"))
        return data_dir;
    paths::Options o;
    o.environ = &env;
    o.frozen = frozen;
    if (paths::mode(o) != "installed")
        return data_dir;
    std::string shared = paths::shared_data_dir(&env);
    // Four reasons not to ask: the data is already in the shared folder, there is nothing to move,
    // the shared folder has data of its own, or an earlier No left its note here.
    if (data_location::same(data_dir, shared) || !paths::has_data(data_dir) ||
        paths::has_data(shared) || fs::exists(lexical_path::join(data_dir, MOVE_DECLINED)))
        return data_dir;
    bool yes = ask(
        "Tallyworth - move your data?",
        "Your payroll data is in:\n" + data_dir + "\n\nTallyworth now keeps it in:\n" + shared +
            "\nso every Windows user of this computer can use it (each still needs the "
            "Tallyworth password).\n\nMove it now? It is copied and checked first; the old files "
            "are kept, renamed to *.moved.\n\nYes = move it now\nNo = keep it where it is (you "
            "won't be asked again)");
    if (!yes) {
        try {
            atomic_file::write(lexical_path::join(data_dir, MOVE_DECLINED),
                               "Kept here on " + local_time::now("%Y-%m-%d") +
                                   " instead of moving it to " + shared + ".\n",
                               atomic_file::Sync::forced, 0644);
        } catch (const std::system_error& e) {
            // Without the note the offer comes again at the next start; the data stays where it is.
            if (has_stream(2))
                std::fprintf(stderr, "Could not note the declined move: %s\n", e.what());
        }
        return data_dir;
    }
    std::vector<std::string> report;
    // Collects what the move reports, so that a successful move is told in one message at the end,
    // one report line to a row.
    data_location::Say say = [&](const std::string& line) { report.push_back(line); };
    data_location::IsRunning is_running = [](const std::string& folder) {
        return data_location::running(folder, {}, std::nullopt, false);
    };
    try {
        if (move)
            move(data_dir, shared, say, is_running);
        else
            data_location::move_data(data_dir, shared, {}, is_running, say);
    } catch (const data_location::MoveError& e) {
        tell("Tallyworth",
             std::string(e.what()) + "\n\nTallyworth keeps using your data in " + data_dir + ".",
             true);
        return data_dir;
    }
    std::string text;
    for (const auto& l : report)
        text += (text.empty() ? "" : "\n") + l;
    tell("Tallyworth", text, false);
    return shared;
}

// Each function holds its own copy of root, so the dialogs don't depend on the caller's reference
// staying alive.
ImportDialogs dialogs_on(const window::Root& root) {
    return {[root](const std::string& t, const std::string& m) {
                return window::ask_yes_no_cancel(root, t, m);
            },
            [root](const std::string& t, const std::string& m) { return window::ask(root, t, m); },
            [root](const std::string& t) { return window::choose_folder(root, t); }};
}

std::optional<std::string> ask_import(const ImportDialogs& dialogs,
                                      const std::vector<std::string>& found, const std::string&) {
    // At most three folders are offered one by one. With two found, No to both leads to the
    // general question below; Yes returns that folder at once, and Cancel returns nothing without
    // asking further.
    for (std::size_t i = 0; i < found.size() && i < 3; ++i) {
        int answer = dialogs.yes_no_cancel(
            "Tallyworth - bring in your data?",
            "Tallyworth found data from the run.bat version in:\n\n" + paths::describe(found[i]) +
                "\n\nCopy it into the installed version?\n\nYes = copy it (the old folder is not "
                "changed)\nNo = "
                "look somewhere else\nCancel = start fresh");
        if (answer > 0)
            return found[i];
        if (answer < 0)
            return std::nullopt;
    }
    // Reached when nothing was found or each folder offered was refused. No here, like Cancel
    // above, returns nothing, which main records as a declined import.
    if (!dialogs.yes_no("Tallyworth",
                        "Did you use the run.bat version of Tallyworth before and want to choose "
                        "its folder (the one with run.bat and payroll.db)?"))
        return std::nullopt;
    return dialogs.choose_folder("Choose the old Tallyworth folder (with payroll.db)");
}

namespace {

// What `--help` prints: every option the launcher reads, and the environment it honours.
std::string usage() {
    return std::string(product::NAME) + " " + tw::kVersion +
           ": payroll for Michigan employers, served to your web browser from this computer.\n"
           "\n"
           "Usage: tallyworth [options]\n"
           "\n"
           "Options:\n"
           "  --no-browser          open no browser page (NO_BROWSER set to anything does the "
           "same)\n"
           "  --no-window           no window and no tray icon; runs until stopped from the Quit "
           "page or with Ctrl+C\n"
           "  --port N, --port=N    the first port to try on 127.0.0.1 (else PORT, else " +
           std::to_string(PREFERRED_PORT) +
           ")\n"
           "  --import-from FOLDER  copy the data of an older copy from FOLDER at start, without "
           "asking\n"
           "  --build-guide-pdf     build the User's Manual PDF, then exit\n"
           "  --compare-form KIND FILE [BASE_FILE]\n"
           "                        compare a blank official form (941, 941sb, 940, mi5080, "
           "mi5081) with the built-in blank, or BASE_FILE, then exit\n"
           "  --help, -h            show these options and exit\n"
           "\n"
           "Environment: PAYROLL_DB (the database file to open), NO_BROWSER, PORT.";
}

} // namespace

int main(const std::vector<std::string>& argv) {
    // Asking for the options starts nothing: no data folder, log, lock or server.
    if (contains(argv, "--help") || contains(argv, "-h")) {
        print(usage());
        return 0;
    }
    if (contains(argv, "--compare-form"))
        return compare_form(argv);
    // Comes before the manual build and all later work, so the threads started from here on
    // inherit the blocked signals. With no action set yet, Ctrl+C still ends the program at once.
    start_signal_thread();
    if (contains(argv, "--build-guide-pdf")) {
        try {
            std::string path = guide_build::build_docs_pdf();
            print("wrote " + path);
            return 0;
        } catch (const std::exception& e) {
            print(std::string("User's Manual PDF not built: ") + e.what());
            return 1;
        }
    }

    StartSteps steps;
    std::unique_ptr<instance_lock::InstanceLock> lock;
    std::string data_dir;
    try {
        // The saved choice is carried out first because it can change which folder
        // ensure_data_dir() returns. Its messages wait for log_setup(), as a start without a
        // standard output would otherwise lose them.
        std::vector<std::string> folder_msgs = apply_folder_choice();
        data_dir = paths::ensure_data_dir();
        log_setup(data_dir);
        for (const auto& m : folder_msgs)
            print(m);
        if (auto warning = folder_rights::make_private(data_dir))
            print(*warning);
        std::string payroll_db = env_value("PAYROLL_DB");
        std::string db_path =
            !payroll_db.empty() ? payroll_db : lexical_path::join(data_dir, "payroll.db");
        bool no_browser = contains(argv, "--no-browser") || !env_value("NO_BROWSER").empty();
        steps.done("data folder");

        // Taken before the questions about older data, the imports and the removal of left
        // uploads, so two starts can't do these to the same folder at once.
        lock =
            std::make_unique<instance_lock::InstanceLock>(lexical_path::join(data_dir, LOCK_FILE));
        if (!lock->acquire()) {
            lock.reset();
            // The copy holding the lock may still be starting and writes its record only once it
            // has a port, so this asks again: 40 rounds with 500 ms between them, about 20 seconds
            // plus the time of the questions themselves. Finding it is a success and returns 0;
            // giving up returns 3.
            for (int attempt = 0; attempt < 40; ++attempt) {
                if (auto port = instance_lock::running_instance(data_dir, db_path)) {
                    print("Tallyworth is already running on port " + std::to_string(*port) +
                          "; opening the browser.");
                    if (!no_browser)
                        app_window::open_url("http://localhost:" + std::to_string(*port), data_dir);
                    return 0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            print("Another Tallyworth is starting or stuck (lock file " +
                  lexical_path::join(data_dir, LOCK_FILE) + ").");
            return 3;
        }
    } catch (const std::exception& e) {
        if (has_stream(2))
            std::fprintf(stderr, "Tallyworth could not start: %s\n", e.what());
        return 1;
    }

    // From here every way out passes through the clean-up below. The stop state lives on the heap:
    // the Quit page, the tray's watcher and the browser timer may outlive this frame.
    struct RunState {
        Event stopped, quit_evt;
        std::mutex mutex;
        std::thread shutdown_thread;
        server::Server* server = nullptr;
    };
    auto st = std::make_shared<RunState>();
    std::unique_ptr<server::Server> server;
    // The first call does the work and later ones return at the stopped test, so the Quit page, a
    // signal and the window may all call it. The shutdown gets its own thread because the caller
    // may be a page request that the server would have to wait for.
    std::function<void()> stop = [st] {
        std::lock_guard guard(st->mutex);
        if (st->stopped.is_set())
            return;
        st->stopped.set();
        if (st->server)
            st->shutdown_thread = std::thread([srv = st->server] { srv->shutdown(); });
    };
    // Takes the thread out under the mutex and joins it outside, so a stop() meanwhile isn't held
    // up. The moved-out thread leaves an empty one behind, which makes the second call, from the
    // clean-up, do nothing.
    auto join_shutdown = [st] {
        std::unique_lock guard(st->mutex);
        std::thread t = std::move(st->shutdown_thread);
        guard.unlock();
        if (t.joinable())
            t.join();
    };
    // Refers to the locals themselves, so after a move it works on the new folder and the new
    // lock.
    auto cleanup = [&] {
        on_signal({});
        // The update loop ends before main returns, so it never runs while statics go away.
        background_pass::stop();
        {
            std::lock_guard guard(st->mutex);
            // With stopped set and the pointer cleared, a late stop() from a thread that outlives
            // this function can't reach the server once it is destroyed. A shutdown already begun
            // is joined next, while the server still exists.
            st->stopped.set();
            st->server = nullptr;
        }
        join_shutdown();
        if (lock && lock->held()) {
            std::error_code ec;
            // The record goes while the lock is still held. After the release another start could
            // have written its own record, and this would delete that one.
            fs::remove(lexical_path::join(data_dir, INSTANCE_FILE), ec);
            lock->release();
        }
    };
    int result = 0;
    try {
        std::string payroll_db = env_value("PAYROLL_DB");
        std::string db_path =
            !payroll_db.empty() ? payroll_db : lexical_path::join(data_dir, "payroll.db");
        bool no_browser = contains(argv, "--no-browser") || !env_value("NO_BROWSER").empty();
        bool no_window = contains(argv, "--no-window");
        steps.done("lock");
        std::optional<window::Root> root;
        if (!no_window)
            root = window::tk_root();

        if (root) {
            std::string moved_to = offer_move(
                data_dir,
                [&](const std::string& t, const std::string& m) {
                    return window::ask(*root, t, m);
                },
                [&](const std::string& t, const std::string& m, bool err) {
                    window::tell(*root, t, m, err);
                });
            if (moved_to != data_dir) {
                // The lock belongs to the old folder, so it is given up and one is taken in the
                // new folder. data_dir, db_path and the database layer's folder change together;
                // otherwise the lock would guard one folder while the data was used in another.
                lock->release();
                data_dir = moved_to;
                db_path = lexical_path::join(data_dir, "payroll.db");
                ::unsetenv("PAYROLL_DB");
                db::set_data_dir(data_dir);
                lock = std::make_unique<instance_lock::InstanceLock>(
                    lexical_path::join(data_dir, LOCK_FILE));
                if (!lock->acquire()) {
                    print("Another Tallyworth is using " + data_dir + ".");
                    lock.reset();
                    return 3;
                }
            }
        }

        // The older copy goes beside the database, which PAYROLL_DB may have put outside data_dir.
        std::string receiving = lexical_path::dirname(lexical_path::abspath(db_path));
        std::string import_from = arg(argv, "--import-from").value_or("");
        if (!import_from.empty()) {
            // A folder named on the command line is used without asking, also when there is no
            // window. An ImportError_ is only printed, and the start goes on with the data it has.
            try {
                auto names = paths::import_legacy(import_from, receiving);
                std::string joined;
                for (const auto& n : names)
                    joined += (joined.empty() ? "" : ", ") + n;
                print("Imported " + joined + " from " + import_from);
            } catch (const paths::ImportError_& e) {
                print(std::string("Import skipped: ") + e.what());
            }
        } else if (paths::mode() == "installed" && !paths::import_already_decided(receiving)) {
            auto found = paths::find_legacy_folders();
            // Without a window nobody can answer, so nothing is recorded as declined and a later
            // start with a window can still ask.
            if (!found.empty() && root) {
                if (auto folder = ask_import(dialogs_on(*root), found, data_dir)) {
                    try {
                        paths::import_legacy(*folder, receiving);
                        window::tell(*root, "Tallyworth",
                                     "Your data was copied from\n" + *folder +
                                         "\n\nSign in with the password you used there. The old "
                                         "folder was not changed.",
                                     false);
                    } catch (const paths::ImportError_& e) {
                        window::tell(*root, "Tallyworth", e.what(), true);
                    }
                } else {
                    paths::decline_import(receiving);
                }
            }
        }

        steps.done("window and older copies");
        if (!db::sqlc_available()) {
            print(db::MISSING_SQLCIPHER);
            cleanup();
            return 1;
        }
        // Uploads left waiting for a restore by a stop hold payroll data: none outlives a start
        // (this instance holds the lock, so no other one is confirming a restore).
        backup::purge_staging(db_path);
        steps.done("left uploads");
        auto app = app::app();
        steps.done("pages");

        // The option goes before PORT, and PORT before the built-in 5000. An empty value counts as
        // not given: "--port=" with PORT=8080 starts at 8080.
        std::string port_text = arg(argv, "--port").value_or("");
        if (port_text.empty())
            port_text = env_value("PORT");
        int preferred = port_text.empty() ? PREFERRED_PORT : parse_port(port_text);
        auto made = make_server(app, preferred);
        server = std::move(made.first);
        {
            // From here stop() can shut the server down; before this it could only set the event.
            std::lock_guard guard(st->mutex);
            st->server = server.get();
        }
        int port = made.second;
        std::string url = "http://localhost:" + std::to_string(port);
        steps.done("port");
        // Needs the port actually bound, which may differ from the preferred one. Starts waiting
        // for the lock read it from this record to find the running copy.
        instance_lock::write_instance_file(data_dir, port, long(::getpid()), kVersion);
        security::start_idle_watch(app);
        winlock::start(app);

        // Sets quit_evt, which the tray and the small window are given, and then stops the server.
        // It is installed before start(), so even the first page request finds it.
        auto quit_hook = [st, stop] {
            st->quit_evt.set();
            stop();
        };
        app->quit_hook = quit_hook;
        server->start();
        print(std::string("Tallyworth ") + kVersion + " is running at " + url +
              " (data: " + data_dir + ")");
        steps.done("serving");
        // The office listener may first make its certificate: the pages answer meanwhile.
        network::resume(*app);
        steps.done("office network");
        if (const auto slow = steps.slow())
            print(*slow);
        if (!no_browser) {
            // Takes copies of the address, folder and state, since it may still be asleep when
            // main returns. After 800 ms it opens the pages unless a stop has come. An exception
            // leaving a thread would end the whole process, so it is caught here.
            std::thread([url, data_dir, st] {
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                try {
                    if (!st->stopped.is_set())
                        app_window::open_url(url, data_dir);
                } catch (const std::exception& e) {
                    if (has_stream(2))
                        std::fprintf(stderr, "Could not open the pages: %s\n", e.what());
                }
            }).detach();
        }
        // Until this line Ctrl+C ends the process outright; from here it takes the same path as
        // the Quit page.
        on_signal(quit_hook);

        bool tray_shown = false;
        if (!no_window && window::tray_module()) {
            // The start-up root is given up before the tray runs. If the tray throws, a new root
            // is made for the small window below.
            root.reset();
            try {
                window::run_tray(url, stop, kVersion, &st->quit_evt);
                // The tray may return without having called stop itself; if it did, this second
                // call changes nothing.
                stop();
                tray_shown = true;
            } catch (const std::exception& e) {
                print(std::string("Tray icon not available (") + e.what() +
                      "); showing the small window.");
                root = window::tk_root();
            }
        }
        if (!tray_shown) {
            if (root) {
                window::run_window(*root, url, stop, kVersion, &st->quit_evt);
                stop();
            } else {
                // Runs with --no-window, or when no root could be made. stopped ends the wait at
                // once; the one-second limit only starts another round.
                while (!st->stopped.wait_for(std::chrono::milliseconds(1000))) {
                }
            }
        }
        background_pass::stop(); // ends within a second, beside the server's own shutdown
        // shutdown() has to return before the server is joined, and that join is given five
        // seconds.
        join_shutdown();
        server->join(std::chrono::seconds(5));
        print("Tallyworth stopped.");
    } catch (const std::exception& e) {
        // Cleans up before reporting, so the record and the lock are gone even if the message
        // can't be written.
        cleanup();
        if (has_stream(2))
            std::fprintf(stderr, "Tallyworth could not start or stopped with an error: %s\n",
                         e.what());
        return 1;
    }
    cleanup();
    return result;
}

} // namespace tw::payroll_launcher
