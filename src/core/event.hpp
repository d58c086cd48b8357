// A one-shot event shared between threads: once set, every wait returns at once until cleared.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tw {

class Event {
public:
    // Marks the event set and wakes every waiter.
    void set();
    // Returns the event to unset.
    void clear();
    // Whether the event is set.
    bool is_set() const;
    // Blocks until the event is set.
    void wait() const;
    // Blocks until the event is set or the timeout passes; answers whether it is set.
    bool wait_for(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool set_ = false;
};

} // namespace tw
