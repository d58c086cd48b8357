// The sign-in pages: the agreement, first-run set-up, sign-in and sign-out, the session pings,
// the forgotten-password page, the Recovery Key pages with their PDF, and Quit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "web/application.hpp"

namespace tw::views::auth_views {

// Adds the routes of the blueprint "auth" (no URL prefix).
void register_routes(web::Blueprint& bp);

// The database path the sign-in pages work on.
std::string db_path(const web::Request& rq);
// "Too many wrong tries. Wait N seconds and try again.", or nothing when no wait is due.
std::optional<std::string> wait_message(web::Request& rq);
// How many sign-ins may be checked or wait for the check at once, and what a sign-in posted past
// them is told (signin.cpp).
inline constexpr int MAX_SIGN_INS = 3;
inline constexpr const char* SIGN_IN_BUSY =
    "Other sign-ins are being checked right now. Try again in a moment.";
// The check of a new password typed twice; nothing when it is acceptable.
std::optional<std::string> pw_error(const web::MultiDict& form,
                                    const std::string& field1 = "password",
                                    const std::string& field2 = "password2");
// The endpoint a local path (maybe with a query) opens with GET, or "" when none does.
std::string endpoint_for(const web::Request& rq, const std::string& path);
// Where the owner goes after signing in: the Recovery Key page while a key is unconfirmed.
web::Response after_sign_in(web::Request& rq, const std::optional<std::string>& nxt = {});
// Flashes, once, the notices of a data file put back and of safety copies that no longer open.
void flash_repair(web::Request& rq, const std::string& path);

// Holds a new Recovery Key for this browser session for 60 minutes; answers its token.
std::string stash_recovery(web::Request& rq, const std::string& rk);
// The key held for this browser session, or nothing.
std::optional<std::string> pending_recovery(web::Request& rq);
// The key file's unconfirmed key, held again for this session, or nothing.
std::optional<std::string> unconfirmed_recovery(web::Request& rq);
// Drops every held key but this session's own (after a new key replaced the old ones).
void drop_other_recoveries(web::Request& rq);
// The one-page Recovery Key PDF.
std::string recovery_pdf(const std::string& rk, const std::vector<std::string>& company_names,
                         const std::string& app_name, const std::string& today);

// The address of the page a role lands on after signing in (users::landing).
std::string landing_address(const web::Request& rq, const std::string& role);
// The address of an endpoint, or `fallback` while its page module isn't registered.
std::string address(const web::Request& rq, const std::string& endpoint,
                    const std::string& fallback);

} // namespace tw::views::auth_views
