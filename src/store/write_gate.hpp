// The writers of one database file in this process, served in the order they came. SQLite's own
// busy wait retries with ever longer sleeps, so under many writers a newcomer keeps winning the
// lock over one that has waited long; here each writer takes a ticket and passes in turn, and
// SQLite's wait is left to bound waits on other programs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tw::db {

class WriteGate {
public:
    // Waits for this writer's turn, at most `wait`; throws the busy DatabaseError when the wait
    // runs out. Answers false without waiting when this thread already holds the gate through
    // another connection: that turn could never come, so the caller goes on to SQLite's own
    // (bounded) wait for the lock.
    bool enter(std::chrono::milliseconds wait);
    // Hands the turn to the next writer still waiting.
    void leave() noexcept;
    // How many writers wait for their turn (for tests).
    std::size_t waiting();

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;       // the ticket whose turn it is (held while held_)
    std::set<std::uint64_t> gave_up_; // tickets whose writers stopped waiting
    bool held_ = false;
    std::thread::id holder_;
};

// The gate of the file at `path`, shared by every connection of this process to that file (the
// same file under another name included); none for an in-memory or temporary database.
std::shared_ptr<WriteGate> gate_for(const std::string& path);

} // namespace tw::db
