// The sign-in state's operations: signing in and out, ending one side's sign-ins, locking, the
// idle watch and the unlock sequence that runs after every sign-in.
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "security/users.hpp"
#include "store/setting_keys.hpp"
#include "web/network_state.hpp"
#include "web/restore_gate.hpp"
#include "web/security.hpp"

namespace tw::security {

namespace {

std::atomic<int> g_unlocking{0};
// Told when the last unlock under way ends, for the daily backup waiting on it.
std::mutex unlocks_mutex;
std::condition_variable unlocks_ended;
// One unlock's set-up at a time: a second sign-in while the first still makes the schema or the
// demo company waits for it, then finds them made.
std::mutex setup_mutex;

// auto_lock_minutes as a whole number clamped to 1..480; nothing when it isn't one.
std::optional<int> idle_from_setting(const std::string& raw) {
    std::string s = raw;
    while (!s.empty() && std::isspace((unsigned char)s.front()))
        s.erase(s.begin());
    while (!s.empty() && std::isspace((unsigned char)s.back()))
        s.pop_back();
    if (s.empty())
        return DEFAULT_IDLE;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-')
        negative = s[0] == '-', i = 1;
    if (i == s.size())
        return std::nullopt;
    long long value = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit((unsigned char)s[i]))
            return std::nullopt;
        value = std::min<long long>(value * 10 + (s[i] - '0'), 1000000);
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, 1, MAX_IDLE));
}

// Why the upgrade waits, as the person reads it at sign-in.
std::string upgrade_waits_sentence(const std::exception& e) {
    std::string reason;
    if (auto* sys = dynamic_cast<const std::system_error*>(&e))
        reason = " (" + sys->code().message() + ")";
    return "Tallyworth couldn't save a safety copy of your data before upgrading it to this "
           "version" +
           reason +
           ", so it left your data as it was; free some disk space or check the data folder, "
           "then sign in again.";
}

// Waits, at most `wait`, until no sign-in holds an UnlockingScope; false when the wait ran out.
bool wait_for_unlocks(std::chrono::milliseconds wait) {
    std::unique_lock l(unlocks_mutex);
    return unlocks_ended.wait_for(l, wait, [] { return g_unlocking.load() == 0; });
}

} // namespace

UnlockingScope::UnlockingScope() {
    ++g_unlocking;
}
UnlockingScope::~UnlockingScope() {
    if (--g_unlocking == 0) {
        std::lock_guard l(unlocks_mutex);
        unlocks_ended.notify_all();
    }
}

void log_line(const std::string& text) {
    tw::log_line(text);
}

void sign_in(web::Request& rq, const std::string& user, const std::string& role) {
    rq.session.clear();
    auto st = state(rq.app);
    const bool remote = is_remote(&rq);
    const double t = now();
    rq.session.set(web::session_keys::AUTH, true);
    rq.session.set(web::session_keys::USER, user.empty() ? "owner" : user);
    rq.session.set(web::session_keys::ROLE, role.empty() ? "owner" : role);
    rq.session.set(web::session_keys::LAST, t);
    rq.session.set(web::session_keys::CSRF, web::token_urlsafe(32));
    rq.session.set(web::session_keys::GEN, st->session_gen());
    rq.session.set(web::session_keys::REMOTE, remote);
    rq.session.set(web::session_keys::XGEN, remote ? st->remote_gen() : st->local_gen());
    rq.session.set(web::session_keys::UGEN, st->user_gen(user.empty() ? "owner" : user));
    const std::string sid = web::token_urlsafe(12);
    rq.session.set(web::session_keys::SID, sid);
    st->last_activity.store(t); // the idle time counts from the sign-in, not from before it
    std::lock_guard l(st->lock);
    st->active[sid] = {t, remote, users::normalize(user.empty() ? "owner" : user)};
}

void undo_sign_in(web::Request& rq) {
    auto st = state(rq.app);
    const web::SignIn who = rq.session.sign_in();
    const std::string &sid = who.sid, &fid = who.flash_id;
    {
        std::lock_guard l(st->lock);
        st->active.erase(sid);
    }
    rq.session.clear();
    if (!fid.empty())
        rq.session.set(web::session_keys::FLASH_ID, fid);
    csrf_token(rq);
}

std::vector<std::string> others_active(State& st, const std::optional<std::string>& sid,
                                       std::optional<bool> remote) {
    const double t = now();
    const double limit = st.idle_minutes.load() * 60.0;
    std::lock_guard l(st.lock);
    // An idle sign-in stays listed until its next request ends it with the idle sentence; one
    // idle longer than any idle time could be set to only takes room.
    std::erase_if(st.active, [&](const auto& kv) { return t - kv.second.last > MAX_IDLE * 60.0; });
    std::vector<std::string> out;
    for (const auto& [id, entry] : st.active) {
        if (sid && id == *sid)
            continue;
        if (remote && entry.remote != *remote)
            continue;
        if (t - entry.last > limit)
            continue;
        out.push_back(id);
    }
    return out;
}

bool sign_out(web::Request& rq) {
    auto st = state(rq.app);
    std::string sid = rq.session.sign_in().sid;
    std::optional<std::string> own = sid.empty() ? std::nullopt : std::optional<std::string>(sid);
    if (web::network_running(rq.app) && !others_active(*st, own).empty()) {
        {
            std::lock_guard l(st->lock);
            st->active.erase(sid);
        }
        rq.session.clear();
        return false;
    }
    lock(rq);
    return true;
}

const std::vector<AccessChangeRule>& access_changes() {
    using C = AccessChange;
    // Someone else may know an old password or the old key, and restored data lists its own
    // people: only the sign-in that made the change, where it is the person's own, goes on.
    static const std::vector<AccessChangeRule> rules = {
        {C::own_password, "a person's new password of their own", false, true},
        {C::password_set, "a new password the owner gave someone", false, false},
        {C::reset, "the owner's password reset with the Recovery Key", false, false},
        {C::role, "a role changed, or a person switched off or on", false, false},
        {C::removal, "a person taken off the list", false, false},
        {C::employee_link, "an employee's sign-in linked to another employee", false, false},
        {C::new_recovery_key, "a new Recovery Key", true, true},
        {C::restore, "a backup restored in place of the data", true, true},
    };
    return rules;
}

void end_sign_ins(web::Request& rq, AccessChange change, const std::string& user) {
    const auto& rules = access_changes();
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const AccessChangeRule& r) { return r.change == change; });
    if (rule == rules.end())
        throw std::logic_error("A change of what opens the data without its rule");
    auto st = state(rq.app);
    const web::SignIn who = rq.session.sign_in();
    const std::string person = users::normalize(user.empty() ? "owner" : user);
    // A sign-in stands only while it is listed (sign_in_stands): the ones taken off the list
    // are ended for good, whichever listener served them. Windows of one browser share the
    // kept one's cookie, so they go on with it.
    std::string kept;
    if (rule->everyone) {
        if (rule->keeps_this && who.auth)
            kept = who.sid;
    } else {
        st->advance_user_gen(person);
        if (rule->keeps_this && who.auth && users::normalize(who.user) == person) {
            rq.session.set(web::session_keys::UGEN, st->user_gen(person));
            kept = who.sid;
        }
    }
    std::lock_guard l(st->lock);
    std::erase_if(st->active, [&](const auto& kv) {
        return kv.first != kept && (rule->everyone || kv.second.user == person);
    });
    if (!st->active.contains(st->recovery_holder))
        st->recovery_holder.clear();
    // A Recovery Key held for display goes with the sign-ins that ended.
    if (rule->everyone) {
        const std::string own = kept.empty() ? std::string() : who.recovery_token;
        std::erase_if(st->pending_recovery, [&](const auto& kv) { return kv.first != own; });
    }
}

bool end_local_sessions(web::Application& app) {
    auto st = state(app);
    st->renew_local_gen();
    {
        std::lock_guard l(st->lock);
        std::erase_if(st->active, [](const auto& kv) { return !kv.second.remote; });
    }
    return !others_active(*st, std::nullopt, true).empty();
}

void end_remote_sessions(web::Application& app) {
    auto st = state(app);
    st->renew_remote_gen();
    std::lock_guard l(st->lock);
    std::erase_if(st->active, [](const auto& kv) { return kv.second.remote; });
}

std::string put_pending_recovery(State& st, const std::string& key, const std::string& sid) {
    const std::string token = web::token_urlsafe(16);
    const double t = now();
    std::lock_guard l(st.lock);
    std::erase_if(st.pending_recovery, [&](const auto& kv) { return kv.second.expires <= t; });
    st.pending_recovery[token] = {key, t + PENDING_MINUTES * 60.0};
    if (!sid.empty())
        st.recovery_holder = sid;
    return token;
}

bool holds_recovery(const web::Request& rq) {
    const web::SignIn who = rq.session.sign_in();
    if (!who.auth || who.sid.empty() || who.role != "owner" || !sign_in_stands(rq))
        return false;
    auto st = state(rq.app);
    std::lock_guard l(st->lock);
    if (st->recovery_holder.empty() || !st->active.contains(st->recovery_holder))
        st->recovery_holder = who.sid;
    return st->recovery_holder == who.sid;
}

void forget_staged(const web::Application& app) noexcept {
    try {
        if (app.services.clear_staged_imports)
            app.services.clear_staged_imports();
        if (app.services.close_phone_photos)
            app.services.close_phone_photos();
    } catch (...) {
        tw::log_ignored("Clearing the staged imports and phone photos");
    }
}

void lock(web::Request& rq) {
    auto st = state(rq.app);
    if (rq.app.services.forget)
        rq.app.services.forget(db_path(rq.app));
    rq.session.clear();
    {
        std::lock_guard l(st->lock);
        st->active.clear();
    }
    forget_staged(rq.app);
    rq.app.kept_forms.clear(); // what was typed goes with the sign-ins
    {
        std::lock_guard l(st->lock);
        st->pending_recovery.clear();
        st->recovery_holder.clear();
    }
    st->renew_session_gen();
}

bool idle_pass(web::Application& app) {
    auto st = state(app);
    if (g_unlocking.load() > 0)
        return false;
    if (!is_unlocked(app))
        return false;
    if (now() - st->last_activity.load() <= st->idle_minutes.load() * 60.0)
        return false;
    if (app.services.forget)
        app.services.forget(db_path(app));
    forget_staged(app);
    app.kept_forms.clear();
    {
        std::lock_guard l(st->lock);
        st->pending_recovery.clear();
        st->recovery_holder.clear();
    }
    log_line(" Locked after " + text::counted(st->idle_minutes.load(), "minute") +
             " without activity. Sign in again to continue.");
    return true;
}

void start_idle_watch(std::shared_ptr<web::Application> app, std::chrono::duration<double> every) {
    std::thread([app, every] {
        for (;;) {
            std::this_thread::sleep_for(every);
            try {
                idle_pass(*app);
            } catch (const std::exception& e) {
                log_line(std::string(" Idle watch: ") + e.what()); // the next pass tries again
            }
        }
    }).detach();
}

std::vector<std::string> on_unlocked(web::Application& app) {
    UnlockingScope unlocking;
    const auto& sv = app.services;
    const std::string path = db_path(app);
    auto st = state(app);
    std::vector<std::string> msgs;
    std::unique_lock setting_up(setup_mutex);
    // Each step stands on its own: a failure is logged and the next step still runs, so a
    // sign-in never ends half-way with the key held and the later steps skipped.
    auto step = [](const char* failed, auto&& work) {
        try {
            work();
        } catch (const std::exception& e) {
            log_line(std::string(" ") + failed + ": " + e.what());
        }
    };
    step("Couldn't finish encrypting the older data yet", [&] {
        const auto key = sv.get_key ? sv.get_key(path) : std::nullopt;
        if (sv.finish_after_unlock)
            msgs = sv.finish_after_unlock(path, key.value_or(""));
    });
    std::shared_ptr<db::Connection> conn;
    step("Couldn't open the data after signing in", [&] { conn = sv.connect(path); });
    if (conn) {
        if (sv.backup_before_upgrade) {
            std::optional<std::string> pre;
            try {
                pre = sv.backup_before_upgrade(*conn, path);
            } catch (const std::exception& e) {
                log_line(std::string(" Couldn't copy the database before the upgrade: ") +
                         e.what());
                // Without its safety copy the upgrade would risk the only copy of older data.
                throw UpgradeWaits(upgrade_waits_sentence(e), std::move(msgs));
            }
            if (pre) {
                auto slash = pre->find_last_of('/');
                msgs.push_back("Before upgrading your data to this version, Tallyworth saved a "
                               "copy of it as " +
                               (slash == std::string::npos ? *pre : pre->substr(slash + 1)) + ".");
            }
        }
        step("Couldn't bring the data up to date", [&] {
            if (sv.init_db)
                sv.init_db(*conn);
        });
        step("Couldn't check the owner's sign-in", [&] {
            if (sv.ensure_owner)
                sv.ensure_owner(*conn);
        });
        step("Couldn't check the key file's passwords against the users", [&] {
            if (sv.remove_orphan_slots)
                sv.remove_orphan_slots(*conn, path);
        });
        if (app.config.seed_demo && sv.create_demo_company && sv.list_companies) {
            bool none = false;
            step("Couldn't look for companies", [&] { none = sv.list_companies(*conn).empty(); });
            if (none) {
                try {
                    auto cid = sv.create_demo_company(*conn);
                    if (sv.set_setting)
                        sv.set_setting(*conn, setting_keys::CURRENT_COMPANY_ID,
                                       std::to_string(cid));
                } catch (const std::exception& e) {
                    log_line(std::string(" Couldn't make the DEMO company: ") + e.what());
                    step("Couldn't remove the half-made DEMO company", [&] {
                        if (sv.remove_partial_demo)
                            sv.remove_partial_demo(*conn);
                    });
                }
            }
        }
        step("Couldn't seal SSNs and bank numbers yet", [&] {
            if (sv.seal_all)
                sv.seal_all(*conn, sv.get_key ? sv.get_key(path).value_or("") : "");
        });
        // What the Dashboard shows that must be written first is written here, so no page view
        // writes: the upgrade's notices of a changed setting (told once, to the one who unlocked
        // after it) and the demo company's past payments settled for the day.
        step("Couldn't make the Dashboard's data ready", [&] {
            if (sv.ready_pages)
                for (auto& text : sv.ready_pages(*conn))
                    msgs.push_back(std::move(text));
        });
        // Once a process, at its first unlock: no backup of this program can be under way yet,
        // so every half-written one is a stop's leftover.
        bool clear_unfinished = false;
        {
            std::lock_guard l(st->lock);
            if (!st->unfinished_cleared)
                clear_unfinished = st->unfinished_cleared = true;
        }
        step("Couldn't remove the backups a stop left half-written", [&] {
            if (clear_unfinished && sv.remove_unfinished_backups)
                sv.remove_unfinished_backups(*conn);
        });
        step("Time clock punches not taken in yet", [&] {
            if (sv.punch_take_in) {
                sv.punch_take_in(*conn, path);
                if (sv.punch_publish)
                    sv.punch_publish(*conn, path);
            }
        });
        step("Couldn't count the time clock files waiting for their columns", [&] {
            if (sv.count_waiting_files)
                sv.count_waiting_files(*conn);
        });
        step("Couldn't gather the start-up notices", [&] {
            nlohmann::ordered_json notices = nlohmann::ordered_json::array();
            if (sv.taxtable_notices)
                for (auto& n : sv.taxtable_notices(*conn, local_time::now("%Y-%m-%d"), true))
                    notices.push_back(n);
            std::lock_guard config_lock(app.config_mutex);
            app.config.startup_notices = notices;
        });
    }
    int idle = DEFAULT_IDLE;
    step("Couldn't read the idle time, so it is 15 minutes", [&] {
        std::string raw =
            conn && sv.get_setting ? sv.get_setting(*conn, setting_keys::AUTO_LOCK_MINUTES) : "";
        idle = idle_from_setting(raw).value_or(DEFAULT_IDLE);
    });
    st->idle_minutes.store(idle);
    step("Couldn't start the tax-table updates", [&] {
        if (!app.config.testing && sv.autoupdate_start)
            sv.autoupdate_start();
    });
    conn.reset(); // the connection closes before the daily backup opens its own
    setting_up.unlock();
    st->last_activity.store(now());
    bool start_daily = false;
    if (app.config.daily_backup && sv.maybe_daily) {
        std::lock_guard l(st->lock);
        if (!st->daily_started)
            start_daily = st->daily_started = true;
    }
    if (start_daily) {
        auto daily = sv.maybe_daily;
        std::thread([daily, path] {
            try {
                // The first unlock's set-up (the owner's first password, the schema, the demo
                // company) ends first, here and in any other window signing in meanwhile: the
                // backup is of the data once made, never of a schema or a company half made.
                if (!wait_for_unlocks(std::chrono::minutes(10)))
                    log_line(" Daily backup: still waiting for a sign-in to finish; it runs now.");
                // A restore running now is waited for (nobody waits on this thread), so the
                // backup is of the data as it is then and commits nothing the restore would lose.
                const web::restore_gate::Shared held(std::chrono::minutes(10));
                if (auto res = daily(path)) {
                    std::string joined;
                    for (const auto& m : *res)
                        joined += (joined.empty() ? "" : "; ") + m;
                    log_line(" Daily backup: " + joined);
                }
            } catch (const std::exception& e) {
                log_line(std::string(" Daily backup failed: ") + e.what());
            }
        }).detach();
    }
    return msgs;
}

} // namespace tw::security
