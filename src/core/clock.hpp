// The program's one wall clock: every "now" and "today" reads it, so a test can stand the whole
// program on any day. Monotonic clocks (timeouts, durations) stay steady_clock.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>

namespace tw::clock {

using time_point = std::chrono::system_clock::time_point;

// Now: the computer's clock unless a test set another.
time_point now();
// Now in whole seconds since 1970 (what std::time answers).
std::time_t seconds_now();
// Now in seconds since 1970 with their fraction.
double fractional_now();

// The moment a calendar reading names, read in UTC or in the computer's own zone; none for a day
// that doesn't exist (February 30 is no day, not March 2) or one the C library can't place.
std::optional<std::time_t> moment_of(int year, int month, int day, int hour, int minute, int second,
                                     bool utc);

namespace testing {

// The clock stands still at `at`.
void set(time_point at);
// The clock starts at `from` and runs on with the real time from here (sessions and timeouts of
// a running program still pass).
void set_moving(time_point from);
// The computer's clock again.
void reset();

// A moment written "YYYY-MM-DDTHH:MM[:SS]" (a blank for the "T" too) in the computer's own time
// zone, or with a trailing "Z" in UTC; nothing for any other text.
std::optional<time_point> parse(std::string_view text);

// Sets the clock for as long as it lives and puts the one before it back after.
class Scope {
public:
    // Stands still at `at`, or runs on from it with `moving`.
    explicit Scope(time_point at, bool moving = false);
    // The same for a moment written as parse() reads it; other text throws std::invalid_argument.
    explicit Scope(std::string_view at, bool moving = false);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    long long before_;
};

// The environment variable a test build and the test programs start their clock from.
inline constexpr const char* ENV_NAME = "TW_TEST_CLOCK";
// Sets a moving clock from the variable when it holds a moment; answers whether it did. Text it
// can't read is an std::invalid_argument, so a mistyped date never runs the tests on today.
bool set_from_environment();

} // namespace testing

} // namespace tw::clock
