// A page asked for from outside the program's own pages (a link on another program's page, which
// on another port of this computer is the same site and sends the session cookie) writes
// nothing: every address a GET opens, asked for so over data holding a finished payroll, its
// checks, a funding check and a contractor's payments, leaves the data as it was; from the
// program's own pages the downloads record what they record.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "route_walk.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "store/write_watch.hpp"
#include "support/real_app.hpp"

namespace tw {
namespace {

using testing_frame::Browser;
using testing_frame::Reply;
using testing_views::RealApp;
using testing_web::address_of;
using testing_web::Commits;

const char* OUTSIDE = "That link was opened from outside Tallyworth, so nothing was made or "
                      "recorded. Open it from its page in Tallyworth.";

struct Seeded {
    RealApp real;
    std::int64_t acme = 0, run = 0, funding = 0;

    Seeded() {
        acme = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app, "
                           "fund_gen_name, fund_gen_bank, fund_gen_routing, fund_gen_account, "
                           "check_account) VALUES ('Acme', 'weekly', 'no', 'Acme Holdings', "
                           "'Great Lakes Credit Union', '272471548', '4410226789', '9988776655')");
        {
            auto c = db::connect(real.db_path);
            db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(acme)));
        }
        const auto ann = real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, ssn, hire_date, state) "
            "VALUES (?, 'Ann', 'Able', '123-45-6789', '2020-01-06', 'MI')",
            {acme});
        run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date, status, run_type, pay_group_id) VALUES (?, '2026-03-02', "
                          "'2026-03-08', '2026-03-13', 'final', 'regular', 0)",
                          {acme});
        const auto line = real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, "
                                      "check_amount) VALUES (?, ?, 960, 800, 800)",
                                      {run, ann});
        real.insert("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
                    "amount, status) VALUES (?, ?, ?, ?, 1001, 800, 'issued')",
                    {acme, run, line, ann});
        funding = real.insert(
            "INSERT INTO funding_transfers (company_id, run_id, method, check_number, "
            "issue_date, amount, payee, status) VALUES (?, ?, 'check', 4001, '2026-03-12', 800, "
            "'Acme payroll account', 'issued')",
            {acme, run});
        const auto con = real.insert(
            "INSERT INTO contractors (company_id, name, tin_type, tin) VALUES (?, 'Cy Cole', "
            "'SSN', '987-65-4321')",
            {acme});
        real.insert("INSERT INTO contractor_payments (contractor_id, company_id, pay_date, amount) "
                    "VALUES (?, ?, '2026-04-01', 1200)",
                    {con, acme});
    }
    std::int64_t prints() { return real.count("SELECT COALESCE(SUM(print_count), 0) FROM checks"); }
};

TEST(OutsideLinks, NoPageAskedForFromOutsideWritesAndNoneFails) {
    Seeded s;
    Browser owner = s.real.as();
    owner.get("/");
    Commits commits(s.real.db_path);
    std::set<std::string> refused;
    std::size_t asked = 0;
    for (const std::string& endpoint : s.real.app->router.endpoints()) {
        if (endpoint == "static" || endpoint == "auth.logout" || endpoint == "auth.quit_app")
            continue;
        const auto path = address_of(*s.real.app, endpoint);
        if (!path)
            continue;
        const web::Match got = s.real.app->router.match(web::url_unquote(*path), "GET");
        if (!got.rule || got.error != 0 || got.rule->endpoint != endpoint)
            continue;
        for (const std::string query : {"", "?year=2026&full_ssn=1&format=pdf&copy=1"}) {
            ++asked;
            SCOPED_TRACE(endpoint + " at " + *path + query);
            const auto before = commits.now();
            const Reply r = owner.get(*path + query, {{"Sec-Fetch-Site", "same-site"}});
            EXPECT_NE(r.status, 500);
            EXPECT_EQ(commits.now(), before) << "written";
            if (r.status == 403 &&
                r.body.find("Opened from outside Tallyworth") != std::string::npos)
                refused.insert(endpoint);
            s.real.flashes(owner);
        }
    }
    EXPECT_GT(asked, 200u);
    // Every download that records its opening is refused before it runs.
    for (const auto& e : security::RECORDING_GETS)
        EXPECT_TRUE(refused.count(e)) << e;
    EXPECT_TRUE(refused.count("reports.view"));
    for (const auto& e : refused)
        std::cout << "[ a GET that writes: " << e << " ]\n";
}

// No GET writes, from the program's own pages or from outside, but the downloads that record
// their opening: every address a GET opens is asked for over data whose every page has something
// it could be tempted to record (a company that is a large employer by its own choice, with no
// large year recorded), and every statement that would write is caught, let through or refused.
TEST(OutsideLinks, NoGetWritesButTheDownloadsThatRecordTheirOpening) {
    Seeded s;
    s.real.insert("UPDATE companies SET esta_force_large = 1");
    Browser owner = s.real.as();
    owner.get("/");
    {
        // The watch sees what writes: a post that saves an employee tries statements.
        std::vector<std::string> tried;
        db::testing::WritesTried watch(tried);
        owner.post("/employees/new", "first_name=Wu&last_name=Watch&pay_type=hourly&hourly_rate="
                                     "15&hire_date=2026-01-05&state=MI&active=1&vac_method=none&"
                                     "vac_weeks_grant=annual");
        EXPECT_FALSE(tried.empty());
        s.real.flashes(owner);
    }
    std::map<std::string, std::string> wrote; // endpoint -> the first statement it tried
    std::size_t asked = 0;
    for (const std::string& endpoint : s.real.app->router.endpoints()) {
        if (endpoint == "static" || endpoint == "auth.logout" || endpoint == "auth.quit_app" ||
            security::RECORDING_GETS.count(endpoint))
            continue;
        const auto path = address_of(*s.real.app, endpoint);
        if (!path)
            continue;
        const web::Match got = s.real.app->router.match(web::url_unquote(*path), "GET");
        if (!got.rule || got.error != 0 || got.rule->endpoint != endpoint)
            continue;
        for (const char* site : {"same-origin", "cross-site"})
            for (const std::string query : {"", "?year=2026&format=pdf&copy=1"}) {
                ++asked;
                SCOPED_TRACE(endpoint + " at " + *path + query + " from " + site);
                std::vector<std::string> tried;
                Reply r;
                {
                    db::testing::WritesTried watch(tried);
                    r = owner.get(*path + query, {{"Sec-Fetch-Site", site}});
                }
                EXPECT_NE(r.status, 500);
                EXPECT_EQ(r.body.find("Opened from outside Tallyworth"), std::string::npos);
                if (!tried.empty())
                    wrote.emplace(endpoint, tried.front());
                s.real.flashes(owner);
            }
    }
    EXPECT_GT(asked, 400u);
    for (const auto& [endpoint, sql] : wrote)
        ADD_FAILURE() << "a GET that writes: " << endpoint << ": " << sql.substr(0, 160);
}

// The employee page asked for from another program's link shows what it shows from the
// program's own: its sick and vacation card too, for a company whose size a payroll would record.
TEST(OutsideLinks, TheEmployeePageFromOutsideShowsItsLeaveCard) {
    Seeded s;
    s.real.insert("UPDATE companies SET esta_force_large = 1");
    const auto ann = s.real.count("SELECT MIN(id) FROM employees");
    Browser owner = s.real.as();
    for (const char* site : {"same-origin", "cross-site", "same-site"}) {
        SCOPED_TRACE(site);
        const Reply r = owner.get("/employees/" + std::to_string(ann), {{"Sec-Fetch-Site", site}});
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("Sick and vacation time in"), std::string::npos);
    }
    EXPECT_EQ(s.real.count("SELECT COUNT(*) FROM esta_years"), 0);
}

TEST(OutsideLinks, DownloadsRecordOnlyForTheProgramsOwnPages) {
    Seeded s;
    Browser owner = s.real.as();
    const std::string checks = "/payroll/" + std::to_string(s.run) + "/checks.pdf";
    const std::string funding_check = "/payroll/" + std::to_string(s.run) + "/funding/" +
                                      std::to_string(s.funding) + "/check.pdf";
    const auto funding_prints = [&] {
        return s.real.count("SELECT COALESCE(print_count, 0) FROM funding_transfers WHERE id = " +
                            std::to_string(s.funding));
    };
    const auto full_ssn_rows = [&] {
        return s.real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'viewed'");
    };
    struct Case {
        std::string target;
        std::function<std::int64_t()> recorded;
    } cases[] = {
        {checks, [&] { return s.prints(); }},
        {funding_check, funding_prints},
        {"/reports/uia1028?full_ssn=1", full_ssn_rows},
    };
    const std::string own = "http://127.0.0.1:5000/payroll/" + std::to_string(s.run);
    const struct Asked {
        std::map<std::string, std::string> headers;
        bool records;
    } asks[] = {
        {{{"Sec-Fetch-Site", "same-site"}}, false},
        {{{"Sec-Fetch-Site", "cross-site"}}, false},
        {{{"no-fetch-site", "1"}, {"Referer", "http://127.0.0.1:5001/evil"}}, false},
        {{{"no-fetch-site", "1"}}, false},
        {{{"Sec-Fetch-Site", "same-origin"}}, true},
        {{{"Sec-Fetch-Site", "none"}}, true},
        {{{"no-fetch-site", "1"}, {"Referer", own}}, true},
    };
    for (const auto& c : cases)
        for (const auto& a : asks) {
            std::string how;
            for (const auto& [k, v] : a.headers)
                how += k + ": " + v + "; ";
            SCOPED_TRACE(c.target + " with " + how);
            const auto before = c.recorded();
            const Reply r = owner.get(c.target, a.headers);
            if (a.records) {
                EXPECT_NE(r.status, 403);
                EXPECT_EQ(c.recorded(), before + 1);
            } else {
                EXPECT_EQ(r.status, 403);
                EXPECT_NE(r.body.find(testing_views::escaped(OUTSIDE)), std::string::npos);
                EXPECT_EQ(c.recorded(), before);
            }
            s.real.flashes(owner);
        }
    // The form token in the address opens it from a browser that doesn't say where it came from.
    const auto before = s.prints();
    owner.get(checks + "?csrf_token=" + owner.csrf(), {{"no-fetch-site", "1"}});
    EXPECT_EQ(s.prints(), before + 1);
}

} // namespace
} // namespace tw
