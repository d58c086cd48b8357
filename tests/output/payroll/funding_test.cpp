// Funding the payroll account: the amounts a funding can move, recording a funding check from the
// general account's own checkbook, voiding with a reason, and one active record per payroll.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "output/payroll/funding.hpp"
#include "support/test_db.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::funding {
namespace {

// Fixture holding one company with one final payroll, plus a second company for the tests of what
// belongs to someone else. The helpers read rows back from the database rather than from returned
// values, so the tests check what was stored.
class Funding : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, other_ = 0, run_ = 0;
    // The base SetUp comes first because the inserts below need the connection it prepares. Each
    // id is read straight after its insert, since last_insert_rowid gives the latest row only.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, check_next_number) VALUES ('Acme', 5001)");
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Zenith')");
        other_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', "
                      "'B')",
                      {company_});
        const auto emp = conn_.last_insert_rowid();
        // The run must exist before its pay lines can point at it. Per line, net 500 is 350
        // deposited plus 150 by check. Taxes are 50 + 31 + 31 + 7.25 + 7.25 federal, 20 state,
        // 13.50 and 3, so 163. Deductions are 25 + 12.50 + 5, so 42.50. Two such lines double each
        // figure.
        run_ = payroll("final");
        // Two lines: payday 1000.00, taxes 326.00, deductions 85.00 (worked in cashneed_test).
        for (int i = 0; i < 2; ++i)
            conn_.execute(
                "INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, check_amount, "
                "fit, ss, er_ss, medicare, er_medicare, mi_tax, suta, futa, ded_401k, "
                "ded_roth401k, garnish) VALUES (?, ?, 850, 500, 350, 150, 50, 31, 31, 7.25, "
                "7.25, 20, 13.5, 3, 25, 12.5, 5)",
                {run_, emp});
        // payroll() committed before the pay lines were added, so they need a commit of their own.
        conn_.commit();
    }
    // A company of 0 stands for the fixture's own. The pay date is fixed at Friday 2026-03-20, and
    // the settlement days and history notes expected further down are worked from it, so changing
    // it here changes those results. run_type is left to the table's default.
    std::int64_t payroll(const std::string& status, std::int64_t company = 0,
                         const std::string& note = "") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, note) VALUES (?, '2026-03-01', '2026-03-14', '2026-03-20', ?, ?)",
                      {company ? company : company_, status, note});
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // Reads the row anew on each call, so a change made by set() is seen by the next call. The row
    // must exist, because the result is dereferenced unchecked.
    db::Row company() { return *db::get_company(conn_, company_); }
    // The assignments go into the statement as written, so text values must carry their own SQL
    // quotes; only the id is bound.
    void set(const std::string& assignments) {
        conn_.execute("UPDATE companies SET " + assignments + " WHERE id=?", {company_});
        conn_.commit();
    }
    // Fetches a record whatever its status, so a voided one can still be inspected; the id must
    // exist.
    db::Row record(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM funding_transfers WHERE id=?", {id});
    }
    // Turns a refusal into its sentence for comparing. When nothing is thrown it gives a marker
    // that equals no refusal sentence, so an unexpected success fails the comparison and an
    // expected one can be asserted. An exception of another kind is not caught and fails the test.
    std::string refusal(const std::function<void()>& f) {
        try {
            f();
        } catch (const UserError& e) {
            return e.what();
        }
        return "(no refusal)";
    }
    // Counts rows of every company and status, void ones included, so 0 means that nothing was
    // ever written.
    std::int64_t count() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM funding_transfers")->integer("n");
    }
};

TEST_F(Funding, AmountsOfEachBasisWorkedByHand) {
    // The bases build on one another: 1000 net, then 1000 + 326 = 1326 with taxes, then 1326 + 85
    // = 1411 with deductions.
    const auto a = amounts(conn_, run_);
    EXPECT_DOUBLE_EQ(a.at("payday"), 1000.00);
    EXPECT_DOUBLE_EQ(a.at("payday_taxes"), 1326.00); // + 253 federal + 40 MI + 27 UIA + 6 FUTA
    EXPECT_DOUBLE_EQ(a.at("everything"), 1411.00);   // + 75 401(k) + 10 garnishments
    ASSERT_EQ(BASES().size(), 3u);
    // The position is checked as well as the words, so reordering the list breaks this test.
    EXPECT_EQ(BASES()[1],
              std::make_pair(std::string("payday_taxes"), std::string("Payday total plus taxes")));
    set("fund_default='everything'");
    EXPECT_EQ(default_basis(company()), "everything");
    set("fund_default='nonsense'");
    // A stored default that is not a known basis falls back to payday instead of being refused.
    EXPECT_EQ(default_basis(company()), "payday");
}

TEST_F(Funding, TypedAmountsAndBasesRecordTheRightFigure) {
    struct Case {
        std::string basis, typed;
        double amount;
        std::string stored_basis;
    };
    // Besides the amounts, the rows fix how the basis is stored: an unknown one such as "anything"
    // is treated as a typed amount and saved as "other". Spaces around the amount, a dollar sign,
    // thousands commas and a single decimal place are accepted, so "$1,234.5" becomes 1234.50.
    const std::vector<Case> cases = {
        {"payday", "99", 1000.00, "payday"}, // a computed basis ignores the typed amount
        {"payday_taxes", "", 1326.00, "payday_taxes"},
        {"everything", "", 1411.00, "everything"},
        {"other", "$1,234.5", 1234.50, "other"},
        {"anything", "  $1,234.56 ", 1234.56, "other"},
    };
    // Each round takes a new number, because a number stays used after its check is voided.
    std::int64_t number = 101;
    for (const auto& c : cases) {
        const auto id = record_check(conn_, company(), run_, std::to_string(number++), "2026-03-19",
                                     c.basis, c.typed);
        const auto r = record(id);
        EXPECT_DOUBLE_EQ(r.real("amount"), c.amount) << c.typed;
        EXPECT_EQ(r.text("basis"), c.stored_basis);
        EXPECT_EQ(r.text("method"), "check");
        EXPECT_EQ(r.text("payee"), "Acme payroll account");
        // Voiding frees the payroll for the next round; with this record still active, the next
        // record_check would be refused.
        void_record(conn_, company_, id, "test");
    }
    // Every refusal says what is wrong with what was typed, as every box of dollars does.
    const std::string arabic_indic = "\xD9\xA1\xD9\xA2\xD9\xA3";
    // Pairs of typed text and expected sentence. Zero, negative, malformed, exponent, parenthesis,
    // foreign digit and overlong input are told apart. 100000000 is one cent over the largest
    // amount, while 400 nines get the sentence about digits rather than the one about the limit.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "Type the amount to move (more than $0.00)."},
        {"0", "The amount must be more than $0.00."},
        {"$0.00", "The amount must be more than $0.00."},
        {"-5", "The amount must be more than $0.00."},
        {"abc", "The amount must be an amount in dollars and cents, like 1,234.50."},
        {"1.2.3", "The amount must be an amount in dollars and cents, like 1,234.50."},
        {"1.5E+3", "The amount must be written out in digits, like 1500.00, without an exponent."},
        {"(12.50)", "The amount must be typed without parentheses, like 12.50 or -12.50."},
        {arabic_indic, "The amount must be typed with the digits 0 to 9, like 1,234.50."},
        {std::string(400, '9'), "The amount has more digits than any amount."},
        {"100000000", "The amount must be at most $99,999,999.99."},
        // a comma where the point belongs is said to be why
        {"1250,50", "The amount must be an amount in dollars and cents. A comma may only separate "
                    "thousands: type a decimal point, like 1,234.50."},
        {"1.250,50", "The amount must be an amount in dollars and cents. A comma may only "
                     "separate thousands: type a decimal point, like 1,234.50."},
    };
    for (const auto& [bad, sentence] : refused)
        EXPECT_EQ(refusal([&] {
                      // The number and the date are good, so only the amount can be refused. Check
                      // 900 can be tried again and again because a refused call records nothing.
                      record_check(conn_, company(), run_, "900", "2026-03-19", "other", bad);
                  }),
                  sentence)
            << bad;
    // More than two places after the point is refused, never rounded to the cent under it.
    for (const std::string finer : {"0.004", "  $1,234.567 ", "2.675"})
        EXPECT_EQ(refusal([&] {
                      // The places are judged as typed. 0.004 gets this sentence and not the one
                      // for zero, and "  $1,234.567 " fails on its third decimal alone, since the
                      // same form with two decimals is accepted above.
                      record_check(conn_, company(), run_, "900", "2026-03-19", "other", finer);
                  }),
                  "The amount must be in dollars and cents, at most two places after the point, "
                  "like 2.68.")
            << finer;
    // An amount typed beside a figure of the payroll chosen is read too, never dropped unread.
    EXPECT_EQ(refusal([&] {
                  // Compare the "99" beside payday above: that can be read, so it passes and is
                  // ignored, whereas "12,50" cannot be read and stops the record even though the
                  // figure would not have been used.
                  record_check(conn_, company(), run_, "900", "2026-03-19", "payday", "12,50");
              }),
              "The amount must be an amount in dollars and cents. A comma may only separate "
              "thousands: type a decimal point, like 1,234.50.");
}

// Every box is read before any is refused: each refused box is named with its sentence, in the
// form's order, so the page can show each beside its box; a refusal of the payroll is no box's.
TEST_F(Funding, EveryRefusedBoxIsNamedWithItsSentence) {
    // Collects the box and sentence pairs of a refusal, in the order given. BoxesRefused has to be
    // caught first: it is a UserError too, as refusal() catching it shows, so the general handler
    // placed ahead would swallow it. An empty result means either no refusal or one that belongs
    // to no box, so a test must use refusal() to tell which.
    const auto boxes = [&](const std::function<void()>& f) {
        std::vector<std::pair<Box, std::string>> out;
        try {
            f();
        } catch (const BoxesRefused& e) {
            for (const auto& b : e.boxes())
                out.emplace_back(b.box, b.sentence);
        } catch (const UserError&) { // no box's
        }
        return out;
    };
    const std::string number = "Type the check number from your general account's checkbook (a "
                               "whole number from 1 to 99,999,999).";
    const std::string comma = "The amount must be an amount in dollars and cents. A comma may only "
                              "separate thousands: type a decimal point, like 1,234.50.";
    const std::string day = "Check date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                            "years 1900 to 2100.";
    using Boxes = std::vector<std::pair<Box, std::string>>;
    EXPECT_EQ(boxes([&] { record_check(conn_, company(), run_, "x", "", "other", "12,50"); }),
              (Boxes{{Box::check_number, number}, {Box::date, day}, {Box::amount, comma}}));
    // The same exception read as plain text: the sentences joined by single spaces, in the same
    // order as the boxes.
    EXPECT_EQ(refusal([&] { record_check(conn_, company(), run_, "x", "", "other", "12,50"); }),
              number + " " + day + " " + comma);
    // An empty amount is refused only where it is needed, with the basis "other"; beside a
    // computed basis it is accepted. Writing the check by hand does not excuse it.
    EXPECT_EQ(
        boxes([&] { record_check(conn_, company(), run_, "7", "2026-03-19", "other", "", true); }),
        (Boxes{{Box::amount, "Type the amount to move (more than $0.00)."}}));
    // an amount typed beside a computed basis is read too, never dropped unread
    EXPECT_EQ(
        boxes([&] { record_check(conn_, company(), run_, "x", "2026-03-19", "payday", "?"); }),
        (Boxes{
            {Box::check_number, number},
            {Box::amount, "The amount must be an amount in dollars and cents, like 1,234.50."}}));
    set("fund_by_file=1, ach_immediate_destination='123456780', ach_immediate_origin="
        "'9876543210', ach_company_id='9876543210', ach_odfi_routing='123456780', "
        "fund_gen_routing='987654320', fund_gen_account='4410226789', "
        "fund_pay_routing='222222226', fund_pay_account='55501234', fund_pay_name='Acme Payroll'");
    // The bank file settings are filled in first because make_file asks for them before it reads
    // the amount. It then reports a bad amount against the same box as record_check does.
    EXPECT_EQ(boxes([&] { make_file(conn_, company(), run_, "other", "1.5E+3"); }),
              (Boxes{{Box::amount, "The amount must be written out in digits, like 1500.00, "
                                   "without an exponent."}}));
    // the payroll no longer final: no box's refusal
    const auto draft = payroll("draft");
    // All three boxes are bad here, yet none is named: the state of the payroll is checked before
    // any box is read. The next check proves that the empty list came from a refusal and not from
    // a success.
    EXPECT_TRUE(
        boxes([&] { record_check(conn_, company(), draft, "x", "", "other", "x"); }).empty());
    EXPECT_EQ(refusal([&] { record_check(conn_, company(), draft, "x", "", "other", "x"); }),
              "Finalize the payroll first; then fund the payroll account for it.");
    EXPECT_EQ(count(), 0);
}

TEST_F(Funding, RefusalsInTheirOrderAndNothingWritten) {
    const auto draft = payroll("draft");
    const auto theirs = payroll("final", other_);
    const auto old = payroll("final", 0, "Imported from your old payroll program");
    // payroll() writes no run_type, so the imported payroll gets its type in a second step.
    conn_.execute("UPDATE payroll_runs SET run_type='imported' WHERE id=?", {old});
    conn_.commit();
    // Basis and amount are fixed to values that pass, so a refusal comes from the payroll, the
    // number, the date or the check paper.
    const auto rec = [&](std::int64_t run, std::string number, std::string date,
                         bool handwritten = false) {
        return refusal(
            [&] { record_check(conn_, company(), run, number, date, "payday", "", handwritten); });
    };
    // Another company's payroll gets the same sentence as an id that does not exist, so the answer
    // does not reveal that it is there. The unreadable number and date show that this is decided
    // before the boxes.
    EXPECT_EQ(rec(theirs, "x", "x"), "Payroll not found.");
    EXPECT_EQ(rec(999, "1", "2026-03-19"), "Payroll not found.");
    EXPECT_EQ(rec(old, "x", "x"),
              "This payroll was paid by your old payroll program, so there is nothing to fund.");
    EXPECT_EQ(rec(draft, "x", "x"),
              "Finalize the payroll first; then fund the payroll account for it.");
    // The range is checked at both ends: 0 is one below the lowest number and 100000000 one above
    // the highest. Signs, decimals, exponents and stray letters are refused rather than read in
    // part.
    for (const std::string n : {"", "0", "-3", "12a", "1.5", " ", "100000000", "1e3"})
        EXPECT_EQ(rec(run_, n, "2026-03-19"),
                  "Type the check number from your general account's checkbook (a whole number "
                  "from 1 to 99,999,999).")
            << n;
    // The check date's sentence names the forms and years it takes, or the day the calendar
    // lacks (a day written before its month reads as a thirteenth month or later).
    for (const std::string d :
         {"", "20260319", "2026-W12-4", "03/19/26", "9999-03-19", "0001-03-19"})
        EXPECT_EQ(rec(run_, "7", d), "Check date must be a date written MM/DD/YYYY or "
                                     "YYYY-MM-DD, in the years 1900 to 2100.")
            << d;
    for (const std::string d : {"2026-02-30", "19/03/2026"})
        EXPECT_EQ(rec(run_, "7", d),
                  "Check date is not a day on the calendar; check the month and day.")
            << d;
    EXPECT_EQ(count(), 0);

    set("check_preprinted=1, check_micr_enabled=1");
    // With pre-printed paper and the MICR line both switched on, printing is refused ahead of the
    // bad number and date.
    EXPECT_EQ(rec(run_, "x", "x"), print_refused(company()));
    EXPECT_TRUE(check_problems(company()).empty()); // pre-printed paper: the numbers aren't asked
    // a check written by hand doesn't go on the check paper
    EXPECT_EQ(rec(run_, "7", "2026-03-19", true), "(no refusal)");
    // The handwritten check just above is the first row this test writes; the refusals before it
    // left none.
    EXPECT_EQ(count(), 1);
}

TEST_F(Funding, OneActiveRecordAndACheckNumberSeriesOfItsOwn) {
    // Spaces around the typed number are trimmed before it is read and stored.
    const auto first = record_check(conn_, company(), run_, " 2001 ", "2026-03-19", "payday", "");
    EXPECT_EQ(record(first).integer("check_number"), 2001);
    EXPECT_EQ(describe(record(first)), "Funded by check #2001 on 03/19/2026 for $1,000.00");
    EXPECT_EQ(
        refusal([&] { record_check(conn_, company(), run_, "2002", "2026-03-19", "payday", ""); }),
        "Funded by check #2001 on 03/19/2026 for $1,000.00. Void it first (with a reason) to "
        "replace it.");
    // A reason made only of spaces, tabs and line breaks counts as empty.
    EXPECT_EQ(refusal([&] { void_record(conn_, company_, first, " \t\n "); }),
              "Type the reason for voiding it.");
    // The company id must match the record's own. The record stays active after this attempt,
    // which is why the void that follows succeeds.
    EXPECT_EQ(refusal([&] { void_record(conn_, other_, first, "wrong"); }), "Not found.");
    // The reason is stored on one line: the ends are trimmed and each inner run of spaces and line
    // breaks becomes one space.
    void_record(conn_, company_, first, "  wrong\n\n  amount ");
    EXPECT_EQ(record(first).text("void_reason"), "wrong amount");
    EXPECT_FALSE(record(first).text("voided_at").empty());
    EXPECT_EQ(refusal([&] { void_record(conn_, company_, first, "again"); }),
              "It is already void.");

    // the voided check's number stays used, in any payroll of the company
    const auto second = payroll("final");
    // This payroll has no active record, so only the reused number can be the cause. The check
    // runs for handwritten checks too, and its sentence points to the payroll that holds the
    // number.
    EXPECT_EQ(refusal([&] {
                  record_check(conn_, company(), second, "2001", "2026-03-19", "other", "5", true);
              }),
              "General account check #2001 is already recorded (payroll #" + std::to_string(run_) +
                  ", 03/19/2026, $1,000.00, void). Check the number.");
    const auto again =
        record_check(conn_, company(), run_, "2002", "2026-03-20", "other", "$1,234.5", true);
    // Number 2002 was free although it was tried earlier, because that attempt was refused and
    // left no record. Voiding the first record is what lets this payroll be funded again.
    EXPECT_EQ(record(again).text("method"), "handwritten");
    // The payroll now has two records, one void and one issued; active() must return the issued
    // one.
    EXPECT_EQ(active(conn_, company_, run_)->integer("id"), again);
    // the payroll checks' own series is never touched
    EXPECT_EQ(company().integer("check_next_number"), 5001);

    // Three entries: the first record, its void and the second record. The refused attempts in
    // between log nothing, which keeps the void at index 1.
    const auto notes = conn_.query("SELECT note FROM change_log WHERE kind='funding' ORDER BY id");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].text("note"), "Payroll #" + std::to_string(run_) +
                                         ": Funded by check #2001 on 03/19/2026 for $1,000.00 "
                                         "voided: wrong amount");
}

TEST_F(Funding, TheUniqueGuardStopsASecondActiveRecordWrittenBehindTheChecks) {
    // A record that another writer slipped in is found by the insert's own re-check.
    conn_.execute("INSERT INTO funding_transfers (company_id, run_id, method, issue_date, amount, "
                  "status) VALUES (?, ?, 'file', '2026-03-18', 1000, 'issued')",
                  {company_, run_});
    conn_.commit();
    // The database itself rejects a second issued row for the same payroll, so the rule holds even
    // for a writer that skips record_check.
    EXPECT_THROW(conn_.execute("INSERT INTO funding_transfers (company_id, run_id, status) "
                               "VALUES (?, ?, 'issued')",
                               {company_, run_}),
                 db::IntegrityError);
    // Ends the transaction of the failed insert. The first row was committed before it and stays
    // for the next check.
    conn_.rollback();
    // Number 3001 is unused, so the refusal comes from the active record. That record is a
    // transfer file, which is described without a check number, and it blocks a check just as
    // another check would.
    EXPECT_EQ(
        refusal([&] { record_check(conn_, company(), run_, "3001", "2026-03-19", "payday", ""); }),
        "Funded by transfer file on 03/18/2026 for $1,000.00. Void it first (with a reason) to "
        "replace it.");
    EXPECT_EQ(count(), 1);
}

TEST_F(Funding, WhatAPrintedCheckNeeds) {
    struct Case {
        std::string settings;
        std::size_t problems;
        bool refused;
    };
    // Routing and account are asked for only when the MICR line is printed on blank paper: the
    // second row lacks just the routing number and has one problem. The last row has no problems
    // to correct but is refused outright, so callers must ask both functions.
    const std::vector<Case> cases = {
        {"check_micr_enabled=0, check_preprinted=0, fund_gen_routing='', fund_gen_account=''", 0,
         false},
        {"check_micr_enabled=1, check_preprinted=0, fund_gen_routing='', fund_gen_account='9'", 1,
         false},
        {"check_micr_enabled=1, check_preprinted=0, fund_gen_routing='072000326', "
         "fund_gen_account='9'",
         0, false},
        {"check_micr_enabled=1, check_preprinted=1, fund_gen_routing='', fund_gen_account=''", 0,
         true},
    };
    // Every row sets all four columns, so nothing carries over from the row before.
    for (const auto& c : cases) {
        set(c.settings);
        EXPECT_EQ(check_problems(company()).size(), c.problems) << c.settings;
        EXPECT_EQ(!print_refused(company()).empty(), c.refused) << c.settings;
    }
}

TEST_F(Funding, TheCheckDrawsOnTheGeneralAccountWithNoneOfThePayrollBanksLines) {
    set("name='Acme', check_bank_name='Payroll Bank', check_bank_address='1 Main St', "
        "check_fraction='74-1234/0720', check_routing='072000326', check_account='555', "
        "fund_gen_name='Acme Holdings', fund_gen_bank='General Bank', "
        "fund_gen_routing='021000021', fund_gen_account='98765'");
    // The payroll account's check settings are filled in with different values, so any of them
    // leaking into the general account's check would show.
    const checks::Stock stock = check_stock(company());
    EXPECT_EQ(stock.name, "Acme Holdings");
    EXPECT_EQ(stock.bank, "General Bank");
    EXPECT_EQ(stock.routing, "021000021");
    EXPECT_EQ(stock.account, "98765");
    // The bank address and the fraction belong to the payroll bank, so they are left blank instead
    // of being borrowed.
    EXPECT_EQ(stock.bank_address, "");
    EXPECT_EQ(stock.fraction, "");
}

TEST(FundingWords, DescribeNothing) {
    // A plain TEST, as describe() needs no database here. No record gives empty text, not an
    // error.
    EXPECT_EQ(describe(std::nullopt), "");
}

TEST_F(Funding, TransferFileRefusalsAndSettlementDays) {
    // The file setting is still off, so this payroll fails two rules at once; the sentence shows
    // that its status is checked before the setting.
    const auto draft = payroll("draft");
    EXPECT_EQ(refusal([&] { make_file(conn_, company(), draft, "payday", ""); }),
              "Finalize the payroll first; then fund the payroll account for it.");
    // the setting is asked before the amount is read
    EXPECT_EQ(refusal([&] { make_file(conn_, company(), run_, "other", ""); }),
              "Tick “Fund the payroll account by bank file” in Company Setup > Funding the "
              "payroll account first.");
    set("fund_by_file=1, ach_immediate_destination='123456780', ach_immediate_origin="
        "'9876543210', ach_company_id='9876543210', ach_odfi_routing='123456780', "
        "fund_gen_routing='987654320', fund_gen_account='4410226789', "
        "fund_pay_routing='222222226', fund_pay_account='55501234', fund_pay_name='Acme Payroll'");
    EXPECT_EQ(refusal([&] { make_file(conn_, company(), run_, "other", "0.00"); }),
              "The amount must be more than $0.00.");
    EXPECT_EQ(refusal([&] { make_file(conn_, company(), run_, "other", "0.004"); }),
              "The amount must be in dollars and cents, at most two places after the point, "
              "like 2.68.");
    // Counted before the loop below, which does write records.
    EXPECT_EQ(count(), 0);

    // pay date Friday 03/20/2026: made (stamp), settles, warned
    const struct {
        // The stamp is passed in place of the current time, so the days do not depend on when the
        // test runs.
        const char* now;
        const char* settles;
        bool warned;
    } cases[] = {
        {"2026-03-13 16:05", "2026-03-16", false}, // a Friday: the Monday after
        {"2026-03-19 09:00", "2026-03-20", false}, // the day before payday: payday itself
        {"2026-03-20 09:00", "2026-03-23", true},  // payday: the Monday after it
    };
    for (const auto& c : cases) {
        const auto made = make_file(conn_, company(), run_, "payday", "", std::string(c.now));
        // The money settles on the next banking day after the stamp, never on the day itself.
        // Thursday 03/19 gives Friday 03/20, and Friday 03/13 skips the weekend to Monday 03/16,
        // with the late hour changing nothing.
        EXPECT_EQ(made.settles, c.settles) << c.now;
        EXPECT_DOUBLE_EQ(made.total_credit, 1000.00);
        // The warning needs a settlement later than the pay date. Settling on 03/20, the pay date
        // itself, is still in time.
        EXPECT_EQ(made.warning.empty(), !c.warned) << c.now;
        const auto r = record(made.funding_id);
        // The record is dated by the day the money settles, not by the day the file was made.
        EXPECT_EQ(r.text("issue_date"), c.settles);
        EXPECT_EQ(r.text("payee"), "Acme Payroll");
        EXPECT_EQ(r.integer("ach_file_id"), made.ach_file_id);
        // A transfer file counts as the payroll's one active record too, so it must be voided
        // before the next round can make another.
        void_record(conn_, company_, made.funding_id, "made again for the test");
        if (c.warned) {
            EXPECT_EQ(made.warning,
                      "The money settles on 03/23/2026, after the pay date (03/20/2026). Make "
                      "sure the payroll account has enough for the checks and deposits of "
                      "payday.");
        }
    }
}

TEST_F(Funding, TheChangeHistoryNamesTheTransferInTheSameCommit) {
    const auto id = record_check(conn_, company(), run_, "5012", "2026-03-13", "payday", "");
    // Reads the newest funding entry each time it is called, so it must be called right after the
    // step being checked.
    auto last = [&] {
        return *conn_.query_one("SELECT entity, entity_id, note FROM change_log WHERE "
                                "kind='funding' ORDER BY id DESC LIMIT 1");
    };
    EXPECT_EQ(last().text("entity"), "funding");
    EXPECT_EQ(last().integer("entity_id"), id);
    // Two dates appear in the note: the payroll's pay date in parentheses, and the check's own
    // date after it.
    EXPECT_EQ(last().text("note"), "Payroll #" + std::to_string(run_) +
                                       " (paid 03/20/2026): funding check #5012 from the general "
                                       "account printed, 03/13/2026, $1,000.00 (Payday total), to "
                                       "Acme payroll account");
    void_record(conn_, company_, id, "typo");
    // The void is logged under the record it voids, so both entries share one entity_id.
    EXPECT_EQ(last().integer("entity_id"), id);
    const auto hand =
        record_check(conn_, company(), run_, "5013", "2026-03-13", "other", "12.5", true);
    EXPECT_EQ(last().integer("entity_id"), hand);
    // The note keeps a handwritten check apart from a printed one and shows the typed "12.5" as
    // $12.50.
    EXPECT_EQ(last().text("note"), "Payroll #" + std::to_string(run_) +
                                       " (paid 03/20/2026): funding check #5013 from the general "
                                       "account written by hand and recorded, 03/13/2026, $12.50 "
                                       "(Another amount), to Acme payroll account");
}

TEST_F(Funding, TransferFilesOfADayTakeTheModifiersInTurnAndPassOverExtraHolidays) {
    set("fund_by_file=1, ach_immediate_destination='123456780', ach_immediate_origin="
        "'9876543210', ach_company_id='9876543210', ach_odfi_routing='123456780', "
        "fund_gen_routing='987654320', fund_gen_account='4410-226789', "
        "fund_pay_routing='222222226', fund_pay_account='55501234', fund_pay_name=''");
    // the files are counted by the day the database stamps them, so they are made today
    const std::string today = dates::iso(dates::local_today());
    const auto first = make_file(conn_, company(), run_, "payday", "", today + " 09:00");
    // Index 33 is the 34th character of the file header, where the NACHA layout puts the file ID
    // modifier that tells apart files made on one day.
    EXPECT_EQ(first.text[33], 'A');
    void_record(conn_, company_, first.funding_id, "the bank lost it");
    const auto second = make_file(conn_, company(), run_, "payday", "", today + " 09:30");
    // The void does not give the letter back: the first file still counts, so the second takes B.
    // Only the modifier moves on, as the file name stays the same.
    EXPECT_EQ(second.text[33], 'B');
    EXPECT_EQ(second.file_name, first.file_name);
    EXPECT_EQ(record(second.funding_id).text("payee"), ""); // the payroll account's name as stored
    const auto note = *conn_.query_one("SELECT entity, entity_id, note FROM change_log WHERE "
                                       "kind='funding' ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(note.text("entity"), "funding");
    EXPECT_EQ(note.integer("entity_id"), second.funding_id);
    // Both accounts are masked to their last four digits. The hyphen in 4410-226789 is not
    // counted, so its ten digits show as six stars and 6789.
    EXPECT_NE(note.text("note").find("from the general account (******6789) to the payroll "
                                     "account (****1234)"),
              std::string::npos)
        << note.text("note");
    void_record(conn_, company_, second.funding_id, "again");
    // Voiding the funding records leaves their rows in ach_files, which is why both files are
    // still counted.
    EXPECT_EQ(
        conn_.query_one("SELECT COUNT(*) AS n FROM ach_files WHERE kind='funding'")->integer("n"),
        2);

    // Friday 09/04/2026: Labor Day is Monday, so Tuesday; an extra holiday that Tuesday: Wednesday
    const auto labor =
        make_file(conn_, company(), run_, "payday", "", std::string("2026-09-04 10:00"));
    // Saturday, Sunday and the Monday holiday are passed over, so four days lie between the stamp
    // and settlement.
    EXPECT_EQ(labor.settles, "2026-09-08");
    void_record(conn_, company_, labor.funding_id, "again");
    // An empty result means the facts were saved without objection. It is asserted because the
    // next file would otherwise be dated without the added holiday.
    ASSERT_TRUE(
        taxpay::save_facts(conn_, taxpay::Receiving::change, {{"extra_holidays", "2026-09-08"}})
            .empty());
    const auto extra =
        make_file(conn_, company(), run_, "payday", "", std::string("2026-09-04 10:00"));
    // The stamp is the same as for the file before, so the added holiday alone moves settlement by
    // a day.
    EXPECT_EQ(extra.settles, "2026-09-09");
}

} // namespace
} // namespace tw::funding
