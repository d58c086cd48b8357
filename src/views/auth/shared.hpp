// What the sign-in page files share: the person signing in, the unlock sequence, and the pages
// themselves for the routes.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "views/auth/auth.hpp"

namespace tw::views::auth_views {

using json = nlohmann::ordered_json;

// The person who signed in, as far as the sign-in needs it.
struct Person {
    std::string username;
    std::string role;
    bool needs_password = false;
    std::string label; // display name, else user name
};

std::string dashboard(const web::Request& rq);

bool ticked(const web::MultiDict& form, const std::string& field);

// The target of a request's `next` (query string, then form), when it is a local path.
std::optional<std::string> next_target(web::Request& rq);

web::Response page(web::Request& rq, const std::string& tmpl, json view);

void flash_all(web::Request& rq, const std::vector<std::string>& messages);

// Writes down that the owner signed in now, as a sign-in with the password does: set-up and a
// restore sign the owner in without the sign-in page. A failure is logged and passed over.
void owner_signed_in(const std::string& path);

// Runs the unlock sequence and flashes its messages. False when it stopped before upgrading the
// data: the sign-in just made is taken back, and the key too when this attempt loaded it.
bool unlock_sequence(web::Request& rq, bool loaded_here);

// Whether anyone besides the owner has a password in the key file.
bool several(const std::string& path);

// Whether the data this key opens lists `who` as an active user: a password slot alone signs
// nobody in (the owner needs no row).
bool on_the_list(const std::string& path, const std::string& who, const std::string& dk);

Person signed_in_person(const std::string& path, const std::string& who, bool loaded_here);

web::Response agreement_page(web::Request& rq);
web::Response setup(web::Request& rq);
web::Response setup_import(web::Request& rq);
web::Response setup_restore(web::Request& rq);
web::Response login(web::Request& rq);
web::Response logout(web::Request& rq);
web::Response ping(web::Request& rq);
web::Response idle_check(web::Request&);
web::Response recover(web::Request& rq);
web::Response recovery_key(web::Request& rq);
web::Response recovery_key_pdf(web::Request& rq);
web::Response recovery_key_done(web::Request& rq);
web::Response quit_confirm(web::Request& rq);
web::Response quit_app(web::Request& rq);

} // namespace tw::views::auth_views
