// Help: what is known about newer versions and the check for one, the guides' links; and the
// small answers the notices post from any page (snooze, dismiss, hide Getting started).
#include "views/main/main.hpp"

#include "core/dates.hpp"
#include "core/text.hpp"
#include "output/guide/files.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "taxes/autoupdate/newversion.hpp"
#include "taxes/tables/notices.hpp"
#include "tw/version.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"
#include "web/security.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

// The refusal sentence in snooze() spells out 365 by hand, so change both together.
inline constexpr int MAX_SNOOZE_DAYS = 365;

// For the handlers that can't work without a database: a request without an open connection is
// answered with 403. help_page tests rq.g.conn itself instead, because Help has to open without
// one.
db::Connection& conn_of(web::Request& rq) {
    if (!rq.g.conn)
        throw web::HttpError(403);
    return *rq.g.conn;
}

// Whether the page may offer a way to the endpoint: one who must still choose a password opens
// only Help and the guides.
bool can(web::Request& rq, const char* endpoint) {
    // Comes before the role check, so a pending password change closes an endpoint even to a role
    // that could otherwise open it.
    if (rq.session.sign_in().needs_pw && !users::FIRST_PASSWORD_OPEN.count(endpoint))
        return false;
    // The route is looked up first, so an endpoint that isn't registered simply counts as not
    // offered.
    return rq.app.router.has_endpoint(endpoint) && security::can_open(rq, endpoint);
}

// What the Help page shows of the version check: the stored record's published fields, the
// kind of update it is, and the last try, each field read for its kind.
json version_view(const json& st) {
    // A field that is missing or not a string reads as empty instead of throwing, so one odd value
    // in the stored record doesn't cost the whole Help page.
    const auto text = [](const json& rec, const char* key) {
        const auto it = rec.find(key);
        return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // An empty kind means there is nothing newer; "newer" and "build_only" are both derived from
    // it, so they can't disagree with it.
    const std::string kind = st.value("kind", std::string());
    json view = {{"kind", kind},
                 {"newer", !kind.empty()},
                 {"build_only", kind == "build"},
                 {"latest", nullptr},
                 {"tried", nullptr}};
    // On a const json, operator[] doesn't add a missing key, so the state passed in must hold both
    // "latest" and "tried", at least as null. Anything but an object leaves the view's null in
    // place.
    if (const json& latest = st["latest"]; latest.is_object()) {
        json notes = json::array();
        // Notes are filtered one by one: an entry that isn't a string is dropped and the others
        // stay.
        if (const auto it = latest.find("notes"); it != latest.end() && it->is_array())
            for (const auto& n : *it)
                if (n.is_string())
                    notes.push_back(n);
        // Only a JSON true counts; the text "true" or the number 1 doesn't mark the version as
        // important.
        const auto important = latest.find("important");
        view["latest"] = {{"version", text(latest, "version")},
                          {"released", text(latest, "released")},
                          {"built", text(latest, "built")},
                          {"important", important != latest.end() && *important == true},
                          {"notes", notes},
                          {"has_notes", !notes.empty()},
                          {"checked_at", views::local_stamp(text(latest, "checked_at"))}};
    }
    // A try without a time is treated as no try, so "tried" stays null.
    if (const json& tried = st["tried"]; tried.is_object() && !text(tried, "at").empty()) {
        const auto ok = tried.find("ok");
        view["tried"] = {{"at", views::local_stamp(text(tried, "at"))},
                         {"ok", ok != tried.end() && *ok == true},
                         {"error", text(tried, "error")}};
    }
    return view;
}

// The form that snoozes the reminders: after a refusal, the days as typed and the sentence
// beside the box.
constexpr char SNOOZE_FORM[] = "snooze";

// Picks up what snooze() kept before it redirected here. With nothing kept the box starts at 7,
// the same number snooze() assumes when the form sends no days.
json snooze_box(web::Request& rq) {
    json box = {{"days", "7"}};
    if (const auto kept = typed_form::take(rq, SNOOZE_FORM)) {
        // What was typed replaces the 7 even when it was empty, so the box shows the entry that
        // the sentence beside it is about.
        box["days"] = kept->typed("days").value_or("");
        if (const std::string why = kept->beside("days"); !why.empty())
            box["err"] = typed_form::beside_box("days", why);
    }
    return box;
}

web::Response help_page(web::Request& rq) {
    json ver = {{"kind", ""}, {"newer", false}, {"latest", nullptr}, {"tried", nullptr}};
    // Without a connection the placeholder above stays: no newer version, no record and no last
    // try.
    if (rq.g.conn)
        ver = version_view(newversion::state(*rq.g.conn));
    // Each may_ flag comes from can(), so the page can leave out a form that this sign-in couldn't
    // post; the addresses are filled in either way.
    json view = {{"title", "Help"},
                 {"guide_pdf", guide::pdf_available()},
                 {"has_manual", guide::has_doc(guide::MD) || guide::has_doc(guide::SRC)},
                 {"has_startup", guide::has_doc(guide::STARTUP_MD)},
                 {"ver", ver},
                 {"ver_link", newversion::download_link()},
                 {"this_version", tw::kVersion},
                 {"guide_url", rq.url_for("main.setup_guide")},
                 {"guide_pdf_url", rq.url_for("main.setup_guide_pdf")},
                 {"startup_url", rq.url_for("main.startup_guide")},
                 {"may_check", can(rq, "main.check_version")},
                 {"check_url", rq.url_for("main.check_version")},
                 {"may_snooze", can(rq, "main.snooze")},
                 {"snooze", snooze_box(rq)},
                 {"snooze_url", rq.url_for("main.snooze")},
                 {"may_support", can(rq, "main.support")},
                 {"support_url", rq.url_for("main.support")}};
    return rq.render("help.html", view);
}

// Runs the check while the request waits, then tells one of three outcomes: it failed, there is
// something newer, or this is the newest. Each ends in a redirect, so reloading Help doesn't post
// the check again.
web::Response check_version(web::Request& rq) {
    const auto r = newversion::run_check(conn_of(rq));
    if (!r.ok)
        rq.flash("Couldn't check for a newer Tallyworth: " + r.error + ". Try again later.",
                 "error");
    else if (!newversion::newer(r.latest).empty())
        rq.flash("Tallyworth " + r.latest.value("version", std::string()) + " is out: see below.",
                 "success");
    else
        rq.flash("You have the newest Tallyworth.", "success");
    return web::redirect(rq.url_for("main.help_page") + "#help_newer");
}

// Dismisses the version the form names by its id, then returns to the page the notice was answered
// from.
web::Response new_version_dismiss(web::Request& rq) {
    newversion::dismiss(conn_of(rq), rq.form().get_or("id"));
    return web::redirect(back_or_dashboard(rq));
}

web::Response snooze(web::Request& rq) {
    // A form without the field means 7 days. Nine digits at most keeps the number within an int,
    // and the rule's range of 1 to 365 means the cast further down loses nothing.
    const auto days = web::fields::whole_number(
        rq.form().get_or("days", "7"),
        web::fields::WholeNumberRule(1, MAX_SNOOZE_DAYS,
                                     "Snooze for a whole number of days from 1 to 365.")
            .digits_at_most(9));
    // A refusal returns before the reminder is touched. The kept entry survives the redirect and
    // is taken by snooze_box when Help is drawn.
    if (!days) {
        // Said beside the box on Help, the page that has one, with what was typed.
        typed_form::keep(rq, SNOOZE_FORM, {{"days", rq.form().get_or("days")}}, {days.error},
                         {{"days", days.error}});
        rq.flash(days.error, "error");
        return web::redirect(rq.url_for("main.help_page") + "#help_snooze");
    }
    // Counts from the request's own day; if that text can't be read as a date, no day is passed
    // along.
    const auto today = dates::read_date(rq.g.today);
    taxtables::snooze(conn_of(rq), static_cast<int>(*days),
                      today ? std::optional<dates::Date>(*today) : std::nullopt);
    rq.flash("Reminder snoozed for " + std::to_string(*days) + " days.", "success");
    return web::redirect(back_or_dashboard(rq));
}

// Stores the setting that getting_started::show looks for, under the current company's id. With no
// current company nothing is stored and no message is given, only the redirect.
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

// The third argument is the endpoint's name, which the rest of the code asks for with "main." in
// front, as in "main.snooze"; renaming one breaks url_for and can(). Whatever changes something is
// POST only.
void help_routes(web::Blueprint& bp) {
    bp.route("/getting-started/hide", {"POST"}, "getting_started_hide", getting_started_hide);
    bp.route("/notices/snooze", {"POST"}, "snooze", snooze);
    bp.route("/help", {"GET"}, "help_page", help_page);
    bp.route("/help/check-version", {"POST"}, "check_version", check_version);
    bp.route("/notices/new-version/dismiss", {"POST"}, "new_version_dismiss", new_version_dismiss);
}

} // namespace tw::views::main
