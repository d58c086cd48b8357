// The check of earlier pay: the button confirms only the figures the page showed (a change saved
// since, or a form without the page's fingerprint, confirms nothing), and every name leads to
// the pay-before page where a figure is put right.
#include "support/real_app.hpp"

#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/recon.hpp"
#include "views/shared/pages.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

class PriorCheckPage : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, ann = 0, bo = 0;
    // The pages' day: the company's, fixed so the year does not move under the test.
    dates::Date today = dates::parse_date("2026-06-15");
    int y = 2026;
    Browser b;

    void SetUp() override {
        views::testing::today() = today;
        acme = real.insert("INSERT INTO companies (name) VALUES ('Acme')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, hire_date) "
                          "VALUES (?, 'Ann', 'Able', '2020-01-06')",
                          {acme});
        bo = real.insert("INSERT INTO employees (company_id, first_name, last_name, hire_date) "
                         "VALUES (?, 'Bo', 'Best', '2020-01-06')",
                         {acme});
        b = real.with_token(real.as("owner", "owner"), "token-for-the-check-page");
    }
    void TearDown() override { views::testing::today().reset(); }

    db::Row company_row(db::Connection& c) {
        return *c.query_one("SELECT * FROM companies WHERE id = ?", {acme});
    }
    // Earlier pay of one quarter saved as the employee's page saves it, on a connection of its
    // own: another window of the program.
    void save(std::int64_t emp, int quarter, double gross) {
        auto c = db::connect(real.db_path);
        prior::Period p;
        p.amounts = {{"gross", gross}, {"ss", gross * 0.062}, {"medicare", gross * 0.0145}};
        p.through_date = fmt::format("{}-{:02d}-20", y, 3 * quarter - 2);
        prior::save(c, company_row(c), emp, y, quarter, p);
    }
    // The fingerprint the page put in its form, or "" when it has no button.
    std::string shown_fp() {
        const Reply page = b.get(fmt::format("/employees/prior-check?year={}", y));
        const std::string mark = "name=\"fp\" value=\"";
        const auto at = page.body.find(mark);
        if (at == std::string::npos)
            return "";
        const auto from = at + mark.size();
        return page.body.substr(from, page.body.find('"', from) - from);
    }
    Flashes confirm(const std::string& fields) {
        const Reply r = b.post("/employees/prior-check", fields);
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.header("Location"), fmt::format("/employees/prior-check?year={}", y));
        return real.flashes(b);
    }
    std::int64_t confirmations() {
        return real.count("SELECT COUNT(*) FROM change_log WHERE field='earlier_pay_checked'");
    }
    static Flashes error(const std::string& sentence) { return {{sentence, "error"}}; }
};

TEST_F(PriorCheckPage, AChangeSavedAfterThePageWasShownIsNotConfirmed) {
    save(ann, 1, 1250);
    save(bo, 1, 980);
    const std::string before = shown_fp();
    ASSERT_TRUE(prior::is_fingerprint(before)) << before;

    save(ann, 1, 1250.01); // another window, one cent
    EXPECT_EQ(confirm(form({{"year", std::to_string(y)}, {"fp", before}})),
              error("The figures changed since this page was shown; check them again."));
    EXPECT_TRUE(real.setting(prior::recon_key(acme, y)).empty());
    EXPECT_EQ(confirmations(), 0);

    // Shown again, the figures are confirmed: the setting names them, with its history row.
    const std::string now = shown_fp();
    EXPECT_NE(now, before);
    EXPECT_EQ(confirm(form({{"year", std::to_string(y)}, {"fp", now}})),
              (Flashes{{fmt::format("Thank you: the pay before Tallyworth for {} is marked as "
                                    "matching your old system. If you change it later, "
                                    "Tallyworth asks you to check it again.",
                                    y),
                        "success"}}));
    const auto stored = nlohmann::json::parse(real.setting(prior::recon_key(acme, y)));
    EXPECT_EQ(stored["fp"], now);
    EXPECT_EQ(stored["who"], "owner");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE field='earlier_pay_checked' AND "
                         "kind='import' AND entity='prior_wages' AND new_value='2026: 2 "
                         "employees, gross $2,230.01'"),
              1);
    auto c = db::connect(real.db_path);
    EXPECT_TRUE(prior::recon_confirmed(c, acme, y, today));
    const Reply page = b.get(fmt::format("/employees/prior-check?year={}", y));
    EXPECT_TRUE(has(page.body, "Confirmed as matching the old system on ")) << page.body;
    EXPECT_TRUE(has(page.body, " by owner."));
}

TEST_F(PriorCheckPage, AFormWithoutThePagesFingerprintConfirmsNothing) {
    save(ann, 1, 1250);
    const std::string refused = "Tallyworth couldn't tell which figures you checked; look them "
                                "over on this page and press the button again.";
    const std::string fp = shown_fp();
    std::string upper = fp;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& fields : {
             form({{"year", std::to_string(y)}}),
             form({{"year", std::to_string(y)}, {"fp", ""}}),
             form({{"year", std::to_string(y)}, {"fp", "yes"}}),
             form({{"year", std::to_string(y)}, {"fp", fp + "0"}}),
             form({{"year", std::to_string(y)}, {"fp", upper}}),
             form({{"year", std::to_string(y)}, {"fp", " " + fp}}),
             form({{"year", std::to_string(y)}, {"fp", std::string(3000, '7') + fp}}),
         }) {
        EXPECT_EQ(confirm(fields), error(refused)) << fields.substr(0, 80);
    }
    EXPECT_TRUE(real.setting(prior::recon_key(acme, y)).empty());
    EXPECT_EQ(confirmations(), 0);
}

TEST_F(PriorCheckPage, AYearWithoutEarlierPayHasNoButtonAndAPostOfItIsRefused) {
    const Reply page = b.get(fmt::format("/employees/prior-check?year={}", y));
    EXPECT_FALSE(has(page.body, "These figures match my old system"));
    EXPECT_TRUE(has(page.body, fmt::format("There is no pay before Tallyworth for {} to confirm "
                                           "yet.",
                                           y)));
    auto c = db::connect(real.db_path);
    const std::string fp = prior::recon_fingerprint(c, acme, y, today);
    EXPECT_EQ(confirm(form({{"year", std::to_string(y)}, {"fp", fp}})),
              error(fmt::format("There is no pay before Tallyworth for {} to confirm.", y)));
    EXPECT_TRUE(real.setting(prior::recon_key(acme, y)).empty());
}

TEST_F(PriorCheckPage, EachNameLeadsToItsPayBeforePageWithItsQuartersAndTheYearsTotals) {
    save(ann, 1, 1000);
    save(ann, 3, 500);
    const Reply page = b.get(fmt::format("/employees/prior-check?year={}", y));
    ASSERT_EQ(page.status, 200);
    const std::string link = fmt::format("<a href=\"/employees/{}/prior?year={}\">", ann, y);
    EXPECT_TRUE(has(page.body, link + "Ann Able</a>")) << page.body;
    EXPECT_TRUE(has(page.body, "<td class=\"text\">Q1, Q3</td>"));
    // Bo has none and looks missing: his name leads to his page to enter it.
    EXPECT_TRUE(
        has(page.body, fmt::format("<a href=\"/employees/{}/prior?year={}\">Bo Best</a>", bo, y)));
    EXPECT_TRUE(has(page.body, "Missing: no pay before Tallyworth entered (hired "));
    // The quarter table ends with the year: 1,500.00 of wages, 12.4% of each quarter.
    EXPECT_TRUE(has(page.body, "<th scope=\"row\">YEAR</th><td>1,500.00</td>")) << page.body;
}

} // namespace
