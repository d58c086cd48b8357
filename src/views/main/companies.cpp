// The companies of the data folder: the list with its add form, the switch between companies
// (posted from any page, back to it), and deleting the current company after a safety backup.
#include "views/main/main.hpp"

#include <limits>
#include <string_view>

#include "backup/backup.hpp"
#include "backup/safety.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "output/made_forms_watch.hpp"
#include "security/users.hpp"
#include "store/companies.hpp"
#include "store/db.hpp"
#include "store/form_token.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timeclock/waiting.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "web/fields.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"
#include "web/session.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

db::Connection& conn_of(web::Request& rq) {
    if (!rq.g.conn)
        throw web::HttpError(403);
    return *rq.g.conn;
}

// Company Setup, also while its page module isn't part of the program.
std::string setup_url(web::Request& rq) {
    return rq.app.router.has_endpoint("main.company_settings") ? rq.url_for("main.company_settings")
                                                               : std::string("/company/settings");
}

// This session and the next one both open in the company. A supervisor's choice is theirs alone:
// the company every other sign-in opens in stays the one the office chose.
void choose(web::Request& rq, std::int64_t id) {
    rq.session.set(web::session_keys::COMPANY_ID, id);
    if (rq.session.sign_in().role == "supervisor")
        return;
    db::set_setting(conn_of(rq), setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(id)));
}

// Deleting the company, in the words of its page.
const madeforms::Action DELETE_COMPANY{"deleting this company", "Not deleted", "delete it",
                                       "Delete company", "Delete anyway"};

// The forms already made or marked filed that deleting the company changes: of its EIN, every
// return its pay is counted on. Found by the delete itself under the watch, then undone.
madeforms::Changes delete_changes(db::Connection& conn, std::int64_t company_id,
                                  dates::Date today) {
    db::Transaction tx(conn);
    madeforms::Watch watch(conn, company_id, today);
    companies::hand_on_marks(conn, company_id); // as companies::remove does
    tx.execute("DELETE FROM companies WHERE id = ?", {db::Value(company_id)});
    madeforms::Changes out = watch.changed();
    tx.rollback();
    return out;
}

// The list, with the question a refused delete asks beside its button.
web::Response companies_page(web::Request& rq, const madeforms::Changes& asked = {}) {
    std::map<std::int64_t, std::int64_t> active;
    for (const auto& row : conn_of(rq).query("SELECT company_id, COUNT(*) AS n FROM employees "
                                             "WHERE active=1 GROUP BY company_id"))
        active[row.integer("company_id")] = row.integer("n");
    const std::int64_t current = rq.g.company ? rq.g.company->integer("id") : 0;
    json list = json::array();
    bool any_demo = false;
    for (const auto& c : rq.g.companies) {
        const std::int64_t id = c.integer("id");
        const bool demo = c.integer("is_demo") != 0;
        any_demo = any_demo || demo;
        auto n = active.find(id);
        list.push_back({{"id", id},
                        {"name", c.text("name")},
                        {"demo", demo},
                        {"employees", n == active.end() ? 0 : n->second},
                        {"current", id == current}});
    }
    json view = {{"title", "Companies"},
                 {"company_list", list},
                 {"has_companies", !list.empty()},
                 {"any_demo", any_demo},
                 {"current_name", rq.g.company ? rq.g.company->text("name") : std::string()},
                 {"has_current", rq.g.company.has_value()},
                 {"companies_url", rq.url_for("main.companies")},
                 {"switch_url", rq.url_for("main.switch_company")},
                 {"delete_url", rq.url_for("main.delete_company")},
                 {"demo_reset_url", rq.url_for("main.reset_demo")},
                 {"demo_remove_url", rq.url_for("main.remove_demo")},
                 {"ask_delete", made_ask::view(rq, DELETE_COMPANY, asked)}};
    return rq.render("companies.html", view);
}

web::Response companies(web::Request& rq) {
    if (rq.method != "POST")
        return companies_page(rq);
    const std::string name = text::strip(rq.form().get_or("name"));
    if (name.empty()) {
        rq.flash("Company name is required.", "error");
        return companies_page(rq);
    }
    auto& conn = conn_of(rq);
    const auto token = form_token::read(rq.form().get_or(std::string(form_token::FIELD)));
    std::int64_t id = 0;
    {
        // The same form posted again (a double click) finds its claim and adds no second company.
        db::Transaction tx(conn);
        if (!form_token::claim(conn, "company", token)) {
            const auto made = form_token::made(conn, "company", token);
            tx.rollback();
            rq.flash(form_once::again("company"), "info");
            // Its answer goes where the first one went, and chooses the same company: whichever
            // answer the browser keeps last, the setup filled in next is the new company's.
            if (!made || !conn.query_one("SELECT 1 FROM companies WHERE id=?", {*made}))
                return web::redirect(rq.url_for("main.companies"));
            choose(rq, *made);
            return web::redirect(setup_url(rq));
        }
        id = companies::add(conn, name);
        form_token::note_made(conn, "company", token, id);
        tx.commit();
    }
    conn.commit();
    choose(rq, id);
    rq.flash("Company created. Fill in the setup details below.", "success");
    return web::redirect(setup_url(rq));
}

// Whether a supervisor limited to locations has an employee of that company at one of them; an
// unlimited sign-in may open every company.
bool entitled(web::Request& rq, std::int64_t company_id) {
    const auto open = users::scoped_companies(conn_of(rq), security::signed_in(rq));
    return !open || open->count(company_id) > 0;
}

// Whether a part of the path is all digits ("/employees/12", "/payroll/7/edit").
bool names_a_number(std::string_view path) {
    for (std::size_t i = path.find('/'); i != std::string_view::npos; i = path.find('/', i + 1)) {
        const std::size_t n = scan::digits(path, i + 1);
        if (n > 0 && (i + 1 + n == path.size() || path[i + 1 + n] == '/'))
            return true;
    }
    return false;
}

// A referring page of this program to go back to: not one that names a record by its number
// (it may not exist in the other company), nor the switch itself.
std::optional<std::string> switch_back(const web::Request& rq) {
    auto back = same_origin_referrer(rq);
    if (!back)
        return std::nullopt;
    std::string path = back->substr(0, back->find('?'));
    if (path.empty() || names_a_number(path) || path.starts_with("/company/switch"))
        return std::nullopt;
    return back;
}

web::Response switch_company(web::Request& rq) {
    auto& conn = conn_of(rq);
    const auto typed = web::fields::whole_number(
        rq.form().get_or("company_id"),
        web::fields::WholeNumberRule(1, std::numeric_limits<std::int64_t>::max(), "not a number"));
    const std::int64_t id = typed ? *typed : 0;
    auto company = id ? db::get_company(conn, id) : std::nullopt;
    if (!company) {
        rq.flash("That company wasn't found. Nothing was changed.", "error");
        return web::redirect(security::can_open(rq, "main.companies") ? rq.url_for("main.companies")
                                                                      : views::start_page(rq));
    }
    if (!entitled(rq, id)) {
        rq.flash("That company has no employees at your locations, so you can't switch to it. "
                 "Nothing was changed.",
                 "error");
        return web::redirect(views::start_page(rq));
    }
    choose(rq, id);
    rq.flash("You are now in " + company->text("name") +
                 ". Payroll and employees on screen are this company's.",
             "success");
    if (auto back = switch_back(rq))
        return web::redirect(*back);
    return web::redirect(views::start_page(rq));
}

web::Response delete_company(web::Request& rq) {
    auto& conn = conn_of(rq);
    const auto confirm = rq.form().get("confirm");
    if (!rq.g.company || !confirm || *confirm != rq.g.company->text("name")) {
        rq.flash("Type the exact company name to confirm deletion.", "error");
        return web::redirect(setup_url(rq));
    }
    const std::int64_t id = rq.g.company->integer("id");
    // Its pay leaves the returns of its EIN filed and the W-2s made: asked first.
    const madeforms::Changes changed = delete_changes(conn, id, today_of(rq));
    if (const std::string why = made_ask::refusal(rq, DELETE_COMPANY, changed); !why.empty()) {
        rq.flash(why, "error");
        return companies_page(rq, changed);
    }
    std::string backup_path;
    if (rq.g.company->integer("is_demo") == 0) {
        try {
            backup_path = backup::safety_backup(conn, rq.app.db_path(), "before-deleting-company");
        } catch (const std::exception& e) {
            // Whatever stopped the backup, the step that can't be undone waits for one.
            rq.flash("The company was not deleted: Tallyworth couldn't make a backup first (" +
                         backup::failure_reason(e) +
                         "). Check the backup folder in Backup settings.",
                     "error");
            return web::redirect(setup_url(rq));
        }
    }
    companies::remove(conn, id);
    // Its time clock files waiting for their columns went with it.
    timeclock::waiting::settle(conn);
    rq.session.erase(web::session_keys::COMPANY_ID);
    std::string message = "Company deleted.";
    if (!backup_path.empty())
        message += " A backup made just before is in " + backup_path +
                   " (keep it 4 years: payroll records must be kept that long).";
    rq.flash(message, "success");
    made_ask::say_done(rq, changed);
    return web::redirect(rq.url_for("main.companies"));
}

} // namespace

void companies_routes(web::Blueprint& bp) {
    bp.route("/companies", {"GET", "POST"}, "companies", companies);
    bp.route("/company/switch", {"POST"}, "switch_company", switch_company);
    bp.route("/company/delete", {"POST"}, "delete_company", delete_company);
}

} // namespace tw::views::main
