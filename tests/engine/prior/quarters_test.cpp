// The company's quarters before the program: a quarter's Form 941 liability from every source and
// whether it is known (with the company's day standing in while no payroll is finished here), the
// employer of several companies of one EIN, the lookback period, the deposits made before, the
// savers' refusals and transactions; the Michigan withholding paid before, its period keys (the
// same as Tax Payments logs) and the periods still to enter; and the check page's Form 941 lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/recon.hpp"
#include "old_checks_fixture.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace prior = tw::prior;
namespace dates = tw::dates;
using tw::db::Value;

namespace {

dates::Date day(const char* iso) {
    return dates::parse_date(iso);
}

class Quarters : public old_checks::OldChecksDb {
protected:
    void set(const std::string& column, const Value& v, std::int64_t company_id = 0) {
        exec("UPDATE companies SET " + column + "=? WHERE id=?", {v, company_id ? company_id : co});
    }
    tw::db::Row company_of(std::int64_t id) { return *tw::db::get_company(conn_, id); }
    // A finished payroll of this program paid on `pay_date` whose one line holds `fit` of
    // federal income tax and nothing else of Form 941.
    void program_payroll(const std::string& pay_date, double fit, std::int64_t company_id = 0) {
        const std::int64_t c = company_id ? company_id : co;
        const std::int64_t r = run(c, pay_date, pay_date, pay_date);
        exec("INSERT INTO pay_lines (run_id, employee_id, fit) VALUES (?, ?, ?)", {r, ann, fit});
    }
    // Old-program checks kept as a past payroll, with `fit` of Form 941 tax.
    void old_payroll(const std::string& pay_date, double fit) {
        exec("INSERT INTO pay_lines (run_id, employee_id, fit) VALUES (?, ?, ?)",
             {old_run(pay_date), ann, fit});
    }
    // Employees' pay-before rows of 2026 Q1 whose Form 941 tax is 2,345.67: 1,000.00 federal,
    // 620.00 social security each side, 52.84 and 52.83 Medicare.
    void rows_2345_67(std::int64_t company_id = 0) {
        exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
             "gross, fit, ss, er_ss, medicare, er_medicare) VALUES (?, ?, 2026, 1, "
             "'2026-03-31', 10000, 1000, 620, 620, 52.84, 52.83)",
             {company_id ? company_id : co, ann});
    }
    void clear() {
        for (const char* t :
             {"prior_quarters", "prior_wages", "prior_mi_paid", "pay_lines", "payroll_runs"})
            exec(std::string("DELETE FROM ") + t);
        set("paid_before_app", Value{});
    }
    prior::Liability liab(int year, int quarter, dates::Date today = day("2026-06-30")) {
        return prior::quarter_liability(conn_, company_row(), year, quarter, today);
    }
    std::size_t quarter_rows() { return prior::quarters(conn_, co).size(); }
};

// ---- A quarter's liability ----

TEST_F(Quarters, AQuartersLiabilityAddsFinishedPayrollsToThePayBeforeTheProgram) {
    struct Case {
        std::string name;
        std::optional<double> company_figure; // liability_941 of 2026 Q1
        double old_checks = 0;                // Form 941 tax of old-program checks, 2026-01-09
        double program = 0;                   // of a program payroll, 2026-03-20
        bool rows = false;                    // employees' rows of 2,345.67
        std::string answer;                   // paid_before_app
        double amount = 0;
        bool known = false;
    };
    const std::vector<Case> cases = {
        // The old checks are among the finished payrolls already: 4,000 + 1,500 + (12,000 - 4,000).
        {"company figure over the old checks", 12000.00, 4000.00, 1500.00, false, "", 13500.00,
         true},
        // Before the program never counts below 0: 4,000 + 1,500 + 0.
        {"company figure under the old checks", 3000.00, 4000.00, 1500.00, false, "", 5500.00,
         true},
        {"employees' rows, no payroll yet, answer yes", std::nullopt, 0, 0, true, "yes", 2345.67,
         true},
        // The company's own figure wins over the employees' rows.
        {"company figure beside employees' rows", 1000.00, 0, 0, true, "", 1000.00, true},
        {"a zero company figure beside employees' rows", 0.00, 0, 0, true, "", 0.00, true},
        {"old-program checks alone are entered", std::nullopt, 4000.00, 0, false, "", 4000.00,
         true},
        {"old checks with the employees' rows", std::nullopt, 4000.00, 0, true, "", 6345.67, true},
        {"nothing at all", std::nullopt, 0, 0, false, "", 0.00, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (c.old_checks != 0)
            old_payroll("2026-01-09", c.old_checks);
        if (c.program != 0)
            program_payroll("2026-03-20", c.program);
        if (c.rows)
            rows_2345_67();
        if (c.company_figure)
            prior::save_quarter(conn_, co, 2026, 1, *c.company_figure);
        if (!c.answer.empty())
            set("paid_before_app", c.answer);
        const prior::Liability l = liab(2026, 1);
        EXPECT_DOUBLE_EQ(l.amount, c.amount);
        EXPECT_EQ(l.known, c.known);
    }
}

TEST_F(Quarters, AQuarterRowOfDepositsOnlyLeavesTheLiabilityToTheEmployeesRows) {
    rows_2345_67();
    prior::save_quarter(conn_, co, 2026, 1, std::nullopt, 500.00);
    ASSERT_EQ(quarter_rows(), 1u);
    EXPECT_TRUE(prior::quarters(conn_, co).at({2026, 1}).is_null("liability_941"));
    const prior::Liability l = liab(2026, 1);
    EXPECT_DOUBLE_EQ(l.amount, 2345.67);
    EXPECT_TRUE(l.known);
    EXPECT_EQ(prior::employee_rows_liability(conn_, co, 2026, 1), std::make_pair(2345.67, true));
    EXPECT_EQ(prior::employee_rows_liability(conn_, co, 2026, 2), std::make_pair(0.0, false));
}

TEST_F(Quarters, AQuarterIsKnownWhenEnteredSaidToHaveNoPayOrAfterTheFirstProgramPayroll) {
    struct Case {
        std::string name;
        std::string answer; // paid_before_app
        std::string first;  // the first program payroll's pay date, "" for none
        std::string today;  // the company's day
        int year = 0, quarter = 0;
        double amount = 0;
        bool known = false;
    };
    const std::vector<Case> cases = {
        // The first program payroll of 2026-02-13 carries 800.00.
        {"the quarter of the first payroll, no answer", "", "2026-02-13", "2026-06-30", 2026, 1,
         800.00, false},
        {"the quarter after it", "", "2026-02-13", "2026-06-30", 2026, 2, 0.00, true},
        {"the quarter of the first payroll, answer no", "no", "2026-02-13", "2026-06-30", 2026, 1,
         800.00, true},
        {"the year before, answer no", "no", "2026-02-13", "2026-06-30", 2025, 4, 0.00, false},
        {"the year after, answer no", "no", "2026-02-13", "2026-06-30", 2027, 1, 0.00, true},
        {"answer yes is no answer no", "yes", "2026-02-13", "2026-06-30", 2026, 1, 800.00, false},
        // A quarter starting on the very pay date of the first program payroll.
        {"first payroll on the quarter's first day", "", "2026-04-01", "2026-06-30", 2026, 2,
         800.00, true},
        {"the quarter before that", "", "2026-04-01", "2026-06-30", 2026, 1, 0.00, false},
        // No program payroll yet: the company's day stands for the first payroll's year.
        {"no payroll yet, answer no, today in 2026: Q1", "no", "", "2026-05-04", 2026, 1, 0.00,
         true},
        {"no payroll yet, answer no, today in 2026: Q4", "no", "", "2026-05-04", 2026, 4, 0.00,
         true},
        {"no payroll yet, answer no, today in 2026: 2025 Q4", "no", "", "2026-05-04", 2025, 4, 0.00,
         false},
        {"no payroll yet, answer no, today in 2026: 2025 Q1", "no", "", "2026-05-04", 2025, 1, 0.00,
         false},
        {"no payroll yet, answer no, today in 2027: 2026 Q4", "no", "", "2027-01-04", 2026, 4, 0.00,
         false},
        {"no payroll yet, answer no, today in 2027: 2027 Q1", "no", "", "2027-01-04", 2027, 1, 0.00,
         true},
        {"no payroll yet, no answer", "", "", "2026-05-04", 2026, 3, 0.00, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (!c.first.empty())
            program_payroll(c.first, 800.00);
        if (!c.answer.empty())
            set("paid_before_app", c.answer);
        const prior::Liability l = liab(c.year, c.quarter, day(c.today.c_str()));
        EXPECT_DOUBLE_EQ(l.amount, c.amount);
        EXPECT_EQ(l.known, c.known);
        // The same answer from figures read once, as Tax Payments asks.
        const tw::db::Row company = company_row();
        tw::taxpay::Schedule schedule(conn_, company, day(c.today.c_str()));
        const prior::Liability s = schedule.employer_quarter_liability(c.year, c.quarter);
        EXPECT_DOUBLE_EQ(s.amount, c.amount);
        EXPECT_EQ(s.known, c.known);
    }
}

TEST_F(Quarters, TheLookbackAddsItsFourQuartersAndIsKnownOnlyWhenEachIs) {
    // 2027's lookback: 2025 Q3 and Q4, 2026 Q1 and Q2. The quarters beside it never count.
    prior::save_quarter(conn_, co, 2025, 2, 9999.99);
    prior::save_quarter(conn_, co, 2025, 3, 1000.00);
    prior::save_quarter(conn_, co, 2025, 4, 2000.00);
    rows_2345_67();
    prior::save_quarter(conn_, co, 2026, 3, 9999.99);
    // 2026 Q2 holds a program payroll of 654.33 but is not known: nothing entered, no answer,
    // and the first program payroll falls inside it.
    program_payroll("2026-05-15", 654.33);
    const auto today = day("2027-02-01");
    const prior::Liability open = prior::lookback(conn_, company_row(), 2027, today);
    EXPECT_DOUBLE_EQ(open.amount, 6000.00); // 1,000.00 + 2,000.00 + 2,345.67 + 654.33
    EXPECT_FALSE(open.known);
    EXPECT_FALSE(tw::taxpay::Schedule(conn_, company_row(), today).lookback_known(2027));

    prior::save_quarter(conn_, co, 2026, 2, 0.00);
    const prior::Liability done = prior::lookback(conn_, company_row(), 2027, today);
    EXPECT_DOUBLE_EQ(done.amount, 6000.00);
    EXPECT_TRUE(done.known);
    EXPECT_TRUE(tw::taxpay::Schedule(conn_, company_row(), today).lookback_known(2027));
}

TEST_F(Quarters, TheLookbackOfACompanyThatSaidNoAndHasNoPayrollYetFollowsItsDay) {
    set("paid_before_app", "no");
    // With the company's day in 2026 every quarter of 2026 is known, none of 2025.
    for (int q = 1; q <= 4; ++q) {
        EXPECT_TRUE(liab(2026, q, day("2026-05-04")).known) << q;
        EXPECT_FALSE(liab(2025, q, day("2026-05-04")).known) << q;
    }
    // Said in 2025: both of its lookback years count as years without pay before the program.
    EXPECT_TRUE(prior::lookback(conn_, company_row(), 2027, day("2025-11-03")).known);
    EXPECT_TRUE(tw::taxpay::Schedule(conn_, company_row(), day("2025-11-03")).lookback_known(2027));
    // Said in 2026: 2025 Q3 and Q4 may have held pay before the program.
    EXPECT_FALSE(prior::lookback(conn_, company_row(), 2027, day("2026-11-03")).known);
    EXPECT_FALSE(
        tw::taxpay::Schedule(conn_, company_row(), day("2026-11-03")).lookback_known(2027));
}

TEST_F(Quarters, AnEmployerOfOneEinAddsItsCompaniesAndIsKnownOnlyWhenBothAre) {
    const std::int64_t other =
        exec("INSERT INTO companies (name, ein) VALUES ('Acme Parts', '38-1234567')");
    set("ein", "38-1234567");
    const std::int64_t alone = exec("INSERT INTO companies (name) VALUES ('Birch Lane')");
    const auto today = day("2026-06-30");
    prior::save_quarter(conn_, co, 2026, 1, 1000.00);
    rows_2345_67(alone);
    auto employer = [&] {
        return prior::employer_quarter_liability(conn_, company_row(), 2026, 1, today);
    };
    EXPECT_DOUBLE_EQ(employer().amount, 1000.00);
    EXPECT_FALSE(employer().known); // Acme Parts has nothing for the quarter
    prior::save_quarter(conn_, other, 2026, 1, 250.50);
    EXPECT_DOUBLE_EQ(employer().amount, 1250.50);
    EXPECT_TRUE(employer().known);
    const prior::Liability s =
        tw::taxpay::Schedule(conn_, company_row(), today).employer_quarter_liability(2026, 1);
    EXPECT_DOUBLE_EQ(s.amount, 1250.50);
    EXPECT_TRUE(s.known);
    // A company alone is exactly its own quarter.
    const prior::Liability one =
        prior::employer_quarter_liability(conn_, company_of(alone), 2026, 1, today);
    const prior::Liability own = prior::quarter_liability(conn_, company_of(alone), 2026, 1, today);
    EXPECT_DOUBLE_EQ(one.amount, 2345.67);
    EXPECT_DOUBLE_EQ(one.amount, own.amount);
    EXPECT_EQ(one.known, own.known);
}

// ---- Saving quarters and the deposits made before ----

TEST_F(Quarters, AQuarterWithNothingEnteredHasNoRow) {
    prior::save_quarter(conn_, co, 2026, 1, 12000.00, 11000.00, 40.00, "from the old 941");
    const auto row = prior::quarters(conn_, co).at({2026, 1});
    EXPECT_DOUBLE_EQ(row.real("liability_941"), 12000.00);
    EXPECT_DOUBLE_EQ(row.real("deposits_941"), 11000.00);
    EXPECT_DOUBLE_EQ(row.real("deposits_940"), 40.00);
    EXPECT_EQ(row.text("note"), "from the old 941");
    // A save replaces the quarter's row, under a new id.
    prior::save_quarter(conn_, co, 2026, 1, 12500.00, 11000.00, 40.00);
    const auto again = prior::quarters(conn_, co).at({2026, 1});
    EXPECT_NE(again.integer("id"), row.integer("id"));
    EXPECT_DOUBLE_EQ(again.real("liability_941"), 12500.00);
    EXPECT_EQ(again.text("note"), "");
    prior::save_quarter(conn_, co, 2026, 1, std::nullopt, 0.0, 0.0);
    EXPECT_EQ(quarter_rows(), 0u);
    prior::save_quarter(conn_, co, 2026, 2, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(quarter_rows(), 0u);
    // Blank deposits are stored as 0 beside a figure.
    prior::save_quarter(conn_, co, 2026, 2, 0.00, std::nullopt, std::nullopt);
    const auto zero = prior::quarters(conn_, co).at({2026, 2});
    EXPECT_DOUBLE_EQ(zero.real("liability_941"), 0.00);
    EXPECT_DOUBLE_EQ(zero.real("deposits_941"), 0.00);
    EXPECT_DOUBLE_EQ(zero.real("deposits_940"), 0.00);
}

TEST_F(Quarters, DepositsBeforeAddTheQuarterOfEveryCompanyOfTheKindAsked) {
    const std::int64_t other = exec("INSERT INTO companies (name) VALUES ('Acme Parts')");
    const std::int64_t none = exec("INSERT INTO companies (name) VALUES ('Birch Lane')");
    prior::save_quarter(conn_, co, 2026, 1, std::nullopt, 1234.56, 21.00);
    prior::save_quarter(conn_, other, 2026, 1, 800.00, 765.44, 0.05);
    prior::save_quarter(conn_, other, 2026, 2, std::nullopt, 999.00, 999.00);
    struct Case {
        std::vector<std::int64_t> ids;
        std::string kind;
        double want = 0;
    };
    const std::vector<Case> cases = {
        {{co, other}, "940", 21.05},   {{co, other, none}, "941", 2000.00},
        {{co}, "941", 1234.56},        {{co}, "anything else", 1234.56},
        {{none}, "940", 0.00},         {{}, "941", 0.00},
        {{other, other}, "940", 0.10}, // each id counted as given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " of " + std::to_string(c.ids.size()) + " companies");
        EXPECT_DOUBLE_EQ(prior::deposits_before(conn_, c.ids, 2026, 1, c.kind), c.want);
    }
}

TEST_F(Quarters, AQuarterSaveRefusesAmountsItCannotKeepAndSavesNothing) {
    prior::save_quarter(conn_, co, 2026, 1, 500.00, 400.00, 10.00);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> liability, d941, d940;
        std::string note;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {-0.01, 0.0, 0.0, "", "Form 941 total tax 2026 Q1 can't be negative"},
        {nan, 0.0, 0.0, "", "Form 941 total tax 2026 Q1 must be a dollar amount like 1234.56"},
        {inf, 0.0, 0.0, "", "Form 941 total tax 2026 Q1 must be a dollar amount like 1234.56"},
        {1'000'000'000.00, 0.0, 0.0, "",
         "Form 941 total tax 2026 Q1 can't be more than $999,999,999.99"},
        {std::nullopt, -5.0, 0.0, "", "941 deposits 2026 Q1 can't be negative"},
        {std::nullopt, 0.0, -inf, "", "940 deposits 2026 Q1 must be a dollar amount like 1234.56"},
        {1.0, 0.0, 0.0, std::string(1001, 'x'),
         "The note of 2026 Q1 can't be longer than 1000 characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        try {
            prior::save_quarter(conn_, co, 2026, 1, c.liability, c.d941, c.d940, c.note);
            ADD_FAILURE() << "saved";
        } catch (const tw::UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.sentence);
        }
        const auto row = prior::quarters(conn_, co).at({2026, 1});
        EXPECT_DOUBLE_EQ(row.real("liability_941"), 500.00);
        EXPECT_DOUBLE_EQ(row.real("deposits_941"), 400.00);
    }
    // The largest amount and the longest note are kept.
    prior::save_quarter(conn_, co, 2026, 1, prior::LARGEST_BEFORE, prior::LARGEST_BEFORE, 0.0,
                        std::string(1000, 'x'));
    EXPECT_DOUBLE_EQ(prior::quarters(conn_, co).at({2026, 1}).real("liability_941"),
                     999'999'999.99);
    // A quarter no calendar has is the caller's fault.
    EXPECT_THROW(prior::save_quarter(conn_, co, 2026, 5, 1.0), std::invalid_argument);
    EXPECT_THROW(prior::save_quarter(conn_, co, 2026, 0, 1.0), std::invalid_argument);
    EXPECT_THROW(prior::save_quarter(conn_, co, 1899, 1, 1.0), std::invalid_argument);
}

TEST_F(Quarters, QuarterAndMichiganSavesCommitWithTheCallersTransactionOrAlone) {
    {
        tw::db::Transaction tx(conn_);
        prior::save_quarter(conn_, co, 2026, 1, 100.00);
        prior::save_mi_paid(conn_, co, {{"2026-01", 10.00}});
        // No commit: both go with the caller's work.
    }
    EXPECT_EQ(quarter_rows(), 0u);
    EXPECT_TRUE(prior::mi_paid_saved(conn_, co).empty());
    {
        tw::db::Transaction tx(conn_);
        prior::save_quarter(conn_, co, 2026, 1, 100.00);
        // A refused save inside leaves what came before it for the caller to commit.
        EXPECT_THROW(prior::save_quarter(conn_, co, 2026, 2, -1.00), tw::UserError);
        EXPECT_THROW(prior::save_mi_paid(conn_, co, {{"2026-01", 10.00}, {"2026-02", -1.00}}),
                     tw::UserError);
        tx.commit();
    }
    EXPECT_EQ(quarter_rows(), 1u);
    EXPECT_TRUE(prior::mi_paid_saved(conn_, co).empty()); // the refused save kept neither month
    // Alone, each commits: another connection sees the rows.
    prior::save_quarter(conn_, co, 2026, 3, 300.00);
    prior::save_mi_paid(conn_, co, {{"2026-Q3", 30.00}});
    tw::db::Connection other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    EXPECT_EQ(prior::quarters(other, co).size(), 2u);
    EXPECT_DOUBLE_EQ(prior::mi_paid_saved(other, co).at("2026-Q3"), 30.00);
    other.close();
}

// ---- Michigan withholding paid before ----

TEST_F(Quarters, MichiganEntryModeAndKeys) {
    struct Mode {
        std::string frequency;
        std::string mode;
    };
    for (const auto& m : std::vector<Mode>{{"", "month"},
                                           {"monthly", "month"},
                                           {"quarterly", "quarter"},
                                           {"annual", "quarter"}}) {
        set("mi_filing_frequency", m.frequency);
        EXPECT_EQ(prior::mi_mode(company_row()), m.mode) << m.frequency;
    }
    EXPECT_EQ(prior::mi_key(2026, 3, "month"), "2026-03");
    EXPECT_EQ(prior::mi_key(2026, 12, "month"), "2026-12");
    EXPECT_EQ(prior::mi_key(2026, 1, "quarter"), "2026-Q1");
    EXPECT_EQ(prior::mi_key(2025, 4, "quarter"), "2025-Q4");
    EXPECT_THROW(prior::mi_key(2026, 13, "month"), std::invalid_argument);
    EXPECT_THROW(prior::mi_key(2026, 0, "month"), std::invalid_argument);
    EXPECT_THROW(prior::mi_key(2026, 5, "quarter"), std::invalid_argument);

    struct Bounds {
        std::string key, first, last;
    };
    for (const auto& b : std::vector<Bounds>{{"2026-03", "2026-03-01", "2026-03-31"},
                                             {"2024-02", "2024-02-01", "2024-02-29"},
                                             {"2026-Q1", "2026-01-01", "2026-03-31"},
                                             {"2026-Q4", "2026-10-01", "2026-12-31"}}) {
        const auto [first, last] = prior::key_bounds(b.key);
        EXPECT_EQ(dates::iso(first), b.first) << b.key;
        EXPECT_EQ(dates::iso(last), b.last) << b.key;
    }
    for (const char* bad : {"", "2026", "2026-13", "2026-00", "2026-Q0", "2026-Q5", "2026-3",
                            "20a6-03", "2026-03x", "2026_03", "1899-12", "2026-q1"}) {
        EXPECT_FALSE(prior::read_period_key(bad).has_value()) << bad;
        EXPECT_THROW(prior::key_bounds(bad), std::invalid_argument) << bad;
    }
}

TEST_F(Quarters, MichiganKeysAreThoseUnderWhichTaxPaymentsLogsWithholding) {
    tw::taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    for (const std::string frequency : {"monthly", "quarterly"}) {
        SCOPED_TRACE(frequency);
        set("mi_filing_frequency", frequency);
        const tw::db::Row company = company_row();
        const std::string mode = prior::mi_mode(company);
        std::vector<std::string> ours;
        for (int n = 1; n <= (mode == "month" ? 12 : 4); ++n)
            ours.push_back(prior::mi_key(2026, n, mode));
        std::vector<std::string> logged;
        for (const auto& o : tw::taxpay::obligations(conn_, company, 2026, day("2026-06-30")))
            if (o.kind == "mi_wh")
                logged.push_back(o.period_key);
        EXPECT_EQ(logged, ours);
    }
}

TEST_F(Quarters, MichiganAmountsSaveToCentsAndABlankBoxRemovesTheRow) {
    prior::save_mi_paid(conn_, co, {{"2026-01", 12.345}, {"2026-02", 0.0}, {"2026-Q2", 1000.005}});
    const auto saved = prior::mi_paid_saved(conn_, co);
    EXPECT_EQ(saved, (std::map<std::string, double>{
                         {"2026-01", 12.35}, {"2026-02", 0.00}, {"2026-Q2", 1000.01}}));
    EXPECT_EQ(number("SELECT year FROM prior_mi_paid WHERE period_key='2026-Q2'"), 2026);
    prior::save_mi_paid(conn_, co, {{"2026-01", std::nullopt}, {"2026-03", std::nullopt}});
    EXPECT_EQ(prior::mi_paid_saved(conn_, co),
              (std::map<std::string, double>{{"2026-02", 0.00}, {"2026-Q2", 1000.01}}));
    // Keys absent from the map are left as they are; another company's rows are its own.
    const std::int64_t other = exec("INSERT INTO companies (name) VALUES ('Acme Parts')");
    prior::save_mi_paid(conn_, other, {{"2026-02", 5.00}});
    EXPECT_DOUBLE_EQ(prior::mi_paid_saved(conn_, co).at("2026-02"), 0.00);

    EXPECT_EQ(prior::mi_paid_before(conn_, co, {}), std::make_pair(0.0, 0));
    EXPECT_EQ(prior::mi_paid_before(conn_, co, {"2026-04", "2026-05"}), std::make_pair(0.0, 0));
    prior::save_mi_paid(conn_, co, {{"2026-04", 310.10}, {"2026-05", 295.25}});
    // Of a quarter's three months, the first two saved.
    EXPECT_EQ(prior::mi_paid_before(conn_, co, {"2026-04", "2026-05", "2026-06"}),
              std::make_pair(605.35, 2));
    // An entered zero counts as entered.
    EXPECT_EQ(prior::mi_paid_before(conn_, co, {"2026-02"}), std::make_pair(0.0, 1));
}

TEST_F(Quarters, AMichiganSaveRefusesAmountsItCannotKeepAndSavesNothing) {
    prior::save_mi_paid(conn_, co, {{"2026-01", 50.00}});
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double amount;
        std::string sentence;
    };
    const std::string label = "Michigan withholding paid before Tallyworth, 2026-02";
    for (const auto& c :
         std::vector<Case>{{-0.01, label + " can't be negative"},
                           {std::nan(""), label + " must be a dollar amount like 1234.56"},
                           {inf, label + " must be a dollar amount like 1234.56"},
                           {1'000'000'000.00, label + " can't be more than $999,999,999.99"}}) {
        SCOPED_TRACE(c.sentence);
        try {
            prior::save_mi_paid(conn_, co, {{"2026-01", std::nullopt}, {"2026-02", c.amount}});
            ADD_FAILURE() << "saved";
        } catch (const tw::UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.sentence);
        }
        // The earlier entry of the same save is not made either.
        EXPECT_EQ(prior::mi_paid_saved(conn_, co),
                  (std::map<std::string, double>{{"2026-01", 50}}));
    }
    EXPECT_THROW(prior::save_mi_paid(conn_, co, {{"2026-01", std::nullopt}, {"2026", 1.0}}),
                 std::invalid_argument);
    EXPECT_THROW(prior::save_mi_paid(conn_, co, {{"2026-13", 1.0}}), std::invalid_argument);
    EXPECT_EQ(prior::mi_paid_saved(conn_, co).size(), 1u);
}

TEST_F(Quarters, MichiganPeriodsWithPayBeforeTheProgramAreMissingUntilAnOverlappingKeyIsSaved) {
    // Pay before the program in January and May 2026 (through dates); old-program checks in
    // August 2026 only.
    pay_before(ann, 2026, 1, "2026-01-20", 900);
    pay_before(ann, 2026, 2, "2026-05-20", 900);
    old_payroll("2026-08-14", 120.00);
    const std::vector<std::string> keys = {"2026-05", "2026-03", "2026-01", "2026-08",
                                           "2026-Q2", "2026-Q4", "2026-Q3", "2026-Q1"};
    // Kept in the order given; March and the fourth quarter hold no pay before the program.
    EXPECT_EQ(prior::mi_paid_missing(conn_, company_row(), keys),
              (std::vector<std::string>{"2026-05", "2026-01", "2026-08", "2026-Q2", "2026-Q3",
                                        "2026-Q1"}));
    // The first quarter's key covers January; May's key covers the second quarter; an entered
    // zero for August covers August and the third quarter.
    prior::save_mi_paid(conn_, co, {{"2026-Q1", 61.00}, {"2026-05", 45.00}, {"2026-08", 0.0}});
    EXPECT_EQ(prior::mi_paid_missing(conn_, company_row(), keys), std::vector<std::string>{});
    // A month is not covered by another month of its quarter.
    EXPECT_EQ(prior::mi_paid_missing(conn_, company_row(), {"2026-04"}),
              std::vector<std::string>{});
    pay_before(bo, 2026, 2, "2026-04-30", 500);
    EXPECT_EQ(prior::mi_paid_missing(conn_, company_row(), {"2026-04", "2026-Q2"}),
              std::vector<std::string>{"2026-04"});
}

// ---- The check page's Form 941 lines ----

TEST_F(Quarters, TheCheckPagesForm941LinesAreFiguredFromTheWagesAndRoundedByQuarter) {
    // Social security and Medicare wages of 1,234.56, federal tax 100.00.
    pay_before(ann, 2026, 1, "2026-03-31", 1234.56, {{"fit", 100.00}, {"fit_wages", 1234.56}});
    const auto one = prior::reconcile(conn_, company_row(), 2026, day("2026-06-30"));
    ASSERT_EQ(one.quarters.size(), 1u);
    EXPECT_DOUBLE_EQ(one.quarters[0].l5a_wages, 1234.56);
    EXPECT_DOUBLE_EQ(one.quarters[0].l5a, 153.09); // 153.08544
    EXPECT_DOUBLE_EQ(one.quarters[0].l5c_wages, 1234.56);
    EXPECT_DOUBLE_EQ(one.quarters[0].l5c, 35.80); // 35.80224
    EXPECT_DOUBLE_EQ(one.quarters[0].l6, 288.89); // 100.00 + 153.09 + 35.80

    clear();
    // Four quarters of social security wages of 1,000.05: 124.0062 rounds to 124.01 in each,
    // and the year is the sum of the rounded quarters, not 12.4% of 4,000.20 (496.02).
    for (int q = 1; q <= 4; ++q)
        pay_before(ann, 2026, q, dates::iso(dates::quarter_bounds(2026, q).second), 1000.05);
    const auto four = prior::reconcile(conn_, company_row(), 2026, day("2026-12-31"));
    ASSERT_EQ(four.quarters.size(), 4u);
    for (const auto& q : four.quarters)
        EXPECT_DOUBLE_EQ(q.l5a, 124.01) << "quarter " << q.q;
    EXPECT_DOUBLE_EQ(four.qtot.at("l5a"), 496.04);
    EXPECT_DOUBLE_EQ(four.qtot.at("l5a_wages"), 4000.20);
}

} // namespace
