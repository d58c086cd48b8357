#include "core/staged_bytes.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/errors.hpp"

namespace tw::staged_bytes {
namespace {

struct Kept {
    std::string id;
    std::uint64_t bytes;
    std::function<void()> give_up;
    bool in_memory = false;
};

std::mutex lock;
std::vector<Kept> kept; // oldest first
std::uint64_t total = 0, in_memory_total = 0;
std::uint64_t bound = MAX_BYTES, memory_bound = MEMORY_BYTES;

// Stops counting `id`; the lock is held.
void forget(const std::string& id) {
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->id == id) {
            total -= it->bytes;
            if (it->in_memory)
                in_memory_total -= it->bytes;
            kept.erase(it);
            return;
        }
}

// Counts `bytes` under `id`, giving up the oldest kept (those in memory first while the memory
// bound is passed) until both bounds hold.
void count(const std::string& id, std::uint64_t bytes, std::function<void()> give_up,
           bool in_memory) {
    std::vector<Kept> given_up;
    {
        std::lock_guard g(lock);
        if (bytes > bound)
            throw UserError(TOO_LARGE);
        if (in_memory && bytes > memory_bound)
            throw UserError(TOO_LARGE_TO_HOLD);
        forget(id);
        auto give = [&](std::vector<Kept>::iterator it) {
            total -= it->bytes;
            if (it->in_memory)
                in_memory_total -= it->bytes;
            given_up.push_back(std::move(*it));
            kept.erase(it);
        };
        while (in_memory && in_memory_total + bytes > memory_bound) {
            const auto oldest =
                std::find_if(kept.begin(), kept.end(), [](const Kept& k) { return k.in_memory; });
            if (oldest == kept.end())
                break;
            give(oldest);
        }
        while (total + bytes > bound && !kept.empty())
            give(kept.begin());
        kept.push_back({id, bytes, std::move(give_up), in_memory});
        total += bytes;
        if (in_memory)
            in_memory_total += bytes;
    }
    for (auto& k : given_up)
        if (k.give_up)
            k.give_up();
}

} // namespace

void fits(std::uint64_t bytes) {
    std::lock_guard g(lock);
    if (bytes > bound)
        throw UserError(TOO_LARGE);
}

void admit(const std::string& id, std::uint64_t bytes, std::function<void()> give_up) {
    count(id, bytes, std::move(give_up), false);
}

void admit_in_memory(const std::string& id, std::uint64_t bytes, std::function<void()> give_up) {
    count(id, bytes, std::move(give_up), true);
}

void release(const std::string& id) {
    std::lock_guard g(lock);
    forget(id);
}

std::uint64_t held() {
    std::lock_guard g(lock);
    return total;
}

std::uint64_t held_in_memory() {
    std::lock_guard g(lock);
    return in_memory_total;
}

void testing::set_bound(std::uint64_t bytes) {
    std::lock_guard g(lock);
    bound = bytes == 0 ? MAX_BYTES : bytes;
}

void testing::set_memory_bound(std::uint64_t bytes) {
    std::lock_guard g(lock);
    memory_bound = bytes == 0 ? MEMORY_BYTES : bytes;
}

} // namespace tw::staged_bytes
