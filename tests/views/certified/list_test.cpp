// The certified payroll list page through the real application: the feature gate, who may open
// it, a job added or refused with its typed fields, plans added and changed, and the credit grid
// stored whole or not at all.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "security/users.hpp"
#include "views/certified/certified.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Compared as a whole with the flashed message, so a change of wording in the application has to
// be made here too.
const std::string OFF = "Turn on Certified payroll in Company Setup (Benefits and features) first.";

// Covers opening and posting on both the list page and a job's page. The posted forms are filled
// in as for a normal save, so the gate is what stops them and not a missing field.
TEST_F(CertifiedPages, TurnedOffEveryRouteGoesToCompanySetupAndWritesNothing) {
    // Inserted straight into the database, so the job page has a real id to be asked for while the
    // feature is off.
    const auto pid = job("Main St Bridge");
    certified(co, false);
    for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
             {"/certified/", ""},
             {"/certified/", body_of({{"action", "plan"}, {"plan_name", "Health"}})},
             {"/certified/", body_of({{"name", "New job"}, {"wage_det", "MI1"}})},
             {"/certified/" + std::to_string(pid), ""},
             {"/certified/" + std::to_string(pid),
              body_of({{"action", "class"}, {"cls_name", "Electrician"}, {"cls_base", "38.50"}})},
         }) {
        // An empty body marks a page to open; the other entries are posted.
        const auto r = body.empty() ? get(path) : post(path, body);
        EXPECT_EQ(r.status, 302) << path << " " << body;
        EXPECT_EQ(r.location, "/company/settings#features") << path;
        // Comparing the whole list also proves that there is just one flash, with none left from
        // the entry before.
        EXPECT_EQ(r.flashes, (Flashes{{OFF, "warning"}})) << path << " " << body;
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_plans"), 0);
    // The one job is the row made at the start; a second would mean that "New job" got through.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_projects"), 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_classes"), 0);
}

TEST_F(CertifiedPages, WithoutACompanyTheGuardAnswers) {
    // Both companies go, while the current company setting and the owner's session stay as SetUp
    // left them. The guard therefore has to cope with a stored company id that no longer matches a
    // row.
    exec("DELETE FROM companies");
    for (const bool posting : {false, true}) {
        const auto r = posting ? post("/certified/", body_of({{"name", "X"}, {"wage_det", "Y"}}))
                               : get("/certified/");
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.flashes, (Flashes{{"Create a company first.", "warning"}}));
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_projects"), 0);
}

// Asks the permission rule first, endpoint by endpoint, then sends real requests to show that the
// rule is applied. The week and WH-347 endpoints are checked by the rule alone.
TEST_F(CertifiedPages, OnlyOwnerAndPayrollSignInsOpenThePages) {
    for (const char* endpoint :
         {"certpay.index", "certpay.project", "certpay.week", "certpay.wh347"}) {
        EXPECT_TRUE(users::allowed("owner", endpoint)) << endpoint;
        EXPECT_TRUE(users::allowed("payroll", endpoint)) << endpoint;
        EXPECT_FALSE(users::allowed("supervisor", endpoint)) << endpoint;
        EXPECT_FALSE(users::allowed("employee", endpoint)) << endpoint;
    }
    const auto pid = job("Main St Bridge");
    for (const std::string& role : std::vector<std::string>{"supervisor", "employee"}) {
        // Each role gets a user row of its own before a browser signs in under that name, such as
        // u_supervisor.
        real.insert("INSERT INTO app_users (username, role) VALUES (?, ?)", {"u_" + role, role});
        Browser b = real.as("u_" + role, role);
        // The sentence is built from the application's own label for the role. A role without a
        // label makes at() throw, which fails the test.
        const std::string refused =
            "Your sign-in (" + users::ROLE_LABELS.at(role) + ") can't open that page.";
        for (const std::string& path :
             {std::string("/certified/"), "/certified/" + std::to_string(pid)}) {
            EXPECT_EQ(get(path, &b).flashes, (Flashes{{refused, "warning"}})) << role << path;
            // The same body goes to both paths: on the list page it would add a job named Sneaky,
            // on the job's page it would rename the existing one.
            const auto r = post(path, body_of({{"name", "Sneaky"}, {"wage_det", "W"}}), &b);
            EXPECT_EQ(r.status, 302) << role << path;
            EXPECT_EQ(r.flashes, (Flashes{{refused, "warning"}})) << role << path;
        }
    }
    // Leaving out the original name catches both kinds of damage: an added job counts as one, and
    // so does the first job if it was renamed.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_projects WHERE name <> 'Main St Bridge'"), 0);
    // The counterpart of the refusals: a payroll sign-in opens the same two paths, so they are not
    // simply closed to everybody but the owner.
    real.insert("INSERT INTO app_users (username, role) VALUES ('pat', 'payroll')");
    Browser pat = real.as("pat", "payroll");
    EXPECT_EQ(pat.get("/certified/").status, 200);
    EXPECT_EQ(pat.get("/certified/" + std::to_string(pid)).status, 200);
}

TEST_F(CertifiedPages, TheMenuAndCompanySetupLeadToThePagesOnlyWhileTurnedOn) {
    const std::string link = "href=\"/certified/\"";
    EXPECT_TRUE(has(get("/company/settings").body, link));
    EXPECT_TRUE(has(get("/certified/").body, ">Certified payroll</a>"));
    // Switched off within the same session, so the link has to follow the stored setting at each
    // request. Only Company Setup is read afterwards, because the certified page now answers with
    // a redirect.
    certified(co, false);
    EXPECT_FALSE(has(get("/company/settings").body, link));
}

TEST_F(CertifiedPages, ANewJobIsAddedAndItsPageOpens) {
    const auto r = post("/certified/", body_of({{"name", "  Main   St\u00a0Bridge "},
                                                {"project_no", "DTFH-61"},
                                                {"location", "Lansing, MI"},
                                                {"wage_det", "MI20260001"},
                                                {"role", "sub"},
                                                {"prime_name", "Big Prime Inc"},
                                                {"cert_name", "Dana Boss"},
                                                {"cert_title", "Owner"},
                                                {"cert_phone", "517-555-0100"},
                                                {"cert_email", "dana@example.com"}}));
    const auto jobs = rows("SELECT * FROM cp_projects");
    // ASSERT ends the test here when the count is wrong; the lines below index the first row and
    // would otherwise read past an empty result.
    ASSERT_EQ(jobs.size(), 1u);
    const auto pid = jobs[0].integer("id");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location, "/certified/" + std::to_string(pid));
    EXPECT_EQ(r.flashes,
              (Flashes{{"Job added. Now add its classifications from the wage determination.",
                        "success"}}));
    EXPECT_EQ(jobs[0].text("name"), "Main St Bridge");
    EXPECT_EQ(jobs[0].text("role"), "sub");
    EXPECT_EQ(jobs[0].integer("company_id"), co);
    // The form posts no "active" field, yet a new job starts as going on. On the job's own page
    // the same absence means finished.
    EXPECT_EQ(jobs[0].integer("active"), 1);
    // Follows the redirect, which proves that the address in it really opens.
    EXPECT_TRUE(has(get(r.location).body, "Main St Bridge"));
}

TEST_F(CertifiedPages, ARefusedJobShowsThePageAgainWithWhatWasTyped) {
    // The sentence is the text expected on the page; field is the id of the refused box, from
    // which the id of its error element is formed.
    struct Case {
        std::string name, wage_det, sentence, field;
    };
    // A name of two blanks counts as no name. Each case leaves just one required field empty, so
    // the sentence can come from that field alone.
    for (const Case& c : std::vector<Case>{
             {"  ", "MI20260001", "Type the project name.", "j_name"},
             {"Main St Bridge", "",
              "Type the wage determination number (from the contract, e.g. MI20260001).",
              "j_wage_det"}}) {
        const auto r = post("/certified/", body_of({{"name", c.name},
                                                    {"wage_det", c.wage_det},
                                                    {"location", "Lansing <MI>"},
                                                    {"cert_name", "Dana Boss"}}));
        // A refusal is answered with the page itself, not with a redirect, and that is how the
        // typed values can still be in the boxes.
        EXPECT_EQ(r.status, 200) << c.sentence;
        EXPECT_TRUE(has(r.body, c.sentence)) << c.sentence;
        EXPECT_TRUE(has(r.body, "id=\"" + c.field + "-error\"")) << c.sentence;
        // The angle brackets must come back escaped; unescaped, typed text would become markup on
        // the page.
        EXPECT_TRUE(has(r.body, "value=\"Lansing &lt;MI&gt;\"")) << c.sentence;
        EXPECT_TRUE(has(r.body, "value=\"Dana Boss\"")) << c.sentence;
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_projects"), 0);
}

TEST_F(CertifiedPages, PlansAreAddedAndChangedAsPosted) {
    // plan_id and funded are posted as they stand; new_plan tells whether a row must be added,
    // funded_saved what the funded column must hold.
    struct Case {
        std::string plan_id, funded;
        bool new_plan, funded_saved;
    };
    const auto p1 = plan("Old name");
    // Only "1" is stored as funded; "on" and "true" are not. An id that is no number, "12a", adds
    // a plan just as an empty id does, while the id of p1 changes that row and turns its funded
    // from 1 to 0.
    for (const Case& c : std::vector<Case>{{"", "1", true, true},
                                           {"", "on", true, false},
                                           {"", "true", true, false},
                                           {"12a", "1", true, true},
                                           {std::to_string(p1), "0", false, false}}) {
        // Counted anew in each pass, since the passes before it have added rows.
        const auto before = real.count("SELECT COUNT(*) FROM cp_plans");
        const auto r = post("/certified/", body_of({{"action", "plan"},
                                                    {"plan_name", "Pension " + c.plan_id},
                                                    {"plan_kind", "Pension"},
                                                    {"plan_no", "P-7"},
                                                    {"plan_funded", c.funded},
                                                    {"plan_id", c.plan_id}}));
        EXPECT_EQ(r.status, 302) << c.plan_id << c.funded;
        EXPECT_EQ(r.location, "/certified/#cp-plans");
        EXPECT_EQ(r.flashes, (Flashes{{"Fringe benefit plan saved.", "success"}}));
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_plans"), before + (c.new_plan ? 1 : 0));
        // An added plan is the row with the highest id; a changed one is looked up by its own id,
        // because by then newer rows stand after it.
        const auto last = rows(c.new_plan ? "SELECT * FROM cp_plans ORDER BY id DESC LIMIT 1"
                                          : "SELECT * FROM cp_plans WHERE id = ?",
                               c.new_plan ? db::Params{} : db::Params{p1});
        // The name is kept as one line without blanks at its ends.
        EXPECT_EQ(last[0].text("name"), c.plan_id.empty() ? "Pension" : "Pension " + c.plan_id);
        EXPECT_EQ(last[0].integer("funded"), c.funded_saved ? 1 : 0) << c.plan_id << c.funded;
    }
    // Five now; the sixth is taken and the seventh refused beside nothing but the flash.
    EXPECT_EQ(post("/certified/", body_of({{"action", "plan"}, {"plan_name", "Sixth"}})).status,
              302);
    // Same form as the sixth, so the number of plans is the only thing that can refuse it. The
    // answer turns from 302 to 200 and the count stays at 6.
    const auto r = post("/certified/", body_of({{"action", "plan"}, {"plan_name", "Seventh"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Form WH-347 has room for 6 fringe benefit plans."));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_plans"), 6);
}

// The posted id is a well-formed number and the row exists, but it belongs to the second company.
// Unlike "12a" above it must neither change that row nor fall back to adding a plan.
TEST_F(CertifiedPages, APlanOfAnotherCompanyIsNeverChangedFromHere) {
    const auto theirs = plan("Their plan", other);
    const auto r = post("/certified/", body_of({{"action", "plan"},
                                                {"plan_name", "Taken over"},
                                                {"plan_id", std::to_string(theirs)}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "That plan is not one of this company"));
    EXPECT_EQ(rows("SELECT name FROM cp_plans WHERE id = ?", {theirs})[0].text("name"),
              "Their plan");
}

TEST_F(CertifiedPages, ABlankPlanNameIsRefusedBesideItsBox) {
    const auto r = post("/certified/",
                        body_of({{"action", "plan"}, {"plan_name", " "}, {"plan_kind", "Dental"}}));
    EXPECT_EQ(r.status, 200);
    // The box for a new plan has an id ending in "new", so the error is expected there and not
    // beside a saved plan.
    EXPECT_TRUE(has(r.body, "id=\"plan_name_new-error\""));
    // Either spelling of the apostrophe will do, as both show the same text in a browser.
    EXPECT_TRUE(has(r.body, "Type the plan&#39;s name") || has(r.body, "Type the plan's name"));
    EXPECT_TRUE(has(r.body, "value=\"Dental\""));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_plans"), 0);
}

// Adds a grid of two plans and three workers to the company. No credits are stored at the start,
// so whatever stored() returns came from the test or its posts.
class CreditGrid : public CertifiedPages {
protected:
    std::int64_t health = 0, pension = 0, ann = 0, bo = 0, cy = 0;
    void SetUp() override {
        // Must run first: plan() and worker() fill in co, which is still 0 until the base SetUp
        // has made the company.
        CertifiedPages::SetUp();
        health = plan("Health");
        pension = plan("Pension");
        ann = worker("Ann", "Able");
        bo = worker("Bo", "Baker");
        cy = worker("Cy", "Cole");
    }
    // Builds the name of one box with the plan before the worker: plan 2 and worker 5 give cr_2_5.
    static std::string cell(std::int64_t p, std::int64_t e) {
        return "cr_" + std::to_string(p) + "_" + std::to_string(e);
    }
    // Every stored credit as (plan, worker, hourly).
    std::vector<std::tuple<std::int64_t, std::int64_t, double>> stored() {
        // Sorted by plan and then worker, so a test can compare the whole list whatever the order
        // of writing. std::get throws if hourly was not stored as a real number, which fails the
        // test.
        std::vector<std::tuple<std::int64_t, std::int64_t, double>> out;
        for (const auto& r : rows("SELECT plan_id, employee_id, hourly FROM cp_credits ORDER BY "
                                  "plan_id, employee_id"))
            out.emplace_back(r.integer("plan_id"), r.integer("employee_id"),
                             std::get<double>(r["hourly"]));
        return out;
    }
};

TEST_F(CreditGrid, AGridOfGoodAmountsIsStoredWhole) {
    // A credit stored beforehand shows whether the refused post touches old rows: its box is
    // posted blank, which would turn 9.0 into 0 if any part of the grid were saved.
    exec("INSERT INTO cp_credits (plan_id, employee_id, hourly) VALUES (?, ?, 9.0)", {health, bo});
    const auto r = post("/certified/", body_of({{"action", "credits"},
                                                {cell(health, ann), "$6.40"},
                                                {cell(pension, ann), "8.2"},
                                                {cell(health, bo), ""},
                                                {cell(pension, bo), "1,000"},
                                                {cell(health, ann), "99"}}));
    // "1,000" is out of range: nothing at all is stored, the earlier good boxes included.
    EXPECT_EQ(r.status, 200);
    // The comma in "1,000" is taken as a thousands separator, so the complaint is about the limit
    // of $999.99 and not about the way the amount is written.
    EXPECT_TRUE(has(r.body, "The hourly credit must be at most $999.99."));
    EXPECT_EQ(stored(), (decltype(stored()){{health, bo, 9.0}}));

    // The same post with "1,000" replaced by 0.0312, so that amount alone decides between refusal
    // and saving.
    const auto ok = post("/certified/", body_of({{"action", "credits"},
                                                 {cell(health, ann), "$6.40"},
                                                 {cell(pension, ann), "8.2"},
                                                 {cell(health, bo), ""},
                                                 {cell(pension, bo), "0.0312"},
                                                 {cell(health, ann), "99"}}));
    EXPECT_EQ(ok.status, 302);
    EXPECT_EQ(ok.location, "/certified/#cp-credits");
    EXPECT_EQ(ok.flashes, (Flashes{{"Hourly credits saved.", "success"}}));
    // The first value of a repeated box counts; a blank stores 0; four places kept.
    EXPECT_EQ(
        stored(),
        (decltype(stored()){
            {health, ann, 6.4}, {health, bo, 0.0}, {pension, ann, 8.2}, {pension, bo, 0.0312}}));
    // Read back from a fresh page: 6.4 is padded to 6.40, while 0.0312 keeps its four places and
    // is not rounded to 0.03.
    const auto page = get("/certified/").body;
    EXPECT_TRUE(has(page, "name=\"" + cell(health, ann) + "\" id=\"" + cell(health, ann) +
                              "\" value=\"6.40\""));
    EXPECT_TRUE(has(page, "value=\"0.0312\""));
}

TEST_F(CreditGrid, ARefusedBoxStoresNothingAndShowsEveryValueAsTyped) {
    // Five of the six boxes are posted, with good and bad amounts mixed so that good ones stand
    // both before and after a bad one.
    const std::vector<std::pair<std::string, std::string>> typed = {{cell(health, ann), "1.10"},
                                                                    {cell(pension, ann), "2.20"},
                                                                    {cell(health, bo), "abc"},
                                                                    {cell(pension, bo), "4.40"},
                                                                    {cell(health, cy), "12,5"}};
    // The action goes into a copy, because the loop below goes through typed and expects a box on
    // the page for each of its entries.
    auto fields = typed;
    fields.insert(fields.begin(), {"action", "credits"});
    const auto r = post("/certified/", body_of(fields));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(stored().empty());
    for (const auto& [name, value] : typed)
        EXPECT_TRUE(has(r.body, "name=\"" + name + "\" id=\"" + name + "\" value=\"" + value))
            << name;
    // Each refused box carries its sentence beside it; "12,5" is refused, never read as 125.
    EXPECT_TRUE(has(r.body, "id=\"" + cell(health, bo) + "-error\""));
    EXPECT_TRUE(has(r.body, "id=\"" + cell(health, cy) + "-error\""));
    // A good amount in a refused grid keeps its value but gets no error of its own.
    EXPECT_FALSE(has(r.body, "id=\"" + cell(pension, bo) + "-error\""));
    // This sentence answers "abc". Its second part tells the user that the good amounts were not
    // kept either.
    EXPECT_TRUE(has(r.body, "The hourly credit must be a rate in dollars an hour, like 18.50. "
                            "Nothing in the grid was saved."));
}

TEST_F(CreditGrid, AGridWithoutCreditBoxesStillSaysSaved) {
    // The name starts with "cr" but lacks the underscore, so it is passed over as an unrelated
    // field and not refused as a damaged box.
    const auto r = post("/certified/", body_of({{"action", "credits"}, {"crx", "5"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location, "/certified/#cp-credits");
    EXPECT_EQ(r.flashes, (Flashes{{"Hourly credits saved.", "success"}}));
    EXPECT_TRUE(stored().empty());
}

TEST_F(CreditGrid, ADamagedOrForeignBoxIsRefusedWithNothingStored) {
    const auto theirs = worker("Zed", "Zoo", other);
    const auto their_plan = plan("Their plan", other);
    // Belongs to this company but is inactive; the grid must treat such a worker like one that is
    // gone.
    const auto gone = worker("Old", "Gone", co, 0);
    const std::string damaged = "The credit grid came back damaged.";
    const std::string foreign = "A plan or worker of the credit grid is no longer there.";
    // The first five names break the pattern of two plain numbers: one number missing, one too
    // many, a letter, an empty part, a minus sign. The other four have the right form but name a
    // worker or plan of the other company, an inactive worker, or an id that does not exist.
    for (const auto& [name, sentence] : std::vector<std::pair<std::string, std::string>>{
             {"cr_" + std::to_string(health), damaged},
             {"cr_" + std::to_string(health) + "_" + std::to_string(ann) + "_1", damaged},
             {"cr_x_" + std::to_string(ann), damaged},
             {"cr__" + std::to_string(ann), damaged},
             {"cr_" + std::to_string(health) + "_-" + std::to_string(ann), damaged},
             {cell(health, theirs), foreign},
             {cell(their_plan, ann), foreign},
             {cell(health, gone), foreign},
             {cell(health, 99999), foreign}}) {
        // A good box is posted ahead of the bad one, so an empty table proves that the whole grid
        // was dropped and not just the one box.
        const auto r =
            post("/certified/",
                 body_of({{"action", "credits"}, {cell(pension, ann), "3.00"}, {name, "5.00"}}));
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_TRUE(has(r.body, sentence)) << name;
        EXPECT_TRUE(stored().empty()) << name;
    }
}

// Two places are the least, not a rounding: 6.4 becomes 6.40, but 12.125 keeps three places and
// 999.9999 must not turn into 1000.00. Opening the grid and saving it again would otherwise change
// the stored credits.
TEST(CertifiedHourlyText, TwoPlacesUnlessTheAmountHasMore) {
    for (const auto& [x, text] : std::vector<std::pair<double, std::string>>{{0.0, "0.00"},
                                                                             {6.4, "6.40"},
                                                                             {38.5, "38.50"},
                                                                             {21.15, "21.15"},
                                                                             {0.0312, "0.0312"},
                                                                             {999.9999, "999.9999"},
                                                                             {12.125, "12.125"}})
        EXPECT_EQ(views::certified_views::hourly_text(x), text) << x;
}

} // namespace
