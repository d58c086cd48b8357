// The change history pages through the real app: the filters, 100 rows a page, the sentences
// beside refused filter values, and the CSV download.
#include "store/setting_keys.hpp"
#include "support/golden.hpp"
#include "support/real_app.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

int count(const std::string& body, const std::string& part) {
    int n = 0;
    for (auto at = body.find(part); at != std::string::npos; at = body.find(part, at + 1))
        ++n;
    return n;
}

class HistoryPages : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0;

    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name) VALUES ('Acme')");
        zenith = real.insert("INSERT INTO companies (name) VALUES ('Zenith')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Ann', 'Able')",
                          {acme});
        bob = real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Bob', 'Baker')",
                          {acme});
    }
    std::int64_t change(std::optional<std::int64_t> company, const std::string& at,
                        const std::string& kind, const std::string& note,
                        std::optional<std::int64_t> employee = std::nullopt,
                        const std::string& entity = "", std::optional<std::int64_t> entity_id = {},
                        const std::string& field = "", const std::string& old_v = "",
                        const std::string& new_v = "", const std::string& who = "owner") {
        auto opt = [](std::optional<std::int64_t> v) { return v ? db::Value(*v) : db::Value(); };
        return real.insert(
            "INSERT INTO change_log (at, company_id, who, win_user, kind, entity, entity_id, "
            "employee_id, field, old_value, new_value, note) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
            {at, opt(company), who, std::string("pat"), kind, entity, opt(entity_id), opt(employee),
             field, old_v, new_v, note});
    }
    Browser browser() { return real.with_token(real.as("owner", "owner"), "history-token"); }
};

// Every row is one moment, shown on the company's clock of today: a payroll finalized at 10:10 AM
// Eastern reads 9:10 AM CST once the company is on Central time, whether its row carries its
// offset or was written on the clock of its day, which the history's own zone changes tell.
TEST_F(HistoryPages, EachRowIsShownAsItsMomentOnTodaysClock) {
    change(acme, "2026-12-21 10:10:00", "pay", "mark-plain");
    change(acme, "2026-12-21T10:10:00-05:00", "pay", "mark-offset");
    change(acme, "2026-12-22 08:00:00", "company", "zone", std::nullopt, "company", acme, "tz_name",
           "", "America/Chicago");
    change(acme, "2026-12-23 10:10:00", "pay", "mark-after");
    real.insert("UPDATE companies SET tz_name = 'America/Chicago' WHERE id = ?", {acme});
    auto b = browser();
    const auto page = b.get("/history/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(count(page.body, "12/21/2026 9:10 AM CST"), 2) << page.body;
    EXPECT_FALSE(has(page.body, "12/21/2026 10:10 AM CST"));
    EXPECT_TRUE(has(page.body, "12/22/2026 7:00 AM CST")) << "the change itself, written before it";
    EXPECT_TRUE(has(page.body, "12/23/2026 10:10 AM CST"));
}

// Every page that shows a moment the company's clock wrote shows it as the change history does:
// a bank number changed and a journal exported at 10:09 AM Eastern read 9:09 AM CST once the
// company is on Central time, on the Dashboard, the Accountant page and in the history's file;
// what was written after the change reads as written.
TEST_F(HistoryPages, EveryPageShowsAStampWrittenBeforeAZoneChangeAsItsMoment) {
    {
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(acme)));
    }
    change(acme, "2026-12-21 10:09:00", "bank", "Payroll account number", std::nullopt, "company",
           acme, "fund_pay_account", "1111", "2222");
    real.insert("INSERT INTO acct_exports (company_id, made_at, scope, what, label) VALUES (?, "
                "'2026-12-21 10:09:00', 'range', 'journal', 'December 2026')",
                {acme});
    change(acme, "2026-12-22 08:00:00", "company", "zone", std::nullopt, "company", acme, "tz_name",
           "", "America/Chicago");
    real.insert("UPDATE companies SET tz_name = 'America/Chicago' WHERE id = ?", {acme});
    auto b = browser();
    struct Case {
        const char* page;
        std::string shown;
    } cases[] = {
        {"/", "by owner at 12/21/2026 9:09 AM CST"},
        {"/accountant/", "Last export: 12/21/2026 9:09 AM CST"},
        {"/history/", "12/21/2026 9:09 AM CST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const auto page = b.get(c.page);
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, c.shown)) << page.body;
        EXPECT_FALSE(has(page.body, "12/21/2026 10:09 AM CST"));
    }
    const auto file = b.get("/history/history.csv");
    EXPECT_TRUE(has(file.body, "2026-12-21 09:09:00")) << file.body;
    EXPECT_FALSE(has(file.body, "2026-12-21 10:09:00"));

    // An export made after the change is read on the clock it was made on.
    real.insert("INSERT INTO acct_exports (company_id, made_at, scope, what, label) VALUES (?, "
                "'2026-12-23 10:09:00', 'range', 'journal', 'Later')",
                {acme});
    EXPECT_TRUE(has(b.get("/accountant/").body, "Last export: 12/23/2026 10:09 AM CST"));
}

TEST_F(HistoryPages, FiltersByEmployeeKindAndWholeDays) {
    change(acme, "2026-02-28 23:59:59", "pay", "mark-a", ann);
    change(acme, "2026-03-01 00:00:00", "bank", "mark-b", ann);
    change(acme, "2026-03-31 23:59:59", "pay", "mark-c", bob);
    change(acme, "2026-04-01 00:00:00", "pay", "mark-d", ann);
    change(std::nullopt, "2026-03-15 12:00:00", "taxtable", "mark-e");
    change(zenith, "2026-03-15 12:00:00", "pay", "mark-z", ann);

    auto b = browser();
    auto page = b.get("/history/");
    ASSERT_EQ(page.status, 200);
    // Newest written first; another company's row never; a row of no company always.
    EXPECT_EQ(count(page.body, "mark-"), 5);
    EXPECT_LT(page.body.find("mark-e"), page.body.find("mark-d"));
    EXPECT_LT(page.body.find("mark-b"), page.body.find("mark-a"));
    EXPECT_FALSE(has(page.body, "mark-z"));
    EXPECT_TRUE(has(page.body, "5 matching changes"));

    page = b.get("/history/?hist_employee=" + std::to_string(ann));
    EXPECT_EQ(count(page.body, "mark-"), 3);
    EXPECT_FALSE(has(page.body, "mark-c"));
    EXPECT_TRUE(has(page.body, "<option value=\"" + std::to_string(ann) + "\" selected>Able, Ann"));

    page = b.get("/history/?hist_employee=00" + std::to_string(bob));
    EXPECT_EQ(count(page.body, "mark-"), 1);
    EXPECT_TRUE(has(page.body, "mark-c"));

    page = b.get("/history/?hist_kind=bank");
    EXPECT_EQ(count(page.body, "mark-"), 1);
    EXPECT_TRUE(has(page.body, "mark-b"));
    EXPECT_TRUE(has(page.body, "<option value=\"bank\" selected>Bank accounts"));

    // From counts from 00:00:00 of its day, To takes in the whole day.
    page = b.get("/history/?hist_from=2026-03-01&hist_to=2026-03-31");
    EXPECT_EQ(count(page.body, "mark-"), 3);
    EXPECT_FALSE(has(page.body, "mark-a"));
    EXPECT_FALSE(has(page.body, "mark-d"));
    page = b.get("/history/?hist_from=03%2F01%2F2026&hist_to=2026-03-31&hist_kind=pay");
    EXPECT_EQ(count(page.body, "mark-"), 1);
    EXPECT_TRUE(has(page.body, "value=\"2026-03-01\""));

    // From after To: nothing, one page.
    page = b.get("/history/?hist_from=2026-04-01&hist_to=2026-03-01");
    EXPECT_EQ(count(page.body, "mark-"), 0);
    EXPECT_TRUE(has(page.body, "0 matching changes"));
    EXPECT_TRUE(has(page.body, "Page 1 of 1"));

    // The last day of the calendar has no day after it: everything up to it.
    page = b.get("/history/?hist_to=9999-12-31");
    EXPECT_EQ(count(page.body, "mark-"), 5);
}

TEST_F(HistoryPages, OneHundredRowsAPage) {
    for (int i = 1; i <= 250; ++i)
        change(acme, "2026-03-01 09:00:00", "pay", "mark-" + std::to_string(i) + ";");
    auto b = browser();
    auto page = b.get("/history/");
    EXPECT_EQ(count(page.body, "mark-"), 100);
    EXPECT_TRUE(has(page.body, "mark-250;"));
    EXPECT_TRUE(has(page.body, "mark-151;"));
    EXPECT_FALSE(has(page.body, "mark-150;"));
    EXPECT_TRUE(has(page.body, "Page 1 of 3"));
    EXPECT_TRUE(has(page.body, "href=\"/history/?page=2\""));
    EXPECT_FALSE(has(page.body, "Newer changes"));
    for (const std::string bad : {"0", "-2", "abc", ""}) {
        auto same = b.get("/history/?page=" + bad);
        EXPECT_TRUE(has(same.body, "mark-250;")) << bad;
        EXPECT_TRUE(has(same.body, "Page 1 of 3")) << bad;
    }
    page = b.get("/history/?page=3");
    EXPECT_EQ(count(page.body, "mark-"), 50);
    EXPECT_TRUE(has(page.body, "mark-1;"));
    EXPECT_FALSE(has(page.body, "Older changes"));
    page = b.get("/history/?page=5");
    EXPECT_EQ(count(page.body, "mark-"), 0);
    EXPECT_TRUE(has(page.body, "250 matching changes"));
    EXPECT_TRUE(has(page.body, "Page 5 of 3"));
    // Too far to count is past the end, not a failure.
    page = b.get("/history/?page=9223372036854775807");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(count(page.body, "mark-"), 0);
    // The filters ride along on the page links.
    page = b.get("/history/?hist_kind=pay&page=2");
    EXPECT_TRUE(has(page.body, "href=\"/history/?hist_kind=pay&amp;page=3\""));
    EXPECT_TRUE(has(page.body, "href=\"/history/history.csv?hist_kind=pay\""));

    change(acme, "2026-03-02 09:00:00", "bank", "one-more");
    EXPECT_TRUE(has(b.get("/history/?hist_kind=pay").body, "Page 1 of 3"));
    for (int i = 0; i < 50; ++i)
        change(acme, "2026-03-01 09:00:00", "pay", "x");
    EXPECT_TRUE(has(b.get("/history/").body, "Page 1 of 4"));
}

TEST_F(HistoryPages, RefusedValuesHaveTheirSentencesBesideTheFields) {
    change(acme, "2026-03-01 09:00:00", "pay", "mark-a", ann);
    change(acme, "2026-03-02 09:00:00", "bank", "mark-b", bob);
    auto b = browser();
    auto page = b.get("/history/?hist_from=2024-02-30&hist_to=2024-W07-4&hist_employee=7a&"
                      "hist_kind=BANK");
    ASSERT_EQ(page.status, 200);
    // Shown without the refused filters, each sentence tied to its field.
    EXPECT_EQ(count(page.body, "mark-"), 2);
    for (const std::string name : {"hist_from", "hist_to", "hist_employee", "hist_kind"}) {
        EXPECT_TRUE(has(page.body, "aria-describedby=\"why_" + name + "\"")) << name;
        EXPECT_TRUE(has(page.body, "<p class=\"why\" id=\"why_" + name + "\">")) << name;
    }
    EXPECT_TRUE(has(page.body, "To must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "
                               "1900 to 2100. The list is shown without this limit."));
    EXPECT_TRUE(has(page.body, "Not an employee. Choose one from the list; the list is shown for "
                               "every employee."));
    EXPECT_TRUE(has(page.body, "Not a kind of change. Choose one from the list; the list is shown "
                               "for every kind."));
    // What was typed stays in the box to be mended.
    EXPECT_TRUE(has(page.body, "value=\"2024-02-30\""));

    // No message for a value that is simply not given.
    page = b.get("/history/?hist_from=&hist_employee=&hist_kind=");
    EXPECT_FALSE(has(page.body, "class=\"why\""));

    // The download is not made with a filter dropped: back to the list, which says why.
    auto file = b.get("/history/history.csv?hist_kind=BANK&hist_employee=" + std::to_string(ann));
    EXPECT_EQ(file.status, 302);
    const std::string where = file.location();
    EXPECT_TRUE(has(where, "/history/?")) << where;
    page = b.get(where);
    EXPECT_TRUE(has(page.body, "The file was not made: mend the filters marked below, then "
                               "download again."));
    EXPECT_TRUE(has(page.body, "id=\"why_hist_kind\""));
}

TEST_F(HistoryPages, CsvOfTheFilteredRows) {
    const auto dn = real.insert("INSERT INTO employees (company_id, first_name, last_name) "
                                "VALUES (?, 'Dee', 'Nolan, Jr.')",
                                {acme});
    change(acme, "2026-03-01 09:00:00", "employee", "", ann, "employee", 12, "last_name", "Able",
           "Able-Smith");
    change(acme, "2026-03-01 09:05:00", "bank", "typed \"twice\"", ann, "employee", 12, "account",
           "•••6789", "•••4321");
    change(acme, "2026-03-02 10:00:00", "deduction", "=2+3", dn, "deduction", 0, "amount", "-12.50",
           "-7");
    change(acme, "2026-03-02 11:00:00", "viewed", "+SUM(A1)", dn, "employee", std::nullopt, "ssn",
           "", "", "");
    change(std::nullopt, "2026-03-03 08:00:00", "legacy", "line one\nline two", 4242, "", {}, "",
           "@x", "- 5", "program");
    change(zenith, "2026-03-02 10:00:00", "pay", "never", ann);
    change(acme, "2026-04-01 00:00:00", "pay", "after the To day", ann);

    auto b = browser();
    auto file = b.get("/history/history.csv?hist_from=2026-03-01&hist_to=2026-03-31");
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(file.header("Content-Disposition"), "attachment; filename=change-history.csv");
    EXPECT_EQ(file.header("Cache-Control"), "no-store");
    tw::testing::expect_golden(file.body, TW_TEST_DATA_DIR "/history/march.csv");

    // The same filter on employee the page uses.
    file = b.get("/history/history.csv?hist_employee=" + std::to_string(dn));
    EXPECT_EQ(count(file.body, "\r\n"), 3);
    EXPECT_TRUE(has(file.body, "\"Nolan, Jr., Dee\""));
}

TEST_F(HistoryPages, TheDownloadReadsPastOneChunk) {
    // More rows than one read takes: every one of them once, newest first.
    auto conn = db::connect(real.db_path);
    conn.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<12000) "
                 "INSERT INTO change_log (at, company_id, who, win_user, kind, note) "
                 "SELECT '2026-03-01 09:00:00', ?, 'owner', 'pat', 'pay', 'r' || i FROM n",
                 {acme});
    conn.commit();
    auto b = browser();
    auto file = b.get("/history/history.csv");
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(count(file.body, "\r\n"), 12001);
    EXPECT_EQ(count(file.body, ",r1\r\n"), 1);
    EXPECT_EQ(count(file.body, ",r5000\r\n"), 1);
    EXPECT_EQ(count(file.body, ",r5001\r\n"), 1);
    EXPECT_LT(file.body.find(",r12000\r\n"), file.body.find(",r7000\r\n"));
}

TEST(HistoryNoCompany, BothRoutesSendToCompanies) {
    RealApp real;
    auto b = real.with_token(real.as("owner", "owner"), "history-token");
    for (const std::string path : {"/history/", "/history/history.csv"}) {
        auto r = b.get(path);
        EXPECT_EQ(r.status, 302) << path;
        EXPECT_TRUE(has(r.location(), "compan")) << r.location();
    }
}

} // namespace
