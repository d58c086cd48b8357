// Sign-in security of the web frame: the request guard and its checks (network, host, same-site,
// CSRF, agreement, set-up, sign-in, idle lock, holds and roles), the response hardening, the
// shared sign-in state, locking, the idle watch and the unlock sequence.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "security/users.hpp"
#include "web/address_limiter.hpp"
#include "web/application.hpp"

namespace tw::security {

constexpr int DEFAULT_IDLE = 15;
constexpr int MAX_IDLE = 480; // the longest idle time the setting takes, in minutes
constexpr int PENDING_MINUTES = 60;

extern const std::set<std::string> OPEN_ENDPOINTS;
extern const std::set<std::string> AGREEMENT_OPEN;
extern const std::set<std::string> SETUP_ENDPOINTS;
extern const std::set<std::string> RECOVERY_OPEN;
extern const std::set<std::string> LOCAL_ONLY;
extern const std::set<std::string> LOCAL_HOSTS;
// The pages a GET opens that record their opening (a print counted, copies or a file made, full
// SSNs shown): from outside the program's own pages (own_page) they are refused before they run,
// so nothing is given out unrecorded. Every other GET from outside gets a connection that writes
// nothing (open_request).
extern const std::set<std::string> RECORDING_GETS;
// Whether this GET records its opening: one of RECORDING_GETS, or a report asked for with full
// SSNs.
bool records_when_opened(const web::Request& rq);

// The sign-in state shared by every request and background thread of one application.
class State {
public:
    struct Active {
        double last;
        bool remote;
        std::string user = {}; // normalized
    };
    struct Pending {
        std::string key; // a new Recovery Key waiting to be shown again
        double expires;
    };

    State();
    std::atomic<double> last_activity;
    std::atomic<int> idle_minutes{DEFAULT_IDLE};
    AddressLimiter limiter;
    bool daily_started = false;      // under `lock`
    bool unfinished_cleared = false; // under `lock`: the half-written backups removed
    std::recursive_mutex lock;       // guards `active`, `pending_recovery` and `recovery_holder`
    // The sign-ins that stand, by sid: a session whose sid isn't here was ended (signed out, its
    // own idle time, a lock), whatever its cookie still says.
    std::map<std::string, Active> active;
    std::map<std::string, Pending> pending_recovery;
    // The sign-in (sid) the key file's unconfirmed Recovery Key is shown to: the one that made
    // it, else, once that one ended (a restart, a sign-out), the owner's next sign-in.
    std::string recovery_holder;

    std::string session_gen() const;
    std::string local_gen() const;
    std::string remote_gen() const;
    void renew_session_gen();
    void renew_local_gen();
    void renew_remote_gen();
    // The generation of one person's sign-ins (0 until it first advances); a sign-in made under
    // an older one is refused.
    std::uint64_t user_gen(const std::string& user) const;
    std::uint64_t advance_user_gen(const std::string& user);

private:
    mutable std::mutex gen_mutex_;
    std::string session_gen_, local_gen_, remote_gen_;
    std::map<std::string, std::uint64_t> user_gens_;
    std::uint64_t last_user_gen_ = 0;
};

// Installs the sign-in state, the guard, the hardening hook and the security page context.
void init_app(web::Application& app);
std::shared_ptr<State> state(const web::Application& app);
std::string db_path(const web::Application& app);
// Whether the data key of the application's database is in memory.
bool is_unlocked(const web::Application& app);

// Request checks.
bool is_remote(const web::Request* rq);
std::string csrf_token(web::Request& rq);
bool csrf_ok(web::Request& rq);
bool host_ok(const web::Request& rq);
bool own_origin(const web::Request& rq, const std::string& url);
bool origin_ok(const web::Request& rq);
// Whether a page asked for (a GET) comes from the program's own pages, so what it records may be
// written: the browser says so (Sec-Fetch-Site same-origin, or none for an address typed or
// bookmarked), or, from a browser that doesn't say, the address carries the form token or the
// page it came from is this server's own (scheme, host and port).
bool own_page(const web::Request& rq);
// The target when it is a safe local path, else nothing.
std::optional<std::string> safe_next(const std::string& target);

// Where a request the frame refused before its page ran is sent, its sentence flashed: back to
// the page it was sent from when that is this program's (an address never to itself), else for
// an address whose query was refused its own page without the query, else the Dashboard.
std::string refused_request_page(const web::Request& rq);

// The guard's before-request hook: nothing lets the request through.
std::optional<web::Response> guard(web::Request& rq);
// The after-request hook: security headers and the CSRF field in every POST form.
void harden(web::Request& rq, web::Response& res);
// The security values of every page template.
nlohmann::ordered_json sec_ctx(web::Request& rq);
// Whether the request's sign-in still holds: signed in, unlocked, not ended since.
bool sign_in_stands(const web::Request& rq);
// Whether this request may stop the program: a standing sign-in of a role that may quit, at
// this computer, on a page that isn't open to everybody.
bool may_quit(const web::Request& rq);
// Whether the signed-in role may open the endpoint.
bool can_open(const web::Request& rq, const std::string& endpoint);
// Who the request's sign-in names, for the modules that limit what a person sees.
users::SignedIn signed_in(const web::Request& rq);

// Sign-in state operations.
void sign_in(web::Request& rq, const std::string& user = "owner",
             const std::string& role = "owner");
std::vector<std::string> others_active(State& st,
                                       const std::optional<std::string>& sid = std::nullopt,
                                       std::optional<bool> remote = std::nullopt);
bool sign_out(web::Request& rq);
// A change of what opens the data. Each ends every earlier sign-in it concerns, on both
// listeners, through end_sign_ins alone (scripts/check-sign-ins holds every caller of the changes
// to it).
enum class AccessChange {
    own_password,     // a person chose a new password of their own
    password_set,     // the owner gave someone a new password
    reset,            // the owner's password was reset with the Recovery Key
    role,             // someone's role changed, or they were switched off or on
    removal,          // someone was taken off the list
    employee_link,    // an employee's sign-in was linked to another employee
    new_recovery_key, // the data was encrypted again under a new key
    restore,          // a backup's data was put in place of this data
};
// Whose sign-ins a change ends.
struct AccessChangeRule {
    AccessChange change;
    const char* what;
    bool everyone;   // every person's sign-ins, not only the named person's
    bool keeps_this; // the sign-in that made the change goes on
};
const std::vector<AccessChangeRule>& access_changes();
// Ends the sign-ins the change concerns: the named person's, or everyone's; the request's own
// goes on where the change keeps it (its cookie is stamped again).
void end_sign_ins(web::Request& rq, AccessChange change, const std::string& user = "");
bool end_local_sessions(web::Application& app);
void end_remote_sessions(web::Application& app);
// Stores a new Recovery Key to show again; answers the one-time token. With a sign-in's `sid`,
// that sign-in alone is shown the key file's unconfirmed key from then on.
std::string put_pending_recovery(State& st, const std::string& key, const std::string& sid = "");
// Whether the key file's unconfirmed Recovery Key is this request's sign-in's to see: the one
// that made it, or, when that one no longer stands, this owner sign-in, which then holds it.
bool holds_recovery(const web::Request& rq);

// Locking.
void lock(web::Request& rq);
// One pass of the idle watch (forgets the key when nobody was active for the idle time).
bool idle_pass(web::Application& app);
void start_idle_watch(std::shared_ptr<web::Application> app,
                      std::chrono::duration<double> every = std::chrono::seconds(20));
void forget_staged(const web::Application& app) noexcept;

// Held by a sign-in from the moment the data key reaches memory until its unlock sequence ends:
// the idle watch leaves the key alone meanwhile.
struct UnlockingScope {
    UnlockingScope();
    ~UnlockingScope();
    UnlockingScope(const UnlockingScope&) = delete;
    UnlockingScope& operator=(const UnlockingScope&) = delete;
};

// The unlock sequence stopped before upgrading the data: the upgrade's safety copy could not be
// made, so the data was left as it was. Carries the messages of the steps that ran before.
class UpgradeWaits : public UserError {
public:
    UpgradeWaits(const std::string& sentence, std::vector<std::string> earlier)
        : UserError(sentence), messages(std::move(earlier)) {}
    std::vector<std::string> messages;
};

// The unlock sequence after a sign-in; answers the messages for the screen. A failing step is
// logged and the others run; only a failed upgrade safety copy stops it (UpgradeWaits).
std::vector<std::string> on_unlocked(web::Application& app);
// Takes back the sign-in this request just made (its flashed messages stay for the next page).
void undo_sign_in(web::Request& rq);

// One log line on standard output, flushed at once (it begins with a space).
void log_line(const std::string& text);

} // namespace tw::security
