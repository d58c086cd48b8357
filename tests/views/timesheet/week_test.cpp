// The Timesheet's week page through the real application: which week and which employees it
// shows, the totals, the locked days, what it knows about each day, the location choice with a
// supervisor's limit, and the pay date and draft payrolls of the week.
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/void.hpp"
#include "fixture.hpp"
#include "store/transaction.hpp"
#include "support/real_app.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using WeekPage = TimesheetPages;

TEST_F(WeekPage, ShowsTheCompanyWorkweekHoldingTheDayAsked) {
    const auto today = dates::local_today();
    auto company = [&] { return rows("SELECT * FROM companies WHERE id=?", {co})[0]; };
    set("workweek_start_day=NULL");
    const std::string this_week = dates::iso(timesheet::week_start(company(), today));
    // A week that doesn't read: the box keeps it, refused beside it in the date reader's words,
    // and the page shows this week, its heading naming it.
    struct Case {
        std::string start_day, week, first, prev, next, said = "";
    };
    const std::string forms = "Week of must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                              "years 1900 to 2100.";
    const std::vector<Case> cases = {
        {"6", "2024-03-06", "2024-03-03", "2024-02-25", "2024-03-10"},
        {"6", "2024-03-06T10:00", "2024-03-03", "2024-02-25", "2024-03-10"},
        {"", "2024-03-06", "2024-03-04", "2024-02-26", "2024-03-11"},
        {"", "03/06/2024", "2024-03-04", "2024-02-26", "2024-03-11"},
        {"0", "2024-13-01", this_week, "", "",
         "Week of is not a day on the calendar; check the month and day."},
        {"0", "abc", this_week, "", "", forms},
        {"0", "2024-W10-3", this_week, "", "", forms},
        {"0", "9999-03-06", this_week, "", "", forms},
        {"0", "", this_week, "", ""},
    };
    for (const auto& c : cases) {
        set("workweek_start_day=NULLIF(?, '')", {c.start_day});
        const std::string body = page(owner, "?week=" + web::url_quote(c.week));
        const std::string box = "id=\"ts-week\" name=\"week\" value=\"";
        if (c.said.empty()) {
            EXPECT_TRUE(has(body, box + c.first + "\"")) << c.start_day << " " << c.week;
            EXPECT_FALSE(has(body, "err-ts-week")) << c.week;
        } else {
            EXPECT_TRUE(has(body, box + c.week +
                                      "\" aria-invalid=\"true\" aria-describedby=\"err-ts-week\""))
                << c.week;
            EXPECT_TRUE(has(body, "id=\"err-ts-week\">" + c.said + "</span>")) << c.week;
        }
        EXPECT_TRUE(has(body, "Week of " + dates::us(c.first) + " to ")) << c.week;
        if (!c.prev.empty()) {
            EXPECT_TRUE(has(body, "href=\"/timesheet/?week=" + c.prev + "\"")) << c.week;
            EXPECT_TRUE(has(body, "href=\"/timesheet/?week=" + c.next + "\"")) << c.week;
        }
    }
    // A week that begins on Sunday reads Sun to Sat.
    employee();
    set("workweek_start_day=6");
    const std::string body = page(owner, "?week=2024-03-06");
    EXPECT_LT(body.find(">Sun<br>"), body.find(">Mon<br>"));
    EXPECT_LT(body.find(">Fri<br>"), body.find(">Sat<br>"));
}

TEST_F(WeekPage, ListsTheHourlyEmployeesEmployedDuringTheWeek) {
    const auto shown = employee({.first = "Ann", .last = "Able"});
    const auto no_hire = employee({.first = "Nia", .last = "Nohire", .hire = ""});
    const auto left_sunday = employee({.first = "Sam", .last = "Sunday", .term = "2026-11-15"});
    const auto later = employee({.first = "Lee", .last = "Later", .hire = "2026-11-16"});
    const auto gone = employee({.first = "Gil", .last = "Gone", .term = "2026-11-08"});
    const auto exempt = employee({.first = "Sal", .last = "Aried", .pay_type = "salary_exempt"});
    const auto off = employee({.first = "Ina", .last = "Active", .active = 0});
    const std::string body = page(owner, "?week=2026-11-11");
    for (auto id : {shown, no_hire, left_sunday})
        EXPECT_TRUE(has(body, row_of(id))) << id;
    for (auto id : {later, gone, exempt, off})
        EXPECT_FALSE(has(body, row_of(id))) << id;
    // By last name, then first name; each row says the usual workdays from Monday.
    EXPECT_LT(body.find(row_of(shown)), body.find(row_of(no_hire)));
    EXPECT_LT(body.find(row_of(no_hire)), body.find(row_of(left_sunday)));
    EXPECT_TRUE(has(body, "Usual workdays: Mon, Tue, Wed, Thu, Fri"));
    set("workweek_start_day=6");
    employee({.first = "Wes", .last = "Weekend", .work_days = "6,0,5"});
    EXPECT_TRUE(has(page(owner, "?week=2026-11-11"), "Usual workdays: Mon, Sat, Sun"));
}

TEST_F(WeekPage, TotalsAndOvertimeOfTheWeek) {
    struct Case {
        std::string limit;
        std::vector<double> worked; // Monday on
        std::string total, overtime;
    };
    const std::vector<Case> cases = {
        {"", {8.5, 8.5, 8.5, 8.5, 8.5}, "42.50", "2.50"},
        {"0", {8.5, 8.5, 8.5, 8.5, 8.5}, "42.50", "2.50"},
        {"", {8, 8, 8, 8, 6}, "38.00", ""},
        {"36", {8, 8, 8, 8, 6}, "38.00", "2.00"},
        {"", {0.1, 0.2}, "0.30", ""}, // the doubles add up to just above 0.3
    };
    for (const auto& c : cases) {
        real.insert("DELETE FROM employees");
        set("tc_ot_week_hours=NULLIF(?, '')", {c.limit});
        const auto ann = employee();
        for (std::size_t i = 0; i < c.worked.size(); ++i)
            day(ann, "2026-11-0" + std::to_string(2 + i), c.worked[i]);
        const std::string body = page(owner, "?week=2026-11-04");
        EXPECT_TRUE(has(body, "data-total=\"worked\">" + c.total + "<")) << c.total;
        EXPECT_TRUE(has(body, "data-total=\"sick\">0.00<"));
        EXPECT_TRUE(
            has(body, c.overtime.empty()
                          ? "data-ot hidden>Overtime <span data-ot-hours></span>"
                          : "data-ot>Overtime <span data-ot-hours>" + c.overtime + "</span>"))
            << c.limit << " " << c.total;
        EXPECT_TRUE(has(body, "Hours go to the payroll from here"));
    }
    real.insert("DELETE FROM timesheet_days");
    EXPECT_TRUE(has(page(owner, "?week=2026-11-04"), "Hours typed on the payroll"));
}

TEST_F(WeekPage, BoxesShowTheSavedHoursAndLockThePaidDays) {
    const auto ann = employee();
    day(ann, "2026-11-09", 7.5, 0, 0);
    day(ann, "2026-11-10", 0, 2.25, 4);
    const auto paid = payroll("2026-11-02", "2026-11-10", "2026-11-13", "final", {ann});
    // A void payroll, a bonus and a payroll that didn't pay Ann lock nothing.
    payroll("2026-11-11", "2026-11-11", "2026-11-13", "void", {ann});
    payroll("2026-11-12", "2026-11-12", "2026-11-13", "final", {ann}, "bonus");
    const auto ben = employee({.first = "Ben", .last = "Baker"});
    payroll("2026-11-13", "2026-11-13", "2026-11-13", "final", {ben});
    const std::string body = page(owner, "?week=2026-11-12");
    auto editable = [&](const std::string& name, const std::string& value) {
        return has(body, "name=\"" + name + "\" value=\"" + value + "\"");
    };
    EXPECT_TRUE(has(body, "value=\"7.5\" disabled aria-label=\"Worked hours, Ann Able, Mon "
                          "11/09/2026, paid and locked\""));
    EXPECT_TRUE(has(body, "value=\"2.25\" disabled aria-label=\"Sick hours, Ann Able, Tue "
                          "11/10/2026, paid and locked\""));
    EXPECT_FALSE(has(body, "name=\"" + box("worked", ann, "2026-11-09") + "\""));
    EXPECT_TRUE(has(body, "<a href=\"/payroll/" + std::to_string(paid) + "\">Paid #" +
                              std::to_string(paid) + "</a>"));
    for (const std::string d : {"2026-11-11", "2026-11-12", "2026-11-13"})
        EXPECT_TRUE(editable(box("worked", ann, d), "")) << d;
    EXPECT_TRUE(has(body, "data-total=\"vacation\">4.00<"));
    EXPECT_FALSE(has(body, "Whole week paid"));
    // Every day paid: the row's buttons go.
    payroll("2026-11-11", "2026-11-15", "2026-11-20", "final", {ann});
    const std::string all_paid = page(owner, "?week=2026-11-12");
    EXPECT_TRUE(has(all_paid, "Whole week paid"));
    EXPECT_FALSE(has(all_paid, "form=\"ts-fill-" + std::to_string(ann) + "\""));
    EXPECT_TRUE(has(all_paid, "form=\"ts-fill-" + std::to_string(ben) + "\""));
}

TEST_F(WeekPage, UnderEachDayWhatIsAlreadyKnown) {
    const auto ann = employee();
    const auto ben = employee({.first = "Ben", .last = "Baker"});
    time_off(ann, "vacation", "2026-11-13", "2026-11-17");        // Friday to Tuesday
    time_off(ann, "sick", "2026-11-10", "2026-11-10", "pending"); // not decided: no note
    time_off(ann, "sick", "2026-11-11", "2026-11-11", "denied");  // refused: no note
    time_off(ben, "sick", "2026-11-10", "2026-11-10", "approved", "callin");
    time_off(ben, "jury", "2026-11-12", "2026-11-12");
    const std::string body = page(owner, "?week=2026-11-12");
    // The notes row holds one cell a day, Monday first, after the row label.
    auto notes_of = [&](std::int64_t emp) {
        const auto at = body.find("class=\"ts-notes\"", body.find(row_of(emp)));
        const auto end = body.find("</tr>", at);
        std::vector<std::string> cells;
        for (auto td = body.find("<td", at); td < end; td = body.find("<td", td + 1))
            cells.push_back(body.substr(td, body.find("</td>", td) - td));
        return cells;
    };
    const auto a = notes_of(ann), b = notes_of(ben);
    ASSERT_EQ(a.size(), 8u);
    for (std::size_t d = 0; d < 7; ++d)
        EXPECT_EQ(has(a[d], "Approved: Vacation"), d >= 4) << d;
    EXPECT_FALSE(has(body, "Approved: Sick time"));
    EXPECT_TRUE(has(b[1], "Call-in: Sick time"));
    EXPECT_TRUE(has(b[3], "Approved: jury"));
    // Usual hours on the workdays only.
    EXPECT_TRUE(has(a[0], "Usual 8"));
    EXPECT_FALSE(has(a[5], "Usual"));
}

TEST_F(WeekPage, APaidHolidayIsNotedUnderEveryonesDayOff) {
    const auto ann = employee();
    const auto ben = employee({.first = "Ben", .last = "Baker"});
    time_off(ann, "vacation", "2026-07-03", "2026-07-03");
    // July 4, 2026 is a Saturday: the day off is Friday the 3rd. Labor Day isn't in the week,
    // and Christmas pays only a premium for working it.
    real.insert("INSERT INTO company_holidays (company_id, hkey, paid, premium) VALUES (?, "
                "'independence', 1, 1), (?, 'labor', 1, 1), (?, 'christmas', 0, 1.5)",
                {co, co, co});
    const std::string body = page(owner, "?week=2026-06-30");
    const std::string note = "Holiday: Independence Day (paid on the payroll)";
    for (auto id : {ann, ben}) {
        const auto at = body.find("class=\"ts-notes\"", body.find(row_of(id)));
        const auto end = body.find("</tr>", at);
        std::vector<std::string> cells;
        for (auto td = body.find("<td", at); td < end; td = body.find("<td", td + 1))
            cells.push_back(body.substr(td, body.find("</td>", td) - td));
        ASSERT_EQ(cells.size(), 8u);
        for (std::size_t d = 0; d < 7; ++d)
            EXPECT_EQ(has(cells[d], note), d == 4) << id << " " << d;
        if (id == ann) { // after the time off of that day
            EXPECT_LT(cells[4].find("Approved: Vacation"), cells[4].find(note));
        }
    }
    EXPECT_FALSE(has(body, "Christmas"));

    // A new hire still in the waiting period is told the payroll doesn't pay them the day.
    real.insert("UPDATE companies SET hol_waiting_days = 90 WHERE id = ?", {co});
    const auto nia = employee({.first = "Nia", .last = "New", .hire = "2026-05-01"});
    const std::string later = page(owner, "?week=2026-06-30");
    const auto at = later.find("class=\"ts-notes\"", later.find(row_of(nia)));
    const std::string row = later.substr(at, later.find("</tr>", at) - at);
    EXPECT_TRUE(has(row, "Holiday: Independence Day (not paid on the payroll: In the 90-day "
                         "waiting period for new hires (eligible from Thu 07/30/2026))"))
        << row;
    EXPECT_FALSE(has(row, note));
    EXPECT_TRUE(has(later.substr(later.find(row_of(ben))), note));
}

TEST_F(WeekPage, TheLocationShownAndTheSupervisorsLimit) {
    const auto north = employee({.first = "Nora", .last = "North", .location = "North"});
    const auto south = employee({.first = "Sid", .last = "South", .location = " south "});
    const auto west = employee({.first = "Wen", .last = "West", .location = "West"});
    const auto nowhere = employee({.first = "Pat", .last = "Plain"});
    struct Case {
        std::string who, locations, query;
        std::vector<std::int64_t> shown;
        std::string selected; // the location shown; "" every location
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {"owner", "", "", {north, south, west, nowhere}, "", {"North", "West", "south"}},
        {"owner", "", "&location=North", {north}, "North", {"North", "West", "south"}},
        // Not offered as typed: every location.
        {"owner", "", "&location=north", {north, south, west, nowhere}, "", {}},
        {"owner", "", "&location=Mars", {north, south, west, nowhere}, "", {}},
        {"limited", "North, South", "", {north}, "North", {"North", "south"}},
        {"limited", "North, South", "&location=West", {north}, "North", {"North", "south"}},
        {"limited", "North, South", "&location=south", {south}, "south", {}},
        {"open", "", "", {north, south, west, nowhere}, "", {"North", "West", "south"}},
        {"elsewhere", "Mars", "", {}, "", {}},
    };
    std::set<std::string> made;
    for (const auto& c : cases) {
        Browser b = owner;
        if (c.who != "owner") {
            b = made.insert(c.who).second ? supervisor(c.who, c.locations)
                                          : real.as(c.who, "supervisor");
        }
        const std::string body = page(b, "?week=2026-11-12" + c.query);
        for (auto id : {north, south, west, nowhere})
            EXPECT_EQ(has(body, row_of(id)),
                      std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end())
                << c.who << c.query << " " << id;
        EXPECT_TRUE(c.selected.empty()
                        ? !has(body, "\" selected>")
                        : has(body, "<option value=\"" + c.selected + "\" selected>"))
            << c.who << c.query;
        for (const auto& l : c.offered)
            EXPECT_TRUE(has(body, "<option value=\"" + l + "\"")) << c.who << " " << l;
        EXPECT_EQ(has(body, "<option value=\"\">Every location</option>"),
                  c.who == "owner" || c.who == "open")
            << c.who;
        EXPECT_EQ(has(body, "<option value=\"West\""), c.who == "owner" || c.who == "open")
            << c.who << c.query;
    }
}

TEST_F(WeekPage, ASupervisorWhoseSignInIsGoneChangesNothing) {
    const auto ann = employee({.location = "North"});
    Browser sam = supervisor("sam", "");
    EXPECT_TRUE(has(page(sam, "?week=2026-11-12"), row_of(ann)));
    real.insert("DELETE FROM app_users WHERE username='sam'");
    // The frame ends the session of a sign-in that is gone.
    auto r = sam.post("/timesheet/save", box("worked", ann, "2026-11-09") + "=8");
    EXPECT_EQ(r.location(), "/login");
    EXPECT_EQ(day_count(ann), 0);
    // And the scope of such a sign-in is closed, not open: no location at all.
    auto c = db::connect(real.db_path);
    const users::SignedIn ghost{"sam", "supervisor"};
    EXPECT_EQ(users::scope_locations(c, ghost), std::vector<std::string>{});
    db::Transaction tx(c);
    const auto company = *db::get_company(c, co);
    EXPECT_THROW(
        {
            try {
                timesheet::save_day(c, company, ghost, ann, *dates::read_date("2026-11-09"),
                                    {.worked = "8", .sick = {}, .vacation = {}});
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), "That employee isn't at your location, so you can't "
                                       "change their time.");
                throw;
            }
        },
        UserError);
}

TEST_F(WeekPage, ThePayDateOfTheWeek) {
    struct Case {
        std::string freq, payday, arrears;
        std::string week, paid; // paid: the text shown, "" none
        std::string closed_rule = "earlier";
    };
    const std::vector<Case> cases = {
        {"weekly", "4", "0", "2026-11-09", "Fri 11/20/2026"},
        {"biweekly", "4", "0", "2026-11-09", "Fri 11/20/2026"},
        {"weekly", "4", "1", "2026-11-09", "Fri 11/27/2026"},
        {"biweekly", "4", "1", "2026-11-09", "Fri 12/04/2026"},
        // A Sunday payday is a day the banks are closed: the Friday before, unless kept.
        {"weekly", "6", "0", "2026-11-09", "Fri 11/13/2026"},
        {"weekly", "6", "0", "2026-11-09", "Mon 11/16/2026", "later"},
        {"weekly", "6", "0", "2026-11-09", "Sun 11/15/2026", "keep"},
        // Thanksgiving, Thursday November 26.
        {"weekly", "3", "0", "2026-11-16", "Wed 11/25/2026"},
        {"", "4", "0", "2026-11-09", "Fri 11/20/2026"},
        {"weekly", "", "0", "2026-11-09", ""},
        {"semimonthly", "4", "0", "2026-11-09", ""},
        {"monthly", "4", "0", "2026-11-09", ""},
    };
    for (const auto& c : cases) {
        set("pay_frequency=NULLIF(?, ''), payday_day=NULLIF(?, ''), pay_in_arrears=?, "
            "payday_closed_rule=?",
            {c.freq, c.payday, c.arrears, c.closed_rule});
        const std::string body = page(owner, "?week=" + c.week);
        EXPECT_TRUE(c.paid.empty() ? !has(body, "This week is paid on")
                                   : has(body, "This week is paid on " + c.paid + "."))
            << c.freq << " " << c.payday << " " << c.arrears << " " << c.closed_rule;
    }
    // Without a payday, the weekday of the latest regular payroll.
    set("pay_frequency='weekly', payday_day=NULL, pay_in_arrears=0, payday_closed_rule='earlier'");
    payroll("2026-10-26", "2026-11-01", "2026-11-05", "final"); // a Thursday
    EXPECT_TRUE(has(page(owner, "?week=2026-11-09"), "This week is paid on Thu 11/19/2026."));
}

// A week before the payrolls steps from the last payroll's payday as scheduled, not from the
// business day the closed-day rule moved it to (the week runs Monday to Sunday):
// - every two weeks on Mondays: 01/05-01/18/2026 was paid Friday 01/16, moved off Martin Luther
//   King Day; the week of 12/22/2025 is of the two weeks 12/22-01/04, paid Monday 01/05 (once
//   Friday 01/02, stepped from the Friday);
// - weekly without a Company Setup payday, paid Fridays: 12/14-12/20/2026 was paid Monday 12/28,
//   moved after Christmas; the week of 11/30 is paid Friday 12/11 (once Monday 12/07).
TEST_F(WeekPage, AWeekBeforeThePayrollsStepsFromTheScheduledPayday) {
    set("pay_frequency='biweekly', payday_day=0, pay_in_arrears=0, payday_closed_rule='earlier'");
    payroll("2026-01-05", "2026-01-18", "2026-01-16", "final");
    EXPECT_TRUE(has(page(owner, "?week=2025-12-22"), "This week is paid on Mon 01/05/2026."));

    real.insert("DELETE FROM payroll_runs");
    set("pay_frequency='weekly', payday_day=NULL, payday_closed_rule='later'");
    payroll("2026-12-07", "2026-12-13", "2026-12-18", "final");
    payroll("2026-12-14", "2026-12-20", "2026-12-28", "final");
    EXPECT_TRUE(has(page(owner, "?week=2026-11-30"), "This week is paid on Fri 12/11/2026."));
}

TEST_F(WeekPage, TwoWeekPayKeepsTheCycleOfTheLastPayroll) {
    // Paid Friday 11-13 for 10-26..11-08: the next cycle is 11-09..11-22, paid 11-27.
    set("pay_frequency='biweekly', payday_day=4, pay_in_arrears=0");
    payroll("2026-10-26", "2026-11-08", "2026-11-13", "final");
    struct Case {
        std::string week, paid;
    };
    // A week the finished payroll paid names that payroll and its pay date, once.
    const std::string paid_week = page(owner, "?week=2026-11-02");
    EXPECT_TRUE(has(paid_week, "(pay date 11/13/2026)"));
    EXPECT_FALSE(has(paid_week, "This week is paid on"));
    for (const auto& c : std::vector<Case>{{"2026-11-09", "Fri 11/27/2026"},
                                           {"2026-11-16", "Fri 11/27/2026"},
                                           {"2026-11-23", "Fri 12/11/2026"},
                                           {"2026-10-19", "Fri 10/30/2026"}})
        EXPECT_TRUE(has(page(owner, "?week=" + c.week), "This week is paid on " + c.paid + "."))
            << c.week;
    // Paid one period late: the period before the one that just ended.
    set("pay_in_arrears=1");
    EXPECT_TRUE(has(page(owner, "?week=2026-11-09"), "This week is paid on Fri 12/11/2026."));
}

TEST_F(WeekPage, NamesTheDraftPayrollsThatTakeTheWeek) {
    EXPECT_TRUE(has(page(owner, "?week=2026-11-12"), "No draft payroll covers this week yet"));
    const auto a = payroll("2026-11-02", "2026-11-09", "2026-11-20", "draft");
    const auto b = payroll("2026-11-15", "2026-11-28", "2026-11-13", "draft");
    const std::vector<std::int64_t> others = {
        payroll("2026-11-10", "2026-11-11", "2026-11-13", "final"),
        payroll("2026-11-10", "2026-11-11", "2026-11-13", "draft", {}, "bonus"),
        payroll("2026-11-16", "2026-11-22", "2026-11-27", "draft"), // the next week
    };
    const std::string body = page(owner, "?week=2026-11-12");
    EXPECT_TRUE(has(body, "The hours go to the draft payrolls:"));
    const auto at_a = body.find("href=\"/payroll/" + std::to_string(a) + "\">Payroll #");
    const auto at_b = body.find("href=\"/payroll/" + std::to_string(b) + "\">Payroll #");
    ASSERT_NE(at_a, std::string::npos);
    ASSERT_NE(at_b, std::string::npos);
    EXPECT_LT(at_b, at_a) << "by pay date";
    for (auto id : others)
        EXPECT_FALSE(has(body, "Payroll #" + std::to_string(id) + "<")) << id;
}

// A week a finished payroll paid says which one paid it, not that no payroll covers it.
TEST_F(WeekPage, AWeekAFinishedPayrollPaidNamesIt) {
    const auto done = payroll("2026-11-09", "2026-11-15", "2026-11-20", "final");
    payroll("2026-11-09", "2026-11-15", "2026-11-20", "final", {}, "bonus");
    payroll("2026-11-16", "2026-11-22", "2026-11-27", "final"); // the next week
    const std::string body = page(owner, "?week=2026-11-12");
    EXPECT_FALSE(has(body, "No draft payroll covers this week yet"));
    EXPECT_TRUE(has(body, "This week was paid by <a href=\"/payroll/" + std::to_string(done) +
                              "\">payroll #" + std::to_string(done) +
                              "</a> (pay date 11/20/2026). The hours worked it paid show under "
                              "each name, beside what the Timesheet holds."))
        << body.substr(body.find("This week was"), 400);
    // A supervisor can't open a payroll: the page names it without a link to a page that would
    // answer "Your sign-in (Supervisor) can't open that page."
    Browser sam = supervisor("sam", "");
    const std::string theirs = page(sam, "?week=2026-11-12");
    EXPECT_TRUE(has(theirs, "This week was paid by payroll #" + std::to_string(done) +
                                " (pay date 11/20/2026)."))
        << theirs.substr(theirs.find("This week was"), 400);
    EXPECT_FALSE(has(theirs, "href=\"/payroll/"));
}

// Hours typed on a payroll, figured and finished by the engine as the payroll page does.
struct Typed {
    std::int64_t emp;
    double wk1, wk2 = 0;
};

class PaidWeek : public WeekPage {
protected:
    std::int64_t finished(const std::string& start, const std::string& end,
                          const std::string& pay_date, const std::vector<Typed>& typed) {
        const auto id = payroll(start, end, pay_date, "draft");
        for (const auto& t : typed)
            real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                        "VALUES (?, ?, ?, ?)",
                        {id, t.emp, t.wk1, t.wk2});
        auto c = db::connect(real.db_path);
        engine::compute_run(c, id);
        c.commit();
        engine::finalize_run(c, id, true);
        return id;
    }
    // The row of the week's hours one piece of payroll `run` paid the employee.
    static std::string paid_row(std::int64_t run, const std::string& piece, const std::string& days,
                                const std::string& hours) {
        const std::string n = std::to_string(run);
        return "<th scope=\"row\">Paid</th><td colspan=\"7\">Hours worked paid on <a "
               "href=\"/payroll/" +
               n + "\">payroll #" + n + "</a>" + piece + ": " + days +
               "</td><td class=\"num\" data-paid>" + hours + "</td>";
    }
    // The employee's part of the page, from the name row to the next employee's.
    static std::string part_of(const std::string& body, std::int64_t emp) {
        const auto at = body.find(row_of(emp));
        return at == std::string::npos ? std::string()
                                       : body.substr(at, body.find("</tbody>", at) - at);
    }
};

// A week whose hours were typed on a finished payroll, not on the Timesheet, shows them under
// each name beside the Timesheet's own 0, weekly and biweekly; a payroll that paid someone else
// shows nothing for Ben.
TEST_F(PaidWeek, TheHoursAFinishedPayrollPaidShowUnderEachName) {
    const auto ann = employee();
    const auto ben = employee({.first = "Ben", .last = "Baker"});
    const auto weekly = finished("2026-11-09", "2026-11-15", "2026-11-20", {{ann, 44}});
    std::string body = page(owner, "?week=2026-11-12");
    std::string mine = part_of(body, ann);
    EXPECT_TRUE(has(mine, paid_row(weekly, "", "11/09/2026 to 11/15/2026", "44.00"))) << mine;
    EXPECT_TRUE(has(mine, "data-total=\"worked\">0.00<")); // nothing typed on the Timesheet
    EXPECT_FALSE(has(mine, "Paid in all"));
    EXPECT_FALSE(has(part_of(body, ben), "Hours worked paid on"));
    EXPECT_FALSE(has(part_of(page(owner, "?week=2026-11-19"), ann), "Hours worked paid on"));

    // Biweekly: 44 hours in week 1 and 40 in week 2, each shown in its own week.
    set("pay_frequency='biweekly'");
    const auto two = finished("2026-11-16", "2026-11-29", "2026-12-04", {{ann, 44, 40}});
    mine = part_of(page(owner, "?week=2026-11-18"), ann);
    EXPECT_TRUE(has(mine, paid_row(two, ", week 1 of 2", "11/16/2026 to 11/22/2026", "44.00")))
        << mine;
    EXPECT_FALSE(has(mine, "week 2 of 2"));
    mine = part_of(page(owner, "?week=2026-11-25"), ann);
    EXPECT_TRUE(has(mine, paid_row(two, ", week 2 of 2", "11/23/2026 to 11/29/2026", "40.00")))
        << mine;
    EXPECT_FALSE(has(mine, "week 1 of 2"));
    // The weekly payroll before the switch still shows its week as it was typed.
    EXPECT_TRUE(has(part_of(page(owner, "?week=2026-11-12"), ann), "data-paid>44.00<"));
}

// Periods that don't follow the Timesheet's Monday weeks: each piece says its days, and a week
// that two pieces reach adds them up.
TEST_F(PaidWeek, PiecesReachingOutsideTheWeekSayTheirDaysAndAddUp) {
    const auto ann = employee();
    const auto first = finished("2026-11-08", "2026-11-14", "2026-11-20", {{ann, 36.5}});
    const auto second = finished("2026-11-15", "2026-11-21", "2026-11-27", {{ann, 41.25}});
    const std::string mine = part_of(page(owner, "?week=2026-11-12"), ann);
    EXPECT_TRUE(has(mine, paid_row(first, "",
                                   "11/08/2026 to 11/14/2026, which holds days outside this week",
                                   "36.50")))
        << mine;
    EXPECT_TRUE(has(mine, paid_row(second, "",
                                   "11/15/2026 to 11/21/2026, which holds days outside this week",
                                   "41.25")))
        << mine;
    // 36.50 + 41.25 = 77.75.
    EXPECT_TRUE(has(mine, "Paid in all</th><td colspan=\"7\">Hours worked the payrolls above paid "
                          "for this week</td><td class=\"num\" data-paid-total>77.75</td>"))
        << mine;
}

// Twice-a-month pay types its hours by workweek: November 1-15, 2026 is Sunday the 1st, then
// Monday to Sunday twice; the week of the 12th shows the third piece.
TEST_F(PaidWeek, TwiceAMonthPayShowsTheWorkweekOfItsPeriod) {
    set("pay_frequency='semimonthly'");
    const auto ann = employee();
    const auto run = payroll("2026-11-01", "2026-11-15", "2026-11-20", "draft");
    real.insert("INSERT INTO run_inputs (run_id, employee_id, week_hours) VALUES (?, ?, "
                "'[0, 40, 42.5]')",
                {run, ann});
    {
        auto c = db::connect(real.db_path);
        engine::compute_run(c, run);
        c.commit();
        engine::finalize_run(c, run, true);
    }
    const std::string mine = part_of(page(owner, "?week=2026-11-12"), ann);
    EXPECT_TRUE(has(mine, paid_row(run, ", week 3 of 3", "11/09/2026 to 11/15/2026", "42.50")))
        << mine;
    EXPECT_TRUE(has(part_of(page(owner, "?week=2026-11-05"), ann),
                    paid_row(run, ", week 2 of 3", "11/02/2026 to 11/08/2026", "40.00")));
}

// A payroll voided since pays nothing: its week is not covered and shows no hours paid.
TEST_F(PaidWeek, AVoidedPayrollShowsNothingPaid) {
    const auto ann = employee();
    const auto run = finished("2026-11-09", "2026-11-15", "2026-11-20", {{ann, 44}});
    EXPECT_TRUE(has(page(owner, "?week=2026-11-12"), "data-paid>44.00<"));
    {
        auto c = db::connect(real.db_path);
        engine::void_run(c, run);
    }
    const std::string body = page(owner, "?week=2026-11-12");
    EXPECT_FALSE(has(body, "Hours worked paid on"));
    EXPECT_FALSE(has(body, "This week was paid by"));
    EXPECT_TRUE(has(body, "No draft payroll covers this week yet"));
}

TEST_F(WeekPage, WithoutACompany) {
    real.insert("DELETE FROM companies");
    auto r = owner.get("/timesheet/");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/companies");
    EXPECT_EQ(real.flashes(owner), (Flashes{{"Create a company first.", "warning"}}));
    // A supervisor can't add one, so isn't sent round between pages.
    Browser sam = supervisor("sam", "");
    r = sam.get("/timesheet/");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "There is no company yet."));
    EXPECT_EQ(sam.post("/timesheet/fill-all").location(), "/timesheet/");
}

TEST_F(WeekPage, EverySignInButAnEmployeeOpensIt) {
    employee();
    for (const auto& [user, role, status] : {std::tuple{"pay", "payroll", 200},
                                             {"sup", "supervisor", 200},
                                             {"emp", "employee", 302}}) {
        real.insert("INSERT INTO app_users (username, role) VALUES (?, ?)",
                    {std::string(user), std::string(role)});
        EXPECT_EQ(real.as(user, role).get("/timesheet/").status, status) << role;
    }
}

} // namespace
