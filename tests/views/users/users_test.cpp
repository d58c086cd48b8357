// The Users page driven in-process through the real frame on a real encrypted database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_factory.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"
#include "suggest_button.hpp"
#include "support/pages.hpp"
#include "support/temp_folder.hpp"
#include "web/security.hpp"

namespace tw {
namespace {

using testing_frame::Browser;

// Exercises adding, editing and removing people, their passwords, the two-person rule, the
// employee choices and the supervisor's location scope. Requests go through an application built
// on a fresh encrypted database, while the fixture's own connection to the same file prepares rows
// and checks what the requests stored. Sign-ins are written straight into the application's
// security state instead of going through the sign-in page. Most tests follow one round: post a
// form, look at the redirect or the redrawn page, take the message, then read the row, setting or
// vault entry behind it.
const std::string PW = "maple river copper lantern";
// Differs from the password that opens the database, so a check can tell which of the two a person
// currently has.
const std::string PW2 = "quiet harbor violet engine";

class UsersPages : public ::testing::Test {
protected:
    // The order matters: the vault is created and its key registered for this path before the
    // database is opened, and the tables exist before the owner's row is added. The application
    // comes last and finds a database that is ready for use.
    void SetUp() override {
        dir_ = folder_.path();
        path_ = (dir_ / "payroll.db").string();
        // create() hands back the data key, and registering it under the path lets later
        // connections open the file without asking for the password.
        vault::set_key(path_, vault::create(path_, PW, true, false).dk);
        conn_ = db::connect(path_);
        db::init_db(conn_);
        users::ensure_owner(conn_);
        ::setenv("PAYROLL_DB", path_.c_str(), 1);
        // The database path reaches the application through the environment, so the variable is
        // set around this one call and removed straight after it, leaving nothing for other tests
        // to pick up.
        app_ = app_factory::create_app();
        ::unsetenv("PAYROLL_DB");
        // Turned off so that requests reach the pages under test without an agreement step.
        app_->config.agreement_required = false;
        app_->template_folder = TW_SOURCE_DIR "/payroll_app/templates";
        app_->static_folder = TW_SOURCE_DIR "/payroll_app/static";
        // A page a supervisor may open that shows what the scope functions answer.
        web::Blueprint probe("timesheet", "/scope-probe");
        // The body starts with the number of locations in the scope, or "none" when there is no
        // limit, followed by " ok" or the refusal. A supervisor with two locations and an employee
        // at one of them gives "2 ok".
        probe.route("/<int:company>/<int:emp>", {"GET"}, "scope_probe", [](web::Request& rq) {
            auto scope = users::scope_locations(*rq.g.conn, security::signed_in(rq));
            std::string out = scope ? std::to_string(scope->size()) : "none";
            try {
                users::check_scope(*rq.g.conn, security::signed_in(rq), rq.arg_int("company"),
                                   rq.arg_int("emp"));
                // The refusal is caught here so that its exact words end up in the body, where a
                // test can compare them.
                out += " ok";
            } catch (const users::InputError& e) {
                out += std::string(" ") + e.what();
            }
            web::Response r;
            r.body = out;
            return r;
        });
        app_->register_blueprint(probe);
    }
    // The connection is closed before the key for its path is forgotten.
    void TearDown() override {
        conn_.close();
        vault::forget(path_);
    }

    // A browser carrying a sign-in of that person and role.
    Browser as(const std::string& user, const std::string& role) {
        // Makes the two halves of a sign-in that have to agree: an entry for the sid in the shared
        // state, and a signed cookie naming the same sid. The person needs no row in app_users,
        // which lets tests sign in someone who doesn't exist.
        auto st = security::state(*app_);
        const std::string sid = web::token_urlsafe(12);
        {
            // The state is shared with the request handlers, so the entry is added under its lock.
            std::lock_guard l(st->lock);
            st->active[sid] = {security::now(), false};
        }
        // Both generation numbers are copied from the current state, so the cookie matches the
        // state as it stands when it is made.
        nlohmann::ordered_json s = {{"auth", true},
                                    {"user", user},
                                    {"role", role},
                                    {"last", security::now()},
                                    {"csrf", web::token_urlsafe(32)},
                                    {"gen", st->session_gen()},
                                    {"remote", false},
                                    {"xgen", st->local_gen()},
                                    {"sid", sid}};
        Browser b;
        b.app = app_;
        // Encoded with the application's own secret key, as the application has to be able to read
        // it back.
        b.cookie = web::session_cookie::encode(s, app_->secret_key);
        return b;
    }
    // Messages are kept in the application under the id in the session's _fid; a session without
    // one has none. Taking them removes them, so a second call returns only what came later.
    std::vector<std::pair<std::string, std::string>> flashes(Browser& b) {
        auto s = b.session();
        if (!s.contains("_fid"))
            return {};
        return app_->flashes.take(s["_fid"].get<std::string>());
    }
    // Gives the text of the oldest waiting message, or an empty string, and discards the rest.
    // Messages from earlier posts therefore have to be cleared before a post whose message is
    // checked. The text is the second half of each pair.
    std::string flash(Browser& b) {
        auto all = flashes(b);
        return all.empty() ? "" : all[0].second;
    }
    // Reads through the fixture's connection, so it shows what a request has committed. Empty when
    // nobody has that user name.
    std::optional<db::Row> person(const std::string& name) { return users::get(conn_, name); }
    // Adds an employee and returns the row id, reusing a company that already has this name. The
    // demo mark counts only when the company is created by this call.
    std::int64_t employee(const std::string& company, const std::string& first,
                          const std::string& last, const std::string& number,
                          const std::string& location = "", int demo = 0) {
        auto c = conn_.query_one("SELECT id FROM companies WHERE name = ?", {company});
        std::int64_t cid;
        if (c) {
            cid = c->integer("id");
        } else {
            conn_.execute("INSERT INTO companies (name, is_demo) VALUES (?, ?)",
                          {company, std::int64_t(demo)});
            // Read before the employee is inserted, since that insert replaces the last row id.
            cid = conn_.last_insert_rowid();
        }
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, employee_number, "
                      "location) VALUES (?, ?, ?, ?, ?)",
                      {cid, first, last, number, location});
        auto id = conn_.last_insert_rowid();
        // Without the commit, the application's own connection would not see the new rows.
        conn_.commit();
        return id;
    }

    // Declared first and so destroyed last: the folder is still there while the application and
    // the connection are taken down.
    tw::testing::TempDir folder_{"tw-userpages-"};
    std::filesystem::path dir_;
    std::string path_;
    db::Connection conn_;
    std::shared_ptr<web::Application> app_;
};

TEST_F(UsersPages, OnlyTheOwnerOpensThem) {
    for (const char* role : {"payroll", "supervisor", "employee"}) {
        auto b = as("someone", role);
        auto r = b.get("/users/");
        EXPECT_EQ(r.status, 302) << role;
    }
    // A sign-in whose person no longer exists ends; the owner's page draws.
    auto owner = as("owner", "owner");
    auto r = owner.get("/users/");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("Add a person"), std::string::npos);
    // Each person's card carries an id made from the user name, which the redirects after an edit
    // use as their anchor.
    EXPECT_NE(r.body.find("id=\"user-owner\""), std::string::npos);
    EXPECT_EQ(r.body.find("Remove</button>"), std::string::npos); // the owner has no Remove
}

TEST_F(UsersPages, AddChangeSwitchOffGivePasswordRemove) {
    auto b = as("owner", "owner");
    b.get("/users/");
    // Passwords that differ: drawn again with what was typed, but never the password.
    auto r = b.post("/users/", "username=Ann&display_name=%3Cb%3EAnn&new_password=" + PW2 +
                                   "x&new_password2=" + PW2);
    // A refused form is drawn again with status 200, while a successful post redirects with 302.
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("The two passwords don&#39;t match."), std::string::npos);
    EXPECT_NE(r.body.find("value=\"Ann\""), std::string::npos);
    // The display name was sent as markup and has to come back escaped.
    EXPECT_NE(r.body.find("&lt;b&gt;Ann"), std::string::npos);
    EXPECT_EQ(r.body.find(PW2), std::string::npos);
    EXPECT_FALSE(person("ann"));
    // Said beside the second password box.
    EXPECT_NE(r.body.find("<span class=\"field-error\" id=\"err-add-new_password2\">The two "
                          "passwords don&#39;t match."),
              std::string::npos);

    // A refusal of the model: drawn again, password boxes empty.
    r = b.post("/users/", "username=a&new_password=" + PW2 + "&new_password2=" + PW2);
    // One letter is below the shortest user name, while the two passwords match, so the refusal is
    // about the name alone.
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("A user name is 2 to 30"), std::string::npos);
    EXPECT_EQ(r.body.find(PW2), std::string::npos);
    // Each refusal beside its own box: the user name's, the role's, the password's.
    EXPECT_NE(r.body.find("<span class=\"field-error\" id=\"err-add-username\">A user name"),
              std::string::npos);
    // The passwords are good here, so only the role can be the reason: a second owner can't be
    // added.
    r = b.post("/users/", "username=bea&role=owner&new_password=" + PW2 + "&new_password2=" + PW2);
    EXPECT_NE(r.body.find("<span class=\"field-error\" id=\"err-add-role\">Choose Payroll"),
              std::string::npos);
    r = b.post("/users/", "username=bea&new_password=short&new_password2=short");
    EXPECT_NE(r.body.find("<span class=\"field-error\" id=\"err-add-new_password\">"),
              std::string::npos);
    EXPECT_FALSE(person("bea"));

    // Added, with an empty role made payroll.
    r = b.post("/users/", "username=+Ann+&role=&new_password=" + PW2 + "&new_password2=" + PW2);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/users/");
    // The plus signs decode to spaces. The user name is trimmed and put in lower case, but the
    // empty display name falls back to what was typed, spaces included, which explains the extra
    // spaces in the message.
    EXPECT_EQ(flash(b), " Ann  can now sign in with the user name ann and the password you typed. "
                        "They choose their own password the first time.");
    ASSERT_TRUE(person("ann"));
    EXPECT_EQ(person("ann")->text("role"), "payroll");
    // Passwords are checked in the vault, apart from the person's row, so both places are looked
    // at.
    EXPECT_TRUE(vault::verify_password(path_, PW2, "ann"));

    // Change role and switch off (the active box absent).
    r = b.post("/users/ANN/edit", "display_name=Ann+Lee&role=supervisor&locations=North");
    // ANN in the address finds ann, and the redirect uses the stored spelling.
    EXPECT_EQ(r.location(), "/users/#user-ann");
    EXPECT_EQ(flash(b), "Saved.");
    EXPECT_EQ(person("ann")->text("role"), "supervisor");
    EXPECT_EQ(person("ann")->text("locations"), "North");
    EXPECT_EQ(person("ann")->integer("active"), 0);
    r = b.post("/users/ann/edit", "role=owner&active=1");
    EXPECT_EQ(flash(b), "Choose Payroll, Supervisor or Employee (there is one owner).");
    // A refused edit leaves the row as it was.
    EXPECT_EQ(person("ann")->text("role"), "supervisor");

    // The owner stays active whatever the form says.
    b.post("/users/owner/edit", "display_name=Boss&role=payroll");
    // The form asked for payroll and left out the active box; neither is applied to the owner.
    EXPECT_EQ(person("owner")->integer("active"), 1);
    EXPECT_EQ(person("owner")->text("role"), "owner");
    // Clears the message of the owner's edit, because flash() would otherwise return it for the
    // next post.
    flashes(b);

    // New password.
    r = b.post("/users/ann/password", "new_password=a&new_password2=b");
    EXPECT_EQ(flash(b), "The two passwords don't match.");
    r = b.post("/users/Ann/password", "new_password=" + PW + "&new_password2=" + PW);
    EXPECT_EQ(r.location(), "/users/#user-ann");
    EXPECT_EQ(flash(b),
              "New password set for Ann; they choose their own the next time they sign in.");
    EXPECT_TRUE(vault::verify_password(path_, PW, "ann"));
    // Two empty passwords match each other, so this gets past the comparison and is stopped by the
    // length rule.
    r = b.post("/users/ann/password", "new_password=&new_password2=");
    EXPECT_EQ(flash(b).substr(0, 12), "Use at least");
    b.post("/users/owner/password", "new_password=" + PW2 + "&new_password2=" + PW2);
    EXPECT_EQ(flash(b), "Change the owner's password under Password & security.");

    // Remove.
    r = b.post("/users/ann/remove");
    // No anchor this time, as the card it would point to is gone.
    EXPECT_EQ(r.location(), "/users/");
    EXPECT_EQ(flash(b), "ann can no longer sign in.");
    EXPECT_FALSE(person("ann"));
    // The password has to go together with the row; PW was accepted for ann just before the
    // removal.
    EXPECT_FALSE(vault::verify_password(path_, PW, "ann"));
    b.post("/users/owner/remove");
    EXPECT_EQ(flash(b), "The owner can't be removed.");
}

// An add the program stopped in, between the person's row and their password (its row alone is
// there, as a kill leaves it): the Users page shows them without a password and where to set one,
// and adding the name again works.
TEST_F(UsersPages, AStoppedAddIsShownWithoutAPasswordAndCanBeAddedAgain) {
    conn_.execute("INSERT INTO app_users (username, display_name, role, active, needs_password, "
                  "created_by) VALUES ('pat', 'Pat Lee', 'payroll', 1, 1, 'owner')");
    conn_.commit();
    auto b = as("owner", "owner");
    auto r = b.get("/users/");
    ASSERT_EQ(r.status, 200);
    const auto at = r.body.find("id=\"user-pat\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts out pat's card, from its id to the first closing details tag, so that text elsewhere on
    // the page can't satisfy or spoil the checks.
    const std::string card = r.body.substr(at, r.body.find("</details>", at) - at);
    EXPECT_NE(card.find("No password yet"), std::string::npos) << card;
    EXPECT_NE(card.find("id=\"no-password-pat\""), std::string::npos) << card;
    // needs_password is set on this row too, but the missing password takes precedence over the
    // usual label.
    EXPECT_EQ(card.find("Needs own password"), std::string::npos) << card;
    EXPECT_EQ(r.body.find("id=\"no-password-owner\""), std::string::npos);

    r = b.post("/users/",
               "username=pat&display_name=Pat+Lee&new_password=" + PW + "&new_password2=" + PW);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(flash(b), "Pat Lee can now sign in with the user name pat and the password you "
                        "typed. They choose their own password the first time.");
    EXPECT_TRUE(vault::verify_password(path_, PW, "pat"));
    const auto added = conn_.query("SELECT note FROM change_log WHERE field = 'user_added'");
    // The row put in by hand wrote nothing to the log, so the only entry comes from the add that
    // went through.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].text("note"), "Pat Lee (Payroll) added by owner");
    r = b.get("/users/");
    EXPECT_EQ(r.body.find("No password yet"), std::string::npos);
    // Whole now: the name is taken.
    r = b.post("/users/", "username=pat&new_password=" + PW2 + "&new_password2=" + PW2);
    EXPECT_NE(r.body.find("There is already a user called pat."), std::string::npos);
}

TEST_F(UsersPages, NamesFromTheAddressAreEscapedAndKeptOutOfHeaders) {
    auto b = as("owner", "owner");
    b.get("/users/");
    // The name in the address decodes to a script tag, a line break and a header line. Copied as
    // it is into the Location header, it would start a header of its own.
    auto r = b.post("/users/%3Cscript%3E%0D%0AX-Evil:%201/password",
                    "new_password=" + PW + "&new_password2=" + PW);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location().find('\n'), std::string::npos);
    EXPECT_EQ(r.header("X-Evil"), "");
    // The post's message hasn't been taken, so it is still waiting when this page is drawn, and
    // the page must not contain the raw tag.
    auto page = b.get("/users/");
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
    EXPECT_NE(page.body.find("Change the owner&#39;s password"), std::string::npos);
}

// Every box where the owner chooses someone's password comes with a suggestion button, as the
// rules' refusal message promises.
TEST_F(UsersPages, OffersASuggestedPasswordForEveryNewPassword) {
    auto b = as("owner", "owner");
    EXPECT_EQ(testing_views::suggest_buttons(b.get("/users/").body), 1); // adding a person
    b.post("/users/", "username=ann&new_password=" + PW2 + "&new_password2=" + PW2);
    b.post("/users/", "username=bo&new_password=" + PW + "&new_password2=" + PW);
    flashes(b);
    // The two entries match and are twelve characters long, so this reaches the check for
    // passwords that are easy to guess.
    b.post("/users/ann/password", "new_password=abcabcabcabc&new_password2=abcabcabcabc");
    EXPECT_EQ(flash(b), "That password is too easy to guess. Try the Suggest a strong password "
                        "button.");
    // One button for adding a person and one each for ann and bo; the owner's card has none, as
    // that password is changed elsewhere.
    EXPECT_EQ(testing_views::suggest_buttons(b.get("/users/").body), 3);
}

TEST_F(UsersPages, TwoPersonRuleSwitch) {
    auto b = as("owner", "owner");
    b.get("/users/");
    // This address also takes the form for adding a person; the action field selects the rules
    // instead. An absent box means off.
    b.post("/users/", "action=rules&two_person_finalize=1");
    EXPECT_EQ(flash(b), "Two-person rule on: a payroll is finalized by someone other than who "
                        "calculated it.");
    EXPECT_EQ(db::get_setting(conn_, "two_person_finalize"), "1");
    auto r = b.post("/users/", "action=rules");
    EXPECT_EQ(r.location(), "/users/");
    EXPECT_EQ(flash(b), "Two-person rule off.");
    EXPECT_EQ(db::get_setting(conn_, "two_person_finalize"), "0");
    // Saved again as it is: still on record, as every save of the rule is.
    b.post("/users/", "action=rules");
    auto rows =
        conn_.query("SELECT * FROM change_log WHERE field = 'two_person_finalize' ORDER BY id");
    // Three saves, three rows: on, off, and off again. The setting is stored as 1 or 0, while the
    // log says on or off.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text("entity"), "app");
    EXPECT_EQ(rows[0].text("new_value"), "on");
    EXPECT_EQ(rows[2].text("new_value"), "off");
}

TEST_F(UsersPages, EmployeeChoices) {
    auto b = as("owner", "owner");
    // Employees of a demo company are offered only as long as there is no real company; the next
    // employee added makes Zed disappear from the list.
    employee("Demo Co", "Zed", "Demo", "", "", 1);
    auto page = b.get("/users/").body;
    EXPECT_NE(page.find(">Demo, Zed</option>"), std::string::npos); // only the demo company
    auto dana = employee("North Shop", "Dana", "Reyes", "12", "North");
    page = b.get("/users/").body;
    EXPECT_NE(page.find(">Reyes, Dana #12</option>"), std::string::npos);
    EXPECT_EQ(page.find("Demo, Zed"), std::string::npos);
    // With a second real company the choices also name the company, since a name alone could be
    // ambiguous. Al has no number, so no # part appears.
    employee("South Shop", "Al", "Bo", "");
    page = b.get("/users/").body;
    EXPECT_NE(page.find(">Reyes, Dana #12 (North Shop)</option>"), std::string::npos);
    EXPECT_NE(page.find(">Bo, Al (South Shop)</option>"), std::string::npos);

    b.post("/users/", "username=dana&role=employee&employee_id=" + std::to_string(dana) +
                          "&new_password=" + PW2 + "&new_password2=" + PW2);
    // The link is stored as the employee's row id, not as the number shown in the list.
    EXPECT_EQ(person("dana")->integer("employee_id"), dana);
}

TEST_F(UsersPages, SupervisorScopeInARequest) {
    // Spaces and letter case differ from sam's "North" on purpose: the comparison ignores both.
    auto north = employee("North Shop", "Dana", "Reyes", "1", "  north ");
    auto east = employee("North Shop", "Eli", "Ray", "2", "East");
    auto blank = employee("North Shop", "Flo", "Ray", "3", "");
    users::add(conn_, path_, *vault::get_key(path_), std::string("sam"), "", "supervisor",
               "North, South", PW2, "owner");
    // An empty list of locations means no limit rather than no access, so sid is answered "none
    // ok" for an employee in the East.
    users::add(conn_, path_, *vault::get_key(path_), std::string("sid"), "", "supervisor", "", PW2,
               "owner");
    const std::string away =
        "That employee isn't at your location, so you can't change their time.";
    // North Shop is the first company in a new database and gets id 1. Company 2 with a North
    // employee is refused because the two don't belong together, 9999 is no employee, and a blank
    // location is outside a limited scope.
    struct Case {
        std::string user, role;
        std::int64_t company, emp;
        std::string answer;
    } cases[] = {
        {"sam", "supervisor", 1, north, "2 ok"},      {"sam", "supervisor", 1, east, "2 " + away},
        {"sam", "supervisor", 1, blank, "2 " + away}, {"sam", "supervisor", 2, north, "2 " + away},
        {"sam", "supervisor", 1, 9999, "2 " + away},  {"sid", "supervisor", 1, east, "none ok"},
        {"owner", "owner", 1, east, "none ok"},
    };
    for (const auto& c : cases) {
        // sam, sid and the owner all have rows, so the scope is looked up from what is stored for
        // them.
        auto b = as(c.user, c.role);
        auto r = b.get("/scope-probe/" + std::to_string(c.company) + "/" + std::to_string(c.emp));
        EXPECT_EQ(r.body, c.answer) << c.user << " " << c.emp;
    }
    // A supervisor removed while signed in sees nobody (the sign-in also ends at the frame), and
    // so does a call made with nobody signed in; the owner sees everyone.
    const nlohmann::ordered_json at_east = {{"location", "East"}};
    EXPECT_FALSE(users::in_scope(conn_, users::SignedIn{"gone", "supervisor"}, at_east));
    // No sign-in at all is different from a sign-in with an empty user and role: the first sees
    // nobody, the second is treated as the owner.
    EXPECT_FALSE(users::in_scope(conn_, std::nullopt, at_east));
    EXPECT_TRUE(users::in_scope(conn_, users::SignedIn{"", ""}, at_east));
}

} // namespace
} // namespace tw
