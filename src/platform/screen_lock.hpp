// Whether the person's desktop session is locked, as the login manager (logind) knows it: the
// LockedHint of this session, asked over D-Bus. Where there is no login manager to ask, the
// session never counts as locked.
#pragma once

#include <mutex>
#include <string>

struct _GVariant; // GLib's own type names, declared here to keep GLib out of this header
struct _GDBusConnection;

namespace tw::screen_lock {

// Whether this session's desktop is locked now; false when the login manager can't be asked.
bool desktop_locked();

// One connection to the bus on which the login manager is asked; made again after it drops.
class LoginBus {
public:
    // An empty address means the system bus.
    explicit LoginBus(std::string address = "");
    ~LoginBus();
    LoginBus(const LoginBus&) = delete;
    LoginBus& operator=(const LoginBus&) = delete;

    // The session's LockedHint; false when the bus or the login manager doesn't answer.
    bool locked();

private:
    std::mutex mutex_;
    std::string address_;
    _GDBusConnection* conn_ = nullptr;
};

// The LockedHint out of a Properties.Get reply ("(v)" holding a boolean); false for any other
// shape.
bool locked_hint(_GVariant* reply);

} // namespace tw::screen_lock
