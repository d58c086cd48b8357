// Quitting the program from its pages.
#include "views/auth/shared.hpp"

#include "core/local_time.hpp"
#include "core/log.hpp"

#include <hpdf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "backup/backup.hpp"
#include "backup/staging.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "web/agreement.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::auth_views {

namespace fs = std::filesystem;

namespace {

// Quitting stops the program and every later punch with it; the guard already asks for a
// sign-in, and the pages check again so that no route change can open them.
std::optional<web::Response> refused(web::Request& rq) {
    // Nothing means go on; a filled result is the answer the caller returns as it is.
    if (security::may_quit(rq))
        return std::nullopt;
    rq.flash("Only the owner or a payroll sign-in at this computer can close Tallyworth.",
             "warning");
    return web::redirect(rq.url_for("auth.login"));
}

} // namespace

// Cancel should lead back to the page the user came from, which only the Referer tells. When the
// part after "://" is "office:8000/reports?year=2024#top", netloc is "office:8000", p is
// "/reports" and back becomes "/reports?year=2024".
web::Response quit_confirm(web::Request& rq) {
    if (auto no = refused(rq))
        return *no;
    std::string back;
    const std::string referer = rq.header("Referer");
    // scheme://host[:port]/path?query#fragment
    auto scheme_end = referer.find("://");
    if (scheme_end != std::string::npos) {
        std::string rest = referer.substr(scheme_end + 3);
        auto path_start = rest.find_first_of("/?#");
        std::string netloc = rest.substr(0, path_start);
        std::string tail = path_start == std::string::npos ? "" : rest.substr(path_start);
        tail = tail.substr(0, tail.find('#'));
        auto q = tail.find('?');
        std::string p = tail.substr(0, q), query = q == std::string::npos ? "" : tail.substr(q + 1);
        // Another host's page is no return target, and neither is a /quit page, which would make
        // Cancel lead to this question again. back then stays empty.
        if (netloc == rq.host() && !p.empty() && p[0] == '/' && !p.starts_with("/quit"))
            back = query.empty() ? p : p + "?" + query;
    }
    // The Cancel target passes the same check as every other return target.
    auto safe = security::safe_next(back);
    return page(rq, "auth_quit.html",
                {{"title", "Close Tallyworth"}, {"back", safe ? *safe : dashboard(rq)}});
}

web::Response quit_app(web::Request& rq) {
    // Only a POST closes the program, so following a link or typing the address can't.
    if (rq.method != "POST")
        return web::redirect(rq.url_for("auth.login"));
    if (auto no = refused(rq))
        return *no;
    backup::purge_staging(db_path(rq));
    security::lock(rq);
    // Copied out of the request, because the thread below runs after this handler has returned and
    // rq may be gone.
    std::function<void()> hook = rq.app.quit_hook;
    std::function<void()> close_windows = rq.app.services.close_windows;
    // The wait gives the goodbye page time to reach the browser before the process ends; detached,
    // since the handler must return for that page to be sent.
    std::thread([hook, close_windows] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        try {
            // A failure here is logged and the quit goes on; an exception leaving the thread would
            // end the process through std::terminate before the hook ran.
            if (close_windows)
                close_windows();
        } catch (const std::exception&) {
            tw::log_ignored("Closing the program's windows on quitting");
        }
        if (hook) {
            hook();
        } else {
            // _Exit runs no destructors or atexit handlers and need not write out buffers, so the
            // output is flushed first.
            std::cout.flush();
            std::_Exit(0);
        }
    }).detach();
    return page(rq, "auth_stopped.html", {{"title", "Tallyworth has closed"}, {"plain", true}});
}

} // namespace tw::views::auth_views
