/*
 * Draws the Users page and handles its forms: adding, editing and removing people, setting
 * passwords and the two-person rule. The handlers read the posted fields, leave the checking and
 * storing to the user model, and turn its InputError into a flashed message. A refused addition is
 * drawn again at once from the posted fields without the passwords, while the other actions
 * redirect. Changes that affect what a person may open also end that person's sign-ins, after the
 * model call has succeeded. The drawing code gathers people, choices and the office network state
 * into one JSON view for the template.
 */
#include "views/users/users.hpp"

#include <set>

#include "files/hours_sheet.hpp"
#include "office/network.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/setting_keys.hpp"
#include "store/vault.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/posted.hpp"
#include "views/shared/typed_form.hpp"
#include "views/users/network.hpp"
#include "web/application.hpp"
#include "web/request.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::users_views {

namespace {

using json = nlohmann::ordered_json;
namespace model = ::tw::users;

// Posted fields that are never drawn back into the page.
const std::set<std::string> NOT_SHOWN_AGAIN = {"new_password", "new_password2", "csrf_token"};

// A session with no user name acts as the owner, so the model calls that take an acting user get a
// name either way.
std::string acting_user(web::Request& rq) {
    std::string user = rq.session.sign_in().user;
    return user.empty() ? std::string(model::OWNER) : user;
}

bool checked(web::Request& rq, const std::string& field) {
    return !rq.form().get_or(field).empty();
}

// Gives an empty string when the vault returns no key, so callers pass on plain text rather than
// an optional.
std::string data_key(web::Request& rq) {
    return vault::get_key(security::db_path(rq.app)).value_or("");
}

// The Users page address opened at one person's row.
std::string at_person(web::Request& rq, const std::string& username) {
    // The name is normalized and then quoted, so that different spellings of one user name lead to
    // the same anchor and special characters stay valid in the address.
    return rq.url_for("users.index") + "#user-" + web::url_quote(model::normalize(username));
}

// The employees an Employee sign-in may belong to: (id, label) in list order.
std::vector<std::pair<std::int64_t, std::string>> employee_choices(db::Connection& conn) {
    const std::string base =
        "SELECT e.id, e.first_name, e.last_name, e.employee_number, c.name AS company_name "
        "FROM employees e JOIN companies c ON c.id = e.company_id WHERE e.active = 1";
    const std::string order = " ORDER BY c.name, e.last_name, e.first_name";
    // Employees of demo companies are left out, and a NULL is_demo counts as a real company. The
    // second query, without that filter, runs only when the first finds nobody, so an installation
    // holding only demo data still has employees to choose from.
    auto rows = conn.query(base + " AND (c.is_demo = 0 OR c.is_demo IS NULL)" + order);
    if (rows.empty())
        rows = conn.query(base + order);
    std::set<std::string> companies;
    for (const auto& r : rows)
        companies.insert(r.text("company_name"));
    // The company is added to the label only when the list spans more than one company name. A
    // label then reads "Last, First #12 (Company)"; with a single company the brackets go, and an
    // empty employee number drops the "#12".
    const bool show_company = companies.size() > 1;
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& r : rows) {
        std::string text = r.text("last_name") + ", " + r.text("first_name");
        if (!r.text("employee_number").empty())
            text += " #" + r.text("employee_number");
        if (show_company)
            text += " (" + r.text("company_name") + ")";
        out.emplace_back(r.integer("id"), text);
    }
    return out;
}

// Keeps the order of model::ROLES and marks the option equal to `chosen`. The owner role is
// skipped unless asked for, so with `with_owner` false an owner's list has no selected entry.
json role_options(const std::string& chosen, bool with_owner) {
    json out = json::array();
    for (const auto& [role, description] : model::ROLES) {
        if (role == model::OWNER && !with_owner)
            continue;
        out.push_back({{"role", role},
                       {"label", model::ROLE_LABELS.at(role)},
                       {"description", description},
                       {"selected", role == chosen}});
    }
    return out;
}

// Ids are compared as text, because `chosen` may come from a stored row or straight from a posted
// field. An empty `chosen` matches no id and leaves the list without a selection.
json employee_options(const std::vector<std::pair<std::int64_t, std::string>>& choices,
                      const std::string& chosen) {
    json out = json::array();
    for (const auto& [id, text] : choices)
        out.push_back({{"id", std::to_string(id)},
                       {"label", text},
                       {"selected", std::to_string(id) == chosen}});
    return out;
}

// The office network record as the page shows it: the stored switch and port, the state of the
// listener, the addresses to type elsewhere and the certificate's fingerprint.
json network_view(web::Request& rq) {
    json net = network::info(rq.app);
    // The value is read with a default and written back on the next line, so the template finds
    // the key even if info left it out.
    const bool running = net.value("running", false);
    net["running"] = running;
    // Worked out from the stored switch, and so before the kept form below may overwrite "on" with
    // what was ticked. A refused form therefore does not change what the page says about the
    // listener.
    net["stopped_while_on"] = !running && net.value("on", false);
    net["has_error"] = !net.value("error", std::string()).empty();
    net["has_fingerprint"] = !net.value("fingerprint", std::string()).empty();
    // The fixed paths used when an endpoint is not registered must match the users prefix plus the
    // routes in the network module.
    net["settings_url"] = rq.app.router.has_endpoint("users.network_settings")
                              ? rq.url_for("users.network_settings")
                              : std::string("/users/network");
    net["certificate_url"] = rq.app.router.has_endpoint("users.office_certificate")
                                 ? rq.url_for("users.office_certificate")
                                 : std::string("/users/office-certificate.crt");
    // A refused port comes back as typed, its sentence beside the box.
    if (const auto kept = typed_form::take(rq, network_views::KEPT_NETWORK_FORM)) {
        // The port becomes the typed text here, so a refused "80" or "abc" is shown as it was
        // entered instead of the stored number.
        net["port"] = kept->typed("network_port").value_or("");
        net["on"] = !kept->typed("network_on").value_or("").empty();
        if (const std::string why = kept->beside("network_port"); !why.empty())
            net["port_err"] = typed_form::beside_box("network_port", why);
    }
    return net;
}

// `said`: each refused box of the Add a person form and the sentence beside it.
web::Response draw(web::Request& rq, const json& form,
                   const std::vector<std::pair<std::string, std::string>>& said = {}) {
    db::Connection& conn = *rq.g.conn;
    const auto choices = employee_choices(conn);
    // Fetched once for the whole list, then looked up by user name for each person in the loop.
    const std::set<std::string> no_password =
        model::without_password(conn, security::db_path(rq.app));
    json people = json::array();
    for (const auto& person : model::all_users(conn)) {
        json p = web::row_to_json(person);
        const std::string role = person.text("role");
        // No linked employee becomes an empty string, which employee_options treats as no
        // selection.
        const std::string emp = person.is_null("employee_id")
                                    ? std::string()
                                    : std::to_string(person.integer("employee_id"));
        auto label = model::ROLE_LABELS.find(role);
        if (!person.is_null("last_sign_in"))
            p["last_sign_in"] = views::local_stamp(person.text("last_sign_in"));
        p["is_owner"] = role == model::OWNER;
        p["is_active"] = person.integer("active", 0) != 0;
        p["no_password"] = no_password.count(person.text("username")) > 0;
        // The two password marks exclude each other: a person found in no_password gets needs_pw
        // false even when needs_password is 1, so the template never has both to show.
        p["needs_pw"] = !p["no_password"].get<bool>() && person.integer("needs_password", 0) != 0;
        // A stored role missing from ROLE_LABELS is shown by its own name; the iterator is tested
        // because `at` would throw and take the whole page with it.
        p["role_label"] = label == model::ROLE_LABELS.end() ? role : label->second;
        p["label"] = model::label(person);
        p["is_employee"] = role == model::EMPLOYEE;
        p["is_supervisor"] = role == "supervisor";
        // The owner role is not offered in any row, so nobody can be made owner from these lists.
        p["role_options"] = role_options(role, false);
        p["employee_options"] = employee_options(choices, emp);
        for (const auto& [field, endpoint] : {std::pair{"edit_url", "users.edit"},
                                              {"password_url", "users.password"},
                                              {"remove_url", "users.remove"}})
            p[field] = rq.url_for(endpoint, {{"username", person.text("username")}});
        people.push_back(std::move(p));
    }
    json roles = json::array();
    for (const auto& [role, description] : model::ROLES)
        roles.push_back({{"role", role}, {"description", description}});
    json role_labels = json::object();
    for (const auto& [role, text] : model::ROLE_LABELS)
        role_labels[role] = text;
    json locations = json::array();
    // With no current company, or one without an id, the list stays empty and the page is still
    // drawn.
    if (rq.g.company)
        if (auto id = web::row_int(*rq.g.company, "id"))
            for (auto& loc : hours_sheet::locations(conn, *id))
                locations.push_back(loc);
    // Empty on a first visit. The list of roles then starts at payroll, the same default
    // index_page uses when no role is posted.
    std::string form_role = form.value("role", std::string());
    json view = {
        {"title", "Users"},
        {"people", people},
        {"roles", roles},
        {"role_labels", role_labels},
        {"two_person", model::two_person(conn)},
        {"locations", locations},
        {"locations_text", ""},
        {"form", form},
        {"form_username", form.value("username", std::string())},
        {"form_display_name", form.value("display_name", std::string())},
        {"form_locations", form.value("locations", std::string())},
        {"add_role_options", role_options(form_role.empty() ? "payroll" : form_role, false)},
        {"add_employee_options",
         employee_options(choices, form.value("employee_id", std::string()))},
        {"has_employees", !choices.empty()},
        {"remote", security::is_remote(&rq)},
        {"net", network_view(rq)},
        {"index_url", rq.url_for("users.index")}};
    json add_err = json::object();
    // The first sentence for a box wins if the model reports several. The "add-" prefix gives the
    // Add a person form its own box names, so new_password2 becomes add-new_password2.
    for (const auto& [box, sentence] : said)
        if (!add_err.contains(box))
            add_err[box] = typed_form::beside_box("add-" + box, sentence);
    view["add_err"] = add_err;
    std::string joined;
    for (const auto& loc : locations)
        joined += (joined.empty() ? "" : ", ") + loc.get<std::string>();
    view["locations_text"] = joined;
    return rq.render("users.html", view);
}

// The posted fields a refused addition is drawn again with (never the passwords).
json posted_form(web::Request& rq) {
    // Works through the posted keys with a filter, so a new secret field on the form has to be
    // added to NOT_SHOWN_AGAIN or it will be drawn back into the page.
    json form = json::object();
    posted::lay_over(form, rq.form(),
                     [](std::string_view key) { return !NOT_SHOWN_AGAIN.count(std::string(key)); });
    return form;
}

web::Response save_rules(web::Request& rq) {
    db::Connection& conn = *rq.g.conn;
    const bool on = checked(rq, "two_person_finalize");
    // The setting is written before the log call that carries commit = true, so the commit asked
    // for there comes after both writes.
    db::set_setting(conn, setting_keys::TWO_PERSON_FINALIZE, std::string(on ? "1" : "0"));
    audit::Entry e;
    e.entity = "app";
    e.field = "two_person_finalize";
    e.new_value = std::string(on ? "on" : "off");
    e.commit = true;
    audit::log(conn, "settings", e);
    rq.flash(
        std::string("Two-person rule ") +
            (on ? "on: a payroll is finalized by someone other than who calculated it" : "off") +
            ".",
        "success");
    return web::redirect(rq.url_for("users.index"));
}

web::Response index_page(web::Request& rq) {
    // One address serves the page and two forms. Anything but a POST draws the page with an empty
    // form, "action" set to "rules" goes to save_rules, and every other POST is an addition.
    if (rq.method != "POST")
        return draw(rq, json::object());
    const std::string path = security::db_path(rq.app);
    auto& form = rq.form();
    if (form.get_or("action") == "rules")
        return save_rules(rq);
    // Compared before the model is called, so a mistyped pair creates nobody. Two missing fields
    // count as equal here, and the empty password is then passed on to model::add.
    if (form.get("new_password") != form.get("new_password2")) {
        rq.flash("The two passwords don't match.", "error");
        return draw(rq, posted_form(rq), {{"new_password2", "The two passwords don't match."}});
    }
    const std::string username = form.get_or("username");
    const std::string display = form.get_or("display_name");
    std::string role = form.get_or("role");
    if (role.empty())
        role = "payroll";
    try {
        model::add(*rq.g.conn, path, vault::get_key(path).value_or(""), username, display, role,
                   form.get_or("locations"), form.get_or("new_password"), acting_user(rq),
                   form.get("employee_id"));
    } catch (const model::InputError& e) {
        rq.flash(e.what(), "error");
        // Drawn in this same answer rather than after a redirect, because a redirect would lose
        // the posted fields and the sentences in e.boxes.
        return draw(rq, posted_form(rq), e.boxes);
    }
    rq.flash((display.empty() ? username : display) + " can now sign in with the user name " +
                 model::normalize(username) +
                 " and the password you typed. They choose their own password the first time.",
             "success");
    // The redirect after a successful addition keeps a browser reload from posting the form a
    // second time.
    return web::redirect(rq.url_for("users.index"));
}

web::Response edit_person(web::Request& rq) {
    const std::string username = rq.view_args.at("username");
    auto& form = rq.form();
    try {
        // Both states are read around the update so that only a real difference ends sign-ins: a
        // new display name leaves the person signed in, while a role going from payroll to
        // supervisor does not. If update throws, the comparisons are skipped along with the
        // "Saved." message.
        const auto before = model::get(*rq.g.conn, username);
        model::update(*rq.g.conn, username, form.get_or("display_name"), form.get_or("role"),
                      form.get_or("locations"), checked(rq, "active"), form.get("employee_id"));
        const auto after = model::get(*rq.g.conn, username);
        // What the sign-in opens changed: a role, the switch, or the employee whose pay an
        // employee's sign-in shows.
        if (before && after &&
            (before->text("role") != after->text("role") ||
             before->integer("active", 1) != after->integer("active", 1)))
            security::end_sign_ins(rq, security::AccessChange::role, after->text("username"));
        // Tested apart from the role, so one save can raise both kinds of change. Moving a sign-in
        // from employee 7 to employee 9 ends it even though role and active flag stay the same.
        if (before && after && before->text("employee_id") != after->text("employee_id"))
            security::end_sign_ins(rq, security::AccessChange::employee_link,
                                   after->text("username"));
        rq.flash("Saved.", "success");
    } catch (const model::InputError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(at_person(rq, username));
}

web::Response password_person(web::Request& rq) {
    const std::string username = rq.view_args.at("username");
    auto& form = rq.form();
    if (form.get("new_password") != form.get("new_password2")) {
        rq.flash("The two passwords don't match.", "error");
        return web::redirect(at_person(rq, username));
    }
    try {
        model::set_password(*rq.g.conn, security::db_path(rq.app), data_key(rq), username,
                            form.get_or("new_password"), acting_user(rq));
        // Comes after set_password, which throws on refused input, so a refused password leaves
        // the person's current sign-ins as they were.
        security::end_sign_ins(rq, security::AccessChange::password_set, username);
        rq.flash("New password set for " + username +
                     "; they choose their own the next time they sign in.",
                 "success");
    } catch (const model::InputError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(at_person(rq, username));
}

web::Response remove_person(web::Request& rq) {
    const std::string username = rq.view_args.at("username");
    try {
        model::remove(*rq.g.conn, security::db_path(rq.app), username, acting_user(rq));
        // Sign-ins end only after the removal went through; either exception below skips this step
        // and shows its own text instead.
        security::end_sign_ins(rq, security::AccessChange::removal, username);
        rq.flash(username + " can no longer sign in.", "success");
    } catch (const model::InputError& e) {
        rq.flash(e.what(), "error");
    } catch (const vault::VaultError& e) {
        rq.flash(e.what(), "error");
    }
    // Goes to the top of the page, since a removed person has no row to open.
    return web::redirect(rq.url_for("users.index"));
}

} // namespace

// The endpoint names are used elsewhere as users.index, users.edit, users.password and
// users.remove, so renaming one means changing the url_for calls in draw and the handlers. The
// handlers for one person read the <username> part through view_args.at, which throws if the
// placeholder is renamed.
void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET", "POST"}, "index", index_page);
    bp.route("/<username>/edit", {"POST"}, "edit", edit_person);
    bp.route("/<username>/password", {"POST"}, "password", password_person);
    bp.route("/<username>/remove", {"POST"}, "remove", remove_person);
}

} // namespace tw::views::users_views
