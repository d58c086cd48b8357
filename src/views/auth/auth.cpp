/*
 * Ties the paths of the sign-in, set-up, Recovery Key and quit pages to their handlers. The third
 * argument is the endpoint name from which handlers build addresses, as in url_for("auth.login"),
 * so a renamed endpoint must be renamed there too. Steps that change something on a single click,
 * such as logout, take POST alone.
 */
#include "views/auth/auth.hpp"

#include "views/auth/shared.hpp"

namespace tw::views::auth_views {

void register_routes(web::Blueprint& bp) {
    bp.route("/agreement", {"GET", "POST"}, "agreement_page", agreement_page);
    bp.route("/setup", {"GET", "POST"}, "setup", setup);
    bp.route("/setup/import", {"POST"}, "setup_import", setup_import);
    bp.route("/setup/restore", {"POST"}, "setup_restore", setup_restore);
    bp.route("/recovery-key", {"GET"}, "recovery_key", recovery_key);
    bp.route("/recovery-key.pdf", {"GET"}, "recovery_key_pdf", recovery_key_pdf);
    bp.route("/recovery-key/done", {"POST"}, "recovery_key_done", recovery_key_done);
    bp.route("/login", {"GET", "POST"}, "login", login);
    bp.route("/logout", {"POST"}, "logout", logout);
    bp.route("/quit/confirm", {"GET"}, "quit_confirm", quit_confirm);
    // GET is routed too, but quit_app answers it with a redirect and closes nothing.
    bp.route("/quit", {"GET", "POST"}, "quit_app", quit_app);
    bp.route("/ping", {"POST"}, "ping", ping);
    bp.route("/idle-check", {"POST"}, "idle_check", idle_check);
    bp.route("/recover", {"GET", "POST"}, "recover", recover);
}

} // namespace tw::views::auth_views
