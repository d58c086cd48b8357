/*
 * Guards one flag with a mutex and wakes waiting threads through a condition variable; waits test
 * the flag itself, so a wake-up without a set event doesn't end them.
 */
#include "core/event.hpp"

namespace tw {

void Event::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void Event::clear() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void Event::wait() const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
}

bool Event::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return set_; });
}

} // namespace tw
