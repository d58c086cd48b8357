// A person's other sign-ins end when their password, role or switch changes, or they are
// removed, and stay ended when the change is undone.
#include <filesystem>
#include <functional>
#include <set>

#include "backup/backup.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "views/backup/restore.hpp"
#include "web/network_state.hpp"

namespace tw {
namespace {

using testing_frame::Browser;
using testing_views::form;
using testing_views::OWNER_PASSWORD;
using testing_views::RealApp;

const std::string GIVEN = "given password one";
const std::string OWN = "my own password two";

// Whether the browser's sign-in still opens a page (rather than being sent to sign in).
bool signed_in(Browser& b) {
    auto r = b.get("/settings/security");
    return !(r.status == 302 && r.location().rfind("/login", 0) == 0);
}

TEST(SessionEnd, OwnPasswordChangeKeepsOnlyThisSignIn) {
    RealApp real;
    real.add_person("pat", "payroll", GIVEN, false);
    Browser here = real.as("pat", "payroll"), elsewhere = real.as("pat", "payroll");
    Browser owner = real.as();
    ASSERT_TRUE(signed_in(here));
    ASSERT_TRUE(signed_in(elsewhere));
    here.get("/settings/security");
    auto r = here.post("/settings/security", form({{"action", "password"},
                                                   {"current_password", GIVEN},
                                                   {"new_password", OWN},
                                                   {"new_password2", OWN}}));
    ASSERT_EQ(r.status, 302);
    ASSERT_EQ(real.flashes(here).at(0).first.substr(0, 17), "Password changed.");
    EXPECT_TRUE(signed_in(here));
    EXPECT_FALSE(signed_in(elsewhere));
    EXPECT_TRUE(signed_in(owner));
}

TEST(SessionEnd, OwnerChangesEndThePersonsSignInsForGood) {
    RealApp real;
    real.add_person("pat", "payroll", GIVEN, false);
    Browser owner = real.as();
    owner.get("/users/");
    struct Case {
        const char* what;
        std::vector<std::string> posts; // the owner's posts, "target|body"
    } cases[] = {
        {"new password set by the owner",
         {"/users/pat/password|" + form({{"new_password", OWN}, {"new_password2", OWN}})}},
        {"role changed and back",
         {"/users/pat/edit|role=supervisor&locations=North&active=1",
          "/users/pat/edit|role=payroll&active=1"}},
        {"switched off and on",
         {"/users/pat/edit|role=payroll", "/users/pat/edit|role=payroll&active=1"}},
    };
    for (auto& c : cases) {
        Browser pat = real.as("pat", "payroll");
        ASSERT_TRUE(signed_in(pat)) << c.what;
        for (auto& post : c.posts) {
            auto bar = post.find('|');
            auto r = owner.post(post.substr(0, bar), post.substr(bar + 1));
            ASSERT_EQ(r.status, 302) << c.what;
            real.flashes(owner);
        }
        EXPECT_FALSE(signed_in(pat)) << c.what;
        EXPECT_TRUE(signed_in(owner)) << c.what;
        // A new sign-in works again.
        Browser again = real.as("pat", "payroll");
        EXPECT_TRUE(signed_in(again)) << c.what;
    }
    // A display name change alone leaves the sign-in alone.
    Browser pat = real.as("pat", "payroll");
    owner.post("/users/pat/edit", "display_name=Pat+Lee&role=payroll&active=1");
    EXPECT_TRUE(signed_in(pat));
    // Removal, then a new person of the same name: the old cookie stays refused.
    owner.post("/users/pat/remove");
    real.add_person("pat", "payroll", GIVEN, false);
    EXPECT_FALSE(signed_in(pat));
}

// Every change of what opens the data, made through its page, against the sign-ins standing at
// this computer and on the office network: the ones it concerns end, the others go on.
struct Standing {
    RealApp real;
    std::int64_t ann = 0, bo = 0; // two employees; "emp" signs in as Ann's
    std::map<std::string, Browser> at;

    Standing() {
        auto st = std::make_shared<web::NetworkState>();
        st->publish({true, 5443, {"office-pc", "192.168.1.10"}, ""});
        real.app->extensions.network.set(st);
        const auto co = real.insert("INSERT INTO companies (name) VALUES ('Acme Tool')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Ann', 'Able')",
                          {co});
        bo = real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                         "'Bo', 'Baker')",
                         {co});
        real.add_person("pat", "payroll", GIVEN, false);
        real.add_person("emp", "employee", GIVEN, false);
        real.insert("UPDATE app_users SET employee_id = ? WHERE username = 'emp'", {ann});
        at["owner"] = real.as();
        at["owner office"] = office("owner", "owner");
        at["pat"] = real.as("pat", "payroll");
        at["pat office"] = office("pat", "payroll");
        at["emp"] = real.as("emp", "employee");
        at["emp office"] = office("emp", "employee");
        for (auto& [who, b] : at)
            EXPECT_TRUE(signed_in(b)) << who;
        at["owner"].get("/users/");
    }
    // A sign-in made on another computer of the office network.
    Browser office(const std::string& user, const std::string& role) {
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        raw.remote_addr = "192.168.1.20";
        web::Request rq(*real.app, raw);
        security::sign_in(rq, user, role);
        Browser b;
        b.app = real.app;
        b.remote = "192.168.1.20";
        b.host = "office-pc:5000";
        b.https = true;
        b.cookie = web::session_cookie::encode(rq.session.data(), real.app->secret_key);
        return b;
    }
    // A post of the sign-in `who`; answers its first flashed message.
    std::string post(const std::string& who, const std::string& target, const std::string& body) {
        Browser& b = at[who];
        real.flashes(b);
        const auto r = b.post(target, body);
        EXPECT_EQ(r.status, 302) << target;
        const auto said = real.flashes(b);
        return said.empty() ? std::string() : said.front().first;
    }
};

TEST(SessionEnd, EveryChangeOfWhatOpensTheDataEndsTheSignInsItConcerns) {
    using security::AccessChange;
    const std::set<std::string> everyone_else = {"owner office", "pat", "pat office", "emp",
                                                 "emp office"};
    struct Case {
        AccessChange change;
        std::string by;              // whose sign-in makes the change
        std::set<std::string> ended; // the sign-ins it ends (the others go on)
        std::function<void(Standing&)> make;
    } cases[] = {
        {AccessChange::own_password,
         "pat",
         {"pat office"},
         [](Standing& s) {
             EXPECT_EQ(s.post("pat", "/settings/security",
                              form({{"action", "password"},
                                    {"current_password", GIVEN},
                                    {"new_password", OWN},
                                    {"new_password2", OWN}}))
                           .substr(0, 17),
                       "Password changed.");
         }},
        {AccessChange::password_set,
         "owner",
         {"pat", "pat office"},
         [](Standing& s) {
             s.post("owner", "/users/pat/password",
                    form({{"new_password", OWN}, {"new_password2", OWN}}));
         }},
        {AccessChange::reset,
         "",
         {"owner", "owner office"},
         [](Standing& s) {
             Browser b;
             b.app = s.real.app;
             b.get("/recover");
             const auto r = b.post("/recover", form({{"recovery_key", s.real.recovery_key},
                                                     {"password", OWN},
                                                     {"password2", OWN}}));
             ASSERT_EQ(r.status, 302);
         }},
        {AccessChange::role,
         "owner",
         {"pat", "pat office"},
         [](Standing& s) {
             s.post("owner", "/users/pat/edit", "role=supervisor&locations=North&active=1");
         }},
        {AccessChange::role,
         "owner",
         {"pat", "pat office"},
         [](Standing& s) { s.post("owner", "/users/pat/edit", "role=payroll"); }},
        {AccessChange::removal,
         "owner",
         {"pat", "pat office"},
         [](Standing& s) { s.post("owner", "/users/pat/remove", ""); }},
        {AccessChange::employee_link,
         "owner",
         {"emp", "emp office"},
         [](Standing& s) {
             s.post("owner", "/users/emp/edit",
                    "role=employee&active=1&employee_id=" + std::to_string(s.bo));
             EXPECT_EQ(s.real.count("SELECT employee_id FROM app_users WHERE username = 'emp'"),
                       s.bo);
         }},
        {AccessChange::new_recovery_key, "owner", everyone_else,
         [](Standing& s) {
             EXPECT_EQ(s.post("owner", "/settings/security",
                              form({{"action", "recovery"}, {"recovery_password", OWNER_PASSWORD}}))
                           .substr(0, 22),
                       "New Recovery Key made ");
         }},
        {AccessChange::restore, "owner", everyone_else,
         [](Standing& s) {
             namespace fs = std::filesystem;
             const fs::path folder = s.real.dir.path() / "backups";
             fs::create_directories(folder);
             {
                 auto c = db::connect(s.real.db_path);
                 db::set_setting(c, "backup_local_dir", db::Value(folder.string()));
             }
             Browser& b = s.at["owner"];
             b.get("/backup/");
             const auto built = backup::build(s.real.db_path);
             const auto r =
                 b.post_file("/backup/restore", "file", "mine.zip", built.bytes, "application/zip");
             const auto at = r.body.find("name=\"token\" value=\"");
             ASSERT_NE(at, std::string::npos);
             const std::string token = r.body.substr(at + 20, views::backup_views::TOKEN_LENGTH);
             const auto done = b.post("/backup/restore/confirm",
                                      "token=" + token + "&confirm=1&current_password=" +
                                          web::url_quote(OWNER_PASSWORD));
             ASSERT_EQ(done.status, 302);
             ASSERT_TRUE(s.real.flashes(b).at(0).first.starts_with("Restored the backup from "));
         }},
    };
    std::set<AccessChange> tried;
    for (auto& c : cases) {
        const auto rule =
            std::find_if(security::access_changes().begin(), security::access_changes().end(),
                         [&](const auto& r) { return r.change == c.change; });
        ASSERT_NE(rule, security::access_changes().end());
        SCOPED_TRACE(rule->what);
        tried.insert(c.change);
        Standing s;
        c.make(s);
        for (auto& [who, b] : s.at) {
            if (who == c.by)
                EXPECT_TRUE(signed_in(b)) << "the sign-in that made the change: " << who;
            else if (c.ended.count(who))
                EXPECT_FALSE(signed_in(b)) << "still signed in: " << who;
            else
                EXPECT_TRUE(signed_in(b)) << "ended: " << who;
        }
    }
    // Every change the frame knows of is tried above.
    for (const auto& rule : security::access_changes())
        EXPECT_TRUE(tried.count(rule.change)) << "not tried: " << rule.what;
}

// A new Recovery Key is shown to the sign-in that made it alone: another owner sign-in made
// afterwards is neither led to it nor shown it, and after a restart before it was confirmed, the
// owner's next sign-in is.
TEST(SessionEnd, ANewRecoveryKeyIsShownOnlyToTheSignInThatMadeIt) {
    Standing s;
    Browser& maker = s.at["owner"];
    s.post("owner", "/settings/security",
           form({{"action", "recovery"}, {"recovery_password", OWNER_PASSWORD}}));
    ASSERT_EQ(maker.get("/recovery-key").status, 200);
    // The maker is led back to the key from any page until it says the key is saved.
    EXPECT_EQ(maker.get("/employees/").location(), "/recovery-key");

    Browser later = s.office("owner", "owner");
    EXPECT_EQ(later.get("/employees/").status, 200) << later.get("/employees/").location();
    EXPECT_EQ(later.get("/recovery-key").location(), "/settings/security");
    // Its "saved" doesn't confirm a key it never saw.
    later.post("/recovery-key/done", "saved=1");
    EXPECT_TRUE(vault::pending_recovery_key(s.real.db_path, *vault::get_key(s.real.db_path)));
    EXPECT_EQ(maker.get("/employees/").location(), "/recovery-key");

    // A restart: the sign-in state begins again, and the owner's next sign-in is shown the key.
    auto st = security::state(*s.real.app);
    {
        std::lock_guard l(st->lock);
        st->active.clear();
        st->pending_recovery.clear();
        st->recovery_holder.clear();
    }
    Browser next = s.real.as();
    EXPECT_EQ(next.get("/employees/").location(), "/recovery-key");
    EXPECT_EQ(next.get("/recovery-key").status, 200);
    Browser another = s.real.as();
    EXPECT_EQ(another.get("/employees/").status, 200);
    EXPECT_EQ(next.post("/recovery-key/done", "saved=1").status, 302);
    EXPECT_FALSE(vault::pending_recovery_key(s.real.db_path, *vault::get_key(s.real.db_path)));
}

} // namespace
} // namespace tw
