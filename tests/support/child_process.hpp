// A server program a test starts on loopback: forked and exec'd with its output in a log file,
// stopped by its process id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tw::testing {

// Starts argv[0] (a full path) with stdout and stderr in `log`; its process id.
inline pid_t spawn_logged(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// How long a test server may take to say it is ready. A loaded machine can take many seconds to
// start Python and make a certificate; a server that fails says so at once by ending, so the
// wait is long and only a hung start uses it all.
inline constexpr std::chrono::seconds SERVER_START_WAIT{180};

// Waits until `ready()` says the server listens. Throws, with the server's log, when the program
// ends first or the wait runs out; the program is then stopped.
template <class Ready>
void wait_for_start(pid_t& pid, Ready ready, const std::filesystem::path& log,
                    const std::string& what) {
    const auto until = std::chrono::steady_clock::now() + SERVER_START_WAIT;
    auto fail = [&](const std::string& why) {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
        }
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error(what + " " + why + ": " + text.str());
    };
    while (!ready()) {
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            fail("stopped at its start");
        }
        if (std::chrono::steady_clock::now() > until)
            fail("did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The same for a server that writes the file `ready` once it listens.
inline void wait_until_ready(pid_t& pid, const std::filesystem::path& ready,
                             const std::filesystem::path& log, const std::string& what) {
    wait_for_start(
        pid, [&] { return std::filesystem::exists(ready); }, log, what);
}

// Ends a program started by spawn_logged and waits for it; the id becomes -1.
inline void stop_child(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
}

} // namespace tw::testing
