/*
 * Checks which pay group a payroll or an employee belongs to, and how salaries, names and messages
 * follow from a group's pay frequency. The plain tests hand small JSON records through row()
 * straight to the rule functions and need no database. The fixture tests store rows through conn_,
 * commit, and read them back through the functions that take the connection. Group 0 runs through
 * both kinds: it is the main group, which has no row in pay_groups and takes its name and
 * frequency from the company's record. One test covers date wording from the payroll code and
 * needs no database either.
 */
#include <gtest/gtest.h>

#include "core/money.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "rows.hpp"
#include "support/test_db.hpp"

namespace pg = tw::paygroups;
using tw::dates::parse_date;

namespace {
// Gives a test one weekly company to hang groups, employees and payrolls on. GoogleTest builds a
// new fixture object for every test, so co is set again each time.
class PayGroups : public tw::testing::EncryptedDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        // The override replaces the base set-up, so it has to be called by hand, and first, since
        // the insert below works on conn_.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        // Read before anything else is inserted: the connection remembers just the latest row id.
        co = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Reads the row anew on each call, so a test sees its own updates to companies. The result is
    // dereferenced unchecked, which holds as long as the company from SetUp is still stored.
    tw::db::Row company() { return *tw::db::get_company(conn_, co); }
    // Leaves sort and created_at out of the insert, so a test that depends on the order sets sort
    // itself afterwards.
    std::int64_t group(const char* name, const char* freq, int active = 1) {
        conn_.execute("INSERT INTO pay_groups (company_id, name, pay_frequency, active) VALUES "
                      "(?, ?, ?, ?)",
                      {co, name, freq, std::int64_t(active)});
        conn_.commit();
        // A commit does not change the last row id, so this is still the new group's.
        return conn_.last_insert_rowid();
    }
};
} // namespace

// A stored group number wins whatever the run type, so a bonus with 0 belongs to the main group
// while a bonus with null belongs to none. For a regular payroll, null or '' means the main group,
// and a blank run type counts as regular.
TEST(PayGroupsRules, RunGroupAndSalaried) {
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "bonus", "pay_group_id": null})")), std::nullopt);
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "bonus", "pay_group_id": 0})")), 0);
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "", "pay_group_id": null})")), 0);
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "regular", "pay_group_id": ""})")), 0);
    EXPECT_EQ(pg::run_group(row(R"({"run_type": "regular", "pay_group_id": 3})")), 3);
    EXPECT_TRUE(pg::is_salaried(row(R"({"pay_type": "salary_exempt"})")));
    EXPECT_FALSE(pg::is_salaried(row(R"({"pay_type": ""})")));
    // No group means no condition at all, so a query built with it is not narrowed.
    EXPECT_EQ(pg::member_sql(std::nullopt).first, "");
}

TEST_F(PayGroups, NamesFrequenciesAndLabels) {
    // Has to come before the first group() call: the main group's default name changes once
    // another active group exists.
    EXPECT_EQ(pg::group_name(conn_, company(), 0), "All employees");
    auto g = group("Weekly staff", "biweekly");
    EXPECT_EQ(pg::group_name(conn_, company(), 0), "Main pay schedule");
    EXPECT_EQ(pg::group_name(conn_, company(), g), "Weekly staff");
    // An id with no row still yields a text to show, not a failure.
    EXPECT_EQ(pg::group_name(conn_, company(), g + 50), "(removed group)");

    // The ids are known only at run time, so the JSON is joined from pieces. The joined string is
    // a temporary that lives to the end of this statement, which keeps the c_str() pointer good
    // during the call.
    auto run = row((R"({"company_id": )" + std::to_string(co) +
                    R"(, "run_type": "regular", "pay_group_id": )" + std::to_string(g) + "}")
                       .c_str());
    // The company itself is weekly; the run's group puts its own frequency in the record handed
    // back.
    EXPECT_EQ(pg::company_for_run(conn_, run).text("pay_frequency"), "biweekly");
    EXPECT_EQ(pg::company_for_run(conn_, run, company()).text("name"), "Acme");
    pg::LabelCache cache;
    EXPECT_EQ(pg::run_label(conn_, company(), run, cache), "Weekly staff");
}

TEST_F(PayGroups, AnEmptyTextGroupIdStillCountsAsTheMainGroup) {
    // A '' stored by an older page must not drop the employee off every regular payroll.
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name, pay_group_id) VALUES "
                  "(?, 'A', 'B', ''), (?, 'C', 'D', NULL), (?, 'E', 'F', 0)",
                  {co, co, co});
    conn_.commit();
    // The condition begins with AND, so it can only follow an existing WHERE test. Its values come
    // separately and must be added after those for the earlier question marks, here the company
    // id.
    auto [cond, params] = pg::member_sql(0, "e");
    tw::db::Params all{co};
    all.insert(all.end(), params.begin(), params.end());
    auto n =
        conn_.query_one("SELECT COUNT(*) AS n FROM employees e WHERE company_id=?" + cond, all);
    EXPECT_EQ(n->integer("n"), 3);
    EXPECT_EQ(tw::engine::employee_count(conn_, co), 3);
}

// The first payroll added ends earliest, and each later one is ruled out for a reason of its own:
// bonus, imported, void, or another group. Picking by latest period end alone would give the wrong
// row.
TEST_F(PayGroups, LastRegularRunSkipsBonusAndOldProgramPayrolls) {
    // One date serves as start, end and pay date. The group is a Value so that a test can store
    // NULL as well as a number.
    auto add = [&](const char* end, const char* status, const char* type, tw::db::Value gid) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {co, end, end, end, status, type, gid});
        conn_.commit();
        return conn_.last_insert_rowid();
    };
    auto a = add("2026-01-10", "final", "regular", std::monostate{});
    add("2026-01-17", "final", "bonus", std::monostate{});
    add("2026-01-24", "final", "imported", std::monostate{});
    add("2026-01-31", "void", "regular", std::monostate{});
    add("2026-02-07", "final", "regular", std::int64_t(9));
    EXPECT_EQ(pg::last_regular_run(conn_, co, 0, {"final"})->integer("id"), a);
    EXPECT_FALSE(pg::last_regular_run(conn_, co, 4, {"final"}));
    // Two with the same period end: the one made last.
    const auto b = add("2026-01-10", "final", "", std::int64_t(0));
    // Besides breaking the tie, this shows that a blank run type with group 0 and a regular one
    // with group NULL compete as payrolls of the same main group.
    EXPECT_EQ(pg::last_regular_run(conn_, co, 0, {"final"})->integer("id"), b);
    // With no statuses given, the void payroll ending 2026-01-31 is still passed over, though its
    // period ends later.
    EXPECT_EQ(pg::last_regular_run(conn_, co, 0)->integer("id"), b);
}

// Days are counted up to 13, then whole weeks rounded down: 20 days / 7 gives 2 weeks. Today and
// any day already past both read "today".
TEST(RunLifecycle, DateTexts) {
    EXPECT_EQ(tw::engine::long_date(std::string("2028-01-01")), "January 1, 2028");
    EXPECT_EQ(tw::engine::long_date(std::string("")), "");
    auto d = parse_date("2026-06-15");
    struct Case {
        int days;
        const char* want;
    } cases[] = {{-3, "today"},
                 {0, "today"},
                 {1, "1 day from now"},
                 {13, "13 days from now"},
                 {14, "2 weeks from now"},
                 {20, "2 weeks from now"}};
    for (const auto& c : cases)
        EXPECT_EQ(tw::engine::time_until(d + std::chrono::days{c.days}, d), c.want) << c.days;
}

// The yearly figure is settled first and the new paycheck is divided out of it, so rounding one
// paycheck does not shift the year. A per_year of 0 stands for no stored yearly salary.
TEST(PayGroupsRules, SalaryConvertedKeepsTheYearlySalary) {
    struct Case {
        double per_check, per_year;
        const char *from, *to;
        double want_check, want_year;
    };
    const Case cases[] = {
        // $1,000.00 x 52 = $52,000.00 a year; / 26 = $2,000.00
        {1000.00, 0, "weekly", "biweekly", 2000.00, 52000.00},
        // $52,000.00 / 24 = $2,166.666... rounds up to $2,166.67
        {1000.00, 52000.00, "weekly", "semimonthly", 2166.67, 52000.00},
        // the stored $52,000.50 agrees within $1.00 and is kept: / 12 = $4,333.375 -> $4,333.38
        {1000.00, 52000.50, "weekly", "monthly", 4333.38, 52000.50},
        // a stored yearly salary $5.00 off is figured again from the paycheck
        {2000.00, 52005.00, "biweekly", "weekly", 1000.00, 52000.00},
        // a blank frequency is weekly; an unknown one leaves the paycheck as it is
        {500.00, 0, "", "biweekly", 1000.00, 26000.00},
        {500.00, 0, "weekly", "daily", 500.00, 26000.00},
    };
    for (const auto& c : cases) {
        const auto [check, year] = pg::convert_salary(c.per_check, c.per_year, c.from, c.to);
        // This comparison allows only a few units in the last binary place, so a result left
        // unrounded, such as 2166.666..., would fail.
        EXPECT_DOUBLE_EQ(check, c.want_check) << c.from << " -> " << c.to;
        EXPECT_DOUBLE_EQ(year, c.want_year) << c.from << " -> " << c.to;
    }
    // 1015.375 is exact in binary, so this is a true half cent, and it rounds up.
    EXPECT_EQ(tw::money::dollars(1015.375), "$1,015.38");
    EXPECT_EQ(tw::money::dollars(-2.5), "-$2.50");
    EXPECT_EQ(pg::freq_words("biweekly"), "every two weeks");
    EXPECT_EQ(pg::periods_of(""), 52);
    EXPECT_EQ(pg::periods_of("semimonthly"), 24);
}

TEST_F(PayGroups, AllGroupsDefaultGroupAndTheDraftsThatHoldAMove) {
    const auto later = group("Office", "monthly");
    const auto off = group("Closed", "biweekly", 0);
    const auto first = group("Drivers", "biweekly");
    // Puts Drivers ahead of Office although Office was stored first, so a list in id order would
    // fail. The turned-off group gets 1 as well.
    conn_.execute("UPDATE pay_groups SET sort = CASE id WHEN ? THEN 2 ELSE 1 END", {later});
    conn_.commit();

    std::vector<std::int64_t> ids;
    for (const auto& g : pg::all_groups(conn_, company()))
        ids.push_back(g.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, first, later}));
    // Passing false brings in the turned-off group: the main one and three stored ones.
    EXPECT_EQ(pg::all_groups(conn_, company(), false).size(), 4u);

    conn_.execute("UPDATE companies SET pg_default_salary = ?, pg_default_hourly = ? WHERE id = ?",
                  {later, off, co});
    conn_.commit();
    EXPECT_EQ(pg::default_group(conn_, company(), "salary_exempt"), later);
    // A default that points to a turned-off group falls back to the main group.
    EXPECT_EQ(pg::default_group(conn_, company(), "hourly"), 0) << "a turned-off group";

    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', 'B')",
                  {co});
    const auto emp = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type, pay_group_id) VALUES (?, '2026-03-01', '2026-03-07', "
                  "'2026-03-10', 'draft', 'regular', ?)",
                  {co, first});
    const auto run = conn_.last_insert_rowid();
    // The row in run_inputs is what ties the employee to a draft; the employee's own group is
    // never set here.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, emp});
    conn_.commit();
    // Any draft holding the employee counts, whatever its group or type; a finished one doesn't.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type, pay_group_id) VALUES (?, '2026-02-01', '2026-02-07', "
                  "'2026-02-10', 'draft', 'bonus', NULL), (?, '2026-01-01', '2026-01-07', "
                  "'2026-01-10', 'final', 'regular', 0)",
                  {co, co});
    // The insert stored two payrolls and the last id belongs to the second, the final one. The
    // bonus draft took the id just before it.
    const auto bonus = conn_.last_insert_rowid() - 1;
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?), (?, ?)",
                  {bonus, emp, bonus + 1, emp});
    conn_.commit();
    std::vector<std::int64_t> drafts;
    for (const auto& r : pg::employee_open_drafts(conn_, emp))
        drafts.push_back(r.integer("id"));
    // The bonus has the higher id but the earlier period, so the drafts come by date and not in
    // the order they were made.
    EXPECT_EQ(drafts, (std::vector<std::int64_t>{bonus, run}));
    EXPECT_TRUE(pg::employee_open_drafts(conn_, emp + 1).empty());
}

// 3.0 and "4" are whole numbers in another form and count. 3.7 is not cut down to 3: like text, a
// blank, null or a missing key, it gives the main group.
TEST(PayGroupsRules, AnEmployeesGroupIsAWholeNumberOrTheMainGroup) {
    const struct {
        const char* emp;
        std::int64_t want;
    } cases[] = {
        {R"({"pay_group_id": 3})", 3},     {R"({"pay_group_id": 3.0})", 3},
        {R"({"pay_group_id": "4"})", 4},   {R"({"pay_group_id": 3.7})", 0},
        {R"({"pay_group_id": "abc"})", 0}, {R"({"pay_group_id": ""})", 0},
        {R"({"pay_group_id": null})", 0},  {R"({"id": 1})", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pg::employee_group(row(c.emp)), c.want) << c.emp;
}

TEST(PayGroupsRules, MemberSqlTextAndValues) {
    const auto [cond, params] = pg::member_sql(3, "e");
    // NULLIF turns '' into NULL and COALESCE turns NULL into 0, so all three stored forms of the
    // main group match a bound 0.
    EXPECT_EQ(cond, " AND COALESCE(NULLIF(e.pay_group_id,''),0)=?");
    // Stops the test here if the list is empty, before params[0] is read.
    ASSERT_EQ(params.size(), 1u);
    // The value must be bound as an integer. SQLite applies no column type to the COALESCE result,
    // so a bound text '3' would not equal the number 3.
    EXPECT_EQ(std::get<std::int64_t>(params[0]), 3);
    EXPECT_EQ(pg::member_sql(0, "emp").first, " AND COALESCE(NULLIF(emp.pay_group_id,''),0)=?");
    EXPECT_TRUE(pg::member_sql(std::nullopt).second.empty());
}

TEST_F(PayGroups, TheMainGroupsNameIsTrimmedOrTheDefault) {
    const struct {
        const char* stored;
        bool other_group;
        const char* want;
    } cases[] = {
        {"", false, "All employees"},    {"", true, "Main pay schedule"},
        {"  Office  ", false, "Office"}, {"  Office  ", true, "Office"},
        {"   ", false, "All employees"}, {" \t ", true, "Main pay schedule"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        conn_.execute("UPDATE companies SET pay_group_name=? WHERE id=?", {c.stored, co});
        // The cases share one database, so a group left by an earlier case would change the
        // default name in the next.
        conn_.execute("DELETE FROM pay_groups");
        if (c.other_group)
            conn_.execute("INSERT INTO pay_groups (company_id, name) VALUES (?, 'Drivers')", {co});
        conn_.commit();
        EXPECT_EQ(pg::group_name(conn_, company(), 0), c.want);
        EXPECT_EQ(pg::all_groups(conn_, company()).front().name, c.want);
        // The two calls above can look for groups through the connection; main_group has just the
        // record. A blank name with Drivers stored therefore gives "Main pay schedule" above and
        // "All employees" here, while "Office" is the same in all three.
        EXPECT_EQ(pg::main_group(company()).name,
                  std::string(c.want) == "Main pay schedule" ? "All employees" : c.want)
            << "without _has_groups the record says nothing of other groups";
    }
}

TEST_F(PayGroups, MainGroupAndExtraGroupsAsRecords) {
    // _has_groups travels in the record and tells main_group that other groups exist, which
    // selects the longer default name. The blank frequency is read as weekly.
    auto c = row(R"({"id": 7, "pay_frequency": "", "pay_group_name": "", "_has_groups": 1})");
    const auto main = pg::main_group(c);
    EXPECT_EQ(main.id, 0);
    EXPECT_EQ(main.company_id, 7);
    EXPECT_EQ(main.name, "Main pay schedule");
    EXPECT_EQ(main.pay_frequency, "weekly");
    EXPECT_TRUE(main.main);
    EXPECT_TRUE(main.active);
    EXPECT_EQ(pg::main_group(row(R"({"id": 7, "_has_groups": 0})")).name, "All employees");

    // All turned off, listed with active only false: "All employees", then the groups.
    const auto b = group("B", "monthly", 0);
    const auto a = group("A", "biweekly", 0);
    // Sets B before A, so a list ordered by name would fail.
    conn_.execute("UPDATE pay_groups SET sort = CASE id WHEN ? THEN 1 ELSE 2 END", {b});
    conn_.commit();
    const auto listed = pg::all_groups(conn_, company(), false);
    ASSERT_EQ(listed.size(), 3u);
    // Turned-off groups do not count as other groups for the main group's name, even when they are
    // listed.
    EXPECT_EQ(listed[0].name, "All employees");
    EXPECT_EQ(listed[1].id, b);
    EXPECT_EQ(listed[2].id, a);
    EXPECT_FALSE(listed[1].main);
    EXPECT_FALSE(listed[1].active);
    EXPECT_EQ(listed[1].sort, 1);
    EXPECT_FALSE(listed[1].created_at.empty());

    // Stored groups alone, as database rows: two here against three above, where the main group is
    // added in front.
    const auto rows = pg::extra_groups(conn_, co, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].integer("id"), b);
    EXPECT_TRUE(rows[0].has("created_at")) << "whole rows";
    EXPECT_TRUE(pg::extra_groups(conn_, co).empty());
    const auto on = group("C", "weekly");
    ASSERT_EQ(pg::extra_groups(conn_, co).size(), 1u);
    EXPECT_EQ(pg::extra_groups(conn_, co)[0].integer("id"), on);
}

// The amount is carried over by its yearly total and then rounded to the cent. The rounded
// paycheck is what remains: 216.67 x 24 is 5,200.08, against 5,200.00 before.
TEST(PayGroupsRules, PerPaycheckAmountsKeepTheirYearToTheCent) {
    const struct {
        double amount;
        const char *from, *to;
        double want;
    } cases[] = {
        // 100 x 52 / 24 = 216.666... -> 216.67
        {100, "weekly", "semimonthly", 216.67},
        // 1,000 x 12 / 52 = 230.769... -> 230.77
        {1000, "monthly", "weekly", 230.77},
        // blank is weekly: 100 x 52 / 26 = 200.00
        {100, "", "biweekly", 200.00},
        // 2.675 is stored a little below 2.675: the added 0.000000001 lifts it to 2.68 ...
        {2.675, "weekly", "weekly", 2.68},
        // ... while an unknown frequency only rounds the stored value, to 2.67.
        {2.675, "daily", "weekly", 2.67},
        {2.675, "weekly", "yearly", 2.67},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(pg::convert_per_period(c.amount, c.from, c.to), c.want)
            << c.amount << " " << c.from << " -> " << c.to;
}

// A kept yearly salary that is text, negative or too far off is passed over, and the year is
// figured from the paycheck. A blank paycheck with no kept year gives 0.
TEST(PayGroupsRules, YearlySalaryUsesTheKeptOneWhileItAgreesWithinADollar) {
    const struct {
        const char* emp;
        const char* freq;
        double want;
    } cases[] = {
        // 1,015.38 x 52 = 52,799.76, within $1 of the kept 52,800.00
        {R"({"salary_per_period": 1015.38, "salary_per_year": 52800})", "weekly", 52800.00},
        {R"({"salary_per_period": 1015.38})", "weekly", 52799.76},
        // kept 60,000 is more than $1 off 52,000
        {R"({"salary_per_period": 1000, "salary_per_year": 60000})", "weekly", 52000.00},
        {R"({"salary_per_period": 1000, "salary_per_year": "abc"})", "weekly", 52000.00},
        {R"({"salary_per_period": 1000, "salary_per_year": -52000})", "weekly", 52000.00},
        // 52,000.005 is stored just below the half cent: 52,000.00, not 52,000.01
        {R"({"salary_per_period": 1000, "salary_per_year": 52000.005})", "weekly", 52000.00},
        // a word that is not a frequency counts 52 paychecks; blank is weekly
        {R"({"salary_per_period": 100})", "daily", 5200.00},
        {R"({"salary_per_period": 2200})", "semimonthly", 52800.00},
        {R"({"salary_per_period": ""})", "", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(pg::yearly_salary(row(c.emp), c.freq), c.want) << c.emp;

    // The record form reads both salaries itself. The kept year matters to the cent: 52,800.00 /
    // 24 = 2,200.00, while 1,015.38 x 52 / 24 would give 2,199.99.
    const auto [check, year] =
        pg::convert_salary(row(R"({"salary_per_period": 1015.38, "salary_per_year": 52800})"),
                           "weekly", "semimonthly");
    EXPECT_DOUBLE_EQ(check, 2200.00);
    EXPECT_DOUBLE_EQ(year, 52800.00);
}

TEST(PayGroupsRules, ScheduleMessagesAndTheirAmounts) {
    // The minus sign goes before the dollar sign, and 2.675 reads $2.68 although it is stored
    // slightly below the half cent.
    const struct {
        double amount;
        const char* want;
    } amounts[] = {{1234.5, "$1,234.50"},      {-5, "-$5.00"},          {0, "$0.00"},
                   {1000000, "$1,000,000.00"}, {-1234.5, "-$1,234.50"}, {2.675, "$2.68"}};
    for (const auto& c : amounts)
        EXPECT_EQ(tw::money::dollars(c.amount), c.want) << c.amount;

    // The year is passed in because the new paycheck cannot give it back: 1,015.38 x 52 is
    // 52,799.76.
    EXPECT_EQ(pg::salary_move_text("Pat Lee", 2200, 1015.38, "semimonthly", "weekly", 52800),
              "Pat Lee's salary per paycheck changed from $2,200.00 (twice a month) to "
              "$1,015.38 (weekly), keeping $52,800.00 a year.");
    // Without a yearly salary: 2,200 x 24 = 52,800.00; an unknown frequency shows as it is and
    // counts 52 paychecks.
    EXPECT_EQ(pg::salary_move_text("Pat Lee", 2200, 1015.38, "semimonthly", "weekly"),
              "Pat Lee's salary per paycheck changed from $2,200.00 (twice a month) to "
              "$1,015.38 (weekly), keeping $52,800.00 a year.");
    EXPECT_EQ(pg::salary_move_text("Pat Lee", 100, 100, "daily", "weekly"),
              "Pat Lee's salary per paycheck changed from $100.00 (daily) to $100.00 (weekly), "
              "keeping $5,200.00 a year.");
    // The items are shown as given, joined by semicolons and closed with a full stop, so the
    // caller formats any amounts in them beforehand.
    EXPECT_EQ(pg::review_text("Pat Lee", {"a $1.00", "b"}, "biweekly"),
              "Check Pat Lee's other per-paycheck amounts, which don't change by themselves now "
              "that they are paid every two weeks: a $1.00; b.");
}
