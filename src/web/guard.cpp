// The request guard: one fixed order of checks before any page runs.
#include <algorithm>

#include "core/text.hpp"
#include "security/users.hpp"
#include "web/agreement.hpp"
#include "web/frame_hooks.hpp"
#include "web/network_state.hpp"
#include "web/security.hpp"

namespace tw::security {

// Quitting stops every later punch, so it is never open: it takes a sign-in (may_quit).
const std::set<std::string> OPEN_ENDPOINTS = {
    "static",     "auth.agreement_page", "auth.instance",
    "auth.setup", "auth.setup_import",   "auth.setup_restore",
    "auth.login", "auth.recover",        "clock.page",
    "clock.punch"};
const std::set<std::string> AGREEMENT_OPEN = {"static", "auth.agreement_page", "auth.instance"};
const std::set<std::string> SETUP_ENDPOINTS = {
    "static",     "auth.agreement_page", "auth.instance",
    "auth.setup", "auth.setup_import",   "auth.setup_restore"};
const std::set<std::string> RECOVERY_OPEN = {
    "static",        "auth.agreement_page", "auth.instance",         "auth.quit_confirm",
    "auth.quit_app", "auth.recovery_key",   "auth.recovery_key_pdf", "auth.recovery_key_done",
    "auth.logout",   "auth.ping",           "auth.idle_check"};
const std::set<std::string> LOCAL_ONLY = {"auth.instance", "auth.quit_confirm", "auth.quit_app",
                                          "users.network_settings", "main.data_folder_choice"};

const std::set<std::string> RECORDING_GETS = {
    "runs.checks_pdf",         // each print of the checks is counted
    "runs.funding_check_pdf",  // each print of the funding check is counted
    "reports.w2_copies",       // the year's W-2 copies are recorded as made
    "reports.efw2_file",       // the W-2 file with every full SSN is recorded as made
    "contractors.forms_pdf",   // Copy 1 with full SSNs and EINs is recorded as given out
    "corrections.letter_pdf"}; // the decision letter is kept and recorded as printed

bool records_when_opened(const web::Request& rq) {
    if (rq.method != "GET" && rq.method != "HEAD")
        return false;
    if (RECORDING_GETS.count(rq.endpoint))
        return true;
    // A report with whole SSNs is recorded as shown.
    const auto full = rq.args.get("full_ssn");
    return rq.endpoint == "reports.view" && full && *full == "1";
}

namespace {

// Paths of the pages the guard leads to, used while their page module isn't registered.
const std::map<std::string, std::string> KNOWN_PATHS = {
    {"main.dashboard", "/"},
    {"auth.login", "/login"},
    {"auth.setup", "/setup"},
    {"auth.agreement_page", "/agreement"},
    {"auth.recovery_key", "/recovery-key"},
    {"auth.security_settings", "/settings/security"},
    {"timesheet.index", "/timesheet/"},
    {"me.home", "/me/"},
    {"clock.page", "/clock/"}};

std::string address_of(const web::Request& rq, const std::string& endpoint,
                       const nlohmann::ordered_json& values = nlohmann::ordered_json::object()) {
    if (rq.app.router.has_endpoint(endpoint))
        return rq.url_for(endpoint, values);
    auto it = KNOWN_PATHS.find(endpoint);
    std::string path = it == KNOWN_PATHS.end() ? "/" : it->second;
    std::string query;
    for (auto& [k, v] : values.items()) {
        query += query.empty() ? "?" : "&";
        query += web::url_quote(k) + "=" + web::url_quote(v.get<std::string>());
    }
    return path + query;
}

// The redirect target carrying `next` for GET requests (the page asked for).
web::Response redirect_with_next(web::Request& rq, const std::string& endpoint) {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    if (rq.method == "GET")
        if (auto next = safe_next(rq.full_path()))
            values["next"] = *next;
    return web::redirect(address_of(rq, endpoint, values));
}

// Whether a GET opens `path` (decoded), or the address a GET of it is sent on to when a GET
// opens that one (a form's own address, "/send-to-accountant/", is sent on to but opens nothing).
std::optional<std::string> opened_by_get(const web::Request& rq, const std::string& path) {
    const auto opens = [&](const std::string& p) {
        const web::Match m = rq.app.router.match(p, "GET");
        return m.rule && m.error == 0;
    };
    const web::Match m = rq.app.router.match(path, "GET");
    if (m.error == 308 && opens(m.redirect_to))
        return m.redirect_to;
    if (m.rule && m.error == 0)
        return path;
    return std::nullopt;
}

// Where a refused form goes to be sent again: the page it was sent from when that is one of this
// program's pages, else the nearest address at or above its own that a GET opens (a form posted
// to an action of its own, "/payroll/4/void", goes to "/payroll/4").
std::string expired_form_page(const web::Request& rq) {
    const std::string root = rq.host_url();
    if (const std::string ref = rq.header("Referer"); ref.starts_with(root)) {
        std::string target = ref.substr(root.size() - 1);
        target.erase(std::min(target.find('#'), target.size()));
        const std::string path = web::url_unquote(target.substr(0, target.find('?')));
        if (safe_next(target) && opened_by_get(rq, path) == path)
            return target;
    }
    const auto quoted = [](const std::string& path) {
        return safe_next(web::url_quote(path, "/:@!$&'()*+,;="));
    };
    // An address no page has answers its own "not found".
    if (rq.app.router.match(rq.path, "GET").error == 404)
        return quoted(rq.path).value_or(address_of(rq, "main.dashboard"));
    for (std::string path = rq.path;;) {
        if (auto opened = opened_by_get(rq, path))
            if (auto safe = quoted(*opened))
                return *safe;
        if (path.size() <= 1 || path.front() != '/')
            break;
        if (path.back() == '/')
            path.pop_back();
        else
            path.erase(path.rfind('/') + 1);
    }
    return address_of(rq, "main.dashboard");
}

// The answer to a sign-in whose role can't open the request's page; nothing when it can.
std::optional<web::Response> role_refusal(web::Request& rq, const web::SignIn& who) {
    const std::string& ep = rq.endpoint;
    if (who.role == "owner" || users::allowed(who.role, ep) || ep == "auth.ping" ||
        ep == "auth.idle_check")
        return std::nullopt;
    auto label = users::ROLE_LABELS.find(who.role);
    rq.flash("Your sign-in (" + (label == users::ROLE_LABELS.end() ? who.role : label->second) +
                 ") can't open that page.",
             "warning");
    return web::redirect(address_of(rq, users::landing(who.role, [&](const std::string& e) {
                                        return rq.app.router.has_endpoint(e);
                                    })));
}

web::Response locked_json() {
    return web::json_response({{"locked", true}}, 401);
}

} // namespace

State::State()
    : last_activity(now()), session_gen_(web::token_urlsafe(8)), local_gen_(web::token_urlsafe(8)),
      remote_gen_(web::token_urlsafe(8)) {}

std::string State::session_gen() const {
    std::lock_guard l(gen_mutex_);
    return session_gen_;
}
std::string State::local_gen() const {
    std::lock_guard l(gen_mutex_);
    return local_gen_;
}
std::string State::remote_gen() const {
    std::lock_guard l(gen_mutex_);
    return remote_gen_;
}
void State::renew_session_gen() {
    auto t = web::token_urlsafe(8);
    std::lock_guard l(gen_mutex_);
    session_gen_ = t;
}
void State::renew_local_gen() {
    auto t = web::token_urlsafe(8);
    std::lock_guard l(gen_mutex_);
    local_gen_ = t;
}
void State::renew_remote_gen() {
    auto t = web::token_urlsafe(8);
    std::lock_guard l(gen_mutex_);
    remote_gen_ = t;
}

std::uint64_t State::user_gen(const std::string& user) const {
    std::lock_guard l(gen_mutex_);
    auto it = user_gens_.find(users::normalize(user));
    return it == user_gens_.end() ? 0 : it->second;
}
std::uint64_t State::advance_user_gen(const std::string& user) {
    std::lock_guard l(gen_mutex_);
    // One counter for everybody: a value never comes back, also after a removal and re-adding.
    return user_gens_[users::normalize(user)] = ++last_user_gen_;
}

void init_app(web::Application& app) {
    app.extensions.security.set(std::make_shared<State>());
    app.add_before("guard", guard);
    app.add_after("harden", harden);
    app.context_processors.push_back(sec_ctx);
}

std::shared_ptr<State> state(const web::Application& app) {
    return app.extensions.security.get();
}

std::string db_path(const web::Application& app) {
    return app.db_path();
}

bool is_unlocked(const web::Application& app) {
    std::string path = app.db_path();
    return app.services.get_key && app.services.get_key(path).has_value();
}

bool sign_in_stands(const web::Request& rq) {
    auto st = state(rq.app);
    if (!st)
        return false; // a frame without the sign-in state knows of no sign-in
    const web::SignIn who = rq.session.sign_in();
    const bool remote = is_remote(&rq);
    const bool ended =
        (!who.xgen.empty() && who.xgen != (who.remote ? st->remote_gen() : st->local_gen())) ||
        who.remote != remote || who.role.empty() || // no role is never the owner
        who.ugen != st->user_gen(who.user);
    if (!who.auth || !is_unlocked(rq.app) || who.gen != st->session_gen() || ended)
        return false;
    // Signed out (or ended alone) on any listener: the cookie of that sign-in opens nothing.
    std::lock_guard l(st->lock);
    return st->active.contains(who.sid);
}

bool may_quit(const web::Request& rq) {
    // A page open to people who aren't signed in (the punch clock above all) never offers it,
    // whoever signed in at this browser before.
    return !OPEN_ENDPOINTS.count(rq.endpoint) && !is_remote(&rq) && sign_in_stands(rq) &&
           users::may_quit(rq.session.sign_in().role);
}

std::optional<web::Response> guard(web::Request& rq) {
    web::Application& app = rq.app;
    // 1. Office network gate.
    const bool remote = is_remote(&rq);
    if (remote &&
        !(web::network_running(app) && rq.is_https && web::private_address(rq.remote_addr)))
        throw web::HttpError(403, "Tallyworth only answers on this office's network.");
    // 2. Host check.
    if (!host_ok(rq))
        throw web::HttpError(400, "Tallyworth only answers on localhost.");
    // 3. Endpoint.
    const std::string ep = rq.endpoint;
    // 4. Local-only pages.
    // Set-up makes the owner's password and key: it is done at this computer only.
    if (remote && (ep == "auth.setup" || ep == "auth.setup_import" || ep == "auth.setup_restore"))
        throw web::HttpError(404);
    if (remote && LOCAL_ONLY.count(ep)) {
        if (ep == "auth.instance")
            throw web::HttpError(404);
        rq.flash(
            "That is done on the office computer that runs Tallyworth, not from another computer.",
            "warning");
        return web::redirect(address_of(rq, "main.dashboard"));
    }
    // 5. Same-site and CSRF check of every request that may change something. A page the
    // sign-in's role can't open is refused before its body (which holds the token) is read.
    if (rq.method != "GET" && rq.method != "HEAD" && rq.method != "OPTIONS") {
        if (origin_ok(rq) && !OPEN_ENDPOINTS.count(ep) && sign_in_stands(rq))
            if (auto refused = role_refusal(rq, rq.session.sign_in()))
                return refused;
        if (!origin_ok(rq) || !csrf_ok(rq)) {
            csrf_token(rq);
            rq.flash(
                "That form had expired (for example after a restart or sign-in). Please try again.",
                "error");
            if (ep == "auth.ping")
                return web::redirect(address_of(rq, "auth.login"));
            // The punch form has no page of its own: back to the clock, with a fresh form.
            if (ep == "clock.punch")
                return web::redirect(address_of(rq, "clock.page"));
            // Back to a page, never to another site ("//evil.example").
            return web::redirect(expired_form_page(rq));
        }
    }
    // 6-8. Agreement and first-run set-up.
    const std::string path = db_path(app);
    if (app.config.agreement_required && !AGREEMENT_OPEN.count(ep) && !agreement::accepted(path))
        return redirect_with_next(rq, "auth.agreement_page");
    if (app.services.needs_setup && app.services.needs_setup(path)) {
        if (SETUP_ENDPOINTS.count(ep))
            return std::nullopt;
        return web::redirect(address_of(rq, "auth.setup"));
    }
    // 9. Open pages: neither idle-checked nor counted.
    if (OPEN_ENDPOINTS.count(ep))
        return std::nullopt;
    // 10-11. A valid, unlocked sign-in.
    auto st = state(app);
    const web::SignIn who = rq.session.sign_in();
    if (!sign_in_stands(rq)) {
        const bool was_signed_in = who.auth;
        rq.session.erase(web::session_keys::AUTH);
        if (ep == "auth.ping" || ep == "auth.idle_check")
            return locked_json();
        if (was_signed_in)
            rq.flash("Tallyworth was locked. Sign in to continue.", "warning");
        return redirect_with_next(rq, "auth.login");
    }
    // 11a. A download that records its opening, asked for by another program's page.
    if (records_when_opened(rq) && !own_page(rq))
        return web::outside_link_answer(rq);
    // 12. Idle lock.
    const double t = now();
    const double idle_seconds = st->idle_minutes.load() * 60.0;
    const double last = who.last.time_since_epoch().count();
    const bool session_idle = t - last > idle_seconds;
    const bool app_idle = t - st->last_activity.load() > idle_seconds;
    const std::string& sid = who.sid;
    const std::string idle_msg = "Locked after " +
                                 text::counted(st->idle_minutes.load(), "minute") +
                                 " without activity. Sign in to continue.";
    if (session_idle && web::network_running(app) && !app_idle &&
        !others_active(*st, sid.empty() ? std::nullopt : std::optional<std::string>(sid)).empty()) {
        {
            std::lock_guard l(st->lock);
            st->active.erase(sid);
        }
        rq.session.clear();
        csrf_token(rq);
        rq.flash(idle_msg, "warning");
        if (ep == "auth.ping" || ep == "auth.idle_check")
            return locked_json();
        return web::redirect(address_of(rq, "auth.login"));
    }
    if (session_idle || app_idle) {
        lock(rq);
        csrf_token(rq);
        rq.flash(idle_msg, "warning");
        if (ep == "auth.ping" || ep == "auth.idle_check")
            return locked_json();
        return web::redirect(address_of(rq, "auth.login"));
    }
    // 13. The idle question is answered here, without counting activity.
    if (ep == "auth.idle_check") {
        long remaining = static_cast<long>(idle_seconds - (t - st->last_activity.load()));
        return web::json_response(
            {{"locked", false}, {"remaining", remaining > 0 ? remaining : 0}});
    }
    // 14. Count the activity.
    rq.session.set(web::session_keys::LAST, t);
    st->last_activity.store(t);
    {
        // Only a sign-in still listed is counted: one signed out while this request ran stays
        // ended.
        std::lock_guard l(st->lock);
        if (auto it = st->active.find(sid); it != st->active.end())
            it->second.last = t, it->second.remote = remote;
    }
    // 15. Holds and roles.
    if (who.role != "owner") {
        if (who.needs_pw && !users::FIRST_PASSWORD_OPEN.count(ep)) {
            rq.flash("Choose your own password first (type the one you were given as the current "
                     "password).",
                     "warning");
            return web::redirect(address_of(rq, "auth.security_settings"));
        }
        return role_refusal(rq, who);
    }
    // A new Recovery Key not yet confirmed as saved is shown to the sign-in that made it alone
    // (after a restart, to the owner's next sign-in), never to another owner sign-in.
    if (!RECOVERY_OPEN.count(ep) && app.services.pending_recovery_key) {
        auto key = app.services.get_key(path);
        if (key && app.services.pending_recovery_key(path, *key) && holds_recovery(rq)) {
            rq.flash("Print or save your Recovery Key and tick the box below before you continue.",
                     "warning");
            return web::redirect(address_of(rq, "auth.recovery_key"));
        }
    }
    return std::nullopt;
}

} // namespace tw::security
