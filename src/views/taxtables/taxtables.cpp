/*
 * Maps the addresses of the Tax Tables group to their handlers and works out where a small action
 * returns. The names given to the routes are what the pages pass to url_for after "taxtables.", so
 * a renamed route has to be renamed there too. Actions that change something are registered for
 * POST.
 */
#include "views/taxtables/taxtables.hpp"

#include "views/taxtables/shared.hpp"
#include "web/security.hpp"

namespace tw::views::taxtable_views {

std::string back_or(Request& rq, const std::string& fallback) {
    std::string ref = rq.header("Referer");
    std::string root = rq.host_url();
    if (!ref.empty() && ref.starts_with(root))
        ref = ref.substr(root.size() - 1);
    if (auto safe = security::safe_next(ref))
        return *safe;
    return fallback;
}

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "index", index);
    bp.route("/<int:table_id>", {"GET"}, "view", view);
    bp.route("/<int:table_id>/edit", {"GET", "POST"}, "edit", edit);
    bp.route("/<int:table_id>/rollback", {"POST"}, "rollback", rollback);
    bp.route("/import", {"POST"}, "import_file", import_file);
    bp.route("/check", {"POST"}, "check_now", check_now);
    bp.route("/preview", {"GET"}, "preview", preview);
    bp.route("/apply/<int:idx>", {"POST"}, "apply", apply);
    bp.route("/update-now", {"POST"}, "update_now", update_now);
    bp.route("/updates", {"GET"}, "updates", updates);
    bp.route("/forms-check", {"POST"}, "forms_check", forms_check);
    bp.route("/forms-dismiss", {"POST"}, "forms_dismiss", forms_dismiss);
    bp.route("/forms-add", {"POST"}, "forms_add", forms_add);
    bp.route("/updates/rollback/<int:table_id>", {"POST"}, "auto_rollback", auto_rollback);
    bp.route("/updates/dismiss", {"POST"}, "auto_dismiss", auto_dismiss);
    bp.route("/kept/dismiss", {"POST"}, "kept_dismiss", kept_dismiss);
    bp.route("/updates/settings", {"POST"}, "auto_settings", auto_settings);
}

} // namespace tw::views::taxtable_views
