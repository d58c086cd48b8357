// Every address of one employee (/employees/<id>...) with another company's employee in it: each
// answers 404 and nothing stored changes, while the same address of the current company's own
// employee is found. The table is checked against the routes the employee modules register, so
// a new route without a row here fails.
#include "support/real_app.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "office/phone_photo.hpp"
#include "office/photo.hpp"
#include "views/employees/banks.hpp"
#include "views/employees/deductions.hpp"
#include "views/employees/docs.hpp"
#include "views/employees/employees.hpp"
#include "views/employees/garnish.hpp"
#include "views/employees/import.hpp"
#include "views/employees/leave.hpp"
#include "views/employees/left.hpp"
#include "views/employees/list.hpp"
#include "views/employees/photo.hpp"
#include "views/employees/pin.hpp"
#include "views/employees/prior.hpp"
#include "views/employees/prior_import.hpp"
#include "views/employees/reveal.hpp"
#include "views/employees/w2consent.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// One request: the rule it exercises as registered, and its address and form with {emp}, {bank},
// {ded}, {gid} and {adj} standing for the employee's own ids.
struct Case {
    // Only "GET" is told apart in send(); any other value goes out as a POST.
    std::string method;
    // Compared character by character with what the modules register, parameter names included, so
    // renaming <int:bank_id> in a route means changing it here too.
    std::string rule;
    // An fmt format string filled in by path_of(). A placeholder name that path_of() doesn't
    // supply throws when the test runs, not when it compiles.
    std::string path;
    // Sent exactly as written: only path goes through fmt, so an id placeholder put here would
    // reach the server unfilled. Not used for GET rows or for picture rows.
    std::string body;
    bool picture = false;  // posted as a multipart form with a JPEG file
    bool own_found = true; // the own employee's request is found too (false: no such thing)
};

// Used both to build the rules in the table and to filter the registered ones. It has to stay
// above CASES, because globals in one file are initialized from top to bottom.
const std::string E = "/employees/<int:emp_id>";

// Row order matters. The test's second loop runs the rows as ann and never restores her data, so a
// row that uses a record must come before the row that deletes it: verified before delete for the
// bank, bonus before delete for the deduction, stop before delete for the garnishment, edit before
// remove for the leave entry, photo.jpg before action=remove.
const std::vector<Case> CASES = {
    {"GET", E, "/employees/{emp}", ""},
    {"POST", E, "/employees/{emp}",
     "first_name=Changed&last_name=Name&pay_type=hourly&hourly_rate=99&hire_date=2026-01-05&"
     "state=MI&active=1&vac_method=none&vac_weeks_grant=annual"},
    {"POST", E + "/banks", "/employees/{emp}/banks",
     "routing=011000015&account=12345678&account_confirm=12345678&acct_type=checking&"
     "split_type=remainder&split_value=&priority=1"},
    {"POST", E + "/banks/<int:bank_id>/<action>", "/employees/{emp}/banks/{bank}/verified", ""},
    {"POST", E + "/banks/<int:bank_id>/<action>", "/employees/{emp}/banks/{bank}/delete", ""},
    {"POST", E + "/deductions", "/employees/{emp}/deductions", "name=Union&type=posttax&amount=5"},
    {"POST", E + "/deductions/<int:ded_id>/bonus", "/employees/{emp}/deductions/{ded}/bonus",
     "on_bonus=1"},
    {"POST", E + "/deductions/<int:ded_id>/delete", "/employees/{emp}/deductions/{ded}/delete", ""},
    {"GET", E + "/time-bank-form", "/employees/{emp}/time-bank-form", ""},
    {"GET", E + "/statement-of-residence", "/employees/{emp}/statement-of-residence", ""},
    {"POST", E + "/statement-of-residence", "/employees/{emp}/statement-of-residence",
     "full_ssn=1"},
    {"POST", E + "/garnishments", "/employees/{emp}/garnishments",
     "g_kind=creditor&g_name=Order&g_amount=50"},
    {"POST", E + "/garnishments/<int:gid>/<action>", "/employees/{emp}/garnishments/{gid}/stop",
     ""},
    {"POST", E + "/garnishments/<int:gid>/<action>", "/employees/{emp}/garnishments/{gid}/delete",
     ""},
    {"POST", E + "/leave", "/employees/{emp}/leave", "kind=sick&adj_date=2026-01-05&hours=1"},
    {"POST", E + "/leave/<int:adj_id>/edit", "/employees/{emp}/leave/{adj}/edit",
     "kind=sick&adj_date=2026-01-05&hours=1"},
    {"POST", E + "/leave/<int:adj_id>/remove", "/employees/{emp}/leave/{adj}/remove", ""},
    {"GET", E + "/leave/history", "/employees/{emp}/leave/history", ""},
    {"POST", E + "/vacation-left", "/employees/{emp}/vacation-left", "vac_left=8"},
    {"GET", E + "/sick-left/calc", "/employees/{emp}/sick-left/calc", ""},
    {"POST", E + "/sick-left", "/employees/{emp}/sick-left", "sick_left=8"},
    {"GET", E + "/photo.jpg", "/employees/{emp}/photo.jpg", ""},
    {"POST", E + "/photo", "/employees/{emp}/photo", "", true},
    {"POST", E + "/photo", "/employees/{emp}/photo", "action=remove"},
    // Starting would open a phone link on the network, so the own employee's is not asked.
    {"POST", E + "/photo/phone", "/employees/{emp}/photo/phone", "action=start", false, false},
    {"POST", E + "/photo/phone", "/employees/{emp}/photo/phone", "action=status&sid=nothing"},
    {"GET", E + "/photo/phone/<file>", "/employees/{emp}/photo/phone/nothing.jpg", "", false,
     false},
    {"POST", E + "/stub-pin", "/employees/{emp}/stub-pin", "action=make"},
    {"POST", E + "/stub-pin/slip", "/employees/{emp}/stub-pin/slip", "slip_token=x"},
    {"GET", E + "/prior", "/employees/{emp}/prior", ""},
    {"POST", E + "/prior", "/employees/{emp}/prior",
     "year=2026&prior_mode=quarter&gross_1=100&confirm_warnings=1"},
    {"POST", E + "/reveal", "/employees/{emp}/reveal", "what=ssn"},
    {"POST", E + "/w2-consent", "/employees/{emp}/w2-consent", "action=withdraw"},
    {"POST", E + "/w2-consent", "/employees/{emp}/w2-consent",
     "w2_consent_date=2026-01-05&w2_consent_how=email_test"},
    {"GET", E + "/w2-consent-form.pdf", "/employees/{emp}/w2-consent-form.pdf", ""},
};

// Each employee address the employee modules register, with its methods.
std::set<std::pair<std::string, std::string>> registered_employee_routes() {
    // Serves no requests. It exists so the modules have something to register into and its rules
    // can be read back. A new employee module must be added to the list below, or its routes go
    // unnoticed here.
    web::Blueprint bp("employees", "/employees");
    for (auto add :
         {&views::employees::register_routes, &views::employees_banks::register_routes,
          &views::employees_deductions::register_routes, &views::employees_garnish::register_routes,
          &views::employees_leave::register_routes, &views::employees_left::register_routes,
          &views::employees_pin::register_routes, &views::employees_docs::register_routes,
          &views::employees_prior::register_routes, &views::employees_prior_import::register_routes,
          &views::employees_photo::register_routes, &views::employees_list::register_routes,
          &views::employees_reveal::register_routes, &views::employees_w2consent::register_routes,
          &views::employees_import::register_routes})
        add(bp);
    std::set<std::pair<std::string, std::string>> out;
    // Rules outside one employee's address are skipped. A rule with two methods gives two pairs,
    // so a page that answers both GET and POST needs a row for each.
    for (const auto& r : bp.rules())
        if (r.rule.starts_with(E))
            for (const auto& m : r.methods)
                out.emplace(r.rule, m);
    return out;
}

// A plain 40 by 30 picture at three bytes per pixel, 3,600 bytes all of the same value, encoded at
// quality 90. Used both for the stored photos and for the upload.
std::string a_jpeg() {
    photo::Rgb p{40, 30, std::string(40 * 30 * 3, '\x80')};
    return photo::encode_jpeg(p, 90);
}

class EmployeeRoutesOfAnotherCompany : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0;
    Browser b;

    // One employee with something behind every card.
    struct Person {
        std::int64_t emp = 0, bank = 0, ded = 0, gid = 0, adj = 0;
    };
    // ann belongs to Acme, whose employees the session must find, and zed to Zenith, whose
    // employees it must not.
    Person ann, zed;

    // No company is passed to the sign-in, so the test counts on the session working in Acme. If
    // it worked in Zenith, zed's pages would be found and the 404 checks would fail.
    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith =
            real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = person(acme, "Ann", "Able", "123-45-6789");
        zed = person(zenith, "Zed", "Zorn", "987-65-4321");
        b = real.with_token(real.as("owner", "owner"), "token-for-the-employee-routes");
    }
    // Phone links are kept outside the fixture, so one left open would otherwise carry over into
    // later tests in the same process.
    void TearDown() override { phone_photo::close_all(); }

    Person person(std::int64_t company, const std::string& first, const std::string& last,
                  const std::string& ssn) {
        Person p;
        // The employee goes in first because the other rows need its id. substr(7) takes what
        // follows the second dash: "987-65-4321" gives "4321", which the test later searches for
        // in the replies.
        p.emp = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                            "ssn_last4, vac_method, w2_consent_date, w2_consent_how) VALUES (?, ?, "
                            "?, ?, ?, 'hours', '2026-01-05', 'paper')",
                            {company, first, last, ssn, ssn.substr(7)});
        p.bank = real.insert("INSERT INTO bank_accounts (employee_id, routing, account) VALUES (?, "
                             "'011000015', '12345678')",
                             {p.emp});
        p.ded = real.insert("INSERT INTO deductions (employee_id, name, type, amount) VALUES (?, "
                            "'Dues', 'posttax', 10)",
                            {p.emp});
        p.gid = real.insert("INSERT INTO garnishments (employee_id, kind, name, amount) VALUES (?, "
                            "'creditor', 'Order', 25)",
                            {p.emp});
        p.adj = real.insert("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours, "
                            "note) VALUES (?, 'sick', '2026-01-05', 4, '')",
                            {p.emp});
        auto c = db::connect(real.db_path);
        photo::store(c, company, p.emp, photo::process(a_jpeg()), "file");
        return p;
    }

    // All five ids are passed every time and fmt ignores the ones a path doesn't name. With emp 2
    // and bank 5, "/employees/{emp}/banks/{bank}/delete" becomes "/employees/2/banks/5/delete".
    // fmt::runtime is needed because the format string comes from the table.
    std::string path_of(const Case& c, const Person& p) {
        return fmt::format(fmt::runtime(c.path), fmt::arg("emp", p.emp), fmt::arg("bank", p.bank),
                           fmt::arg("ded", p.ded), fmt::arg("gid", p.gid), fmt::arg("adj", p.adj));
    }

    Reply send(const Case& c, const Person& p) {
        const std::string path = path_of(c, p);
        if (c.method == "GET")
            return b.get(path);
        if (!c.picture)
            return b.post(path, c.body);
        // The upload is handed straight to the app as an already parsed request. The parts go into
        // files directly, so the body text is only filler. Address, host and cookie are copied
        // from b so that the request belongs to the same session.
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = path;
        req.remote_addr = b.remote;
        req.headers.emplace("Host", b.host);
        req.headers.emplace("Cookie", "ledgerbay_session=" + b.cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=tw");
        req.body = "multipart";
        // With no file name or content type this part is an ordinary form field, unlike the photo
        // part below it.
        req.files.emplace("csrf_token", httplib::MultipartFormData{"csrf_token", b.csrf(), "", ""});
        req.files.emplace("photo_file", httplib::MultipartFormData{"photo_file", a_jpeg(), "a.jpg",
                                                                   "image/jpeg"});
        httplib::Response res;
        real.app->handle(req, res);
        return {res.status, res.body, res.headers};
    }

    // Every table's rows exactly as stored.
    std::map<std::string, std::vector<std::string>> everything() {
        // A fresh connection on each call, so the result shows what has been committed to the
        // database file.
        auto c = db::connect(real.db_path);
        std::map<std::string, std::vector<std::string>> out;
        // Table names come from the database itself, so a table added later is covered without a
        // change here.
        for (const auto& t : c.query("SELECT name FROM sqlite_master WHERE type = 'table'")) {
            const std::string name = t.text("name");
            // Creates the entry even when the table is empty, so a table that appears or
            // disappears also makes two snapshots differ.
            auto& rows = out[name];
            for (const auto& r : c.query_stored("SELECT * FROM \"" + name + "\"")) {
                std::string line;
                for (std::size_t i = 0; i < r.size(); ++i)
                    line += r.columns()[i] + "=" + db::value_text(r[i]) + "|";
                rows.push_back(std::move(line));
            }
        }
        return out;
    }
};

TEST(EmployeeRoutesTable, HoldsEveryRegisteredEmployeeAddress) {
    // A set, so several rows for one rule and method, such as the two for w2-consent, count once.
    // The pair is rule first, then method, as in registered_employee_routes().
    std::set<std::pair<std::string, std::string>> asked;
    for (const auto& c : CASES)
        asked.emplace(c.rule, c.method);
    const auto registered = registered_employee_routes();
    for (const auto& r : registered)
        EXPECT_TRUE(asked.count(r)) << "no case for " << r.second << " " << r.first;
    // The opposite direction: a row whose route was renamed or removed fails too.
    for (const auto& a : asked)
        EXPECT_TRUE(registered.count(a)) << "no such route: " << a.second << " " << a.first;
}

TEST_F(EmployeeRoutesOfAnotherCompany, AnswerNotFoundAndChangeNothing) {
    // Taken once and never refreshed. If one case writes something, the cases after it can fail as
    // well, so look at the first failing label. Any stored row counts, even a log entry for the
    // refused request.
    const auto before = everything();
    for (const auto& c : CASES) {
        const std::string label = c.method + " " + path_of(c, zed) + " " + c.body;
        const Reply r = send(c, zed);
        EXPECT_EQ(r.status, 404) << label << "\n" << r.body.substr(0, 2000);
        // The status alone isn't enough: a 404 page that showed the surname or the last four SSN
        // digits would still give away the other company's employee.
        EXPECT_FALSE(has(r.body, "Zorn")) << label;
        EXPECT_FALSE(has(r.body, "4321")) << label;
        EXPECT_TRUE(real.flashes(b).empty()) << label;
        EXPECT_EQ(everything(), before) << label;
        // Phone links aren't part of the table snapshot, so they are counted separately. This
        // matters most for the action=start row.
        EXPECT_EQ(phone_photo::registered(), 0u) << label;
    }
    // The same addresses of the current company's own employee are found, so each case above
    // reached the page it names.
    for (const auto& c : CASES) {
        if (!c.own_found)
            continue;
        // Any status but 404 counts as found, including a redirect or a rejected form. This loop
        // changes ann's data, so it must come after the loop that compares snapshots.
        const Reply r = send(c, ann);
        EXPECT_NE(r.status, 404) << c.method << " " << path_of(c, ann) << " " << c.body;
        real.flashes(b);
    }
}

} // namespace
