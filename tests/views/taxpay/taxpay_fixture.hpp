// A weekly employer with two finished March 2026 payrolls of known taxes, signed in as the
// owner: the ground of the tax payment page tests.
#pragma once

#include "support/real_app.hpp"

#include <string>
#include <utility>
#include <vector>

#include "store/fieldcrypt.hpp"

namespace tw::testing_views {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// Gives each test a weekly company, one employee and two final March 2026 payrolls, with b signed
// in as the owner. SetUp writes these rows straight to the database, while tests act through b and
// the real pages. company and query open a new connection to the same database on each call, so
// they read what the pages have stored. Messages come from flashes after a redirect and from shown
// when the page itself carries them.
class TaxPages : public ::testing::Test {
protected:
    // Declared before b so that it is built first and destroyed last; b is made from it in SetUp.
    RealApp real;
    std::int64_t maple = 0, ann = 0;
    Browser b;

    // The order matters: the employee needs the company's id, and the payrolls need both.
    void SetUp() override {
        maple = insert("INSERT INTO companies (name, pay_frequency, ein, mi_uia_acct, "
                       "depositor_schedule, mi_filing_frequency) VALUES ('Maple Ridge Bakery', "
                       "'weekly', '12-3456789', '1234567', 'monthly', 'monthly')");
        ann = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                     "'Able')",
                     {maple});
        // Each payroll: income tax 100.00, social security 62.00 + 62.00, Medicare 14.50 +
        // 14.50 (Form 941: 253.00), Michigan 40.00, UIA 27.00.
        for (const char* day : {"2026-03-06", "2026-03-13"})
            payroll(maple, ann, day);
        b = real.with_token(real.as("owner", "owner"), "token-for-the-tax-pages");
    }

    // Returns the id of the new row. Tests also pass UPDATE and DELETE statements and ignore the
    // result.
    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // One day serves as period start, period end and pay date, which puts the whole run in that
    // day's month. Two runs in March make 2 * 253.00 = 506.00 for Form 941 and 2 * 40.00 = 80.00
    // for Michigan.
    void payroll(std::int64_t company, std::int64_t emp, const std::string& day) {
        const auto run = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                "pay_date, status, run_type, pay_group_id) VALUES (?, ?, ?, ?, "
                                "'final', 'regular', 0)",
                                {company, day, day, day});
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, fit, ss, er_ss, medicare, "
               "er_medicare, mi_tax, suta, suta_wages) VALUES (?, ?, 1000, 700, 100, 62, 62, "
               "14.5, 14.5, 40, 27, 1000)",
               {run, emp});
    }
    Flashes flashes() { return real.flashes(b); }
    // The messages a page shows at its top, each as (message, category).
    static Flashes shown(const std::string& body) {
        Flashes out;
        const std::string open = "<div class=\"flash flash-", text = "<span class=\"flash-text\">";
        for (auto at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
            // The category is the rest of the class name up to its closing quote: class="flash
            // flash-error" gives "error".
            const auto cat_end = body.find('"', at + open.size());
            const auto from = body.find(text, at);
            if (cat_end == std::string::npos || from == std::string::npos)
                break;
            const auto to = body.find("</span>", from);
            std::string message = body.substr(from + text.size(), to - from - text.size());
            // &amp; is decoded last, so that "&amp;quot;" ends as the text "&quot;" and not as a
            // quote mark. Each search resumes after the character just written.
            for (const auto& [entity, ch] : {std::pair<std::string, std::string>{"&#39;", "'"},
                                             {"&quot;", "\""},
                                             {"&amp;", "&"}})
                for (auto p = message.find(entity); p != std::string::npos;
                     p = message.find(entity, p + 1))
                    message.replace(p, entity.size(), ch);
            out.emplace_back(message, body.substr(at + open.size(), cat_end - at - open.size()));
        }
        return out;
    }
    // An id of 0 stands for maple. The result is dereferenced without a check, so the company has
    // to exist.
    db::Row company(std::int64_t id = 0) {
        auto c = db::connect(real.db_path);
        return *db::get_company(c, id ? id : maple);
    }
    db::Rows query(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        return c.query(sql, params);
    }
    // A tax bank account the ACH file can be made from, saved through its page.
    std::int64_t add_bank(const std::string& nickname = "Taxes") {
        // 123456780 passes the routing checksum: 3*(1+4+7) + 7*(2+5+8) + (3+6+0) = 150, a multiple
        // of 10.
        auto r =
            b.post("/tax-payments/banks/new", form({{"bank_nickname", nickname},
                                                    {"bank_bank_name", "Lakeshore Savings Bank"},
                                                    {"bank_routing", "123456780"},
                                                    {"bank_account", "4410226789"},
                                                    {"bank_acct_type", "checking"},
                                                    {"bank_ach_company_id", "1123456789"}}));
        EXPECT_EQ(r.status, 302) << r.body;
        flashes();
        // The page's answer doesn't give the id, so the highest one is taken, which is the row
        // just saved.
        return query("SELECT MAX(id) AS id FROM tax_bank_accounts")[0].integer("id");
    }
};

} // namespace tw::testing_views
