// The Returns page through the real pages: the list with its worksheet links, marking a return
// filed (today's date when none is typed, the refusals), taking the mark back, where each action
// returns to, and who may open it.
#include "support/real_app.hpp"

#include <fmt/format.h>

#include "core/dates.hpp"
#include "views/taxpay/returns.hpp"

namespace tw::testing_views {
namespace {

// Each test gets a new app holding one company, one employee and one final payroll. The payroll
// falls in the current year because the tests open the page without naming a year.
class ReturnsPage : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0;
    int year = int(std::chrono::year_month_day(dates::local_today()).year());
    std::string today = dates::iso(dates::local_today());
    Browser b;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, ein) VALUES ('Acme Tool', '38-7654321')");
        const auto emp = real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                                     "ssn) VALUES (?, 'Ann', 'Able', '123-45-6789')",
                                     {co});
        // January 9 lies in the first quarter, so the return that q1() names has wages behind it:
        // in 2026 the pay date is 2026-01-09 and the key 2026-Q1.
        const std::string paid = fmt::format("{}-01-09", year);
        const auto run = real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
            {co, paid, paid, paid});
        // The amounts add up: 1000 - 80 - 62 - 14.5 - 42.5 = 801 net. The 80 of fit is the figure
        // that WhatDiffersFromTheReturnFiledFollowsEachCommit changes and expects to see again as
        // 80.00.
        real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, medicare, "
                    "mi_tax, net) VALUES (?, ?, 1000, 80, 62, 14.5, 42.5, 801)",
                    {run, emp});
        b = real.as("owner", "owner");
    }
    std::string q1() const { return fmt::format("{}-Q1", year); }
    // Reading the messages also clears them. The tests compare the whole list with a single
    // message, so one left over from an earlier post would fail the next comparison.
    std::vector<std::pair<std::string, std::string>> flashes() { return real.flashes(b); }
    // Opens its own connection on each call, so it sees only what the app has committed. It
    // filters by neither company nor form: an empty result means that nothing at all was recorded.
    db::Rows filed() {
        auto c = db::connect(real.db_path);
        return c.query("SELECT * FROM filings");
    }
};

TEST_F(ReturnsPage, ListsTheReturnsWithTheirWorksheets) {
    const auto r = b.get("/tax-payments/returns");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "Form 941 (federal quarterly return)"));
    EXPECT_TRUE(has(r.body, fmt::format("Q1 {} (Jan - Mar)", year)));
    // The same id is the fragment that a refused date redirects to, so renaming it breaks that
    // jump as well.
    EXPECT_TRUE(has(r.body, "id=\"return-941-" + q1() + "\""));
    EXPECT_TRUE(has(r.body, "Michigan Form 5080 (withholding return)"));
    EXPECT_TRUE(has(r.body, "name=\"filed_date\""));
    // The employee's number is in the database behind these figures, but the list must not print
    // it.
    EXPECT_FALSE(has(r.body, "123-45-6789"));
}

TEST_F(ReturnsPage, MarkingWithNoDateRecordsTodayAndTheMarkCanBeTakenBack) {
    b.get("/tax-payments/returns");
    // No filed_date is sent, so the app has to supply today's. The blanks around C-77 are there to
    // show that the confirmation is trimmed before it is stored.
    auto r = b.post("/tax-payments/returns/filed",
                    form({{"form", "941"}, {"period_key", q1()}, {"confirmation", " C-77 "}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/tax-payments/returns");
    EXPECT_EQ(flashes(), (std::vector<std::pair<std::string, std::string>>{
                             {"Marked as filed: Form 941 (federal quarterly return), " + q1() + ".",
                              "success"}}));
    auto rows = filed();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("filed_date"), today);
    EXPECT_EQ(rows[0].text("confirmation"), "C-77");
    EXPECT_TRUE(has(b.get("/tax-payments/returns").body, "Confirmation C-77"));

    // Marked again: the new values replace the old.
    b.post("/tax-payments/returns/filed", form({{"form", "941"},
                                                {"period_key", q1()},
                                                {"filed_date", fmt::format("{}-04-20", year)}}));
    // Drops the second marking's message, so that the loop below finds only its own.
    flashes();
    rows = filed();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("filed_date"), fmt::format("{}-04-20", year));
    // The second post sent no confirmation, and the old C-77 is gone: marking again replaces the
    // whole record rather than merging into it.
    EXPECT_EQ(rows[0].text("confirmation"), "");

    // The second round takes back a mark that is no longer there. It must give the same success
    // message and redirect, so a repeated click does no harm.
    for (int i = 0; i < 2; ++i) {
        r = b.post("/tax-payments/returns/unfiled", form({{"form", "941"}, {"period_key", q1()}}));
        EXPECT_EQ(r.location(), "/tax-payments/returns");
        EXPECT_EQ(flashes(), (std::vector<std::pair<std::string, std::string>>{
                                 {"The return is listed as not filed again.", "success"}}));
    }
    EXPECT_TRUE(filed().empty());
}

// The page answers a view drawn again from its last figuring, so each commit must be seen: a
// paycheck changed after the return was filed, then put back, each from another connection.
TEST_F(ReturnsPage, WhatDiffersFromTheReturnFiledFollowsEachCommit) {
    // Marking keeps the figures as they stand now, with fit at 80; the later comparisons are made
    // against these.
    b.post("/tax-payments/returns/filed", form({{"form", "941"}, {"period_key", q1()}}));
    const auto write = [&](const char* fit) {
        auto c = db::connect(real.db_path);
        c.execute("UPDATE pay_lines SET fit = ?", {std::string(fit)});
        c.commit();
    };
    const std::string differs = "Differs from the return filed";
    EXPECT_FALSE(has(b.get("/tax-payments/returns").body, differs));
    // Asked twice with no write in between, so the second answer can come from the kept figuring.
    // The write that follows must then be noticed in spite of it.
    EXPECT_FALSE(has(b.get("/tax-payments/returns").body, differs));
    write("95");
    const auto r = b.get("/tax-payments/returns");
    EXPECT_TRUE(has(r.body, differs));
    // The filed figure stays at 80.00 while the current one follows the pay line to 95.00.
    EXPECT_TRUE(has(r.body, "80.00 filed, 95.00 now"));
    // Putting the old amount back makes the difference vanish: what counts is the figures
    // themselves, not that the pay line was written to.
    write("80");
    EXPECT_FALSE(has(b.get("/tax-payments/returns").body, differs));
}

TEST_F(ReturnsPage, RefusalsAreFlashedAndNothingIsRecorded) {
    b.get("/tax-payments/returns");
    // The last case has both an unknown form and an unreadable date, yet only the form is
    // complained of: the return is checked before its date.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {form({{"form", "945"}, {"period_key", q1()}}), "Unknown return."},
        {form({{"period_key", q1()}}), "Unknown return."},
        {form({{"form", "945"}, {"period_key", q1()}, {"filed_date", "2026-W05-1"}}),
         "Unknown return."},
    };
    for (const auto& [body, sentence] : cases) {
        const auto r = b.post("/tax-payments/returns/filed", body);
        EXPECT_EQ(r.location(), "/tax-payments/returns");
        EXPECT_EQ(flashes(),
                  (std::vector<std::pair<std::string, std::string>>{{sentence, "error"}}))
            << body;
    }
    EXPECT_TRUE(filed().empty());
}

// A date filed that doesn't read is refused beside the date box of its return's row, in the date
// reader's words, that row's boxes holding what was typed and the others as they start; shown
// once, and nothing recorded.
TEST_F(ReturnsPage, ARefusedDateFiledIsSaidBesideItsBoxWithWhatWasTypedKept) {
    b.get("/tax-payments/returns");
    const std::string forms = "Date filed must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                              "years 1900 to 2100.";
    // 31/01/2026 has the right shape but names a month 31, so it gets the calendar sentence. The
    // others get the sentence on forms: two are in other notations, 9999 is outside the years
    // allowed, and the last has a two-digit year.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"31/01/2026", "Date filed is not a day on the calendar; check the month and day."},
        {"2026-W05-1", forms},
        {"20260131", forms},
        {"9999-01-31", forms},
        {"01/31/26", forms},
    };
    for (const auto& [typed, sentence] : cases) {
        SCOPED_TRACE(typed);
        const auto r =
            b.post("/tax-payments/returns/filed", form({{"form", "941"},
                                                        {"period_key", q1()},
                                                        {"filed_date", typed},
                                                        {"confirmation", "WEB-7"},
                                                        {"note", "by the accountant"},
                                                        {"next", "/tax-payments/returns"}}));
        // The next value sent has no fragment; the refusal adds the row's id so that the browser
        // lands on the box to correct.
        EXPECT_EQ(r.location(), "/tax-payments/returns#return-941-" + q1());
        EXPECT_EQ(flashes(), (std::vector<std::pair<std::string, std::string>>{
                                 {"Nothing was saved: 1 box needs correcting; it says why under "
                                  "it.",
                                  "error"}}));
        const auto page = b.get("/tax-payments/returns");
        // The row of the return: from its tbody to the next.
        const auto at = page.body.find("id=\"return-941-" + q1() + "\"");
        // Must stop the test here: substr throws when it is given npos as its start.
        ASSERT_NE(at, std::string::npos);
        const std::string row = page.body.substr(at, page.body.find("</tbody>", at) - at);
        // The value and aria-invalid are matched as one string, so the order of the input's
        // attributes matters. None of the typed dates holds a character that HTML would escape.
        EXPECT_TRUE(has(row, "name=\"filed_date\" value=\"" + typed + "\" aria-invalid=\"true\""))
            << row;
        EXPECT_TRUE(has(row, "aria-describedby=\"err-filed-date-"));
        EXPECT_TRUE(has(row, "\">" + sentence + "</span>"));
        EXPECT_TRUE(has(row, "name=\"confirmation\" value=\"WEB-7\""));
        EXPECT_TRUE(has(row, "name=\"note\" value=\"by the accountant\""));
        // Only that row is marked.
        EXPECT_EQ(page.body.find("aria-invalid", page.body.find("</tbody>", at)),
                  std::string::npos);
        // Searches backwards from the row's start; together with the forward search from its end,
        // this covers the page outside the row.
        EXPECT_EQ(page.body.rfind("aria-invalid", at), std::string::npos);
        // What was typed is kept for one showing only. A second load must start clean, or old
        // input would reappear as if it had just been refused.
        const auto again = b.get("/tax-payments/returns");
        EXPECT_FALSE(has(again.body, "aria-invalid"));
        EXPECT_FALSE(has(again.body, "WEB-7"));
    }
    EXPECT_TRUE(filed().empty());
}

TEST_F(ReturnsPage, OnlyALocalPathIsFollowedAfterwards) {
    b.get("/tax-payments/returns");
    // Browsers read a leading double slash as another host and treat a backslash like a slash, so
    // starting with one slash is not enough to be local. Blanks, tabs and an empty value also fall
    // back to the Returns page, while a query string is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/"},
        {"/tax-payments/returns?x=1", "/tax-payments/returns?x=1"},
        {"//elsewhere.example/", "/tax-payments/returns"},
        {"/a\\b", "/tax-payments/returns"},
        {"/a b", "/tax-payments/returns"},
        {"/a\tb", "/tax-payments/returns"},
        {"https://elsewhere.example/", "/tax-payments/returns"},
        {"", "/tax-payments/returns"},
    };
    for (const auto& [next, to] : cases) {
        // Both actions are tried with each value, as each handles next in its own request. On the
        // first round there is no mark to take back, and the redirect is the same.
        auto r = b.post("/tax-payments/returns/unfiled",
                        form({{"form", "941"}, {"period_key", q1()}, {"next", next}}));
        EXPECT_EQ(r.location(), to) << next;
        r = b.post("/tax-payments/returns/filed",
                   form({{"form", "941"}, {"period_key", q1()}, {"next", next}}));
        EXPECT_EQ(r.location(), to) << next;
    }
}

TEST_F(ReturnsPage, SupervisorsAndEmployeesMayNotOpenOrPost) {
    for (const char* role : {"supervisor", "employee"}) {
        SCOPED_TRACE(role);
        real.add_person(std::string("a-") + role, role, "a password of theirs", false);
        Browser other = real.as(std::string("a-") + role, role);
        EXPECT_NE(other.get("/tax-payments/returns").status, 200);
        // The form is complete and its date valid, so only the role can stop it. The response is
        // not looked at; the empty table after the loop is the proof.
        other.post("/tax-payments/returns/filed",
                   form({{"form", "941"}, {"period_key", q1()}, {"filed_date", today}}));
    }
    EXPECT_TRUE(filed().empty());
    // The counterpart: a payroll user, added and signed in the same way, does get the page, so the
    // refusals above come from the role.
    real.add_person("pat", "payroll", "a password of theirs", false);
    Browser pat = real.as("pat", "payroll");
    EXPECT_EQ(pat.get("/tax-payments/returns").status, 200);
}

// Stands outside the ReturnsPage fixture because that one's SetUp always creates a company.
TEST(ReturnsPageAlone, WithoutACompanyItAsksForOne) {
    RealApp real;
    Browser b = real.as("owner", "owner");
    const auto r = b.get("/tax-payments/returns");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(b), (std::vector<std::pair<std::string, std::string>>{
                                   {"Create a company first.", "warning"}}));
}

} // namespace
} // namespace tw::testing_views
