// The accountant's page through the real application: one company in Detroit, one employee, and
// finished payrolls written row by row, each with one paycheck at the round rates of
// support/round_paycheck.hpp (1,000.00 gives 80.00, 62.00, 14.50, 42.50, 199.00 of taxes, 6.00,
// 27.00 and 801.00).
#pragma once

#include "support/real_app.hpp"
#include "support/round_paycheck.hpp"

#include "core/dates.hpp"
#include "views/shared/pages.hpp"

#include <string>
#include <utility>
#include <vector>

namespace accountant_pages {

using namespace tw;
using namespace tw::testing_views;
using Flash = std::pair<std::string, std::string>;
using Flashes = std::vector<Flash>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Base of the page tests. SetUp builds the company, the employee and an owner's browser, and fixes
// the day; tests then add payrolls with run, line and paid, post forms made by choice and body,
// and read results back through count, text and flashes.
class AccountantPage : public ::testing::Test {
protected:
    RealApp real;
    Browser b;
    std::int64_t co = 0, ann = 0;

    void SetUp() override {
        // The company goes in first, because the employee's row needs its id.
        co = real.insert("INSERT INTO companies (name, tz_name) VALUES ('Lakeshore Bakery', "
                         "'America/Detroit')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Ann', 'Baker')",
                          {co});
        b = real.as("owner", "owner");
        on("2025-05-10");
    }
    // The fixed day is kept outside the test object, so it has to be cleared or the next test
    // would inherit it.
    void TearDown() override { views::testing::today().reset(); }

    void on(const std::string& day) { views::testing::today() = dates::parse_date(day); }

    // A payroll of the two weeks ending on its pay date, without lines.
    std::int64_t run(const std::string& pay_date, const std::string& status = "final",
                     std::int64_t company = 0) {
        // The period starts 13 days before the pay date and ends on it: a pay date of 2025-04-11
        // gives 2025-03-29 to 2025-04-11. A company of 0 means the fixture's own.
        return real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type, finalized_at) VALUES (?, date(?, '-13 days'), ?, ?, ?, 'regular', "
            "'2025-03-01 12:00:00')",
            {company ? company : co, pay_date, pay_date, pay_date, status});
    }
    void line(std::int64_t run_id, double gross) {
        const auto pay = tw::testing::round_pay_line(run_id, ann, gross);
        real.insert(pay.sql, pay.params);
    }
    // The payroll goes in before its paycheck, which needs the payroll's id.
    std::int64_t paid(const std::string& pay_date, double gross) {
        const auto id = run(pay_date);
        line(id, gross);
        return id;
    }
    std::int64_t count(const std::string& sql) { return real.count(sql); }
    std::string text(const std::string& sql) {
        auto c = db::connect(real.db_path);
        const auto r = c.query(sql);
        return r.empty() ? std::string("<none>") : db::value_text(r[0][0]);
    }

    // The page's choice fields as the page posts them, with `more` after them.
    static Fields choice(const std::string& period, const std::string& year = "2025",
                         const std::string& month = "5", const std::string& quarter = "2",
                         const std::string& run_id = "") {
        // With "quarter" alone this is the second quarter of 2025, month 5, and no single payroll.
        return {{"acct_period", period},
                {"acct_year", year},
                {"acct_month", month},
                {"acct_quarter", quarter},
                {"acct_run", run_id}};
    }
    // Extra fields go after the others and replace none. Values are URL-quoted and names are not,
    // so names must be plain.
    static std::string body(Fields fields, const Fields& more = {}) {
        fields.insert(fields.end(), more.begin(), more.end());
        std::string out;
        for (const auto& [k, v] : fields)
            out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        return out;
    }
    Reply post(const std::string& path, const std::string& form_body) {
        return b.post("/accountant" + path, form_body);
    }
    // Reading takes the messages away; tests also call it just to clear them.
    Flashes flashes() { return real.flashes(b); }
};

inline std::string disposition(const Reply& r) {
    return r.header("Content-Disposition");
}

} // namespace accountant_pages
