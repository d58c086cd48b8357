// The real application with two companies and their employees, for driving the employee page's
// card routes: posts, where they send the browser, the messages flashed and what was stored.
#pragma once

#include "support/real_app.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "views/employees/employees.hpp"
#include "views/employees/garnish.hpp"
#include "views/employees/leave.hpp"
#include "web/templates.hpp"

namespace tw::testing_views {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// SetUp() builds the application, its data and a signed-in browser anew for each test. Tests then
// post through the browser and check the tables through separate connections, so they see what was
// really saved.
class EmployeeCardRoutes : public ::testing::Test {
protected:
    RealApp real;
    // Row ids, zero until SetUp() fills them. Ann and Bob work for Acme; Zed works for Zenith, for
    // tests that need an employee of another company.
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0, zed = 0;
    Browser b;

    void SetUp() override {
        // The companies go in first because each employee row needs its company's id.
        acme = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                     "ssn_last4) VALUES (?, 'Ann', 'Able', '123-45-6789', '6789')",
                     {acme});
        bob = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Bob', "
                     "'Baker')",
                     {acme});
        zed = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Zed', "
                     "'Zorn')",
                     {zenith});
        auto& app = *real.app;
        // The Edit page is another module's; the cards only send the browser back to it.
        web::Blueprint page("employees", "/employees"), cards("employees", "/employees");
        // Adds a plain page only if the application has no Edit page route yet, so that the
        // redirects have an endpoint to name and the real page isn't registered twice.
        if (!app.router.has_endpoint("employees.edit_employee"))
            page.route("/<int:emp_id>", {"GET"}, "edit_employee", [](web::Request& rq) {
                return rq.render("message.html", {{"heading", "Employee"}});
            });
        // The cards' part of the Edit page's context as that page gathers it, and the cards
        // drawn from it.
        cards.route("/<int:emp_id>/test-cards.json", {"GET"}, "test_cards_json",
                    [](web::Request& rq) { return web::json_response(card_context(rq)); });
        // Draws the two cards alone from the same context that the JSON route returns, so a test
        // can compare the data with the markup.
        cards.route("/<int:emp_id>/test-cards", {"GET"}, "test_cards", [](web::Request& rq) {
            web::Response res;
            res.set_header("Content-Type", "text/html; charset=utf-8");
            res.body = web::render_text(
                web::with_partials(rq.app, "{{> emp_card_garnish.html}}{{> emp_card_leave.html}}"),
                card_context(rq));
            return res;
        });
        app.register_blueprint(page);
        app.register_blueprint(cards);
        // Comes last, when both blueprints are in place and the routes can be reached.
        b = real.with_token(real.as("owner", "owner"), "token-for-the-employee-cards");
    }

    // Looks the employee up from the address, then lets the garnishment and leave modules each add
    // their part to one object. The ordered type keeps the keys in the order they were added.
    static nlohmann::ordered_json card_context(web::Request& rq) {
        const auto emp = views::employees::get_emp(rq, rq.arg_int("emp_id"));
        nlohmann::ordered_json ctx = nlohmann::ordered_json::object();
        views::employees_garnish::add_context(rq, emp, ctx);
        views::employees_leave::add_context(rq, emp, ctx);
        return ctx;
    }
    nlohmann::ordered_json cards_json(std::int64_t emp) {
        const auto reply = b.get(emp_path(emp) + "/test-cards.json");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return nlohmann::ordered_json::parse(reply.body);
    }

    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // For statements whose new id doesn't matter; it goes through insert() and drops the answer.
    void exec(const std::string& sql, const db::Params& params = {}) { insert(sql, params); }
    std::int64_t count(const std::string& sql) { return real.count(sql); }
    Flashes flashes() { return real.flashes(b); }

    db::Rows rows(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        return c.query(sql, params);
    }
    // Fails the test when nothing matches but still returns an empty row, because front() on an
    // empty list is undefined.
    db::Row row(const std::string& sql, const db::Params& params = {}) {
        auto r = rows(sql, params);
        EXPECT_FALSE(r.empty()) << sql;
        return r.empty() ? db::Row() : r.front();
    }

    static std::string emp_path(std::int64_t emp) { return "/employees/" + std::to_string(emp); }

    // Posts a form; answers the reply.
    Reply post(const std::string& path,
               std::initializer_list<std::pair<std::string, std::string>> fields = {}) {
        return b.post(path, form(fields));
    }
    // Posts a card action that should send the browser back to the card at `fragment`.
    void post_back(const std::string& path,
                   std::initializer_list<std::pair<std::string, std::string>> fields,
                   std::int64_t emp, const std::string& fragment) {
        const auto reply = post(path, fields);
        // A failed ASSERT leaves only this helper; the test that called it goes on with its next
        // line.
        ASSERT_EQ(reply.status, 302) << path << "\n" << reply.body;
        const std::string want = emp_path(emp) + fragment;
        const std::string loc = reply.location();
        // Compares just the end, so a full address passes as well as a bare path. With
        // "/employees/3#leave", 18 characters, and a location of 40, it compares from position 22.
        // The size check comes first because the subtraction would wrap around on a shorter
        // location.
        EXPECT_TRUE(loc.size() >= want.size() &&
                    loc.compare(loc.size() - want.size(), want.size(), want) == 0)
            << loc;
    }

    // A payroll of Acme with one pay line for `emp`; answers the line's id.
    std::int64_t paid_line(std::int64_t emp, const std::string& status,
                           const std::string& pay_date = "2026-03-13",
                           const std::string& type = "regular") {
        // The run goes in first because the pay line needs its id. It is always Acme's, so `emp`
        // should be Ann or Bob, and its week is fixed whatever pay date is passed.
        const auto run = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                "pay_date, status, run_type, pay_group_id) VALUES (?, "
                                "'2026-03-02', '2026-03-08', ?, ?, ?, 0)",
                                {acme, pay_date, status, type});
        return insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, "
                      "1000, 800)",
                      {run, emp});
    }

    static std::string today() { return dates::iso(dates::local_today()); }
    // Takes the first four characters of the ISO date, so "2026-03-13" gives 2026. It follows the
    // local date, as today() does.
    static int this_year() { return std::stoi(today().substr(0, 4)); }
};

} // namespace tw::testing_views
