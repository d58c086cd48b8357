// The holiday pay calculator page through the real handler: the two example weeks, the values
// read from the query with their messages, the overtime rule of today's tax table and the
// company's own choice marked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"

namespace tw::views {
namespace {

using testing_views::escaped;
using testing_views::has;

// The tests ask the real application for the calculator page over a prepared database, then search
// the returned HTML for text. SetUp makes one weekly-paid company and names it as the current one;
// page fetches the HTML for a query string, and errors pulls the flash messages out of it in page
// order. Tests that need another overtime rule, another company choice or no company change the
// same database file and commit before they ask for the page.
class HolidayCalcPage : public ::testing::Test {
protected:
    testing_views::RealApp app;
    std::int64_t company = 0;

    void SetUp() override {
        auto c = db::connect(app.db_path);
        c.execute("INSERT INTO companies (name, pay_frequency) VALUES ('Acme Bakery', 'weekly')");
        // The id has to be taken before the next INSERT, which would replace the connection's last
        // row id.
        company = c.last_insert_rowid();
        c.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                  {std::string(setting_keys::CURRENT_COMPANY_ID), std::to_string(company)});
        c.commit();
    }

    std::string page(const std::string& query = "") {
        // A refused value still has to give status 200, since the calculator shows its messages on
        // the page itself instead of redirecting.
        auto b = app.as();
        const auto r = b.get("/holidays/calculator" + query);
        EXPECT_EQ(r.status, 200) << query << "\n" << r.body.substr(0, 2000);
        return r.body;
    }

    // The error messages the page shows, in order.
    static std::vector<std::string> errors(const std::string& body) {
        std::vector<std::string> out;
        const std::string open = "flash-error";
        // Each round cuts the text after the marker at the closing span, then searches on from one
        // character past the marker. The text stays as HTML, so callers compare it with escaped
        // strings.
        for (auto at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
            const auto text = body.find("flash-text\">", at);
            if (text == std::string::npos)
                break;
            const auto start = text + std::string("flash-text\">").size();
            out.push_back(body.substr(start, body.find("</span>", start) - start));
        }
        return out;
    }

    // The overtime section of every installed tax table.
    void set_overtime(const nlohmann::json& overtime) {
        auto c = db::connect(app.db_path);
        // Each table is changed, so a test doesn't depend on which one applies on the day it runs.
        // Only the overtime key is replaced; the ordered JSON type keeps the other keys in their
        // stored order.
        for (const auto& r : c.query("SELECT id, data FROM tax_tables")) {
            auto data = nlohmann::ordered_json::parse(r.text("data"));
            data["overtime"] = overtime;
            c.execute("UPDATE tax_tables SET data = ? WHERE id = ?",
                      {data.dump(), r.integer("id")});
        }
        c.commit();
    }
};

TEST_F(HolidayCalcPage, TheDefaultWeeks) {
    const std::string body = page();
    EXPECT_TRUE(errors(body).empty());
    // over 40: 640.00 for each hour once, 640.00 crediting the dollars, 680.00 paying both
    const auto hours = body.find("id=\"hc-hours\""), dollars = body.find("id=\"hc-dollars\""),
               none = body.find("id=\"hc-none\"");
    ASSERT_NE(hours, std::string::npos);
    ASSERT_NE(dollars, std::string::npos);
    ASSERT_NE(none, std::string::npos);
    const auto total_in = [&](std::size_t from, std::size_t to) {
        // Searching backwards from the end of a section finds its last total, and a match at or
        // before the section's start counts as none. The label is 41 characters long, so the next
        // 7 are the amount, as in $640.00; a longer amount would be cut.
        const auto at = body.rfind("Total for the week</td><td class=\"money\">", to);
        return at > from ? body.substr(at + 41, 7) : std::string();
    };
    // The week has 48 hours at $10.00, 8 of them on the holiday. The first two choices give 40 x
    // 10 + 8 x 20 + 80 for the day off = 640. Paying both raises the 8 hours to $25.00, so 400 +
    // 200 + 80 = 680.
    EXPECT_EQ(total_in(hours, dollars), "$640.00");
    EXPECT_EQ(total_in(dollars, none), "$640.00");
    EXPECT_EQ(total_in(none, body.size()), "$680.00");
    EXPECT_TRUE(has(body, "$40.00 more"));
    EXPECT_TRUE(has(body, escaped("8 holiday hours worked at overtime × $25.00 ($20.00 holiday + "
                                  "$5.00 overtime extra)")));
    // at 40: 32 x 10 + 8 x 20 + 80 day-off pay
    EXPECT_TRUE(has(body, "Total for the week, under every choice</td><td "
                          "class=\"money\">$560.00"));
    // The 8 holiday hours are part of the 40, so 32 + 8 lands on the threshold, and only hours
    // beyond it are overtime.
    EXPECT_TRUE(has(body, escaped("That is exactly 40, so there is no overtime")));
    // an empty choice is the recommended one
    EXPECT_TRUE(has(body, "class=\"hc-choice mine\" id=\"hc-hours\""));
    EXPECT_FALSE(has(body, "class=\"hc-choice mine\" id=\"hc-dollars\""));
    for (const char* field :
         {"name=\"hc_rate\" value=\"10\"", "name=\"hc_hol_hours\" value=\"8\"",
          "name=\"hc_week_under\" value=\"40\"", "name=\"hc_week_hours\" value=\"48\"",
          "name=\"hc_day_off_hours\" value=\"8\"", "value=\"2\" selected"})
        EXPECT_TRUE(has(body, field)) << field;
}

TEST_F(HolidayCalcPage, ValuesAndTheirMessages) {
    // messages must match the page's errors exactly and in order, so an empty list means none may
    // appear. shown lists pieces of HTML that have to be somewhere on the page, and an empty one
    // checks nothing more.
    struct Case {
        const char* query;
        std::vector<std::string> messages;
        std::vector<std::string> shown;
    };
    // The first week is adjusted to fit: 12 holiday hours raise a 10-hour week to 12, and 45 hours
    // drop to 40. A second week of 40 keeps its value and gets a message. Blank boxes and unlisted
    // multipliers fall back to the default silently. In the case with three errors, the two from
    // reading the boxes come before the one about the first week, whatever the query's order.
    const std::vector<Case> cases = {
        // A refused box keeps what was typed, its sentence beside it.
        // read as every hourly rate and every box of hours is
        {"?hc_rate=abc",
         {"Hourly rate must be a rate in dollars an hour, like 18.50."},
         {"name=\"hc_rate\" value=\"abc\" inputmode=\"decimal\" aria-invalid=\"true\"",
          "id=\"hc_rate-error\">Hourly rate must be a rate in dollars an hour, like "
          "18.50.</span>"}},
        {"?hc_rate=0",
         {"Hourly rate must be more than $0.00."},
         {"name=\"hc_rate\" value=\"0\"",
          "id=\"hc_rate-error\">Hourly rate must be more than $0.00.</span>"}},
        {"?hc_rate=nan", {"Hourly rate must be a rate in dollars an hour, like 18.50."}, {}},
        {"?hc_week_hours=inf",
         {"Hours worked in a week over 40: type a number of hours from 0 to 168."},
         {}},
        {"?hc_rate=1_000",
         {"Hourly rate must be a rate in dollars an hour, like 18.50."},
         {"name=\"hc_rate\" value=\"1_000\""}},
        {"?hc_rate=1e3",
         {"Hourly rate must be written out in digits, like 1500.00, without an exponent."},
         {"name=\"hc_rate\" value=\"1e3\""}},
        {"?hc_rate=%241%2C000", {}, {"name=\"hc_rate\" value=\"1000\""}},
        {"?hc_rate=1001", {"Hourly rate must be at most $1,000.00."}, {}},
        {"?hc_rate=%2012.5%20&hc_week_hours=",
         {},
         {"name=\"hc_rate\" value=\"12.5\"", "name=\"hc_week_hours\" value=\"48\""}},
        {"?hc_rate=1000&hc_week_hours=168",
         {},
         {"name=\"hc_rate\" value=\"1000\" inputmode=\"decimal\" aria-describedby=\"tip-"}},
        {"?hc_hol_hours=30",
         {"Hours worked on the holiday: type a number of hours from 0 to 24."},
         {"name=\"hc_hol_hours\" value=\"30\"", "id=\"hc_hol_hours-error\""}},
        {"?hc_day_off_hours=-1",
         {"Holiday pay hours for the day off: type a number of hours from 0 to 24."},
         {}},
        {"?hc_hol_hours=12&hc_week_under=10",
         {"Hours worked on the holiday are part of the hours worked that week, so they can't be "
          "more."},
         {"name=\"hc_week_under\" value=\"12\""}},
        {"?hc_week_under=45",
         {"The first example is a week of 40 hours or less; it was set to 40."},
         {"name=\"hc_week_under\" value=\"40\""}},
        {"?hc_week_hours=40",
         {"The second example is a week over 40 hours, so the holiday is worked at overtime."},
         {"name=\"hc_week_hours\" value=\"40\"", "That is not over 40"}},
        {"?hc_rate=abc&hc_week_under=45&hc_week_hours=x",
         {"Hourly rate must be a rate in dollars an hour, like 18.50.",
          "Hours worked in a week over 40: type a number of hours from 0 to 168.",
          "The first example is a week of 40 hours or less; it was set to 40."},
         {}},
        {"?hc_hol_mult=1.75", {}, {"value=\"2\" selected"}},
        {"?hc_hol_mult=nan", {}, {"value=\"2\" selected"}},
        {"?hc_hol_mult=double", {}, {"value=\"2\" selected"}},
        {"?hc_hol_mult=1.5", {}, {"value=\"1.5\" selected", "$600.00"}}, // 40 x 10 + 8 x 15 + 80
    };
    for (const auto& c : cases) {
        const std::string body = page(c.query);
        std::vector<std::string> want;
        // The expected sentences are escaped like the page's text, which matters for the
        // apostrophe in can't; the pieces in shown are already markup and are compared as they
        // stand.
        for (const auto& m : c.messages)
            want.push_back(escaped(m));
        EXPECT_EQ(errors(body), want) << c.query;
        for (const auto& s : c.shown)
            EXPECT_TRUE(has(body, s)) << c.query << ": " << s;
    }
}

TEST_F(HolidayCalcPage, TheOvertimeRuleOfTodaysTable) {
    set_overtime({{"multiplier", 1.5}, {"weekly_threshold_hours", 37.5}});
    std::string body = page();
    // The default first week of 40 hours is over this table's 37.5, so the page lowers it and says
    // so even though nothing was typed.
    EXPECT_EQ(errors(body),
              std::vector<std::string>{
                  "The first example is a week of 37.5 hours or less; it was set to 37.5."});
    EXPECT_TRUE(has(body, "name=\"hc_week_under\" value=\"37.5\""));
    EXPECT_TRUE(has(body, "A week over 37.5 hours"));

    // a zero figure takes the usual one, text that is no number the usual rule
    set_overtime({{"multiplier", 0}, {"weekly_threshold_hours", 44}});
    // Only the zero is replaced: the multiplier becomes 1.5 and the threshold of 44 stays.
    EXPECT_TRUE(has(page(), "1.5x for hours over 44 a week"));
    set_overtime({{"multiplier", 2}, {"weekly_threshold_hours", 0}});
    EXPECT_TRUE(has(page(), "2x for hours over 40 a week"));
    // Unlike a zero, text in one figure discards the whole rule: the usable multiplier of 2 is
    // dropped too, and the page shows 1.5x over 40.
    set_overtime({{"multiplier", 2}, {"weekly_threshold_hours", "lots"}});
    EXPECT_TRUE(has(page(), "1.5x for hours over 40 a week"));

    // no tax table at all: time and a half over 40, without a message
    {
        auto c = db::connect(app.db_path);
        c.execute("DELETE FROM tax_tables");
        c.commit();
    }
    body = page();
    EXPECT_TRUE(errors(body).empty());
    EXPECT_TRUE(has(body, "1.5x for hours over 40 a week"));
    EXPECT_TRUE(has(body, "$680.00"));
}

TEST_F(HolidayCalcPage, TheCompanysOwnChoiceIsMarked) {
    auto c = db::connect(app.db_path);
    c.execute("UPDATE companies SET hol_credit_method = 'dollars' WHERE id = ?", {company});
    c.commit();
    const std::string body = page();
    EXPECT_TRUE(has(body, "class=\"hc-choice mine\" id=\"hc-dollars\""));
    EXPECT_FALSE(has(body, "class=\"hc-choice mine\" id=\"hc-hours\""));
}

TEST_F(HolidayCalcPage, OnlyTheOwnerAndPayrollOpenIt) {
    app.add_person("pat", "payroll", "given password 1", false);
    app.add_person("sue", "supervisor", "given password 2", false);
    auto payroll = app.as("pat", "payroll");
    EXPECT_EQ(payroll.get("/holidays/calculator").status, 200);
    auto supervisor = app.as("sue", "supervisor");
    const auto r = supervisor.get("/holidays/calculator");
    // Any refusal will do here, so the title is checked as well to show that the calculator isn't
    // sent along with another status.
    EXPECT_NE(r.status, 200);
    EXPECT_FALSE(has(r.body, "Holiday pay calculator"));
}

TEST_F(HolidayCalcPage, WithoutACompanyTheCompaniesPageIsNext) {
    {
        auto c = db::connect(app.db_path);
        // The current-company setting isn't touched here, so it still holds the id of a company
        // that is gone.
        c.execute("DELETE FROM companies");
        c.commit();
    }
    auto b = app.as();
    EXPECT_EQ(b.get("/holidays/calculator").status, 302);
    const auto f = app.flashes(b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "Create a company first.");
}

} // namespace
} // namespace tw::views
