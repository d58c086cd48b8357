// The stub records of a payroll read from the database: the year to date through the check
// (other finished payrolls of the year up to the pay date, pay before this program, the line),
// the year's deductions by name, the salaried non-exempt parts, the masked numbers and the
// line's latest issued check; and a payroll of 500 people gathered at once.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <tuple>
#include <vector>

#include "core/money.hpp"
#include "output/payroll/documents.hpp"
#include "output/payroll/stub_data.hpp"
#include "support/pdf_text.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

class StubData : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0;
    std::int64_t add(const std::string& sql, const db::Params& p) {
        conn_.execute(sql, p);
        return conn_.last_insert_rowid();
    }
    std::int64_t run(const std::string& pay_date, const std::string& status) {
        return add("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                   "status) VALUES (?, ?, ?, ?, ?)",
                   {company_, pay_date, pay_date, pay_date, status});
    }
    std::int64_t person(const std::string& first, const std::string& last,
                        const std::string& last4 = "") {
        return add("INSERT INTO employees (company_id, first_name, last_name, ssn, ssn_last4, "
                   "pay_type, filing_status, step2, mi_exemptions, employee_number) VALUES (?, ?, "
                   "?, ?, ?, 'salary_nonexempt', 'married_jointly', 1, 3, '1001')",
                   {company_, first, last, last4.empty() ? "" : "123-45-" + last4, last4});
    }
    std::int64_t line(std::int64_t run_id, std::int64_t employee, double gross, double fit,
                      const std::string& detail = "{}") {
        return add("INSERT INTO pay_lines (run_id, employee_id, gross, fit, reg_pay, net, "
                   "check_amount, detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {run_id, employee, gross, fit, gross, gross - fit, gross - fit, detail});
    }
    std::int64_t check(std::int64_t run_id, std::int64_t line_id, std::int64_t number,
                       const std::string& status) {
        return add("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
                   "amount, payee, issue_date, status) VALUES (?, ?, ?, 0, ?, 1, 'Ann', "
                   "'2026-03-13', ?)",
                   {company_, run_id, line_id, number, status});
    }
    db::Row company() { return *conn_.query_one("SELECT * FROM companies WHERE id=?", {company_}); }
    db::Row run_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {id});
    }
    void SetUp() override {
        EncryptedDb::SetUp();
        company_ = add("INSERT INTO companies (name, address, city, state, zip) VALUES ('Maple "
                       "Street Bakery', '120 Maple Street', 'Lansing', 'MI', '48933')",
                       {});
    }
};

std::string deductions(const std::string& list, const std::string& sn) {
    return R"j({"pay_type": "salary_nonexempt", "deductions": [)j" + list +
           R"j(], "salary_nonexempt": )j" + sn + "}";
}

// Ann's stub of March 13, 2026, worked by hand:
// - gross: January 15 (1,000.10) + February 15 (1,100.20) + pay before the program (250.00)
//   + this line (1,200.30) = 3,550.60; the void payroll's 5,000, last December's 7,000 and
//   April's 3,000 don't count, nor does Bob's 2,000;
// - federal tax: 100.01 + 110.02 + 25.00 + 120.03 = 355.06;
// - 401(k) by name: 50.50 + 55.25 + 60.75 = 166.50 (the void 999 and last year's 777 left out);
//   Dental 12.25 only earlier; Vision 3.10 only now;
// - salaried non-exempt parts: salary 900 x 3 = 2,700.00, extra straight time 60.10 + 10.20 =
//   70.30, overtime premium 40.00 + 20.05 = 60.05.
TEST_F(StubData, TheYearToDateOfOtherFinishedPayrollsPayBeforeAndTheLineInCents) {
    const auto ann = person("Ann", "Baker", "4321");
    const auto bob = person("Bob", "Cole");
    const auto january = run("2026-01-15", "final");
    const auto february = run("2026-02-15", "final");
    const auto voided = run("2026-02-28", "void");
    const auto december = run("2025-12-31", "final");
    const auto april = run("2026-04-15", "final");
    const auto march = run("2026-03-13", "draft");
    line(january, ann, 1000.10, 100.01,
         deductions(R"j({"name": "401(k)", "type": "pretax_401k", "amount": 50.5
},
                       {"name": "Dental", "type": "pretax_125", "amount": 12.25})j",
                    R"j({"salary": 900, "extra_straight": 60.1, "ot_premium": 40})j"));
    line(february, ann, 1100.20, 110.02,
         deductions(R"j({"name": "401(k)", "type": "pretax_401k", "amount": 55.25
    })j",
                    R"j({"salary": 900, "ot_premium": 20.05})j"));
    line(voided, ann, 5000, 500,
         deductions(R"j({"name": "401(k)", "amount": 999
    })j",
                    R"j({"salary": 900})j"));
    line(december, ann, 7000, 700,
         deductions(R"j({"name": "401(k)", "amount": 777
    })j",
                    R"j({"salary": 900})j"));
    line(april, ann, 3000, 300,
         deductions(R"j({"name": "401(k)", "amount": 333
    })j",
                    R"j({"salary": 900})j"));
    line(january, bob, 2000, 200, "not json");
    add("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, gross, "
        "fit) VALUES (?, ?, 2026, 1, '2026-01-31', 250, 25)",
        {company_, ann});
    const auto now = line(march, ann, 1200.30, 120.03,
                          R"j({"pay_type": "salary_nonexempt",
            "deductions": [{"name": "401(k)", "type": "pretax_401k", "amount": 60.75
    },
                           {"name": "Vision", "type": "posttax", "amount": 3.1}],
            "salary_nonexempt": {"salary": 900, "extra_straight": 10.2},
            "deposits": [{"acct_type": "checking", "account": "000123456789",
                          "routing": "072000326", "amount": 500}]
    })j");
    line(march, bob, 800, 80);
    conn_.commit();

    const auto all = services::stub_data(conn_, company(), run_row(march));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].line_id, now) << "by last name: Baker before Cole";
    const auto& s = all[0].stub;
    EXPECT_EQ(s.company.name, "Maple Street Bakery");
    EXPECT_EQ(s.company.zip, "48933");
    EXPECT_EQ(s.employee.first_name, "Ann");
    EXPECT_EQ(s.employee.pay_type, "salary_nonexempt");
    EXPECT_EQ(s.employee.filing_status, "married_jointly");
    EXPECT_TRUE(s.employee.step2);
    EXPECT_EQ(s.employee.mi_exemptions, "3");
    EXPECT_EQ(s.employee.employee_number, "1001");
    EXPECT_EQ(s.pay_date, "2026-03-13");
    EXPECT_DOUBLE_EQ(s.line.gross, 1200.30);
    EXPECT_DOUBLE_EQ(s.ytd.gross, 3550.60);
    EXPECT_DOUBLE_EQ(s.ytd.reg_pay, 3300.60) << "pay before the program stores no regular pay";
    EXPECT_DOUBLE_EQ(s.ytd.fit, 355.06);
    // the earlier pay apart, for its own rows: 250.00 gross, 25.00 withheld, no tips
    EXPECT_DOUBLE_EQ(s.before.gross, 250.00);
    EXPECT_DOUBLE_EQ(s.before.taxes, 25.00);
    EXPECT_DOUBLE_EQ(s.before.tips, 0.00);
    EXPECT_DOUBLE_EQ(s.ytd_deductions.at("401(k)"), 166.50);
    EXPECT_DOUBLE_EQ(s.ytd_deductions.at("Dental"), 12.25);
    EXPECT_DOUBLE_EQ(s.ytd_deductions.at("Vision"), 3.10);
    EXPECT_DOUBLE_EQ(s.sn_ytd.at("salary"), 2700.00);
    EXPECT_DOUBLE_EQ(s.sn_ytd.at("extra_straight"), 70.30);
    EXPECT_DOUBLE_EQ(s.sn_ytd.at("ot_premium"), 60.05);
    // the numbers themselves never reach the stub
    EXPECT_EQ(s.ssn_masked, "XXX-XX-4321");
    const auto& deposit = s.detail["deposits"][0];
    EXPECT_EQ(deposit["account_last4"], "6789");
    EXPECT_EQ(deposit["account"], "");
    EXPECT_FALSE(deposit.contains("routing"));
    EXPECT_EQ(s.detail.dump().find("123456789"), std::string::npos);
    EXPECT_FALSE(s.check_number);

    // Bob's: January's 2,000 (its unreadable detail adds no deductions) and this line's 800
    const auto& b = all[1].stub;
    EXPECT_DOUBLE_EQ(b.ytd.gross, 2800.00);
    EXPECT_DOUBLE_EQ(b.before.gross, 0.00);
    EXPECT_TRUE(b.ytd_deductions.empty());
    EXPECT_EQ(b.ssn_masked, "");

    // the one line asked for
    const auto one = services::stub_data(conn_, company(), run_row(march), now);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].stub.ytd.gross, 3550.60);
}

// A stub's year to date is the checks before it: those of earlier pay dates and, of its own pay
// date, those finished before it, a correction standing in the place of the check it corrects.
// However late and through whichever path it is drawn (the stubs PDF, one line's stub as the
// e-mail and My pay draw it, the checks PDF's stubs), it says the same, and a voided check's stub
// says what it said. Ann is paid 1,000.00 on 12/04 with 125.00 of child support; 40 h x 27.00 =
// 1,080.00 on 12/18 with 125.00 of support; then a 500.00 bonus the same 12/18; then the 12/18
// regular check voided and corrected, the correction the same 1,080.00 and 125.00.
TEST_F(StubData, AStubsYearToDateIsTheChecksBeforeItWheneverAndWhereverDrawn) {
    const auto ann = person("Ann", "Baker", "4321");
    const std::string support = R"j({"deductions": [{"name": "Child support", "type": "garnish",
        "amount": 125}]})j";
    const auto paid = [&](const std::string& pay_date, const std::string& type,
                          const std::string& finished, std::int64_t replaces = 0) {
        return add("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                   "status, run_type, finalized_at, replaces_run_id) VALUES (?, ?, ?, ?, 'final', "
                   "?, ?, ?)",
                   {company_, pay_date, pay_date, pay_date, type, finished,
                    replaces ? db::Value(replaces) : db::Value()});
    };
    const auto early = paid("2026-12-04", "regular", "2026-12-03 10:00:00");
    line(early, ann, 1000.00, 0, support);
    const auto regular = paid("2026-12-18", "regular", "2026-12-17 09:00:00");
    const auto regular_line = line(regular, ann, 1080.00, 0, support);
    check(regular, regular_line, 5001, "issued");

    struct Expected {
        std::int64_t run;
        double gross, support; // year to date
    };
    const auto expect = [&](const char* stage, const std::vector<Expected>& stubs) {
        for (const auto& e : stubs) {
            const std::string what = std::string(stage) + ", payroll " + std::to_string(e.run);
            const auto all = services::stub_data(conn_, company(), run_row(e.run));
            ASSERT_EQ(all.size(), 1u) << what;
            EXPECT_DOUBLE_EQ(all[0].stub.ytd.gross, e.gross) << what;
            EXPECT_DOUBLE_EQ(all[0].stub.ytd_deductions.at("Child support"), e.support) << what;
            // one line's stub, as the e-mail and My pay ask for it
            const auto one = services::stub_data(conn_, company(), run_row(e.run), all[0].line_id);
            ASSERT_EQ(one.size(), 1u) << what;
            EXPECT_DOUBLE_EQ(one[0].stub.ytd.gross, e.gross) << what;
            // the stubs PDF and the checks PDF print it
            const std::string shown = money::grouped(e.gross);
            EXPECT_NE(
                testing::drawn_text(services::run_stubs_pdf(conn_, company(), e.run, all[0].line_id,
                                                            pdf::DateStyle::us))
                    .find(shown),
                std::string::npos)
                << what;
            if (all[0].stub.check_number) {
                EXPECT_NE(
                    testing::drawn_text(services::run_checks_pdf(conn_, company(), e.run, false,
                                                                 std::nullopt, pdf::DateStyle::us))
                        .find(shown),
                    std::string::npos)
                    << what;
            }
        }
    };
    // 1,000.00 + 1,080.00 = 2,080.00; support 125.00 + 125.00 = 250.00
    expect("finished", {{early, 1000.00, 125.00}, {regular, 2080.00, 250.00}});

    // the bonus finished after the regular check: its stub 2,080.00 + 500.00 = 2,580.00, the
    // regular stub printed again still 2,080.00
    const auto bonus = paid("2026-12-18", "bonus", "2026-12-17 15:00:00");
    const auto bonus_line = line(bonus, ann, 500.00, 0, R"({"deductions": []})");
    check(bonus, bonus_line, 5002, "issued");
    expect("after the bonus", {{regular, 2080.00, 250.00}, {bonus, 2580.00, 250.00}});

    // Void & correct: the voided stub still says 2,080.00 and 250.00; the correction takes the
    // regular check's place, before the bonus: 2,080.00, and the bonus's stub still 2,580.00
    conn_.execute("UPDATE payroll_runs SET status = 'void', voided_at = '2026-12-18 08:00:00' "
                  "WHERE id = ?",
                  {regular});
    conn_.execute("UPDATE checks SET status = 'void' WHERE run_id = ?", {regular});
    const auto corrected = add("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                               "pay_date, status, replaces_run_id) VALUES (?, '2026-12-18', "
                               "'2026-12-18', '2026-12-18', 'draft', ?)",
                               {company_, regular});
    const auto corrected_line = line(corrected, ann, 1080.00, 0, support);
    expect("the correction a draft", {{regular, 2080.00, 250.00}, {corrected, 2080.00, 250.00}});
    conn_.execute("UPDATE payroll_runs SET status = 'final', finalized_at = '2026-12-18 09:00:00' "
                  "WHERE id = ?",
                  {corrected});
    check(corrected, corrected_line, 5003, "issued");
    expect("after Void & correct",
           {{regular, 2080.00, 250.00}, {corrected, 2080.00, 250.00}, {bonus, 2580.00, 250.00}});

    // a payroll of the same pay date not finished yet comes after them all: 2,580.00 + its own
    // 300.00 = 2,880.00, support 250.00 + 125.00 = 375.00
    const auto draft = run("2026-12-18", "draft");
    line(draft, ann, 300.00, 0, support);
    conn_.commit();
    expect("a draft", {{draft, 2880.00, 375.00},
                       {regular, 2080.00, 250.00},
                       {corrected, 2080.00, 250.00},
                       {bonus, 2580.00, 250.00}});
}

// The latest issued check of the line by its row id: a check voided and reprinted gives the
// reprint's number, and a void row after it (a higher id, a higher number) is passed over.
TEST_F(StubData, TheCheckNumberIsTheLinesLatestIssuedCheck) {
    const auto ann = person("Ann", "Baker");
    const auto march = run("2026-03-13", "final");
    const auto now = line(march, ann, 1000, 100);
    check(march, now, 1500, "void");
    check(march, now, 1502, "issued");
    check(march, now, 1503, "void");
    conn_.commit();
    const auto all = services::stub_data(conn_, company(), run_row(march));
    ASSERT_EQ(all.size(), 1u);
    ASSERT_TRUE(all[0].stub.check_number);
    EXPECT_EQ(*all[0].stub.check_number, 1502);
}

// A salaried head of household's December 31 stub after pay before the program that took
// 1,920.00 to the 401(k), 1,200.00 to health (Section 125) and 1,600.00 to the Roth 401(k); this
// program's checks took 1,200.00 + 120.00, 750.00 + 75.00 and 1,000.00 + 100.00. By hand the
// year's rows are the W-2's: 401(k) 1,320.00 + 1,920.00 = 3,240.00 (box 12 D), health 825.00 +
// 1,200.00 = 2,025.00 (box 14), Roth 1,100.00 + 1,600.00 = 2,700.00 (box 12 AA); the stub had
// 1,320.00, 825.00 and 1,100.00. Bob's 300.00 earlier HSA, with no HSA on his check, is a row
// of its own.
TEST_F(StubData, DeductionsBeforeTheProgramCountInTheYearsRows) {
    const auto dee = person("Dee", "Adams");
    const auto bob = person("Bob", "Cole");
    const auto earlier = run("2026-12-15", "final");
    const auto december = run("2026-12-31", "draft");
    const auto three = [](double k, double health, double roth) {
        return R"j({"deductions": [{"name": "401(k)", "type": "pretax_401k", "amount": )j" +
               std::to_string(k) + R"j(}, {"name": "Health", "type": "pretax_125", "amount": )j" +
               std::to_string(health) + R"j(}, {"name": "Roth", "type": "roth_401k", "amount": )j" +
               std::to_string(roth) + "}]}";
    };
    line(earlier, dee, 5000, 500, three(1200, 750, 1000));
    const auto now = line(december, dee, 5000, 500, three(120, 75, 100));
    line(december, bob, 2000, 200);
    add("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, gross, "
        "fit, ded_401k, ded_125, ded_roth401k) VALUES (?, ?, 2026, 2, '2026-06-30', 40000, "
        "6884.96, 1920, 1200, 1600)",
        {company_, dee});
    add("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, gross, "
        "ded_hsa) VALUES (?, ?, 2026, 2, '2026-06-30', 9000, 300)",
        {company_, bob});
    conn_.commit();

    const auto all = services::stub_data(conn_, company(), run_row(december));
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[0].line_id, now);
    const auto& s = all[0].stub;
    EXPECT_DOUBLE_EQ(s.ytd_deductions.at("401(k)"), 3240.00);
    EXPECT_DOUBLE_EQ(s.ytd_deductions.at("Health"), 2025.00);
    EXPECT_DOUBLE_EQ(s.ytd_deductions.at("Roth"), 2700.00);
    // 1,920.00 + 1,200.00 + 1,600.00
    EXPECT_DOUBLE_EQ(s.before.deductions, 4720.00);
    EXPECT_TRUE(s.before.deduction_rows.empty());

    const auto& b = all[1].stub;
    EXPECT_DOUBLE_EQ(b.before.deductions, 300.00);
    EXPECT_EQ(b.before.deduction_rows,
              (std::vector<std::pair<std::string, double>>{
                  {"HSA pre-tax (cafeteria plan) before Tallyworth", 300.00}}));
}

TEST(StubSsn, MaskedAsXxxXxAndTheLastFourDigits) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"123456789", "XXX-XX-6789"},
        {"123-45-6789", "XXX-XX-6789"},
        {"6789", "XXX-XX-6789"},
        {"12-3", ""},
        {"", ""},
        {"abc", ""},
    };
    for (const auto& [ssn, masked] : cases)
        EXPECT_EQ(services::masked_ssn(ssn), masked) << ssn;
}

// An earlier detail that isn't whole JSON counts as empty, even where its start reads like
// deductions; readable ones around it still count, whatever their order in the table.
TEST_F(StubData, AnUnreadableEarlierDetailAddsNothing) {
    const auto ann = person("Ann", "Able", "4321");
    const auto feb = run("2026-02-13", "final");
    const auto jan = run("2026-01-16", "final"); // stored later, dated earlier
    const auto march = run("2026-03-13", "final");
    // whole up to its last brace, which is missing
    std::string cut = deductions(R"j({"name": "Dental", "amount": 5.00})j", "{}");
    cut.pop_back();
    line(feb, ann, 1000, 100, cut);
    line(jan, ann, 1000, 100,
         deductions(R"j({"name": "Dental", "amount": 1.10}, {"name": "Gym", "amount": 2.20})j",
                    R"j({"salary": "900.00"})j"));
    const auto now =
        line(march, ann, 1000, 100, deductions(R"j({"name": "Dental", "amount": 1.15})j", "{}"));
    conn_.commit();
    const auto all = services::stub_data(conn_, company(), run_row(march), now);
    ASSERT_EQ(all.size(), 1u);
    const auto& s = all[0].stub;
    EXPECT_DOUBLE_EQ(s.ytd.gross, 3000.00) << "the unreadable line's figures still count";
    EXPECT_EQ(s.ytd_deductions, (std::map<std::string, double>{{"Dental", 2.25}, {"Gym", 2.20}}));
    EXPECT_DOUBLE_EQ(s.sn_ytd.at("salary"), 900.00) << "a part written as text reads as its number";
}

// The reminders of handwritten checks: one per finished payroll with check-paid lines that have
// no issued check, by pay date then payroll; none unless the company writes its checks by hand.
TEST_F(StubData, HandwrittenRemindersOnePerPayrollByPayDate) {
    const auto ann = person("Ann", "Able"), bob = person("Bob", "Baker"), cy = person("Cy", "Cole");
    const auto march = run("2026-03-13", "final");
    const auto feb = run("2026-02-13", "final");
    const auto draft = run("2026-01-09", "draft");
    const auto old = run("2026-01-02", "final");
    conn_.execute("UPDATE payroll_runs SET run_type='imported' WHERE id=?", {old});
    for (auto e : {ann, bob, cy}) {
        line(march, e, 1000, 100);
        line(draft, e, 1000, 100);
        line(old, e, 1000, 100);
    }
    const auto paid = line(feb, ann, 1000, 100);
    check(feb, paid, 1001, "issued");
    const auto voided = line(feb, bob, 1000, 100);
    check(feb, voided, 1002, "void");
    // paid wholly by direct deposit: no check to write
    const auto deposit_only = line(feb, cy, 1000, 100);
    conn_.execute("UPDATE pay_lines SET check_amount=0, dd_amount=900 WHERE id=?", {deposit_only});
    conn_.commit();

    auto reminders = [&] {
        std::vector<std::tuple<std::int64_t, std::string, int>> out;
        for (const auto& r : services::handwritten_reminders(conn_, company()))
            out.emplace_back(r.run_id, r.pay_date, r.count);
        return out;
    };
    EXPECT_TRUE(reminders().empty()) << "checks are off";
    conn_.execute("UPDATE companies SET feature_checks=1 WHERE id=?", {company_});
    conn_.commit();
    EXPECT_TRUE(reminders().empty()) << "printed checks";
    conn_.execute("UPDATE companies SET check_method='handwritten' WHERE id=?", {company_});
    conn_.commit();
    EXPECT_EQ(reminders(), (std::vector<std::tuple<std::int64_t, std::string, int>>{
                               {feb, "2026-02-13", 1}, {march, "2026-03-13", 3}}));
    EXPECT_TRUE(services::handwritten_reminders(conn_, db::Row()).empty());
}

// 500 people, each with a finished payroll every two weeks since January, gathered at once.
TEST_F(StubData, AWholePayrollOfFiveHundredIsGatheredInWellUnderASecond) {
    std::vector<std::int64_t> earlier;
    for (int week = 0; week < 10; ++week)
        earlier.push_back(run("2026-" + std::string(week < 5 ? "01-" : "02-") +
                                  std::to_string(10 + (week % 5) * 3),
                              "final"));
    const auto march = run("2026-03-13", "draft");
    const std::string detail = R"j({"deductions": [{"name": "401(k)", "type" : "pretax_401k",
                          "amount" : 40
    },
                           {"name": "Dental", "type": "pretax_125", "amount": 12.5}]
    })j";
    for (int i = 0; i < 500; ++i) {
        const auto e = person("Person", "Number " + std::to_string(1000 + i));
        for (auto r : earlier)
            line(r, e, 1000, 100, detail);
        line(march, e, 1000, 100, detail);
    }
    conn_.commit();
    const auto start = std::chrono::steady_clock::now();
    const auto all = services::stub_data(conn_, company(), run_row(march));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ time     ] 500 stubs gathered in " << seconds << " s\n";
    RecordProperty("seconds", std::to_string(seconds));
    ASSERT_EQ(all.size(), 500u);
    EXPECT_DOUBLE_EQ(all[0].stub.ytd.gross, 11000.00);
    EXPECT_DOUBLE_EQ(all[0].stub.ytd_deductions.at("401(k)"), 440.00);
    EXPECT_DOUBLE_EQ(all[499].stub.ytd_deductions.at("Dental"), 137.50);
    // about half a second in the sanitizers' debug build on a quiet machine, three with every
    // core compiling; gathered person by person it would take 500 times one stub's time (below),
    // well over a minute, so the bound catches that and never a busy machine (the program's own
    // build is many times faster)
    EXPECT_LT(seconds, 20.0);

    // one stub (the e-mail asks for one person at a time) sums that one person's year only
    const auto one_start = std::chrono::steady_clock::now();
    const auto one = services::stub_data(conn_, company(), run_row(march), all[250].line_id);
    const double one_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - one_start).count();
    std::cout << "[ time     ] one stub of them gathered in " << one_seconds << " s\n";
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].stub.ytd.gross, 11000.00);
    EXPECT_LT(one_seconds, seconds / 5.0);
}

} // namespace
} // namespace tw
