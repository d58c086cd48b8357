// The entries no payroll carries (wages repaid outside payroll, a quarter's unemployment tax
// brought to the returns) in the export history: a date-range export remembers those it sent,
// "only what changed" sends each of the others once, and reverses and books again one whose
// amount moved after it went. Figures worked by hand below.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "output/accountant/accounts.hpp"
#include "output/accountant/bakery_books.hpp"
#include "output/accountant/changes.hpp"
#include "output/accountant/exports.hpp"
#include "output/accountant/journal.hpp"

namespace tw::accountant {
namespace {

using testing_books::cents;
using testing_books::Figures;

std::chrono::sys_days day(int y, unsigned m, unsigned d) {
    return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} /
                                 std::chrono::day{d}};
}

// One line as expected: the account's key, its debit and its credit in cents.
struct Want {
    const char* account;
    long long debit, credit;
};

class ChangesOthers : public testing_books::BakeryBooks {
protected:
    std::int64_t op = 0;
    // A check of wages alone: 500.19 gives FUTA 3.00114 -> 3.00 and UIA 13.50513 -> 13.51.
    void wages_only(std::int64_t run, std::int64_t emp, double gross) {
        line(run, emp,
             {{"gross", gross},
              {"net", gross},
              {"futa_subject", gross},
              {"futa_wages", gross},
              {"futa", std::round(gross * 0.006 * 100) / 100},
              {"suta_subject", gross},
              {"suta_wages", gross},
              {"suta", std::round(gross * 0.027 * 100) / 100}});
    }
    // Ann's check of 2026-03-06, overpaid by 73.00, as the books work it.
    void overpaid_check() { op = overpaid_march_check(); }
    std::int64_t repaid(const std::string& day) { return repaid_cash(op, day); }
    // The date-range export of a quarter, as the accountant's page records it.
    std::int64_t export_quarter(int q, const std::string& today) {
        const Period p = period("quarter", 2026, 0, q);
        const auto runs = final_runs(conn_, cid, p.start, p.end);
        const auto last = last_export(conn_, cid);
        return record_export(conn_, cid, "range", "csv", p.label,
                             range_items(conn_, company(), runs, p, today), last ? last->id : 0,
                             p.start, p.end);
    }
    std::int64_t export_changes(const Changes& ch) {
        return record_export(conn_, cid, "changes", "csv", "changes", ch.items, ch.last->id);
    }
    // The entry's lines against the wanted ones, account keys turned into the company's names.
    void expect_lines(const JournalEntry& e, const std::vector<Want>& want) {
        const Names names = accounts(company());
        ASSERT_EQ(e.lines.size(), want.size()) << e.number;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(e.lines[i].account, names.at(want[i].account)) << e.number << " " << i;
            EXPECT_EQ(cents(e.lines[i].debit), want[i].debit) << e.number << " " << i;
            EXPECT_EQ(cents(e.lines[i].credit), want[i].credit) << e.number << " " << i;
        }
    }
    // Each account's debits less credits in cents over every entry sent from `from` to `to`.
    std::map<std::string, long long> books(const std::string& from, const std::string& to) {
        std::map<std::string, long long> out;
        for (const auto& r : conn_.query("SELECT r.entry FROM acct_export_runs r JOIN acct_exports "
                                         "e ON e.id = r.export_id WHERE e.company_id = ?",
                                         {cid})) {
            const JournalEntry e = entry_from_json(r.text("entry"));
            if (e.date < from || e.date > to)
                continue;
            for (const auto& l : e.lines)
                out[l.account] += cents(l.debit) - cents(l.credit);
        }
        return out;
    }
    std::int64_t p3 = 0, p4a = 0, p4b = 0, cash = 0;
    // The worked year: Ann's overpaid check of Q1; Q3 pays Cara and Dee 500.19 each on
    // 2026-08-07; Q4 pays Ben, Cara and Dee 500.19 each on 2026-10-09 and Ann 500.19 on
    // 2026-11-06; Ann repays the 73.00 in cash on 2026-11-16.
    void worked_year() {
        overpaid_check();
        p3 = payroll("2026-08-07");
        wages_only(p3, people[2], 500.19);
        wages_only(p3, people[3], 500.19);
    }
    void fourth_quarter() {
        p4a = payroll("2026-10-09");
        for (int i = 1; i < 4; ++i)
            wages_only(p4a, people[std::size_t(i)], 500.19);
        p4b = payroll("2026-11-06");
        wages_only(p4b, people[0], 500.19);
        cash = repaid("2026-11-16");
    }
};

const std::vector<Want> REPAID = {{"cash", 6741, 0},   {"ss", 906, 0},   {"medicare", 212, 0},
                                  {"futa", 44, 0},     {"suta", 197, 0}, {"wages", 0, 7300},
                                  {"er_taxes", 0, 800}};

// (a) Q3 is exported by date range on 2026-10-05, the quarter over: its payroll and
// UT-2026-Q3, UIA 1,000.38 x 2.7% = 27.01026 -> 27.01 against the checks' 13.51 + 13.51 = 27.02
// (FUTA 1,000.38 x 0.006 = 6.00 on both): UIA payable debited 0.01, the employer's taxes
// credited 0.01.
// Then on 2027-01-02 "only what changed" holds the two Q4 payrolls, RP-<id> and UT-2026-Q4, and
// nothing of Q3:
//   RP: 73.00 repaid: social security 4.53 and Medicare 1.06 each share, FUTA 0.44, UIA 1.97;
//     cash 73.00 - 4.53 - 1.06 = 67.41; the employer's taxes 4.53 + 1.06 + 0.44 + 1.97 = 8.00.
//   UT-2026-Q4: FUTA, the 940's line 12 less Q1-Q3: 2,000.00 + 1,000.38 + 2,000.76 - 73.00 =
//     4,928.14 x 0.006 = 29.56884 -> 29.57, less 12.00 and 6.00 = 11.57, against the checks'
//     4 x 3.00 - 0.44 = 11.56: FUTA payable credited 0.01. UIA (2,000.76 - 73.00) x 2.7% =
//     52.04952 -> 52.05 against 4 x 13.51 - 1.97 = 52.07: UIA payable debited 0.02; the
//     employer's taxes credited 0.02 - 0.01 = 0.01.
// (b) The next "only what changed" holds nothing.
TEST_F(ChangesOthers, EachEntryNoPayrollCarriesIsSentOnceByEitherExport) {
    worked_year();
    const auto q3 = export_quarter(3, "2026-10-05");
    const auto sent = export_entries(conn_, q3);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].number, "PR-" + std::to_string(p3));
    EXPECT_EQ(sent[1].number, "UT-2026-Q3");
    EXPECT_EQ(sent[1].date, "2026-09-30");
    expect_lines(sent[1], {{"suta", 1, 0}, {"er_taxes", 0, 1}});
    const auto q3_row = conn_.query_one(
        "SELECT run_id, action, reason, totals_hash FROM acct_export_runs WHERE export_id=? "
        "ORDER BY id DESC LIMIT 1",
        {q3});
    ASSERT_TRUE(q3_row);
    EXPECT_EQ(q3_row->integer("run_id"), 0);
    EXPECT_EQ(q3_row->text("action"), "book");
    EXPECT_EQ(q3_row->text("reason"), "range");
    EXPECT_EQ(q3_row->text("totals_hash").size(), 64u);

    fourth_quarter();
    // Before the quarter is over only the repayment is owed the books.
    const Changes early = changes(conn_, company(), day(2026, 12, 31));
    ASSERT_EQ(early.items.size(), 3u);
    EXPECT_EQ(early.items[2].entry.number, "RP-" + std::to_string(cash));

    const Changes ch = changes(conn_, company(), day(2027, 1, 2));
    ASSERT_EQ(ch.items.size(), 4u);
    const char* const numbers[] = {"PR-", "PR-", "RP-", "UT-2026-Q4"};
    const std::string ids[] = {std::to_string(p4a), std::to_string(p4b), std::to_string(cash), ""};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ch.items[i].entry.number, numbers[i] + ids[i]) << i;
        EXPECT_EQ(ch.items[i].action, "book") << i;
        EXPECT_EQ(ch.items[i].reason, "new") << i;
        EXPECT_EQ(ch.entries[i].number, ch.items[i].entry.number) << i;
    }
    EXPECT_EQ(ch.items[2].run_id, 0);
    EXPECT_EQ(ch.items[2].entry.date, "2026-11-16");
    expect_lines(ch.items[2].entry, REPAID);
    EXPECT_EQ(ch.items[3].run_id, 0);
    EXPECT_EQ(ch.items[3].entry.date, "2026-12-31");
    expect_lines(ch.items[3].entry, {{"suta", 2, 0}, {"er_taxes", 0, 1}, {"futa", 0, 1}});
    EXPECT_EQ(ch.runs.size(), 2u); // the workbook's payrolls: the two of Q4
    ASSERT_EQ(ch.others.size(), 2u);

    const std::string readme = changes_readme(company(), ch, "payroll-changes-2027-01-02",
                                              std::string("2027-01-02 09:00"));
    EXPECT_NE(readme.find("  Entries no payroll carries (wages repaid outside payroll, "
                          "quarter-end unemployment tax brought to the returns) - one entry "
                          "each:\n    RP-" +
                          std::to_string(cash) +
                          "  Wages repaid outside payroll on 11/16/2026\n    UT-2026-Q4  "
                          "Quarter-end unemployment tax rounding, Q4 2026\n"),
              std::string::npos)
        << readme;

    export_changes(ch);
    const Changes after = changes(conn_, company(), day(2027, 1, 2));
    EXPECT_TRUE(after.empty);
    EXPECT_TRUE(after.items.empty());
    EXPECT_TRUE(after.others.empty());

    // Paying the returns leaves the accounts at zero: Q3's FUTA 6.00 and UIA 27.01, Q4's
    // FUTA 11.57 and UIA 52.05, as the books now hold them.
    const auto q3_books = books("2026-07-01", "2026-09-30");
    EXPECT_EQ(q3_books.at(accounts(company()).at("futa")), -600);
    EXPECT_EQ(q3_books.at(accounts(company()).at("suta")), -2701);
    const auto q4_books = books("2026-10-01", "2026-12-31");
    EXPECT_EQ(q4_books.at(accounts(company()).at("futa")), -1157);
    EXPECT_EQ(q4_books.at(accounts(company()).at("suta")), -5205);
}

// (c) After the export of (a), the payroll of 2026-10-09 (Ben, Cara and Dee) is voided on
// 2027-01-03. Q4 then holds Ann's 500.19 less the 73.00 repaid:
//   FUTA 2,000.00 + 1,000.38 + 427.19 = 3,427.57 x 0.006 = 20.56542 -> 20.57, less 18.00 = 2.57,
//     against 3.00 - 0.44 = 2.56: FUTA payable credited 0.01;
//   UIA 427.19 x 2.7% = 11.53413 -> 11.53 against 13.51 - 1.97 = 11.54: UIA payable debited
//     0.01; nothing for the employer's taxes.
// The export reverses the payroll on its own pay date, reverses UT-2026-Q4 as it went on its
// own date (UIA credited 0.02, the employer's taxes and FUTA debited 0.01 each) and books the
// new one; Q3's entry and the repayment stay as they are.
TEST_F(ChangesOthers, AQuarterEntryWhoseAmountChangedIsReversedAndBookedAgain) {
    worked_year();
    export_quarter(3, "2026-10-05");
    fourth_quarter();
    export_changes(changes(conn_, company(), day(2027, 1, 2)));

    conn_.execute("UPDATE payroll_runs SET status='void', voided_at='2027-01-03 15:00:00' WHERE "
                  "id=?",
                  {p4a});
    const Changes ch = changes(conn_, company(), day(2027, 1, 4));
    ASSERT_EQ(ch.items.size(), 3u);
    EXPECT_EQ(ch.items[0].entry.number, "PR-" + std::to_string(p4a) + "-REV");
    EXPECT_EQ(ch.items[0].entry.date, "2026-10-09");
    EXPECT_EQ(ch.items[1].run_id, 0);
    EXPECT_EQ(ch.items[1].action, "reverse");
    EXPECT_EQ(ch.items[1].reason, "changed");
    EXPECT_EQ(ch.items[1].totals_hash, "");
    EXPECT_EQ(ch.items[1].entry.number, "UT-2026-Q4-REV");
    EXPECT_EQ(ch.items[1].entry.date, "2026-12-31");
    expect_lines(ch.items[1].entry, {{"suta", 0, 2}, {"er_taxes", 1, 0}, {"futa", 1, 0}});
    EXPECT_EQ(ch.items[2].run_id, 0);
    EXPECT_EQ(ch.items[2].action, "book");
    EXPECT_EQ(ch.items[2].reason, "changed");
    EXPECT_EQ(ch.items[2].entry.number, "UT-2026-Q4");
    EXPECT_EQ(ch.items[2].entry.date, "2026-12-31");
    expect_lines(ch.items[2].entry, {{"suta", 1, 0}, {"futa", 0, 1}});

    const std::string readme = changes_readme(company(), ch, "payroll-changes-2027-01-04",
                                              std::string("2027-01-04 09:00"));
    EXPECT_NE(readme.find("    UT-2026-Q4-REV  dated 2026-12-31: reverses UT-2026-Q4 (Quarter-end "
                          "unemployment tax rounding, Q4 2026), exported "),
              std::string::npos)
        << readme;
    EXPECT_NE(readme.find("    UT-2026-Q4  Quarter-end unemployment tax rounding, Q4 2026 (booked "
                          "again: its amount changed after it was exported)\n"),
              std::string::npos)
        << readme;

    export_changes(ch);
    EXPECT_TRUE(changes(conn_, company(), day(2027, 1, 4)).empty);
    const Names names = accounts(company());
    const auto q4 = books("2026-10-01", "2026-12-31");
    EXPECT_EQ(q4.at(names.at("futa")), -257);
    EXPECT_EQ(q4.at(names.at("suta")), -1153);
}

// A quarter entry that the books no longer need (the checks' cents now agree with the returns)
// comes off them. With only Ann's 500.19 in Q4 and no repayment: FUTA 2,000.00 + 1,000.38 +
// 500.19 = 3,500.57 x 0.006 = 21.00342 -> 21.00, less 18.00 = 3.00 against 3.00; UIA 500.19 x
// 2.7% = 13.51 against 13.51: none. Before, with Ben's 500.19 too on 2026-10-09, UIA 1,000.38 x
// 2.7% = 27.01 against 27.02: UIA debited 0.01, the employer's taxes credited 0.01.
TEST_F(ChangesOthers, AQuarterEntryNoLongerOwedIsReversed) {
    worked_year();
    export_quarter(3, "2026-10-05");
    p4a = payroll("2026-10-09");
    wages_only(p4a, people[1], 500.19);
    p4b = payroll("2026-11-06");
    wages_only(p4b, people[0], 500.19);
    const Changes first = changes(conn_, company(), day(2027, 1, 2));
    ASSERT_EQ(first.items.size(), 3u);
    expect_lines(first.items[2].entry, {{"suta", 1, 0}, {"er_taxes", 0, 1}});
    export_changes(first);

    conn_.execute("UPDATE payroll_runs SET status='void', voided_at='2027-01-03 15:00:00' WHERE "
                  "id=?",
                  {p4a});
    const Changes ch = changes(conn_, company(), day(2027, 1, 4));
    ASSERT_EQ(ch.items.size(), 2u);
    EXPECT_EQ(ch.items[1].entry.number, "UT-2026-Q4-REV");
    expect_lines(ch.items[1].entry, {{"suta", 0, 1}, {"er_taxes", 1, 0}});
    export_changes(ch);
    EXPECT_TRUE(changes(conn_, company(), day(2027, 1, 4)).empty);
}

// (d) A company whose checks' cents agree with the returns and that had nothing repaid: the
// date-range export records its payrolls alone and "only what changed" holds its payrolls alone,
// as before. Ann's 2,000.00 of Q1 (FUTA 12.00, UIA 54.00) and Ben's 1,000.00 of Q2 (FUTA 6.00,
// UIA 27.00) round to nothing.
TEST_F(ChangesOthers, NoRepaymentAndNoRoundingAddNothing) {
    overpaid_check(); // overpaid, never repaid
    export_quarter(1, "2026-04-02");
    EXPECT_EQ(export_entries(conn_, last_export(conn_, cid)->id).size(), 1u);
    const auto p2 = payroll("2026-05-01");
    wages_only(p2, people[1], 1000.00);
    const Changes ch = changes(conn_, company(), day(2027, 1, 2));
    ASSERT_EQ(ch.items.size(), 1u);
    EXPECT_EQ(ch.items[0].run_id, p2);
    EXPECT_TRUE(ch.others.empty());
    EXPECT_EQ(changes_readme(company(), ch, "s", std::string("2027-01-02 09:00"))
                  .find("no payroll carries"),
              std::string::npos);
}

} // namespace
} // namespace tw::accountant
