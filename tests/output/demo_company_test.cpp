// The demo company: made through the same payroll operations as a user's, with the same drawn
// hours every time, and never left half-made.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/dates.hpp"
#include "core/twister.hpp"
#include "output/demo_company.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw {
namespace {

// The hours rule on a generator seeded like the build's. Expected figures are the reference
// twister's draws (Python's random.seed(42) gives the same): 0.639 (no sick day), 0.025 (a
// vacation draw), a pick of 2 days, 40 worked; the second person picks 40 then 45; the third
// draws vacation (0.0339) and picks 40.
TEST(DemoHours, TheFirstPayrollsDrawsAsTheReferenceGeneratorGives) {
    struct Case {
        const char* what;
        double vacation_balance[3];
        seed::WeekHours first, second, third;
    };
    for (const Case& c : {
             // 16 hours drawn, 24 in the bank: all 16 paid; 40 - 16 - 8 holiday = 16 worked.
             Case{"enough vacation", {24, 0, 0}, {0, 16, 16}, {0, 0, 37}, {0, 0, 32}},
             // 12 hours in the bank cover one whole day only: 8 paid, 40 - 8 - 8 = 24 worked.
             Case{"one whole day in the bank", {12, 0, 7}, {0, 8, 24}, {0, 0, 37}, {0, 0, 32}},
             // Under 8 hours keeps none, and the later draws are the same.
             Case{"under a day", {7.99, 0, 0}, {0, 0, 32}, {0, 0, 37}, {0, 0, 32}},
         }) {
        twister::Generator g({42});
        const seed::WeekHours want[] = {c.first, c.second, c.third};
        const double sick[] = {12, 8, 20};
        for (int i = 0; i < 3; ++i) {
            const auto h = seed::draw_hours(g, i, sick[i], c.vacation_balance[i], 8);
            EXPECT_EQ(h.sick, want[i].sick) << c.what << " person " << i;
            EXPECT_EQ(h.vacation, want[i].vacation) << c.what << " person " << i;
            EXPECT_EQ(h.worked, want[i].worked) << c.what << " person " << i;
        }
    }
}

// A drawn sick day is paid only with a day in the bank; worked hours never go below zero.
TEST(DemoHours, ASickDayNeedsEightHoursAndWorkedHoursStopAtZero) {
    // Walk the generator on, a whole draw at a time, to a draw whose first number is under 0.06.
    for (double bank : {8.0, 7.5}) {
        twister::Generator g({42});
        int skipped = 0;
        for (;;) {
            twister::Generator probe = g;
            if (probe.uniform() < 0.06)
                break;
            seed::draw_hours(g, 0, 0, 0, 0);
            ++skipped;
            ASSERT_LT(skipped, 1000);
        }
        const auto h = seed::draw_hours(g, 0, bank, 0, 0);
        EXPECT_EQ(h.sick, bank >= 8 ? 8 : 0) << bank;
    }
    twister::Generator g({42});
    EXPECT_EQ(seed::draw_hours(g, 0, 12, 24, 200).worked, 0);
}

class DemoCompany : public testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY);
        conn_.execute("PRAGMA synchronous = OFF");
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.commit();
    }
    std::int64_t count(const std::string& sql, const db::Params& p = {}) {
        return conn_.query_one(sql, p)->integer("n");
    }
    std::vector<std::int64_t> people(std::int64_t co) {
        std::vector<std::int64_t> ids;
        for (const auto& r :
             conn_.query("SELECT id FROM employees WHERE company_id = ? ORDER BY id", {co}))
            ids.push_back(r.integer("id"));
        return ids;
    }
    // (pay date, status, person index, worked, sick, vacation, holiday, bonus, net) of every line.
    using Line =
        std::tuple<std::string, std::string, int, double, double, double, double, double, double>;
    std::vector<Line> lines(std::int64_t co) {
        const auto ids = people(co);
        std::vector<Line> out;
        for (const auto& r : conn_.query(
                 "SELECT r.pay_date, r.status, i.employee_id, i.hours_wk1, i.sick_hours, "
                 "i.vacation_hours, i.holiday_hours, i.bonus, l.net FROM payroll_runs r "
                 "JOIN run_inputs i ON i.run_id = r.id LEFT JOIN pay_lines l ON l.run_id = r.id "
                 "AND l.employee_id = i.employee_id WHERE r.company_id = ? "
                 "ORDER BY r.pay_date, r.id, i.employee_id",
                 {co})) {
            const auto at = std::find(ids.begin(), ids.end(), r.integer("employee_id"));
            out.emplace_back(r.text("pay_date"), r.text("status"),
                             static_cast<int>(at - ids.begin()), r.real("hours_wk1"),
                             r.real("sick_hours"), r.real("vacation_hours"),
                             r.real("holiday_hours"), r.real("bonus"), r.real("net"));
        }
        return out;
    }
};

TEST_F(DemoCompany, AYearOfWeeklyPayrollsTheLastOneCorrected) {
    const auto co = seed::create_demo_company(conn_);
    EXPECT_FALSE(conn_.in_transaction());
    const auto company = db::get_company(conn_, co);
    EXPECT_EQ(company->text("name"), "DEMO - Cedar Hollow Ovens LLC");
    EXPECT_EQ(company->integer("is_demo"), 1);
    // Only the sick-time defaults: the workweek is not the new-company Sunday but the Monday the
    // first finished payroll's period starts on.
    EXPECT_EQ(company->integer("workweek_start_day", -1), 0);
    EXPECT_EQ(company->integer("hol_normal_day_only", -1), 0);
    EXPECT_EQ(company->text("sick_midyear_mode"), "prorate");
    EXPECT_EQ(company->text("check_account"), "123456789"); // opened on reading
    EXPECT_EQ(conn_.query_stored("SELECT check_account FROM companies WHERE id = ?", {co})
                  .at(0)
                  .text("check_account")
                  .substr(0, 4),
              "fv1:");
    const auto ids = people(co);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(conn_.query_one("SELECT ssn_last4 FROM employees WHERE id = ?", {ids[2]})
                  ->text("ssn_last4"),
              "7803");
    EXPECT_EQ(
        conn_.query_one("SELECT scheduled_hours_week AS h FROM employees WHERE id = ?", {ids[1]})
            ->real("h"),
        36);

    // 41 Fridays from 9 January to 16 October 2026; the last voided and finished again.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs WHERE company_id = ? AND status = "
                    "'final'",
                    {co}),
              41);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs WHERE company_id = ? AND status = "
                    "'void' AND pay_date = '2026-10-16'",
                    {co}),
              1);
    const auto first = conn_.query_one(
        "SELECT period_start, period_end FROM payroll_runs WHERE company_id = ? AND pay_date = "
        "'2026-01-09'",
        {co});
    EXPECT_EQ(first->text("period_start"), "2025-12-29");
    EXPECT_EQ(first->text("period_end"), "2026-01-04");

    const auto all = lines(co);
    // Holidays in the payrolls of 9 January, 5 June, 10 July and 18 September only.
    std::set<std::string> holiday_dates;
    // The sick days drawn under 0.06 (worked from the reference draws), each paid because the
    // bank then holds a day.
    std::set<std::pair<std::string, int>> sick_days;
    for (const auto& [pay, status, who, worked, sick, vac, hol, bonus, net] : all) {
        if (hol == 8)
            holiday_dates.insert(pay);
        else
            EXPECT_EQ(hol, 0) << pay;
        if (sick > 0 && status != "void")
            sick_days.insert({pay, who});
        EXPECT_GT(net, 0) << pay << " " << who;
        // Paid hours are the pick, so never more than the longest week.
        EXPECT_LE(worked + sick + vac + hol, 48) << pay << " " << who;
    }
    EXPECT_EQ(holiday_dates,
              (std::set<std::string>{"2026-01-09", "2026-06-05", "2026-07-10", "2026-09-18"}));
    EXPECT_EQ(sick_days, (std::set<std::pair<std::string, int>>{{"2026-05-22", 0},
                                                                {"2026-06-12", 0},
                                                                {"2026-07-24", 1},
                                                                {"2026-08-28", 1},
                                                                {"2026-10-16", 1},
                                                                {"2026-06-05", 2}}));
    // The first payroll: Rosa's 16 vacation hours are in her 24-hour bank; 40 - 16 - 8 = 16
    // worked. Owen picks 40, then 45 that counts: 45 - 8 = 37.
    EXPECT_EQ(std::get<3>(all[0]), 16);
    EXPECT_EQ(std::get<5>(all[0]), 16);
    EXPECT_EQ(std::get<3>(all[1]), 37);

    // The correction: Owen's 50 bonus, and the direct-deposit file is the correction's.
    const auto copy = conn_.query_one("SELECT id FROM payroll_runs WHERE company_id = ? AND "
                                      "status = 'final' AND pay_date = '2026-10-16'",
                                      {co});
    EXPECT_EQ(count("SELECT bonus AS n FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                    {copy->integer("id"), ids[1]}),
              50);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ach_files WHERE company_id = ? AND run_id = ?",
                    {co, copy->integer("id")}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ach_files WHERE company_id = ?", {co}), 1);
}

TEST_F(DemoCompany, TheExtrasAfterTheLastPayroll) {
    const auto co = seed::create_demo_company(conn_);
    const auto ids = people(co);
    const auto req = conn_.query("SELECT employee_id, kind, start_date, end_date, amount, status, "
                                 "decided_at, source, recorded_by, requested_amount FROM "
                                 "time_off_requests WHERE company_id = ? ORDER BY id",
                                 {co});
    ASSERT_EQ(req.size(), 3u);
    struct Want {
        std::int64_t who;
        const char *start, *end, *status, *decided, *source;
        double amount;
    };
    const Want want[] = {
        {ids[2], "2026-11-23", "2026-11-24", "pending", nullptr, "", 16},
        {ids[1], "2026-12-28", "2026-12-30", "approved", "2026-10-16 12:00:00", "", 24},
        {ids[1], "2026-10-19", "2026-10-19", "approved", "2026-10-16 12:00:00", "callin", 8},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(req[i].integer("employee_id"), want[i].who) << i;
        EXPECT_EQ(req[i].text("start_date"), want[i].start) << i;
        EXPECT_EQ(req[i].text("end_date"), want[i].end) << i;
        EXPECT_EQ(req[i].text("status"), want[i].status) << i;
        EXPECT_EQ(req[i].is_null("decided_at"), want[i].decided == nullptr) << i;
        if (want[i].decided) {
            EXPECT_EQ(req[i].text("decided_at"), want[i].decided) << i;
        }
        EXPECT_EQ(req[i].text("source"), want[i].source) << i;
        EXPECT_EQ(req[i].real("amount"), want[i].amount) << i;
        EXPECT_EQ(req[i].real("requested_amount"), want[i].amount) << i;
    }

    // Rosa's 2025 by quarter, worked by hand: 401(k) 4 %, federal wages gross less it, federal
    // tax 8.5 % of those, social security 6.2 % and Medicare 1.45 % of gross, Michigan 4.25 % of
    // federal wages above 1,450; cents half to even on the binary product (11,250 x 0.0145 is
    // exactly 163.125: 163.12).
    struct Quarter {
        int q;
        double gross, k401, fit_wages, fit, ss, medicare, mi_tax;
    };
    for (const Quarter& w :
         {Quarter{1, 11250.00, 450.00, 10800.00, 918.00, 697.50, 163.12, 397.38},
          Quarter{2, 11925.00, 477.00, 11448.00, 973.08, 739.35, 172.91, 424.92},
          Quarter{3, 12150.00, 486.00, 11664.00, 991.44, 753.30, 176.18, 434.10},
          Quarter{4, 12600.00, 504.00, 12096.00, 1028.16, 781.20, 182.70, 452.46}}) {
        const auto r = conn_.query_one(
            "SELECT ROUND(SUM(gross), 2) AS gross, ROUND(SUM(ded_401k), 2) AS k, "
            "ROUND(SUM(fit_wages), 2) AS fw, ROUND(SUM(fit), 2) AS fit, ROUND(SUM(ss), 2) AS ss, "
            "ROUND(SUM(medicare), 2) AS med, ROUND(SUM(mi_tax), 2) AS mi, "
            "ROUND(SUM(state_wages), 2) AS sw FROM prior_wages WHERE employee_id = ? AND year = "
            "2025 AND quarter = ?",
            {ids[0], std::int64_t{w.q}});
        EXPECT_DOUBLE_EQ(r->real("gross"), w.gross) << w.q;
        EXPECT_DOUBLE_EQ(r->real("k"), w.k401) << w.q;
        EXPECT_DOUBLE_EQ(r->real("fw"), w.fit_wages) << w.q;
        EXPECT_DOUBLE_EQ(r->real("sw"), w.fit_wages) << w.q;
        EXPECT_DOUBLE_EQ(r->real("fit"), w.fit) << w.q;
        EXPECT_DOUBLE_EQ(r->real("ss"), w.ss) << w.q;
        EXPECT_DOUBLE_EQ(r->real("med"), w.medicare) << w.q;
        EXPECT_DOUBLE_EQ(r->real("mi"), w.mi_tax) << w.q;
    }
    // The 940 deposit only in the fourth quarter: FUTA of the first 7,000 of 2025 at 0.6 % = 42.
    for (const auto& r : conn_.query("SELECT quarter, deposits_940, note FROM prior_quarters "
                                     "WHERE company_id = ? AND year = 2025 ORDER BY quarter",
                                     {co})) {
        EXPECT_DOUBLE_EQ(r.real("deposits_940"), r.integer("quarter") == 4 ? 42.0 : 0.0);
        EXPECT_EQ(r.text("note"), "Paid by the old payroll program (demo)");
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM prior_quarters WHERE company_id = ?", {co}), 4);
    // Michigan tax paid by month adds up to the year's 1,708.86.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM prior_mi_paid WHERE company_id = ? AND "
                    "period_key LIKE '2025-%'",
                    {co}),
              12);
    EXPECT_DOUBLE_EQ(conn_
                         .query_one("SELECT ROUND(SUM(amount), 2) AS t FROM prior_mi_paid WHERE "
                                    "company_id = ?",
                                    {co})
                         ->real("t"),
                     1708.86);
}

// A last pay date on a Monday puts the call-in a week later; one that is no Friday stops at the
// Friday before it.
TEST_F(DemoCompany, AShortBuildThroughAMonday) {
    const auto co = seed::create_demo_company(conn_, dates::parse_date("2026-01-26"));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs WHERE company_id = ? AND status = "
                    "'final'",
                    {co}),
              3); // 9, 16 and 23 January
    EXPECT_EQ(conn_
                  .query_one("SELECT start_date FROM time_off_requests WHERE company_id = ? AND "
                             "source = 'callin'",
                             {co})
                  ->text("start_date"),
              "2026-02-02");
}

TEST_F(DemoCompany, TwoBuildsGiveTheSameHoursAndFigures) {
    const auto a = seed::create_demo_company(conn_, dates::parse_date("2026-03-13"));
    const auto b = seed::create_demo_company(conn_, dates::parse_date("2026-03-13"));
    const auto first = lines(a);
    EXPECT_EQ(first.size(), 3u * 11); // 10 payrolls, the last voided and corrected
    EXPECT_EQ(first, lines(b));
}

// A build that fails part-way (at the 20th payroll) leaves nothing after the unlock's clean-up.
TEST_F(DemoCompany, AFailedBuildIsCleanedUpAtUnlock) {
    EXPECT_THROW(seed::create_demo_company(conn_, std::nullopt,
                                           [](const std::string& pay) {
                                               if (pay == "2026-05-22")
                                                   throw std::runtime_error("disk full");
                                           }),
                 std::runtime_error);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM companies WHERE is_demo = 1"), 1);
    seed::remove_partial_demo(conn_);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM companies WHERE is_demo = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs"), 0);
}

// A reset whose build fails keeps the old demo and leaves no half-made one; a good reset keeps
// only the new demo, and never a real company's data.
TEST_F(DemoCompany, AResetThatFailsKeepsTheOldDemo) {
    conn_.execute("INSERT INTO companies (name) VALUES ('Acme Tool')");
    conn_.commit();
    const auto old = seed::create_demo_company(conn_, dates::parse_date("2026-01-16"));
    EXPECT_THROW(seed::reset_demo(conn_,
                                  [](const std::string& pay) {
                                      if (pay == "2026-05-22")
                                          throw std::runtime_error("disk full");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM companies WHERE is_demo = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM companies WHERE is_demo = 1 AND id = ?", {old}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs WHERE company_id <> ?", {old}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM companies WHERE name = 'Acme Tool'"), 1);
}

} // namespace
} // namespace tw
