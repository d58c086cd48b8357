#include "web/restore_gate.hpp"

#include "core/log.hpp"
#include "web/application.hpp"
#include "web/frame_hooks.hpp"
#include "web/request.hpp"
#include "web/templates.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tw::web {
namespace restore_gate {

namespace {

std::atomic<std::int64_t> wait_ms{0};
std::atomic<std::int64_t> drain_ms{0};

std::chrono::milliseconds chosen(const std::atomic<std::int64_t>& set,
                                 std::chrono::milliseconds standard) {
    const std::int64_t ms = set.load();
    return ms > 0 ? std::chrono::milliseconds(ms) : standard;
}

// One for the whole process: the office listener's requests, the pages and the background work
// all share the one database file.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int readers = 0;         // shared holds, every thread's counted once per thread
    int writers_waiting = 0; // restores waiting for their turn or for the readers to end
    bool alone = false;      // a restore holds the gate
    std::thread::id restorer;
};

Gate& gate() {
    static Gate* g = new Gate; // outlives every request thread still winding down at exit
    return *g;
}

// How many shared holds this thread has; the gate counts a thread once, however deep.
thread_local int depth = 0;

} // namespace

Shared::Shared() : Shared(chosen(wait_ms, WAIT)) {}

Shared::Shared(std::chrono::milliseconds wait) {
    if (depth > 0) {
        ++depth;
        return;
    }
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    // The restore's own thread works through modules that may take the shared side too.
    if (g.alone && g.restorer == std::this_thread::get_id()) {
        ++depth;
        return;
    }
    // A waiting restore goes first, or a steady flow of requests would keep it out for good.
    const bool mine =
        g.changed.wait_for(lock, wait, [&] { return !g.alone && g.writers_waiting == 0; });
    if (!mine)
        throw RestoreRunning(RUNNING);
    ++g.readers;
    ++depth;
}

Shared::~Shared() {
    if (--depth > 0)
        return;
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        if (g.alone && g.restorer == std::this_thread::get_id())
            return; // a pass-through hold of the restore's own thread counted nothing
        --g.readers;
    }
    g.changed.notify_all();
}

void exclusive(const std::function<void()>& work) {
    Gate& g = gate();
    const int own = depth; // the restore page's request holds the shared side itself
    std::unique_lock lock(g.mutex);
    if (g.alone && g.restorer == std::this_thread::get_id())
        throw std::logic_error("A restore does not start another one.");
    if (own > 0) {
        --g.readers;
        g.changed.notify_all();
    }
    // Whatever ends the wait or the work, this thread's request gets its hold back, before the
    // next restore can take the gate (the gate's mutex is held while it is given back).
    auto take_back = [&] {
        if (own > 0)
            ++g.readers;
        depth = own;
    };
    depth = 0;
    ++g.writers_waiting;
    const bool turn = g.changed.wait_for(lock, chosen(wait_ms, WAIT), [&] { return !g.alone; });
    if (!turn) {
        --g.writers_waiting;
        // The request that asked gave its hold up; it takes it back only once the running
        // restore is over, as any request would, so it never goes on beside that restore.
        if (own > 0)
            g.changed.wait(lock, [&] { return !g.alone; });
        take_back();
        lock.unlock();
        g.changed.notify_all();
        throw RestoreRunning(RUNNING);
    }
    g.alone = true;
    g.restorer = std::this_thread::get_id();
    --g.writers_waiting;
    const bool drained =
        g.changed.wait_for(lock, chosen(drain_ms, DRAIN), [&] { return g.readers == 0; });
    auto open_again = [&] {
        g.alone = false;
        g.restorer = {};
        take_back();
    };
    if (!drained) {
        open_again();
        lock.unlock();
        g.changed.notify_all();
        tw::log_line(" A restore waited for the work under way past its bound and did not start.");
        throw backup::BackupError(backup::BUSY_RESTORE);
    }
    lock.unlock();
    try {
        work();
    } catch (...) {
        lock.lock();
        open_again();
        lock.unlock();
        g.changed.notify_all();
        throw;
    }
    lock.lock();
    open_again();
    lock.unlock();
    g.changed.notify_all();
}

Response running_answer(Request& rq) {
    tw::log_line("A restore held the data past the wait: " + rq.method + " " + rq.path);
    return try_again_answer(rq, RUNNING, "Restoring", "A restore is running", 60);
}

namespace testing {
void waits(std::chrono::milliseconds wait, std::chrono::milliseconds drain) {
    wait_ms = wait.count();
    drain_ms = drain.count();
}
int shared_holders() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.readers;
}
bool held_alone() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.alone;
}
} // namespace testing

} // namespace restore_gate

backup::Source upload_source(const FileUpload& upload) {
    if (upload.spool)
        return backup::Source::of_file(upload.spool->path());
    return backup::Source(upload.content);
}

backup::Restored
run_restore(Application& app, const backup::Source& backup, std::optional<std::string> passphrase,
            std::optional<std::string> password, std::optional<std::string> recovery,
            const std::function<void()>& first, const std::function<void()>& then) {
    return backup::restore(app.db_path(), backup, std::move(passphrase), std::move(password),
                           std::move(recovery), [&](const std::function<void()>& work) {
                               restore_gate::exclusive([&] {
                                   if (first)
                                       first();
                                   work();
                                   if (then)
                                       then();
                               });
                           });
}

} // namespace tw::web
