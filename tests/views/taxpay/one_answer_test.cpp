// One answer on every page: a payroll's city due date the same on its next steps, its cash needed
// and Tax Payments; a federal deposit's check instructions giving the deposit's own date, the
// return's kept for the return; and times the database keeps in UTC shown on the company's clock.
#include "taxpay_fixture.hpp"

#include <cstdlib>
#include <ctime>

using namespace tw;
using namespace tw::testing_views;

namespace {

// The text between the first "<td>" after `from` in `body` and its "</td>".
std::string next_cell(const std::string& body, std::size_t from) {
    const auto open = body.find("<td>", from);
    if (open == std::string::npos)
        return "";
    const auto close = body.find("</td>", open);
    return body.substr(open + 4, close - open - 4);
}

// Maple Ridge Bakery withholding Grand Rapids city tax on top of its March payrolls.
class OneAnswer : public TaxPages {
protected:
    void SetUp() override {
        TaxPages::SetUp();
        auto c = db::connect(real.db_path);
        c.execute("UPDATE companies SET feature_city_tax = 1 WHERE id = ?", {maple});
        c.commit();
    }

    // A finished payroll paid on `day` withholding `city` of Grand Rapids tax.
    std::int64_t city_payroll(const std::string& day, double city) {
        const auto run = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                "pay_date, status, run_type, pay_group_id) VALUES (?, ?, ?, ?, "
                                "'final', 'regular', 0)",
                                {maple, day, day, day});
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, fit, ss, er_ss, medicare, "
               "er_medicare, mi_tax, suta, suta_wages, city_tax, city_name) VALUES (?, ?, 1000, "
               "700, 100, 62, 62, 14.5, 14.5, 40, 27, 1000, ?, 'Grand Rapids')",
               {run, ann, city});
        return run;
    }
};

// The city's rule: by the 15th of the month after the pay date, on the business-day calendar.
TEST_F(OneAnswer, TheCityDueDateIsTheSameOnNextStepsCashNeededAndTaxPayments) {
    struct Case {
        const char *pay_date, *tax, *period, *due, *day;
    };
    const Case cases[] = {
        // February 15, 2026 is a Sunday and the 16th Presidents' Day: Tuesday the 17th.
        {"2026-01-23", "$15.00", "January 2026 - Grand Rapids", "02/17/2026", "Tue"},
        // April 15, 2026 is a Wednesday: the day itself.
        {"2026-03-20", "$12.50", "March 2026 - Grand Rapids", "04/15/2026", "Wed"},
        // August 15, 2026 is a Saturday: Monday the 17th.
        {"2026-07-24", "$9.75", "July 2026 - Grand Rapids", "08/17/2026", "Mon"},
    };
    std::vector<std::int64_t> runs;
    for (const auto& c : cases)
        runs.push_back(city_payroll(c.pay_date, std::stod(std::string(c.tax).substr(1))));
    const auto list = b.get("/tax-payments/?year=2026");
    ASSERT_EQ(list.status, 200);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.pay_date);
        const auto page = b.get("/payroll/" + std::to_string(runs[i]));
        ASSERT_EQ(page.status, 200);

        // Next steps.
        const auto steps = page.body.find("id=\"next-steps\"");
        ASSERT_NE(steps, std::string::npos);
        const auto city_step =
            page.body.find(std::string("Pay the ") + c.tax + " of city income tax withheld", steps);
        ASSERT_NE(city_step, std::string::npos);
        const auto by = page.body.find(" by ", city_step);
        ASSERT_NE(by, std::string::npos);
        EXPECT_EQ(page.body.substr(by + 4, 14), std::string(c.day) + " " + c.due);
        EXPECT_FALSE(has(page.body, "no city payment calendar"));

        // Cash needed, on the same page.
        const auto cash = page.body.find("id=\"cash-needed\"");
        ASSERT_NE(cash, std::string::npos);
        const auto row = page.body.find("<td>City income tax withheld</td>", cash);
        ASSERT_NE(row, std::string::npos);
        const auto amount = page.body.find("</td>", page.body.find("<td class=\"money\">", row));
        EXPECT_EQ(next_cell(page.body, amount), c.due);

        // Tax Payments.
        const auto ob = list.body.find("<small>" + std::string(c.period) + "</small>");
        ASSERT_NE(ob, std::string::npos);
        EXPECT_EQ(next_cell(list.body, ob), c.due);
    }
}

// A monthly depositor's January 2026 deposit is due the 15th of February moved past Sunday and
// Presidents' Day: Tuesday 02/17/2026. Form 941 of the first quarter is due 04/30/2026; that
// date belongs to the return, not to the deposit.
TEST_F(OneAnswer, TheJanuaryDepositsCheckInstructionsGiveTheDepositsDueDate) {
    city_payroll("2026-01-23", 15.0);
    const auto r = b.get("/tax-payments/pay/941/2026-01");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "<dt>Due date</dt><dd>02/17/2026</dd>")) << r.body;
    EXPECT_TRUE(has(r.body, "<dt>Deadline</dt><dd>" +
                                escaped("This deposit is due 02/17/2026. Form 941 for 1st "
                                        "Quarter 2026 is due 04/30/2026: that date is the "
                                        "return's, not this deposit's.") +
                                "</dd>"))
        << r.body;
    EXPECT_FALSE(has(r.body, "Mail with Form 941 by its due date, 02/17/2026"));
}

// A time stamp the database wrote in UTC shows on the company's clock, whatever the computer's
// zone: America/Detroit is five hours behind in winter and four in summer.
TEST_F(OneAnswer, StoredUtcTimesShowInTheCompanysTimeZone) {
    // The computer in another zone, so the company's clock is the one that shows.
    const char* was = std::getenv("TZ");
    const std::string saved = was ? was : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    struct Case {
        const char *zone, *utc, *shown;
    };
    const Case cases[] = {
        {"America/Detroit", "2026-01-15 17:30:00", "01/15/2026 12:30 PM EST"},
        {"America/Detroit", "2026-07-15 17:30:00", "07/15/2026 1:30 PM EDT"},
        {"America/Detroit", "2026-03-01 03:10:00", "02/28/2026 10:10 PM EST"}, // the evening before
        {"America/Chicago", "2026-07-15 17:30:00", "07/15/2026 12:30 PM CDT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
        auto conn = db::connect(real.db_path);
        conn.execute("UPDATE companies SET tz_name = ? WHERE id = ?", {std::string(c.zone), maple});
        conn.execute("DELETE FROM ach_files");
        conn.execute("INSERT INTO ach_files (company_id, kind, file_name, entry_count, "
                     "total_credit, created_at) VALUES (?, 'tax', 'TAXFILE_1.txt', 1, 10, ?)",
                     {maple, std::string(c.utc)});
        conn.execute("UPDATE tax_tables SET installed_at = ?", {std::string(c.utc)});
        conn.commit();

        // Tax Payments' recent files.
        const auto list = b.get("/tax-payments/?year=2026");
        ASSERT_EQ(list.status, 200);
        const auto file = list.body.find("<td>TAXFILE_1.txt</td>");
        ASSERT_NE(file, std::string::npos);
        EXPECT_TRUE(has(list.body.substr(file, 200), "<td>" + std::string(c.shown) + "</td>"))
            << list.body.substr(file, 200);

        // The tax tables' list: when each table was installed.
        const auto tables = b.get("/tax-tables/");
        ASSERT_EQ(tables.status, 200);
        EXPECT_TRUE(has(tables.body, "<td>" + std::string(c.shown) + "</td>"));
        const std::string utc = c.utc;
        EXPECT_FALSE(has(tables.body, utc.substr(5, 2) + "/" + utc.substr(8, 2) + "/" +
                                          utc.substr(0, 4) + " " + utc.substr(11, 5)))
            << "shown in UTC";
    }
    if (was)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
