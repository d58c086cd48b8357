/*
 * Answers the time from one atomic word that packs a mode with a count of microseconds, and turns
 * calendar readings into moments. now() loads the word once and decodes it, and the other readings
 * of the present go through it. The functions in testing write the word: text passes through parse
 * and moment_of, then set or set_moving stores the result. Scope saves the word when built and
 * puts it back when destroyed, so nested scopes must end in reverse order.
 */
#include "core/clock.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw::clock {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::system_clock;

// The whole clock in one word, so a reader never sees half of a change: the low two bits say
// which clock runs, the rest is microseconds (the moment a still clock shows, or how far a
// moving one is set from the computer's).
enum Mode : long long { REAL = 0, STILL = 1, MOVING = 2 };
std::atomic<long long> state{REAL};

// Multiplying by 4 leaves the low two bits to the mode, for negative counts too: -5 microseconds
// MOVING packs to -18, whose low bits are 2, and (-18 - 2) / 4 is -5 again.
long long pack(Mode mode, long long micros) {
    return micros * 4 + mode;
}

long long micros_of(time_point t) {
    return duration_cast<microseconds>(t.time_since_epoch()).count();
}

} // namespace

time_point now() {
    const long long s = state.load(std::memory_order_acquire);
    const long long mode = s & 3;
    if (mode == REAL)
        return system_clock::now();
    const microseconds value((s - mode) / 4);
    if (mode == STILL)
        return time_point(duration_cast<system_clock::duration>(value));
    return system_clock::now() + duration_cast<system_clock::duration>(value);
}

std::time_t seconds_now() {
    return system_clock::to_time_t(now());
}

double fractional_now() {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

std::optional<std::time_t> moment_of(int year, int month, int day, int hour, int minute, int second,
                                     bool utc) {
    // The ranges are tested on the plain ints first, because chrono's month and day hold a small
    // unsigned value that a large or negative number would not survive.
    if (month < 1 || month > 12 || day < 1 || day > 31 ||
        !std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                     std::chrono::day{unsigned(day)}}
             .ok())
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Leaves it to mktime to work out whether daylight saving time holds at that moment.
    tm.tm_isdst = -1;
    const std::time_t t = utc ? timegm(&tm) : std::mktime(&tm);
    if (t == std::time_t(-1))
        return std::nullopt;
    return t;
}

namespace testing {

void set(time_point at) {
    state.store(pack(STILL, micros_of(at)), std::memory_order_release);
}

void set_moving(time_point from) {
    // Stores the distance, not the start, so now() can add it to the running system clock; a start
    // in the past gives a negative one.
    state.store(pack(MOVING, micros_of(from) - micros_of(system_clock::now())),
                std::memory_order_release);
}

void reset() {
    state.store(REAL, std::memory_order_release);
}

std::optional<time_point> parse(std::string_view text) {
    std::size_t at = 0;
    const auto number = [&](std::size_t n, int& out) {
        if (at + n > text.size())
            return false;
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            out = out * 10 + (text[i] - '0');
        }
        at += n;
        return true;
    };
    const auto mark = [&](char c) {
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!number(4, y) || !mark('-') || !number(2, mo) || !mark('-') || !number(2, d))
        return std::nullopt;
    if (!mark('T') && !mark(' '))
        return std::nullopt;
    if (!number(2, h) || !mark(':') || !number(2, mi))
        return std::nullopt;
    // The seconds may be left out and then stay 0, but a colon here must be followed by two
    // digits.
    if (mark(':') && !number(2, s))
        return std::nullopt;
    const bool utc = mark('Z');
    if (at != text.size() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const auto t = moment_of(y, mo, d, h, mi, s, utc);
    if (!t)
        return std::nullopt;
    return system_clock::from_time_t(*t);
}

Scope::Scope(time_point at, bool moving) : before_(state.load(std::memory_order_acquire)) {
    if (moving)
        set_moving(at);
    else
        set(at);
}

Scope::Scope(std::string_view at, bool moving) : before_(state.load(std::memory_order_acquire)) {
    const auto t = parse(at);
    // A throw here leaves the clock as it was: nothing has been stored yet, and the destructor
    // doesn't run for an object whose constructor threw.
    if (!t)
        throw std::invalid_argument("not a moment YYYY-MM-DDTHH:MM:SS: " + std::string(at));
    if (moving)
        set_moving(*t);
    else
        set(*t);
}

Scope::~Scope() {
    state.store(before_, std::memory_order_release);
}

bool set_from_environment() {
    const char* v = std::getenv(ENV_NAME);
    if (!v || !*v)
        return false;
    const auto t = parse(v);
    if (!t)
        throw std::invalid_argument(std::string(ENV_NAME) +
                                    " is not a moment YYYY-MM-DDTHH:MM:SS: " + v);
    set_moving(*t);
    return true;
}

} // namespace testing

} // namespace tw::clock
