// Help: what is known about newer versions and the check for one, the guides' links; and the
// small answers the notices post from any page (snooze, dismiss, hide Getting started).
#include "views/main/main.hpp"

#include <ctime>
#include <filesystem>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "output/guide.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "taxes/newversion.hpp"
#include "taxes/taxtable_notices.hpp"
#include "tw/version.hpp"
#include "web/fields.hpp"
#include "web/security.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

inline constexpr const char* DOWNLOAD_URL = "https://www.alderbrook-software.example/tallyworth";
inline constexpr int MAX_SNOOZE_DAYS = 365;

db::Connection& conn_of(web::Request& rq) {
    if (!rq.g.conn)
        throw web::HttpError(403);
    return *rq.g.conn;
}

// Whether the page may offer a way to the endpoint: one who must still choose a password opens
// only Help and the guides.
bool can(web::Request& rq, const char* endpoint) {
    if (rq.session.sign_in().needs_pw && !users::FIRST_PASSWORD_OPEN.count(endpoint))
        return false;
    return rq.app.router.has_endpoint(endpoint) && security::can_open(rq, endpoint);
}

bool has_doc(const char* name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(guide::doc_path(name), ec);
}

web::Response help_page(web::Request& rq) {
    json ver = json::object();
    if (rq.g.conn)
        ver = newversion::state(*rq.g.conn, tw::kVersion, rq.app.config.build_date);
    const json latest = ver.value("latest", json::object());
    const json tried = ver.value("tried", json::object());
    json view = {{"title", "Help"},
                 {"guide_pdf", guide::pdf_available()},
                 {"has_manual", has_doc(guide::MD) || has_doc(guide::SRC)},
                 {"has_startup", has_doc(guide::STARTUP_MD)},
                 {"download_url", DOWNLOAD_URL},
                 {"ver_link", newversion::download_link()},
                 {"ver_kind", ver.value("kind", std::string())},
                 {"ver_newer", !ver.value("kind", std::string()).empty()},
                 {"ver_build_only", ver.value("kind", std::string()) == "build"},
                 {"latest_version", latest.value("version", std::string())},
                 {"latest_released", latest.value("released", std::string())},
                 {"latest_built", latest.value("built", std::string())},
                 {"latest_important", latest.value("important", false)},
                 {"latest_notes", latest.value("notes", std::string())},
                 {"latest_checked", latest.value("checked_at", std::string())},
                 {"tried_at", text::replace_all(tried.value("at", std::string()), "T", " ")},
                 {"tried_ok", tried.value("ok", false)},
                 {"tried_error", tried.value("error", std::string())},
                 {"this_version", tw::kVersion},
                 {"guide_url", rq.url_for("main.setup_guide")},
                 {"guide_pdf_url", rq.url_for("main.setup_guide_pdf")},
                 {"startup_url", rq.url_for("main.startup_guide")},
                 {"may_check", can(rq, "main.check_version")},
                 {"check_url", rq.url_for("main.check_version")},
                 {"may_snooze", can(rq, "main.snooze")},
                 {"snooze_url", rq.url_for("main.snooze")},
                 {"may_support", can(rq, "main.support")},
                 {"support_url", rq.url_for("main.support")}};
    return rq.render("help.html", view);
}

web::Response check_version(web::Request& rq) {
    auto r = newversion::run_check(conn_of(rq), std::time(nullptr), nullptr);
    if (!r.ok)
        rq.flash("Couldn't check for a newer Tallyworth: " + r.error + ". Try again later.",
                 "error");
    else if (!newversion::newer(r.latest, tw::kVersion, rq.app.config.build_date).empty())
        rq.flash("Tallyworth " + r.latest.value("version", std::string()) + " is out: see below.",
                 "success");
    else
        rq.flash("You have the newest Tallyworth.", "success");
    return web::redirect(rq.url_for("main.help_page") + "#help_newer");
}

web::Response new_version_dismiss(web::Request& rq) {
    newversion::dismiss(conn_of(rq), rq.form().get_or("id"));
    return web::redirect(back_or_dashboard(rq));
}

web::Response snooze(web::Request& rq) {
    const auto days = web::fields::whole_number(
        rq.form().get_or("days", "7"),
        web::fields::WholeNumberRule(1, MAX_SNOOZE_DAYS,
                                     "Snooze for a whole number of days from 1 to 365.")
            .digits_at_most(9));
    if (!days) {
        rq.flash(days.error, "error");
        return web::redirect(back_or_dashboard(rq));
    }
    const auto today = dates::read_date(rq.g.today);
    taxtables::snooze(conn_of(rq), static_cast<int>(*days),
                      today ? std::optional<dates::Date>(*today) : std::nullopt);
    rq.flash("Reminder snoozed for " + std::to_string(*days) + " days.", "success");
    return web::redirect(back_or_dashboard(rq));
}

web::Response getting_started_hide(web::Request& rq) {
    if (rq.g.company) {
        db::set_setting(conn_of(rq),
                        "getting_started_hidden_" + std::to_string(rq.g.company->integer("id")),
                        db::Value(std::string("1")));
        rq.flash("The Getting started list is hidden. The same steps are in Help > User's Manual "
                 "(Quick-start checklist).",
                 "success");
    }
    return web::redirect(rq.url_for("main.dashboard"));
}

} // namespace

void help_routes(web::Blueprint& bp) {
    bp.route("/getting-started/hide", {"POST"}, "getting_started_hide", getting_started_hide);
    bp.route("/notices/snooze", {"POST"}, "snooze", snooze);
    bp.route("/help", {"GET"}, "help_page", help_page);
    bp.route("/help/check-version", {"POST"}, "check_version", check_version);
    bp.route("/notices/new-version/dismiss", {"POST"}, "new_version_dismiss", new_version_dismiss);
}

} // namespace tw::views::main
