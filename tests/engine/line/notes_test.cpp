// The employee's name in messages, the expiry of an exempt W-4, the partial-period note, the
// exempt W-4 reminder list and the links that help add a city to the tax table.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/dates.hpp"
#include "engine/line/notes.hpp"
#include "rows.hpp"
#include "support/test_db.hpp"

namespace en = tw::engine;
namespace db = tw::db;

namespace {

TEST(LineNotes, NameAsMessagesWriteIt) {
    struct Case {
        const char* emp;
        const char* name;
    };
    const Case cases[] = {
        {R"({"first_name": "Ann", "last_name": "Lee"})", "Ann Lee"},
        {R"({"first_name": "", "last_name": "Lee"})", "Lee"},
        {R"({"first_name": "Ann", "last_name": null})", "Ann"},
        // only the outer blanks go
        {R"({"first_name": " Ann ", "last_name": "Lee  "})", "Ann  Lee"},
        {R"({})", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::emp_name(row(c.emp)), c.name) << c.emp;
}

TEST(LineNotes, ExemptW4EndsOnFebruary15OfTheNextYear) {
    struct Case {
        const char* emp;
        const char* pay_date;
        bool expired;
    };
    const Case cases[] = {
        {R"({"fit_exempt": 1, "fit_exempt_year": 2026})", "2027-02-15", false},
        {R"({"fit_exempt": 1, "fit_exempt_year": 2026})", "2027-02-16", true},
        {R"({"fit_exempt": 1, "fit_exempt_year": 2024})", "2025-02-15", false},
        {R"({"fit_exempt": 1, "fit_exempt_year": 2024})", "2025-02-16", true},
        {R"({"fit_exempt": 1, "fit_exempt_year": 2026})", "2026-12-31", false},
        // no year saved, or one that is no year: never expires
        {R"({"fit_exempt": 1, "fit_exempt_year": null})", "2099-01-01", false},
        {R"({"fit_exempt": 1, "fit_exempt_year": ""})", "2099-01-01", false},
        {R"({"fit_exempt": 1, "fit_exempt_year": "soon"})", "2099-01-01", false},
        {R"({"fit_exempt": 1})", "2099-01-01", false},
        // a year stored as text or a real still counts
        {R"({"fit_exempt": 1, "fit_exempt_year": "2024"})", "2025-03-01", true},
        {R"({"fit_exempt": 1, "fit_exempt_year": 2024.0})", "2025-03-01", true},
        // not claiming exemption
        {R"({"fit_exempt": 0, "fit_exempt_year": 2020})", "2026-01-01", false},
        {R"({"fit_exempt_year": 2020})", "2026-01-01", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::exempt_w4_expired(row(c.emp), c.pay_date), c.expired)
            << c.emp << " " << c.pay_date;
}

TEST(LineNotes, PartialPeriodNote) {
    struct Case {
        const char* emp;
        const char* note;
    };
    const Case cases[] = {
        {R"({"first_name": "Ann", "last_name": "Lee", "hire_date": "2026-11-01"})", ""},
        {R"({"first_name": "Ann", "last_name": "Lee", "hire_date": "2026-11-15"})",
         "Ann Lee was hired November 15, 2026 (part of this period): check the hours."},
        {R"({"first_name": "Ann", "last_name": "Lee", "term_date": "2026-11-15"})", ""},
        {R"({"first_name": "Ann", "last_name": "Lee", "term_date": "2026-11-01"})",
         "Ann Lee was terminated November 1, 2026 (part of this period): check the hours."},
        // a time after the date is not read
        {R"({"first_name": "Ann", "last_name": "Lee", "hire_date": "2026-11-05 08:00"})",
         "Ann Lee was hired November 5, 2026 (part of this period): check the hours."},
        // both inside: only the hire
        {R"({"first_name": "Ann", "last_name": "Lee", "hire_date": "2026-11-03",
             "term_date": "2026-11-10"})",
         "Ann Lee was hired November 3, 2026 (part of this period): check the hours."},
        // a stored text that is not a date is shown as stored
        {R"({"first_name": "Ann", "last_name": "Lee", "hire_date": "2026-11-0x"})",
         "Ann Lee was hired 2026-11-0x (part of this period): check the hours."},
        {R"({"first_name": "Ann", "last_name": "Lee", "hire_date": "2026-10-31",
             "term_date": null})",
         ""},
        {R"({"first_name": "Ann", "last_name": "Lee", "hire_date": "", "term_date": ""})", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::partial_period_note(row(c.emp), "2026-11-01", "2026-11-15"), c.note) << c.emp;
}

class ExemptW4Due : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme'), (2, 'Other')");
        const char* rows[] = {
            // id, company, first, last, active, fit_exempt, fit_exempt_year
            "(1, 1, 'Zoe', 'Adams', 1, 1, 2026)", "(2, 1, 'Al', 'Brown', 1, 1, NULL)",
            "(3, 1, 'Bo', 'Adams', 1, 1, 2025)",  "(4, 1, 'Cy', 'Cole', 1, 1, 2027)",
            "(5, 1, 'Di', 'Dunn', 0, 1, 2020)",   "(6, 1, 'Ed', 'Eton', 1, 0, 2020)",
            "(7, 2, 'Fy', 'Fox', 1, 1, 2020)",    "(8, 1, 'Gil', 'Gray', 1, 1, '')",
        };
        for (const char* r : rows)
            conn_.execute(std::string("INSERT INTO employees (id, company_id, first_name, "
                                      "last_name, active, fit_exempt, fit_exempt_year) VALUES ") +
                          r);
    }
    std::vector<std::int64_t> ids(std::optional<std::int64_t> company, const char* today) {
        std::vector<std::int64_t> out;
        for (const auto& r : en::exempt_w4_due(conn_, company, tw::dates::parse_date(today)))
            out.push_back(r.integer("id"));
        return out;
    }
};

TEST_F(ExemptW4Due, ListsEarlierYearsAndMissingOnesInJanuaryAndFebruary) {
    // by last name, then first: Bo Adams, Zoe Adams, Al Brown (no year), Gil Gray (year '')
    EXPECT_EQ(ids(1, "2027-01-10"), (std::vector<std::int64_t>{3, 1, 2, 8}));
    EXPECT_EQ(ids(1, "2027-02-28"), (std::vector<std::int64_t>{3, 1, 2, 8}));
    EXPECT_TRUE(ids(1, "2027-03-01").empty());
    EXPECT_TRUE(ids(std::nullopt, "2027-01-10").empty());
    auto rows = en::exempt_w4_due(conn_, 1, tw::dates::parse_date("2027-01-10"));
    EXPECT_EQ(rows[0].columns(),
              (std::vector<std::string>{"id", "first_name", "last_name", "fit_exempt_year"}));
}

TEST_F(ExemptW4Due, AYearStoredAsEmptyTextIsNoYear) {
    // '' sorts above every number in SQLite, so without care Gil would never be reminded
    auto got = ids(1, "2027-01-10");
    EXPECT_NE(std::find(got.begin(), got.end(), 8), got.end());
}

TEST(LineNotes, CityFixLinks) {
    auto emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee"})");
    auto links = en::city_fix_links(emp, 12, 3, "Grand Rapids");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], (en::Link{"Add Grand Rapids on Setup > Tax tables",
                                  "/tax-tables/3/edit?city=Grand%20Rapids#cities"}));
    EXPECT_EQ(links[1], (en::Link{"Change Ann Lee's city", "/employees/7?from_run=12#city_name"}));
    EXPECT_EQ(en::city_fix_links(emp, 1, 3, "St. Joe_x-y~z/w&q")[0].url,
              "/tax-tables/3/edit?city=St.%20Joe_x-y~z/w%26q#cities");

    auto nameless = en::city_fix_links(row(R"({"id": 9})"), 12, 3, "Detroit");
    EXPECT_EQ(nameless[1].label, "Change the employee's city");

    // with the pages' address builder
    en::UrlFor url_for = [](const std::string& endpoint,
                            const std::vector<std::pair<std::string, std::string>>& args) {
        std::string u = "/" + endpoint;
        for (const auto& [k, v] : args)
            u += ";" + k + "=" + v;
        return u;
    };
    auto built = en::city_fix_links(emp, 12, 3, "Detroit", url_for);
    EXPECT_EQ(built[0].url, "/taxtables.edit;table_id=3;city=Detroit#cities");
    EXPECT_EQ(built[1].url, "/employees.edit_employee;emp_id=7;from_run=12#city_name");

    // a builder that cannot build (no request) falls back to the fixed forms
    en::UrlFor failing = [](const std::string&, const auto&) -> std::string {
        throw std::runtime_error("no request");
    };
    EXPECT_EQ(en::city_fix_links(emp, 12, 3, "Grand Rapids", failing), links);
}

} // namespace
