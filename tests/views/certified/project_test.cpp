// The certified payroll job page through the real application: only the company's own jobs
// open, classifications and the job's fields saved or refused with the sentence flashed, the
// job's weeks with their hours, and the week that holds today.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "fixture.hpp"
#include "views/shared/pages.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Gives each test a job of the current company and the address of its page. The job starts without
// classifications, weeks or hours.
class JobPage : public CertifiedPages {
protected:
    std::int64_t pid = 0;
    std::string path;
    void SetUp() override {
        CertifiedPages::SetUp();
        pid = job("Main St Bridge");
        path = "/certified/" + std::to_string(pid);
    }
    // The replaced date is not a member of the fixture, so it would outlast the test and shift
    // "this week" for the tests after it. TearDown also runs after a failed assertion.
    void TearDown() override { views::testing::today().reset(); }
};

// A job of the other company gets the same 404 as an id that does not exist or is no number, so
// the answer does not tell them apart. Opening, saving the job and adding a classification are
// each tried.
TEST_F(JobPage, AnotherCompanysJobOrNoJobIsNotFoundAndUnchanged) {
    const auto theirs = job("Their job", other);
    for (const std::string& p : {"/certified/" + std::to_string(theirs),
                                 std::string("/certified/987654"), std::string("/certified/abc")}) {
        EXPECT_EQ(get(p).status, 404) << p;
        EXPECT_EQ(post(p, body_of({{"name", "Taken"}, {"wage_det", "W1"}})).status, 404) << p;
        EXPECT_EQ(
            post(p, body_of({{"action", "class"}, {"cls_name", "X"}, {"cls_base", "1"}})).status,
            404)
            << p;
    }
    // Read from the database, because a 404 alone would not show whether "Taken" had been written
    // first.
    EXPECT_EQ(rows("SELECT name FROM cp_projects WHERE id = ?", {theirs})[0].text("name"),
              "Their job");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_classes"), 0);
}

TEST_F(JobPage, ClassificationsAreAddedChangedAndRefused) {
    // An empty cls_id asks for a new classification. The dollar sign is accepted, and "$38.50" is
    // stored as the number 38.5.
    const auto added = post(path, body_of({{"action", "class"},
                                           {"cls_name", "Electrician"},
                                           {"cls_base", "$38.50"},
                                           {"cls_fringe", "21.15"},
                                           {"cls_id", ""}}));
    EXPECT_EQ(added.status, 302);
    EXPECT_EQ(added.location, path);
    EXPECT_EQ(added.flashes, (Flashes{{"Classification saved.", "success"}}));
    auto cls = rows("SELECT * FROM cp_classes WHERE project_id = ?", {pid});
    ASSERT_EQ(cls.size(), 1u);
    const auto cid = cls[0].integer("id");
    EXPECT_EQ(std::get<double>(cls[0]["base_rate"]), 38.5);
    EXPECT_EQ(std::get<double>(cls[0]["fringe_rate"]), 21.15);

    // With the id of a saved classification the same form changes that row: there is still one row
    // afterwards. The blank fringe box replaces 21.15 with 0 and does not mean "leave as it is".
    const auto changed = post(path, body_of({{"action", "class"},
                                             {"cls_name", "Laborer"},
                                             {"cls_base", "24.10"},
                                             {"cls_fringe", ""},
                                             {"cls_id", std::to_string(cid)}}));
    EXPECT_EQ(changed.flashes, (Flashes{{"Classification saved.", "success"}}));
    cls = rows("SELECT * FROM cp_classes WHERE project_id = ?", {pid});
    ASSERT_EQ(cls.size(), 1u);
    EXPECT_EQ(cls[0].text("name"), "Laborer");
    EXPECT_EQ(std::get<double>(cls[0]["fringe_rate"]), 0.0);

    // Refusals go back to the page with the sentence; nothing changes.
    const auto other_job = job("Second job");
    const auto foreign = real.insert(
        "INSERT INTO cp_classes (project_id, name, base_rate, fringe_rate) VALUES (?, 'Keep', 1, "
        "1)",
        {other_job});
    // The first three are posted as cls_base, cls_fringe and cls_id; sentence is the whole flash
    // expected for them.
    struct Case {
        std::string base, fringe, id, sentence;
    };
    // "12,5" is refused because its comma does not separate thousands. "nan" is tried because C
    // and C++ number parsers commonly accept it, and comparisons with a limit don't catch it. The
    // last case has a good rate, which leaves the foreign id as the only reason to refuse.
    for (const Case& c : std::vector<Case>{
             {"12,5", "", "",
              "The basic hourly rate must be a rate in dollars an hour. A comma may only "
              "separate thousands: type a decimal point, like 1,234.50."},
             {"", "", "",
              "Type the classification's basic hourly rate from the wage "
              "determination."},
             {"30", "nan", "",
              "The fringe benefits must be a rate in dollars an hour, like 18.50."},
             {"1000", "", "", "The basic hourly rate must be at most $999.99."},
             {"30", "", std::to_string(foreign),
              "That classification is not one of this job's. Open the job again and pick the "
              "classification."}}) {
        const auto r = post(path, body_of({{"action", "class"},
                                           {"cls_name", "Welder"},
                                           {"cls_base", c.base},
                                           {"cls_fringe", c.fringe},
                                           {"cls_id", c.id}}));
        // Unlike the list page, the job's page answers a refusal with a redirect to itself and an
        // "error" flash.
        EXPECT_EQ(r.status, 302) << c.sentence;
        EXPECT_EQ(r.location, path);
        EXPECT_EQ(r.flashes, (Flashes{{c.sentence, "error"}}));
    }
    // The two are Laborer, saved above, and Keep of the second job; no Welder was added and Keep
    // was not renamed.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_classes"), 2);
    EXPECT_EQ(rows("SELECT name FROM cp_classes WHERE id = ?", {foreign})[0].text("name"), "Keep");
}

TEST_F(JobPage, TheJobsOwnFormSavesItAndItsGoingOnBox) {
    // No "active" is posted, just as a browser leaves an unticked checkbox out of a form. The
    // absence has to be read as "not going on", or a job could never be marked finished.
    auto r = post(path, body_of({{"name", "Main St Bridge II"}, {"wage_det", "MI20260002"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location, path);
    EXPECT_EQ(r.flashes, (Flashes{{"Job saved.", "success"}}));
    auto p = rows("SELECT * FROM cp_projects WHERE id = ?", {pid});
    EXPECT_EQ(p[0].text("name"), "Main St Bridge II");
    EXPECT_EQ(p[0].integer("active"), 0); // the box unticked: finished

    r = post(path, body_of({{"name", "Main St Bridge II"}, {"wage_det", "W"}, {"active", "1"}}));
    EXPECT_EQ(rows("SELECT active FROM cp_projects WHERE id = ?", {pid})[0].integer("active"), 1);

    // The good wage determination and ticked box don't save an empty name: the job goes on under
    // the name stored before.
    r = post(path, body_of({{"name", ""}, {"wage_det", "W"}, {"active", "1"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location, path);
    EXPECT_EQ(r.flashes, (Flashes{{"Type the project name.", "error"}}));
    EXPECT_EQ(rows("SELECT name FROM cp_projects WHERE id = ?", {pid})[0].text("name"),
              "Main St Bridge II");
}

TEST_F(JobPage, TheWeeksListTheirHoursNewestFirst) {
    // Has to come before the weeks are inserted, as it checks the text for an empty list.
    EXPECT_TRUE(has(get(path).body, "No certified weeks yet."));
    const auto ann = worker("Ann", "Able");
    const auto bo = worker("Bo", "Baker");
    const auto cls = real.insert("INSERT INTO cp_classes (project_id, name, base_rate) VALUES "
                                 "(?, 'Electrician', 38.5)",
                                 {pid});
    // A second job with hours in the same days, to show that a week adds up only the hours of its
    // own job.
    const auto elsewhere = job("Other job");
    const auto cls2 = real.insert("INSERT INTO cp_classes (project_id, name, base_rate) VALUES "
                                  "(?, 'Laborer', 24.1)",
                                  {elsewhere});
    // Inserted oldest first, so the newest-first order checked below can't be the order of
    // insertion.
    exec("INSERT INTO cp_weeks (project_id, week_end, payroll_no, final) VALUES (?, "
         "'2026-03-07', 1, 0), (?, '2026-03-14', 2, 1), (?, '2026-03-21', 3, 0)",
         {pid, pid, pid});
    // Adds one day's straight time and overtime for a worker; the page's weekly total is the sum
    // of both.
    auto hours = [&](std::int64_t project, std::int64_t emp, std::int64_t c, const char* day,
                     double st, double ot) {
        exec("INSERT INTO cp_hours (project_id, employee_id, class_id, work_date, st, ot) VALUES "
             "(?, ?, ?, ?, ?, ?)",
             {project, emp, c, std::string(day), st, ot});
    };
    hours(pid, ann, cls, "2026-03-08", 8, 0);   // first day of the week ending 03-14
    hours(pid, ann, cls, "2026-03-14", 7.5, 2); // its last day
    hours(pid, bo, cls, "2026-03-10", 10, 0.25);
    hours(pid, bo, cls, "2026-03-07", 4, 0);        // the week before
    hours(elsewhere, bo, cls2, "2026-03-11", 9, 0); // another job
    const auto page = get(path).body;
    // Dates are shown in the chosen format, month first by default.
    const auto w21 = page.find("03/21/2026"), w14 = page.find("03/14/2026"),
               w07 = page.find("03/07/2026");
    // npos is the largest value of its type, so without this check a missing first date could go
    // unnoticed. The comparisons below catch a missing 03/14, and substr throws for a missing
    // 03/07.
    ASSERT_NE(w21, std::string::npos);
    EXPECT_LT(w21, w14);
    EXPECT_LT(w14, w07);
    // 8 + 7.5 + 2 + 10 + 0.25 in the week ending 03-14; 4 in the one before; none in 03-21.
    EXPECT_TRUE(has(page.substr(w14, 400), ">27.75<"));
    EXPECT_TRUE(has(page.substr(w14, 400), "Final"));
    EXPECT_TRUE(has(page.substr(w07, 400), ">4.00<"));
    EXPECT_TRUE(has(page.substr(w21, 400), ">0.00<"));
}

// A numbered week's form is printed again from the job's list, as it was numbered; a week not
// yet numbered offers no form there (its number is given only by the week page's print button).
TEST_F(JobPage, ANumberedWeekLinksItsFormAndAWeekWithoutANumberDoesNot) {
    // The two weeks differ in their number, 1 and NULL, and neither is final, so only the number
    // can decide about the link.
    exec("INSERT INTO cp_weeks (project_id, week_end, payroll_no, final) VALUES (?, "
         "'2026-03-07', 1, 0), (?, '2026-03-14', NULL, 0)",
         {pid, pid});
    const auto page = get(path).body;
    // Left open at the date, so one text serves both the link that must be there and the one that
    // must not.
    const std::string form = "/certified/" + std::to_string(pid) + "/wh347.pdf?end=";
    EXPECT_TRUE(has(page, "href=\"" + form + "2026-03-07\""));
    // The link's name says which week, the date as the page shows dates.
    EXPECT_TRUE(has(page, "WH-347 (PDF)<span class=\"visually-hidden\"> of the week ending "
                          "03/07/2026</span>"));
    // The address is searched without its href, so it must not appear anywhere on the page for the
    // week without a number.
    EXPECT_FALSE(has(page, form + "2026-03-14"));
    EXPECT_FALSE(has(page, "of the week ending 03/14/2026"));
}

TEST_F(JobPage, ThisWeekEndsOnTheLastDayOfTheCompanysWorkweek) {
    // The workweek starts on Sunday (6), so it ends on Saturday.
    struct Case {
        const char* today;
        const char* end;
    };
    // 14 March 2026 is a Saturday and ends its own week; Sunday the 8th starts that same week, and
    // Sunday the 15th already belongs to the next. Together they test both edges of a week.
    for (const Case& c : std::vector<Case>{{"2026-03-14", "03/14/2026"},
                                           {"2026-03-08", "03/14/2026"},
                                           {"2026-03-15", "03/21/2026"}}) {
        // Set before the request, since the page works out the week when it is opened.
        views::testing::today() = dates::read_date(c.today);
        EXPECT_TRUE(has(get(path).body, std::string("This week ends ") + c.end + ".")) << c.today;
    }
}

TEST_F(JobPage, EveryFieldHasWrittenHelp) {
    // A plan, a worker and a classification are made so that the boxes shown for saved rows are on
    // the pages and their help is checked too.
    plan("Health");
    worker("Ann", "Able");
    real.insert("INSERT INTO cp_classes (project_id, name, base_rate) VALUES (?, 'Electrician', "
                "38.5)",
                {pid});
    for (const std::string& p : {std::string("/certified/"), path}) {
        const auto body = get(p).body;
        // Proves that the page has help at all; the two checks after it only look for something
        // absent and would pass on an empty page.
        EXPECT_TRUE(has(body, "data-key=\"cp.")) << p;
        EXPECT_FALSE(has(body, "Explained in the User")) << p;
        EXPECT_FALSE(has(body, "data-missing-help")) << p;
    }
}

TEST_F(JobPage, OpeningThePagesWritesNothing) {
    const auto cls = real.insert("INSERT INTO cp_classes (project_id, name, base_rate) VALUES "
                                 "(?, 'Electrician', 38.5)",
                                 {pid});
    (void)cls;
    plan("Health");
    worker("Ann", "Able");
    get("/certified/");
    // Stays open to the end, because SQLite's data_version means something only when two readings
    // come from the same connection: it changes when another connection commits. The requests
    // write through other connections, so a write by a page would show up here.
    auto c = db::connect(real.db_path);
    const auto version = [&] { return c.query("PRAGMA data_version")[0].integer("data_version"); };
    // Counts the rows changed by this connection itself, which data_version leaves out; unchanged,
    // it shows that the watching connection wrote nothing.
    const auto changes = c.query("SELECT total_changes() AS n")[0].integer("n");
    // The starting value is read after the rows above were inserted and the list page was opened
    // once, so those don't count as changes.
    const auto before = version();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(get("/certified/").status, 200);
        EXPECT_EQ(get(path).status, 200);
    }
    // Any commit from the four requests, even one that stores the values already there, would make
    // this differ.
    EXPECT_EQ(version(), before);
    EXPECT_EQ(c.query("SELECT total_changes() AS n")[0].integer("n"), changes);
}

} // namespace
