/*
 * Counts wrong tries and turns them into a growing wait, with one mutex guarding the count and the
 * end time in each Limiter. The end time is a point on the clock that now() reads, so a test that
 * fixes that clock moves the waits too.
 */
#include "security/throttle.hpp"

#include <atomic>
#include <chrono>

#include "core/clock.hpp"

namespace tw::security {

namespace {
std::atomic<double> fixed_clock{-1.0};
}

double now() {
    double fixed = fixed_clock.load();
    if (fixed >= 0)
        return fixed;
    return tw::clock::fractional_now();
}

void testing::set_clock(double seconds) {
    fixed_clock.store(seconds);
}

std::chrono::seconds Limiter::wait() const {
    std::lock_guard lock(mutex_);
    double remaining = until_ - now();
    // Adding 0.999 before truncating rounds a part second up: 29.2 left gives 30.
    long result = static_cast<long>(remaining + 0.999);
    return std::chrono::seconds(result > 0 ? result : 0);
}

void Limiter::fail() {
    std::lock_guard lock(mutex_);
    failures_ += 1;
    if (failures_ >= FREE) {
        int exponent = failures_ - FREE;
        // The fifth failure gives 30 seconds, the ninth 480; from the tenth the cap applies
        // without shifting, so a long run of failures can't overflow the shift.
        double wait = exponent >= 5 ? MAX : std::min<double>(MAX, BASE * double(1 << exponent));
        until_ = now() + wait;
    }
}

void Limiter::ok() {
    std::lock_guard lock(mutex_);
    failures_ = 0;
    until_ = 0.0;
}

int Limiter::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

double Limiter::until() const {
    std::lock_guard lock(mutex_);
    return until_;
}

void Limiter::set_until(double value) {
    std::lock_guard lock(mutex_);
    until_ = value;
}

} // namespace tw::security
