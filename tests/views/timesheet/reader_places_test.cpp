// The refusals and warnings of the time-off pages, the call-in calendar and the Timesheet, as a
// supervisor and the owner each read them after the same post: the owner's name the page to open,
// word for word; a supervisor's name no page or menu a supervisor can't open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "security/users.hpp"
#include "support/real_app.hpp"
#include "timekeeping/base/places.hpp"
#include "web/request.hpp"
#include "web/templates.hpp"

namespace tw::testing_views {
namespace {

// The pages and menus of the office that sentences name; none of them opens to a supervisor.
const std::vector<std::string> OFFICE_PLACES = {
    "Company Setup", "employee's page", "their page",  "Holiday rules",
    "Holiday list",  "Holidays >",      "Corrections", "correct that payroll",
    "Time clock",    "under Employees", "Employees >", "Pay ›"};

// Each value is quoted for a URL but the names are not, so a name must be plain letters, digits,
// hyphens or underscores. An empty value is still sent: tor_kind "floating" and tor_end "" give
// "tor_kind=floating&tor_end=". No & is put before the first field, because the string is still
// empty then.
std::string form_of(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

// Adds a supervisor to the signed-in owner of the base pages, with helpers that post as either one
// and gather what came back.
class ReaderPlaces : public TimesheetPages {
protected:
    Browser sam;
    // Googletest calls only this override, so the base SetUp has to be called by hand, and it
    // comes first because the sign-in below builds on the base.
    void SetUp() override {
        TimesheetPages::SetUp();
        sam = supervisor("sam", "");
    }
    // Puts a waiting request straight into the table, past the form and its refusals, so a case
    // can approve a request that the page itself might have turned away. Start and end are the
    // same day. The returned id goes into the path that decide builds.
    std::int64_t request(std::int64_t emp, const std::string& kind, const std::string& day,
                         double amount, const std::string& unit) {
        // The seven bound values fill the question marks in column order, with the day given
        // twice; the status and hours_typed are written in the SQL.
        return real.insert(
            "INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, end_date, "
            "amount, unit, status, hours_typed) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', 1)",
            {co, emp, kind, day, day, amount, unit});
    }
    // What one post shows: every flash, and the page drawn at once (a refusal beside its box).
    struct Shown {
        // Message texts only; the category that comes with each flash is dropped.
        std::vector<std::string> flashes;
        std::string page;
        // A flash has to equal the sentence in full, while on the page the sentence may stand
        // anywhere in the text.
        bool says(const std::string& sentence) const {
            for (const auto& f : flashes)
                if (f == sentence)
                    return true;
            // The page is HTML, so the sentence is escaped before it is looked for; an apostrophe
            // or a > in it would otherwise not match.
            return has(page, web::escape_html(sentence));
        }
    };
    // Posts once and gathers both ways a message can come back. The post goes first, since it is
    // what leaves the flashes to read.
    Shown shown(Browser& b, const std::string& path, const std::string& body) {
        auto r = b.post(path, body, {{"Accept", "text/html"}});
        Shown out;
        for (const auto& [message, category] : real.flashes(b))
            out.flashes.push_back(message);
        // Any other status, such as a redirect, leaves the page empty, and then only the flashes
        // can satisfy says().
        if (r.status == 200)
            out.page = main_of(r.body);
        return out;
    }
};

// Goes from the parts to the whole: the table of places and who may open them, then the sentence
// builders, the pages as they first open, and last the real posts made by both readers.
TEST_F(ReaderPlaces, ASupervisorIsToldOnlyOfPagesTheyOpenAndTheOwnersWordsStand) {
    // Every place the sentences name is one the owner and payroll open and a supervisor doesn't.
    for (const auto& [place, endpoint] : places::NAMED) {
        // Both checks are needed: a place payroll can't open would mislead the office, and one a
        // supervisor can open has no reason to be kept from them.
        EXPECT_TRUE(users::allowed("payroll", endpoint)) << place;
        EXPECT_FALSE(users::allowed("supervisor", endpoint)) << place;
    }
    // With no one signed in the office wording is used; an employee's sign-in counts as outside,
    // just as a supervisor's does.
    EXPECT_EQ(places::audience(std::nullopt), places::Audience::office);
    EXPECT_EQ(places::audience(users::SignedIn{"pat", "payroll"}), places::Audience::office);
    EXPECT_EQ(places::audience(users::SignedIn{"sam", "supervisor"}), places::Audience::outside);
    EXPECT_EQ(places::audience(users::SignedIn{"eve", "employee"}), places::Audience::outside);

    // Every sentence worded for a reader outside the office, whatever it is given, names none.
    using places::Audience;
    // This reason names the employee's page itself, so a builder that copied it unchanged into an
    // outside sentence would fail the loop below.
    const std::string how = "no hours: set the Weekly schedule on the employee's page";
    // Seventeen sentences against twelve places make 204 checks. personal_days_whole is there
    // twice because its flag can choose a different sentence. A new builder with an outside
    // wording has to be added to this list by hand to be covered.
    for (const std::string& words : std::vector<std::string>{
             places::untracked_vacation(Audience::outside, "Ann", "approve"),
             places::untracked_vacation_warning(Audience::outside),
             places::no_negative_vacation(Audience::outside),
             places::deny_or_allow_negative(Audience::outside),
             places::paid_already_fix(Audience::outside),
             places::no_hours_why(Audience::outside, how),
             places::day_kind_unpaid(Audience::outside, "Personal day", how, "Ann"),
             places::no_personal_days(Audience::outside, "Ann"),
             places::personal_days_whole(Audience::outside, true),
             places::personal_days_whole(Audience::outside, false),
             places::personal_time_unsplit(Audience::outside, "Ann", how),
             places::weeks_without_schedule(Audience::outside, "Ann"),
             places::birthday_off(Audience::outside),
             places::birthday_each_payroll(Audience::outside),
             places::birthday_missing(Audience::outside), places::fix_a_paycheck(Audience::outside),
             places::kept_by_clock_file(Audience::outside, "Ann Able", 12, "03/20/2026")})
        for (const auto& place : OFFICE_PLACES)
            EXPECT_FALSE(has(words, place)) << place << " in: " << words;

    // Nor do the pages a supervisor opens, their help tips among them.
    for (const char* path : {"/timesheet/", "/timeoff/", "/timeoff/callin"}) {
        // Read before any case has posted, so this is the standing text of the pages and not an
        // answer to a form.
        const auto r = sam.get(path);
        // Stops the test here, because an error page names none of the places and would pass the
        // checks below for the wrong reason.
        ASSERT_EQ(r.status, 200) << path;
        // Places are escaped for the page as in says(): "Holidays >" stands in the HTML as
        // "Holidays &gt;".
        for (const auto& place : OFFICE_PLACES)
            EXPECT_FALSE(has(main_of(r.body), web::escape_html(place))) << place << " on " << path;
    }

    // One post and the two sentences it must bring, one for each reader.
    struct Case {
        std::string what;
        // A function and not a ready pair, so that the employees, payrolls and settings of a case
        // are made when its turn comes and not while the table is built.
        std::function<std::pair<std::string, std::string>()> post; // set up; answers path, form
        std::string office;                                        // the owner's, as it was
        std::string outside;                                       // a supervisor's
    };
    // Someone with no usual hours, since both the hours and the days of the week are 0. Una is
    // made from it as it stands; Hal and Ivy are made from copies with another first name.
    NewEmployee unscheduled{.first = "Una", .last = "Set"};
    unscheduled.hours_week = 0;
    unscheduled.days_week = 0;
    // Builds a post of the time-off request form. The end date is sent empty, and more holds
    // fields that only some cases need, such as tor_float_unit.
    const auto tor = [](std::int64_t emp, const std::string& kind, const std::string& day,
                        const std::string& amount,
                        std::vector<std::pair<std::string, std::string>> more = {}) {
        std::vector<std::pair<std::string, std::string>> f = {{"tor_employee", std::to_string(emp)},
                                                              {"tor_kind", kind},
                                                              {"tor_start", day},
                                                              {"tor_end", ""},
                                                              {"tor_amount", amount}};
        f.insert(f.end(), more.begin(), more.end());
        return std::make_pair(std::string("/timeoff/"), form_of(f));
    };
    // The date is part of the field's name, so 2030-03-12 is sent as day_2030-03-12=8. Every
    // call-in here is for 8 hours of one day.
    const auto callin = [](std::int64_t emp, const std::string& kind, const std::string& day) {
        return std::make_pair(
            std::string("/timeoff/callin"),
            form_of(
                {{"ci_employee", std::to_string(emp)}, {"ci_kind", kind}, {"day_" + day, "8"}}));
    };
    // Approves the request with this id; the refusals looked for are the ones that come at
    // approval.
    const auto decide = [](std::int64_t rid) {
        return std::make_pair("/timeoff/" + std::to_string(rid) + "/decide",
                              form_of({{"action", "approve"}}));
    };
    // Shared by the request and the call-in of a paid day, which differ only in the words before
    // it.
    const std::string paid_fix_office =
        "Record a leave adjustment on the employee's page, or correct that payroll.";
    const std::string paid_fix_outside =
        "Ask whoever runs payroll to record a leave adjustment or put that payroll right.";
    // Stops in the middle of the sentence; each case adds what can't be done with the day.
    // November 4, 2026 is the Wednesday of the payroll week that starts on Monday, November 2.
    const std::string paid_day = "Wed 11/4 is already paid in a finalized payroll, so it ";
    // All cases share one database and nothing is put back between them, so a setting made by one
    // still holds for the next. Each case therefore sets what it depends on, and Ann's comes
    // first, before any case sets float_days to 3. Take care when moving or adding one.
    const std::vector<Case> cases = {
        {"a personal day of someone who gets none",
         [&] { return tor(employee({.first = "Ann"}), "floating", "2030-03-04", ""); },
         "Ann gets no personal days. Set the number of personal days a year under Holidays > "
         "Holiday rules > Personal days, or on the employee's page.",
         "Ann gets no personal days. Ask whoever runs payroll to set the number of personal days "
         "a year."},
        {"a personal day in hours where they are taken in days",
         [&] {
             set("float_days = 3, float_by_hour = 0");
             // With 3 personal days a year Bea has days to take, so the only thing wrong with the
             // request is that it asks for hours.
             return tor(employee({.first = "Bea"}), "floating", "2030-03-04", "4",
                        {{"tor_float_unit", "hours"}});
         },
         "Personal days are taken in whole or half days here. To allow hours, tick 'Personal time "
         "can be taken by the hour' (Holidays > Holiday rules > Personal days).",
         "Personal days are taken in whole or half days here: this company doesn't take personal "
         "time by the hour (a company setting)."},
        {"personal time in hours of someone with no usual hours",
         [&] {
             set("float_days = 3, float_by_hour = 1");
             // Hours are allowed this time, so the request gets as far as turning 4 hours into
             // part of a day, which can't be done when the usual hours are 0.
             return tor(employee(unscheduled), "floating", "2030-03-04", "4",
                        {{"tor_float_unit", "hours"}});
         },
         "Personal time for Una can't be turned into part of a day: no hours: set the Weekly "
         "schedule on the employee's page. Set the usual hours on the employee's page.",
         "Personal time for Una can't be turned into part of a day: no usual hours are set. Ask "
         "whoever runs payroll to set Una's usual hours."},
        {"the birthday holiday turned off",
         [&] {
             set("float_birthday = 0");
             // Cy is made just like Di in the next case, who is refused for having no birthday, so
             // this also shows that the setting is looked at before the birthday.
             return tor(employee({.first = "Cy"}), "birthday", "2030-03-04", "1");
         },
         "The birthday holiday is turned off (Holidays > Holiday list > Birthday holiday).",
         "The birthday holiday is turned off (a company setting)."},
        {"the birthday holiday of someone with no birthday",
         [&] {
             set("float_birthday = 1");
             // The setting has to be turned on again, because the case before left it off.
             return tor(employee({.first = "Di"}), "birthday", "2030-03-04", "1");
         },
         "Add the employee's birthday on their page first.",
         "Ask whoever runs payroll to add the employee's birthday first."},
        {"a request of a day a finished payroll paid",
         [&] {
             // The employee comes first because the payroll is made for a list of employee ids,
             // and the day asked for must lie inside its period. Even unpaid time is refused on a
             // day that is already paid.
             const auto emp = employee({.first = "Ed"});
             payroll("2026-11-02", "2026-11-08", "2026-11-13", "final", {emp});
             return tor(emp, "unpaid", "2026-11-04", "8");
         },
         paid_day + "can't be requested. " + paid_fix_office,
         paid_day + "can't be requested. " + paid_fix_outside},
        {"vacation that isn't tracked, warned when saved",
         [&] { return tor(employee({.first = "Flo"}), "vacation", "2030-03-04", "8"); },
         "Vacation isn't tracked for this employee (the Vacation part of their page, or Company "
         "Setup > Vacation and new-employee W-4 defaults), so there is no balance to check.",
         "Vacation isn't tracked for this employee (whoever runs payroll sets it), so there is no "
         "balance to check."},
        {"approving vacation that isn't tracked",
         [&] {
             set("vac_allow_negative = 0");
             // The inner call saves the request and its id is what gets approved. Vacation is left
             // untracked, as the fixture makes an employee.
             return decide(
                 request(employee({.first = "Gus"}), "vacation", "2030-03-05", 8, "hours"));
         },
         "Gus's vacation isn't tracked (Vacation on the employee's page), and this company "
         "doesn't allow a negative vacation balance (Company Setup), so no payroll could pay it. "
         "Choose how Gus earns vacation, or turn on 'Allow negative vacation balance', then "
         "approve.",
         "Gus's vacation isn't tracked, and this company doesn't allow a negative vacation balance "
         "(a company setting), so no payroll could pay it. Ask whoever runs payroll to choose how "
         "Gus earns vacation or to allow a negative vacation balance, then approve."},
        {"approving vacation over a balance that may not go below nothing",
         [&] {
             set("vac_allow_negative = 0");
             // Choosing a way to earn vacation makes it tracked, so the refusal is about the
             // balance and not the one Gus gets. The 8 hours being approved are not counted
             // against themselves: the sentence says 0 hours are approved or waiting although this
             // request is still pending.
             const auto emp = employee({.first = "Mo"});
             real.insert("UPDATE employees SET vac_method = 'per_hour' WHERE id = ?", {emp});
             return decide(request(emp, "vacation", "2030-03-05", 8, "hours"));
         },
         "No vacation is left for Mo (0 hours balance, 0 hours already approved or waiting), and "
         "this company doesn't allow a negative vacation balance (Company Setup). Deny it, or "
         "turn on 'Allow negative vacation balance'.",
         "No vacation is left for Mo (0 hours balance, 0 hours already approved or waiting), and "
         "this company doesn't allow a negative vacation balance (a company setting). Deny it, or "
         "ask whoever runs payroll to allow a negative vacation balance."},
        {"a call-in of vacation over a balance that may not go below nothing",
         [&] {
             set("vac_allow_negative = 0");
             // Tracked like Mo's, with nothing earned yet, so 8 hours are asked of a balance of 0.
             const auto emp = employee({.first = "Nan"});
             real.insert("UPDATE employees SET vac_method = 'per_hour' WHERE id = ?", {emp});
             return callin(emp, "vacation", "2030-03-12");
         },
         "Only 0 hours of vacation is left for Nan, and this company doesn't allow a negative "
         "vacation balance (Company Setup). Pick fewer days or hours, or record the rest as an "
         "unpaid absence.",
         "Only 0 hours of vacation is left for Nan, and this company doesn't allow a negative "
         "vacation balance (a company setting). Pick fewer days or hours, or record the rest as "
         "an unpaid absence."},
        {"approving a personal day of someone with no usual hours",
         [&] {
             set("float_days = 3");
             // A copy, so that the shared unscheduled keeps the name Una.
             NewEmployee e = unscheduled;
             e.first = "Hal";
             // Asked for in days, so no hours have to be turned into part of a day; what fails is
             // finding how many hours one day would pay.
             return decide(request(employee(e), "floating", "2030-03-06", 1, "days"));
         },
         "Personal day can't be paid: no hours: set the Weekly schedule on the employee's page. "
         "Set it on the employee's page, then approve.",
         "Personal day can't be paid: no usual hours are set for Hal on that day. Ask whoever "
         "runs payroll to set them, then approve."},
        {"a call-in of vacation kept in weeks with no weekly schedule",
         [&] {
             set("vac_allow_negative = 1");
             // Negative balances were allowed just above so that an empty balance can't be the
             // reason. With 0 scheduled hours there is nothing to measure 8 hours against; in a
             // 40-hour week they would be 0.2 of a week.
             NewEmployee e = unscheduled;
             e.first = "Ivy";
             const auto emp = employee(e);
             real.insert("UPDATE employees SET vac_method = 'weeks_avg' WHERE id = ?", {emp});
             return callin(emp, "vacation", "2030-03-11");
         },
         "Ivy's vacation is kept in weeks, but no weekly schedule is set, so a day can't be "
         "turned into part of a week. Set Scheduled hours per week on the employee's page.",
         "Ivy's vacation is kept in weeks, but no weekly schedule is set, so a day can't be "
         "turned into part of a week. Ask whoever runs payroll to set Ivy's scheduled hours per "
         "week."},
        {"a call-in of vacation that isn't tracked",
         [&] {
             set("vac_allow_negative = 0");
             // The setting goes back to 0 after Ivy's case set it to 1. The sentence is the one
             // Gus gets, but it ends with recording the day and not with approving it.
             return callin(employee({.first = "Jo"}), "vacation", "2030-03-11");
         },
         "Jo's vacation isn't tracked (Vacation on the employee's page), and this company doesn't "
         "allow a negative vacation balance (Company Setup), so no payroll could pay it. Choose "
         "how Jo earns vacation, or turn on 'Allow negative vacation balance', then record it.",
         "Jo's vacation isn't tracked, and this company doesn't allow a negative vacation balance "
         "(a company setting), so no payroll could pay it. Ask whoever runs payroll to choose how "
         "Jo earns vacation or to allow a negative vacation balance, then record it."},
        {"a call-in of a day a finished payroll paid",
         [&] {
             // Same week and dates as Ed's payroll, but made for Kit alone, so this case doesn't
             // lean on the earlier one.
             const auto emp = employee({.first = "Kit"});
             payroll("2026-11-02", "2026-11-08", "2026-11-13", "final", {emp});
             return callin(emp, "sick", "2026-11-04");
         },
         paid_day + "can't be recorded as a call-in. " + paid_fix_office,
         paid_day + "can't be recorded as a call-in. " + paid_fix_outside},
        {"the Timesheet's hours of a day a finished payroll paid",
         [&] {
             // The box function gives the name of the input, so the body is joined by hand: 6
             // worked hours on November 4, on the sheet of the week of November 2.
             const auto emp = employee({.first = "Lu", .last = "Ng"});
             payroll("2026-11-02", "2026-11-08", "2026-11-13", "final", {emp});
             return std::make_pair(std::string("/timesheet/save"),
                                   box("worked", emp, "2026-11-04") + "=6&week=2026-11-02");
         },
         "Use the Corrections page to fix a paycheck.",
         "Ask whoever runs the payroll to fix the paycheck."},
    };
    for (const Case& c : cases) {
        // All cases fail on the same few lines, so the name of the case is added to each failure.
        SCOPED_TRACE(c.what);
        // Called once for each case, so both readers send the same path and body about the same
        // employee. A second call would make another employee.
        const auto [path, body] = c.post();
        // The owner posts first and the supervisor repeats it. A refusal leaves the request
        // pending, so it can be refused again; where the post is saved, as with Flo, the second
        // one must still draw its warning.
        const Shown owner_saw = shown(owner, path, body);
        const Shown sam_saw = shown(sam, path, body);
        // The owner's words as they were; the Timesheet's sentence ends a longer one.
        const auto ends_a_flash = [](const Shown& s, const std::string& words) {
            // Looks for the words at the end of a flash, since a longer message may come before
            // them; failing that, the whole sentence may be a flash or stand on the page.
            for (const auto& f : s.flashes)
                if (f.size() >= words.size() && f.ends_with(words))
                    return true;
            return s.says(words);
        };
        EXPECT_TRUE(ends_a_flash(owner_saw, c.office))
            << ::testing::PrintToString(owner_saw.flashes) << owner_saw.page.substr(0, 3000);
        EXPECT_TRUE(ends_a_flash(sam_saw, c.outside))
            << ::testing::PrintToString(sam_saw.flashes) << sam_saw.page.substr(0, 3000);
        // Catches an answer that shows both wordings, which the check above would let through.
        EXPECT_FALSE(ends_a_flash(sam_saw, c.office));
        // Nothing the supervisor was shown names a place they can't open.
        for (const auto& place : OFFICE_PLACES) {
            // Tests the expected sentence too, so a case whose outside wording names an office
            // place fails even when the application says the same.
            EXPECT_FALSE(has(c.outside, place)) << place;
            for (const auto& f : sam_saw.flashes)
                EXPECT_FALSE(has(f, place)) << place << " in: " << f;
            // The flashes above are compared as plain text, while the page needs the escaped form.
            EXPECT_FALSE(has(sam_saw.page, web::escape_html(place))) << place;
        }
    }
}

} // namespace
} // namespace tw::testing_views
