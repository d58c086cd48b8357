#include "core/memory_return.hpp"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tw::memory_return {

namespace {

using namespace std::chrono_literals;

// A request's memory is freed as its answer goes: the return waits for the burst to settle.
constexpr auto SETTLE = 100ms;

// The program's resident memory that no allocation holds, in bytes: what was freed and not
// given back (and what the program holds beside its heap, which stays much the same).
long resident_free() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long size = 0, pages = 0;
    const bool read = std::fscanf(f, "%ld %ld", &size, &pages) == 2;
    std::fclose(f);
    const struct mallinfo2 heap = ::mallinfo2();
    return read ? pages * ::sysconf(_SC_PAGESIZE) - long(heap.uordblks + heap.hblkhd) : 0;
}

class Returner {
public:
    ~Returner() {
        if (started_in_.load() != ::getpid()) {
            // Not this process's thread (or none): nothing to stop or wait for.
            (void)thread_.release();
            return;
        }
        {
            std::lock_guard hold(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_)
            thread_->join();
    }
    // `always`: give back whatever the program's size; else only when it grew since.
    void ask(bool always) {
        // A forked child has a copy of the thread's state but not the thread: its lock and
        // condition may be caught mid-use, so it gives memory back itself. The fork marks it,
        // so no request asks the system for its process id.
        if (in_child_.load(std::memory_order_relaxed)) {
            if (always)
                now();
            return;
        }
        bool idle = false;
        {
            std::lock_guard hold(mutex_);
            asked_ = true;
            always_ = always_ || always;
            if (!thread_) {
                ::pthread_atfork(nullptr, nullptr, [] { in_child_.store(true); });
                thread_ = std::make_unique<std::thread>([this] { run(); });
                started_in_ = ::getpid();
            }
            idle = idle_;
        }
        // While it settles the thread sees the ask when its wait ends: waking it for each
        // request of a stream would cost every answer a switch of threads.
        if (idle)
            wake_.notify_all();
    }

private:
    void run() {
        std::unique_lock hold(mutex_);
        while (!stop_) {
            idle_ = true;
            wake_.wait(hold, [&] { return asked_ || stop_; });
            idle_ = false;
            // Later asks while it settles are the same return; a steady stream of them waits
            // no more than a second.
            for (int round = 0; round < 10 && asked_ && !stop_; ++round) {
                asked_ = false;
                wake_.wait_for(hold, SETTLE, [&] { return stop_; });
            }
            asked_ = false;
            if (stop_)
                break;
            const bool always = std::exchange(always_, false);
            hold.unlock();
            const long free = resident_free();
            if (always || free > free_after_return_ + FREED) {
                now();
                free_after_return_ = resident_free();
            } else if (free < free_after_return_) {
                free_after_return_ = free; // what was freed since counts from the least
            }
            hold.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool always_ = false;
    bool stop_ = false;
    bool idle_ = false; // the thread waits for an ask (not settling, nor giving back)
    // The resident memory no allocation held after memory last went back (the thread's own).
    long free_after_return_ = 0;
    std::unique_ptr<std::thread> thread_;
    std::atomic<pid_t> started_in_{0};
    static inline std::atomic<bool> in_child_{false}; // a fork's child, without the thread
};

Returner& returner() {
    static Returner r;
    return r;
}

} // namespace

void bound_arenas() {
    ::mallopt(M_ARENA_MAX, ARENAS);
}

void soon() {
    returner().ask(true);
}

void after_request() {
    returner().ask(false);
}

void now() {
    ::malloc_trim(0);
}

} // namespace tw::memory_return
