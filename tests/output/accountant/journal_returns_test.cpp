// The journal of a month, a quarter or a year against the returns: wages repaid outside payroll
// in their own year are booked on the day repaid, and each quarter that is over brings the
// paychecks' unemployment taxes, rounded check by check, to what the Form 940 and the UIA return
// say is owed. Figures worked by hand below.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "output/accountant/bakery_books.hpp"
#include "output/accountant/journal.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/940.hpp"
#include "output/reports/uia.hpp"

namespace tw::accountant {
namespace {

using testing_books::cents;
using testing_books::Figures;

class JournalReturns : public testing_books::BakeryBooks {
protected:
    // A check of wages alone (no tax withheld): FUTA and UIA wages and their tax as given.
    void wages_only(std::int64_t run, std::int64_t emp, double gross, double futa_wages,
                    double suta_wages) {
        line(run, emp,
             {{"gross", gross},
              {"net", gross},
              {"futa_subject", gross},
              {"futa_wages", futa_wages},
              {"futa", std::round(futa_wages * 0.006 * 100) / 100},
              {"suta_subject", gross},
              {"suta_wages", suta_wages},
              {"suta", std::round(suta_wages * 0.027 * 100) / 100}});
    }
    std::vector<JournalEntry> year_journal(const std::string& today, int year = 2026) {
        const Period p = period("year", year);
        return journal(conn_, company(), final_runs(conn_, cid, p.start, p.end), p, today);
    }
    // Each account's debits less credits over the entries, in cents.
    static std::map<std::string, long long> net(const std::vector<JournalEntry>& entries) {
        std::map<std::string, long long> out;
        for (const auto& e : entries)
            for (const auto& l : e.lines)
                out[l.account] += cents(l.debit) - cents(l.credit);
        return out;
    }
    static const JournalEntry* numbered(const std::vector<JournalEntry>& entries,
                                        const std::string& number) {
        for (const auto& e : entries)
            if (e.number == number)
                return &e;
        return nullptr;
    }
};

// Ann is paid 500.19 on six checks and 5,998.86 on a seventh: her UIA wages reach the 9,000.00
// base on the seventh, her FUTA wages the 7,000.00 base with 3,998.86 of it. Ben, Cara and Dee
// are paid 9,000.00 once each, on the seventh.
//   FUTA per check: 500.19 x 0.006 = 3.00114 -> 3.00 (six times), 3,998.86 x 0.006 = 23.99316 ->
//     23.99, so Ann's checks book 41.99; the others 3 x 42.00: the journal books 167.99.
//     Form 940: 4 x 7,000.00 = 28,000.00 x 0.006 = 168.00, all in the first quarter.
//   UIA per check: 500.19 x 0.027 = 13.50513 -> 13.51 (six times), 5,998.86 x 0.027 =
//     161.96922 -> 161.97: Ann's book 243.03; the others 3 x 243.00: the journal books 972.03.
//     The UIA return: 36,000.00 x 2.7% = 972.00.
// The first quarter's entry, dated 2026-03-31, brings FUTA up 0.01 and UIA down 0.03: UIA
// payable debited 0.03, the employer's taxes credited 0.02, FUTA payable credited 0.01.
TEST_F(JournalReturns, AQuarterOverBringsTheUnemploymentTaxesToTheReturns) {
    const char* days[] = {"2026-01-09", "2026-01-23", "2026-02-06", "2026-02-20",
                          "2026-03-06", "2026-03-20", "2026-03-27"};
    for (int i = 0; i < 6; ++i)
        wages_only(payroll(days[i]), people[0], 500.19, 500.19, 500.19);
    const auto last = payroll(days[6]);
    wages_only(last, people[0], 5998.86, 3998.86, 5998.86);
    for (int i = 1; i < 4; ++i)
        wages_only(last, people[std::size_t(i)], 9000.00, 7000.00, 9000.00);

    // The returns, as they stand.
    const reports::Report f940 = reports::form_940(conn_, company(), 2026);
    EXPECT_EQ(cents(f940.form->at("l12").get<double>()), 16800);
    EXPECT_EQ(cents(f940.form->at("quarters")[0].get<double>()), 16800);
    const reports::Report uia = reports::uia_1028(conn_, company(), 2026, 1, false);
    bool found = false;
    for (const auto& r : uia.sections[0].rows)
        if (std::get<std::string>(r[0]) == "Contributions due") {
            EXPECT_EQ(cents(std::get<double>(r[1])), 97200);
            found = true;
        }
    EXPECT_TRUE(found);

    const auto entries = year_journal("2027-01-01");
    ASSERT_EQ(entries.size(), 8u);
    const JournalEntry* q1 = numbered(entries, "UT-2026-Q1");
    ASSERT_TRUE(q1);
    EXPECT_EQ(q1->date, "2026-03-31");
    EXPECT_EQ(&entries.back(), q1); // after the quarter's last payroll, dated 03-27
    ASSERT_EQ(q1->lines.size(), 3u);
    EXPECT_EQ(q1->lines[0].account, "suta");
    EXPECT_EQ(cents(q1->lines[0].debit), 3);
    EXPECT_EQ(q1->lines[1].account, "er_taxes");
    EXPECT_EQ(cents(q1->lines[1].credit), 2);
    EXPECT_EQ(q1->lines[2].account, "futa");
    EXPECT_EQ(cents(q1->lines[2].credit), 1);

    const auto sums = net(entries);
    EXPECT_EQ(sums.at("futa"), -16800); // paying the 940's 168.00 leaves it at zero
    EXPECT_EQ(sums.at("suta"), -97200); // paying the UIA's 972.00 leaves it at zero
    // Employer's taxes: 168.00 + 972.00 = 1,140.00 on the books.
    EXPECT_EQ(sums.at("er_taxes"), 114000);
}

// Not while the quarter runs (the payrolls of its last days may be still to come), not for one
// payroll chosen alone, and none where the checks' cents already agree with the returns.
TEST_F(JournalReturns, NoQuarterEntryBeforeItEndsForOnePayrollOrWhenTheCentsAgree) {
    const auto run = payroll("2026-03-06");
    wages_only(run, people[0], 500.19, 500.19, 500.19); // 3.00 vs 3.00; 13.51 vs 13.51
    wages_only(run, people[1], 5998.86, 3998.86, 5998.86);
    // FUTA 3.00 + 23.99 = 26.99 vs 4,499.05 x 0.006 = 26.9943 -> 26.99: agrees.
    // UIA 13.51 + 161.97 = 175.48 vs 6,499.05 x 0.027 = 175.47435 -> 175.47: 0.01 over.
    EXPECT_EQ(year_journal("2026-03-31").size(), 1u);
    const auto after = year_journal("2026-04-01");
    ASSERT_EQ(after.size(), 2u);
    ASSERT_EQ(after[1].lines.size(), 2u);
    EXPECT_EQ(after[1].lines[0].account, "suta");
    EXPECT_EQ(cents(after[1].lines[0].debit), 1);
    EXPECT_EQ(after[1].lines[1].account, "er_taxes");
    EXPECT_EQ(cents(after[1].lines[1].credit), 1);
    EXPECT_EQ(
        journal(conn_, company(), final_runs(conn_, cid, std::nullopt, std::nullopt, run)).size(),
        1u);

    conn_.execute("UPDATE pay_lines SET suta = 161.96 WHERE suta = 161.97");
    EXPECT_EQ(year_journal("2027-01-01").size(), 1u);
}

// What the returns say is owed is the exact product rounded once, half up: a check of 355.00
// whose UIA tax is 355.00 x 2.7% = 9.585 -> 9.59 and FUTA 355.00 x 0.006 = 2.13 agrees with the
// quarter (9.584999999999999 in doubles would owe 9.58 and book a cent back).
TEST_F(JournalReturns, AHalfCentOfTheReturnsRoundsUpAsThePaychecksDo) {
    line(payroll("2026-03-06"), people[0],
         {{"gross", 355.00},
          {"net", 355.00},
          {"futa_subject", 355.00},
          {"futa_wages", 355.00},
          {"futa", 2.13},
          {"suta_subject", 355.00},
          {"suta_wages", 355.00},
          {"suta", 9.59}});
    const auto entries = year_journal("2027-01-01");
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_FALSE(numbered(entries, "UT-2026-Q1"));
}

class JournalRepaid : public JournalReturns {
protected:
    std::int64_t op = 0;
    void SetUp() override {
        JournalReturns::SetUp();
        op = overpaid_march_check(); // Ann's 2,000.00 of 2026-03-06, overpaid by 73.00
    }
    std::int64_t repaid(const std::string& day) { return repaid_cash(op, day); }
};

// 73.00 repaid in cash on 2026-03-25, booked that day:
//   social security 73.00 x 6.2% = 4.526 -> 4.53 each share: payable debited 9.06
//   Medicare 73.00 x 1.45% = 1.0585 -> 1.06 each share: payable debited 2.12
//   FUTA 73.00 x 0.006 = 0.438 -> 0.44; UIA 73.00 x 2.7% = 1.971 -> 1.97: payables debited
//   wages credited 73.00; the employer's taxes credited 4.53 + 1.06 + 0.44 + 1.97 = 8.00
//   cash debited 73.00 less the employee's 4.53 + 1.06 given back = 67.41
// The March journal then holds wages of 2,000.00 - 73.00 = 1,927.00 (the W-2's box 1), and
// liabilities of 200.00 + 248.00 + 58.00 - 9.06 - 2.12 = 494.82 (the 941's line 12 of the
// quarter); FUTA 12.00 - 0.44 = 11.56 = 1,927.00 x 0.006 = 11.562 -> 11.56 and UIA 54.00 - 1.97
// = 52.03 = 1,927.00 x 2.7% = 52.029 -> 52.03, so the quarter needs no entry of its own.
TEST_F(JournalRepaid, ARepaymentIsBookedOnTheDayRepaid) {
    const auto cash = repaid("2026-03-25");
    const Period march = period("month", 2026, 3);
    const auto entries = journal(conn_, company(), final_runs(conn_, cid, march.start, march.end),
                                 march, std::string("2027-01-01"));
    ASSERT_EQ(entries.size(), 2u);
    const JournalEntry& e = entries[1];
    EXPECT_EQ(e.number, "RP-" + std::to_string(cash));
    EXPECT_EQ(e.date, "2026-03-25");
    const struct {
        const char* account;
        long long debit, credit;
    } want[] = {{"cash", 6741, 0}, {"ss", 906, 0},     {"medicare", 212, 0}, {"futa", 44, 0},
                {"suta", 197, 0},  {"wages", 0, 7300}, {"er_taxes", 0, 800}};
    ASSERT_EQ(e.lines.size(), std::size(want));
    for (std::size_t i = 0; i < e.lines.size(); ++i) {
        EXPECT_EQ(e.lines[i].account, want[i].account) << i;
        EXPECT_EQ(cents(e.lines[i].debit), want[i].debit) << want[i].account;
        EXPECT_EQ(cents(e.lines[i].credit), want[i].credit) << want[i].account;
    }
    const auto sums = net(entries);
    EXPECT_EQ(sums.at("wages"), 192700);
    EXPECT_EQ(sums.at("fit") + sums.at("ss") + sums.at("medicare"), -49482);
    EXPECT_EQ(sums.at("futa"), -1156);
    EXPECT_EQ(sums.at("suta"), -5203);

    // The first quarter over, it still needs no entry; April's journal holds no repayment.
    EXPECT_EQ(year_journal("2027-01-01").size(), 2u);
    const Period april = period("month", 2026, 4);
    EXPECT_TRUE(journal(conn_, company(), {}, april, std::string("2027-01-01")).empty());
}

// A repayment in the next year lowers no wage of either year: nothing is booked for it.
TEST_F(JournalRepaid, ALaterYearsRepaymentIsNotBooked) {
    repaid("2027-01-08");
    EXPECT_EQ(year_journal("2027-06-01", 2027).size(), 0u);
    EXPECT_EQ(year_journal("2027-06-01").size(), 1u);
}

// Form 940 lines 16a-16d with 73.00 repaid in the second quarter of a check of the first, with
// 2,000.00 of FUTA wages paid in each of the first three quarters:
//   Q1 2,000.00 x 0.006 = 12.00; Q2 (2,000.00 - 73.00) x 0.006 = 11.562 -> 11.56; Q3 12.00
//   line 12 = 5,927.00 x 0.006 = 35.562 -> 35.56, so Q4 = 35.56 - 35.56 = 0.00
TEST_F(JournalRepaid, TheForm940QuarterOfTheRepaymentTakesItOff) {
    wages_only(payroll("2026-04-03"), people[1], 2000, 2000, 2000);
    wages_only(payroll("2026-07-03"), people[1], 2000, 2000, 2000);
    repaid("2026-04-10");
    const reports::Report r = reports::form_940(conn_, company(), 2026);
    const auto& q = r.form->at("quarters");
    EXPECT_EQ(cents(q[0].get<double>()), 1200);
    EXPECT_EQ(cents(q[1].get<double>()), 1156);
    EXPECT_EQ(cents(q[2].get<double>()), 1200);
    EXPECT_EQ(cents(q[3].get<double>()), 0);
    EXPECT_EQ(cents(r.form->at("l12").get<double>()), 3556);
}

// Repaid in a quarter whose own FUTA wages are fewer than the repaid wages: what it can't take
// comes off the quarter before, never leaving a quarter below zero. 73.00 repaid in the second
// quarter, which paid nothing: Q1 (2,000.00 - 73.00) x 0.006 = 11.56, Q2 0.00.
TEST_F(JournalRepaid, AQuarterWithoutWagesPassesTheRepaymentToTheOneBefore) {
    repaid("2026-05-01");
    const auto q = reports::futa_quarters(conn_, {cid}, 2026);
    EXPECT_EQ(cents(q[0]), 1156);
    EXPECT_EQ(cents(q[1]), 0);
}

} // namespace
} // namespace tw::accountant
