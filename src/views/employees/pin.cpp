/*
 * Handles the PIN card's posts and fills its part of the page context. Making a PIN yields the PIN
 * and a token together: the page shows the PIN, and the slip handler later trades the posted token
 * for the PIN to print. The password kind is stored apart from the PIN, on the employee's row,
 * where an empty value leaves the choice to the company setting.
 */
#include "views/employees/pin.hpp"

#include <fmt/format.h>

#include "output/mail/mailer.hpp"
#include "store/row_numbers.hpp"
#include "store/secretbox.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "views/employees/employees.hpp"

namespace tw::views::employees_pin {

namespace {

using json = nlohmann::ordered_json;

const char* const SLIP_EXPIRED =
    "That PIN slip link has expired. Use Reset PIN to make a new PIN and slip.";

std::string full_name(const db::Row& emp) {
    return db::column_text(emp, "first_name") + " " + db::column_text(emp, "last_name");
}

web::Response back(web::Request& rq, std::int64_t emp_id) {
    return employees::back_to_card(rq, emp_id, "#stub-pin");
}

// Returns a pointer to the label inside the list, or nullptr for an unknown key; callers use the
// nullptr both to refuse a posted kind and to fall back to another text.
const std::string* kind_label(const std::string& kind) {
    for (const auto& k : mailer::pin_kinds())
        if (k.key == kind)
            return &k.label;
    return nullptr;
}

// Three actions share this route. "kind" and "remove" finish with a flash message and return to
// the card, while a missing action, or any other value, makes a new PIN and renders it directly,
// since the PIN appears in this one answer.
web::Response stub_pin(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::string action = rq.form().get("action").value_or("make");

    if (action == "kind") {
        const std::string kind = rq.form().get_or("stub_pin_kind");
        const std::string* label = kind_label(kind);
        // An empty kind is valid though it has no label: it clears the employee's own choice, and
        // the message then names the company setting.
        if (!kind.empty() && !label) {
            rq.flash("Choose a password kind from the list.", "error");
            return back(rq, emp_id);
        }
        db::in_write_transaction(conn, [&](db::Transaction& tx) {
            tx.execute("UPDATE employees SET stub_pin_kind = ? WHERE id = ? AND company_id = ?",
                       {kind, emp_id, company.integer("id")});
        });
        rq.flash(fmt::format("Stub password saved: {}.", label ? *label : "the company setting"),
                 "success");
        return back(rq, emp_id);
    }
    if (action == "remove") {
        mailer::clear_pin(conn, emp_id);
        rq.flash("Stub PIN removed.", "success");
        return back(rq, emp_id);
    }

    // Taken from the record loaded before the new PIN is made, so it tells whether this PIN
    // replaces an earlier one.
    const bool reset = !db::column_text(emp, "stub_pin_enc").empty();
    std::pair<std::string, std::string> made;
    try {
        made = mailer::set_random_pin(conn, emp_id, mailer::pin_length(company));
    } catch (const secretbox::ValueError& e) {
        // Nothing is rendered when the PIN can't be made; the error's own text is shown on the
        // card.
        rq.flash(e.what(), "error");
        return back(rq, emp_id);
    }
    // Only the name: the page that shows the PIN holds nothing else of the employee.
    const json view = {
        {"title", "Pay stub PIN"},
        {"e",
         {{"first_name", db::column_text(emp, "first_name")},
          {"last_name", db::column_text(emp, "last_name")},
          {"name", full_name(emp)}}},
        {"pin", made.first},
        {"pin_groups", pin_groups(made.first)},
        {"token", made.second},
        {"reset", reset},
        {"minutes", mailer::SLIP_MINUTES},
        {"urls",
         {{"slip", rq.url_for("employees.stub_pin_slip", {{"emp_id", emp_id}})},
          {"back", rq.url_for("employees.edit_employee", {{"emp_id", emp_id}}) + "#stub-pin"}}},
    };
    web::Response r = rq.render("stub_pin.html", view);
    // Keeps the page with the readable PIN out of the browser's cache.
    r.set_header("Cache-Control", "no-store");
    return r;
}

web::Response stub_pin_slip(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    // The token comes from the form body, and without a PIN for it no PDF is built: the user is
    // sent back to the card.
    const auto pin = mailer::slip_pin(conn, emp, rq.form().get_or("slip_token"));
    if (!pin) {
        rq.flash(SLIP_EXPIRED, "error");
        return back(rq, emp_id);
    }
    // The built-in name stands in when the setting is missing or blank, so the slip is never
    // printed without one.
    std::string app_name = "Tallyworth";
    if (auto it = rq.g.settings.find(setting_keys::APP_NAME);
        it != rq.g.settings.end() && !it->second.empty())
        app_name = it->second;
    web::Response r;
    r.body = mailer::pin_slip_pdf(db::column_text(*rq.g.company, "name"), full_name(emp), *pin,
                                  app_name);
    r.set_header("Content-Type", "application/pdf");
    r.set_header("Content-Disposition", "inline; filename=\"stub-pin-slip.pdf\"");
    r.set_header("Cache-Control", "no-store");
    return r;
}

} // namespace

std::string pin_groups(const std::string& pin) {
    std::string out;
    // Steps by four, and substr cuts the last group short where digits run out: "123456" gives
    // "1234" at 0 and "56" at 4, joined as "1234 56". An empty PIN gives an empty string.
    for (std::size_t i = 0; i < pin.size(); i += 4)
        out += (out.empty() ? "" : " ") + pin.substr(i, 4);
    return out;
}

void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx) {
    if (!rq.g.company || !emp.has("id") || emp.is_null("id"))
        return;
    const std::int64_t id = emp.integer("id");
    const std::string own = db::column_text(emp, "stub_pin_kind");
    json kinds = json::array();
    // The company's entry comes first with an empty key, the same value that stub_pin accepts and
    // stores for it.
    kinds.push_back({{"key", ""}, {"label", "Company setting"}, {"selected", own.empty()}});
    for (const auto& k : mailer::pin_kinds())
        kinds.push_back({{"key", k.key}, {"label", k.label}, {"selected", own == k.key}});
    // The kind that applies after weighing company and employee, which can differ from the
    // selected entry. A kind missing from the list is shown by its key.
    const std::string in_force = mailer::pin_kind_for(*rq.g.company, emp);
    const std::string* in_force_label = kind_label(in_force);
    const std::string set = db::column_text(emp, "stub_pin_set");
    ctx["stub_pin"] = {
        {"kinds", kinds},
        {"in_force", in_force},
        {"in_force_label", in_force_label ? *in_force_label : in_force},
        {"random", in_force == "random"},
        {"has_pin", !db::column_text(emp, "stub_pin_enc").empty()},
        {"pin_set", set},
        {"length", mailer::pin_length(*rq.g.company)},
        {"url", rq.url_for("employees.stub_pin", {{"emp_id", id}})},
    };
}

// Both routes take POST only, as the handlers read their action and token from the form.
void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/stub-pin", {"POST"}, "stub_pin", stub_pin);
    bp.route("/<int:emp_id>/stub-pin/slip", {"POST"}, "stub_pin_slip", stub_pin_slip);
}

} // namespace tw::views::employees_pin
