// Saving Timesheet boxes, filling in usual hours and clearing days through the real application:
// the answers to the page's script and to its forms, the refusals and where each goes back to,
// and the draft payrolls brought up to date (their preview figured again, to the cent).
#include <chrono>

#include "engine/run/compute.hpp"
#include "engine/run/setup.hpp"
#include "engine/run/timesheet.hpp"
#include "fixture.hpp"
#include "security/users.hpp"
#include "support/real_app.hpp"
#include "views/shared/runs_sig.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using json = nlohmann::json;

// The tests send posts to the running application as a signed-in browser, then check the answer or
// redirect, the flashed messages and the rows left in the database. Days, paid payrolls and time
// off are put in place beforehand by the base fixture's helpers, which write past the Timesheet's
// own posts. The helpers here add what the later tests need: a draft payroll, an employee's stored
// gross on it, and the fingerprint stored for it. Each opens its own view of the same database, so
// what they see is what the application has committed.
class TimesheetChanges : public TimesheetPages {
protected:
    // A draft weekly payroll for 2026-11-09..15 made as the payroll pages make it, figured when
    // `calculated`.
    std::int64_t draft(bool calculated) {
        auto c = db::connect(real.db_path);
        engine::NewRun run;
        run.company_id = co;
        run.period_start = "2026-11-09";
        run.period_end = "2026-11-15";
        run.pay_date = "2026-11-20";
        // Creating the run leaves it without pay_lines; only compute_run writes them. A draft made
        // with `calculated` false therefore has no gross at all, which
        // ADraftNeverCalculatedTakesTheHoursWithoutAPreview counts on.
        const auto id = engine::create_run(c, run);
        if (calculated)
            engine::compute_run(c, id);
        return id;
    }
    // Gives -1 when the employee has no line on the payroll, so that "no line" can't pass for a
    // real gross of 0.0, which is what a calculated draft without hours holds.
    double gross(std::int64_t run, std::int64_t emp) {
        auto r = rows("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {run, emp});
        return r.empty() ? -1 : r[0].real("gross");
    }
    // Reads only the fingerprint kept in the settings. The one that fits the payroll as it stands
    // now is worked out by preview_sig, and the last test compares pages with that instead.
    std::string sig(std::int64_t run) {
        auto c = db::connect(real.db_path);
        return db::get_setting(c, views::runs::sig_key(run));
    }
};

TEST_F(TimesheetChanges, TheScriptsAnswerForEachBox) {
    const auto ann = employee();
    struct Case {
        std::string typed;
        std::optional<double> saved; // nothing: refused
        std::string error;
    };
    // Each box is read as every box of hours is: never rounded, a refusal saying what to type.
    const std::string hours =
        "Type a number of hours from 0 to 24, with at most two places after the point.";
    // The near misses show that nothing is rounded before the limit is checked: to two places,
    // 24.004 would become 24 and 23.999 would become 24, and both would be let in. 7.12 passes
    // with two places while 7.125 is refused for its third. An empty box is not an error but 0
    // hours.
    const std::vector<Case> cases = {
        {"7.5", 7.5, ""},
        {" 8 ", 8, ""},
        {"24", 24, ""},
        {"7.12", 7.12, ""},
        {"", 0, ""},
        {"23.999", {}, hours},
        {"7.125", {}, hours},
        {"24.004", {}, hours},
        {"25", {}, hours},
        {"-1", {}, hours},
        {"nan", {}, hours},
        {"1e1", {}, hours},
        {"1,5",
         {},
         hours + " A comma may only separate thousands: type a decimal point, like 1,234.50."},
        {"abc", {}, hours},
    };
    for (const auto& c : cases) {
        // Each case starts from a row of 3 worked hours and nothing else. A refusal must leave
        // that 3, a save must replace it, and an empty box must remove the row, so the three
        // outcomes can't be confused.
        real.insert("DELETE FROM timesheet_days");
        day(ann, "2026-11-09", 3);
        // The typed text is quoted because some cases hold spaces or a comma, which must reach the
        // server exactly as typed.
        const auto [status, answer] =
            post_json(owner, box("worked", ann, "2026-11-09") + "=" + web::url_quote(c.typed));
        if (c.saved) {
            EXPECT_EQ(status, 200) << c.typed;
            // The whole answer is compared, so a missing or an added key fails too. The extra pair
            // of braces after "saved" makes it a list holding one object. Sick and vacation come
            // back as 0 although only the worked box was sent.
            EXPECT_EQ(answer, (json{{"ok", true},
                                    {"errors", json::array()},
                                    {"saved",
                                     {{{"emp", ann},
                                       {"date", "2026-11-09"},
                                       {"worked", *c.saved},
                                       {"sick", 0.0},
                                       {"vacation", 0.0}}}},
                                    {"warnings", json::array()}}))
                << c.typed;
            // Three zeros take the day off the Timesheet.
            EXPECT_EQ(saved(ann, "2026-11-09"),
                      *c.saved == 0 ? std::nullopt
                                    : std::optional(std::vector<double>{*c.saved, 0, 0}))
                << c.typed;
        } else {
            EXPECT_EQ(status, 400) << c.typed;
            EXPECT_EQ(answer["errors"], json::array({c.error})) << c.typed;
            EXPECT_EQ(answer["saved"], json::array()) << c.typed;
            // The refused text must not touch the row: the 3 hours from before are still there,
            // neither zeroed nor removed.
            EXPECT_EQ(saved(ann, "2026-11-09"), (std::vector<double>{3, 0, 0})) << c.typed;
        }
    }
    // A box that isn't sent keeps its hours; the day's limit counts them.
    const auto [status, answer] = post_json(owner, box("sick", ann, "2026-11-09") + "=1.5");
    EXPECT_EQ(status, 200);
    // The table's last case, "abc", was refused, so its starting 3 hours are still saved here and
    // the sick hours join them.
    EXPECT_EQ(answer["saved"][0]["worked"], 3.0);
    EXPECT_EQ(saved(ann, "2026-11-09"), (std::vector<double>{3, 1.5, 0}));
    // 20 is a fine number for one box, so only the day's total can refuse it: 3 worked + 1.5 sick
    // + 20 vacation = 24.5. The total has to include the two kinds that this post doesn't send.
    EXPECT_EQ(post_json(owner, box("vacation", ann, "2026-11-09") + "=20").second["errors"],
              json::array({"More than 24 hours in one day (Mon 11/09/2026)."}));
    EXPECT_EQ(saved(ann, "2026-11-09"), (std::vector<double>{3, 1.5, 0}));
}

TEST_F(TimesheetChanges, DaysAreSavedInOrderAndRefusalsDontStopTheOthers) {
    const auto a = employee({.first = "Ann", .last = "Able"});
    // Ids past 9, so "12" must come after "9" as a number.
    for (int i = 0; i < 10; ++i)
        employee({.first = "Fill", .last = "Er" + std::to_string(i)});
    const auto b = employee({.first = "Bo", .last = "Zed"});
    ASSERT_GE(b, 10);
    // A final payroll for Ann alone, Monday through Sunday 11/08, makes that Sunday a paid day for
    // her. Bo isn't in it.
    const auto paid = payroll("2026-11-02", "2026-11-08", "2026-11-13", "final", {a});
    // The boxes are sent out of order on purpose. 16 and 9 are each within a box's limit but make
    // 25 together. The last few names aren't boxes at all: one has no date, one an unknown kind of
    // hours, one a letter for the employee and one a month 13. They must be passed over without an
    // error and without being saved.
    const std::string body =
        box("worked", b, "2026-11-10") + "=6&" + // later employee
        box("worked", a, "2026-11-11") + "=16&" + box("sick", a, "2026-11-11") + "=9&" + // too many
        box("worked", a, "2026-11-08") + "=8&" +                                         // paid day
        box("worked", a, "2026-11-09") + "=5&" + box("worked", a, "2026-11-09") + "=9&" + // twice
        "ts_worked_12=1&ts_overtime_" + std::to_string(a) +
        "_2026-11-09=2&ts_worked_x_2026-11-09=3&" + box("worked", a, "2026-13-01") +
        "=4&week=2026-11-12";
    const auto [status, answer] = post_json(owner, body);
    // One refused day is enough for a 400 and a false "ok", even though other days in the same
    // post were saved. A caller has to read "saved" to know what was kept.
    EXPECT_EQ(status, 400);
    EXPECT_EQ(answer["ok"], false);
    // The errors come in date order, 11/08 before 11/11, although the body names 11/11 first.
    EXPECT_EQ(
        answer["errors"],
        json::array({"Ann Able was already paid for Sun 11/08/2026 in payroll #" +
                         std::to_string(paid) +
                         ", so that day can't be changed here. Use the Corrections page to fix "
                         "a paycheck.",
                     "More than 24 hours in one day (Wed 11/11/2026)."}));
    // Stops the test if the count is wrong, because indexing a constant json array past its end is
    // undefined behavior rather than a failed check.
    ASSERT_EQ(answer["saved"].size(), 2u);
    EXPECT_EQ(answer["saved"][0]["emp"], a);
    EXPECT_EQ(answer["saved"][0]["date"], "2026-11-09");
    EXPECT_EQ(answer["saved"][0]["worked"], 5.0) << "the first of two values";
    EXPECT_EQ(answer["saved"][1]["emp"], b);
    // Accepted days stay saved; nothing of a refused day is.
    EXPECT_EQ(saved(b, "2026-11-10"), (std::vector<double>{6, 0, 0}));
    EXPECT_FALSE(saved(a, "2026-11-11"));
    EXPECT_FALSE(saved(a, "2026-11-08"));
    // Of Ann's three dates only 11/09 was accepted; 11/08 was paid and 11/11 was over the limit.
    EXPECT_EQ(day_count(a), 1);

    // The same through the week's Save button: the refusals flashed, back to the week.
    real.insert("DELETE FROM timesheet_days");
    // With the table emptied first, the same body has the same work to do again. Exactly two
    // flashes leave no room for a "Timesheet saved." next to the two refusals, even though days
    // were saved.
    auto r = post(owner, "/timesheet/save", body);
    EXPECT_EQ(r.location, "/timesheet/?week=2026-11-12");
    ASSERT_EQ(r.flashes.size(), 2u);
    EXPECT_EQ(r.flashes[1], (Flash{"More than 24 hours in one day (Wed 11/11/2026).", "error"}));
    EXPECT_EQ(day_count(a), 1);
}

TEST_F(TimesheetChanges, TheWeeksSaveButtonAndWhereItGoesBack) {
    const auto ann = employee();
    struct Case {
        std::string body, location;
        Flashes flashes;
    };
    // The week sent in the form decides where the post goes back to, and is repeated as sent:
    // 11/12 is a Thursday and isn't turned into its Monday. With an empty week, the date of the
    // saved day stands in. With no boxes there is no message, and with neither boxes nor a week
    // the address is the plain Timesheet.
    const std::vector<Case> cases = {
        {"week=2026-11-12&" + box("worked", ann, "2026-11-09") + "=8",
         "/timesheet/?week=2026-11-12",
         {{"Timesheet saved.", "success"}}},
        {"week=&" + box("sick", ann, "2026-11-10") + "=2",
         "/timesheet/?week=2026-11-10",
         {{"Timesheet saved.", "success"}}},
        {"week=2026-11-12", "/timesheet/?week=2026-11-12", {}},
        {"x=1", "/timesheet/", {}},
    };
    for (const auto& c : cases) {
        const auto r = post(owner, "/timesheet/save", c.body);
        EXPECT_EQ(r.status, 302) << c.body;
        EXPECT_EQ(r.location, c.location) << c.body;
        EXPECT_EQ(r.flashes, c.flashes) << c.body;
    }
    // Nothing to save answers the script plainly.
    const auto [status, answer] = post_json(owner, "week=2026-11-12");
    // A post without any box counts as a success, so the script isn't shown a failure for having
    // nothing to send.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["saved"], json::array());
}

TEST_F(TimesheetChanges, EveryPostNeedsTheFormToken) {
    const auto ann = employee();
    const std::string cell = box("worked", ann, "2026-11-09") + "=8";
    for (const std::string& path : std::vector<std::string>{
             "/timesheet/save", "/timesheet/fill-all",
             "/timesheet/" + std::to_string(ann) + "/fill",
             "/timesheet/" + std::to_string(ann) + "/clear?start=2026-11-09&end=2026-11-15"}) {
        // One day on a date that the cell doesn't name serves all four addresses: a save or a fill
        // that got through would raise the count above 1, and a clear would bring it to 0.
        day(ann, "2026-11-10", 4);
        auto r = owner.post(path, cell + "&week=2026-11-12", {{"no-token", ""}});
        EXPECT_EQ(r.status, 302) << path;
        // A refused form post still answers with a redirect, so the status alone wouldn't tell it
        // from a success; the flashed message does.
        EXPECT_EQ(real.flashes(owner),
                  (Flashes{{"That form had expired (for example after a restart or sign-in). "
                            "Please try again.",
                            "error"}}))
            << path;
        EXPECT_EQ(day_count(ann), 1) << path;
        // The row is removed so that the next address starts from a single fresh day.
        real.insert("DELETE FROM timesheet_days");
    }
    // The page's script sends it as a header.
    auto r = owner.post(
        "/timesheet/save", cell,
        {{"no-token", ""}, {"X-CSRF-Token", owner.csrf()}, {"Accept", "application/json"}});
    // The body carries no token here, so this passes on the header alone.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(saved(ann, "2026-11-09"), (std::vector<double>{8, 0, 0}));
}

TEST_F(TimesheetChanges, ASupervisorChangesOnlyTheirLocations) {
    const auto north = employee({.first = "Nora", .last = "North", .location = "North"});
    const auto south = employee({.first = "Sid", .last = "South", .location = "South"});
    day(south, "2026-11-10", 8);
    // The location is given here as "north" while Nora's is "North", and her day below still has
    // to be saved.
    Browser sam = supervisor("sam", "north");
    const std::string outside =
        "That employee isn't at your location, so you can't change their time.";
    // Both employees go in one post, so this also shows that the refusal for Sid doesn't hold back
    // the save for Nora.
    const auto [status, answer] = post_json(sam, box("worked", north, "2026-11-09") + "=8&" +
                                                     box("worked", south, "2026-11-09") + "=8");
    EXPECT_EQ(status, 400);
    EXPECT_EQ(answer["errors"], json::array({outside}));
    EXPECT_EQ(day_count(north), 1);
    // Sid's single day is the one put in at the start, on 11/10; the refused one would have made
    // two.
    EXPECT_EQ(day_count(south), 1);
    const std::string week = "week=2026-11-12";
    struct Case {
        std::string path;
        Flashes flashes;
    };
    // The order matters for the last count: Nora already has Monday from the post above, so
    // filling everyone adds Tuesday through Friday, 4 days. Sid has empty workdays in the same
    // week, and they must neither be filled nor counted.
    const std::vector<Case> cases = {
        {"/timesheet/" + std::to_string(south) + "/fill", {{outside, "error"}}},
        {"/timesheet/" + std::to_string(south) + "/clear?start=2026-11-09&end=2026-11-15",
         {{outside, "error"}}},
        // Everyone's fill passes over the people outside.
        {"/timesheet/fill-all",
         {{"Filled in 4 days of usual hours. Change any day that was different.", "success"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post(sam, c.path, week).flashes, c.flashes) << c.path;
    // Nora's 1 saved day and 4 filled ones.
    EXPECT_EQ(day_count(north), 5);
    EXPECT_EQ(day_count(south), 1);
}

// Every post a supervisor's pages send for one employee (each such address of the route table a
// supervisor may open, the employee named in its address and in every field that names one),
// sent for someone outside their locations whose week is already paid, in another company or
// nowhere, is answered without that person's name and changes nothing of theirs.
TEST_F(TimesheetChanges, ASupervisorIsToldNoNameOfAnyoneOutsideTheirLocations) {
    const auto south = employee({.first = "Sidonie", .last = "Zabriskie", .location = "South"});
    const auto other = company("Birch Bakery");
    const auto theirs = employee({.first = "Perpetua", .last = "Quillfeather"}, other);
    day(south, "2026-11-10", 8);
    payroll("2026-11-09", "2026-11-15", "2026-11-20", "final", {south});
    time_off(south, "vacation", "2026-11-12", "2026-11-12", "pending");
    // The newest id has to be read before the call-in below is inserted, or it would name the
    // call-in instead of the pending vacation.
    const auto rid = real.count("SELECT MAX(id) FROM time_off_requests");
    const auto callin = real.insert(
        "INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, end_date, "
        "amount, status, source) VALUES (?, ?, 'sick', '2026-11-11', '2026-11-11', 8, "
        "'approved', 'callin')",
        {co, south});
    Browser sam = supervisor("sam", "north");
    // Packs two counts into one number that can be compared before and after a post: timesheet
    // days times 1000, plus the pending or approved requests. One day and two such requests give
    // 1002.
    const auto writes = [&] {
        return real.count("SELECT (SELECT COUNT(*) FROM timesheet_days) * 1000 + (SELECT "
                          "COUNT(*) FROM time_off_requests WHERE status IN ('pending', "
                          "'approved'))");
    };
    std::size_t checked = 0;
    for (const std::int64_t who : {south, theirs, std::int64_t(999999)}) {
        const std::string id = std::to_string(who);
        // Going through the router's own table means that a page added later is tried as well, as
        // long as its address can be built from the values below.
        for (const std::string& endpoint : real.app->router.endpoints()) {
            // Leaves out the endpoints a supervisor may not open, along with signing in, static
            // files and switching company, which aren't posts about an employee.
            if (!users::allowed("supervisor", endpoint) || endpoint.starts_with("auth.") ||
                endpoint == "static" || endpoint == "main.switch_company")
                continue;
            for (const std::string action : {"approve", "deny", "cancel", "delete", "change"}) {
                // These fill the parts of the address. For Sidonie, `rid` is the call-in here and
                // the pending vacation in the body; for the other two it is simply their own
                // number.
                nlohmann::ordered_json values = {
                    {"emp_id", who}, {"rid", who == south ? callin : who}, {"action", action}};
                std::string path;
                try {
                    path = real.app->router.build(endpoint, values);
                } catch (const std::invalid_argument&) {
                    // An address that needs a value not given here can't be built, so it isn't one
                    // that names an employee in this way.
                    continue;
                }
                // The query is cut off so that the employee is named by the path and the body
                // alone.
                path = path.substr(0, path.find('?'));
                // Matching the built address as a POST drops the endpoints that only answer other
                // methods, and those whose address leads to a different endpoint when posted to.
                const web::Match m = real.app->router.match(web::url_unquote(path), "POST");
                if (!m.rule || m.error != 0 || m.rule->endpoint != endpoint)
                    continue;
                // Only the call-in endpoint is tried with all five actions. For the others one
                // pass is enough, and the other four are skipped.
                if (endpoint.find("callin_action") == std::string::npos && action != "approve")
                    continue;
                ++checked;
                SCOPED_TRACE(endpoint + " at " + path + " for " + id);
                const auto before = writes();
                // One body carries the fields of several forms together, so the same post fits
                // whichever endpoint is being tried.
                const std::string body = form({{"week", "2026-11-12"},
                                               {"start", "2026-11-09"},
                                               {"end", "2026-11-15"},
                                               {"emp", id},
                                               {"emp_id", id},
                                               {"employee_id", id},
                                               {"tor_employee", id},
                                               {"ci_employee", id},
                                               {"tor_kind", "vacation"},
                                               {"ci_kind", "sick"},
                                               {"tor_start", "2026-11-13"},
                                               {"tor_amount", "8"},
                                               {"ci_date", "2026-11-13"},
                                               {"day_2026-11-13", "8"},
                                               {"rid", std::to_string(who == south ? rid : who)},
                                               {"action", action},
                                               {box("worked", who, "2026-11-11"), "8"}});
                const auto r = sam.post(path, body);
                std::string said = r.body;
                // A name could leak through the answer itself, through a flashed message or on the
                // page shown next, so all three are gathered into one text before it is searched.
                for (const auto& [message, category] : real.flashes(sam))
                    said += "\n" + message;
                // The page the post goes back to, as the supervisor sees it next.
                if (r.status == 302 && r.location().starts_with("/timesheet"))
                    said += sam.get(r.location()).body;
                EXPECT_EQ(said.find("Sidonie"), std::string::npos) << said.substr(0, 3000);
                EXPECT_EQ(said.find("Perpetua"), std::string::npos) << said.substr(0, 3000);
                // A crash would also hide the names and change nothing, so it must not count as a
                // pass.
                EXPECT_NE(r.status, 500);
                EXPECT_EQ(writes(), before);
            }
        }
    }
    // The Timesheet's changes and the time-off pages' posts are all among them.
    EXPECT_GE(checked, 3u * 7u);
}

TEST_F(TimesheetChanges, FillingOneEmployeesUsualHours) {
    const auto ann = employee();
    const std::string fill = "/timesheet/" + std::to_string(ann) + "/fill";
    // A fill goes back to the Monday of the week, 11/09, whichever day was sent, and to the
    // employee's own row on the page.
    const std::string back = "/timesheet/?week=2026-11-09#ts-emp-" + std::to_string(ann);
    day(ann, "2026-11-10", 0, 3); // sick hours only: already has hours
    payroll("2026-11-05", "2026-11-09", "2026-11-13", "final", {ann}); // Monday paid
    time_off(ann, "vacation", "2026-11-13", "2026-11-13");             // Friday off
    // The time after the date is dropped: this still means the week of Thursday 11/12.
    auto r = post(owner, fill, "week=2026-11-12T08:00");
    EXPECT_EQ(r.location, back);
    // Of the five workdays, Monday is paid and Tuesday already has hours, so neither is filled and
    // neither is mentioned. Only Friday, empty because of approved time off, is named as left
    // empty.
    EXPECT_EQ(r.flashes, (Flashes{{"Filled in Ann Able's usual hours on Wed, Thu. Change any day "
                                   "that was different. Left empty: Fri (approved time off).",
                                   "success"}}));
    EXPECT_EQ(saved(ann, "2026-11-11"), (std::vector<double>{8, 0, 0}));
    EXPECT_EQ(saved(ann, "2026-11-10"), (std::vector<double>{0, 3, 0}));
    EXPECT_FALSE(saved(ann, "2026-11-09"));
    EXPECT_FALSE(saved(ann, "2026-11-13"));
    // Saturday isn't one of Ann's workdays.
    EXPECT_FALSE(saved(ann, "2026-11-14"));
    // Twice: nothing more to fill.
    r = post(owner, fill, "week=2026-11-12");
    EXPECT_EQ(r.flashes,
              (Flashes{{"Nothing to fill in for Ann Able: their workdays this week already have "
                        "hours, were paid, or their Weekly schedule (employee page) has no set "
                        "hours. Left empty: Fri (approved time off).",
                        "warning"}}));
    // Tuesday's sick hours and the filled Wednesday and Thursday; the second fill added nothing.
    EXPECT_EQ(day_count(ann), 3);

    // Hired on the Wednesday, 40 hours over 3 workdays: 13.33 a day, and nothing before hire.
    const auto bo = employee({.first = "Bo",
                              .last = "Day",
                              .hire = "2026-11-11",
                              .hours_week = 40,
                              .days_week = 3,
                              .work_days = "0,2,4"});
    // The work days 0, 2 and 4 are Monday, Wednesday and Friday. 40 / 3 = 13.333..., saved as
    // 13.33 to keep to two places. Monday 11/09 falls before the hire date of 11/11, so it is
    // named as left empty.
    r = post(owner, "/timesheet/" + std::to_string(bo) + "/fill", "week=2026-11-12");
    EXPECT_EQ(r.flashes.at(0).first,
              "Filled in Bo Day's usual hours on Wed, Fri. Change any day that was different. "
              "Left empty: Mon (before their hire date).");
    EXPECT_EQ(saved(bo, "2026-11-13"), (std::vector<double>{13.33, 0, 0}));
}

TEST_F(TimesheetChanges, FillingLeavesAPaidHolidayEmpty) {
    const auto ann = employee();
    real.insert("INSERT INTO company_holidays (company_id, hkey, paid, premium) VALUES (?, "
                "'independence', 1, 1)",
                {co});
    // The week of Tuesday 06/30 runs from Monday 06/29. July 4, 2026 is a Saturday, so the holiday
    // is kept on Friday 07/03, the day that must stay empty.
    auto r = post(owner, "/timesheet/" + std::to_string(ann) + "/fill", "week=2026-06-30");
    EXPECT_EQ(r.flashes, (Flashes{{"Filled in Ann Able's usual hours on Mon, Tue, Wed, Thu. Change "
                                   "any day that was different. Left empty: Fri (Independence "
                                   "Day).",
                                   "success"}}));
    EXPECT_FALSE(saved(ann, "2026-07-03"));
    // Ann's Monday through Thursday were filled just above, so nothing is left to fill, but the
    // holiday is still explained, now with her name because this fill covers everyone.
    r = post(owner, "/timesheet/fill-all", "week=2026-06-30");
    EXPECT_EQ(r.flashes.at(0).first,
              "Nothing to fill in: the usual workdays this week already have hours, were paid, "
              "or have no set hours on the employee's Weekly schedule. Left empty: Fri "
              "(Independence Day) for Ann Able.");
}

TEST_F(TimesheetChanges, FillingRefusalsUndoTheWholeFill) {
    // The older schedule columns give 60 hours over 2 days: 30 a day.
    const auto ann = employee();
    // 60 / 2 = 30 hours a day, more than a day can hold, so any fill that reaches Ben is refused.
    const auto big = employee(
        {.first = "Ben", .last = "Big", .hours_week = 60, .days_week = 2, .work_days = "0,3"});
    const auto other = employee({}, company("Other Co"));
    struct Case {
        std::string path;
        Flashes flashes;
    };
    const std::vector<Case> cases = {
        {"/timesheet/" + std::to_string(big) + "/fill",
         {{"Type hours from 0 to 24 for one day.", "error"}}},
        {"/timesheet/fill-all", {{"Type hours from 0 to 24 for one day.", "error"}}},
        {"/timesheet/" + std::to_string(other) + "/fill",
         {{"That employee isn't in this company.", "error"}}},
        {"/timesheet/99999/fill", {{"That employee isn't in this company.", "error"}}},
    };
    for (const auto& c : cases) {
        const auto r = post(owner, c.path, "week=2026-11-12");
        // After a refusal the address is the week alone, without the employee's anchor that a
        // successful fill adds.
        EXPECT_EQ(r.location, "/timesheet/?week=2026-11-09") << c.path;
        EXPECT_EQ(r.flashes, c.flashes) << c.path;
    }
    EXPECT_EQ(day_count(ann), 0) << "Ann comes first in the fill, and is undone with it";
    EXPECT_EQ(day_count(big), 0);
    EXPECT_EQ(day_count(other), 0);
}

TEST_F(TimesheetChanges, FillingEveryone) {
    const auto ann = employee();
    employee({.first = "Ex", .last = "Empt", .pay_type = "salary_exempt"});
    employee({.first = "In", .last = "Active", .active = 0});
    // Monday through Thursday have hours, which leaves Friday 11/13 as the only day to fill. The
    // exempt and the inactive employee must not add to the "1 day" in the message.
    for (const std::string d : {"2026-11-09", "2026-11-10", "2026-11-11", "2026-11-12"})
        day(ann, d, 8);
    auto r = post(owner, "/timesheet/fill-all", "week=2026-11-12");
    EXPECT_EQ(r.location, "/timesheet/?week=2026-11-09");
    EXPECT_EQ(r.flashes,
              (Flashes{{"Filled in 1 day of usual hours. Change any day that was different.",
                        "success"}}));
    r = post(owner, "/timesheet/fill-all", "week=2026-11-12");
    EXPECT_EQ(r.flashes,
              (Flashes{{"Nothing to fill in: the usual workdays this week already have hours, "
                        "were paid, or have no set hours on the employee's Weekly schedule.",
                        "warning"}}));
    // Counts the whole table, not just Ann's days: her 4 and the filled Friday make 5, so no row
    // was made for the other two.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM timesheet_days"), 5);
    // Days left empty on purpose are named with whose they are.
    const auto bea = employee({.first = "Bea", .last = "Bright"});
    const auto cy = employee({.first = "Cy", .last = "Cole"});
    time_off(bea, "vacation", "2026-11-16", "2026-11-16");
    time_off(cy, "vacation", "2026-11-16", "2026-11-16");
    // A call-in that is approved keeps a day empty just as planned time off does. In the week of
    // 11/16 that gives 5 days for Ann, 4 for Bea and 3 for Cy, the 12 in the message.
    time_off(cy, "sick", "2026-11-18", "2026-11-18", "approved", "callin");
    r = post(owner, "/timesheet/fill-all", "week=2026-11-16");
    EXPECT_EQ(r.flashes.at(0).first,
              "Filled in 12 days of usual hours. Change any day that was different. Left empty: "
              "Mon (approved time off) for Bea Bright and Cy Cole; Wed (approved time off) for Cy "
              "Cole.");
}

TEST_F(TimesheetChanges, ClearingDays) {
    const auto ann = employee();
    const auto other = employee({}, company("Other Co"));
    const std::string clear = "/timesheet/" + std::to_string(ann) + "/clear";
    const std::string anchor = "#ts-emp-" + std::to_string(ann);
    // Puts back Ann's five days, Monday through Friday at 8 hours, before each case. `left` is
    // then 5 less the number of days cleared, whatever the case before it did.
    auto week_of_days = [&] {
        real.insert("DELETE FROM timesheet_days");
        for (const std::string d : {"09", "10", "11", "12", "13"})
            day(ann, "2026-11-" + d, 8);
    };
    struct Case {
        std::string path, form;
        std::string location, message;
        std::int64_t left; // Ann's days after
    };
    const std::string nothing = "Nothing was cleared.";
    // Both ends of the range are cleared, so 11/10 to 11/10 is one day. A start taken from the
    // query and an end taken from the form make 11/12 to 11/12, again one day. Dates in the wrong
    // order, missing or impossible clear nothing, and neither does an employee of another company.
    const std::vector<Case> cases = {
        {clear + "?start=2026-11-09&end=2026-11-15", "", "/timesheet/?week=2026-11-09" + anchor,
         "Cleared 5 timesheet days for Ann Able.", 0},
        {clear, "start=2026-11-10&end=2026-11-10", "/timesheet/?week=2026-11-10" + anchor,
         "Cleared 1 timesheet day for Ann Able.", 4},
        // The query's dates come first; an empty one falls back to the form's.
        {clear + "?start=2026-11-12&end=", "start=2026-11-09&end=2026-11-12",
         "/timesheet/?week=2026-11-12" + anchor, "Cleared 1 timesheet day for Ann Able.", 4},
        {clear + "?start=2026-11-09T00:00&end=2026-11-10&back_run=41", "", "/payroll/41#hours",
         "Cleared 2 timesheet days for Ann Able. Type their hours on the payroll.", 3},
        // A payroll to go back to is taken from the query only, and only as a whole number.
        {clear + "?start=2026-11-09&end=2026-11-09&back_run=4x", "",
         "/timesheet/?week=2026-11-09" + anchor, "Cleared 1 timesheet day for Ann Able.", 4},
        {clear, "start=2026-11-09&end=2026-11-09&back_run=41",
         "/timesheet/?week=2026-11-09" + anchor, "Cleared 1 timesheet day for Ann Able.", 4},
        {clear + "?start=2026-11-12&end=2026-11-10", "", "/timesheet/", nothing, 5},
        {clear + "?end=2026-11-10", "", "/timesheet/", nothing, 5},
        {clear + "?start=2026-11-09&end=2026-13-01", "", "/timesheet/", nothing, 5},
        {"/timesheet/" + std::to_string(other) + "/clear?start=2026-11-09&end=2026-11-15", "",
         "/timesheet/", nothing, 5},
    };
    for (const auto& c : cases) {
        week_of_days();
        const auto r = post(owner, c.path, c.form);
        EXPECT_EQ(r.location, c.location) << c.path << " " << c.form;
        EXPECT_EQ(r.flashes, (Flashes{{c.message, c.message == nothing ? "error" : "success"}}))
            << c.path << " " << c.form;
        EXPECT_EQ(day_count(ann), c.left) << c.path << " " << c.form;
    }
    // Paid days stay.
    week_of_days();
    // This final payroll covers the whole week being cleared. The range is a good one, so the
    // answer is a success with 0 days rather than "Nothing was cleared."
    payroll("2026-11-02", "2026-11-15", "2026-11-20", "final", {ann});
    const auto r = post(owner, clear + "?start=2026-11-09&end=2026-11-15");
    EXPECT_EQ(r.flashes, (Flashes{{"Cleared 0 timesheet days for Ann Able.", "success"}}));
    EXPECT_EQ(day_count(ann), 5);
}

// 7.5 hours at $20.00 = $150.00; with 8 more, 15.5 hours = $310.00.
TEST_F(TimesheetChanges, ASaveFiguresTheDraftsPreviewAgain) {
    const auto ann = employee({.rate = 20.0});
    const auto run = draft(true);
    // The calculated draft already has a line for Ann, at 0.0 and not the -1 of no line, so the
    // figures below are changes to an existing preview.
    ASSERT_EQ(gross(run, ann), 0.0);
    const auto [status, answer] = post_json(owner, box("worked", ann, "2026-11-09") + "=7.5");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer["warnings"], json::array());
    EXPECT_EQ(gross(run, ann), 150.00);
    post_json(owner, box("worked", ann, "2026-11-10") + "=8");
    EXPECT_EQ(gross(run, ann), 310.00);
    post_json(owner, box("sick", ann, "2026-11-11") + "=2");
    const auto input = rows("SELECT ts_used, hours_wk1, sick_hours FROM run_inputs WHERE run_id=? "
                            "AND employee_id=?",
                            {run, ann});
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].integer("ts_used"), 1);
    // 7.5 + 8 = 15.5 worked hours. The 2 sick hours go in their own field and aren't added to
    // these.
    EXPECT_EQ(input[0].real("hours_wk1"), 15.5);
    EXPECT_EQ(input[0].real("sick_hours"), 2.0);
    // Taken after the sick hours were saved, so the comparison at the end is with the last figures
    // before the clear.
    const double before = gross(run, ann);

    // Cleared from the payroll page: back to typed hours, the boxes keeping the last figures.
    const auto r =
        post(owner, "/timesheet/" + std::to_string(ann) +
                        "/clear?start=2026-11-09&end=2026-11-15&back_run=" + std::to_string(run));
    EXPECT_EQ(r.location, "/payroll/" + std::to_string(run) + "#hours");
    EXPECT_EQ(r.flashes, (Flashes{{"Cleared 3 timesheet days for Ann Able. Type their hours on "
                                   "the payroll.",
                                   "success"}}));
    const auto typed = rows("SELECT ts_used, hours_wk1 FROM run_inputs WHERE run_id=?", {run});
    // Clearing the last of Ann's days switches the payroll back to typed hours, but the 15.5 stays
    // in the box and the gross isn't figured again.
    EXPECT_EQ(typed[0].integer("ts_used"), 0);
    EXPECT_EQ(typed[0].real("hours_wk1"), 15.5);
    EXPECT_EQ(gross(run, ann), before);
}

TEST_F(TimesheetChanges, ADraftNeverCalculatedTakesTheHoursWithoutAPreview) {
    const auto ann = employee();
    const auto run = draft(false);
    post_json(owner, box("worked", ann, "2026-11-09") + "=7.5");
    // The hours reach the draft's inputs, yet no pay line appears: saving a day refreshes a
    // preview that exists and doesn't start one.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_lines WHERE run_id=" + std::to_string(run)), 0);
    EXPECT_EQ(rows("SELECT hours_wk1 FROM run_inputs WHERE run_id=?", {run})[0].real("hours_wk1"),
              7.5);
    // A payroll of another week is left alone.
    post_json(owner, box("worked", ann, "2026-11-16") + "=4");
    // 11/16 is the Monday after the draft's last day, so the 7.5 must not become 11.5 or 4.
    EXPECT_EQ(rows("SELECT hours_wk1 FROM run_inputs WHERE run_id=?", {run})[0].real("hours_wk1"),
              7.5);
}

TEST_F(TimesheetChanges, AFailedFiguringIsUndoneAndNamed) {
    const auto ann = employee();
    const auto run = draft(true);
    {
        auto c = db::connect(real.db_path);
        // A known text is stored so that the check further down shows the failed figuring removing
        // it, rather than finding that there never was one.
        db::set_setting(c, views::runs::sig_key(run), db::Value(std::string("shown before")));
    }
    // This has to come after the draft was calculated: the draft needs its old lines first, so
    // that the test can see whether they survive the failure.
    real.insert("DELETE FROM tax_tables"); // figuring now fails
    const std::string warning = "Payroll #" + std::to_string(run) +
                                " took the new hours but could not be figured again: No tax tables "
                                "installed. Go to Tax Tables and import one. Open it and click "
                                "Calculate before you finalize it.";
    auto [status, answer] = post_json(owner, box("worked", ann, "2026-11-09") + "=7.5");
    // The day itself was saved, so the post is a success and the trouble with the payroll is only
    // a warning.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["warnings"], json::array({warning}));
    EXPECT_EQ(gross(run, ann), 0.0) << "the old lines, whole";
    EXPECT_EQ(sig(run), "") << "no fingerprint over figures that don't match the hours";
    // Only the figuring is undone. The new hours stay in the payroll's inputs, ready for the next
    // Calculate.
    EXPECT_EQ(rows("SELECT hours_wk1 FROM run_inputs WHERE run_id=?", {run})[0].real("hours_wk1"),
              7.5);
    // A form post flashes it after its own message; so do fill and clear.
    auto r = post(owner, "/timesheet/save",
                  "week=2026-11-12&" + box("worked", ann, "2026-11-10") + "=8");
    EXPECT_EQ(r.flashes, (Flashes{{"Timesheet saved.", "success"}, {warning, "warning"}}));
    r = post(owner, "/timesheet/" + std::to_string(ann) + "/fill", "week=2026-11-12");
    EXPECT_EQ(r.flashes.at(1), (Flash{warning, "warning"}));
}

// The payroll page stores no fingerprint (a page view never writes): its form carries that of
// the payroll as drawn, the Timesheet's hours brought in first, and Finalize figures again
// before it pays.
TEST_F(TimesheetChanges, ThePayrollPageStoresNoFingerprintItsFormCarriesIt) {
    const auto ann = employee();
    const auto run = draft(true);
    const std::string page = "/payroll/" + std::to_string(run);
    // Works out the fingerprint from the database at the moment of the call and looks for it in
    // the form's hidden field. It has to be called before anything else changes the payroll, or a
    // correct page would seem to carry the wrong one.
    const auto carried = [&](const std::string& body) {
        auto c = db::connect(real.db_path);
        return body.find("name=\"shown_sig\" value=\"" + views::runs::preview_sig(c, run) + "\"") !=
               std::string::npos;
    };
    auto r = owner.get(page);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(carried(r.body));
    EXPECT_EQ(sig(run), "");
    // A day typed on the Timesheet, brought into the draft as the post that saves one brings it.
    day(ann, "2026-11-09", 6);
    {
        auto c = db::connect(real.db_path);
        // day() writes only the Timesheet's row, so the step that a real save would take next is
        // run by hand. The pay lines aren't figured yet.
        engine::timesheet_into_drafts(c);
    }
    r = owner.get(page);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(carried(r.body)) << "the fingerprint of the boxes as brought in";
    EXPECT_EQ(sig(run), "");
    // Once figured again, the page shows the figures.
    {
        auto c = db::connect(real.db_path);
        engine::compute_run(c, run);
    }
    r = owner.get(page);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(carried(r.body));
    // Even with fresh figures on show, looking at the page stores nothing.
    EXPECT_EQ(sig(run), "");
    EXPECT_EQ(gross(run, ann), 120.00); // 6 hours at $20.00
}

} // namespace
