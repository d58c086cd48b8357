// The desktop-lock watcher: when the person's desktop session locks or the computer wakes from
// sleep, the data key is forgotten, so the next click in any page asks for the password again.
// With the office network in use, a desktop lock ends only this computer's sign-ins.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw::web {
struct Application;
}

namespace tw::winlock {

// A poll later than the interval plus this means the computer slept in between.
constexpr std::chrono::seconds LATE{30};
extern const std::string WINDOWS_LOCKED; // "Windows was locked"
extern const std::string ASLEEP;         // "the computer was asleep"
// The watcher thread's name: "payroll-windows-lock" does not fit the 15 bytes Linux keeps, and
// cut there it would lose the word that says what the thread is for.
inline constexpr const char* THREAD_NAME = "payroll-winlock";

// Whether the desktop session is locked now.
bool desktop_locked();

// One poll at a time, from one thread only: it remembers the previous poll's time and answer.
class Watcher {
public:
    using LockFn = std::function<void(const std::string& reason)>;
    using Probe = std::function<bool()>;
    using Clock = std::function<double()>;

    // Wall-clock seconds since the epoch.
    static double wall_clock();

    explicit Watcher(LockFn lock, Probe probe = desktop_locked, Clock clock = wall_clock,
                     std::chrono::duration<double> every = std::chrono::seconds(2));
    // One poll: the reason of the lock it started, or nothing.
    std::optional<std::string> check();

    LockFn lock;
    Probe probe;
    Clock clock;
    std::chrono::duration<double> every;
    double last; // the previous poll's clock reading
    bool was_locked = false;
};

// Locks for the reason outside any request; true when the data was unlocked (now locked, or only
// this computer's sign-ins ended), false when no data key was in memory.
bool lock_now(web::Application& app, const std::string& why = "");

// Starts the watcher thread; nothing (and no thread) in test mode.
std::shared_ptr<Watcher> start(std::shared_ptr<web::Application> app,
                               std::chrono::duration<double> every = std::chrono::seconds(2));

} // namespace tw::winlock
