// The accountant's page: what a choice selects (never an error, whatever was typed), the journal
// summed by account, the recent payrolls, the years, the scope chosen in advance, the warning of
// payrolls already exported, and the way there from the Reports page.
#include "accountant_fixture.hpp"

#include "output/accountant/exports.hpp"
#include "views/accountant/selection.hpp"

#include <optional>

namespace accountant_pages {
namespace {

namespace av = tw::views::accountant_views;

// One query parameter of a request. It holds bare pointers, so any string whose c_str() goes in
// here has to outlive the table of cases that uses it.
struct Arg {
    const char* name;
    const char* value;
};

// Calls the selection code directly with hand-made parameters and a chosen day, without going
// through a page request, so each case can check the exact label, stem and payrolls.
class Selection : public AccountantPage {
protected:
    // Builds the parameters, then runs the selection for company co as if today were the given
    // day. The default day lies in Q2 2025, which is why a choice that can't be used is expected
    // to come out as "Q2 2025" in the tests below.
    av::Chosen choose(const std::vector<Arg>& args, const std::string& today = "2025-05-10") {
        web::MultiDict d;
        // A parameter with an empty value is still added, so "came empty" and "did not come" stay
        // two different inputs. The cases depend on that: an empty acct_period means the year, an
        // absent one the quarter.
        for (const auto& a : args)
            d.add(a.name, a.value);
        auto c = db::connect(real.db_path);
        // The row is dereferenced unchecked, so company co must exist before choose is called.
        const auto company = *c.query_one("SELECT * FROM companies WHERE id=?", {co});
        return av::selection(c, company, dates::parse_date(today), d);
    }
    // Keeps the order of the selected rows, so comparing the result with an expected list checks
    // the order as well as the members.
    static std::vector<std::int64_t> ids(const av::Chosen& c) {
        std::vector<std::int64_t> out;
        for (const auto& r : c.runs)
            out.push_back(r.integer("id"));
        return out;
    }
};

// The pay dates sit on the edges where an off-by-one would show: April 1 and June 30 are the first
// and last days of Q2, and July 1 is the first of Q3. Each case states the label, the file stem
// and the payroll ids together, because the three have to agree.
TEST_F(Selection, EachChoiceSelectsItsPayrollsWordsAndStem) {
    const auto march = paid("2025-03-14", 1000);
    const auto april = paid("2025-04-01", 1000);
    const auto june = paid("2025-06-30", 1000);
    const auto july = paid("2025-07-01", 1000);
    // Paid on the leap day, so a February that ended on the 28th would lose this payroll in the
    // 2028 case.
    const auto feb28 = paid("2028-02-29", 1000);
    // This payroll and the next two are dated in May 2025 but aren't final. Every case that
    // expects only April and June for Q2, or four payrolls for 2025, therefore also proves that
    // their statuses are left out.
    const auto draft = run("2025-05-02", "draft");
    const auto voided = run("2025-05-09", "void");
    const auto finalizing = run("2025-05-16", "finalizing");
    const auto elsewhere_co =
        real.insert("INSERT INTO companies (name) VALUES ('Elsewhere Diner')");
    // Final and inside Q2 2025 but owned by another company, so it must be missing from the period
    // cases and must not be reachable by its id either.
    const auto elsewhere = run("2025-05-03", "final", elsewhere_co);
    // The cases fill these fields by position, so a field added or moved here shifts the meaning
    // of every entry in the table.
    struct Case {
        std::string what;
        std::vector<Arg> args;
        std::string today;
        std::string label, stem;
        std::vector<std::int64_t> runs;
    };
    // Named strings rather than temporaries, because the cases keep only the pointer from c_str().
    // They have to be declared before the table and stay unchanged while it is used.
    const std::string march_id = std::to_string(march);
    const std::string draft_id = std::to_string(draft), void_id = std::to_string(voided),
                      fin_id = std::to_string(finalizing), other_id = std::to_string(elsewhere);
    // Two kinds of fallback are expected. A period whose numbers can't be used becomes the quarter
    // of today: month 13 on 2025-05-10 gives Q2 2025 with April and June. A single payroll that
    // can't be used selects nothing, with an empty label and stem, so a mistyped id never turns
    // into a whole quarter. An unusable number spoils the choice even where the period doesn't
    // need it, as with quarter "x" beside month 3. A valid year without payrolls, such as 1990,
    // keeps its own label.
    const std::vector<Case> cases = {
        {"nothing asked: this quarter",
         {},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"nothing asked in November", {}, "2026-11-30", "Q4 2026", "payroll-q4-2026", {}},
        {"covers present but empty: the year",
         {{"acct_period", ""}, {"acct_year", "2025"}},
         "2025-05-10",
         "Year 2025",
         "payroll-year-2025",
         {march, april, june, july}},
        {"a month",
         {{"acct_period", "month"}, {"acct_year", "2025"}, {"acct_month", "3"}},
         "2025-05-10",
         "March 2025",
         "payroll-march-2025",
         {march}},
        {"a leap February",
         {{"acct_period", "month"}, {"acct_year", "2028"}, {"acct_month", "2"}},
         "2025-05-10",
         "February 2028",
         "payroll-february-2028",
         {feb28}},
        {"a quarter",
         {{"acct_period", "quarter"}, {"acct_year", "2025"}, {"acct_quarter", "3"}},
         "2025-05-10",
         "Q3 2025",
         "payroll-q3-2025",
         {july}},
        {"month 13: this quarter",
         {{"acct_period", "month"}, {"acct_year", "2025"}, {"acct_month", "13"}},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"a quarter that isn't a number, even for a month",
         {{"acct_period", "month"}, {"acct_month", "3"}, {"acct_quarter", "x"}},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"quarter 5",
         {{"acct_period", "quarter"}, {"acct_quarter", "5"}},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"a month of year 0",
         {{"acct_period", "month"}, {"acct_year", "0"}},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"a quarter of year 10000",
         {{"acct_period", "quarter"}, {"acct_year", "10000"}},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"a year past any number",
         {{"acct_period", "year"}, {"acct_year", "99999999999999999999"}},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"a year with an underscore",
         {{"acct_period", "year"}, {"acct_year", "2_025"}},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"full-width digits",
         {{"acct_period", "year"}, {"acct_year", "\xef\xbc\x92\xef\xbc\x90"}},
         "2025-05-10",
         "Q2 2025",
         "payroll-q2-2025",
         {april, june}},
        {"a year with blanks and a plus",
         {{"acct_period", "year"}, {"acct_year", " +2025 "}},
         "2025-05-10",
         "Year 2025",
         "payroll-year-2025",
         {march, april, june, july}},
        {"1990 with no payroll",
         {{"acct_period", "year"}, {"acct_year", "1990"}},
         "2025-05-10",
         "Year 1990",
         "payroll-year-1990",
         {}},
        {"one payroll",
         {{"acct_period", "run"}, {"acct_run", march_id.c_str()}},
         "2025-05-10",
         "Payroll #" + march_id + ", paid 2025-03-14",
         "payroll-" + march_id,
         {march}},
        {"one payroll, no id", {{"acct_period", "run"}}, "2025-05-10", "", "", {}},
        {"one payroll, empty id",
         {{"acct_period", "run"}, {"acct_run", ""}},
         "2025-05-10",
         "",
         "",
         {}},
        {"one payroll, not a number",
         {{"acct_period", "run"}, {"acct_run", "12a"}},
         "2025-05-10",
         "",
         "",
         {}},
        {"one payroll, id 0",
         {{"acct_period", "run"}, {"acct_run", "0"}},
         "2025-05-10",
         "",
         "",
         {}},
        {"one payroll, a negative id",
         {{"acct_period", "run"}, {"acct_run", "-1"}},
         "2025-05-10",
         "",
         "",
         {}},
        {"a draft",
         {{"acct_period", "run"}, {"acct_run", draft_id.c_str()}},
         "2025-05-10",
         "",
         "",
         {}},
        {"a voided payroll",
         {{"acct_period", "run"}, {"acct_run", void_id.c_str()}},
         "2025-05-10",
         "",
         "",
         {}},
        {"a payroll being finalized",
         {{"acct_period", "run"}, {"acct_run", fin_id.c_str()}},
         "2025-05-10",
         "",
         "",
         {}},
        {"another company's payroll",
         {{"acct_period", "run"}, {"acct_run", other_id.c_str()}},
         "2025-05-10",
         "",
         "",
         {}},
    };
    // The checks don't stop at the first failure, so one run reports every wrong case, each named
    // by its description.
    for (const auto& c : cases) {
        const auto got = choose(c.args, c.today);
        EXPECT_EQ(got.label, c.label) << c.what;
        EXPECT_EQ(got.stem, c.stem) << c.what;
        EXPECT_EQ(ids(got), c.runs) << c.what;
    }
}

// The choice handed back is separate from what it selects. Numbers that are absent or empty are
// filled from today, here year 2025, month 5 and quarter 2, while an absent period becomes
// "quarter" and an empty one stays empty.
TEST_F(Selection, TheChoiceKeepsWhatCameAndFillsWhatDidNot) {
    struct Case {
        std::string what;
        std::vector<Arg> args;
        // Filled by position in the order period, year, month, quarter, run, the same order as the
        // five checks below.
        av::Sel sel;
    };
    const std::vector<Case> cases = {
        {"nothing came", {}, {"quarter", "2025", "5", "2", ""}},
        {"empty numbers take today's",
         {{"acct_period", ""}, {"acct_year", ""}, {"acct_month", ""}, {"acct_quarter", ""}},
         {"", "2025", "5", "2", ""}},
        {"unusable values stay as they came",
         {{"acct_period", "month"},
          {"acct_year", " 2_025 "},
          {"acct_month", "13"},
          {"acct_quarter", "x"},
          {"acct_run", " 7 "}},
         {"month", " 2_025 ", "13", "x", " 7 "}},
    };
    // In the last case month 13 and " 2_025 " come back letter for letter, blanks included,
    // although the test above shows such values select the current quarter.
    for (const auto& c : cases) {
        const auto got = choose(c.args).sel;
        EXPECT_EQ(got.period, c.sel.period) << c.what;
        EXPECT_EQ(got.year, c.sel.year) << c.what;
        EXPECT_EQ(got.month, c.sel.month) << c.what;
        EXPECT_EQ(got.quarter, c.sel.quarter) << c.what;
        EXPECT_EQ(got.run, c.sel.run) << c.what;
    }
}

// The dates come from the calendar when the choice can be read, and from the payrolls themselves
// otherwise. A lone payroll uses its pay date as both ends.
TEST_F(Selection, ARangeExportCoversItsPeriodOrItsPayDates) {
    const auto march = paid("2025-03-14", 1000);
    const auto april = paid("2025-04-25", 1000);
    auto c = db::connect(real.db_path);
    // Loads the payrolls in the order the ids are given, which lets a case hand them over out of
    // date order. Each id must exist, since the row is dereferenced unchecked.
    const auto rows = [&](std::vector<std::int64_t> ids) {
        std::vector<db::Row> out;
        for (auto id : ids)
            out.push_back(*c.query_one("SELECT * FROM payroll_runs WHERE id=?", {id}));
        return out;
    };
    using Range = std::pair<std::string, std::string>;
    EXPECT_EQ(av::range_dates({"run", "2025", "5", "2", std::to_string(march)}, rows({march})),
              Range("2025-03-14", "2025-03-14"));
    // The only payroll was paid on March 14, yet the range is the whole first quarter: a readable
    // period isn't narrowed to its pay dates.
    EXPECT_EQ(av::range_dates({"quarter", "2025", "5", "1", ""}, rows({march})),
              Range("2025-01-01", "2025-03-31"));
    EXPECT_EQ(av::range_dates({"month", "2025", "4", "2", ""}, rows({april})),
              Range("2025-04-01", "2025-04-30"));
    // An empty period means the year, which needs no month, but the unreadable month "x" is still
    // enough to give up the calendar range of January 1 to December 31.
    EXPECT_EQ(av::range_dates({"", "2025", "x", "2", ""}, rows({march, april})),
              Range("2025-03-14", "2025-04-25"))
        << "a number that can't be read: the first and last pay date";
    // April is passed before March and the result still starts in March, so the earliest and
    // latest pay dates count, not the first and last rows.
    EXPECT_EQ(av::range_dates({"month", "2025", "13", "2", ""}, rows({april, march})),
              Range("2025-03-14", "2025-04-25"));
}

// The rows of the summary table as the page shows them: (account, debit, credit).
std::vector<std::vector<std::string>> summary(const std::string& page) {
    // Cuts the cells out by searching for the exact markup, so a changed attribute or space in the
    // table makes rows vanish from the result. Names and amounts are compared as they stand in the
    // HTML, without decoding.
    std::vector<std::vector<std::string>> out;
    const auto start = page.find("id=\"acct-summary\"");
    // A page without the table gives the same empty result as a table without rows.
    if (start == std::string::npos)
        return out;
    // The end of this table bounds the search, so rows of a later table with the same markup
    // aren't picked up.
    const auto end = page.find("</table>", start);
    std::size_t at = page.find("<tbody>", start);
    while ((at = page.find("<tr><th scope=\"row\">", at)) != std::string::npos && at < end) {
        // 20 is the length of the row opening just found, which puts the position on the first
        // letter of the account name. It changes with that markup.
        at += 20;
        std::vector<std::string> row;
        const auto name_end = page.find("</th>", at);
        row.push_back(page.substr(at, name_end - at));
        // The search for amounts starts after the name and moves on from cell to cell, so the
        // first pass reads the debit and the second the credit. The 16 below is the length of the
        // cell's opening tag.
        std::size_t cell = name_end;
        for (int i = 0; i < 2; ++i) {
            cell = page.find("<td class=\"num\">", cell) + 16;
            row.push_back(page.substr(cell, page.find("</td>", cell) - cell));
        }
        out.push_back(row);
    }
    return out;
}

// The payroll ids the page offers in its payroll choice, in order.
std::vector<std::string> offered(const std::string& page) {
    std::vector<std::string> out;
    // The search is limited to the one select element, because other choices on the page have
    // options with the same markup.
    const auto start = page.find("name=\"acct_run\"");
    const auto end = page.find("</select>", start);
    std::size_t at = start;
    while ((at = page.find("<option value=\"", at)) != std::string::npos && at < end) {
        // 15 is the length of the option text searched for, so the id begins here and runs to the
        // next quote.
        at += 15;
        const std::string id = page.substr(at, page.find('"', at) - at);
        // An option with an empty value stands for no payroll and isn't counted, which keeps the
        // sizes and positions checked by the caller about real payrolls only.
        if (!id.empty())
            out.push_back(id);
    }
    return out;
}

TEST_F(AccountantPage, TheJournalIsSummedByAccountInAccountOrder) {
    paid("2025-04-11", 1000);
    paid("2025-04-25", 1200);
    // If this one slipped into the quarter, wages would read 7,200.00 instead of 2,200.00.
    paid("2025-07-11", 5000); // another quarter
    const auto page = b.get("/accountant/");
    ASSERT_EQ(page.status, 200);
    // 1,000.00 + 1,200.00 at the fixture's rates, one row per account used.
    const std::vector<std::vector<std::string>> want = {
        {"Payroll Expenses:Wages", "2,200.00", "0.00"},
        {"Payroll Expenses:Taxes", "240.90", "0.00"},
        {"Payroll Liabilities:Federal Withholding", "0.00", "176.00"},
        {"Payroll Liabilities:Social Security", "0.00", "272.80"},
        {"Payroll Liabilities:Medicare", "0.00", "63.80"},
        {"Payroll Liabilities:Michigan Withholding", "0.00", "93.50"},
        {"Payroll Liabilities:FUTA", "0.00", "13.20"},
        {"Payroll Liabilities:Michigan UIA", "0.00", "59.40"},
        {"Payroll Checking", "0.00", "1,762.20"},
    };
    // The figures can be checked by hand. Employer taxes are Social Security 136.40, Medicare
    // 31.90, FUTA 13.20 and UIA 59.40, together 240.90. The Social Security and Medicare
    // liabilities hold both shares, 272.80 and 63.80. Checking is 2,200.00 less 176.00, 136.40,
    // 31.90 and 93.50, which is 1,762.20. Debits and credits both come to 2,440.90.
    EXPECT_EQ(summary(page.body), want);
    EXPECT_TRUE(has(page.body, "Q2 2025"));
    EXPECT_TRUE(has(page.body, "2 finalized payrolls"));
    EXPECT_FALSE(has(page.body, "id=\"acct-resend\"")) << "nothing exported yet";
}

// A payroll exists in another year, so the empty table comes from the year asked for and not from
// an empty database. The label check matters too: it shows that 1990 was accepted and not replaced
// by the current quarter.
TEST_F(AccountantPage, AYearWithNoPayrollShowsNoRowsAndNoWarning) {
    paid("2025-04-11", 1000);
    const auto page = b.get("/accountant/?acct_period=year&acct_year=1990");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Year 1990"));
    EXPECT_TRUE(summary(page.body).empty());
    EXPECT_FALSE(has(page.body, "id=\"acct-resend\""));
}

// There are 62 finished payrolls here, 61 a week apart and one more on the last date, so the limit
// of sixty has to drop the two oldest.
TEST_F(AccountantPage, TheRecentPayrollsAreTheNewestSixtyFinishedOnes) {
    std::vector<std::int64_t> made;
    for (int i = 0; i < 61; ++i) {
        const auto day = dates::iso(dates::parse_date("2024-01-05") + std::chrono::days(7 * i));
        made.push_back(run(day));
    }
    // Shares its pay date, 2025-02-28, with the last payroll of the loop (60 weeks after
    // 2024-01-05). Being inserted later it has the higher id, which decides the order between the
    // two.
    const auto twin = run(dates::iso(dates::parse_date("2024-01-05") + std::chrono::days(7 * 60)));
    // The draft and the void are dated after all the finished payrolls, so if either were let in
    // it would come first and push the others down.
    run("2025-04-04", "draft");
    run("2025-04-04", "void");
    const auto page = b.get("/accountant/");
    const auto ids = offered(page.body);
    ASSERT_EQ(ids.size(), 60u);
    EXPECT_EQ(ids[0], std::to_string(twin)) << "of one pay date the higher id first";
    EXPECT_EQ(ids[1], std::to_string(made[60]));
    // After the twin, position k holds made[61 - k], so position 59 holds made[2], and made[0] and
    // made[1] fall off the end.
    EXPECT_EQ(ids[59], std::to_string(made[2]));
}

// The list covers at least the current year and the three before it. An older finished payroll
// stretches it back without gaps; a newer one never shortens it.
TEST_F(AccountantPage, TheYearsReachBackToTheFirstFinishedPayroll) {
    const auto years = [&]() {
        const auto page = b.get("/accountant/").body;
        std::vector<std::string> out;
        const auto start = page.find("name=\"acct_year\"");
        const auto end = page.find("</select>", start);
        std::size_t at = start;
        while ((at = page.find("<option value=\"", at)) != std::string::npos && at < end) {
            at += 15;
            // Takes exactly four characters, so it relies on every option value being a four-digit
            // year.
            out.push_back(page.substr(at, 4));
        }
        return out;
    };
    using Years = std::vector<std::string>;
    EXPECT_EQ(years(), (Years{"2022", "2023", "2024", "2025"})) << "no payroll yet";
    paid("2024-06-07", 1000);
    EXPECT_EQ(years(), (Years{"2022", "2023", "2024", "2025"}));
    // A draft from 2018 must not stretch the list. If it counted, the years below would begin at
    // 2018 instead of 2019.
    run("2018-06-08", "draft");
    paid("2019-06-07", 1000);
    EXPECT_EQ(years(), (Years{"2019", "2020", "2021", "2022", "2023", "2024", "2025"}));
}

// The steps build on each other: no export, an export with nothing after it, then a payroll
// finalized after it. Only the last one moves the preselected scope from the range to the changes.
TEST_F(AccountantPage, TheScopeIsChosenInAdvanceByWhatChangedSinceTheLastExport) {
    const auto scope_checked = [&](const std::string& key) {
        const auto page = b.get("/accountant/").body;
        // Matches the value and the checked mark as one piece of text, so the two have to stay
        // next to each other in the page's markup.
        return has(page, "value=\"" + key + "\" checked");
    };
    const auto april = paid("2025-04-11", 1000);
    EXPECT_TRUE(scope_checked("range")) << "nothing exported yet";
    // A successful download is what records the export that later pages compare with. The test
    // stops here if it fails, since the remaining checks would mean nothing.
    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "csv"}})).status, 200);
    EXPECT_TRUE(scope_checked("range")) << "nothing changed since";
    paid("2025-04-25", 1200);
    EXPECT_TRUE(scope_checked("changes")) << "a payroll finalized since";
    // The range now holds a payroll already exported: the red warning names it.
    const auto page = b.get("/accountant/").body;
    EXPECT_TRUE(has(page, "id=\"acct-resend\""));
    EXPECT_TRUE(has(page, escaped("Payroll #" + std::to_string(april) +
                                  " in this range is already in an earlier export.")));
}

// The same request is sent three times and only the stored data changes between them: first there
// is no export to compare with, then nothing has changed, then there is a new payroll. The first
// refusal is an error, the second counts as a success.
TEST_F(AccountantPage, OnlyWhatChangedIsRefusedBeforeAnyExportAndWhenNothingChanged) {
    paid("2025-04-11", 1000);
    const auto posted =
        body(choice("month", "2025", "4", "2"), {{"acct_scope", "changes"}, {"what", "csv"}});
    auto reply = post("/download", posted);
    EXPECT_EQ(reply.status, 302);
    // The refusal leads back with the period, year, month, quarter and run in the address, so the
    // accountant's choice isn't lost.
    EXPECT_EQ(reply.location(), "/accountant/?acct_period=month&acct_year=2025&acct_month=4&"
                                "acct_quarter=2&acct_run=");
    EXPECT_EQ(flashes(), (Flashes{{"Nothing has been exported yet, so there is nothing to compare "
                                   "with. Choose \"Everything in the date range\" for your first "
                                   "export.",
                                   "error"}}));
    // A refused download must leave no export behind, or the next request would find something to
    // compare with.
    EXPECT_EQ(count("SELECT COUNT(*) FROM acct_exports"), 0);

    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "csv"}})).status, 200);
    // Pins the moment of the export so that the messages can be compared word for word: 09:15:30
    // is shown as 9:15 AM EDT, without the seconds.
    real.insert("UPDATE acct_exports SET made_at='2025-04-02 09:15:30'");
    reply = post("/download", posted);
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(flashes(),
              (Flashes{{"Nothing has changed since the last export (04/02/2025 9:15 AM EDT): "
                        "no payroll was finalized, voided or corrected since then, so "
                        "there is nothing new to send.",
                        "success"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM acct_exports"), 1);

    // Paid in May while the request still names April. It is sent all the same, so the scope of
    // changes isn't limited by the period chosen.
    paid("2025-05-02", 1200);
    reply = post("/download", posted);
    ASSERT_EQ(reply.status, 200);
    // An export of changes is named after the day it is made, not after the month in the request.
    EXPECT_EQ(disposition(reply), "attachment; filename=payroll-changes-2025-05-10-journal.csv");
    EXPECT_EQ(text("SELECT label FROM acct_exports ORDER BY id DESC LIMIT 1"),
              "Changes since the export of 04/02/2025 9:15 AM EDT");
}

// A quarter's unemployment tax brought to the returns goes with the date-range export of the
// quarter and is remembered with it. Two checks of 1,000.00 in Q2 2025, the second's UIA booked
// 27.01: the checks' 54.01 against the return's 2,000.00 x 2.7% = 54.00, so UT-2025-Q2 debits
// UIA payable 0.01 and credits the employer's taxes 0.01; the page then has nothing left to send,
// and once the second check's UIA is booked 27.02 the page lists the entry reversed and booked
// again.
TEST_F(AccountantPage, AQuartersUnemploymentTaxEntryIsSentOnceAndShownWhenItChanges) {
    paid("2025-05-02", 1000);
    const auto second = paid("2025-05-16", 1000);
    real.insert("UPDATE pay_lines SET suta = 27.01 WHERE run_id = ?", {second});
    // Moves the day past June 30, so the second quarter is over when it is exported.
    on("2025-07-10");
    const auto reply = post("/download", body(choice("quarter"), {{"what", "csv"}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(has(reply.body, "UT-2025-Q2")) << reply.body;
    // An entry that belongs to no payroll is remembered under run 0. Without that row the page
    // could not tell that the entry was already sent.
    EXPECT_EQ(count("SELECT COUNT(*) FROM acct_export_runs WHERE run_id = 0"), 1);
    EXPECT_TRUE(has(b.get("/accountant/").body, "Nothing has changed since."));

    // The checks now add up to 54.02 against 54.00, so the entry should be 0.02 while 0.01 has
    // been exported. The old entry has to be reversed in full and the new one booked under the
    // same number.
    real.insert("UPDATE pay_lines SET suta = 27.02 WHERE run_id = ?", {second});
    const auto page = b.get("/accountant/").body;
    // The searched text stops right after "as exported ", so the moment that follows isn't
    // compared.
    EXPECT_TRUE(has(page, "Entries of no payroll: <span class=\"tag\">UT-2025-Q2-REV reverses "
                          "UT-2025-Q2 as exported "))
        << page;
    EXPECT_TRUE(has(page, "<span class=\"tag\">UT-2025-Q2 Quarter-end unemployment tax rounding, "
                          "Q2 2025</span>"))
        << page;
}

// Checks both ends of the way in: the Reports page carries the link, and the page itself decides
// by role, opening for payroll and redirecting a supervisor with a warning.
TEST_F(AccountantPage, TheReportsPageLeadsHereAndSupervisorsAreTurnedAway) {
    const auto reports = b.get("/reports/");
    ASSERT_EQ(reports.status, 200);
    EXPECT_TRUE(has(reports.body, "href=\"/accountant/\" id=\"for-accountant-link\""));
    const auto page = b.get("/accountant/");
    EXPECT_TRUE(has(page.body, "href=\"/accountant/accounts\""));
    EXPECT_TRUE(has(page.body, "acct_password2"));

    real.add_person("pam", "payroll", "pam's password 1", false);
    real.add_person("sue", "supervisor", "sue's password 1", false);
    Browser payroll = real.as("pam", "payroll");
    EXPECT_EQ(payroll.get("/accountant/").status, 200);
    // Each person signs in with a browser of their own, so the message has to be read from the
    // supervisor's browser and not from the fixture's.
    Browser supervisor = real.as("sue", "supervisor");
    const auto refused = supervisor.get("/accountant/");
    EXPECT_EQ(refused.status, 302);
    EXPECT_EQ(real.flashes(supervisor),
              (Flashes{{"Your sign-in (Supervisor) can't open that page.", "warning"}}));
}

// The browser was signed in before the tables were emptied, so the request gets past the sign-in
// and meets the missing company. The page must answer with a redirect and a message instead of
// failing.
TEST_F(AccountantPage, NoCompanyYetSendsToTheCompaniesPage) {
    real.insert("DELETE FROM employees");
    real.insert("DELETE FROM companies");
    const auto reply = b.get("/accountant/");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(flashes(), (Flashes{{"Create a company first.", "warning"}}));
}

} // namespace
} // namespace accountant_pages
