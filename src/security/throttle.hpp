// Wrong-password throttling: after five wrong tries in a row the next try waits, the wait
// doubling from 30 seconds to 15 minutes; counted per client computer, in memory only.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace tw::security {

// What one throttled try came to.
struct Attempt {
    enum class Outcome { Right, Wrong, Waiting };
    Outcome outcome = Outcome::Wrong;
    std::chrono::seconds wait{0}; // still to wait, when Waiting (never checked then)

    bool right() const { return outcome == Outcome::Right; }
    bool wrong() const { return outcome == Outcome::Wrong; }
    bool waiting() const { return outcome == Outcome::Waiting; }
};

class Limiter {
public:
    static constexpr int FREE = 5;
    static constexpr int BASE = 30;
    static constexpr int MAX = 900;

    // Whole seconds the caller must still wait; none lets a try go ahead.
    std::chrono::seconds wait() const;
    // Records one wrong try and sets the wait it earns.
    void fail();
    // Records a success: the count and the wait start over.
    void ok();
    // One step for callers that must not let parallel tries slip past the count: answers the
    // wait when one is due, else runs `check` and records its verdict.
    // Tries that arrive together are checked one after another.
    template <class Check> Attempt attempt(Check check) {
        std::lock_guard attempt_lock(attempt_mutex_);
        if (auto w = wait(); w > std::chrono::seconds::zero())
            return {Attempt::Outcome::Waiting, w};
        if (check()) {
            ok();
            return {Attempt::Outcome::Right, {}};
        }
        fail();
        return {Attempt::Outcome::Wrong, {}};
    }
    int failures() const;
    double until() const;
    void set_until(double value);

private:
    mutable std::mutex mutex_;
    std::mutex attempt_mutex_;
    int failures_ = 0;
    double until_ = 0.0;
};

// The wall clock in seconds since 1970 (replaceable in tests).
double now();
namespace testing {
// Makes now() answer `seconds` (a negative value gives the real clock back).
void set_clock(double seconds);
} // namespace testing

} // namespace tw::security
