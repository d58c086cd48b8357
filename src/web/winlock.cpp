#include "web/winlock.hpp"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "platform/screen_lock.hpp"
#include "web/application.hpp"
#include "web/network_state.hpp"
#include "web/security.hpp"

namespace tw::winlock {

const std::string WINDOWS_LOCKED = "Windows was locked";
const std::string ASLEEP = "the computer was asleep";

bool desktop_locked() {
    return screen_lock::desktop_locked();
}

double Watcher::wall_clock() {
    return tw::clock::fractional_now();
}

Watcher::Watcher(LockFn lock_fn, Probe probe_fn, Clock clock_fn,
                 std::chrono::duration<double> every_s)
    : lock(std::move(lock_fn)), probe(std::move(probe_fn)), clock(std::move(clock_fn)),
      every(every_s), last(clock()) {}

std::optional<std::string> Watcher::check() {
    const double t = clock();
    // The wall clock runs on during sleep while this thread doesn't: a late poll means a wake.
    const bool slept = t - last > (every + LATE).count();
    last = t;
    bool locked = false;
    try {
        locked = probe();
    } catch (...) {
        // A probe that fails says nothing; sleep is still seen by the clock.
    }
    std::optional<std::string> reason;
    if (locked && !was_locked)
        reason = WINDOWS_LOCKED;
    else if (slept)
        reason = ASLEEP;
    was_locked = locked;
    if (reason)
        lock(*reason);
    return reason;
}

bool lock_now(web::Application& app, const std::string& why) {
    const std::string path = security::db_path(app);
    if (!security::is_unlocked(app))
        return false;
    if (why == WINDOWS_LOCKED && web::network_running(app) && security::end_local_sessions(app)) {
        security::log_line(" Windows was locked: the sign-ins on this computer ended; the office "
                           "network goes on.");
        return true;
    }
    auto st = security::state(app);
    if (app.services.forget)
        app.services.forget(path);
    st->renew_session_gen();
    {
        std::lock_guard l(st->lock);
        st->pending_recovery.clear();
        // Like every other lock: a sign-in that ended must not count as in use any more.
        st->active.clear();
    }
    app.kept_forms.clear();
    try {
        if (app.services.clear_staged_imports)
            app.services.clear_staged_imports();
    } catch (...) {
        tw::log_ignored("Clearing the staged imports on locking");
    }
    try {
        if (app.services.close_phone_photos)
            app.services.close_phone_photos();
    } catch (...) {
        tw::log_ignored("Closing the phone photo sessions on locking");
    }
    security::log_line(" Tallyworth locked because " + why + ". Sign in again to continue.");
    return true;
}

std::shared_ptr<Watcher> start(std::shared_ptr<web::Application> app,
                               std::chrono::duration<double> every) {
    if (app->config.testing)
        return nullptr;
    web::Application* target = app.get();
    auto watcher = std::make_shared<Watcher>(
        [target](const std::string& reason) { lock_now(*target, reason); }, desktop_locked,
        Watcher::wall_clock, every);
    // The thread keeps the application and the watcher for the life of the process.
    std::thread([app, watcher] {
        ::pthread_setname_np(::pthread_self(), THREAD_NAME);
        for (;;) {
            std::this_thread::sleep_for(watcher->every);
            try {
                watcher->check();
            } catch (...) {
                // The next poll comes as usual.
            }
        }
    }).detach();
    return watcher;
}

} // namespace tw::winlock
