/*
 * Keeps one program-wide table of the companies being exported, guarded by a mutex, and hands out
 * a move-only token for each entry. Taking a token adds the entry; its destructor removes it and
 * wakes the waiters, so a caller must hold the token until its export is recorded. A taker that
 * finds a send gives up at once, and one that finds a download waits.
 */
#include "output/acctsend/slot.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace tw::acctsend {

namespace {

// The companies whose accountant's files are being made now, by database and company.
struct Slots {
    std::mutex mutex;
    std::condition_variable freed;
    std::map<std::string, ExportSlot::Kind> held;
};
Slots& slots() {
    static Slots s;
    return s;
}

// How long a send or a download waits for a download of the same company to finish.
constexpr std::chrono::seconds DOWNLOAD_WAIT{30};

} // namespace

std::optional<ExportSlot> ExportSlot::take(const std::string& db_path, std::int64_t company_id,
                                           Kind kind) {
    std::string key = db_path + "\n" + std::to_string(company_id);
    Slots& s = slots();
    std::unique_lock lock(s.mutex);
    const auto deadline = std::chrono::steady_clock::now() + DOWNLOAD_WAIT;
    for (;;) {
        const auto it = s.held.find(key);
        if (it == s.held.end())
            break;
        if (it->second == Kind::send)
            return std::nullopt;
        // The deadline is fixed before the loop, so wake-ups for other companies don't lengthen
        // the wait. A slot freed just at the timeout is still taken.
        if (s.freed.wait_until(lock, deadline) == std::cv_status::timeout && s.held.count(key) != 0)
            return std::nullopt;
    }
    s.held.emplace(key, kind);
    return ExportSlot(std::move(key));
}

bool ExportSlot::sending(const std::string& db_path, std::int64_t company_id) {
    Slots& s = slots();
    std::lock_guard lock(s.mutex);
    const auto it = s.held.find(db_path + "\n" + std::to_string(company_id));
    return it != s.held.end() && it->second == Kind::send;
}

ExportSlot::ExportSlot(ExportSlot&& other) noexcept : key_(std::move(other.key_)) {
    // A moved-from string may keep its text; cleared, it stops the old object's destructor from
    // freeing the new holder's slot.
    other.key_.clear();
}

ExportSlot::~ExportSlot() {
    if (key_.empty())
        return;
    Slots& s = slots();
    {
        std::lock_guard lock(s.mutex);
        s.held.erase(key_);
    }
    s.freed.notify_all();
}

} // namespace tw::acctsend
