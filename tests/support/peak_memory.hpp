// The most memory a piece of work adds: resident memory measured in a child process (the
// child's high water mark is reset, the work runs, and the mark's rise over where it began is the
// answer), or the live heap, counted at every allocation.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_LIVE_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TW_LIVE_HEAP_FROM_SANITIZER 1
#endif
#ifdef TW_LIVE_HEAP_FROM_SANITIZER
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>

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

// Runs `work` in a forked child (what it does is lost with the child) and answers how far its
// peak resident memory rose above the resident memory it began with, the free memory the
// allocator keeps given back first; nothing when the child couldn't measure or didn't finish within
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
#ifndef TW_LIVE_HEAP_FROM_SANITIZER
        ::malloc_trim(0); // free memory kept from before would hide what the work takes
#endif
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

// How far resident memory rose above where it began while `work` ran in this process, so what
// the work did (a flash, an answer, a row) stays for the test to read: the allocator first gives
// back the free memory it keeps, which the work could otherwise reuse unseen, and the high water
// mark is reset to the memory resident then. Nothing when it couldn't measure or `work` threw.
inline std::optional<std::uint64_t> resident_growth_here(const std::function<void()>& work) {
#ifndef TW_LIVE_HEAP_FROM_SANITIZER
    ::malloc_trim(0);
#endif
    {
        // "5" resets the high water mark to the memory resident now.
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush))
            return std::nullopt;
    }
    const std::uint64_t before = status_bytes("VmRSS");
    try {
        work();
    } catch (...) {
        return std::nullopt; // an escaped exception is no measure
    }
    const std::uint64_t peak = status_bytes("VmHWM");
    return peak > before ? peak - before : 0;
}

// The heap live now: the sanitizer's own count in the test build (memory it keeps aside after a
// free is not live), the allocator's elsewhere.
inline std::size_t live_heap_bytes() {
#ifdef TW_LIVE_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

#ifdef TW_LIVE_HEAP_FROM_SANITIZER
namespace heap_peak {
inline std::atomic<bool> watching{false};
inline std::atomic<std::size_t> most{0};
inline void on_malloc(const volatile void*, std::size_t) {
    if (!watching.load(std::memory_order_relaxed))
        return;
    const std::size_t now = __sanitizer_get_current_allocated_bytes();
    std::size_t seen = most.load(std::memory_order_relaxed);
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
}
inline void on_free(const volatile void*) {}
} // namespace heap_peak
#endif

// How far the live heap rose above where it was while `work` ran, counted at every allocation
// under the sanitizer, whose quarantine of freed memory makes resident memory no measure of what
// a piece of work holds; elsewhere resident_growth_here's rise. Both run `work` in this process,
// so a test reads what it did afterwards in either build. Nothing when it couldn't measure.
inline std::optional<std::uint64_t> peak_heap_growth(const std::function<void()>& work) {
#ifdef TW_LIVE_HEAP_FROM_SANITIZER
    static const bool hooked =
        __sanitizer_install_malloc_and_free_hooks(heap_peak::on_malloc, heap_peak::on_free) != 0;
    if (!hooked)
        return std::nullopt;
    const std::size_t before = live_heap_bytes();
    heap_peak::most = before;
    heap_peak::watching = true;
    try {
        work();
    } catch (...) {
        heap_peak::watching = false;
        return std::nullopt;
    }
    heap_peak::watching = false;
    return std::uint64_t(std::max(heap_peak::most.load(), before) - before);
#else
    return resident_growth_here(work);
#endif
}

} // namespace tw::testing
