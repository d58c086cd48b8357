#include "store/write_gate.hpp"

#include "store/db.hpp"

#include <sys/stat.h>

#include <map>
#include <utility>

namespace tw::db {

bool WriteGate::enter(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(mutex_);
    if (held_ && holder_ == std::this_thread::get_id())
        return false;
    const std::uint64_t ticket = next_ticket_++;
    const bool mine =
        turn_.wait_until(lock, deadline, [&] { return !held_ && serving_ == ticket; });
    if (!mine) {
        gave_up_.insert(ticket); // skipped when its turn comes
        throw DatabaseError(BUSY_MESSAGE, SQLITE_BUSY);
    }
    held_ = true;
    holder_ = std::this_thread::get_id();
    return true;
}

void WriteGate::leave() noexcept {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        holder_ = {};
        ++serving_;
        while (gave_up_.erase(serving_) > 0)
            ++serving_;
    }
    turn_.notify_all();
}

std::size_t WriteGate::waiting() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(next_ticket_ - serving_ - (held_ ? 1 : 0)) - gave_up_.size();
}

std::shared_ptr<WriteGate> gate_for(const std::string& path) {
    if (path.empty() || path == ":memory:")
        return nullptr;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return nullptr;
    // Keyed by the file itself, as SQLite's locks are: a file put in the place of another gets
    // its own gate, and an entry nobody uses any more is dropped when the next one is made.
    static std::mutex mutex;
    static auto* gates = new // outlives every connection closed at exit
        std::map<std::pair<dev_t, ino_t>, std::weak_ptr<WriteGate>>;
    std::lock_guard lock(mutex);
    for (auto it = gates->begin(); it != gates->end();)
        it = it->second.expired() ? gates->erase(it) : std::next(it);
    auto& slot = (*gates)[{st.st_dev, st.st_ino}];
    auto gate = slot.lock();
    if (!gate) {
        gate = std::make_shared<WriteGate>();
        slot = gate;
    }
    return gate;
}

} // namespace tw::db
