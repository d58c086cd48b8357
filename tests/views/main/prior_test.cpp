// The Dashboard's reminder to check earlier pay takes the day every page takes, the company's:
// at the turn of a year it asks about the year that day is in, and the check it leads to opens
// on the same year.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "support/real_app.hpp"
#include "views/shared/pages.hpp"

namespace tw::testing_views {
namespace {

class PriorNotice : public ::testing::Test {
protected:
    RealApp a;
    std::int64_t cid = 0;
    void SetUp() override {
        cid = a.insert("INSERT INTO companies (name, paid_before_app) VALUES ('Acme Tool', 'no')");
        const auto emp = a.insert("INSERT INTO employees (company_id, first_name, last_name, "
                                  "hire_date) VALUES (?, 'Ada', 'Lee', '2020-01-06')",
                                  {cid});
        // Earlier pay of a year far from the computer's, so only the pages' day can reach it.
        a.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                 "gross) VALUES (?, ?, 2029, 4, '2029-10-20', 5000)",
                 {cid, emp});
    }
    void TearDown() override { views::testing::today().reset(); }

    std::string dashboard_on(const char* day) {
        views::testing::today() = dates::parse_date(day);
        const Reply r = a.as().get("/");
        EXPECT_EQ(r.status, 200) << day;
        return r.body;
    }
    static bool reminds(const std::string& body) {
        return has(body, "<section class=\"card\" id=\"dash-recon\">");
    }
    static bool checks(const std::string& body, int year) {
        return has(body, fmt::format("href=\"/employees/prior-check?year={}\"", year));
    }
};

TEST_F(PriorNotice, OnTheLastDayOfTheYearItAsksAboutThatYear) {
    const std::string body = dashboard_on("2029-12-31");
    EXPECT_TRUE(reminds(body)) << body;
    EXPECT_TRUE(checks(body, 2029));
}

TEST_F(PriorNotice, OnNewYearsDayLastYearsPayIsOfferedWithoutAReminder) {
    const std::string body = dashboard_on("2030-01-01");
    EXPECT_FALSE(reminds(body));
    EXPECT_TRUE(checks(body, 2029)) << body;
}

TEST_F(PriorNotice, OnNewYearsDayACompanyThatPaidBeforeIsRemindedOfTheNewYear) {
    a.insert("UPDATE companies SET paid_before_app='yes' WHERE id=?", {cid});
    const std::string body = dashboard_on("2030-01-01");
    EXPECT_TRUE(reminds(body));
    EXPECT_TRUE(checks(body, 2030)) << body;
}

} // namespace
} // namespace tw::testing_views
