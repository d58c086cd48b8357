// A post a page's script builds reads its answer as JSON: every refusal the frame makes before a
// page runs (a form drawn for another company, an expired form, a role that can't open the page,
// a sign-in that ended) is answered to it, at every address of the real program that takes posts,
// as {"ok": false, "error": sentence, "errors": [...]} with a refusal's status, and the sentence
// is not left over for the next page, which would say it again.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "route_walk.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "web/frame_hooks.hpp"

namespace tw {
namespace {

using testing_frame::Browser;
using testing_frame::Reply;
using testing_views::RealApp;
using testing_web::address_of;
using testing_web::Commits;

const std::map<std::string, std::string> SCRIPT = {{"Accept", "application/json"}};

struct Refusal {
    std::string why;
    std::function<Reply(const std::string& path)> send;
    std::string sentence; // empty: any sentence
};

TEST(ScriptPosts, EveryRefusalBeforeThePageIsAnsweredInTheJsonTheScriptReads) {
    RealApp real;
    const auto acme = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app) "
                                  "VALUES ('Acme Tool', 'weekly', 'no')");
    const auto demo = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app, "
                                  "is_demo) VALUES ('Demo Company', 'weekly', 'no', 1)");
    {
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(demo)));
    }
    real.insert("INSERT INTO app_users (username, role) VALUES ('eve', 'employee')");
    Browser owner = real.as();
    Browser eve = real.as("eve", "employee");
    Browser ended = real.as("gone", "payroll"); // a sign-in whose user was removed
    owner.get("/");
    real.flashes(owner);
    const std::string drawn_acme =
        std::string(web::DRAWN_COMPANY_FIELD) + "=" + std::to_string(acme) + "&name=x";
    const std::vector<Refusal> refusals = {
        {"another company",
         [&](const std::string& path) { return owner.post(path, drawn_acme, SCRIPT); },
         web::other_company_sentence("Acme Tool", "Demo Company")},
        {"an expired form",
         [&](const std::string& path) {
             auto headers = SCRIPT;
             headers["Content-Type"] = "application/x-www-form-urlencoded";
             return owner.send("POST", path, "csrf_token=stale", headers);
         },
         "That form had expired (for example after a restart or sign-in). Please try again."},
        {"an employee's role",
         [&](const std::string& path) { return eve.post(path, "name=x", SCRIPT); },
         "Your sign-in (Employee) can't open that page."},
        {"an ended sign-in",
         [&](const std::string& path) { return ended.post(path, "name=x", SCRIPT); }, ""},
    };
    Commits commits(real.db_path);
    std::size_t checked = 0;
    for (const std::string& endpoint : real.app->router.endpoints()) {
        if (web::posts_outside_the_company(endpoint) || endpoint.starts_with("me."))
            continue;
        const auto path = address_of(*real.app, endpoint);
        if (!path)
            continue;
        const web::Match posted = real.app->router.match(web::url_unquote(*path), "POST");
        if (!posted.rule || posted.error != 0 || posted.rule->endpoint != endpoint)
            continue;
        ++checked;
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(endpoint + " at " + *path + ", refused for " + refusal.why);
            const auto before = commits.now();
            const Reply r = refusal.send(*path);
            EXPECT_GE(r.status, 400);
            EXPECT_NE(r.header("Content-Type").find("application/json"), std::string::npos);
            const auto answer = nlohmann::json::parse(r.body, nullptr, false);
            ASSERT_TRUE(answer.is_object()) << r.body.substr(0, 300);
            EXPECT_EQ(answer.value("ok", true), false);
            ASSERT_TRUE(answer.contains("error") && answer["error"].is_string()) << r.body;
            if (!refusal.sentence.empty()) {
                EXPECT_EQ(answer["error"], refusal.sentence);
            }
            EXPECT_FALSE(answer["error"].get<std::string>().empty());
            EXPECT_EQ(commits.now(), before) << "written";
            // Said once: the next page has nothing left to say of it.
            for (Browser* b : {&owner, &eve, &ended}) {
                for (const auto& [message, category] : real.flashes(*b)) {
                    EXPECT_NE(message, answer["error"].get<std::string>());
                }
            }
        }
    }
    EXPECT_GT(checked, 150u);
}

// A form's post (no script) is refused as before: the sentence flashed on the page it came from.
TEST(ScriptPosts, AFormsPostIsStillSentBackWithTheSentenceFlashed) {
    RealApp real;
    Browser owner = real.as();
    owner.get("/");
    const auto r = owner.send("POST", "/employees/new", "csrf_token=stale",
                              {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(r.status, 302);
    const auto said = real.flashes(owner);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front().first,
              "That form had expired (for example after a restart or sign-in). Please try again.");
}

} // namespace
} // namespace tw
