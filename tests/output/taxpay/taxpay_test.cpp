// The Form 941 deposit rules over every company of one EIN: the tax sums of finished payrolls,
// the year's deposit thresholds, the deposit period of a payday (cut at the quarter), the
// paydays of the $100,000 next-day rule and the depositor status of a year from the setting, the
// lookback period and the year before. Every amount is checked to the cent against figures
// added by hand.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/prior/prior.hpp"
#include "output/figures/record.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

class DepositRules : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        cid = add_company("38-1234567");
    }

    std::int64_t add_company(const std::string& ein, const std::string& schedule = "monthly") {
        conn_.execute("INSERT INTO companies (name, ein, depositor_schedule) VALUES (?, ?, ?)",
                      {"Company " + ein, ein, schedule});
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                      "(?, 'Ann', 'Novak', '123-45-6701')",
                      {id});
        return id;
    }

    std::int64_t employee_of(std::int64_t company) {
        return conn_.query_one("SELECT MIN(id) AS id FROM employees WHERE company_id=?", {company})
            ->integer("id");
    }

    // One payroll of the company paid on `day` whose only line carries `tax` of Form 941 tax,
    // all of it income tax withheld.
    std::int64_t pay(const std::string& day, double tax, std::int64_t company = 0,
                     const std::string& status = "final") {
        const std::int64_t c = company ? company : cid;
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
                      {c, day, day, day, status});
        const std::int64_t run = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit) VALUES (?, ?, ?, ?)",
                      {run, employee_of(c), tax * 4, tax});
        return run;
    }

    db::Row company(std::int64_t id = 0) { return *db::get_company(conn_, id ? id : cid); }

    // Every finished payroll figured again as the program does it: its line replaced by a new
    // one carrying `tax`.
    void refigure_all(double tax) {
        for (const auto& run : conn_.query("SELECT id, company_id FROM payroll_runs")) {
            conn_.execute("DELETE FROM pay_lines WHERE run_id=?", {run.integer("id")});
            conn_.execute(
                "INSERT INTO pay_lines (run_id, employee_id, gross, fit) VALUES (?, ?, "
                "?, ?)",
                {run.integer("id"), employee_of(run.integer("company_id")), tax * 4, tax});
        }
    }

    void schedule(const std::string& s, std::int64_t id = 0) {
        conn_.execute("UPDATE companies SET depositor_schedule=? WHERE id=?", {s, id ? id : cid});
    }

    // The same deposits section in every installed table, with one key set or taken out.
    void table_deposit(const std::string& key, std::optional<double> value) {
        for (const auto& row : conn_.query("SELECT id, data FROM tax_tables")) {
            auto data = nlohmann::json::parse(row.text("data"));
            if (value)
                data["deposits"][key] = *value;
            else
                data["deposits"].erase(key);
            conn_.execute("UPDATE tax_tables SET data=? WHERE id=?",
                          {data.dump(), row.integer("id")});
        }
    }
};

std::string period_text(const Period& p) {
    return dates::iso(p.first) + " " + dates::iso(p.last);
}

// Every row of the reviewed table, and the days around them.
TEST(DepositPeriod, MonthsAndSemiweeklyPeriodsCutAtTheQuarter) {
    struct Case {
        const char* payday;
        bool semiweekly;
        const char* period;
    };
    const Case cases[] = {
        {"2026-02-14", false, "2026-02-01 2026-02-28"}, // Saturday, monthly
        {"2024-02-29", false, "2024-02-01 2024-02-29"}, // a leap year's February
        {"2026-12-31", false, "2026-12-01 2026-12-31"},
        {"2026-04-01", true, "2026-04-01 2026-04-03"}, // Wednesday
        {"2026-03-31", true, "2026-03-28 2026-03-31"}, // Tuesday
        {"2026-07-02", true, "2026-07-01 2026-07-03"}, // Thursday
        {"2026-09-30", true, "2026-09-30 2026-09-30"}, // Wednesday, the quarter's last day
        {"2026-10-01", true, "2026-10-01 2026-10-02"}, // Thursday, the next quarter's first
        {"2025-06-30", true, "2025-06-28 2025-06-30"}, // Monday
        {"2025-07-01", true, "2025-07-01 2025-07-01"}, // Tuesday
        {"2026-12-31", true, "2026-12-30 2026-12-31"}, // Thursday
        {"2027-01-01", true, "2027-01-01 2027-01-01"}, // Friday
        {"2026-03-14", true, "2026-03-14 2026-03-17"}, // Saturday
        {"2026-03-15", true, "2026-03-14 2026-03-17"}, // Sunday
        {"2026-03-16", true, "2026-03-14 2026-03-17"}, // Monday
        {"2026-03-13", true, "2026-03-11 2026-03-13"}, // Friday
    };
    for (const Case& c : cases)
        EXPECT_EQ(period_text(deposit_period(parse_date(c.payday), c.semiweekly)), c.period)
            << c.payday << (c.semiweekly ? " semiweekly" : " monthly");
}

TEST(DepositPeriod, MonthFunctions) {
    EXPECT_EQ(dates::iso(month_end(2026, 2)), "2026-02-28");
    EXPECT_EQ(dates::iso(month_end(2028, 2)), "2028-02-29");
    EXPECT_EQ(dates::iso(month_end(2026, 12)), "2026-12-31");
    EXPECT_EQ(next_month(2026, 12), (std::pair{2027, 1}));
    EXPECT_EQ(next_month(2026, 3), (std::pair{2026, 4}));
    EXPECT_THROW(month_end(2026, 13), std::invalid_argument);
    EXPECT_THROW(next_month(2026, 0), std::invalid_argument);
}

TEST(DepositPeriod, CompanyIdConditions) {
    const auto one = in(std::int64_t{7});
    EXPECT_EQ(one.sql, "IN (?)");
    ASSERT_EQ(one.params.size(), 1u);
    EXPECT_EQ(one.params[0], db::Value{std::int64_t{7}});
    const auto two = in(std::vector<std::int64_t>{3, 5});
    EXPECT_EQ(two.sql, "IN (?,?)");
    EXPECT_EQ(two.params, (db::Params{std::int64_t{3}, std::int64_t{5}}));
    EXPECT_EQ(in(std::vector<std::int64_t>{}).sql, "IN ()");
}

// Three finished lines of March, a draft and a voided payroll (never counted) and a company of
// another EIN. By hand: ss 62.00 + 62.00 + 31.00 + 31.00 + 12.40 + 12.40 = 210.80; Medicare
// 14.50 x 2 + 7.25 x 2 + 2.90 x 2 + 9.00 = 58.30; income tax 100.10 + 50.05 + 20.02 = 170.17;
// Michigan 42.50 + 21.25 + 8.50 = 72.25; UIA 27.00 + 13.50 + 5.40 = 45.90; FUTA 6.00 + 3.00 +
// 1.20 = 10.20.
TEST_F(DepositRules, SumsAddEveryFinishedLineOfTheEmployerAndRoundToTheCent) {
    const std::int64_t other = add_company("38-7654321");
    const std::int64_t sister = add_company("381234567");
    auto line = [&](const std::string& day, std::int64_t company, const std::string& status,
                    double k) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
                      {company, day, day, day, status});
        const auto run = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, er_ss, "
                      "medicare, er_medicare, addl_medicare, mi_tax, suta, futa) VALUES (?, ?, "
                      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {run, employee_of(company), 1000 * k, 100.10 * k, 62 * k, 62 * k, 14.5 * k,
                       14.5 * k, k == 0.2 ? 9.0 : 0.0, 42.5 * k, 27 * k, 6 * k});
    };
    line("2026-03-06", cid, "final", 1);
    line("2026-03-20", cid, "final", 0.5);
    line("2026-03-31", sister, "final", 0.2);
    line("2026-03-13", cid, "draft", 1);
    line("2026-03-13", cid, "void", 1);
    line("2026-03-13", other, "final", 1);
    line("2026-04-01", cid, "final", 1);
    const auto ids = gids(conn_, company());
    ASSERT_EQ(ids, (std::vector<std::int64_t>{cid, sister}));
    const Sums s = sums(conn_, ids, "2026-03-01", "2026-03-31");
    EXPECT_NEAR(s.ss, 210.80, 1e-9);
    EXPECT_NEAR(s.medicare, 58.30, 1e-9);
    EXPECT_NEAR(s.fitw, 170.17, 1e-9);
    EXPECT_NEAR(s.mi, 72.25, 1e-9);
    EXPECT_NEAR(s.uia, 45.90, 1e-9);
    EXPECT_NEAR(s.futa, 10.20, 1e-9);
    EXPECT_NEAR(s.q941(), 439.27, 1e-9);
    const Sums one = sums(conn_, {cid}, parse_date("2026-03-06"), parse_date("2026-03-06"));
    EXPECT_NEAR(one.fitw, 100.10, 1e-9);
    EXPECT_NEAR(one.ss, 124.00, 1e-9);
    const Sums none = sums(conn_, ids, "2026-05-01", "2026-05-31");
    for (double v : {none.ss, none.medicare, none.fitw, none.mi, none.uia, none.futa})
        EXPECT_EQ(v, 0.0);
    EXPECT_THROW(sums(conn_, ids, "2026-3-1", "2026-03-31"), std::invalid_argument);
    EXPECT_TRUE(has_pay_before(conn_, ids, "2026-03-07"));
    EXPECT_FALSE(has_pay_before(conn_, ids, "2026-03-06"));
    EXPECT_FALSE(has_pay_before(conn_, {other}, "2026-03-13")) << "only its own payroll";
}

TEST_F(DepositRules, ThresholdsComeFromTheYearsTableElseTheIrsAmounts) {
    Thresholds t = thresholds(conn_, 2026);
    EXPECT_EQ(t.lookback_monthly, 50000);
    EXPECT_EQ(t.next_day, 100000);
    EXPECT_EQ(t.pay_with_return, 2500);
    EXPECT_EQ(t.futa_deposit, 500);
    table_deposit("lookback_monthly_threshold", 60000);
    table_deposit("futa_deposit_threshold", std::nullopt);
    t = thresholds(conn_, 2026);
    EXPECT_EQ(t.lookback_monthly, 60000);
    EXPECT_EQ(t.futa_deposit, 500) << "a key the table lacks keeps its default";
    conn_.execute("DELETE FROM tax_tables");
    t = thresholds(conn_, 2026);
    EXPECT_EQ(t.lookback_monthly, 50000);
    EXPECT_EQ(t.next_day, 100000);
}

struct Payday {
    const char* day;
    double tax;
};
struct TriggerCase {
    const char* name;
    const char* schedule;
    int year;
    std::vector<Payday> paydays;
    std::vector<Trigger> want;
};

// The reviewed table of the next-day rule and its $100,000 edges.
TEST_F(DepositRules, NextDayTriggersGoldenTable) {
    const std::vector<TriggerCase> cases = {
        {"monthly, over",
         "monthly",
         2026,
         {{"2026-03-06", 60000.00}, {"2026-03-20", 45000.00}},
         {{"2026-03-20", 105000.00, "2026-03-06"}}},
        {"monthly, a cent short",
         "monthly",
         2026,
         {{"2026-03-06", 60000.00}, {"2026-03-20", 39999.99}},
         {}},
        {"monthly, exactly the amount",
         "monthly",
         2026,
         {{"2026-03-06", 60000.00}, {"2026-03-20", 40000.00}},
         {{"2026-03-20", 100000.00, "2026-03-06"}}},
        {"semiweekly after the trigger, each period from zero",
         "monthly",
         2026,
         {{"2026-03-06", 60000.00},
          {"2026-03-20", 45000.00},
          {"2026-03-24", 70000.00},
          {"2026-03-27", 35000.00}},
         {{"2026-03-20", 105000.00, "2026-03-06"}}},
        {"after the trigger Tuesday 03-24 starts its own period from zero",
         "monthly",
         2026,
         {{"2026-03-06", 60000.00}, {"2026-03-20", 45000.00}, {"2026-03-24", 100000.00}},
         {{"2026-03-20", 105000.00, "2026-03-06"}, {"2026-03-24", 100000.00, "2026-03-24"}}},
        {"semiweekly, the same period builds again from zero",
         "semiweekly",
         2026,
         {{"2026-03-25", 60000.00}, {"2026-03-26", 50000.00}, {"2026-03-27", 30000.00}},
         {{"2026-03-26", 110000.00, "2026-03-25"}}},
        {"semiweekly, the same period reaches it twice",
         "semiweekly",
         2026,
         {{"2026-03-25", 60000.00}, {"2026-03-26", 50000.00}, {"2026-03-27", 100000.00}},
         {{"2026-03-26", 110000.00, "2026-03-25"}, {"2026-03-27", 100000.00, "2026-03-27"}}},
        {"semiweekly, the quarter's end splits the period",
         "semiweekly",
         2025,
         {{"2025-06-30", 80000.00}, {"2025-07-01", 30000.00}},
         {}},
        {"monthly, the month's end splits the amount",
         "monthly",
         2026,
         {{"2026-01-30", 60000.00}, {"2026-02-02", 45000.00}},
         {}},
        {"cents added one payday at a time",
         "monthly",
         2026,
         {{"2026-05-01", 33333.33}, {"2026-05-08", 33333.33}, {"2026-05-15", 33333.34}},
         {{"2026-05-15", 100000.00, "2026-05-01"}}},
        {"one payday alone",
         "semiweekly",
         2026,
         {{"2026-06-05", 100000.01}},
         {{"2026-06-05", 100000.01, "2026-06-05"}}},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        schedule(c.schedule);
        for (const auto& p : c.paydays)
            pay(p.day, p.tax);
        const auto got = next_day_triggers(conn_, company(), c.year);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].payday, c.want[i].payday) << c.name;
            EXPECT_NEAR(got[i].amount, c.want[i].amount, 1e-6) << c.name;
            EXPECT_EQ(got[i].since, c.want[i].since) << c.name;
        }
    }
}

// Payrolls of two companies of one EIN on one pay date are one payday; a draft, a voided payroll
// and a company of another EIN never count.
TEST_F(DepositRules, OnePaydayOverTheEmployersCompaniesAndOnlyFinishedPay) {
    const std::int64_t sister = add_company("38-1234567");
    const std::int64_t other = add_company("38-7654321");
    pay("2026-03-06", 60000.00);
    pay("2026-03-06", 40000.00, sister);
    pay("2026-03-13", 50000.00, cid, "draft");
    pay("2026-03-13", 50000.00, cid, "void");
    pay("2026-03-13", 50000.00, other);
    for (const std::int64_t id : {cid, sister}) {
        const auto got = next_day_triggers(conn_, company(id), 2026);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].payday, "2026-03-06");
        EXPECT_NEAR(got[0].amount, 100000.00, 1e-6);
        EXPECT_EQ(got[0].since, "2026-03-06");
    }
    EXPECT_TRUE(next_day_triggers(conn_, company(other), 2026).empty());
    // A threshold given wins over the table's.
    EXPECT_TRUE(next_day_triggers(conn_, company(), 2026, 100000.01).empty());
    const auto low = next_day_triggers(conn_, company(other), 2026, 50000.00);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].payday, "2026-03-13");
    // So does the table's own amount; without a table the IRS's $100,000 applies.
    table_deposit("next_day_threshold", 120000);
    EXPECT_TRUE(next_day_triggers(conn_, company(), 2026).empty());
    conn_.execute("DELETE FROM tax_tables");
    EXPECT_EQ(next_day_triggers(conn_, company(), 2026).size(), 1u);
}

TEST_F(DepositRules, HadNextDayTriggerReadsEveryYearOfTheRange) {
    pay("2025-06-20", 100000.00); // before the range
    pay("2026-07-10", 100000.00); // after it
    EXPECT_FALSE(had_next_day_trigger(conn_, company(), "2025-07-01", "2026-06-30"));
    EXPECT_TRUE(had_next_day_trigger(conn_, company(), "2025-06-01", "2026-06-30"));
    EXPECT_TRUE(had_next_day_trigger(conn_, cid, "2025-07-01", "2026-07-10"));
    pay("2025-07-01", 100000.00);
    EXPECT_TRUE(had_next_day_trigger(conn_, cid, "2025-07-01", "2026-06-30"));
    EXPECT_FALSE(had_next_day_trigger(conn_, cid, "2025-07-01", "2026-06-30", 100000.01));
    EXPECT_THROW(had_next_day_trigger(conn_, std::int64_t{9999}, "2025-07-01", "2026-06-30"),
                 std::out_of_range);
    EXPECT_THROW(had_next_day_trigger(conn_, cid, "2025-7-1", "2026-06-30"), std::invalid_argument);
}

// The lookback table for 2027 (2025-07-01 to 2026-06-30): pay before the program entered for the
// two quarters of 2025, finished payrolls in the two of 2026 (the company told the program it
// paid nobody before it in 2026).
struct LookbackCase {
    const char* name;
    std::optional<double> q3, q4; // 2025, entered; none: not entered
    double q1, q2;                // 2026, finished payrolls
    bool known;
    std::optional<double> total; // a lookback result's total
};

TEST_F(DepositRules, LookbackGoldenTable) {
    const LookbackCase cases[] = {
        {"exactly 50,000.00 stays monthly", 12000.00, 12500.00, 12750.00, 12750.00, true, {}},
        {"a cent over", 12000.00, 12500.00, 12750.00, 12750.01, true, 50000.01},
        {"a quarter not known", std::nullopt, 20000.00, 20000.00, 20000.00, false, {}},
        {"well over", 15000.00, 15000.00, 15000.00, 15000.00, true, 60000.00},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        conn_.execute("DELETE FROM prior_quarters");
        conn_.execute("UPDATE companies SET paid_before_app='no' WHERE id=?", {cid});
        if (c.q3)
            prior::save_quarter(conn_, cid, 2025, 3, *c.q3);
        if (c.q4)
            prior::save_quarter(conn_, cid, 2025, 4, *c.q4);
        pay("2026-02-06", c.q1);
        pay("2026-05-08", c.q2);
        const auto lb = lookback_semiweekly(conn_, company(), 2027);
        EXPECT_EQ(lookback_known(conn_, company(), 2027), c.known) << c.name;
        ASSERT_EQ(lb.has_value(), c.total.has_value()) << c.name;
        // No trigger in 2026 (each payday under $100,000): the lookback alone decides 2027.
        EXPECT_EQ(is_semiweekly_for_year(conn_, company(), 2027), c.total.has_value()) << c.name;
        if (!lb)
            continue;
        EXPECT_EQ(lb->year, 2027);
        EXPECT_NEAR(lb->total, *c.total, 1e-6) << c.name;
        EXPECT_EQ(lb->threshold, 50000);
        EXPECT_EQ(lb->start, "2025-07-01");
        EXPECT_EQ(lb->end, "2026-06-30");
    }
}

TEST_F(DepositRules, LookbackAddsTheCompaniesOfOneEinAndReadsTheTablesThreshold) {
    const std::int64_t sister = add_company("38-1234567");
    for (const std::int64_t id : {cid, sister}) {
        conn_.execute("UPDATE companies SET paid_before_app='no' WHERE id=?", {id});
        prior::save_quarter(conn_, id, 2025, 3, 0.0);
        prior::save_quarter(conn_, id, 2025, 4, 0.0);
        pay("2026-02-06", 30000.00, id);
    }
    const auto lb = lookback_semiweekly(conn_, company(sister), 2027);
    ASSERT_TRUE(lb);
    EXPECT_NEAR(lb->total, 60000.00, 1e-6);
    EXPECT_TRUE(is_semiweekly_for_year(conn_, company(), 2027));
    {
        // Without any tax table the lookback still counts, against the IRS's $50,000.
        db::Transaction away(conn_);
        away.execute("DELETE FROM tax_tables");
        const auto bare = lookback_semiweekly(conn_, company(), 2027);
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->threshold, 50000);
    }
    // 55,000.00 against a table's 60,000: monthly.
    refigure_all(27500);
    table_deposit("lookback_monthly_threshold", 60000);
    EXPECT_FALSE(lookback_semiweekly(conn_, company(), 2027));
    EXPECT_FALSE(is_semiweekly_for_year(conn_, company(), 2027));
    // A quarter of one company not known: no result, however large the rest.
    conn_.execute("DELETE FROM prior_quarters WHERE company_id=? AND quarter=3", {sister});
    refigure_all(90000);
    EXPECT_FALSE(lookback_semiweekly(conn_, company(), 2027));
    EXPECT_FALSE(lookback_known(conn_, company(), 2027));
}

// Company Setup saying semiweekly decides without reading a payroll; an empty setting is
// monthly.
TEST_F(DepositRules, TheSettingDecidesFirst) {
    conn_.execute("UPDATE companies SET paid_before_app='no' WHERE id=?", {cid});
    prior::save_quarter(conn_, cid, 2025, 3, 30000.0);
    prior::save_quarter(conn_, cid, 2025, 4, 30000.0);
    pay("2026-02-06", 100.00);
    schedule("");
    EXPECT_TRUE(lookback_semiweekly(conn_, company(), 2027)) << "empty is tested as monthly";
    schedule("semiweekly");
    EXPECT_FALSE(lookback_semiweekly(conn_, company(), 2027));
    conn_.execute("ALTER TABLE payroll_runs RENAME TO payroll_runs_away");
    EXPECT_TRUE(is_semiweekly_for_year(conn_, company(), 2027));
    schedule("monthly");
    EXPECT_THROW(is_semiweekly_for_year(conn_, company(), 2027), db::DatabaseError)
        << "a monthly company's status reads its payrolls, and a failure reaches the caller";
}

// The reviewed chain: a monthly company whose first payroll is in 2026, with its earlier
// quarters entered as 0, and next-day paydays Fri 2026-09-04 (60,000.00) and Fri 2026-09-18
// (45,000.00).
TEST_F(DepositRules, TheStatusChainCarriesANextDayDepositIntoTheNextYear) {
    conn_.execute("UPDATE companies SET paid_before_app='no' WHERE id=?", {cid});
    for (const auto& [y, q] :
         {std::pair{2024, 3}, {2024, 4}, {2025, 1}, {2025, 2}, {2025, 3}, std::pair{2025, 4}})
        prior::save_quarter(conn_, cid, y, q, 0.0);
    pay("2026-09-04", 60000.00);
    pay("2026-09-18", 45000.00);
    EXPECT_FALSE(is_semiweekly_for_year(conn_, company(), 2026)) << "no pay before 2026";
    const auto t = next_day_triggers(conn_, company(), 2026);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].payday, "2026-09-18");
    EXPECT_NEAR(t[0].amount, 105000.00, 1e-6);
    EXPECT_EQ(t[0].since, "2026-09-04");
    EXPECT_FALSE(lookback_semiweekly(conn_, company(), 2027)) << "the lookback holds no tax";
    EXPECT_TRUE(is_semiweekly_for_year(conn_, company(), 2027)) << "by the 2026 trigger";
    EXPECT_FALSE(is_semiweekly_for_year(conn_, company(), 2027, 105000.01))
        << "the threshold given is the one of the year before";
    const auto lb = lookback_semiweekly(conn_, company(), 2028);
    ASSERT_TRUE(lb) << "2026-07-01 to 2027-06-30 holds the 105,000.00";
    EXPECT_NEAR(lb->total, 105000.00, 1e-6);
    EXPECT_TRUE(is_semiweekly_for_year(conn_, company(), 2028));
    // A semiweekly year starts on the semiweekly periods: a Friday and the Monday after are
    // two periods in 2027, one month for a monthly depositor.
    pay("2027-03-05", 60000.00);
    pay("2027-03-08", 45000.00);
    EXPECT_TRUE(next_day_triggers(conn_, company(), 2027).empty());

    // The same paydays in March: the 2027 lookback alone makes 2027 semiweekly.
    conn_.execute("UPDATE payroll_runs SET pay_date='2026-03-06' WHERE pay_date='2026-09-04'");
    conn_.execute("UPDATE payroll_runs SET pay_date='2026-03-20' WHERE pay_date='2026-09-18'");
    const auto march = lookback_semiweekly(conn_, company(), 2027);
    ASSERT_TRUE(march);
    EXPECT_NEAR(march->total, 105000.00, 1e-6);
    EXPECT_TRUE(is_semiweekly_for_year(conn_, company(), 2027));
}

// Years settled only by the year before, one after the other: the first payroll in August 2022,
// nothing entered for the quarters before it, so no lookback is known until 2024's; a next-day
// payday in every second half (outside the next year's lookback period).
TEST_F(DepositRules, AChainOfYearsSettledOnlyByTheYearBefore) {
    pay("2022-08-05", 60000.00);
    pay("2022-08-19", 45000.00); // monthly: August reaches 105,000.00
    EXPECT_FALSE(is_semiweekly_for_year(conn_, company(), 2022));
    EXPECT_FALSE(lookback_known(conn_, company(), 2023));
    EXPECT_TRUE(is_semiweekly_for_year(conn_, company(), 2023)) << "2022's trigger";
    // 2023 semiweekly: a Friday and the Monday after are two periods, so no trigger...
    pay("2023-08-04", 60000.00);
    pay("2023-08-07", 45000.00);
    ASSERT_TRUE(next_day_triggers(conn_, company(), 2023).empty());
    // ...and with no lookback known 2024 falls back to monthly.
    EXPECT_FALSE(lookback_known(conn_, company(), 2024));
    EXPECT_FALSE(is_semiweekly_for_year(conn_, company(), 2024));
    // Had 2022 been quiet, 2023 would be monthly, the same two paydays one month's 105,000.00,
    // and 2024 semiweekly. 2022's payrolls are figured again as the program does it: their
    // lines replaced by new ones.
    for (const auto& run :
         conn_.query("SELECT id FROM payroll_runs WHERE pay_date LIKE '2022-%'")) {
        conn_.execute("DELETE FROM pay_lines WHERE run_id=?", {run.integer("id")});
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit) VALUES (?, ?, "
                      "40, 10)",
                      {run.integer("id"), employee_of(cid)});
    }
    EXPECT_FALSE(is_semiweekly_for_year(conn_, company(), 2023));
    const auto t = next_day_triggers(conn_, company(), 2023);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].payday, "2023-08-07");
    EXPECT_TRUE(is_semiweekly_for_year(conn_, company(), 2024));
    EXPECT_TRUE(had_next_day_trigger(conn_, cid, "2022-01-01", "2024-12-31"));
}

// The year before decides a monthly year only through a next-day deposit: when its paydays
// can't reach the amount on any schedule the answer stops there; when they can, its own
// schedule, and so the year before it, decides whether they did. The first payroll in August
// 2022 and nothing entered before it, so no lookback is known; two 2023 paydays, a Friday and
// the Monday after, one month but two semiweekly periods.
TEST_F(DepositRules, TheYearBeforeCountsOnlyWhenItsPaydaysCanReachTheAmount) {
    struct Case {
        double in_2022;
        double monday_2023;
        bool semiweekly_2023;
        bool semiweekly_2024;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {10.00,     50000.00, false, true,  "2023 monthly: August's 100,000.00 is a next-day deposit"},
        {105000.00, 50000.00, true,  false, "2023 semiweekly by 2022's deposit: two periods of 50,000.00"},
        {10.00,     49999.99, false, false, "99,999.99 reaches the amount on no schedule"},
        {105000.00, 49999.99, true,  false, "99,999.99 reaches the amount on no schedule"},
    };
    // clang-format on
    for (const Case& c : cases) {
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        pay("2022-08-05", c.in_2022);
        pay("2023-08-04", 50000.00);
        pay("2023-08-07", c.monday_2023);
        ASSERT_FALSE(lookback_known(conn_, company(), 2024));
        EXPECT_EQ(is_semiweekly_for_year(conn_, company(), 2023), c.semiweekly_2023) << c.why;
        EXPECT_EQ(is_semiweekly_for_year(conn_, company(), 2024), c.semiweekly_2024) << c.why;
        const db::Row co = company();
        Schedule one(conn_, co);
        EXPECT_EQ(one.semiweekly(2024), c.semiweekly_2024) << c.why << ", asked of one schedule";
        EXPECT_EQ(one.semiweekly(2023), c.semiweekly_2023) << c.why << ", asked of one schedule";
        EXPECT_FALSE(one.semiweekly(2024, 100000.01)) << "no 2023 payday reaches 100,000.01";
    }
}

} // namespace
} // namespace tw::taxpay
