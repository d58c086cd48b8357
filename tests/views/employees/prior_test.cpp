// The pay-before pages: one employee's year by quarter or month (warnings confirmed, old-program
// quarters refused, one error saving nothing, every month box filled from what is saved), the
// company's earlier quarters and Michigan withholding, and the check of a year's earlier pay.
#include "support/real_app.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/recon.hpp"
#include "web/templates.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// The year comes from the local date, as the tests' "today" does elsewhere, because the pages
// choose their default year and the years they accept from the current one. Tests that rest on one
// year's wage bases write 2026 out instead.
int this_year() {
    return static_cast<int>(std::chrono::year_month_day{dates::local_today()}.year());
}

// Each test starts with its own application and database: Ann and Bo work for Acme, Zed for
// Zenith, and the browser is signed in as the owner. No test chooses a company. Ann's page answers
// 200 and Zed's 404, so the session works in Acme, the company inserted first.
class PriorPages : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, ann = 0, bo = 0, zed = 0;
    int y = this_year();
    Browser b;

    // The ids come from the inserts, so the companies have to exist before the employees that
    // refer to them. Ann is the one with a social security number, which a later test looks for in
    // the page. Zed belongs to the other company so that a page can be asked for an employee it
    // must not show.
    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name) VALUES ('Acme')");
        zenith = real.insert("INSERT INTO companies (name) VALUES ('Zenith')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                          "hire_date) VALUES (?, 'Ann', 'Able', '123-45-6789', '2020-01-06')",
                          {acme});
        bo = real.insert("INSERT INTO employees (company_id, first_name, last_name, hire_date) "
                         "VALUES (?, 'Bo', 'Best', '2020-01-06')",
                         {acme});
        zed = real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Zed', 'Zane')",
                          {zenith});
        b = real.with_token(real.as("owner", "owner"), "token-for-the-prior-pages");
    }
    // The query is added as it stands, so a caller passes its own question mark, as in
    // "?year=2026".
    std::string emp_path(std::int64_t emp, const std::string& query = "") const {
        return "/employees/" + std::to_string(emp) + "/prior" + query;
    }
    // Reading the messages also clears them: a test that saves twice finds just the second message
    // in its second list. Call it after a post whose messages don't matter, or they turn up in the
    // next comparison.
    Flashes flashes() { return real.flashes(b); }
    // Counts the rows of every year and quarter together. One quarter can be kept as several rows,
    // one for each month paid, so this is not a count of quarters.
    std::int64_t rows(std::int64_t emp) {
        return real.count("SELECT COUNT(*) FROM prior_wages WHERE employee_id = " +
                          std::to_string(emp));
    }
    // The entity is joined into the SQL text, so pass a plain literal without quotes. The count
    // covers the whole database, not one employee.
    std::int64_t history(const std::string& entity) {
        return real.count("SELECT COUNT(*) FROM change_log WHERE entity = '" + entity + "'");
    }
    // Looks for the value attribute directly after the name, closing quote included. The match is
    // therefore exact: "1000" does not match a box that holds "1000.00", which lets a test tell
    // text sent back as typed from a saved amount drawn by the page.
    static bool shows(const Reply& r, const std::string& field, const std::string& value) {
        return has(r.body, "name=\"" + field + "\" value=\"" + value + "\"");
    }
    // Opens a connection of its own and reads the row afresh at each call, so a change made to the
    // company earlier in the test is seen. The result is dereferenced without a check because
    // SetUp has already inserted Acme.
    tw::db::Row company_row() {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM companies WHERE id = ?", {acme});
    }
};

// Stands outside the fixture because SetUp there creates two companies, and this case needs a
// database with none.
TEST(PriorPagesWithoutACompany, EachPageAsksForACompanyFirst) {
    RealApp real;
    Browser b = real.with_token(real.as("owner", "owner"), "token-without-a-company");
    for (const char* path :
         {"/employees/1/prior", "/employees/prior-company", "/employees/prior-check"}) {
        EXPECT_EQ(b.get(path).status, 302) << path;
        EXPECT_EQ(real.flashes(b), (Flashes{{"Create a company first.", "warning"}})) << path;
        // The post carries real figures, so the redirect shows that the company is asked for
        // before anything typed is looked at.
        EXPECT_EQ(b.post(path, "year=2026&gross_1=5").status, 302) << path;
        // Drops the message left by the post; otherwise the next path's list would hold two
        // warnings and the comparison would fail.
        real.flashes(b);
    }
}

// Both reading and saving must answer 404 for Zed, since a check on the page alone would still let
// a post write to another company's employee. The number is looked for with and without its
// dashes, as either form would give it away.
TEST_F(PriorPages, AnotherCompanysEmployeeIsNotFoundAndNoSsnReachesThePage) {
    EXPECT_EQ(b.get(emp_path(zed)).status, 404);
    EXPECT_EQ(b.post(emp_path(zed), "gross_1=100").status, 404);
    const Reply page = b.get(emp_path(ann));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Ann Able"));
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    EXPECT_FALSE(has(page.body, "123456789"));
}

TEST_F(PriorPages, WarningsAskForAConfirmationBeforeAnythingIsSaved) {
    // Only the gross is typed. The social security wages are then taken to be the same 1,000.00,
    // and no tax beside them is what raises the warning.
    const std::string typed = fmt::format("year={}&prior_mode=quarter&gross_1=1000&"
                                          "through_date_1={}-01-20",
                                          y, y);
    const Reply ask = b.post(emp_path(ann), typed);
    ASSERT_EQ(ask.status, 200);
    EXPECT_TRUE(has(ask.body, "I checked these figures"));
    EXPECT_TRUE(has(ask.body, "Quarter 1: Social security wages of $1,000.00 have no social "
                              "security tax withheld"));
    // The box holds "1000", not "1000.00": the page asking for confirmation sends back the typed
    // text, so the user can confirm without typing it again.
    EXPECT_TRUE(shows(ask, "gross_1", "1000"));
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(rows(ann), 0);

    // Confirming means sending the same figures again with the box ticked; nothing is kept between
    // the two posts, as the row count of 0 above shows.
    const Reply saved = b.post(emp_path(ann), typed + "&confirm_warnings=1");
    EXPECT_EQ(saved.status, 302);
    EXPECT_EQ(flashes(),
              (Flashes{{fmt::format("Pay before Tallyworth saved for {}, with the figures you "
                                    "confirmed.",
                                    y),
                        "success"}}));
    // One row, because a last payday of January 20 keeps the whole quarter's pay in January. A
    // last payday at the end of March would give three.
    EXPECT_EQ(rows(ann), 1);
    EXPECT_EQ(history("prior_wages"), 1); // the save is in the change history
}

// A save that changes no figure of the year writes no change-history line: the page sent back
// with nothing typed, or with the figures it drew, twice over; a changed figure writes one.
TEST_F(PriorPages, ASaveThatChangesNoFigureWritesNoHistoryLine) {
    const std::string empty = fmt::format("year={}&prior_mode=quarter", y);
    const std::string typed = fmt::format("year={}&prior_mode=quarter&gross_1=1000&"
                                          "through_date_1={}-01-20&confirm_warnings=1",
                                          y, y);
    // The order matters: each save starts from what the one before it left, and the counts are
    // running totals. Emptying the quarter changes its figures, so it adds a line just as typing
    // them did, and the empty page sent once more adds none.
    const struct {
        const char* called;
        std::string posted;
        std::int64_t lines; // change-history lines after it
    } saves[] = {{"nothing typed", empty, 0},           {"nothing typed, again", empty, 0},
                 {"a quarter's gross typed", typed, 1}, {"the same figures again", typed, 1},
                 {"the quarter emptied", empty, 2},     {"nothing typed once more", empty, 2}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.called);
        EXPECT_EQ(b.post(emp_path(ann), save.posted).status, 302);
        // The messages are read only to clear them; this test looks at the history alone.
        flashes();
        EXPECT_EQ(history("prior_wages"), save.lines);
    }
}

TEST_F(PriorPages, ADraftThatCannotBeFiguredAgainIsReportedAfterTheSave) {
    // Dates that can't be read make this draft impossible to calculate, and the pay line below
    // ties it to Ann, so saving her earlier pay has to try it.
    const std::int64_t draft = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) VALUES "
        "(?, 'not a date', 'not a date', 'not a date', 'draft')",
        {acme});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 100)",
                {draft, ann});
    // The taxes are 6.2% and 1.45% of 100.00, so no warning comes up and the post needs no
    // confirmation. What is tested is the order: the earlier pay is saved first and stays saved,
    // and the draft's failure is only a second message.
    const Reply r = b.post(emp_path(ann), fmt::format("year={}&prior_mode=quarter&gross_1=100&"
                                                      "ss_1=6.2&medicare_1=1.45&"
                                                      "through_date_1={}-01-20",
                                                      y, y));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(flashes(),
              (Flashes{{fmt::format("Pay before Tallyworth saved for {}.", y), "success"},
                       {"1 draft payroll paying this employee could not be figured again. Open "
                        "it and click Calculate.",
                        "warning"}}));
    EXPECT_EQ(rows(ann), 1);
}

// A paycheck finished in Tallyworth in May 2026 took 184,000 of the 184,500 social security
// base: the 1,000.00 of the first quarter saved afterwards counts 500.00 of it, so the page asks
// before saving, with the figures: 500.00 of its wages the base had room for, and 62.00 withheld
// less 6.2% of 500.00 = 31.00 over-collected. Nothing is saved until the box is ticked. The same
// figures saved again change nothing and ask nothing.
TEST_F(PriorPages, EarlierPaySavedAfterAFinishedPaycheckNamesItsPayDate) {
    const int year = 2026; // 184,500, the base of the bundled table
    const std::int64_t paid = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
        {acme, fmt::format("{}-05-01", year), fmt::format("{}-05-14", year),
         fmt::format("{}-05-15", year)});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, ss_wages) VALUES (?, ?, "
                "184000, 184000)",
                {paid, ann});
    // 62.00 and 14.50 are exactly 6.2% and 1.45% of 1,000.00. Taken alone the quarter would raise
    // no question, so the one asked here comes from the finished paycheck.
    const std::string typed = fmt::format("year={}&prior_mode=quarter&gross_1=1000&ss_1=62&"
                                          "medicare_1=14.5&through_date_1={}-01-20",
                                          year, year);
    const Reply ask = b.post(emp_path(ann), typed);
    ASSERT_EQ(ask.status, 200);
    EXPECT_TRUE(has(ask.body, fmt::format("finished paychecks for this employee on 05/15/{} were "
                                          "figured without this earlier pay and had already used "
                                          "the year",
                                          year)))
        << ask.body;
    EXPECT_TRUE(has(ask.body, "wage bases for $500.00 of social security wages of it."));
    EXPECT_TRUE(has(ask.body, "The $31.00 of social security withheld on wages above the base "
                              "is over-collected"));
    // The paycheck's line was inserted without UIA wages, so that base is still open and must not
    // be named.
    EXPECT_FALSE(has(ask.body, "UIA wages"));
    EXPECT_TRUE(has(ask.body, "I checked these figures"));
    EXPECT_TRUE(shows(ask, "ss_1", "62"));
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(rows(ann), 0);
    EXPECT_EQ(history("prior_wages"), 0);

    EXPECT_EQ(b.post(emp_path(ann), typed + "&confirm_warnings=1").status, 302);
    EXPECT_EQ(flashes(),
              (Flashes{{fmt::format("Pay before Tallyworth saved for {}, with the figures you "
                                    "confirmed.",
                                    year),
                        "success"}}));
    // Reads the amount as whole cents because the count helper returns an integer; rounding before
    // the cast keeps a value such as 499.999999 from being cut to 49999. One row is expected, as
    // the last payday is in January.
    const std::string cents = "SELECT CAST(ROUND(ss_wages * 100) AS INTEGER) FROM prior_wages "
                              "WHERE employee_id = " +
                              std::to_string(ann);
    EXPECT_EQ(real.count(cents), 50000);
    // The finished paycheck keeps its 184,000. The earlier pay is the side that gives way, with
    // 500.00 counted instead of 1,000.00.
    EXPECT_EQ(real.count("SELECT CAST(ss_wages AS INTEGER) FROM pay_lines"), 184000);

    // Sent without the confirmation, and the message no longer speaks of confirmed figures: the
    // question belongs to a change, not to the state of the year.
    EXPECT_EQ(b.post(emp_path(ann), typed).status, 302);
    EXPECT_EQ(flashes(),
              (Flashes{{fmt::format("Pay before Tallyworth saved for {}.", year), "success"}}));
}

// A paycheck of 04/10/2026 took Ann's whole 9,000.00 UIA base and 7,000.00 FUTA base; her
// 9,000.00 of the first quarter typed afterwards is asked about with both figures before it is
// saved: 9,000.00 of UIA wages and 7,000.00 of FUTA wages the paycheck had used.
TEST_F(PriorPages, EarlierPayOverBasesAPaycheckUsedAsksWithTheAmountsBeforeSaving) {
    const std::int64_t paid = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type) VALUES (?, '2026-04-01', '2026-04-09', '2026-04-10', 'final', 'regular')",
        {acme});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, ss_wages, futa_subject, "
                "futa_wages, suta_subject, suta_wages) VALUES (?, ?, 9000, 9000, 9000, 7000, "
                "9000, 9000)",
                {paid, ann});
    // 558.00 is 6.2% and 130.50 is 1.45% of 9,000.00, so the taxes themselves give no reason to
    // ask.
    const std::string typed = "year=2026&prior_mode=quarter&gross_1=9000&ss_1=558&"
                              "medicare_1=130.5&through_date_1=2026-03-31";
    const Reply ask = b.post(emp_path(ann), typed);
    ASSERT_EQ(ask.status, 200);
    EXPECT_TRUE(has(ask.body, "on 04/10/2026 were figured without this earlier pay"));
    EXPECT_TRUE(has(ask.body, "wage bases for $9,000.00 of UIA wages, $7,000.00 of FUTA wages of "
                              "it."))
        << ask.body;
    EXPECT_TRUE(has(ask.body, "The UIA report counts the UIA wages once, in the quarter this "
                              "earlier pay was paid"));
    // Paycheck and earlier pay together make 18,000.00 of social security wages, far below that
    // base, so no tax was withheld in excess. UIA and FUTA are not withheld from pay, which leaves
    // nothing to over-collect there.
    EXPECT_FALSE(has(ask.body, "over-collected"));
    EXPECT_EQ(rows(ann), 0);

    EXPECT_EQ(b.post(emp_path(ann), typed + "&confirm_warnings=1").status, 302);
    EXPECT_EQ(rows(ann), 3); // spread over the quarter's months
    // The paycheck had used all 9,000.00 of the UIA base, so the three months saved must count
    // none of it. Counting it in both places would report 18,000.00 for one employee.
    EXPECT_EQ(real.count("SELECT CAST(ROUND(SUM(suta_wages) * 100) AS INTEGER) FROM prior_wages"),
              0);
}

// Quarter 2 is correct in itself: 31.00 and 7.25 are 6.2% and 1.45% of 500.00. It must still not
// be saved while quarter 1 has an error, and both quarters come back as typed, "abc" included, so
// that the user corrects one box and loses nothing.
TEST_F(PriorPages, OneBadBoxSavesNothingAndShowsWhatWasTyped) {
    const Reply r = b.post(emp_path(ann), fmt::format("year={}&prior_mode=quarter&gross_1=abc&"
                                                      "gross_2=500&ss_2=31&medicare_2=7.25",
                                                      y));
    ASSERT_EQ(r.status, 200); // the errors are shown on the page that comes back
    EXPECT_TRUE(has(r.body, "Quarter 1: Gross wages paid must be an amount in dollars and cents, "
                            "like 1,234.50."));
    EXPECT_EQ(rows(ann), 0);
    EXPECT_TRUE(shows(r, "gross_1", "abc"));
    EXPECT_TRUE(shows(r, "gross_2", "500"));
}

TEST_F(PriorPages, ALastPaydayThatIsNoDateOfThePeriodIsRefusedBesideItsBox) {
    struct Case {
        std::string mode, typed, period, range;
    };
    const std::string q1 =
        fmt::format("01/01/{0} to 03/31/{0}, typed as MM/DD/YYYY or YYYY-MM-DD", y);
    // The cases take each way to be wrong: one day past the quarter in both written forms, a word,
    // a day the calendar lacks, the day before the quarter begins, and, by month, the first day
    // after January. The last shows that the range narrows to the month when pay is entered by
    // month.
    const std::vector<Case> cases = {
        {"quarter", "4/1/" + std::to_string(y), "Quarter 1", q1},
        {"quarter", "soon", "Quarter 1", q1},
        {"quarter", fmt::format("{}-02-30", y), "Quarter 1", q1},
        {"quarter", fmt::format("{}-04-01", y), "Quarter 1", q1},
        {"quarter", fmt::format("{}-12-31", y - 1), "Quarter 1", q1},
        {"month", fmt::format("{}-02-01", y), "January",
         fmt::format("01/01/{0} to 01/31/{0}, typed as MM/DD/YYYY or YYYY-MM-DD", y)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.typed);
        const Reply r = b.post(emp_path(ann), fmt::format("year={}&prior_mode={}&gross_1=500&"
                                                          "ss_1=31&medicare_1=7.25&"
                                                          "through_date_1={}",
                                                          y, c.mode, c.typed));
        ASSERT_EQ(r.status, 200);
        // The wording says "quarter" for a month too; only the range and the name of the period in
        // front of it change.
        const std::string said = "Last payday in the quarter must be a date from " + c.range;
        // The same sentence has to appear twice: in the page's errors, where the period's name
        // tells which row is meant, and beside the box itself, where that name is left out.
        EXPECT_TRUE(has(r.body, web::escape_html(c.period + ": " + said)));
        EXPECT_TRUE(has(r.body, "<p class=\"field-error\" id=\"e_through_date_1\">" +
                                    web::escape_html(said) + ".</p>"));
        EXPECT_TRUE(has(r.body, "name=\"through_date_1\" value=\"" + web::escape_html(c.typed)));
        EXPECT_TRUE(shows(r, "gross_1", "500"));
        EXPECT_EQ(rows(ann), 0);
    }
    // A blank date, or one inside the period with spaces around it, is saved as typed or as the
    // period's last day.
    EXPECT_EQ(b.post(emp_path(ann), fmt::format("year={}&prior_mode=quarter&gross_1=500&ss_1=31&"
                                                "medicare_1=7.25&through_date_1=+{}-02-13+&"
                                                "gross_2=500&ss_2=31&medicare_2=7.25",
                                                y, y))
                  .status,
              302);
    // Exactly one row for each date: quarter 1 covers January and February, and only the row of
    // its last month carries the day typed.
    for (const std::string& last : {fmt::format("{}-02-13", y), fmt::format("{}-06-30", y)})
        EXPECT_EQ(real.count(fmt::format("SELECT COUNT(*) FROM prior_wages WHERE employee_id={} "
                                         "AND through_date='{}'",
                                         ann, last)),
                  1);
}

// The last payday is taken as the page shows a day (MM/DD/YYYY) as well as YYYY-MM-DD, as its help
// says, and kept as YYYY-MM-DD.
TEST_F(PriorPages, ALastPaydayIsTakenInEitherForm) {
    struct Case {
        int quarter;
        std::string typed, kept;
    };
    // One date has no leading zero, one has it and is surrounded by spaces, and one is already in
    // the form that is kept.
    const std::vector<Case> cases = {
        {1, fmt::format("3/20/{}", y), fmt::format("{}-03-20", y)},
        {2, fmt::format("+06/05/{}+", y), fmt::format("{}-06-05", y)},
        {3, fmt::format("{}-08-14", y), fmt::format("{}-08-14", y)},
    };
    // Each count is made straight after its own post. A post sends the whole year, and a quarter
    // left out of it counts as emptied, so the earlier cases can't be counted together at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const Reply r =
            b.post(emp_path(ann), fmt::format("year={0}&prior_mode=quarter&gross_{1}=500&"
                                              "ss_{1}=31&medicare_{1}=7.25&"
                                              "through_date_{1}={2}",
                                              y, c.quarter, c.typed));
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(real.count(fmt::format("SELECT COUNT(*) FROM prior_wages WHERE employee_id={} "
                                         "AND quarter={} AND through_date='{}'",
                                         ann, c.quarter, c.kept)),
                  1);
    }
}

// City tax with no city, tips above the wages they are part of and after-tax deductions above
// the pay left are refused beside their box with nothing saved; the W-2 could carry none. With the
// city and fewer tips, the quarter and its tips are kept.
TEST_F(PriorPages, CityTaxWithoutACityAndTipsAboveTheirWagesAreRefusedBesideTheirBox) {
    // The base is correct without any addition: 186.00 and 43.50 are 6.2% and 1.45% of 3,000.00.
    // Whatever is refused below is therefore due to the text each case adds.
    const std::string base = fmt::format(
        "year={}&prior_mode=quarter&gross_1=3000&ss_1=186&medicare_1=43.50&through_date_1={}-03-27",
        y, y);
    struct Case {
        std::string typed, box, said;
    };
    // City wages or city tax alone is enough to need a city, and a name made of a space counts as
    // none. The amounts in the other cases pass their limit by one cent, which pins down that the
    // limit itself is still allowed or refused by no rounding.
    const std::vector<Case> cases = {
        {"&city_wages_1=3000&city_tax_1=72", "city_name_1", prior::CITY_NEEDED},
        {"&city_tax_1=72&city_name_1=+", "city_name_1", prior::CITY_NEEDED},
        {"&city_wages_1=3000", "city_name_1", prior::CITY_NEEDED},
        {"&ss_wages_1=2000&ss_1=124&ss_tips_1=2000.01", "ss_tips_1",
         "Social security tips can't be more than the social security wages they are part of"},
        {"&tips_cash_1=3000.01", "tips_cash_1",
         "Cash and charged tips together can't be more than the gross wages they are part of"},
        // 1,000.00 + 2,000.01 of tips: the charged box, typed last, is where they pass the gross
        {"&tips_cash_1=1000&tips_charged_1=2000.01", "tips_charged_1",
         "Cash and charged tips together can't be more than the gross wages they are part of"},
        // 3,000.00 - 186.00 - 43.50 = 2,770.50 left to take from
        {"&ded_post_1=2770.51", "ded_post_1",
         "Other after-tax deductions can't be more than the pay left after the taxes, the other "
         "deductions and the cash tips"},
    };
    // The error belongs to the box that has to be changed, which may not be one that was typed:
    // the city cases type wages or tax and are marked at the city's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const Reply r = b.post(emp_path(ann), base + c.typed);
        ASSERT_EQ(r.status, 200);
        EXPECT_TRUE(has(r.body, web::escape_html("Quarter 1: " + c.said + ".")));
        EXPECT_TRUE(has(r.body, "<p class=\"field-error\" id=\"e_" + c.box + "\">" +
                                    web::escape_html(c.said) + ".</p>"));
        EXPECT_TRUE(shows(r, "gross_1", "3000"));
        EXPECT_EQ(rows(ann), 0);
    }
    // All limits hold at once: 800.00 of tips within 3,000.00 of social security wages, 900.00 +
    // 400.00 = 1,300.00 within the gross, and 25.00 within the 3,000.00 - 186.00 - 43.50 - 72.00 -
    // 900.00 = 1,798.50 left.
    EXPECT_EQ(b.post(emp_path(ann), base + "&city_wages_1=3000&city_tax_1=72&city_name_1=Detroit&"
                                           "ss_tips_1=800&tips_cash_1=900&tips_charged_1=400&"
                                           "ded_post_1=25")
                  .status,
              302);
    auto c = db::connect(real.db_path);
    // The quarter is kept by month, spread over its paid days.
    const auto row = c.query_one("SELECT MIN(city_name) AS city_name, SUM(city_tax) AS city_tax, "
                                 "SUM(ss_tips) AS ss_tips, SUM(tips_cash) AS tips_cash, "
                                 "SUM(tips_charged) AS tips_charged, SUM(ded_post) AS ded_post "
                                 "FROM prior_wages WHERE employee_id=?",
                                 {ann});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("city_name"), "Detroit");
    // The months must add up to what was typed, so spreading an amount may not gain or lose a
    // cent. The tolerance of 0.001 only takes up the error of adding floating-point numbers.
    EXPECT_NEAR(row->real("city_tax"), 72.0, 0.001);
    EXPECT_NEAR(row->real("ss_tips"), 800.0, 0.001);
    EXPECT_NEAR(row->real("tips_cash"), 900.0, 0.001);
    EXPECT_NEAR(row->real("tips_charged"), 400.0, 0.001);
    EXPECT_NEAR(row->real("ded_post"), 25.0, 0.001);
    // The page shows the tips kept, in their own boxes.
    const Reply page = b.get(emp_path(ann, fmt::format("?year={}&prior_mode=quarter", y)));
    // The page adds the months together again for the quarter and draws them with two decimals, so
    // the typed 800 comes back as "800.00".
    EXPECT_TRUE(shows(page, "ss_tips_1", "800.00"));
    EXPECT_TRUE(shows(page, "tips_cash_1", "900.00"));
    EXPECT_TRUE(shows(page, "tips_charged_1", "400.00"));
    EXPECT_TRUE(shows(page, "ded_post_1", "25.00"));
}

TEST_F(PriorPages, PayTypedInAnOldProgramQuarterIsRefused) {
    // A final run of type "imported" stands for pay brought over from the old program. Its pay
    // date, May 15, puts it in quarter 2.
    const std::int64_t run = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type) VALUES (?, ?, ?, ?, 'final', 'imported')",
        {acme, fmt::format("{}-05-01", y), fmt::format("{}-05-14", y), fmt::format("{}-05-15", y)});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 900)",
                {run, ann});
    // April has no check of its own, yet it is refused: the rule looks at the quarter, because an
    // old check in May already stands for pay in April's quarter. January is in quarter 1 and gets
    // no such error, but it isn't saved either, since one error stops the whole post.
    const Reply r = b.post(emp_path(ann), fmt::format("year={}&prior_mode=month&gross_4=10&"
                                                      "ss_4=0.62&medicare_4=0.15&gross_1=5",
                                                      y));
    EXPECT_TRUE(has(
        r.body, web::escape_html("April: quarter 2 already has this employee's checks from the old "
                                 "payroll program, kept as past payrolls, so pay typed here would "
                                 "count twice. Leave it blank, or remove those payrolls (Payroll, "
                                 "each one marked Old payroll program) first.")));
    EXPECT_FALSE(has(r.body, "January: quarter 1"));
    EXPECT_EQ(rows(ann), 0);
}

// Saving by month replaces the year with what the page sends, so a month the page failed to draw
// would be lost at the next save. The test saves two months, then sends the page back and counts
// what is left.
TEST_F(PriorPages, MonthModeFillsEveryBoxFromWhatIsSavedSoNoMonthIsLost) {
    auto c = db::connect(real.db_path);
    prior::Period jan, may;
    jan.amounts = {{"gross", 1000}, {"ss", 62}, {"medicare", 14.5}};
    may.amounts = {{"gross", 2000}, {"ss", 124}, {"medicare", 29}};
    prior::save_months(c, company_row(), ann, y, {{1, jan}, {5, may}});
    const Reply page = b.get(emp_path(ann, fmt::format("?year={}", y)));
    // The address names no mode, so the page itself has to come up by month.
    EXPECT_TRUE(has(page.body, "name=\"prior_mode\" value=\"month\""));
    EXPECT_TRUE(shows(page, "gross_1", "1000.00"));
    EXPECT_TRUE(shows(page, "gross_5", "2000.00"));
    // Social security wages were not given when May was saved; they were taken from the gross, and
    // the page shows them in their own box.
    EXPECT_TRUE(shows(page, "ss_wages_5", "2000.00"));

    // Re-posting the page as a browser sends it, with only June typed, keeps January and May.
    std::string body;
    const std::string name = "name=\"", value = "\" value=\"";
    // Walks through the page and collects each field whose value attribute directly follows its
    // name. This includes hidden ones such as prior_mode, without which the post would not say how
    // its rows are to be read. Elements with a name but no value next to it are passed over.
    for (auto at = page.body.find(name); at != std::string::npos;
         at = page.body.find(name, at + 1)) {
        const auto name_end = page.body.find('"', at + name.size());
        if (page.body.compare(name_end, value.size(), value) != 0)
            continue;
        const std::string field = page.body.substr(at + name.size(), name_end - at - name.size());
        const auto v = name_end + value.size();
        std::string typed = page.body.substr(v, page.body.find('"', v) - v);
        // June gets 300.00 with its 6.2% and 1.45%, 18.60 and 4.35, so that no warning stops the
        // save.
        if (field == "gross_6")
            typed = "300";
        if (field == "ss_6")
            typed = "18.6";
        if (field == "medicare_6")
            typed = "4.35";
        body += (body.empty() ? "" : "&") + field + "=" + typed;
    }
    b.post(emp_path(ann), body);
    // January, May and June, one row each. A count of 1 would mean that the saved months had not
    // been sent back.
    EXPECT_EQ(rows(ann), 3);
}

// A bad year is handled differently in the two directions. A save is refused, because falling back
// would file the pay under a year nobody chose; a page merely asked for with "abc" shows the
// current year.
TEST_F(PriorPages, AYearNoCalendarHoldsIsRefusedOnSave) {
    const Reply r =
        b.post(emp_path(ann), "year=10000&prior_mode=quarter&gross_1=100&ss_1=6.2&medicare_1=1.45");
    EXPECT_TRUE(has(r.body, "Choose a year from 1900 to 2999."));
    EXPECT_EQ(rows(ann), 0);
    const Reply page = b.get(emp_path(ann, "?year=abc"));
    EXPECT_TRUE(has(page.body, fmt::format("Pay before Tallyworth for Ann Able, {}", y)));
}

// The list runs from the third quarter two years back to the last quarter of this year. The
// lookback is its first four quarters: for 2026 that is 2024 Q3 to 2025 Q2, so 2025 Q3 must not
// carry the mark.
TEST_F(PriorPages, CompanyQuartersRunTwoYearsBackWithTheLookbackFirst) {
    const Reply page = b.get("/employees/prior-company");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, fmt::format("liability_qtr_{}_3", y - 2)));
    EXPECT_FALSE(has(page.body, fmt::format("liability_qtr_{}_2", y - 2)));
    EXPECT_TRUE(has(page.body, fmt::format("futa_deposits_{}_4", y)));
    EXPECT_TRUE(has(page.body, fmt::format("{} Q2 <span class=\"muted\">(lookback)", y - 1)));
    EXPECT_FALSE(has(page.body, fmt::format("{} Q3 <span class=\"muted\">(lookback)", y - 1)));
    // A monthly filer enters 24 months.
    EXPECT_TRUE(has(page.body, fmt::format("name=\"mi_paid_{}_1\"", y - 1)));
    EXPECT_TRUE(has(page.body, fmt::format("name=\"mi_paid_{}_12\"", y)));
    // For a quarterly filer the last number in the field's name is a quarter instead of a month,
    // so it ends at 4 and a box ending in 5 must be gone.
    real.insert("UPDATE companies SET mi_filing_frequency='quarterly' WHERE id=?", {acme});
    const Reply quarterly = b.get("/employees/prior-company");
    EXPECT_TRUE(has(quarterly.body, fmt::format("name=\"mi_paid_{}_4\"", y)));
    EXPECT_FALSE(has(quarterly.body, fmt::format("name=\"mi_paid_{}_5\"", y)));
}

TEST_F(PriorPages, CompanyTotalsSaveAllTogetherOrNothing) {
    const std::string q = fmt::format("{}_3", y - 1);
    const Reply bad = b.post("/employees/prior-company",
                             fmt::format("liability_qtr_{}=abc&deposits_qtr_{}=250", q, q));
    EXPECT_EQ(bad.status, 200);
    EXPECT_TRUE(has(bad.body, fmt::format("Form 941 total tax {} Q3 must be an amount in dollars "
                                          "and cents, like 1,234.50.",
                                          y - 1)));
    EXPECT_TRUE(has(bad.body, "name=\"deposits_qtr_" + q + "\" value=\"250\""));
    // The liability arrives as "$12,345.60", which is valid; parentheses are read as a negative
    // amount, and so refused like the minus sign. Both errors must appear in one reply, in the
    // order of the boxes, and the valid amounts sent with them must not be saved.
    const Reply two = b.post("/employees/prior-company",
                             fmt::format("liability_qtr_{}=%2412%2C345.60&deposits_qtr_{}=(12.00)&"
                                         "futa_deposits_{}=-5&mi_paid_shown=1&mi_paid_{}_2=7",
                                         q, q, q, y));
    const auto first = two.body.find(fmt::format(
        "941 deposits {} Q3 must be 0 or more, without parentheses or a minus sign.", y - 1));
    const auto second = two.body.find(
        fmt::format("940 deposits {} Q3 must be 0 or more, without a minus sign.", y - 1));
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_quarters"), 0);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_mi_paid"), 0);

    // A zero is treated in two ways here. A quarter whose only figure is a deposit of 0 gets no
    // row, while a Michigan payment of 0 is kept, since it says that nothing was paid, which a
    // blank box does not.
    const Reply ok = b.post("/employees/prior-company",
                            fmt::format("liability_qtr_{}=%2412%2C345.60&deposits_qtr_{}=+7+&"
                                        "deposits_qtr_{}_4=0&mi_paid_shown=1&mi_paid_{}_2=0",
                                        q, q, y - 1, y));
    EXPECT_EQ(ok.status, 302) << ok.body.substr(0, 3000);
    EXPECT_EQ(flashes(), (Flashes{{"Company totals before Tallyworth saved.", "success"}}));
    auto c = db::connect(real.db_path);
    const auto saved = prior::quarters(c, acme);
    ASSERT_EQ(saved.size(), 1u); // a quarter with nothing but a 0 deposit has no row
    EXPECT_DOUBLE_EQ(saved.begin()->second.real("liability_941"), 12345.6);
    EXPECT_DOUBLE_EQ(saved.begin()->second.real("deposits_941"), 7);
    // The map is keyed by year and month, as in "2026-02". Reading with at() makes the test fail
    // if the zero was dropped, where a default of 0.0 would hide it.
    EXPECT_EQ(prior::mi_paid_saved(c, acme).at(fmt::format("{}-02", y)), 0.0);
    EXPECT_EQ(history("prior_quarters"), 1);

    // Without the Michigan part the saved amounts stay; with it a cleared box deletes its row.
    b.post("/employees/prior-company", fmt::format("liability_qtr_{}=1", q));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_mi_paid"), 1);
    b.post("/employees/prior-company", fmt::format("liability_qtr_{}=1&mi_paid_shown=1", q));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_mi_paid"), 0);
}

TEST_F(PriorPages, CheckPageYearRulesAndConfirmation) {
    // Two years back, a word and a year with a decimal part all fall back to the current year.
    // Last year is accepted, as the next check shows.
    for (const std::string& bad :
         {fmt::format("{}", y - 2), std::string("abc"), fmt::format("{}.5", y)}) {
        const Reply page = b.get("/employees/prior-check?year=" + bad);
        EXPECT_TRUE(has(page.body, fmt::format("Check earlier pay for {}", y))) << bad;
    }
    EXPECT_TRUE(has(b.get(fmt::format("/employees/prior-check?year={}", y - 1)).body,
                    fmt::format("Check earlier pay for {}", y - 1)));

    auto c = db::connect(real.db_path);
    // The fingerprint of the figures the page shows, which its button sends back.
    auto shown = [&] { return prior::recon_fingerprint(c, acme, y, dates::local_today()); };
    // With no earlier pay there is nothing to vouch for, so the confirmation is refused and no
    // setting is written, even though the fingerprint sent is the current one.
    b.post("/employees/prior-check", fmt::format("year={}&fp={}", y, shown()));
    EXPECT_EQ(flashes(),
              (Flashes{{fmt::format("There is no pay before Tallyworth for {} to confirm.", y),
                        "error"}}));
    EXPECT_TRUE(real.setting(prior::recon_key(acme, y)).empty());

    prior::Period p;
    // 77.50 is 6.2% of 1,250.00, and 18.13 is 1.45% of it, 18.125, rounded to the cent.
    p.amounts = {{"gross", 1250}, {"ss", 77.5}, {"medicare", 18.13}};
    p.through_date = fmt::format("{}-01-20", y);
    prior::save(c, company_row(), ann, y, 1, p);
    prior::save(c, company_row(), bo, y, 1, p);
    b.post("/employees/prior-check", fmt::format("year={}&fp={}", y, shown()));
    EXPECT_EQ(flashes(),
              (Flashes{{fmt::format("Thank you: the pay before Tallyworth for {} is marked as "
                                    "matching your old system. If you change it later, "
                                    "Tallyworth asks you to check it again.",
                                    y),
                        "success"}}));
    // The history keeps the totals that were confirmed: two employees at 1,250.00 each make
    // 2,500.00.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE field='earlier_pay_checked' AND "
                         "new_value='" +
                         fmt::format("{}: 2 employees, gross $2,500.00", y) + "'"),
              1);
    EXPECT_TRUE(prior::recon_confirmed(c, acme, y, dates::local_today()));
    // A single cent is enough to undo the confirmation. Putting the old amount back restores it
    // without another click, because the confirmation is held against the figures themselves and
    // not against whether a save took place since.
    p.amounts["gross"] = 1250.01;
    prior::save(c, company_row(), ann, y, 1, p);
    EXPECT_TRUE(prior::recon_status(c, acme, y, dates::local_today())->changed);
    p.amounts["gross"] = 1250;
    prior::save(c, company_row(), ann, y, 1, p);
    EXPECT_TRUE(prior::recon_confirmed(c, acme, y, dates::local_today()));

    const Reply xlsx = b.get(fmt::format("/employees/prior-check?year={}&format=xlsx", y));
    EXPECT_EQ(xlsx.status, 200);
    EXPECT_TRUE(
        has(xlsx.header("Content-Disposition"), fmt::format("earlier_pay_check_{}.xlsx", y)));
}

TEST_F(PriorPages, TheCheckFiguresQuartersAsForm941AndLeavesNoTaxWarningsToTheZeroTaxPoint) {
    auto c = db::connect(real.db_path);
    prior::Period q1, q2;
    q1.amounts = {{"gross", 1234.56}, {"fit", 100}, {"ss", 76.54}, {"medicare", 17.90}};
    q1.through_date = fmt::format("{}-01-10", y);
    q2.amounts = {{"gross", 1000}};
    q2.through_date = fmt::format("{}-04-10", y);
    prior::save(c, company_row(), ann, y, 1, q1);
    prior::save(c, company_row(), bo, y, 2, q2);
    const auto rec = prior::reconcile(c, company_row(), y, dates::local_today());
    ASSERT_EQ(rec.quarters.size(), 2u);
    EXPECT_DOUBLE_EQ(rec.quarters[0].l5a, 153.09);
    EXPECT_DOUBLE_EQ(rec.quarters[0].l5c, 35.80);
    EXPECT_DOUBLE_EQ(rec.quarters[0].l6, 288.89);
    ASSERT_EQ(rec.people.size(), 2u);
    // Ann has no Michigan tax but does have the others, so she is not flagged. Bo has none at all
    // and gets exactly one flag; separate warnings for each missing tax would only repeat it.
    EXPECT_TRUE(rec.people[0].flags.empty());
    EXPECT_EQ(rec.people[1].flags,
              (std::vector<std::string>{"Pay before Tallyworth of $1,000.00 but no tax at all: no "
                                        "federal, social security, Medicare or Michigan tax. If "
                                        "tax was withheld, it is missing here."}));
    EXPECT_EQ(rec.flagged, 1);
}

// Rounding each quarter first makes a difference here: 1,000.05 x 12.4% = 124.0062, so 124.01, and
// four of them are 496.04. The tax on the year's 4,000.20 rounded once would be 496.02, which
// would not agree with the four quarterly returns.
TEST_F(PriorPages, TheYearsFiveATaxIsTheSumOfTheRoundedQuarters) {
    auto c = db::connect(real.db_path);
    for (int q = 1; q <= 4; ++q) {
        prior::Period p;
        p.amounts = {{"gross", 1000.05}, {"ss", 62}, {"medicare", 14.5}};
        // 3 * q - 2 is the first month of the quarter: 1, 4, 7 and 10.
        p.through_date = fmt::format("{}-{:02d}-05", y, 3 * q - 2);
        prior::save(c, company_row(), ann, y, q, p);
    }
    const auto rec = prior::reconcile(c, company_row(), y, dates::local_today());
    ASSERT_EQ(rec.quarters.size(), 4u);
    EXPECT_DOUBLE_EQ(rec.quarters[2].l5a, 124.01);
    EXPECT_DOUBLE_EQ(rec.qtot.at("l5a"), 496.04);
}

// The check page fits a 1,024-pixel window: each of its tables, the employees' and the company's
// quarters, scrolls sideways in a box of its own rather than widening the page.
TEST_F(PriorPages, EveryTableOfTheCheckPageScrollsInABoxOfItsOwn) {
    auto c = db::connect(real.db_path);
    prior::Period q1;
    q1.amounts = {{"gross", 1234.56}, {"fit", 100}, {"ss", 76.54}, {"medicare", 17.90}};
    q1.through_date = fmt::format("{}-01-10", y);
    prior::save(c, company_row(), ann, y, 1, q1);
    const Reply page = b.get(fmt::format("/employees/prior-check?year={}", y));
    ASSERT_EQ(page.status, 200);
    std::size_t tables = 0;
    for (std::size_t at = page.body.find("<table"); at != std::string::npos;
         at = page.body.find("<table", at + 1)) {
        ++tables;
        // The tag just before the table opens its box.
        const std::size_t tag = page.body.rfind('<', at - 1);
        ASSERT_NE(tag, std::string::npos);
        // 17 is the length of the text compared, which stops before the closing bracket, so the
        // box may carry further attributes.
        EXPECT_EQ(page.body.substr(tag, 17), "<div class=\"wide\"")
            << "table " << tables << " follows " << page.body.substr(tag, at - tag);
    }
    // Without this count a page with no tables would pass, since the loop would have nothing to
    // check.
    EXPECT_EQ(tables, 2u);
}

} // namespace
