// The Holidays page through the real application: the year it shows, each holiday's row with its
// anchor and days, the collisions ahead and the one-year date changes, and the two forms that
// decide a collision and set one year's date, with where each goes back to.
#include <chrono>

#include "core/dates.hpp"
#include "fixture.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Sets up holidays for the company `co`, acts on the pages as a signed-in browser, and compares
// exact pieces of HTML, flash messages, redirect addresses and stored rows. A test prepares its
// state with choose(), own_day() or plain SQL, then reads with page() or sends a form with post(),
// and looks at the tables through rows(). The table-driven tests run their cases in one database,
// so in the decision and date tables a case can depend on what earlier ones stored. A refused form
// is judged by the rows it leaves alone as well as by its message.
class HolidayYearPage : public HolidayPages {};

// A year that is not a plain number from 2000 to 2100 is no error: the page falls back to the
// current year. Blanks before the number are dropped, so "?year=%202031" shows 2031, while a real
// plus sign, sent as %2B, makes the value unusable. The twenty-digit case is larger than a 64-bit
// integer holds and must fall back too.
TEST_F(HolidayYearPage, TheYearShownIsHeldFrom2000To2100) {
    const std::string now = this_year();
    struct Case {
        const char* query;
        std::string shown;
    } cases[] = {{"", now},
                 {"?year=2031", "2031"},
                 {"?year=1999", now},
                 {"?year=2101", now},
                 {"?year=abc", now},
                 {"?year=0", now},
                 {"?year=-5", now},
                 {"?year=+2031", "2031"}, // a "+" of a query is a blank
                 {"?year=%2B2031", now},
                 {"?year=%202031", "2031"},
                 {"?year=99999999999999999999", now}};
    // The whole heading is compared, closing tag included, so a longer text that merely begins
    // with the right year does not pass.
    for (const auto& c : cases)
        EXPECT_TRUE(has(page(std::string("/holidays/") + c.query),
                        "<h1 id=\"hol-title\">Holidays " + c.shown + "</h1>"))
            << c.query;
}

// The holiday pay calculator has no place in the menu: the year's page leads to it.
TEST_F(HolidayYearPage, TheYearLeadsToTheHolidayPayCalculator) {
    EXPECT_TRUE(
        has(page("/holidays/"), "href=\"/holidays/calculator\">holiday pay calculator</a>"));
}

// A row's anchor is built from the holiday's key and its actual date, not its day off:
// Independence Day 2026 keeps 2026-07-04 although the day off is Friday 07-03. The colon of an own
// day's key becomes a dash, so "custom:12" gives "hol-custom-12-2026-06-01".
TEST_F(HolidayYearPage, EachHolidayRowCarriesItsAnchorAndItsDays) {
    choose("independence");                       // Sat 2026-07-04, off Fri 07-03
    choose("labor", false, 1.5);                  // listed through its premium day only
    choose("christmas", true, 1.0, "no_day_off"); // paid, but no day off: not listed
    choose("memorial", false, 1.0, "none_none");  // stored, neither paid nor a premium
    own_day("Plant Day", "2026-06-01", true, 12);
    const std::string body = page("/holidays/?year=2026");
    EXPECT_TRUE(has(body, "<tr id=\"hol-independence-2026-07-04\">"));
    EXPECT_TRUE(has(body, "Sat 07/04/2026"));
    EXPECT_TRUE(has(body, "Fri 07/03/2026"));
    EXPECT_TRUE(has(body, "<tr id=\"hol-custom-12-2026-06-01\">"));
    EXPECT_TRUE(has(body, "<tr id=\"hol-labor-2026-09-07\">"));
    EXPECT_TRUE(has(body, "1.5x if worked"));
    // The anchor is searched without a date, so a row for these holidays on whatever day would
    // fail the test.
    EXPECT_FALSE(has(body, "hol-christmas-"));
    EXPECT_FALSE(has(body, "hol-memorial-"));
    // The date-change form offers the chosen holidays, library ones first, in their order.
    const auto ind = body.find("<option value=\"independence\">Independence Day</option>");
    const auto lab = body.find("<option value=\"labor\">Labor Day</option>");
    const auto own = body.find("<option value=\"custom:12\">Plant Day</option>");
    // A missing option gives npos, the largest possible position, which would satisfy the "less
    // than" checks below as their right-hand side. All three must be found before their order
    // means anything.
    ASSERT_NE(ind, std::string::npos);
    ASSERT_NE(lab, std::string::npos);
    ASSERT_NE(own, std::string::npos);
    EXPECT_LT(ind, lab);
    EXPECT_LT(lab, own);
    EXPECT_TRUE(has(body, "<option value=\"christmas\">")) << "chosen, though it has no row";
    // Being stored is not enough to be offered: a holiday that is neither paid nor has a premium
    // counts as not chosen, unlike Christmas above, which is paid.
    EXPECT_FALSE(has(body, "<option value=\"memorial\">"));
}

// Neither holiday is chosen or added here, so their names can come only from the library or the
// saved key. The list is not limited to the year shown: the 2026 change must appear on the page
// for 2027.
TEST_F(HolidayYearPage, SavedChangesAreNamedEvenForHolidaysNoLongerChosen) {
    real.insert("INSERT INTO holiday_overrides (company_id, hkey, year, odate, skip, note) VALUES "
                "(?, 'diwali', 2027, '2027-10-29', 0, 'From the temple'), "
                "(?, 'custom:77', 2026, '', 1, '')",
                {co, co});
    const std::string body = page("/holidays/?year=2027");
    const auto later = body.find("<th scope=\"row\">Diwali</th>");
    const auto earlier = body.find("<th scope=\"row\">custom:77</th>");
    ASSERT_NE(later, std::string::npos) << "a library holiday keeps its name unchosen";
    ASSERT_NE(earlier, std::string::npos) << "a removed own day has only its key";
    // The 2027 change was inserted first, so a list in the order of saving would fail here.
    EXPECT_LT(earlier, later) << "changes go by year";
    EXPECT_TRUE(has(body, "Fri 10/29/2027"));
    EXPECT_TRUE(has(body, "From the temple"));
    EXPECT_TRUE(has(body, "Skipped this year"));
}

// The collisions ahead run from today through 549 days later.
TEST_F(HolidayYearPage, CollisionsAheadAreListedWithinEighteenMonths) {
    const auto today = dates::local_today();
    // The last day that still counts and the first that does not: the two dates are one day apart,
    // so a limit moved by a single day in either direction fails one of the checks below.
    const std::string in = dates::iso(today + std::chrono::days(549));
    const std::string out = dates::iso(today + std::chrono::days(550));
    // Each pair of own days lands on one date; the weekend rule leaves weekend days where they
    // are, so the collision is on that very date.
    real.insert("UPDATE companies SET hol_weekend='none_none' WHERE id=?", {co});
    // A collision needs two holidays on one date, hence a pair for each side of the limit.
    own_day("Edge One", in);
    own_day("Edge Two", in);
    own_day("Far One", out);
    own_day("Far Two", out);
    const std::string body = page("/holidays/");
    // Own days may be named higher up on the page as well, so the search starts at the collisions
    // section. Should the section be missing, find() answers npos and substr() throws, which fails
    // the test instead of letting the "Far Two" check pass on nothing.
    const auto section = body.substr(body.find("id=\"collisions\""));
    EXPECT_TRUE(has(section, ">Edge Two</a>")) << in;
    EXPECT_FALSE(has(section, ">Far Two</a>")) << out;
    // The form carries the date in ISO form, the same form the decision is stored and looked up
    // under in the next test.
    EXPECT_TRUE(has(section, "name=\"actual\" value=\"" + in + "\""));
}

// The cases build on each other and must stay in this order. "next" stores a row, the two refused
// values must leave that "next" in place, "both" replaces it without adding a second row, and
// "ask" takes the row away, which returns the collision to undecided.
TEST_F(HolidayYearPage, DecidingACollision) {
    const std::string saved_sql =
        "SELECT decision FROM holiday_decisions WHERE company_id=? AND hkey='christmas_eve' AND "
        "actual='2027-12-24'";
    struct Case {
        std::string decision;
        std::string flash, category;
        std::optional<std::string> stored; // nothing: no row
    } cases[] = {
        {"next", "Saved. Draft payrolls with that date were updated.", "success", "next"},
        {"later", "Pick what to do with the holiday.", "error", "next"},
        {"", "Pick what to do with the holiday.", "error", "next"},
        {"both", "Saved. Draft payrolls with that date were updated.", "success", "both"},
        {"ask", "Saved. Draft payrolls with that date were updated.", "success", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = post(
            owner, "/holidays/decide",
            form({{"hkey", "christmas_eve"}, {"actual", "2027-12-24"}, {"decision", c.decision}}));
        EXPECT_EQ(r.status, 302) << c.decision;
        // With no "back" field in the form, the answer goes to the Holidays page, for refused
        // decisions as well as saved ones.
        EXPECT_EQ(r.location, "/holidays/") << c.decision;
        EXPECT_EQ(r.flashes, (Flashes{{c.flash, c.category}})) << c.decision;
        const auto row = rows(saved_sql, {co});
        if (c.stored) {
            // The size is asserted first because row[0] of an empty result must not be read. It
            // also shows that a new decision overwrites the old one for the same company, key and
            // date.
            ASSERT_EQ(row.size(), 1u) << c.decision;
            EXPECT_EQ(row[0].text("decision"), *c.stored) << c.decision;
        } else {
            EXPECT_TRUE(row.empty()) << c.decision;
        }
    }
}

// An accepted address starts with exactly one slash and keeps its query and anchor. Two slashes
// would name another host, and browsers read a backslash as a slash. Blanks, tabs and line ends
// are refused as well, since a line end would cut the Location header in two. Whatever is refused
// or empty becomes "/holidays/".
TEST_F(HolidayYearPage, ADecisionGoesBackOnlyToALocalAddress) {
    struct Case {
        std::string back, location;
    } cases[] = {
        {"/", "/"},
        {"/holidays/?year=2027#collisions", "/holidays/?year=2027#collisions"},
        {"/payroll/4", "/payroll/4"},
        {"//evil.example/", "/holidays/"},
        {"https://evil.example/holidays/", "/holidays/"},
        {"/a\\b", "/holidays/"},
        {"/a b", "/holidays/"},
        {"/a\tb", "/holidays/"},
        {"/a\r\nSet-Cookie: x=1", "/holidays/"},
        {"", "/holidays/"},
    };
    // The decision itself is valid in each case, so only the "back" value can change where the
    // answer leads.
    for (const auto& c : cases) {
        const auto r = post(owner, "/holidays/decide",
                            form({{"hkey", "christmas_eve"},
                                  {"actual", "2027-12-24"},
                                  {"decision", "prev"},
                                  {"back", c.back}}));
        EXPECT_EQ(r.location, c.location) << c.back;
    }
}

// The redirect shows how far the form was understood. With an unusable year it goes to
// "/holidays/#date-changes", as there is no year to show; with a good year but another mistake it
// keeps the year and the anchor; a saved date drops the anchor. A library holiday need not be
// chosen, as Easter shows, but an own day must exist and be chosen: 41 is accepted, the unpaid 40
// and the unknown 99 are not.
TEST_F(HolidayYearPage, OneYearsDateIsCheckedBeforeItIsSaved) {
    choose("christmas");
    own_day("Unpaid Day", "2027-05-05", false, 40);
    own_day("Plant Day", "2027-06-01", true, 41);
    const std::string pick_year = "Type a year from 2000 to 2100.",
                      pick_holiday = "Pick the holiday.";
    // Dates are stored in ISO form however they were typed: "12/27/2027" becomes 2027-12-27, and
    // blanks around a date are dropped. The date may fall in a neighbouring year, so 2026-12-31 is
    // saved for 2027 while 2029-01-02, two years on, is refused.
    struct Case {
        std::string year, key, date;
        std::string flash, category, location;
        std::string stored_key; // the row looked for after the post; empty: no check
        std::string stored_date;
    } cases[] = {
        {"", "christmas", "2027-12-27", pick_year, "error", "/holidays/#date-changes", "", ""},
        {"abc", "christmas", "2027-12-27", pick_year, "error", "/holidays/#date-changes", "", ""},
        {"2027\r\nSet-Cookie: x=1", "christmas", "", pick_year, "error", "/holidays/#date-changes",
         "", ""},
        {"1999", "christmas", "1999-12-27", pick_year, "error", "/holidays/#date-changes", "", ""},
        {"2101", "christmas", "2101-12-27", pick_year, "error", "/holidays/#date-changes", "", ""},
        {"+2027", "christmas", "2027-12-27", pick_year, "error", "/holidays/#date-changes", "", ""},
        {" 2027", "christmas", "2027-12-27", "Date saved for 2027.", "success",
         "/holidays/?year=2027", "christmas", "2027-12-27"},
        {"2027", "", "2027-12-27", pick_holiday, "error", "/holidays/?year=2027#date-changes", "",
         ""},
        {"2027", "custom:99", "2027-12-27", pick_holiday, "error",
         "/holidays/?year=2027#date-changes", "", ""},
        {"2027", "custom:40", "2027-05-06", pick_holiday, "error",
         "/holidays/?year=2027#date-changes", "", ""},
        {"2027", "christmas", "2027-3-10",
         "Real date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.",
         "error", "/holidays/?year=2027#date-changes", "", ""},
        {"2027", "christmas", "20271227",
         "Real date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.",
         "error", "/holidays/?year=2027#date-changes", "", ""},
        {"2027", "christmas", "12/27/2027", "Date saved for 2027.", "success",
         "/holidays/?year=2027", "christmas", "2027-12-27"},
        {"2027", "christmas", "2029-01-02", "The date should be in or next to 2027.", "error",
         "/holidays/?year=2027#date-changes", "", ""},
        {"2027", "christmas", " 2027-03-10 ", "Date saved for 2027.", "success",
         "/holidays/?year=2027", "christmas", "2027-03-10"},
        {"2027", "christmas", "2026-12-31", "Date saved for 2027.", "success",
         "/holidays/?year=2027", "christmas", "2026-12-31"},
        {"2100", "christmas", "2100-12-24", "Date saved for 2100.", "success",
         "/holidays/?year=2100", "christmas", "2100-12-24"},
        {"2027", "easter", "2027-03-29", "Date saved for 2027.", "success", "/holidays/?year=2027",
         "easter", "2027-03-29"},
        {"2027", "custom:41", "2027-06-02", "Date saved for 2027.", "success",
         "/holidays/?year=2027", "custom:41", "2027-06-02"},
    };
    for (const auto& c : cases) {
        const auto r = post(owner, "/holidays/override",
                            form({{"ov_year", c.year}, {"ov_key", c.key}, {"ov_date", c.date}}));
        const std::string what = c.year + " " + c.key + " " + c.date;
        EXPECT_EQ(r.status, 302) << what;
        EXPECT_EQ(r.location, c.location) << what;
        EXPECT_EQ(r.flashes, (Flashes{{c.flash, c.category}})) << what;
        if (!c.stored_key.empty()) {
            // std::stoi skips the leading blank of " 2027" but throws on "" and "abc", so it may
            // run only for cases with a stored key, whose years are all numbers.
            const auto row = rows("SELECT odate FROM holiday_overrides WHERE company_id=? AND "
                                  "hkey=? AND year=?",
                                  {co, c.stored_key, std::int64_t(std::stoi(c.year))});
            ASSERT_EQ(row.size(), 1u) << what;
            EXPECT_EQ(row[0].text("odate"), c.stored_date) << what;
        }
    }
    // Seven cases save, yet four rows remain, because a later date for the same holiday and year
    // replaces the earlier one: Christmas 2027 (saved four times), Christmas 2100, Easter 2027 and
    // own day 41 in 2027.
    EXPECT_EQ(rows("SELECT * FROM holiday_overrides WHERE company_id=?", {co}).size(), 4u)
        << "no refused form wrote a row";
}

// One change goes through its whole life: saved as a skip without a date, then removed by a form
// that has neither. A note longer than 200 characters is cut to 200 and the form still succeeds.
TEST_F(HolidayYearPage, SkippingClearingAndTheNote) {
    choose("christmas");
    // Queries afresh at each call, so the same helper shows the table before and after the second
    // form.
    auto stored = [&] {
        return rows("SELECT odate, skip, note FROM holiday_overrides WHERE company_id=? AND "
                    "hkey='christmas' AND year=2027",
                    {co});
    };
    auto r = post(owner, "/holidays/override",
                  form({{"ov_year", "2027"},
                        {"ov_key", "christmas"},
                        {"ov_skip", "1"},
                        {"ov_note", std::string(250, 'n')}}));
    EXPECT_EQ(r.flashes, (Flashes{{"Date saved for 2027.", "success"}}));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].integer("skip"), 1);
    // A skip is stored with an empty date, not with the holiday's usual one.
    EXPECT_EQ(stored()[0].text("odate"), "");
    EXPECT_EQ(stored()[0].text("note"), std::string(200, 'n'));
    EXPECT_FALSE(has(page("/holidays/?year=2027"), "hol-christmas-2027"))
        << "a skipped year has no row";

    r = post(owner, "/holidays/override",
             form({{"ov_year", "2027"}, {"ov_key", "christmas"}, {"ov_skip", ""}}));
    EXPECT_EQ(r.flashes, (Flashes{{"Date saved for 2027.", "success"}}))
        << "an empty skip is unticked, and no date with no skip clears the change";
    EXPECT_TRUE(stored().empty());
    // With the change gone the holiday returns on its usual date. Christmas 2027 is a Saturday,
    // and the anchor names that day itself.
    EXPECT_TRUE(has(page("/holidays/?year=2027"), "hol-christmas-2027-12-25"));
}

// Saving the change and reworking the drafts are separate steps: a failure in the second becomes a
// warning for each draft and does not undo the first. The unknown time zone is what makes the
// rework fail, and the pay period from 2027-12-20 to 2028-01-02 contains the holiday that changes.
TEST_F(HolidayYearPage, ADraftThatCanNotBeReworkedIsNamedAfterTheSave) {
    choose("christmas");
    real.insert("UPDATE companies SET tz_name='Mars/Olympus' WHERE id=?", {co});
    auto payroll = [&](const char* status) {
        return real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                           "pay_date, status, run_type) VALUES (?, '2027-12-20', '2028-01-02', "
                           "'2028-01-07', ?, 'regular')",
                           {co, std::string(status)});
    };
    const auto first = payroll("draft");
    // A finished payroll between the two drafts. The exact list of messages below has no line for
    // it, so it shows that only drafts are reworked.
    payroll("final");
    const auto second = payroll("draft");
    const std::string why = ": The time zone 'Mars/Olympus' (Company Setup > Time zone) is not "
                            "known on this computer. Use a US name like America/Detroit or "
                            "America/Chicago.";
    const auto r = post(owner, "/holidays/override",
                        form({{"ov_year", "2027"}, {"ov_key", "christmas"}, {"ov_skip", "1"}}));
    // The whole list is compared, so the order counts too: the save first, then the drafts in the
    // order they were created.
    EXPECT_EQ(r.flashes,
              (Flashes{{"Date saved for 2027.", "success"},
                       {"Draft payroll #" + std::to_string(first) + " could not be updated" + why,
                        "warning"},
                       {"Draft payroll #" + std::to_string(second) + " could not be updated" + why,
                        "warning"}}));
    EXPECT_EQ(rows("SELECT * FROM holiday_overrides WHERE company_id=?", {co}).size(), 1u)
        << "the change stands";
}

// The milder of the two failures: the draft takes the changed holiday, but its pay can't be
// calculated without tax tables. The wording must differ from "could not be updated" because here
// the draft did change.
TEST_F(HolidayYearPage, ADraftReworkedButNotFiguredAgainSaysSo) {
    choose("christmas");
    real.insert("DELETE FROM tax_tables");
    const auto id = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type) VALUES (?, '2027-12-20', '2028-01-02', '2028-01-07', 'draft', 'regular')",
        {co});
    const auto r = post(owner, "/holidays/override",
                        form({{"ov_year", "2027"}, {"ov_key", "christmas"}, {"ov_skip", "1"}}));
    EXPECT_EQ(r.flashes, (Flashes{{"Date saved for 2027.", "success"},
                                  {"Draft payroll #" + std::to_string(id) +
                                       " was updated but not figured again: No tax tables "
                                       "installed. Go to Tax Tables and import one.",
                                   "warning"}}));
}

TEST_F(HolidayYearPage, EveryFieldOfBothPagesHasItsWrittenHelp) {
    choose("christmas");
    // Christmas 2027 is a Saturday, so a day off moved to Friday lands on Christmas Eve, 12-24.
    // Choosing both gives the page a collision to draw, and with it the decision form's fields.
    choose("christmas_eve");
    own_day("Plant Day", "2027-06-01");
    // A saved change for 2026, so that the pages are also checked with an entry in the list of
    // changes.
    real.insert("INSERT INTO holiday_overrides (company_id, hkey, year, odate) VALUES "
                "(?, 'christmas', 2026, '2026-12-28')",
                {co});
    for (const std::string path : {"/holidays/?year=2027", "/holidays/library?year=2027"}) {
        const std::string body = page(path);
        // Checked before the two absences below, which an empty or refused page would also
        // satisfy.
        EXPECT_TRUE(has(body, "class=\"tip\"")) << path;
        EXPECT_FALSE(has(body, "Explained in the User")) << path;
        EXPECT_FALSE(has(body, "data-missing-help")) << path;
    }
    EXPECT_TRUE(has(page("/holidays/"), "name=\"decision\"")) << "the collision form was shown";
}

// The guard must cover reading and both forms. The forms are filled in properly, so the refusal
// comes from the role and not from a mistake in the fields.
TEST_F(HolidayYearPage, SupervisorsAndEmployeesAreTurnedAway) {
    choose("christmas");
    real.insert("INSERT INTO app_users (username, role) VALUES ('sam', 'supervisor'), "
                "('eve', 'employee'), ('pat', 'payroll')");
    struct Case {
        std::string user, role, label;
    } cases[] = {{"sam", "supervisor", "Supervisor"}, {"eve", "employee", "Employee"}};
    for (const auto& c : cases) {
        Browser b = real.as(c.user, c.role);
        auto shown = b.get("/holidays/?year=2027");
        EXPECT_EQ(shown.status, 302) << c.role;
        const std::string refused = "Your sign-in (" + c.label + ") can't open that page.";
        // The refusal of the page is read here, before the posts, whose own refusals are compared
        // as complete lists.
        EXPECT_EQ(real.flashes(b), (Flashes{{refused, "warning"}})) << c.role;
        const auto r = post(b, "/holidays/override",
                            form({{"ov_year", "2027"}, {"ov_key", "christmas"}, {"ov_skip", "1"}}));
        EXPECT_EQ(r.flashes, (Flashes{{refused, "warning"}})) << c.role;
        const auto d =
            post(b, "/holidays/decide",
                 form({{"hkey", "christmas"}, {"actual", "2027-12-25"}, {"decision", "both"}}));
        EXPECT_EQ(d.flashes, (Flashes{{refused, "warning"}})) << c.role;
    }
    // No company is named in these two queries, so a row written for any company would fail the
    // test.
    EXPECT_TRUE(rows("SELECT * FROM holiday_overrides").empty());
    EXPECT_TRUE(rows("SELECT * FROM holiday_decisions").empty());
    // The counterpart to the refusals: a payroll sign-in opens the same address, so the page is
    // not simply closed to everyone but the owner.
    Browser payroll = real.as("pat", "payroll");
    EXPECT_EQ(payroll.get("/holidays/?year=2027").status, 200);
}

} // namespace
