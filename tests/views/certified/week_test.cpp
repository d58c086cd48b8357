// The certified week page and the week's WH-347 through the real application: the week an
// address names, a worker's hours added for the week and the grid saved with the remarks and
// final mark, each post stored whole or not at all, paid days locked while their payroll is final
// or being finalized, pages that write nothing when opened, and the form printed with its name.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/dates.hpp"
#include "fixture.hpp"
#include "output/pdf/page_writer.hpp"
#include "store/transaction.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"
#include "views/certified/certified.hpp"
#include "views/shared/pages.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// A stand-in for the Department of Labor's blank: two landscape letter pages.
std::string test_blank() {
    // The words differ per page, so the sheet and the statement can be told apart in a form built
    // on this blank.
    pdf::PageWriter w(true);
    for (const char* word : {"SHEET", "STATEMENT"}) {
        w.new_page();
        w.box(10, 10, 772, 592);
        w.at(596);
        w.text(14, word, 5);
    }
    // The bytes are a complete PDF, which SetUp writes to disk because the application is given a
    // path, not a buffer.
    return w.bytes();
}

// GoogleTest builds a new object of this class for each test, so the ids, the folder and the
// address parts below are filled afresh by SetUp and nothing carries over through the members.
class CertWeekPage : public CertifiedPages {
protected:
    // Row ids, 0 until SetUp inserts the rows: the job, its two classifications and two workers.
    // The helpers below read pid when they are called, so they work on this job and no other.
    std::int64_t pid = 0, elec = 0, labor = 0, dana = 0, lee = 0;
    // E and L are the middle of a grid box's name, "st_" or "ot_" before them and the day after,
    // counted from Sunday as 0. With worker 3 and class 7, "st_" + E + "_1" is "st_3_7_1":
    // straight time on Monday.
    std::string path, E, L; // E: "<dana>_<electrician>", L: "<dana>_<laborer>"
    tw::testing::TempDir dir{"tw-cpweek-"};

    void SetUp() override {
        // The base set-up has to come first, since the steps below already use inherited members
        // such as real and job.
        CertifiedPages::SetUp();
        // The company's workweek starts on Sunday: 2026-03-08 to 2026-03-14 is one week.
        views::testing::today() = dates::parse_date("2026-03-11");
        // The job comes before the classes because cls stores pid with each one. Its name holds a
        // point, a number sign and a slash, characters the printed form's file name leaves out.
        pid = job("Main St. Bridge #2/Phase 1");
        path = "/certified/" + std::to_string(pid) + "/week";
        // The base rate comes first, then the fringe rate. Tests that go by hours alone don't
        // depend on either.
        elec = cls("Electrician", 38.50, 21.15);
        labor = cls("Laborer", 24.10, 15.40);
        dana = worker("Dana", "Kowalski");
        lee = worker("Lee", "Ortiz");
        // Both ids must already be real here: built any earlier, the names would hold 0 and match
        // no worker or class.
        E = std::to_string(dana) + "_" + std::to_string(elec);
        L = std::to_string(dana) + "_" + std::to_string(labor);
        const std::string blank = dir.file("wh347_rev-2025-01.pdf");
        tw::testing::write_file(blank, test_blank());
        // From here on the application reads the form's blank from the test's own folder, so no
        // installed copy is needed. A test may point this elsewhere, as the printing test does to
        // make the blank go missing.
        views::certified_views::testing::wh347_blank() = blank;
    }
    // Both overrides live outside the fixture object and would outlast it. Left set, they would
    // give the next test a fixed day and the path of a file in this test's folder.
    void TearDown() override {
        views::testing::today().reset();
        views::certified_views::testing::wh347_blank().reset();
    }
    // Adds a classification to the fixture's job and returns its row id. A class for another job
    // needs its own insert, because pid is fixed here.
    std::int64_t cls(const std::string& name, double base, double fringe) {
        return real.insert("INSERT INTO cp_classes (project_id, name, base_rate, fringe_rate) "
                           "VALUES (?, ?, ?, ?)",
                           {pid, name, base, fringe});
    }
    // Writes the row straight to the table, past the page's checks on the 24-hour limit and on
    // paid days, so a test can set up the state a post then meets. The day is an ISO date, as the
    // page stores it.
    void hours(std::int64_t emp, std::int64_t cid, const std::string& day, double st, double ot) {
        exec("INSERT INTO cp_hours (project_id, employee_id, class_id, work_date, st, ot) VALUES "
             "(?, ?, ?, ?, ?, ?)",
             {pid, emp, cid, day, st, ot});
    }
    // day -> "st/ot" of the job's stored hours
    std::map<std::string, std::string> stored(std::int64_t emp, std::int64_t cid) {
        // A day without a row is missing from the map, so a removed day and a day stored as 0/0
        // compare differently. The {:g} format drops trailing zeros: 8.0 and 0.5 give "8/0.5".
        // std::get throws if a column doesn't hold a double, which fails the test.
        std::map<std::string, std::string> out;
        for (const auto& r : rows("SELECT work_date, st, ot FROM cp_hours WHERE project_id = ? "
                                  "AND employee_id = ? AND class_id = ?",
                                  {pid, emp, cid}))
            out[r.text("work_date")] =
                fmt::format("{:g}/{:g}", std::get<double>(r["st"]), std::get<double>(r["ot"]));
        return out;
    }
    // Stores a regular run with one worker's pay line and returns the run's id, which the refusal
    // sentences quote. The pay date is the period's end and net equals gross. The gross can stay 0
    // where a test is about the lock and not the money.
    std::int64_t payroll(const std::string& status, const std::string& start,
                         const std::string& end, std::int64_t emp, double gross = 0) {
        const auto run = real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
            {co, start, end, end, status});
        // The pay line needs the run's id, so the run is inserted first.
        real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, ?, ?)",
                    {run, emp, gross, gross});
        return run;
    }
    // Gives the address a post is expected to return to. The caller passes the Saturday; nothing
    // here moves a mid-week day to the week's end.
    std::string week_url(const std::string& end) { return path + "?end=" + end; }
};

TEST_F(CertWeekPage, TheAddressNamesTheWeekAndAnyOtherValueShowsTodaysWeek) {
    struct Case {
        std::string query, end, prev, next;
    };
    // Today is Wednesday 2026-03-11, so the fallback is the week ending 2026-03-14. 2026-02-30
    // must not roll over to March 2, which would show the week ending 2026-03-07 instead.
    for (const Case& c : std::vector<Case>{
             {"", "2026-03-14", "2026-03-07", "2026-03-21"},                // today's week
             {"?end=2026-03-08", "2026-03-14", "2026-03-07", "2026-03-21"}, // its Sunday
             {"?end=2026-03-15", "2026-03-21", "2026-03-14", "2026-03-28"}, // the next Sunday
             {"?end=2026-02-30", "2026-03-14", "2026-03-07", "2026-03-21"}, // no such day
             {"?end=20260310", "2026-03-14", "2026-03-07", "2026-03-21"},
             {"?end=%202026-03-10", "2026-03-14", "2026-03-07", "2026-03-21"},
             // a year no date of the program has: its week would end past the calendar
             {"?end=9999-12-31", "2026-03-14", "2026-03-07", "2026-03-21"},
             {"?end=1899-12-31", "2026-03-14", "2026-03-07", "2026-03-21"}}) {
        const auto page = get(path + c.query);
        // An address with an unusable date still opens the page, so a failed request here stops
        // the test before the text is searched.
        ASSERT_EQ(page.status, 200) << c.query;
        // The visible text shows dates in US order.
        const std::string us =
            c.end.substr(5, 2) + "/" + c.end.substr(8, 2) + "/" + c.end.substr(0, 4);
        // For the week ending 2026-03-14, the pieces "03", "14" and "2026" are cut from the ISO
        // date and joined as "03/14/2026".
        EXPECT_NE(page.body.find("week ending " + us), std::string::npos) << c.query;
        // The closing quote is part of the search, so the date must be the end of the link's
        // address and not just the start of something longer.
        EXPECT_NE(page.body.find("end=" + c.prev + "\""), std::string::npos) << c.query;
        EXPECT_NE(page.body.find("end=" + c.next + "\""), std::string::npos) << c.query;
        // Falling back to today's week is silent: no message tells the user that the date was not
        // understood.
        EXPECT_TRUE(page.flashes.empty()) << c.query;
    }
    // A mid-week day posted comes back as the week it is in.
    const auto moved = post(path, body_of({{"action", "none"}, {"end", "2026-03-10"}}));
    // 2026-03-10 is a Tuesday; the redirect names the Saturday of its week, so later requests
    // carry the week's one usual address.
    EXPECT_EQ(moved.location, week_url("2026-03-14"));
    EXPECT_TRUE(moved.flashes.empty());
    // The address's week goes before the form's.
    EXPECT_EQ(post(path + "?end=2026-03-02", body_of({{"end", "2026-03-10"}})).location,
              week_url("2026-03-07"));
}

TEST_F(CertWeekPage, AnotherCompanysJobIsNotFoundAndTurnedOffGoesToCompanySetup) {
    // This job exists but belongs to the other company, unlike id 98765 below, which stands for no
    // job at all.
    const auto theirs = job("Their job", other);
    for (const std::string& p :
         {"/certified/" + std::to_string(theirs) + "/week", std::string("/certified/98765/week"),
          "/certified/" + std::to_string(theirs) + "/wh347.pdf?end=2026-03-14"}) {
        // Both cases get the same 404, so the answer doesn't tell a user whether another company
        // has a job with that id. The post is checked too, since it would write.
        EXPECT_EQ(get(p).status, 404) << p;
        EXPECT_EQ(post(p, body_of({{"action", "save"}, {"end", "2026-03-14"}})).status, 404) << p;
    }
    // Turned off for the user's own company, the page redirects with a warning instead of
    // answering 404.
    certified(co, false);
    const auto off = get(path);
    EXPECT_EQ(off.status, 302);
    EXPECT_EQ(off.flashes, (Flashes{{views::certified_views::TURNED_OFF, "warning"}}));
    // Counts over all jobs, so it also covers the three posts above: none of them created a week
    // for the other company's job.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);
}

TEST_F(CertWeekPage, AddingAWorkersHoursStoresTheTypedDaysInOneGo) {
    hours(dana, elec, "2026-03-13", 3, 0); // Friday: left blank below, so kept
    hours(dana, elec, "2026-03-14", 2, 0); // Saturday: "0" and "0" removes it
    // The box number is the day from Sunday: 1 is 2026-03-09 and 6 is 2026-03-14. A day with both
    // boxes blank is left as stored, a day with one box typed takes 0 for the other, and a typed 0
    // in both removes the day.
    const auto added = post(path, body_of({{"action", "add_row"},
                                           {"end", "2026-03-10"},
                                           {"new_emp", std::to_string(dana)},
                                           {"new_cls", std::to_string(elec)},
                                           {"new_st_0", " "},
                                           {"new_st_1", "8"},
                                           {"new_st_2", "7.5"},
                                           {"new_ot_2", "0.5"},
                                           {"new_st_3", "8.12"},
                                           {"new_ot_4", ""},
                                           {"new_st_6", "0"},
                                           {"new_ot_6", "0"},
                                           {"remarks", "not read"},
                                           {"final", "1"},
                                           {"st_" + L + "_1", "4"}}));
    EXPECT_EQ(added.status, 302);
    EXPECT_EQ(added.location, week_url("2026-03-14"));
    EXPECT_EQ(added.flashes, (Flashes{{"Hours saved.", "success"}}));
    // Traced by day: box 1 gives 8/0, box 2 gives 7.5/0.5 and box 3 gives 8.12/0, while Friday
    // keeps 3/0. Comparing the whole map also shows that blank Sunday and Thursday made no rows
    // and that Saturday's row is gone.
    EXPECT_EQ(stored(dana, elec), (std::map<std::string, std::string>{{"2026-03-09", "8/0"},
                                                                      {"2026-03-10", "7.5/0.5"},
                                                                      {"2026-03-11", "8.12/0"},
                                                                      {"2026-03-13", "3/0"}}));
    // The grid, the remarks and the final mark are not the add-row form's.
    EXPECT_TRUE(stored(dana, labor).empty());
    // Adding hours makes no row for the week, so it gives out no payroll number; that waits for a
    // save of the grid or a print.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);
}

TEST_F(CertWeekPage, AnAddedRowIsRefusedWholeWithTheSentence) {
    hours(dana, elec, "2026-03-09", 8, 0);
    // Taken once before the loop and compared after each refusal, so a partial write by any case
    // shows up in that case.
    const auto before = stored(dana, elec);
    const std::string d = std::to_string(dana), e = std::to_string(elec);
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        std::string sentence;
    };
    // With hours typed, the sentence names just the pick that is missing; with no hours typed, one
    // missing pick already brings the sentence about both. Another company's worker is treated as
    // not picked, while an id that isn't a number counts as a damaged form. In the 16 and 9 case
    // each box is within 0 to 24, but the day adds up to 25.
    for (const Case& c : std::vector<Case>{
             {{{"new_st_1", "8"}}, "Pick the worker."},
             {{{"new_emp", d}, {"new_st_1", "8"}}, "Pick the classification."},
             {{}, "Pick the worker and the classification."},
             {{{"new_emp", d}}, "Pick the worker and the classification."},
             // The day before the refused one is not kept either.
             {{{"new_emp", d}, {"new_cls", e}, {"new_st_2", "6"}, {"new_st_3", "12,5"}},
              "Straight-time hours: type a number of hours from 0 to 24, with at most two "
              "places after the point. A comma may only separate thousands: type a decimal "
              "point, like 1,234.50."},
             {{{"new_emp", d}, {"new_cls", e}, {"new_st_2", "6"}, {"new_ot_4", "24.01"}},
              "Overtime hours: type a number of hours from 0 to 24, with at most two places "
              "after the point."},
             {{{"new_emp", d}, {"new_cls", e}, {"new_st_2", "16"}, {"new_ot_2", "9"}},
              "More than 24 hours in one day."},
             {{{"new_emp", std::to_string(worker("Sam", "Other", other))},
               {"new_cls", e},
               {"new_st_2", "6"}},
              "Pick the worker."},
             {{{"new_emp", "abc"}, {"new_cls", e}, {"new_st_2", "6"}},
              "The hours form came back damaged. Open the week again and type the hours once "
              "more."}}) {
        auto fields = c.fields;
        // The case lists hold just what varies. The action and the week go in front of a copy,
        // because the cases are const.
        fields.insert(fields.begin(), {{"action", "add_row"}, {"end", "2026-03-14"}});
        const auto refused = post(path, body_of(fields));
        EXPECT_EQ(refused.location, week_url("2026-03-14")) << c.sentence;
        EXPECT_EQ(refused.flashes, (Flashes{{c.sentence, "error"}}));
        // Several cases send a good 6 for Tuesday along with the fault. Tuesday missing from the
        // stored hours shows that all days are checked before one is kept, or that the whole write
        // is undone.
        EXPECT_EQ(stored(dana, elec), before) << c.sentence;
    }
    // Picked but nothing typed: nothing to store, and said so.
    const auto empty = post(
        path,
        body_of({{"action", "add_row"}, {"end", "2026-03-14"}, {"new_emp", d}, {"new_cls", e}}));
    // With both picks made, blank days are no error: each one means "leave as stored", so the post
    // succeeds without changing a row.
    EXPECT_EQ(empty.flashes, (Flashes{{"Hours saved.", "success"}}));
    EXPECT_EQ(stored(dana, elec), before);
}

TEST_F(CertWeekPage, SavingTheGridStoresEveryCellAndTheWeekOrNothing) {
    hours(dana, elec, "2026-03-09", 8, 0);
    // Two stored days give the refused post something to lose: it would change Monday and empty
    // Tuesday.
    hours(dana, elec, "2026-03-10", 8, 0);
    // An error in the fifth cell sent: the four before it, the remarks and the mark stay unsaved.
    const auto refused = post(path, body_of({{"action", "save"},
                                             {"end", "2026-03-14"},
                                             {"st_" + E + "_1", "7"},
                                             {"ot_" + E + "_1", "1"},
                                             {"st_" + E + "_2", ""},
                                             {"ot_" + E + "_2", ""},
                                             {"st_" + E + "_3", "6"},
                                             {"st_" + L + "_5", "8"},
                                             {"ot_" + L + "_5", "2"},
                                             {"st_" + E + "_4", "abc"},
                                             {"remarks", "Rain on Friday."},
                                             {"final", "1"}}));
    EXPECT_EQ(refused.flashes,
              (Flashes{{"Straight-time hours: type a number of hours from 0 to 24, with at most "
                        "two places after the point.",
                        "error"}}));
    // Monday is still 8/0 and not 7/1, and Tuesday is still there although its boxes were sent
    // blank.
    EXPECT_EQ(stored(dana, elec),
              (std::map<std::string, std::string>{{"2026-03-09", "8/0"}, {"2026-03-10", "8/0"}}));
    EXPECT_TRUE(stored(dana, labor).empty());
    // The remarks and the mark live in the week's row, so no row means neither was kept and no
    // payroll number was used up.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);

    // The text is 604 characters as typed and 600 once the blanks at both ends are trimmed. The
    // limit therefore applies to the trimmed text, and exactly 600 is accepted.
    const std::string long_remarks = "  " + std::string(600, 'r') + "  ";
    const auto saved = post(path, body_of({{"action", "save"},
                                           {"end", "2026-03-12"},
                                           {"st_" + E + "_1", "7"},
                                           {"ot_" + E + "_1", "1"},
                                           {"st_" + E + "_2", ""},
                                           {"ot_" + E + "_2", " "},
                                           {"st_" + E + "_3", "6"},
                                           {"st_" + L + "_6", "0"},
                                           {"ot_" + L + "_6", "2"},
                                           {"new_emp", std::to_string(lee)},
                                           {"new_cls", std::to_string(elec)},
                                           {"new_st_1", "9"},
                                           {"remarks", long_remarks},
                                           {"final", "on"}}));
    EXPECT_EQ(saved.location, week_url("2026-03-14"));
    EXPECT_EQ(saved.flashes, (Flashes{{"Saved.", "success"}}));
    // In the grid a blank pair clears the day, unlike in the add-row form, where it leaves the day
    // alone. Tuesday's "" and " " therefore remove 2026-03-10. Wednesday sent no overtime box,
    // which counts as 0 and gives 6/0.
    EXPECT_EQ(stored(dana, elec),
              (std::map<std::string, std::string>{{"2026-03-09", "7/1"}, {"2026-03-11", "6/0"}}));
    // Zero straight time with 2 hours of overtime is a real day and is stored as 0/2; a row goes
    // away when both numbers are zero or blank.
    EXPECT_EQ(stored(dana, labor), (std::map<std::string, std::string>{{"2026-03-14", "0/2"}}));
    EXPECT_TRUE(stored(lee, elec).empty()); // the add-row boxes are not the grid's
    auto week = rows("SELECT * FROM cp_weeks WHERE project_id = ?", {pid});
    // Has to stop the test when it fails, because the lines below read week[0].
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week[0].text("week_end"), "2026-03-14");
    // The first save of a week gives it the job's next certified payroll number, here 1 as the job
    // has no other week.
    EXPECT_EQ(week[0].integer("payroll_no"), 1);
    EXPECT_EQ(week[0].text("remarks"), std::string(600, 'r'));
    // The mark was posted as "on", what a browser sends for a ticked box without a value of its
    // own, and is stored as 1.
    EXPECT_EQ(week[0].integer("final"), 1);

    // Saved again without the mark: the number stays, the mark goes.
    post(path, body_of({{"action", "save"}, {"end", "2026-03-14"}, {"remarks", ""}}));
    week = rows("SELECT * FROM cp_weeks WHERE project_id = ?", {pid});
    EXPECT_EQ(week[0].integer("payroll_no"), 1);
    // A browser sends nothing for an unticked box, so a save without the field has to clear the
    // mark rather than leave it as it was.
    EXPECT_EQ(week[0].integer("final"), 0);
    EXPECT_EQ(week[0].text("remarks"), "");
}

// Remarks past the form's 600 characters are refused beside their box, shown again as typed,
// and nothing of the post is stored; the box itself never cuts what is typed or pasted.
TEST_F(CertWeekPage, RemarksTooLongAreRefusedBesideTheirBoxAsTyped) {
    // The sentence gives both the typed length and the limit, so the user can see how much to cut:
    // here one character.
    const std::string sentence = "The remarks hold 601 characters, more than the 600 the form "
                                 "has room for: shorten them.";
    // The last character differs from the rest, so a copy cut at 600 would lose the "s" and fail
    // the searches below.
    const std::string typed = std::string(600, 'r') + "s";
    // The Monday hours sent along are valid. They must still not be stored, since the post stands
    // or falls as a whole.
    const auto refused = post(path, body_of({{"action", "save"},
                                             {"end", "2026-03-14"},
                                             {"st_" + E + "_1", "7"},
                                             {"remarks", typed},
                                             {"final", "1"}}));
    EXPECT_EQ(refused.location, week_url("2026-03-14"));
    EXPECT_EQ(refused.flashes, (Flashes{{sentence, "error"}}));
    EXPECT_TRUE(stored(dana, elec).empty());
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);

    // The post answered with a redirect, so the typed text has to be carried over to this next
    // opening of the week.
    const auto page = get(week_url("2026-03-14"));
    ASSERT_EQ(page.status, 200);
    // The text is searched together with the closing tag, which shows that the box holds all 601
    // characters and is marked invalid for screen readers.
    EXPECT_TRUE(has(page.body, "aria-invalid=\"true\">" + typed + "</textarea>")) << page.body;
    EXPECT_TRUE(has(page.body, "<span class=\"field-error\" id=\"why_cp_remarks\">" + sentence))
        << page.body;
    // With a maxlength the browser would silently drop the end of a pasted text, and the user
    // would not learn that it was too long.
    EXPECT_FALSE(has(page.body, "maxlength=\"600\""));
    // shown once: the next opening shows what is stored
    EXPECT_FALSE(has(get(week_url("2026-03-14")).body, typed));
}

// A worker's day holds at most 24 hours over every row and job: the grid, the added row and
// another job's hours together. Hours moved from one row to another in one post are judged as
// they end, whichever cell the form sends first.
TEST_F(CertWeekPage, AWorkersDayHoldsAtMost24HoursAcrossRowsAndJobs) {
    const auto road = job("County Road 12");
    // cls and hours write to the fixture's job, so the second job's class and hours are inserted
    // by hand. The class must belong to that job.
    const auto paver = real.insert("INSERT INTO cp_classes (project_id, name, base_rate, "
                                   "fringe_rate) VALUES (?, 'Paver', 30, 10)",
                                   {road});
    real.insert("INSERT INTO cp_hours (project_id, employee_id, class_id, work_date, st, ot) "
                "VALUES (?, ?, ?, '2026-03-09', 8, 0)",
                {road, dana, paver});
    // With the other job's 8, the day now holds 18 hours before the first post.
    hours(dana, elec, "2026-03-09", 10, 0);
    const std::string too_many = "Dana Kowalski would have 26.00 hours on 2026-03-09 across the "
                                 "jobs and classifications; one day holds at most 24.";

    // 10 + 8 on this job's two rows and 8 on the other job.
    const auto grid = post(path, body_of({{"action", "save"},
                                          {"end", "2026-03-14"},
                                          {"st_" + E + "_1", "10"},
                                          {"st_" + L + "_1", "6"},
                                          {"ot_" + L + "_1", "2"}}));
    // 10 on the electrician's row, 6 + 2 on the laborer's and 8 on the other job make 26, the
    // total in the sentence. No row alone comes near 24, so it takes the sum to catch this.
    EXPECT_EQ(grid.flashes, (Flashes{{too_many, "error"}}));
    EXPECT_EQ(stored(dana, elec), (std::map<std::string, std::string>{{"2026-03-09", "10/0"}}));
    EXPECT_TRUE(stored(dana, labor).empty());
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);

    // The added row's day counts the grid's rows and the other job as well.
    const auto added = post(path, body_of({{"action", "add_row"},
                                           {"end", "2026-03-14"},
                                           {"new_emp", std::to_string(dana)},
                                           {"new_cls", std::to_string(labor)},
                                           {"new_st_1", "8"}}));
    // The 10 stored hours, the 8 typed here and the 8 on the other job make 26 again, so the same
    // sentence is expected.
    EXPECT_EQ(added.flashes, (Flashes{{too_many, "error"}}));
    EXPECT_TRUE(stored(dana, labor).empty());

    // 14 hours moved to the laborer's row, sent before the electrician's row drops to 2: 24.
    const auto moved = post(path, body_of({{"action", "save"},
                                           {"end", "2026-03-14"},
                                           {"st_" + L + "_1", "14"},
                                           {"st_" + E + "_1", "2"}}));
    EXPECT_EQ(moved.flashes, (Flashes{{"Saved.", "success"}}));
    EXPECT_EQ(stored(dana, elec), (std::map<std::string, std::string>{{"2026-03-09", "2/0"}}));
    EXPECT_EQ(stored(dana, labor), (std::map<std::string, std::string>{{"2026-03-09", "14/0"}}));
    // Another worker's hours that day are their own.
    EXPECT_EQ(post(path, body_of({{"action", "add_row"},
                                  {"end", "2026-03-14"},
                                  {"new_emp", std::to_string(lee)},
                                  {"new_cls", std::to_string(elec)},
                                  {"new_st_1", "24"}}))
                  .flashes,
              (Flashes{{"Hours saved.", "success"}}));
}

// Remarks longer than the form's room are refused with the sentence, and nothing of the post is
// stored; the form's WH-347 for a week past the calendar's years is no page, not a failure.
TEST_F(CertWeekPage, RemarksPastTheFormsRoomAndWeeksPastTheYearsAreRefused) {
    // 300 + 1 + 300 characters make 601: a blank inside the text counts, unlike blanks at its
    // ends, which are trimmed.
    const auto refused =
        post(path, body_of({{"action", "save"},
                            {"end", "2026-03-14"},
                            {"st_" + E + "_1", "8"},
                            {"remarks", std::string(300, 'r') + " " + std::string(300, 'r')}}));
    EXPECT_EQ(refused.flashes, (Flashes{{"The remarks hold 601 characters, more than the 600 the "
                                         "form has room for: shorten them.",
                                         "error"}}));
    EXPECT_TRUE(stored(dana, elec).empty());
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);
    const std::string form = "/certified/" + std::to_string(pid) + "/wh347.pdf?end=";
    // 9999-12-31 and 9999-12-27 lie in the same week, whose Saturday would be January 1 of the
    // year 10000. The week page shows today's week for such a date, but the form's address answers
    // 404, so a form is not printed for a week the address didn't name.
    for (const char* end : {"9999-12-31", "9999-12-27", "0001-01-01"})
        EXPECT_EQ(get(form + end).status, 404) << end;
}

TEST_F(CertWeekPage, DamagedGridNamesStoreNothing) {
    // A whole name is the kind, the worker, the class and a day from 0 to 6. The cases break it in
    // turn: no day, a part too many, a worker that isn't a number, day 7, day -1 and an empty day.
    for (const std::string& name :
         {"st_" + E, "st_" + E + "_1_2", "st_x_" + std::to_string(elec) + "_1", "st_" + E + "_7",
          "st_" + E + "_-1", "st_" + E + "_"}) {
        // Sunday's 5 has a proper name and comes before the damaged one, so storing cells as they
        // are read would leave it behind.
        const auto refused = post(path, body_of({{"action", "save"},
                                                 {"end", "2026-03-14"},
                                                 {"st_" + E + "_0", "5"},
                                                 {name, "8"},
                                                 {"remarks", "x"}}));
        // Six damaged names bring one message each. The test asks for an error but leaves its
        // wording open.
        EXPECT_EQ(refused.flashes.size(), 1u) << name;
        EXPECT_EQ(refused.flashes[0].second, "error") << name;
        EXPECT_TRUE(stored(dana, elec).empty()) << name;
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0) << name;
    }
}

TEST_F(CertWeekPage, AnyOtherActionStoresNothingAndSaysNothing) {
    // The action is matched exactly, so "SAVE" in capitals is as unknown as "delete".
    for (const char* action : {"", "delete", "SAVE"}) {
        // The post carries the fields of both forms. Had either the save or the add-row branch
        // run, Monday would hold 8 hours and the checks after the loop would fail.
        const auto r = post(path, body_of({{"action", action},
                                           {"end", "2026-03-14"},
                                           {"st_" + E + "_1", "8"},
                                           {"new_emp", std::to_string(dana)},
                                           {"new_cls", std::to_string(elec)},
                                           {"new_st_1", "8"}}));
        EXPECT_EQ(r.location, week_url("2026-03-14"));
        EXPECT_TRUE(r.flashes.empty());
    }
    EXPECT_TRUE(stored(dana, elec).empty());
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);
}

TEST_F(CertWeekPage, APaidDayKeepsItsHoursWhileItsPayrollIsFinalOrBeingFinalized) {
    hours(dana, elec, "2026-03-09", 8, 0);
    // The period ends on Tuesday 2026-03-10, so Monday is a paid day while Thursday, box 4, is in
    // the same week but unpaid.
    const auto run = payroll("final", "2026-03-08", "2026-03-10", dana);
    // The same hours on the paid day pass; an unpaid day of the week saves beside them.
    const auto same = post(path, body_of({{"action", "save"},
                                          {"end", "2026-03-14"},
                                          {"st_" + E + "_1", "8.0"},
                                          {"ot_" + E + "_1", "0"},
                                          {"st_" + E + "_4", "6"}}));
    // The typed "8.0" is compared with the stored 8 as a number, not as text. The grid sends its
    // paid days along on every save, so refusing unchanged hours would block the whole week.
    EXPECT_EQ(same.flashes, (Flashes{{"Saved.", "success"}}));
    EXPECT_EQ(stored(dana, elec),
              (std::map<std::string, std::string>{{"2026-03-09", "8/0"}, {"2026-03-12", "6/0"}}));
    // The unpaid Thursday is sent first and is a valid change from 6 to 5, so it would stay behind
    // if cells were stored one at a time without being undone.
    const auto changed = post(path, body_of({{"action", "save"},
                                             {"end", "2026-03-14"},
                                             {"st_" + E + "_4", "5"},
                                             {"st_" + E + "_1", "7"}}));
    EXPECT_EQ(changed.flashes,
              (Flashes{{"2026-03-09 was already paid in payroll #" + std::to_string(run) +
                            ": change it on the Corrections page.",
                        "error"}}));
    // Friday's change before it went back with the refusal.
    EXPECT_EQ(stored(dana, elec),
              (std::map<std::string, std::string>{{"2026-03-09", "8/0"}, {"2026-03-12", "6/0"}}));

    // Moves the same run to the state between draft and final, in which its pay is still being
    // worked out from the hours.
    exec("UPDATE payroll_runs SET status = 'finalizing' WHERE id = ?", {run});
    // This comes in through the add-row form, so the lock holds for both forms. Blank straight
    // time with 1 hour of overtime would turn the stored 8/0 into 0/1.
    const auto finalizing = post(path, body_of({{"action", "add_row"},
                                                {"end", "2026-03-14"},
                                                {"new_emp", std::to_string(dana)},
                                                {"new_cls", std::to_string(elec)},
                                                {"new_st_1", ""},
                                                {"new_ot_1", "1"}}));
    // This sentence doesn't point to the Corrections page, because the payroll isn't final yet.
    EXPECT_EQ(finalizing.flashes,
              (Flashes{{"2026-03-09 is paid in payroll #" + std::to_string(run) +
                            ", which is being finalized right now, so its hours can't be "
                            "changed.",
                        "error"}}));
    EXPECT_EQ(stored(dana, elec).at("2026-03-09"), "8/0");
    // A draft locks nothing.
    exec("UPDATE payroll_runs SET status = 'draft' WHERE id = ?", {run});
    // The same run is a draft now, so the change to Monday that was refused above goes through.
    EXPECT_EQ(
        post(path, body_of({{"action", "save"}, {"end", "2026-03-14"}, {"st_" + E + "_1", "7"}}))
            .flashes,
        (Flashes{{"Saved.", "success"}}));
    EXPECT_EQ(stored(dana, elec).at("2026-03-09"), "7/0");
}

TEST_F(CertWeekPage, APayrollFinalizedWhileTheSaveWaitsLocksItsDay) {
    hours(dana, elec, "2026-03-09", 8, 0);
    // The run starts as a draft, so a save that looked at its status too early would find nothing
    // locked.
    const auto run = payroll("draft", "2026-03-08", "2026-03-10", dana);
    // Another window finalizes the payroll; the save is posted while its commit is pending.
    std::promise<void> holding;
    // The future has to be taken before the promise is moved into the thread; afterwards this
    // promise no longer has a state to wait on.
    auto held = holding.get_future();
    // The promise goes with the thread: should its work throw, the wait below ends at once.
    tw::testing::TestThread finalize([&, holding = std::move(holding)]() mutable {
        // The thread opens its own connection, so its transaction is as separate from the
        // application's as another window's would be.
        auto c = db::connect(real.db_path);
        db::Transaction tx(c);
        tx.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {run});
        // Signals after the update and before the commit, so the post below starts while the
        // change is written but not yet visible to others.
        holding.set_value();
        // Holds the transaction open long enough for the post to reach the database. Without the
        // pause the commit could come first, and the test would just repeat the plain case of a
        // final payroll.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        tx.commit();
    });
    // wait returns when the value is set and also when the promise is destroyed without one. It
    // does not throw, so a failed thread can't hang the test here.
    held.wait();
    // The save has to read the payroll's status after it has its turn to write. A status read
    // before waiting would still be draft, and the 7 would overwrite hours that were just paid.
    const auto r = post(path, body_of({{"action", "save"},
                                       {"end", "2026-03-14"},
                                       {"st_" + E + "_1", "7"},
                                       {"ot_" + E + "_1", "0"}}));
    // Joined before the checks, so the commit is done and the thread no longer holds the database.
    finalize.join();
    EXPECT_EQ(r.flashes, (Flashes{{"2026-03-09 was already paid in payroll #" +
                                       std::to_string(run) + ": change it on the Corrections page.",
                                   "error"}}));
    EXPECT_EQ(stored(dana, elec).at("2026-03-09"), "8/0");
    // The refused save also leaves no row for the week, although it had no fault of its own when
    // it was sent.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);
}

TEST_F(CertWeekPage, OpeningThePageWritesNothingAndSaysWhichPaycheckReportsTheWeek) {
    hours(dana, elec, "2026-03-09", 8, 0);
    // The second worker has hours but no pay line, which gives the page a case with no paycheck to
    // report.
    hours(lee, elec, "2026-03-10", 10, 0);
    // Dana was paid on two finished weekly payrolls whose periods end this week.
    payroll("final", "2026-03-01", "2026-03-08", dana, 100);
    // This period ends on the week's Saturday; the one above ends on its Sunday, 2026-03-08, which
    // is still inside the week. The gross of 308 is 8 hours at 38.50.
    payroll("final", "2026-03-08", "2026-03-14", dana, 308);
    const auto page = get(week_url("2026-03-14"));
    ASSERT_EQ(page.status, 200);
    // Of the two paychecks, the one for the later period, which covers this very week, is named as
    // the one that reports it.
    EXPECT_NE(page.body.find("Reported with the paycheck for 03/08/2026 to 03/14/2026."),
              std::string::npos);
    // With two paychecks to choose from, the page also says so and lists both periods, the later
    // one first.
    EXPECT_NE(page.body.find("Dana Kowalski has 2 paychecks ending this week (periods "
                             "03/08/2026 to 03/14/2026 and 03/01/2026 to 03/08/2026)"),
              std::string::npos);
    EXPECT_NE(page.body.find("Not paid yet."), std::string::npos); // Lee
    // The box shows the stored hours as "8" without decimals, under the name a save of the grid
    // will send back.
    EXPECT_NE(page.body.find("name=\"st_" + E + "_1\" value=\"8\""), std::string::npos);
    // The worker's SSN never reaches the page; the week has no number until a post gives it.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);
    EXPECT_NE(page.body.find("gets its certified payroll number when it is first saved"),
              std::string::npos);
}

TEST_F(CertWeekPage, TheFileNameKeepsLettersDigitsBlanksAndHyphens) {
    using views::certified_views::wh347_file_name;
    // The function is called directly with a name and a date, so names can be tried without a job
    // for each.
    const auto end = dates::parse_date("2026-01-10");
    struct Case {
        std::string name, file;
    };
    // Dropped characters leave no blank in their place: "2/Phase" becomes "2Phase", and a dash
    // between two blanks leaves both blanks. Accented letters and the fraction stay. Quotes,
    // semicolons and line breaks must go because the name ends up in a response header, where they
    // would end the value or the line early.
    for (const Case& c : std::vector<Case>{
             {"Main St. Bridge #2/Phase 1",
              "WH-347 Main St Bridge 2Phase 1 week ending 2026-01-10.pdf"},
             {"Été Café – Łódź ½", "WH-347 Été Café  Łódź ½ week ending 2026-01-10.pdf"},
             // 45 characters: the first 40 kept, the blank at the cut included
             {"Riverside Water Treatment Plant Upgrade Phase",
              "WH-347 Riverside Water Treatment Plant Upgrade  week ending 2026-01-10.pdf"},
             {" \"Bad\r\nName\"; x=1 ", "WH-347  BadName x1  week ending 2026-01-10.pdf"}})
        EXPECT_EQ(wh347_file_name(c.name, end), c.file) << c.name;
}

TEST_F(CertWeekPage, TheFormIsNumberedByItsPostAndShownInline) {
    hours(dana, elec, "2026-03-09", 8, 0);
    const std::string pdf = "/certified/" + std::to_string(pid) + "/wh347.pdf";
    // The form's address needs a real date. Where the week page would show today's week, this one
    // answers 404 for a missing, empty or impossible day.
    for (const std::string& q : {std::string(""), std::string("?end="),
                                 std::string("?end=2026-02-30"), std::string("?end=x")})
        EXPECT_EQ(owner.get(pdf + q).status, 404) << q;

    // A link to a week without its number prints nothing and numbers nothing.
    const auto early = get(pdf + "?end=2026-03-11");
    // 2026-03-11 is a good date in a week that has hours but no number yet, so the user is sent to
    // the week page rather than given a 404.
    EXPECT_EQ(early.location, week_url("2026-03-14"));
    EXPECT_EQ(early.flashes,
              (Flashes{{"Print the WH-347 with its button on the week page: that gives the "
                        "week its certified payroll number.",
                        "error"}}));
    // Opening a link has to stay free of writes, since browsers may fetch addresses by themselves;
    // the number comes from the post.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);

    // Without the blank the post numbers nothing either.
    views::certified_views::testing::wh347_blank() = dir.file("missing.pdf");
    // The blank must be found before the week is numbered. In the other order a failed print would
    // use up a number for a form nobody received.
    const auto no_blank = post(pdf, body_of({{"end", "2026-03-14"}}));
    EXPECT_EQ(no_blank.location, week_url("2026-03-14"));
    ASSERT_EQ(no_blank.flashes.size(), 1u);
    EXPECT_EQ(no_blank.flashes[0].second, "error");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 0);
    // Puts the real path back, as the prints below need the blank again.
    views::certified_views::testing::wh347_blank() = dir.file("wh347_rev-2025-01.pdf");

    // Posted with a Thursday; the file name below carries the week's Saturday, 2026-03-14.
    const auto printed = owner.post(pdf, body_of({{"end", "2026-03-12"}}));
    ASSERT_EQ(printed.status, 200);
    EXPECT_EQ(printed.header("Content-Type"), "application/pdf");
    // "inline" lets the browser show the form instead of saving it. The name is given twice:
    // quoted for plain readers, and as percent-encoded UTF-8 in filename*, where each blank
    // becomes %20 and letters outside ASCII can be carried.
    EXPECT_EQ(printed.header("Content-Disposition"),
              "inline; filename=\"WH-347 Main St Bridge 2Phase 1 week ending 2026-03-14.pdf\"; "
              "filename*=UTF-8''WH-347%20Main%20St%20Bridge%202Phase%201%20week%20ending%202026-"
              "03-14.pdf");
    // rfind with start 0 can match at the very beginning and nowhere else, so this asks whether
    // the body starts with the PDF signature.
    EXPECT_EQ(printed.body.rfind("%PDF-", 0), 0u);
    // The print alone created the week's row: this test has not saved the grid.
    EXPECT_EQ(rows("SELECT payroll_no FROM cp_weeks WHERE project_id = ? AND week_end = "
                   "'2026-03-14'",
                   {pid})[0]
                  .integer("payroll_no"),
              1);
    // Numbered once: the link now prints it, and neither it nor a second print renumbers it.
    const auto again = owner.get(pdf + "?end=2026-03-08");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.header("Content-Type"), "application/pdf");
    EXPECT_EQ(owner.post(pdf, body_of({{"end", "2026-03-14"}})).status, 200);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM cp_weeks"), 1);
    // Both checks are needed. One row could still have been renumbered in place, which the highest
    // number being 1 rules out.
    EXPECT_EQ(real.count("SELECT MAX(payroll_no) FROM cp_weeks"), 1);
}

} // namespace
