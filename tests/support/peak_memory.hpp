// The most resident memory a piece of work adds, measured in a child process: the child's high
// water mark is reset, the work runs, and the mark's rise over where it began is the answer.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace tw::testing {

// A line "<name>: <n> kB" of /proc/self/status, in bytes.
inline std::uint64_t status_bytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == name + ":") {
            std::uint64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
    return 0;
}

// Runs `work` in a forked child and answers how far its peak resident memory rose above the
// resident memory it began with; nothing when the child couldn't measure or didn't finish within
// two minutes (it is killed then).
inline std::optional<std::uint64_t> peak_growth(const std::function<void()>& work) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(fds[0]);
        std::uint64_t growth = ~std::uint64_t(0);
        {
            // "5" resets the high water mark to the memory resident now.
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const std::uint64_t before = status_bytes("VmRSS");
        try {
            work();
            const std::uint64_t peak = status_bytes("VmHWM");
            growth = peak > before ? peak - before : 0;
        } catch (...) {
            // an escaped exception is no measure
        }
        const ssize_t n = ::write(fds[1], &growth, sizeof growth);
        ::_exit(n == sizeof growth ? 0 : 1);
    }
    ::close(fds[1]);
    std::uint64_t growth = 0;
    pollfd p{fds[0], POLLIN, 0};
    const ssize_t n =
        ::poll(&p, 1, 120000) == 1 ? ::read(fds[0], &growth, sizeof growth) : ssize_t(-1);
    if (n != sizeof growth)
        ::kill(child, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (n != sizeof growth || growth == ~std::uint64_t(0) || !WIFEXITED(status))
        return std::nullopt;
    return growth;
}

} // namespace tw::testing
