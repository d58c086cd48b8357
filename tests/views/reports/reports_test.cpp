// The report pages through the real application: the index, each format's answer and file
// name, masked and whole SSNs with their change-history row, refused values, unknown kinds,
// the worksheet note and the CSV's guard against formulas.
#include "support/real_app.hpp"

#include "core/dates.hpp"
#include "output/figures/record.hpp"
#include "output/reports/dispatch.hpp"
#include "views/reports/reports.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/report_page.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// The tests built on this fixture start with one company, one employee and one finished payroll,
// and with a browser signed in as the owner. GoogleTest makes a new fixture object for each test,
// so rows and messages a test adds through its own members are not carried to the next by them.
class ReportPages : public ::testing::Test {
protected:
    RealApp real;
    // Row ids of the company, the employee and the payroll run. They are 0 until SetUp has run,
    // and the tests pass them as parameters instead of assuming a fixed id.
    std::int64_t acme = 0, ann = 0, run = 0;
    Browser b;

    // The inserts go from parent to child: the employee and the run need the company's id, and the
    // pay line needs both of theirs. The browser comes last, when the rows are already in place.
    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name, ein, pay_frequency) VALUES ('Acme', "
                           "'381234567', 'weekly')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                          "(?, 'Ann', 'Able', '123-45-6701')",
                          {acme});
        // The pay date, March 13, 2026, falls in the first quarter, which is why most tests ask
        // for year=2026 and quarter=1. Moving it to another quarter would leave those reports
        // without this payroll.
        run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date, status, run_type, pay_group_id) VALUES (?, '2026-03-02', "
                          "'2026-03-08', '2026-03-13', 'final', 'regular', 0)",
                          {acme});
        // The taxes agree with the gross: 6.2% of 1234.50 is 76.539, stored as 76.54, and 1.45% is
        // 17.90, with the employer's shares equal to the employee's.
        real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount, "
                    "suta_subject, suta_wages, fit, ss, er_ss, medicare, er_medicare) VALUES (?, "
                    "?, 1234.5, 1000.25, 1000.25, 1234.5, 1234.5, 100, 76.54, 76.54, 17.9, 17.9)",
                    {run, ann});
        b = real.as("owner", "owner");
    }
    // Counts the log's rows for shown SSNs over the whole database, with no filter on company or
    // user. The tests compare it before and after a request, so a row written for any reason shows
    // up.
    std::int64_t ssn_rows() {
        return real.count(
            "SELECT COUNT(*) FROM change_log WHERE kind = 'viewed' AND field = 'ssn'");
    }
    // Reads the note of the newest 'viewed' row, taking the highest id as the newest, through a
    // connection of its own. With no such row it gives an empty string. The note must be text,
    // since std::get throws on another alternative.
    std::string last_note() {
        auto c = db::connect(real.db_path);
        auto rows = c.query("SELECT note FROM change_log WHERE kind = 'viewed' ORDER BY id DESC");
        return rows.empty() ? std::string() : std::get<std::string>(rows[0][0]);
    }
};

TEST_F(ReportPages, IndexOffersEveryKindWithItsChoices) {
    auto page = b.get("/reports/");
    ASSERT_EQ(page.status, 200);
    // The loop runs over the program's own table of reports, so a kind added there without a form
    // on the index fails here by its key.
    for (const auto& k : reports::REPORTS)
        EXPECT_TRUE(has(page.body, "action=\"/reports/" + std::string(k.key) + "\"")) << k.key;
    EXPECT_TRUE(has(page.body, "Able, Ann")) << "the earnings record lists the employees";
    EXPECT_TRUE(has(page.body, "name=\"quarter\""));
    // Only the first five digits are looked for, so this fails on a whole SSN and also on one cut
    // short after them.
    EXPECT_FALSE(has(page.body, "123-45")) << "the index holds names, never SSNs";
    // The reports of a month, a quarter or a year ask which.
    for (const char* kind : {"summary", "mi5080", "garnish"})
        EXPECT_TRUE(has(page.body, std::string("id=\"period-") + kind + "\"")) << kind;
    for (const char* kind : {"summary", "mi5080"})
        EXPECT_TRUE(has(page.body, std::string("id=\"month-") + kind + "\"")) << kind;
    // Form 941 is chosen by year and quarter, so its form has no period box.
    EXPECT_FALSE(has(page.body, "id=\"period-941\""));
}

// Sends each format through the real address and checks the content type together with the file
// name, because the browser relies on both to show or save the answer.
TEST_F(ReportPages, EachFormatAnswersWithItsTypeAndFileName) {
    struct Case {
        std::string target, status_type, disposition;
    };
    // The file name is the kind, then the arguments' values in order of the arguments' names:
    // quarter comes before year, giving 941_1_2026. In the case with x, the decoded value is a
    // quoted a, a slash, two dots, a line break and b; only "ab" is left, and x sorts before year.
    // The format is matched by case, so "PDF" gets the ordinary page with no Content-Disposition.
    const std::vector<Case> cases = {
        {"/reports/941?year=2026&quarter=1&format=pdf", "application/pdf",
         "inline; filename=941_1_2026.pdf"},
        {"/reports/941?year=2026&quarter=1&format=pdfsave", "application/pdf",
         "attachment; filename=941_1_2026.pdf"},
        {"/reports/checks?format=csv", "text/csv", "attachment; filename=checks_.csv"},
        {"/reports/941?year=2026&quarter=1&format=xlsx",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         "attachment; filename=941_1_2026.xlsx"},
        // a value's quotes, slashes and breaks never reach the header
        {"/reports/checks?year=2026&x=%22a%2F..%0d%0ab%22&format=csv", "text/csv",
         "attachment; filename=checks_ab_2026.csv"},
        {"/reports/941?year=2026&quarter=1&format=PDF", "text/html", ""},
    };
    for (const auto& c : cases) {
        auto reply = b.get(c.target);
        ASSERT_EQ(reply.status, 200) << c.target << reply.body;
        // rfind with position 0 is a test of the beginning only, so a charset after the type is
        // allowed.
        EXPECT_EQ(reply.header("Content-Type").rfind(c.status_type, 0), 0u) << c.target;
        EXPECT_EQ(reply.header("Content-Disposition"), c.disposition) << c.target;
    }
    // The headers alone would not show that the bytes are right. A PDF begins with %PDF-, and an
    // xlsx workbook is a zip archive, which begins with PK.
    EXPECT_EQ(b.get("/reports/941?year=2026&quarter=1&format=pdf").body.substr(0, 5), "%PDF-");
    EXPECT_EQ(b.get("/reports/941?year=2026&quarter=1&format=xlsx").body.substr(0, 2), "PK");
}

TEST_F(ReportPages, FileStemSortsByNameAndLeavesOutTheViewsOwnValues) {
    using views::reports_pages::file_stem;
    // The arguments are given with year first, yet quarter's value comes first in the name; format
    // adds nothing to it.
    EXPECT_EQ(file_stem("941", {{"year", "2026"}, {"quarter", "1"}, {"format", "pdf"}}),
              "941_1_2026");
    // full_ssn and sales_tax change how a report is shown, not which report it is, so the name is
    // the same with or without them.
    EXPECT_EQ(
        file_stem("uia1028",
                  {{"year", "2026"}, {"quarter", "1"}, {"full_ssn", "1"}, {"sales_tax", "on"}}),
        "uia1028_1_2026");
    // With no arguments the underscore after the kind stays, as in checks_.csv above.
    EXPECT_EQ(file_stem("checks", {}), "checks_");
    // An empty value still takes its place between underscores: period is "" and year is 2026,
    // hence the two underscores in a row.
    EXPECT_EQ(file_stem("garnish", {{"period", ""}, {"year", "2026"}}), "garnish__2026");
    // A long value is cut: of a hundred nines, forty remain after the prefix, so an address can't
    // make a file name of any length.
    EXPECT_EQ(file_stem("checks", {{"year", std::string(100, '9')}}),
              "checks_" + std::string(40, '9'));
}

// Follows the count of log rows through one sequence of requests: 0 after the masked views, 1
// after the whole SSNs on screen, 2 after the same in a workbook. The steps depend on this order.
TEST_F(ReportPages, SsnsAreMaskedUnlessAskedForExactlyAndAskingIsRecorded) {
    const std::string base = "/reports/uia1028?year=2026&quarter=1";
    auto masked = b.get(base);
    ASSERT_EQ(masked.status, 200) << masked.body;
    EXPECT_FALSE(has(masked.body, "123-45-6701"));
    // The last four digits must still be there; otherwise a page that had left the employee out
    // would pass the check above.
    EXPECT_TRUE(has(masked.body, "6701"));
    EXPECT_EQ(ssn_rows(), 0);

    // Only the exact value 1 asks for whole SSNs. "true", "0" and a 1 followed by a space (%20)
    // all leave them masked, on the screen and in the CSV alike.
    for (const char* almost : {"&full_ssn=true", "&full_ssn=0", "&full_ssn=1%20"}) {
        auto page = b.get(base + almost);
        EXPECT_FALSE(has(page.body, "123-45-6701")) << almost;
        EXPECT_FALSE(has(b.get(base + almost + "&format=csv").body, "123-45-6701")) << almost;
    }
    // Six requests that came close to asking have been answered by now, and none of them may have
    // written a row.
    EXPECT_EQ(ssn_rows(), 0);

    auto whole = b.get(base + "&full_ssn=1");
    EXPECT_TRUE(has(whole.body, "123-45-6701"));
    EXPECT_EQ(ssn_rows(), 1);
    // The note ends with the form in which the numbers left the program: "screen" here, "xlsx" for
    // the workbook below.
    EXPECT_EQ(last_note(), "Full SSNs shown on the UIA 1028 report (screen)");

    auto xlsx = b.get(base + "&full_ssn=1&format=xlsx");
    EXPECT_EQ(xlsx.header("Content-Disposition"), "attachment; filename=uia1028_1_2026.xlsx");
    // Each showing has its own row; a second one for the same report and quarter is not folded
    // into the first.
    EXPECT_EQ(ssn_rows(), 2);
    EXPECT_EQ(last_note(), "Full SSNs shown on the UIA 1028 report (xlsx)");
    auto c = db::connect(real.db_path);
    auto row = c.query("SELECT company_id, entity, entity_id, employee_id FROM change_log WHERE "
                       "kind = 'viewed' ORDER BY id DESC")[0];
    // The row belongs to the company and names a report as its entity. Both ids are left empty,
    // which the query returns as std::monostate, because a report is no single record and covers
    // more than one person's data in general.
    EXPECT_EQ(std::get<std::int64_t>(row[0]), acme);
    EXPECT_EQ(std::get<std::string>(row[1]), "report");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row[2]));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row[3]));
}

// The targets are a made-up kind, the same with whole SSNs asked for, the earnings record's name
// used as a kind, and a real address with one letter too many.
TEST_F(ReportPages, UnknownKindsAnswerNotFoundAndWriteNothing) {
    for (const char* target : {"/reports/nosuch", "/reports/nosuch?full_ssn=1",
                               "/reports/earnings?year=2026", "/reports/w2-copiesx"}) {
        auto reply = b.get(target);
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_TRUE(has(reply.body, "Unknown report")) << target;
    }
    // One of the targets carried full_ssn=1. The kind is refused before anything is recorded, so
    // the log has no row for a report that was never shown.
    EXPECT_EQ(ssn_rows(), 0);
    // a fixed address of the group never reaches the report view as a kind
    auto copies = b.get("/reports/w2-copies?year=2026");
    EXPECT_EQ(copies.status, 200);
    EXPECT_EQ(copies.header("Content-Type").rfind("application/pdf", 0), 0u);
    EXPECT_FALSE(has(copies.body, "Unknown report"));
}

TEST_F(ReportPages, AValueOutOfRangeIsFlashedOnTheIndex) {
    struct Case {
        std::string target, sentence;
    };
    // The second case asks for a CSV with whole SSNs as well: even a request for a file is sent
    // back to the index with a sentence, not answered with a broken or empty download.
    const std::vector<Case> cases = {
        {"/reports/941?year=2026&quarter=5", "Choose a quarter from 1 to 4."},
        {"/reports/uia1028?year=2026&quarter=5&full_ssn=1&format=csv",
         "Choose a quarter from 1 to 4."},
        {"/reports/940?year=twenty", "The year must be a whole number, like 2026."},
    };
    for (const auto& c : cases) {
        auto reply = b.get(c.target);
        EXPECT_EQ(reply.status, 302) << c.target;
        EXPECT_EQ(reply.location(), "/reports/") << c.target;
        // Exactly one message in each round also shows that the message of the round before was
        // used up and did not pile up.
        auto flashed = real.flashes(b);
        ASSERT_EQ(flashed.size(), 1u) << c.target;
        EXPECT_EQ(flashed[0].first, c.sentence);
        EXPECT_EQ(flashed[0].second, "error");
    }
    EXPECT_EQ(ssn_rows(), 0) << "a refused request shows nothing, so nothing is recorded";
}

// The leave report's day reads as every date box does, the pages' own MM/DD/YYYY included; any
// other text is a sentence beside the as-of box on the index, never the error page.
TEST_F(ReportPages, TheLeaveReportsDayReadsAsADateBoxAndRefusesTheRestWithASentence) {
    // The four spellings are the ISO form, the pages' own form, that form with spaces around it,
    // and its slashes percent-encoded. All must give the same day.
    for (const char* typed : {"2026-12-31", "12/31/2026", " 12/31/2026 ", "12%2F31%2F2026"}) {
        auto reply = b.get(std::string("/reports/leave?as_of=") + typed);
        EXPECT_EQ(reply.status, 200) << typed;
        EXPECT_TRUE(has(reply.body, "As of 12/31/2026")) << typed; // as the pages show dates
    }
    struct Case {
        std::string typed, sentence;
    };
    // Two sentences are kept apart. Text of the wrong shape, or with a year outside 1900 to 2100,
    // gets the one about how to write a date; 02/30/2026 has the right shape and year but no such
    // day, so it gets the one about the calendar. A time after the date counts as the wrong shape,
    // and the year 0206 as out of range.
    const std::vector<Case> cases = {
        // the example as the pages show dates, once
        {"31.12.2026", "The as-of date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                       "years 1900 to 2100."},
        {"tomorrow", "The as-of date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "
                     "1900 to 2100."},
        {"2026-12-31T00:00", "The as-of date must be a date written MM/DD/YYYY or YYYY-MM-DD, in "
                             "the years 1900 to 2100."},
        {"02/30/2026", "The as-of date is not a day on the calendar; check the month and day."},
        {"2026-02-30", "The as-of date is not a day on the calendar; check the month and day."},
        {"9999-12-31", "The as-of date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                       "years 1900 to 2100."},
        {"12/31/0206", "The as-of date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                       "years 1900 to 2100."},
    };
    for (const auto& c : cases) {
        // The same value is tried for the page and for the PDF, since both must refuse it before a
        // report is built.
        for (const char* format : {"", "&format=pdf"}) {
            // The typed text holds slashes and colons, so it is quoted before it goes into the
            // address.
            auto reply = b.get("/reports/leave?as_of=" + web::url_quote(c.typed) + format);
            EXPECT_EQ(reply.status, 302) << c.typed << format;
            EXPECT_EQ(reply.location(), "/reports/") << c.typed << format;
            // The first visit to the index after the refusal uses the message up. Another request
            // for the index between these two lines would make the searches below fail.
            auto index = b.get("/reports/");
            ASSERT_EQ(index.status, 200) << c.typed;
            const auto box = index.body.find("id=\"asof-leave\"");
            // The page escapes its text for HTML, so the sentence is escaped the same way before
            // it is looked for.
            const auto said = index.body.find(escaped(c.sentence));
            ASSERT_NE(box, std::string::npos);
            // Both positions must be known before they are subtracted: they are unsigned, and npos
            // would give a meaningless distance.
            ASSERT_NE(said, std::string::npos) << c.typed << format;
            EXPECT_LT(box, said) << "the sentence right after its box";
            // The distance runs from the box's id to the start of the sentence, so the rest of the
            // box's own tag, with the typed value in it, has to fit in the 400 characters too.
            EXPECT_LT(said - box, 400u) << "the sentence right after its box";
            EXPECT_TRUE(has(index.body, "aria-describedby=\"asof-leave-error\""));
            EXPECT_TRUE(has(index.body, "value=\"" + escaped(c.typed) + "\""))
                << "what was typed stays in the box";
            EXPECT_TRUE(has(index.body, "The leave report was not opened")) << "flashed too";
            // A second visit must show neither the sentence nor the id that tied it to the box, or
            // the box would still be announced as wrong.
            const auto again = b.get("/reports/").body;
            EXPECT_FALSE(has(again, escaped(c.sentence))) << "shown once";
            EXPECT_FALSE(has(again, "asof-leave-error"));
        }
    }
    // A word of no date, as the walk typed it.
    EXPECT_EQ(b.get("/reports/leave?as_of=abc").status, 302);
    EXPECT_TRUE(
        has(b.get("/reports/").body, escaped("The as-of date must be a date written MM/DD/YYYY or "
                                             "YYYY-MM-DD, in the years 1900 to 2100.")));
    // Left empty, the balances are today's.
    EXPECT_EQ(b.get("/reports/leave?as_of=").status, 200);
}

// The workers' comp From and To read as every date box does; one that doesn't read is refused
// beside its box on the index, never replaced by the policy year.
TEST_F(ReportPages, TheWorkersCompDatesReadAsDateBoxesAndRefuseTheRestBesideTheirBox) {
    // Here a plus sign stands for a space in the query, and 3/31/2026 shows that the month may be
    // one digit. Whatever the spelling, the page writes both days in full as MM/DD/YYYY.
    for (const char* typed : {"start=2026-01-01&end=2026-03-31", "start=01/01/2026&end=3/31/2026",
                              "start=+01%2F01%2F2026+&end=2026-03-31"}) {
        auto reply = b.get(std::string("/reports/workcomp?") + typed);
        EXPECT_EQ(reply.status, 200) << typed;
        EXPECT_TRUE(has(reply.body, "01/01/2026 to 03/31/2026")) << typed;
    }
    struct Case {
        std::string query, box, typed, sentence;
    };
    // The box column is the first part of the input's id, so "end" becomes end-workcomp; this
    // checks that the sentence names and follows the date that was wrong, not its neighbour. The
    // last case gives no From at all, and the refusal is still about To.
    const std::vector<Case> cases = {
        {"start=soon&end=2026-03-31", "start", "soon",
         "The From date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to "
         "2100."},
        {"start=2026-01-01&end=2026-02-30", "end", "2026-02-30",
         "The To date is not a day on the calendar; check the month and day."},
        {"end=9999-12-31", "end", "9999-12-31",
         "The To date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
    };
    for (const auto& c : cases) {
        auto reply = b.get("/reports/workcomp?" + c.query);
        EXPECT_EQ(reply.status, 302) << c.query;
        EXPECT_EQ(reply.location(), "/reports/") << c.query;
        auto index = b.get("/reports/");
        ASSERT_EQ(index.status, 200) << c.query;
        const auto box = index.body.find("id=\"" + c.box + "-workcomp\"");
        const auto said = index.body.find(escaped(c.sentence));
        ASSERT_NE(box, std::string::npos);
        ASSERT_NE(said, std::string::npos) << c.query;
        EXPECT_LT(box, said) << "the sentence right after its box";
        EXPECT_LT(said - box, 400u) << "the sentence right after its box";
        EXPECT_TRUE(has(index.body, "aria-describedby=\"" + c.box + "-workcomp-error\""));
        EXPECT_TRUE(has(index.body, "value=\"" + escaped(c.typed) + "\""))
            << "what was typed stays in the box";
        // The apostrophe in "workers'" is the reason this sentence is escaped.
        EXPECT_TRUE(has(index.body, escaped("The workers' comp report was not opened")));
        EXPECT_FALSE(has(b.get("/reports/").body, escaped(c.sentence))) << "shown once";
    }
}

TEST_F(ReportPages, WorksheetsCarryTheirNoteFirstInEveryForm) {
    const std::string note = reports::WORKSHEET_NOTE;
    auto page = b.get("/reports/941?year=2026&quarter=1");
    ASSERT_EQ(page.status, 200);
    // Only the note's first 40 characters are compared, because the page may go on in words that
    // fit the form and the year.
    EXPECT_TRUE(has(page.body, note.substr(0, 40)));
    const auto csv = b.get("/reports/941?year=2026&quarter=1&format=csv").body;
    const auto at = csv.find(note.substr(0, 40));
    ASSERT_NE(at, std::string::npos) << csv;
    // The search starts one character after the first find, so it can only find a second copy.
    EXPECT_EQ(csv.find(note.substr(0, 40), at + 1), std::string::npos) << "once";
    // The check list is no worksheet, so its CSV must not have the note.
    EXPECT_FALSE(has(b.get("/reports/checks?year=2026&format=csv").body, note.substr(0, 40)));
}

// January 31 of 2027 is a Sunday and of 2028 a Monday: the card gives the day the W-2s are due.
TEST_F(ReportPages, YearEndW2sSayTheDayTheyAreDueMovedPastAWeekend) {
    // In January the card speaks of the year before: on 2027-01-02 it is 2026, due on Monday,
    // 02/01/2027, while in 2028 the last day of January is a weekday and stays.
    for (const auto& [today, sentence] :
         {std::pair{"2027-01-02",
                    "The 2026 W-2s are due to the employees and to SSA by 02/01/2027."},
          std::pair{"2028-01-03",
                    "The 2027 W-2s are due to the employees and to SSA by 01/31/2028."}}) {
        // today() replaces the clock the pages read. It is not part of the fixture and outlives
        // the test, so it has to be reset at the end or later tests would run on this date.
        views::testing::today() = dates::parse_date(today);
        const auto page = b.get("/reports/");
        ASSERT_EQ(page.status, 200) << today;
        EXPECT_TRUE(has(page.body, sentence)) << today;
    }
    views::testing::today().reset();
}

TEST_F(ReportPages, YearEndW2sLeadToTheW2PagesOnTheYearJustEndedInJanuaryAndFebruary) {
    struct Day {
        const char* today;
        const char* chosen;
    };
    // The days stand on both sides of the change: through February 2027 the card opens on 2026,
    // and on March 1 it moves to 2027. In June and December it is the current year.
    for (const Day& d :
         {Day{"2026-12-04", "2026"}, Day{"2027-01-12", "2026"}, Day{"2027-02-27", "2026"},
          Day{"2027-03-01", "2027"}, Day{"2026-06-15", "2026"}}) {
        views::testing::today() = dates::parse_date(d.today);
        const auto page = b.get("/reports/");
        ASSERT_EQ(page.status, 200) << d.today;
        EXPECT_TRUE(has(page.body, "<h2 id=\"year-end-w2-head\">Year end: W-2s</h2>")) << d.today;
        // One form serves three pages: its own action leads to the file, and two buttons send the
        // same choices elsewhere through formaction.
        for (const char* to : {"action=\"/reports/w2-file\"", "formaction=\"/reports/w2-copies\"",
                               "formaction=\"/reports/w2-email\""})
            EXPECT_TRUE(has(page.body, to)) << to;
        const auto at = page.body.find("id=\"year-end-w2\"");
        ASSERT_NE(at, std::string::npos);
        // The card is cut out up to its closing tag because other forms on the index have year
        // pickers too, and their selected year would satisfy the check.
        const std::string card = page.body.substr(at, page.body.find("</section>", at) - at);
        EXPECT_TRUE(has(card, "<option value=\"" + std::string(d.chosen) + "\" selected>"))
            << d.today << card;
    }
    views::testing::today().reset();
    // The worksheet's note names the entry that is there.
    const std::string note = reports::WORKSHEET_NOTE;
    EXPECT_TRUE(has(note, "Reports > Year end: W-2s")) << note;
    EXPECT_FALSE(has(note, "W-2 copies & SSA e-file")) << note;
}

// The select with that id, up to its end.
std::string select_of(const std::string& body, const std::string& id) {
    const auto at = body.find("id=\"" + id + "\"");
    // An id that isn't on the page gives an empty string, so the caller's check fails with its
    // message instead of substr throwing.
    if (at == std::string::npos)
        return {};
    // If no closing tag follows, the length is huge and substr stops at the end of the body.
    return body.substr(at, body.find("</select>", at) - at);
}

// On 1 January the new year is empty: every return's picker opens on last year's last quarter
// until a payroll of the new year is finished, the yearly returns on last year all February.
TEST_F(ReportPages, ThePickersOpenOnLastYearsLastQuarterWhileTheNewYearIsEmpty) {
    // One day with what each group of pickers must show. The quarterly and monthly ones depend on
    // whether the new year has a payroll; the yearly ones go by the date.
    struct Day {
        const char* today;
        bool paid_this_year;
        const char* year;    // the quarterly and monthly pickers
        const char* quarter; // "4" for Q4
        const char* month;   // the 5080's month
        const char* yearly;  // Form 940, the W-2 worksheet and Form 5081
    };
    // The two days without a 2027 payroll must come first, because the payroll inserted for the
    // third stays in the database. January 20 shows the groups apart: the quarterly pickers are
    // already on 2027 while the yearly ones are still on 2026.
    for (const Day& d : {Day{"2027-01-01", false, "2026", "4", "12", "2026"},
                         Day{"2027-02-27", false, "2026", "4", "12", "2026"},
                         Day{"2027-01-20", true, "2027", "1", "1", "2026"},
                         Day{"2027-03-01", true, "2027", "1", "3", "2027"}}) {
        SCOPED_TRACE(d.today);
        // The count keeps the fourth day from inserting the same payroll again.
        if (d.paid_this_year && real.count("SELECT COUNT(*) FROM payroll_runs WHERE pay_date = "
                                           "'2027-01-15'") == 0)
            real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                        "pay_date, status, run_type, pay_group_id) VALUES (?, '2027-01-04', "
                        "'2027-01-10', '2027-01-15', 'final', 'regular', 0)",
                        {acme});
        views::testing::today() = dates::parse_date(d.today);
        const auto page = b.get("/reports/");
        ASSERT_EQ(page.status, 200);
        const auto chosen = [](const std::string& v) { return "value=\"" + v + "\" selected"; };
        for (const char* kind : {"941", "uia1028", "mi5080", "summary"}) {
            EXPECT_TRUE(has(select_of(page.body, std::string("year-") + kind), chosen(d.year)))
                << kind;
            EXPECT_TRUE(
                has(select_of(page.body, std::string("quarter-") + kind), chosen(d.quarter)))
                << kind;
        }
        // Until the new year is paid the month is 12, the last of quarter 4; afterwards it is the
        // month of today, 1 in January and 3 in March.
        EXPECT_TRUE(has(select_of(page.body, "month-mi5080"), chosen(d.month)));
        for (const char* kind : {"940", "w2", "mi5081"})
            EXPECT_TRUE(has(select_of(page.body, std::string("year-") + kind), chosen(d.yearly)))
                << kind;
        // A worksheet opened without a year opens on the same period.
        const auto ws = b.get("/reports/941");
        ASSERT_EQ(ws.status, 200);
        // The index and the report must agree on the default: on 2027-01-01 the bare address opens
        // Quarter 4, 2026.
        EXPECT_TRUE(has(ws.body, std::string("Quarter ") + d.quarter + ", " + d.year));
    }
    views::testing::today().reset();
}

// Form 940 of 2026 names 2026, never the 2025 blank's year, and offers to add its blank as the
// other forms do.
TEST_F(ReportPages, TheForm940PageNamesTheYearItFilesAndOffersToAddItsBlank) {
    const auto page = b.get("/reports/940?year=2026");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<p>Form 940 for 2026</p>")) << page.body;
    EXPECT_FALSE(has(page.body, "Form 940 for 2025"));
    EXPECT_TRUE(has(page.body, "<a href=\"/tax-tables/updates#add-blank\">add it on Setup &gt; "
                               "Tax-table updates</a>"));
    EXPECT_FALSE(has(page.body, "Tallyworth has no blank of this form for this year"));
}

TEST_F(ReportPages, TheFormKindsPageOffersTheFormAndTheAccountantLinks) {
    auto page = b.get("/reports/941?year=2026&quarter=1&sales_tax=on&format=screen");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "official-form"));
    // Each link carries the page's own arguments on, sorted by name, with format=screen replaced
    // by the link's format. The &amp; is the escaped & inside an HTML attribute.
    for (const char* f : {"pdf", "xlsx", "csv"})
        EXPECT_TRUE(has(page.body, std::string("/reports/941?format=") + f +
                                       "&amp;quarter=1&amp;sales_tax=on&amp;year=2026"))
            << f;
    // The UIA 1028 has no official form to fill, so asking for one gives its ordinary worksheet
    // with status 200, not an error.
    EXPECT_FALSE(
        has(b.get("/reports/uia1028?year=2026&quarter=1&format=official").body, "official-form"));
    EXPECT_EQ(b.get("/reports/uia1028?year=2026&quarter=1&format=official").status, 200);
}

// The Official form box is promised as it stands: Tallyworth has no blank of its own here, so for
// a year it fills the owner is shown where to add one, and for another year nothing is promised.
TEST_F(ReportPages, TheOfficialFormIsPromisedOnlyWhereABlankCanBeAdded) {
    auto page = b.get("/reports/941?year=2026&quarter=1");
    ASSERT_EQ(page.status, 200);
    // The button appears only with a blank to fill; for 2026 its place is taken by a link to the
    // page where one is added.
    EXPECT_FALSE(has(page.body, "Fill in the official form</button>"));
    EXPECT_TRUE(has(page.body, "<a href=\"/tax-tables/updates#add-blank\">add it on Setup &gt; "
                               "Tax-table updates</a>"));
    EXPECT_TRUE(has(page.body, "the Official form box above fills in the agency"));
    EXPECT_TRUE(has(page.body, "once you add its blank (Setup &gt; Tax-table updates, Add a blank "
                               "form you downloaded from the agency)"));
    EXPECT_FALSE(has(page.body, "for Forms 941, 940, 5080 and 5081 the Official form box"));

    // The worksheets that have no such box never speak of one, nor do the files.
    for (const char* other : {"/reports/uia1028?year=2026&quarter=1", "/reports/w2?year=2026",
                              "/reports/941?year=2026&quarter=1&format=csv"}) {
        const auto ws = b.get(other);
        ASSERT_EQ(ws.status, 200) << other;
        EXPECT_TRUE(has(ws.body, "This is a worksheet")) << other;
        EXPECT_FALSE(has(ws.body, "Official form box")) << other;
    }

    // For 2031 adding a blank would not help, so the link must be gone as well, together with any
    // words that hint at a later update.
    auto later = b.get("/reports/941?year=2031&quarter=1");
    ASSERT_EQ(later.status, 200);
    EXPECT_FALSE(has(later.body, "add-blank"));
    EXPECT_TRUE(has(later.body, "Tallyworth has no blank of this form for this year to fill in"));
    EXPECT_FALSE(has(later.body, "the Official form box above fills in"));
    EXPECT_FALSE(has(later.body, "monthly check"));
    EXPECT_FALSE(has(later.body, "every month"));
}

TEST_F(ReportPages, AFormThatCantBeFilledIsSaidBesideTheWorksheet) {
    auto page = b.get("/reports/941?year=2026&quarter=1");
    EXPECT_TRUE(has(page.body, "Check every number, then sign and date page 2 (Part 5)."));
    EXPECT_TRUE(has(page.body, "Kansas City, MO 64999-0005"));
    auto mi = b.get("/reports/mi5080?year=2026&quarter=1");
    EXPECT_TRUE(has(mi.body, "Mail it with your check payable to"));

    // No blank of 2031 is on this computer: the sentence is flashed and the worksheet shown
    // again with every argument but the form's own.
    auto reply = b.get("/reports/941?year=2031&quarter=1&full_ssn=0&sales_tax=on&format=official");
    // The refusal goes back to the same report, not to the index. format and sales_tax are
    // dropped, since keeping format=official would send the browser round in a circle; full_ssn=0,
    // quarter and year remain, sorted by name.
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location(), "/reports/941?full_ssn=0&quarter=1&year=2031");
    auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    // Only the beginning of the sentence is compared; what follows lists what the program can
    // fill.
    EXPECT_EQ(flashed[0].first.rfind("Tallyworth can't fill in the 2031 Form 941: it fills Form "
                                     "941 for ",
                                     0),
              0u)
        << flashed[0].first;
    EXPECT_EQ(flashed[0].second, "error");
}

TEST_F(ReportPages, CsvCellsNeverStartAFormula) {
    // Both names begin with a character that a spreadsheet reads as a formula, and the quotes in
    // the first also force the CSV writer to quote or escape them. The company's name below covers
    // the @.
    real.insert("UPDATE employees SET first_name = '=HYPERLINK(\"http://x\")', last_name = "
                "'+SUM(A1)' WHERE id = ?",
                {ann});
    real.insert("UPDATE companies SET name = '@Acme' WHERE id = ?", {acme});
    for (const char* target :
         {"/reports/uia1028?year=2026&quarter=1&format=csv", "/reports/w2?year=2026&format=csv"}) {
        const auto csv = b.get(target).body;
        // The names must really be in the file first; a CSV without them would pass the loop below
        // without testing anything.
        ASSERT_TRUE(has(csv, "SUM(A1)")) << target << csv;
        ASSERT_TRUE(has(csv, "@Acme")) << target << csv;
        std::size_t start = 0;
        // Walks from one comma or line break to the next without parsing quotes. A comma inside a
        // quoted cell therefore also starts a piece, which only makes the check stricter. An empty
        // cell is passed over because the search begins at its own comma.
        while (start < csv.size()) {
            // each cell's first character, after a quote that opens it
            std::size_t p = start;
            if (csv[p] == '"')
                ++p;
            // The first half covers a file that ends at the start of a cell, where there is no
            // character left to look at.
            EXPECT_TRUE(p >= csv.size() || std::string("=+@").find(csv[p]) == std::string::npos)
                << target << ": " << csv.substr(start, 30);
            const auto comma = csv.find_first_of(",\n", p);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
}

// Uses RealApp directly, not the fixture, because SetUp would add a company. Both the index and a
// report must cope with having none.
TEST(ReportPagesWithoutCompany, BothPagesSendToTheCompanyList) {
    RealApp real;
    auto b = real.as("owner", "owner");
    for (const char* target : {"/reports/", "/reports/941?year=2026&quarter=1"}) {
        auto reply = b.get(target);
        EXPECT_EQ(reply.status, 302) << target;
        auto flashed = real.flashes(b);
        ASSERT_EQ(flashed.size(), 1u);
        // The message is a warning, not an error: nothing was typed wrong, a step is just still to
        // be done.
        EXPECT_EQ(flashed[0],
                  std::make_pair(std::string("Create a company first."), std::string("warning")));
    }
}

} // namespace

// The page's sections and heading, read from the typed record, are cell for cell what the
// record's document gives: amounts with commas, counts as written, empty cells, kv sections'
// columns and totals rows.
TEST_F(ReportPages, ThePageDrawsTheRecordAsItsDocumentWould) {
    // The prior wages bring an amount above a thousand, 4321.09, so that the comma in 4,321.09 is
    // compared as well.
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                "through_date, gross, fit_wages, fit) VALUES (?, ?, 2026, 1, 1, '2026-01-31', "
                "4321.09, 4321.09, 400)",
                {acme, ann});
    auto conn = db::connect(real.db_path);
    const db::Row company = *db::get_company(conn, acme);
    const auto today = dates::parse_date("2026-12-31");
    // Three sets of arguments for six kinds make 18 attempts; some kinds can't be built from some
    // sets, and those are skipped.
    const std::vector<reports::Args> asked = {
        {{"year", "2026"}, {"period", "year"}},
        {{"year", "2026"}, {"quarter", "1"}},
        {{"year", "2026"}},
    };
    int compared = 0;
    for (const char* kind : {"summary", "uia1028", "941", "checks", "leave", "deposits"})
        for (const auto& args : asked) {
            reports::Report r;
            try {
                r = reports::build(conn, company, kind, args, today);
            } catch (const std::exception&) {
                continue; // a kind that needs what these don't give
            }
            // The note goes in before the document is made, so both drawings start from the same
            // record.
            if (reports::is_worksheet_kind(kind))
                reports::add_worksheet_note(r);
            const auto doc = reports::to_json(r);
            EXPECT_EQ(views::reports_pages::page_sections(r), views::report_sections(doc)) << kind;
            // The heading is everything in the document except its sections and form, so a field
            // added to one side only makes the comparison fail.
            auto heading = doc;
            heading.erase("sections");
            heading.erase("form");
            EXPECT_EQ(views::reports_pages::page_heading(r), heading) << kind;
            ++compared;
        }
    // Without this floor the catch above could swallow every build and the test would pass having
    // compared nothing.
    EXPECT_GE(compared, 10);
}

// A table wider than a laptop's window is drawn as two, each led by the line's name, the second
// holding the last columns; one of fifteen columns stays one table. Both drawings of the page
// (from the record and from its document) agree.
TEST(ReportPageColumns, AWideTableIsDrawnAsTwoEachLedByItsFirstColumn) {
    struct Case {
        std::size_t count;
        std::vector<std::vector<std::string>> want; // each table's headings
    };
    // At sixteen columns the first table takes c0 to c7 and the second c8 to c15 with c0 repeated
    // in front: 8 and 9 headings, 17 in all for 16 columns.
    const std::vector<Case> cases = {
        {3, {{"c0", "c1", "c2"}}},
        {15,
         {{"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12", "c13",
           "c14"}}},
        // The W-2 worksheet's sixteen: the name, the SSN and boxes 1-6; then the name again and
        // boxes 12 to 20.
        {16,
         {{"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"},
          {"c0", "c8", "c9", "c10", "c11", "c12", "c13", "c14", "c15"}}},
    };
    for (const auto& c : cases) {
        reports::Report r;
        reports::Section sec;
        sec.heading = "Boxes";
        reports::CellRow row, totals;
        // Column i is headed "c" and i, its cell reads "v" and i, and its total is the number i,
        // so a cell that lands under the wrong heading can be told from its text.
        for (std::size_t i = 0; i < c.count; ++i) {
            sec.columns.push_back("c" + std::to_string(i));
            row.emplace_back("v" + std::to_string(i));
            totals.emplace_back(double(i));
        }
        sec.rows.push_back(row);
        sec.totals = totals;
        r.sections.push_back(sec);
        const auto shown = views::reports_pages::page_sections(r);
        ASSERT_EQ(shown.size(), c.want.size()) << c.count;
        for (std::size_t t = 0; t < c.want.size(); ++t) {
            EXPECT_EQ(shown[t]["columns"], nlohmann::ordered_json(c.want[t])) << c.count;
            EXPECT_EQ(shown[t]["heading"], t == 0 ? "Boxes" : "Boxes (continued)");
            std::string cells = "<tr>", sums = "<tfoot><tr>";
            // The expected cells are worked out from the headings: c9 without its first letter is
            // 9, which gives the cell v9 and the total 9.00. The second table repeats c0, and so
            // repeats v0 and 0.00.
            for (const auto& h : c.want[t]) {
                cells += "<td>v" + h.substr(1) + "</td>";
                sums += "<th class=\"num\">" + h.substr(1) + ".00</th>";
            }
            EXPECT_EQ(shown[t]["rows_html"], cells + "</tr>") << c.count;
            EXPECT_EQ(shown[t]["totals_html"], sums + "</tr></tfoot>") << c.count;
        }
        EXPECT_EQ(shown, views::report_sections(reports::to_json(r))) << c.count;
    }
}
