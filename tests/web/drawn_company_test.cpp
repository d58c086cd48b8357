// A sign-in works in the company it was shown until it chooses another, and a form drawn for one
// company never writes into another: every address of the real program that takes posts refuses
// a form drawn for a company other than the one open now, with a sentence naming both, before
// its page runs; another company's record answers with the frame's page and a sentence.
#include <gtest/gtest.h>

#include <iostream>

#include "route_walk.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "web/frame_hooks.hpp"

namespace tw {
namespace {

using testing_frame::Browser;
using testing_views::RealApp;
using testing_web::address_of;
using testing_web::Commits;

struct TwoCompanies {
    RealApp real;
    std::int64_t acme = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app) "
                                    "VALUES ('Acme Tool', 'weekly', 'no')");
    std::int64_t demo = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app, "
                                    "is_demo) VALUES ('Demo Company', 'weekly', 'no', 1)");

    TwoCompanies() {
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(acme)));
    }
    // A sign-in switched to a company, as its Companies page does.
    Browser in(std::int64_t company, Browser b) {
        b.get("/");
        real.flashes(b);
        EXPECT_EQ(b.post("/company/switch", "company_id=" + std::to_string(company)).status, 302);
        real.flashes(b);
        return b;
    }
};

TEST(DrawnCompany, EveryPostOfTheProgramRefusesAFormDrawnForAnotherCompany) {
    TwoCompanies t;
    Browser owner = t.in(t.demo, t.real.as());
    const std::string sentence = web::other_company_sentence("Acme Tool", "Demo Company");
    Commits commits(t.real.db_path);
    std::size_t checked = 0;
    std::string names;
    for (const std::string& endpoint : t.real.app->router.endpoints()) {
        if (web::posts_outside_the_company(endpoint))
            continue;
        const auto path = address_of(*t.real.app, endpoint);
        if (!path)
            continue;
        const web::Match posted = t.real.app->router.match(web::url_unquote(*path), "POST");
        if (!posted.rule || posted.error != 0 || posted.rule->endpoint != endpoint)
            continue;
        ++checked;
        names += (names.empty() ? "" : ", ") + endpoint;
        SCOPED_TRACE(endpoint + " at " + *path);
        const auto before = commits.now();
        const auto r = owner.post(*path, std::string(web::DRAWN_COMPANY_FIELD) + "=" +
                                             std::to_string(t.acme) + "&name=x&action=x");
        EXPECT_EQ(r.status, 302);
        const auto said = t.real.flashes(owner);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front().first, sentence);
        EXPECT_EQ(commits.now(), before) << "written";
    }
    // The program has many such addresses: none was left out by the address builder above.
    EXPECT_GT(checked, 150u);
    std::cout << "[ " << checked << " posts into the company open: " << names << " ]\n";
}

TEST(DrawnCompany, ASignInKeepsItsCompanyWhenAnotherChoosesOne) {
    TwoCompanies t;
    Browser clerk = t.real.as();
    EXPECT_NE(clerk.get("/employees/").body.find("Acme Tool"), std::string::npos);
    // The owner, in his own window, chooses the demo company: the office's last choice.
    Browser owner = t.in(t.demo, t.real.as());
    EXPECT_EQ(t.real.setting(setting_keys::CURRENT_COMPANY_ID), std::to_string(t.demo));
    // The clerk's sign-in goes on in the company it was shown.
    const auto page = clerk.get("/employees/new");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("name=\"drawn_company\" value=\"" + std::to_string(t.acme) + "\""),
              std::string::npos);
    const auto saved =
        clerk.post("/employees/new",
                   std::string(web::DRAWN_COMPANY_FIELD) + "=" + std::to_string(t.acme) +
                       "&first_name=Ann&last_name=Able&pay_type=hourly&hourly_rate=15&hire_date="
                       "2026-01-05&state=MI&active=1&vac_method=none&vac_weeks_grant=annual");
    ASSERT_EQ(saved.status, 302);
    EXPECT_EQ(t.real.count("SELECT COUNT(*) FROM employees WHERE company_id = " +
                           std::to_string(t.acme) + " AND last_name = 'Able'"),
              1);
    // A new sign-in opens in the last chosen company.
    Browser fresh = t.real.as();
    EXPECT_NE(fresh.get("/employees/").body.find("Demo Company"), std::string::npos);
}

TEST(DrawnCompany, TwoWindowsOfOneBrowserNeverSendAFormToTheOtherCompany) {
    TwoCompanies t;
    Browser browser = t.real.as();
    const auto drawn = browser.get("/employees/new");
    ASSERT_EQ(drawn.status, 200);
    // The second window (the same cookie) switches; the first still shows Acme's form.
    browser = t.in(t.demo, browser);
    const auto before = t.real.count("SELECT COUNT(*) FROM employees");
    const auto r =
        browser.post("/employees/new",
                     std::string(web::DRAWN_COMPANY_FIELD) + "=" + std::to_string(t.acme) +
                         "&first_name=Ann&last_name=Able&pay_type=hourly&hourly_rate=15&hire_date="
                         "2026-01-05&state=MI&active=1&vac_method=none&vac_weeks_grant=annual",
                     {{"Referer", "http://127.0.0.1:5000/employees/new"}});
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "http://127.0.0.1:5000/employees/new");
    EXPECT_EQ(t.real.flashes(browser).at(0).first,
              "This form was for Acme Tool, but the company open now is Demo Company (chosen in "
              "another window), so nothing was saved. Choose Acme Tool under Companies and send it "
              "again.");
    EXPECT_EQ(t.real.count("SELECT COUNT(*) FROM employees"), before);
    // A form drawn for a company since deleted is refused too.
    EXPECT_EQ(web::other_company_sentence("", "Demo Company"),
              "This form was for a company no longer in the data, but the company open now is "
              "Demo Company (chosen in another window), so nothing was saved.");
}

TEST(DrawnCompany, AnotherCompanysRecordAnswersWithTheFramesPageAndASentence) {
    TwoCompanies t;
    const auto theirs = t.real.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Dee', 'Demo')",
        {t.demo});
    Browser b = t.real.as();
    const auto r = b.get("/employees/" + std::to_string(theirs));
    EXPECT_EQ(r.status, 404);
    EXPECT_NE(r.body.find("That page isn&#39;t part of Acme Tool, the company open now"),
              std::string::npos)
        << r.body.substr(0, 2000);
    // The frame's page: the menu at the top is there.
    EXPECT_NE(r.body.find("href=\"/employees/\""), std::string::npos);
    // A post naming it is told the same, writing nothing.
    const auto posted = b.post("/employees/" + std::to_string(theirs), "first_name=X");
    EXPECT_EQ(posted.status, 404);
    EXPECT_NE(posted.body.find("That page isn&#39;t part of Acme Tool"), std::string::npos);
    EXPECT_NE(posted.body.find("Nothing was saved."), std::string::npos);
    EXPECT_EQ(t.real.count("SELECT COUNT(*) FROM employees WHERE first_name = 'X'"), 0);
    // Signed out, the way to sign in.
    Browser nobody;
    nobody.app = t.real.app;
    EXPECT_EQ(nobody.get("/no-such-page").location().rfind("/login", 0), 0u);
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// A sign-in whose company was deleted (in another window) opens the next company with a word of
// why, once; a sign-in that never chose one opens the office's last choice without one.
TEST(DrawnCompany, ASignInWhoseCompanyWasDeletedIsToldWhereItIsNow) {
    TwoCompanies t;
    Browser clerk = t.real.as();
    clerk.get("/employees/");
    t.real.flashes(clerk);
    t.real.insert("DELETE FROM companies WHERE id = ?", {t.acme});
    const auto page = clerk.get("/employees/");
    ASSERT_EQ(page.status, 200);
    const std::string said = "The company this sign-in was working in is no longer in the data "
                             "(it was deleted), so Tallyworth opened Demo Company.";
    EXPECT_NE(page.body.find(testing_views::escaped(said)), std::string::npos)
        << page.body.substr(0, 3000);
    EXPECT_EQ(clerk.get("/employees/").body.find(testing_views::escaped(said)), std::string::npos);
    Browser fresh = t.real.as();
    EXPECT_EQ(fresh.get("/employees/").body.find("no longer in the data"), std::string::npos);
}

} // namespace
} // namespace tw
