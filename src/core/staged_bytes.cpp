#include "core/staged_bytes.hpp"

#include <mutex>
#include <vector>

#include "core/errors.hpp"

namespace tw::staged_bytes {
namespace {

struct Kept {
    std::string id;
    std::uint64_t bytes;
    std::function<void()> give_up;
};

std::mutex lock;
std::vector<Kept> kept; // oldest first
std::uint64_t total = 0;
std::uint64_t bound = MAX_BYTES;

// Stops counting `id`; the lock is held.
void forget(const std::string& id) {
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->id == id) {
            total -= it->bytes;
            kept.erase(it);
            return;
        }
}

} // namespace

void fits(std::uint64_t bytes) {
    std::lock_guard g(lock);
    if (bytes > bound)
        throw UserError(TOO_LARGE);
}

void admit(const std::string& id, std::uint64_t bytes, std::function<void()> give_up) {
    std::vector<Kept> given_up;
    {
        std::lock_guard g(lock);
        if (bytes > bound)
            throw UserError(TOO_LARGE);
        forget(id);
        while (total + bytes > bound && !kept.empty()) {
            total -= kept.front().bytes;
            given_up.push_back(std::move(kept.front()));
            kept.erase(kept.begin());
        }
        kept.push_back({id, bytes, std::move(give_up)});
        total += bytes;
    }
    for (auto& k : given_up)
        if (k.give_up)
            k.give_up();
}

void release(const std::string& id) {
    std::lock_guard g(lock);
    forget(id);
}

std::uint64_t held() {
    std::lock_guard g(lock);
    return total;
}

void testing::set_bound(std::uint64_t bytes) {
    std::lock_guard g(lock);
    bound = bytes == 0 ? MAX_BYTES : bytes;
}

} // namespace tw::staged_bytes
