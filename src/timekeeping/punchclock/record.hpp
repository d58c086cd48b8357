// Recording a punch: the PIN's tag is looked up in clock.json, the punch is sealed and appended
// to punches.log, and the person's last punch is kept in state.json. Works while the program is
// locked: it never touches the database or the data key.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw::punchclock {

using json = nlohmann::ordered_json;

inline constexpr int MAX_FAILS = 5;    // wrong PINs from one address within the window
inline constexpr int FAIL_WAIT = 60;   // seconds, from the window's first wrong PIN
inline constexpr int ALL_FAILS = 30;   // wrong PINs from all addresses together within...
inline constexpr int ALL_WAIT = 600;   // ...these seconds lock the clock: while it is locked...
inline constexpr int LOCKED_FAILS = 2; // ...an address gets this many wrong PINs a window
// The lock slows guessing from many addresses; it never refuses a right PIN by itself, since
// anyone may renew it and the clock would be shut for everybody.

// What a punch answers: the short name, the kind, the time text and the sentence.
struct PunchResult {
    std::string name, kind, at, message;
};

// A failure after the checks that is none of the user's doing; `recorded` when the punch's line
// was already on disk, so the page can say so and nothing more.
class ClockFailure : public std::runtime_error {
public:
    ClockFailure(const std::string& what, bool recorded_, std::string at_)
        : std::runtime_error(what), recorded(recorded_), at(std::move(at_)) {}
    bool recorded;
    std::string at; // the punch's time text when recorded
};

// The wrong-PIN counts, in memory only: per address and for the whole clock. Checking and
// counting are one step under one mutex, so attempts at once never slip past the limit.
class FailTable {
public:
    // Whole seconds the address must still wait (0: none). May drop expired counts.
    int throttled(const std::string& addr, double now);
    // The check and, when it passes, the attempt counted as wrong until release(): the wait, or 0.
    int reserve(const std::string& addr, double now);
    // A right PIN: the address's count is cleared and its attempt taken back from the total.
    void release(const std::string& addr);
    // Every count forgotten.
    void clear();
    // Wrong PINs since the program started (never the PINs), for the administration page.
    long wrong_pins();
    // What the office's page shows of the counts.
    struct Status {
        long wrong = 0;     // since the program started, or since the last clear()
        int recent = 0;     // within the whole clock's window
        int locked_for = 0; // seconds the lock still holds (0: not locked)
        int waiting = 0;    // addresses that must wait now
    };
    Status status(double now);

private:
    struct Window {
        int count = 0;
        double first = 0;
    };
    int wait_locked(const std::string& addr, double now);
    std::mutex mutex_;
    std::map<std::string, Window> by_addr_;
    Window all_;
    long wrong_ = 0;
};

FailTable& fail_table();
// The counts now, on the throttle's clock.
FailTable::Status fail_status();

// Whether this browser may punch, and the name the office gave it as a clock device.
bool device_ok(const json& cfg, const std::string& cookie);
std::string device_name(const json& cfg, const std::string& cookie);

// "8:05 AM" and "Tue 8:05 AM" of a punch time text; "" when it doesn't read.
std::string time_text(const std::string& at);
std::string day_time_text(const std::string& at);
// The real moment of a punch time text (YYYY-MM-DDTHH:MM:SS+HH:MM), or nothing.
std::optional<std::chrono::sys_seconds> punch_moment(const std::string& at);
// The moment in the zone as a punch time text, to the second, truncated.
std::string zone_time_text(std::chrono::system_clock::time_point t, const std::string& zone);

// Records one punch; refusals are ClockError, other failures ClockFailure.
PunchResult punch(const std::string& db_path, const std::string& pin, const std::string& kind,
                  const std::string& addr = "", const std::string& cookie = "",
                  std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

namespace testing {
// The throttle's clock in seconds (default: a steady clock, so setting the computer's clock back
// never lengthens a wait); nullptr restores it.
void set_throttle_clock(std::function<double()> clock);
// Called at each step of recording ("looked-up", "sealed", "appended", "state"); a throw there
// is a failure.
void set_record_step(std::function<void(const std::string&)> step);
} // namespace testing

} // namespace tw::punchclock
