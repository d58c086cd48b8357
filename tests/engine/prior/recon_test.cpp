// The check of a year's earlier pay: the fingerprint's text and digest, the check's Form 941
// figures, the company's day at a year's end, and a confirmation that keeps only the figures the
// person saw.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/digest.hpp"
#include "core/errors.hpp"
#include "engine/prior/recon.hpp"
#include "finished_runs_fixture.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"

namespace prior = tw::prior;
namespace dates = tw::dates;
using namespace finished_runs;

namespace {

using Amounts = std::map<std::string, double>;

class Recon : public FinishedRunsDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company();
    }
    tw::db::Row company_row() {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co});
    }
    // An employee with the id asked for; no hire date when `hired` is empty.
    void person(std::int64_t id, const std::string& first, const std::string& hired) {
        exec("INSERT INTO employees (id, company_id, first_name, last_name, hire_date) VALUES (?, "
             "?, ?, 'Lee', NULLIF(?, ''))",
             {id, co, first, hired});
    }
    // A row of pay before the program as stored, with only the amounts named.
    void earlier(std::int64_t emp, int year, int quarter, int month, const Amounts& amounts) {
        std::string cols = "company_id, employee_id, year, quarter, month, through_date";
        std::string marks = "?, ?, ?, ?, ?, ?";
        Params p{co,
                 emp,
                 std::int64_t{year},
                 std::int64_t{quarter},
                 std::int64_t{month},
                 fmt::format("{}-{:02d}-10", year, month ? month : 3 * quarter)};
        for (const auto& [field, value] : amounts) {
            cols += ", " + field;
            marks += ", ?";
            p.emplace_back(value);
        }
        exec("INSERT INTO prior_wages (" + cols + ") VALUES (" + marks + ")", p);
    }
    // A check of the old program kept as a finished past payroll.
    void old_check(std::int64_t emp, const std::string& pay_date, double gross) {
        const auto r = run(co, pay_date, pay_date, pay_date, "final", "imported");
        exec("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, ?)",
             {r, emp, gross});
    }
    std::int64_t confirmations() {
        return number("SELECT COUNT(*) FROM change_log WHERE field='earlier_pay_checked'");
    }
};

const dates::Date JUNE = dates::parse_date("2026-06-01");

// 21 amounts of 0.0 after the gross: the other typed boxes of a row with only a gross.
std::string zeros(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += ", 0.0";
    return out;
}

// The texts are Python's repr of the list of rows; the digests were figured from them with
// python3's hashlib, outside this program.
TEST_F(Recon, TheFingerprintIsTheDigestOfTheRowsAndWhoLooksMissingWrittenAsPythonWould) {
    struct Row {
        std::int64_t emp;
        int quarter, month;
        Amounts amounts;
    };
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::vector<std::pair<std::string, double>> old_checks; // (pay date, gross) of employee 7
        bool four_hired, nine_hired;                            // else no hire date: not missing
        std::string text;
        std::string fingerprint;
    };
    const std::vector<Case> cases = {
        {"two rows and two missing",
         {{7, 1, 0, {{"gross", 1250}}}, {7, 2, 0, {{"gross", 980}}}},
         {},
         true,
         true,
         "[(7, 1, 0, 1250.0" + zeros(21) + "), (7, 2, 0, 980.0" + zeros(21) +
             "), ('missing', (4, 9))]",
         "2:72951b9e64600350c89c"},
        {"one missing keeps the comma of a one-item tuple",
         {{7, 1, 0, {{"gross", 1250}}}},
         {},
         true,
         false,
         "[(7, 1, 0, 1250.0" + zeros(21) + "), ('missing', (4,))]",
         "1:50dcf9fb5dc6a5a77a7b"},
        {"no rows and nobody missing", {}, {}, false, false, "[]", "0:4f53cda18c2baa0c0354"},
        {"large amounts keep their digits and a fraction",
         {{7,
           3,
           8,
           {{"gross", 12000000},
            {"fit_wages", 1000000},
            {"ss_wages", 200000},
            {"med_wages", 100000}}}},
         {},
         false,
         false,
         "[(7, 3, 8, 12000000.0" + zeros(8) + ", 1000000.0, 0.0, 200000.0, 0.0, 100000.0" +
             zeros(8) + ")]",
         "1:f34a081a64368ee096d5"},
        {"amounts rounded to cents by the database, an old check among the rows",
         {{7, 2, 0, {{"gross", 76.514999}, {"medicare", 18.125001}, {"fit", 0.004}}}},
         {{"2026-02-13", 800}},
         false,
         false,
         "[(7, 1, 2, 800.0" + zeros(21) + "), (7, 2, 0, 76.51" + zeros(13) + ", 18.13" + zeros(7) +
             ")]",
         "2:b5e4233ffa0a40d8c755"},
        // Tips came after these fingerprints: a row with some writes them after the other
        // amounts, and one without reads as it always has (the first case's text).
        {"tips follow the other amounts",
         {{7, 1, 0, {{"gross", 1250}, {"ss_tips", 400}, {"tips_cash", 450}}}},
         {},
         false,
         false,
         "[(7, 1, 0, 1250.0" + zeros(21) + ", 400.0, 450.0)]",
         "1:" + tw::digest::sha256_hex("[(7, 1, 0, 1250.0" + zeros(21) + ", 400.0, 450.0)]")
                    .substr(0, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM prior_wages");
        exec("DELETE FROM pay_lines");
        exec("DELETE FROM payroll_runs");
        exec("DELETE FROM employees");
        person(4, "Dee", c.four_hired ? "2020-01-06" : "");
        person(7, "Gus", "2020-01-06");
        person(9, "Ivy", c.nine_hired ? "2020-01-06" : "");
        for (const auto& r : c.rows)
            earlier(r.emp, 2026, r.quarter, r.month, r.amounts);
        for (const auto& [pay_date, gross] : c.old_checks)
            old_check(7, pay_date, gross);
        // The pasted digest is that of the text, and the text that of the rows.
        ASSERT_EQ(tw::digest::sha256_hex(c.text).substr(0, 20), c.fingerprint.substr(2));
        EXPECT_EQ(prior::recon_fingerprint(conn_, co, 2026, JUNE), c.fingerprint);
    }
}

TEST_F(Recon, AConfirmationHoldsUntilACentChangesAndAgainWhenItComesBack) {
    person(7, "Gus", "2020-01-06");
    earlier(7, 2026, 1, 0, {{"gross", 1250}, {"ss", 77.5}});
    prior::confirm_recon(conn_, company_row(), 2026, JUNE,
                         prior::recon_fingerprint(conn_, co, 2026, JUNE));
    EXPECT_TRUE(prior::recon_confirmed(conn_, co, 2026, JUNE));
    struct Step {
        double gross;
        bool confirmed;
    };
    for (const Step s : {Step{1250.004, true}, Step{1250.01, false}, Step{1250.0, true}}) {
        exec("UPDATE prior_wages SET gross=?", {s.gross});
        EXPECT_EQ(prior::recon_confirmed(conn_, co, 2026, JUNE), s.confirmed) << s.gross;
        EXPECT_EQ(prior::recon_status(conn_, co, 2026, JUNE)->changed, !s.confirmed) << s.gross;
    }
    // Someone who now looks missing changes the figures too.
    person(9, "Ivy", "2021-03-01");
    EXPECT_TRUE(prior::recon_status(conn_, co, 2026, JUNE)->changed);
}

TEST_F(Recon, TheConfirmationIsStoredAsItsJsonWithOneHistoryRowEachTime) {
    person(7, "Gus", "2020-01-06");
    earlier(7, 2026, 1, 0, {{"gross", 1250}});
    const std::string fp = prior::recon_fingerprint(conn_, co, 2026, JUNE);
    prior::confirm_recon(conn_, company_row(), 2026, JUNE, fp);
    prior::confirm_recon(conn_, company_row(), 2026, JUNE, fp);
    const auto stored = nlohmann::ordered_json::parse(
        text("SELECT value FROM app_settings WHERE key=?", {prior::recon_key(co, 2026)}));
    EXPECT_EQ(stored["fp"], fp);
    EXPECT_EQ(stored["who"], "program"); // outside a request
    EXPECT_EQ(stored["at"].get<std::string>().size(), 16u);
    EXPECT_EQ(confirmations(), 2);
    EXPECT_EQ(text("SELECT new_value FROM change_log WHERE field='earlier_pay_checked' LIMIT 1"),
              "2026: 1 employee, gross $1,250.00");
    EXPECT_EQ(text("SELECT note FROM change_log WHERE field='earlier_pay_checked' LIMIT 1"),
              "Pay before Tallyworth for 2026 confirmed: these figures match the old payroll "
              "system");
}

TEST_F(Recon, AConfirmationOfOtherFiguresOrOfNoPayRecordsNothing) {
    person(7, "Gus", "2020-01-06");
    const std::string none = prior::recon_fingerprint(conn_, co, 2026, JUNE);
    try {
        prior::confirm_recon(conn_, company_row(), 2026, JUNE, none);
        ADD_FAILURE() << "a year without earlier pay was confirmed";
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "There is no pay before Tallyworth for 2026 to confirm.");
    }
    earlier(7, 2026, 1, 0, {{"gross", 1250}});
    for (const std::string& shown : {none, std::string("1:00000000000000000000"), std::string()}) {
        try {
            prior::confirm_recon(conn_, company_row(), 2026, JUNE, shown);
            ADD_FAILURE() << "figures not shown were confirmed: " << shown;
        } catch (const tw::UserError& e) {
            EXPECT_EQ(e.what(), std::string(prior::FIGURES_CHANGED));
        }
    }
    EXPECT_EQ(text("SELECT COUNT(*) FROM app_settings WHERE key=?", {prior::recon_key(co, 2026)}),
              "0");
    EXPECT_EQ(confirmations(), 0);
}

// The page showed the figures; another window saved a change that had not been committed when
// the confirmation came. The confirmation waits for the write lock and then reads the figures
// again, so it never keeps the ones nobody saw.
TEST_F(Recon, AChangeSavedOnAnotherConnectionWhileConfirmingIsNeverConfirmed) {
    person(7, "Gus", "2020-01-06");
    earlier(7, 2026, 1, 0, {{"gross", 1250}});
    const std::string shown = prior::reconcile(conn_, company_row(), 2026, JUNE).fp;
    const tw::db::Row company = company_row();

    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    std::optional<tw::db::Transaction> tx(std::in_place, other);
    tx->execute("UPDATE prior_wages SET gross = 1250.01");
    auto confirming = std::async(std::launch::async, [&] {
        try {
            prior::confirm_recon(conn_, company, 2026, JUNE, shown);
            return std::string("confirmed");
        } catch (const tw::UserError& e) {
            return std::string(e.what());
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    tx->commit();
    tx.reset();
    EXPECT_EQ(confirming.get(), std::string(prior::FIGURES_CHANGED));
    EXPECT_FALSE(prior::recon_status(conn_, co, 2026, JUNE).has_value());
    EXPECT_EQ(confirmations(), 0);
}

TEST(ReconFingerprint, OnlyACountAColonAndTwentyLowerCaseHexDigitsPass) {
    struct Case {
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"0:4f53cda18c2baa0c0354", true},
        {"123456:0123456789abcdef0123", true},
        {"", false},
        {":4f53cda18c2baa0c0354", false},
        {"0:4F53CDA18C2BAA0C0354", false},
        {"0:4f53cda18c2baa0c035", false},
        {"0:4f53cda18c2baa0c03545", false},
        {"-1:4f53cda18c2baa0c0354", false},
        {"0:4f53cda18c2baa0c035g", false},
        {"0 :4f53cda18c2baa0c0354", false},
        {std::string(4000, '1') + ":4f53cda18c2baa0c0354", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prior::is_fingerprint(c.text), c.ok) << c.text.substr(0, 40);
}

// Form 941 lines as the check figures them: 5a and 5c taxed on the quarter's wages and rounded,
// line 6 adding those rounded taxes; the year adds the rounded quarters.
TEST_F(Recon, TheQuartersFollowForm941AndTheYearAddsTheRoundedQuarters) {
    person(7, "Gus", "2020-01-06");
    person(9, "Ivy", "2020-01-06");
    // 1,234.56 of wages with 100.00 federal tax: 5a 153.08544 -> 153.09, 5c 35.80224 -> 35.80,
    // line 6 100.00 + 153.09 + 35.80 = 288.89.
    earlier(7, 2026, 1, 0,
            {{"gross", 1234.56},
             {"fit_wages", 1234.56},
             {"fit", 100},
             {"ss_wages", 1234.56},
             {"ss", 76.54},
             {"med_wages", 1234.56},
             {"medicare", 17.90},
             {"mi_tax", 52.47}});
    // 1,000.05 of social security wages in each of Q2 to Q4 (and Q1 for Ivy): 124.0062 ->
    // 124.01 a quarter.
    earlier(9, 2026, 1, 0, {{"ss_wages", 1000.05}});
    for (int q = 2; q <= 4; ++q)
        earlier(9, 2026, q, 0, {{"ss_wages", 1000.05}});
    const auto rec = prior::reconcile(conn_, company_row(), 2026, JUNE);
    ASSERT_EQ(rec.quarters.size(), 4u);
    const prior::ReconQuarter& q1 = rec.quarters[0];
    EXPECT_EQ(q1.q, 1);
    EXPECT_DOUBLE_EQ(q1.l2, 1234.56);
    EXPECT_DOUBLE_EQ(q1.l3, 100.00);
    EXPECT_DOUBLE_EQ(q1.l5a_wages, 2234.61);
    EXPECT_DOUBLE_EQ(q1.l5a, 277.09); // 2,234.61 x 12.4% = 277.09164
    EXPECT_DOUBLE_EQ(q1.l5c_wages, 1234.56);
    EXPECT_DOUBLE_EQ(q1.l5c, 35.80);
    EXPECT_DOUBLE_EQ(q1.l5d, 0);
    EXPECT_DOUBLE_EQ(q1.l6, 412.89); // 100.00 + 277.09 + 35.80
    EXPECT_DOUBLE_EQ(q1.mi, 52.47);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(rec.quarters[i].q, i + 1);
        EXPECT_DOUBLE_EQ(rec.quarters[i].l5a, 124.01);
        EXPECT_DOUBLE_EQ(rec.quarters[i].l6, 124.01);
    }
    EXPECT_DOUBLE_EQ(rec.qtot.at("l5a_wages"), 5234.76);
    EXPECT_DOUBLE_EQ(rec.qtot.at("l5a"), 649.12); // 277.09 + 3 x 124.01, not 12.4% of the year
    EXPECT_DOUBLE_EQ(rec.qtot.at("l6"), 784.92);
    EXPECT_DOUBLE_EQ(rec.qtot.at("mi"), 52.47);

    // Ivy's four quarters alone: 124.01 each and 496.04 for the year, not the 496.02 of 12.4%
    // of 4,000.20.
    exec("DELETE FROM prior_wages WHERE employee_id=7");
    const auto ivy = prior::reconcile(conn_, company_row(), 2026, JUNE);
    ASSERT_EQ(ivy.quarters.size(), 4u);
    for (const auto& q : ivy.quarters)
        EXPECT_DOUBLE_EQ(q.l5a, 124.01) << q.q;
    EXPECT_DOUBLE_EQ(ivy.qtot.at("l5a_wages"), 4000.20);
    EXPECT_DOUBLE_EQ(ivy.qtot.at("l5a"), 496.04);
    ASSERT_EQ(ivy.people.size(), 1u);
    EXPECT_EQ(ivy.people[0].quarters, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(ivy.totals.at("ss_wages"), 4000.20);
}

// A tipped server's first quarter: 54,102.30 of social security wages holding 10,150.00 of tips.
// Form 941 has them apart: line 5a 43,952.30 x 12.4% = 5,450.0852 -> 5,450.09, line 5b
// 10,150.00 x 12.4% = 1,258.60; line 6 300.00 + 5,450.09 + 1,258.60 + 54,102.30 x 2.9%
// (1,568.9667 -> 1,568.97) = 8,577.66. The report's columns say the same.
TEST_F(Recon, SocialSecurityTipsAreLineFiveBApartFromTheWagesOfFiveA) {
    person(7, "Gus", "2020-01-06");
    earlier(7, 2026, 1, 0,
            {{"gross", 54102.30},
             {"fit_wages", 54102.30},
             {"fit", 300},
             {"ss_wages", 54102.30},
             {"ss_tips", 10150.00},
             {"ss", 3354.34},
             {"med_wages", 54102.30},
             {"medicare", 784.48}});
    const auto rec = prior::reconcile(conn_, company_row(), 2026, JUNE);
    ASSERT_EQ(rec.quarters.size(), 1u);
    const prior::ReconQuarter& q1 = rec.quarters[0];
    EXPECT_DOUBLE_EQ(q1.l5a_wages, 43952.30);
    EXPECT_DOUBLE_EQ(q1.l5a, 5450.09);
    EXPECT_DOUBLE_EQ(q1.l5b_tips, 10150.00);
    EXPECT_DOUBLE_EQ(q1.l5b, 1258.60);
    EXPECT_DOUBLE_EQ(q1.l5c, 1568.97);
    EXPECT_DOUBLE_EQ(q1.l6, 8577.66);
    EXPECT_DOUBLE_EQ(rec.qtot.at("l5b_tips"), 10150.00);
    EXPECT_DOUBLE_EQ(rec.qtot.at("l5b"), 1258.60);
    const auto report = prior::recon_report(company_row(), rec);
    const auto& quarters = report.at("sections").at(1);
    EXPECT_EQ(quarters.at("columns").at(3), "941 line 5a SS wages");
    EXPECT_EQ(quarters.at("columns").at(5), "941 line 5b SS tips");
    EXPECT_EQ(quarters.at("columns").at(6), "5b tax (12.4%)");
    EXPECT_EQ(quarters.at("columns").at(10), "Line 3 + 5a + 5b + 5c + 5d");
    EXPECT_EQ(quarters.at("rows").at(0).at(3), 43952.30);
    EXPECT_EQ(quarters.at("rows").at(0).at(5), 10150.00);
}

// "Today" is the company's day the caller hands in: on the last day of a year and the first of
// the next the year, the cutoff and the confirmation move as the company's calendar does.
TEST_F(Recon, AtTheTurnOfTheYearTheCheckFollowsTheDayItIsGiven) {
    const auto dec30 = dates::parse_date("2026-12-30");
    const auto dec31 = dates::parse_date("2026-12-31");
    const auto jan1 = dates::parse_date("2027-01-01");
    person(7, "Gus", "2020-01-06");
    earlier(7, 2026, 4, 0, {{"gross", 5000}});
    person(9, "Ivy", "2026-12-30"); // hired on the next-to-last day, no earlier pay

    EXPECT_EQ(prior::missing_cutoff(conn_, co, 2026, dec30), "2026-12-30");
    EXPECT_EQ(prior::missing_cutoff(conn_, co, 2026, dec31), "2026-12-31");
    EXPECT_EQ(prior::missing_cutoff(conn_, co, 2026, jan1), "2026-12-31");
    EXPECT_EQ(prior::missing_cutoff(conn_, co, 2027, jan1), "2027-01-01");
    EXPECT_TRUE(prior::missing_people(conn_, company_row(), 2026, dec30).second.empty());
    EXPECT_EQ(prior::missing_people(conn_, company_row(), 2026, dec31).second.size(), 1u);

    // Confirmed on the next-to-last day; the day after, Ivy looks missing and the check is due
    // again; confirmed then, it still holds on New Year's Day, when the notice looks at 2027.
    prior::confirm_recon(conn_, company_row(), 2026, dec30,
                         prior::recon_fingerprint(conn_, co, 2026, dec30));
    EXPECT_TRUE(prior::recon_confirmed(conn_, co, 2026, dec30));
    EXPECT_FALSE(prior::recon_confirmed(conn_, co, 2026, dec31));
    const auto due = prior::recon_notice(conn_, company_row(), dec31);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->year, 2026);
    EXPECT_TRUE(due->changed);
    prior::confirm_recon(conn_, company_row(), 2026, dec31,
                         prior::recon_fingerprint(conn_, co, 2026, dec31));
    EXPECT_FALSE(prior::recon_notice(conn_, company_row(), dec31));
    EXPECT_TRUE(prior::recon_confirmed(conn_, co, 2026, jan1));
    EXPECT_EQ(prior::recon_default_year(conn_, company_row(), dec31), 2026);
    EXPECT_EQ(prior::recon_default_year(conn_, company_row(), jan1), 2026);
    EXPECT_FALSE(prior::recon_notice(conn_, company_row(), jan1));

    // A company that paid before the program this year opens on the new year and is reminded.
    exec("UPDATE companies SET paid_before_app='yes' WHERE id=?", {co});
    EXPECT_EQ(prior::recon_default_year(conn_, company_row(), jan1), 2027);
    const auto fresh = prior::recon_notice(conn_, company_row(), jan1);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->year, 2027);
    EXPECT_TRUE(fresh->prominent);
    EXPECT_FALSE(fresh->has_rows);
    EXPECT_FALSE(fresh->changed);
}

// A company that switched in May 2026 and paid every payroll since in the program: its 2026
// earlier pay is checked in 2026, and no day of 2027 asks for earlier pay of 2027, which cannot
// exist, nor lists anyone missing it (the March 2026 leaver least of all).
TEST_F(Recon, AYearThatBeganInTheProgramHasNoEarlierPayToCheck) {
    exec("UPDATE companies SET paid_before_app='yes' WHERE id=?", {co});
    person(7, "Gus", "2020-01-06");
    person(8, "Ann", "2021-04-12");
    exec("UPDATE employees SET active=0, term_date='2026-03-13' WHERE id=8");
    earlier(7, 2026, 1, 0, {{"gross", 9000}});
    earlier(7, 2026, 2, 4, {{"gross", 3000}});
    earlier(8, 2026, 1, 0, {{"gross", 2400}});
    for (const char* paid : {"2026-05-15", "2026-09-15", "2026-12-31"})
        line(run(co, paid, paid, paid), 7, 3000.00, 2300.00);

    struct Day {
        const char* today;
        bool notice;      // the reminder is due
        int opens_on;     // the year the check page opens on
        bool asks_people; // the check of missing employees applies to the day's year
    };
    const Day days[] = {
        {"2026-06-01", true, 2026, true},   {"2026-12-31", true, 2026, true},
        {"2027-01-03", false, 2026, false}, {"2027-02-10", false, 2026, false},
        {"2027-12-31", false, 2026, false},
    };
    for (const Day& d : days) {
        SCOPED_TRACE(d.today);
        const auto today = dates::parse_date(d.today);
        const int year = std::stoi(std::string(d.today).substr(0, 4));
        const auto notice = prior::recon_notice(conn_, company_row(), today);
        EXPECT_EQ(notice.has_value(), d.notice);
        if (notice) {
            EXPECT_EQ(notice->year, 2026);
            EXPECT_TRUE(notice->has_rows);
            EXPECT_TRUE(notice->first_done);
        }
        EXPECT_EQ(prior::recon_default_year(conn_, company_row(), today), d.opens_on);
        const auto [applies, missing] = prior::missing_people(conn_, company_row(), year, today);
        EXPECT_EQ(applies, d.asks_people);
        EXPECT_TRUE(missing.empty());
        EXPECT_EQ(prior::year_started_in_program(conn_, co, year), year == 2027);
    }
}

// "Paid before Tallyworth: yes" belongs to the year the company began in the program, however
// early in it the first payroll was paid: a weekly company that answered on 01/12/2026, its first
// own payroll (12/28/2025-01/03/2026) paid 01/09/2026 and the earlier provider's check of
// 01/02/2026 not entered, is reminded all through 2026 until that pay is entered or the answer
// changed, and in no later year. A company whose first payroll was paid in 2025 began there.
TEST_F(Recon, TheAnswerYesAsksForTheYearTheCompanyBeganInTheProgram) {
    person(7, "Gus", "2020-01-06");
    struct Case {
        const char* what;
        const char* answer;
        const char* first_paid; // the first own payroll's pay date ("" for none yet)
        bool entered;           // Gus's earlier pay of 2026 is on file
        const char* today;
        bool notice;  // the Dashboard's reminder
        bool missing; // Gus listed as missing his earlier pay
    };
    const Case cases[] = {
        {"answered, no payroll yet", "yes", "", false, "2026-01-12", true, true},
        {"the first payroll paid 01/09", "yes", "2026-01-09", false, "2026-01-12", true, true},
        {"later in January", "yes", "2026-01-09", false, "2026-01-20", true, true},
        {"in June", "yes", "2026-01-09", false, "2026-06-01", true, true},
        {"on the last day of the year", "yes", "2026-01-09", false, "2026-12-31", true, true},
        {"the next year", "yes", "2026-01-09", false, "2027-01-03", false, false},
        {"a year later still", "yes", "2026-01-09", false, "2027-12-31", false, false},
        {"the earlier pay entered", "yes", "2026-01-09", true, "2026-06-01", true, false},
        {"the answer changed to no", "no", "2026-01-09", false, "2026-06-01", false, false},
        {"the first payroll paid 01/15", "yes", "2026-01-15", false, "2026-03-02", true, true},
        {"began in the program in 2025", "yes", "2025-12-26", false, "2026-06-01", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.today);
        exec("DELETE FROM pay_lines");
        exec("DELETE FROM payroll_runs");
        exec("DELETE FROM prior_wages");
        exec("UPDATE companies SET paid_before_app=? WHERE id=?", {std::string(c.answer), co});
        if (*c.first_paid)
            line(run(co, "2025-12-28", "2026-01-03", c.first_paid), 7, 1000.00, 800.00);
        if (c.entered)
            earlier(7, 2026, 1, 1, {{"gross", 1000}});
        const auto today = dates::parse_date(c.today);
        const int year = std::stoi(std::string(c.today).substr(0, 4));
        const auto notice = prior::recon_notice(conn_, company_row(), today);
        EXPECT_EQ(notice.has_value() && !notice->has_rows, c.notice && !c.entered);
        EXPECT_EQ(notice.has_value(), c.notice);
        if (notice) {
            EXPECT_EQ(notice->year, 2026);
        }
        const auto [applies, missing] = prior::missing_people(conn_, company_row(), year, today);
        EXPECT_EQ(missing.size() == 1, c.missing);
        EXPECT_EQ(prior::answer_asks_for(conn_, company_row(), year, today),
                  std::string(c.answer) == "yes" && c.notice);
    }
}

} // namespace
