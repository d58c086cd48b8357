// A real application with two companies and their employees for driving the employee page's
// card routes; a test page that draws one card alone, and the change history read back.
#pragma once

#include "support/real_app.hpp"

#include "store/fieldcrypt.hpp"
#include "views/employees/banks.hpp"
#include "views/employees/deductions.hpp"
#include "views/employees/employees.hpp"

namespace tw::testing_views {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// Base for the card tests. Google Test builds a new object for each test, so the application and
// the ids below start afresh and no test sees another's rows.
class EmployeeCards : public ::testing::Test {
protected:
    RealApp real;
    // Row ids filled by SetUp. Ann, Bob and Cid belong to Acme; Zed belongs to Zenith, so a
    // request about Zed tests the border between companies.
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0, cid = 0, zed = 0;
    Browser b;

    // The companies go in first because each employee row stores a company id, and the extra pages
    // are registered before the browser is made.
    void SetUp() override {
        acme = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = employee(acme, "Ann", "Able");
        bob = employee(acme, "Bob", "Baker");
        cid = employee(acme, "Cid", "Cole");
        zed = employee(zenith, "Zed", "Zorn");
        add_pages();
        b = real.with_token(real.as("owner", "owner"), "token-for-the-employee-cards");
    }

    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // Pass 0 as active for an employee the several-employees page must leave out.
    std::int64_t employee(std::int64_t company, const std::string& first, const std::string& last,
                          int active = 1) {
        return insert("INSERT INTO employees (company_id, first_name, last_name, active) VALUES "
                      "(?, ?, ?, ?)",
                      {company, first, last, std::int64_t{active}});
    }
    // A connection separate from the requests' own, so a check reads what a request has committed.
    db::Connection conn() { return db::connect(real.db_path); }

    // Pages this test needs that other modules own, and one page per card drawn alone.
    void add_pages() {
        web::Blueprint emp("employees", "/employees"), cards("cardtest", "/cardtest");
        // Added only when the application has no such endpoint yet; card_url builds its link from
        // this endpoint name.
        if (!real.app->router.has_endpoint("employees.edit_employee"))
            emp.route("/<int:emp_id>", {"GET"}, "edit_employee", [](web::Request& rq) {
                return rq.render("message.html", {{"heading", "Employee"}});
            });
        // The handler keeps its own copy of the name, because the argument of the outer call is
        // gone by the time a request arrives.
        auto card = [](const std::string& name) {
            return [name](web::Request& rq) {
                const db::Row e = views::employees::get_emp(rq, rq.arg_int("emp_id"));
                nlohmann::ordered_json ctx = nlohmann::ordered_json::object();
                // Any name other than "banks" draws the deductions card, so a third card needs its
                // own branch here.
                if (name == "banks")
                    views::employees_banks::add_context(rq, e, ctx);
                else
                    views::employees_deductions::add_context(rq, e, ctx);
                return rq.render("emp_card_" + name + ".html", ctx);
            };
        };
        cards.route("/banks/<int:emp_id>", {"GET"}, "banks", card("banks"));
        cards.route("/deductions/<int:emp_id>", {"GET"}, "deductions", card("deductions"));
        real.app->register_blueprint(emp);
        real.app->register_blueprint(cards);
    }

    std::string card_url(std::int64_t emp, const std::string& fragment) {
        return real.app->router.build("employees.edit_employee", {{"emp_id", emp}}) + fragment;
    }
    // Reading takes the messages out of the session: tests call this between steps and then expect
    // just the newest one.
    Flashes flashes() { return real.flashes(b); }

    // The change-history rows of a kind, oldest first, as "field|old|new|note".
    std::vector<std::string> history(const std::string& kind) {
        // An added deduction has an empty old value, as in "401k||$25.00|Deduction added
        // (pretax_401k)"; a removed one has an empty new value.
        auto c = conn();
        std::vector<std::string> out;
        for (const auto& r : c.query("SELECT field, old_value, new_value, note FROM change_log "
                                     "WHERE kind=? ORDER BY id",
                                     {kind}))
            out.push_back(r.text("field") + "|" + r.text("old_value") + "|" + r.text("new_value") +
                          "|" + r.text("note"));
        return out;
    }
};

} // namespace tw::testing_views
