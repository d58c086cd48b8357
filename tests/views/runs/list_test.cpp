// The payroll list (its order, pages, totals and pay group labels) and the "Check this" ticks the
// payroll page saves on each click, through the real pages.
#include "support/real_app.hpp"

#include "views/shared/runs_sig.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// GoogleTest builds a new fixture object for each test, so SetUp inserts the two companies and two
// employees again every time and the ids are read from the members, never assumed.
class PayrollList : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0;

    void SetUp() override {
        // The pages are expected to show Acme's payrolls. Zenith exists so that tests can prove
        // another company's payrolls stay out. Ann and Bob both belong to Acme.
        acme = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                     "'Able')",
                     {acme});
        bob = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Bob', "
                     "'Baker')",
                     {acme});
    }

    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // Adds one payroll and returns its id. The period is the same for every run, so only pay date,
    // status, type and group tell runs apart. The group defaults to a stored 0; passing
    // std::nullopt binds an empty db::Value instead, which is a different case from 0.
    std::int64_t run(std::int64_t company, const std::string& pay, const std::string& status,
                     const std::string& type = "regular", std::optional<std::int64_t> group = 0) {
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, '2026-01-01', '2026-01-07', ?, "
                      "?, ?, ?)",
                      {company, pay, status, type, group ? db::Value(*group) : db::Value()});
    }
    void pay_line(std::int64_t run_id, std::int64_t emp, double gross, double net) {
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, ?, ?)",
               {run_id, emp, gross, net});
    }
    Browser browser() {
        return real.with_token(real.as("owner", "owner"), "token-for-the-payroll-list");
    }
    // The payroll ids the page links to, in page order.
    static std::vector<std::int64_t> listed(const std::string& body) {
        std::vector<std::int64_t> out;
        // The mark includes the table cell, so a payroll link outside a cell is not counted. If
        // the page's cell markup changes, this finds nothing and returns an empty vector.
        const std::string mark = "<td><a href=\"/payroll/";
        // Searching again from at + 1 moves past the current match; from at it would find the same
        // link forever. std::stoll stops at the first character after the digits and throws if a
        // link has no number there.
        for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark, at + 1))
            out.push_back(std::stoll(body.substr(at + mark.size())));
        return out;
    }
};

TEST_F(PayrollList, DraftsFirstThenLatestPayDateThenHigherId) {
    // The draft has the oldest pay date of all, so its first place can only come from its status.
    // The finalizing run has the latest date yet follows it, which shows that finalizing is not
    // ranked with drafts. The two runs of 2026-02-27 tie on date, and the one inserted later comes
    // first.
    const auto old_draft = run(acme, "2019-05-03", "draft");
    const auto yesterday = run(acme, "2026-03-12", "final");
    const auto same_day_a = run(acme, "2026-02-27", "final");
    const auto same_day_b = run(acme, "2026-02-27", "void");
    const auto imported = run(acme, "2025-12-31", "final", "imported");
    const auto finalizing = run(acme, "2026-03-20", "finalizing");
    run(zenith, "2026-03-13", "final"); // another company's: never listed
    // Gross is 1000.10 + 2345.50 = 3345.60 and net is 800.25 + 1999.99 = 2800.24. No other payroll
    // in this test gets lines.
    pay_line(yesterday, ann, 1000.10, 800.25);
    pay_line(yesterday, bob, 2345.5, 1999.99);

    auto b = browser();
    auto page = b.get("/payroll/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(listed(page.body), (std::vector<std::int64_t>{old_draft, finalizing, yesterday,
                                                            same_day_b, same_day_a, imported}));
    // Totals summed per payroll; a payroll without lines shows 0 paychecks and $0.00.
    EXPECT_TRUE(has(page.body, "$3,345.60"));
    EXPECT_TRUE(has(page.body, "$2,800.24"));
    EXPECT_TRUE(has(page.body, "$0.00"));
    // One pay schedule: no group column.
    EXPECT_FALSE(has(page.body, "Pay group"));
    EXPECT_FALSE(has(page.body, "Older payrolls"));
}

// A finished payroll's totals are kept between views; each view still shows what its lines
// hold now: a draft figured again, a line of a finished payroll repaired where it stands, a
// payroll voided, a check added.
TEST_F(PayrollList, EachViewShowsTheTotalsTheLinesHoldNow) {
    const auto draft = run(acme, "2026-03-27", "draft");
    const auto paid = run(acme, "2026-03-13", "final");
    pay_line(draft, ann, 500.00, 400.00);
    pay_line(paid, ann, 1000.10, 800.25);
    pay_line(paid, bob, 2345.50, 1999.99);
    auto b = browser();
    const auto first = b.get("/payroll/").body;
    EXPECT_TRUE(has(first, "$500.00"));
    EXPECT_TRUE(has(first, "$3,345.60"));
    EXPECT_TRUE(has(first, "$2,800.24"));
    EXPECT_TRUE(has(b.get("/payroll/").body, "$3,345.60")); // a view answered from what was kept

    // The cases run in order on the same rows, and each builds on the one before. Net goes from
    // 2800.24 to 2900.24 when Ann's 800.25 becomes 900.25, stays there through the void, then
    // reaches 2909.24 with the added 9.00. Reordering them breaks the expected amounts.
    const struct {
        const char* what;
        const char* sql;
        std::vector<std::string> shown, gone;
    } cases[] = {
        {"the draft figured again",
         "UPDATE pay_lines SET gross = 612.34 WHERE run_id = ?",
         {"$612.34"},
         {"$500.00"}},
        {"a finished line repaired in place",
         "UPDATE pay_lines SET net = 900.25 WHERE run_id = ? AND employee_id = ?",
         {"$2,900.24"},
         {"$2,800.24"}},
        {"the payroll voided",
         "UPDATE payroll_runs SET status = 'void' WHERE id = ?",
         {"Voided", "$2,900.24"},
         {}},
        {"a check added",
         "INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, "
         "10.00, 9.00)",
         {"$3,355.60", "$2,909.24"},
         {"$3,345.60"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The change is written straight to the database over a separate connection, not through a
        // page, so the next view has to notice it from the data alone.
        auto conn = db::connect(real.db_path);
        const std::string sql = c.sql;
        // The parameters are picked by the text of the statement. The insert names employee_id but
        // has no "employee_id = ?", so it passes the second test and reaches its own branch; the
        // void falls through to the last. A new case must match the branch that binds its
        // placeholders.
        if (sql.find("SET gross") != std::string::npos)
            conn.execute(sql, {draft});
        else if (sql.find("employee_id = ?") != std::string::npos)
            conn.execute(sql, {paid, ann});
        else if (sql.find("INSERT") != std::string::npos)
            conn.execute(sql, {paid, bob});
        else
            conn.execute(sql, {paid});
        // Committed before the page is fetched, since the app reads over its own connection.
        conn.commit();
        const auto page = b.get("/payroll/").body;
        for (const auto& s : c.shown)
            EXPECT_TRUE(has(page, s)) << s;
        for (const auto& s : c.gone)
            EXPECT_FALSE(has(page, s)) << s;
    }
}

// The check register has no place in the menu: the payroll list leads to it.
TEST_F(PayrollList, TheListLeadsToTheCheckRegister) {
    auto b = browser();
    EXPECT_TRUE(has(b.get("/payroll/").body, "href=\"/payroll/checks\">Check register</a>"));
}

TEST_F(PayrollList, EveryStatusIsWordedForPeople) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"draft", "Not finished"},
        {"finalizing", "Being finalized"},
        {"final", "Paid"},
        {"void", "Voided"},
    };
    for (const auto& [status, words] : cases)
        run(acme, "2026-03-20", status);
    auto b = browser();
    auto page = b.get("/payroll/");
    ASSERT_EQ(page.status, 200);
    for (const auto& [status, words] : cases) {
        // The closing bracket and the end tag pin the whole text of the label, so "final" cannot
        // match inside "Being finalized".
        EXPECT_TRUE(has(page.body, "\">" + words + "</span>")) << status;
        EXPECT_FALSE(has(page.body, "\">" + status + "</span>")) << status;
    }
}

TEST_F(PayrollList, PagesOfFiftyFromAnyPageArgument) {
    {
        auto c = db::connect(real.db_path);
        for (int i = 0; i < 51; ++i) {
            char pay[11];
            // Gives 51 different valid dates that rise with i: 0 is 2025-01-01, 27 is 2025-01-28,
            // 28 is 2025-02-01 and 50 is 2025-02-23. Later ids therefore have later dates. The
            // buffer holds ten characters and the terminator.
            std::snprintf(pay, sizeof pay, "2025-%02d-%02d", 1 + i / 28, 1 + i % 28);
            c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, '2025-01-01', '2025-01-07', ?, 'final')",
                      {acme, std::string(pay)});
        }
        c.commit();
    }
    auto b = browser();
    const auto first = listed(b.get("/payroll/").body);
    ASSERT_EQ(first.size(), 50u);
    // Text, negative, zero, empty and fractional arguments all fall back to page 1 instead of
    // failing.
    for (const std::string arg : {"abc", "-3", "0", "1", "", "1.5"}) {
        SCOPED_TRACE(arg);
        EXPECT_EQ(listed(b.get("/payroll/?page=" + arg).body), first);
    }
    EXPECT_TRUE(has(b.get("/payroll/").body, "Older payrolls"));
    // Page 2 skips the first fifty: only the oldest is left.
    auto second = b.get("/payroll/?page=2");
    // An assertion, not an expectation, because the next line indexes the first element.
    ASSERT_EQ(listed(second.body).size(), 1u);
    // Page 1 ends with the second payroll inserted, so the one left over has the id just below it.
    // This relies on the 51 inserts getting consecutive ids.
    EXPECT_EQ(listed(second.body)[0], first.back() - 1);
    EXPECT_TRUE(has(second.body, "Newer payrolls"));
    EXPECT_FALSE(has(second.body, "Older payrolls"));
    // A page past the end is an empty list; it does not fall back to the last page.
    EXPECT_TRUE(listed(b.get("/payroll/?page=3").body).empty());
}

TEST_F(PayrollList, PayGroupLabelsOnceTheCompanyHasGroups) {
    const auto regular = run(acme, "2026-03-13", "final");
    const auto bonus = run(acme, "2026-03-14", "final", "bonus", std::nullopt);
    auto b = browser();
    // The column stays hidden although the two payrolls already differ in their stored group, 0
    // and none. It depends on the company having a pay group.
    EXPECT_FALSE(has(b.get("/payroll/").body, "Pay group"));

    const auto office = insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES "
                               "(?, 'Office', 'semimonthly')",
                               {acme});
    const auto office_run = run(acme, "2026-03-15", "draft", "regular", office);
    auto page = b.get("/payroll/").body;
    EXPECT_TRUE(has(page, "<th scope=\"col\">Pay group</th>"));
    EXPECT_TRUE(has(page, "<td>All employees</td>"));
    EXPECT_TRUE(has(page, "<td>Office</td>"));
    EXPECT_EQ(listed(page), (std::vector<std::int64_t>{office_run, bonus, regular}));
}

TEST_F(PayrollList, ReviewTicksSaveOnADraftOnly) {
    const auto draft = run(acme, "2026-03-13", "draft");
    const auto paid = run(acme, "2026-03-06", "final");
    const auto theirs = run(zenith, "2026-03-13", "draft");
    // Both payrolls start with the same marker text, so a saved tick and an untouched row are easy
    // to tell apart.
    for (auto r : {draft, paid})
        insert("INSERT INTO run_inputs (run_id, employee_id, review_ok) VALUES (?, ?, 'kept')",
               {r, ann});
    insert("INSERT INTO app_settings (key, value) VALUES (?, 'sig')",
           {views::runs::sig_key(draft)});
    auto b = browser();
    const std::string e = std::to_string(ann);
    // Two warnings are shown and only w2 is ticked, so only w2 is stored. The note's outer spaces
    // are trimmed and each inner run of spaces or line breaks becomes one space: "looked at it".
    const std::string ticks = form({{"review_shown_" + e, "w1,w2"},
                                    {"review_ack_" + e, "w2"},
                                    {"review_note_" + e, "  looked   at\nit "}});

    auto saved = b.post("/payroll/" + std::to_string(draft) + "/review-ticks", ticks);
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(nlohmann::json::parse(saved.body), nlohmann::json::parse(R"({"ok":true,"open":0})"));
    // The reply above is compared as parsed JSON, but this compares the stored text exactly, so
    // key order and spacing matter here.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE review_ok = '{\"ok\": [\"w2\"], "
                         "\"note\": \"looked at it\"}' AND run_id = " +
                         std::to_string(draft)),
              1);
    // Ticks never drop the stored fingerprint.
    EXPECT_EQ(real.setting(views::runs::sig_key(draft)), "sig");

    // A POST with no review fields changes nothing and answers the count.
    auto none = b.post("/payroll/" + std::to_string(draft) + "/review-ticks", "x=1");
    EXPECT_EQ(none.status, 200);
    // The earlier save is still there: a form without review fields does not clear the ticks.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE review_ok LIKE '%w2%'"), 1);

    // A finished payroll answers 409 with a null count, and its row keeps the marker.
    auto refused = b.post("/payroll/" + std::to_string(paid) + "/review-ticks", ticks);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(nlohmann::json::parse(refused.body),
              nlohmann::json::parse(R"({"ok":false,"open":null})"));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE review_ok = 'kept' AND run_id = " +
                         std::to_string(paid)),
              1);

    // Another company's payroll gets the same 404 as an id that does not exist. The cast gives
    // both list elements one type, which the braced list needs.
    for (auto id : {theirs, std::int64_t{99999}})
        EXPECT_EQ(b.post("/payroll/" + std::to_string(id) + "/review-ticks", ticks).status, 404);
    // The fixed word wins over the payroll actions; a GET is not allowed.
    EXPECT_EQ(b.get("/payroll/" + std::to_string(draft) + "/review-ticks").status, 405);
}

} // namespace
