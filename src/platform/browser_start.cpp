/*
 * Starts a child through posix_spawn and follows it by pid. spawn() prepares the arguments,
 * streams and signal settings and returns a Process, whose methods poll waitpid. Once a wait has
 * collected the child, reaped_ keeps later calls on that object away from a pid the system may
 * reuse. open_default() builds on spawn() and leaves the waiting to a detached thread holding its
 * own Process copy.
 */
#include "platform/browser_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "core/process_setup.hpp"

extern char** environ;

namespace tw::browser_start {

bool Process::ended() {
    if (reaped_)
        return true;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // waitpid gives 0 while the child still runs. ECHILD means there is no such child left to wait
    // for, so it counts as ended too.
    if (r == pid_ || (r < 0 && errno == ECHILD))
        reaped_ = true;
    return reaped_;
}

bool Process::wait_for(std::chrono::milliseconds timeout) {
    // The child is checked before the clock, so a zero timeout still gets one check.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void Process::terminate() {
    if (!ended())
        ::kill(pid_, SIGTERM);
}

void Process::kill() {
    if (ended())
        return;
    // ESRCH is no failure here: the process is already gone, which is what the caller wanted.
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH)
        throw std::system_error(errno, std::generic_category(), "kill");
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
}

Process spawn(const std::vector<std::string>& argv) {
    if (argv.empty())
        throw std::system_error(EINVAL, std::generic_category(), "no program");
    std::vector<char*> args;
    // The pointers borrow from argv's strings, so argv must stay unchanged until posix_spawn
    // returns.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The instance lock, the listening socket and every other descriptor stay ours.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP})
        sigaddset(&defaults, s);
    // Blocked and ignored signals survive an exec, so both are reset here; a child that inherited
    // an ignored SIGTERM would not react to terminate(). The values count only with the flags set
    // below.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number, so errno is not consulted.
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + argv[0]);
    return Process(pid);
}

bool open_default(const std::string& url) {
    for (const char* opener : {"/usr/bin/xdg-open", "/bin/xdg-open"}) {
        if (!is_file(opener))
            continue;
        try {
            // The user's own browser may start here: it gets the user's file-creation mask back
            // rather than the program's. The address stays an argument, never shell text.
            char mask[8];
            std::snprintf(mask, sizeof mask, "%03o", unsigned(process_setup::user_umask()) & 0777u);
            // The shell takes the word after the script as $0 and the rest as "$@", so exec runs
            // the opener with the address. It replaces the shell, and the pid stays the same.
            Process p =
                spawn({"/bin/sh", "-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\"",
                       opener, url});
            // xdg-open hands over and ends quickly; reap it on the side so no zombie stays.
            std::thread([p]() mutable { p.wait_for(std::chrono::minutes(2)); }).detach();
            return true;
        } catch (const std::system_error&) {
            // A failed start ends the search; the second path is tried only when the first is no
            // regular file.
            return false;
        }
    }
    return false;
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace tw::browser_start
