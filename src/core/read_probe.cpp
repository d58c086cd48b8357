/*
 * Keeps the marked texts that readers report while a probe runs, in one list guarded by a mutex.
 * The flag is tested before the lock, so with no probe running a reader never waits here.
 */
#include "core/read_probe.hpp"

#include <atomic>
#include <mutex>

namespace tw::read_probe {
namespace {

std::atomic<bool> on{false};
std::mutex kept_mutex;
std::vector<Read> kept;

} // namespace

void note(std::string_view typed, const char* reader, bool sign) {
    if (!on.load(std::memory_order_relaxed) || typed.find(MARK) == std::string_view::npos)
        return;
    std::lock_guard lock(kept_mutex);
    kept.push_back({std::string(typed), reader, sign});
}

void start() {
    std::lock_guard lock(kept_mutex);
    kept.clear();
    on.store(true);
}

std::vector<Read> stop() {
    on.store(false);
    std::lock_guard lock(kept_mutex);
    return std::exchange(kept, {});
}

} // namespace tw::read_probe
