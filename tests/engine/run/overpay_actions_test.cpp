// What the employer records on an overpayment: the typed amounts and dates read or refused with
// their sentence, the consent, repayments outside payroll measured against what is left (drafts
// ignored, a payroll being finalized counted), the dispute, its notes and the decision, each
// moving the stage, and two people at once giving one outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "engine/corrections/records.hpp"
#include "engine/corrections/standing.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/overpay_actions.hpp"
#include "finished_check_fixture.hpp"
#include "support/refusal.hpp"

namespace en = tw::engine;
namespace c = tw::corrections;
using tw::dates::parse_date;
using tw::testing::refusal;

namespace {

class OverpayActions : public FinishedCheck {
protected:
    // Every repayment and consent below is dated up to today.
    const tw::clock::testing::Scope today_{"2027-01-10T10:00:00"};
    // 75 of the 80 hours paid were worked: 100.00 overpaid at 20.00 an hour.
    c::Overpayment overpaid(double worked = 75.0) {
        const auto s = en::save_correction(
            conn_, company_row(), line,
            {worked, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "Typed wrong", true,
            parse_date("2026-03-09"), std::nullopt, day_worked());
        return *c::overpayment_for(conn_, s.id);
    }
    c::Overpayment now(const c::Overpayment& op) { return *c::overpayment(conn_, op.id); }
    std::string stage(const c::Overpayment& op, const std::string& day = "2026-03-20") {
        return c::state(conn_, company_row(), now(op), parse_date(day)).stage;
    }
    // Handed over on March 9: payrolls after March 23 may take deductions.
    void notice(const c::Overpayment& op) {
        exec("UPDATE overpayments SET notice_method='hand', notice_given='2026-03-09', "
             "notice_received='2026-03-09' WHERE id=?",
             {op.id});
    }
    std::int64_t figured(const std::string& start, const std::string& end, const std::string& pay) {
        const auto id =
            payroll(co, {{"period_start", start}, {"period_end", end}, {"pay_date", pay}});
        input(id, emp);
        en::compute_run(conn_, id);
        return id;
    }
    double recovery(std::int64_t run) {
        return conn_.query_one("SELECT overpay_recovery FROM pay_lines WHERE run_id=?", {run})
            ->real("overpay_recovery");
    }
    struct Logged {
        std::string field, old_value, new_value, note;
        bool operator==(const Logged&) const = default;
    };
    std::vector<Logged> logged(const c::Overpayment& op) {
        std::vector<Logged> out;
        for (const auto& r : rows("SELECT field, old_value, new_value, note FROM change_log WHERE "
                                  "entity='overpayment' AND entity_id=? ORDER BY id",
                                  {op.id}))
            out.push_back(
                {r.text("field"), r.text("old_value"), r.text("new_value"), r.text("note")});
        return out;
    }
    std::int64_t cash_rows(const c::Overpayment& op) {
        return count("SELECT COUNT(*) AS n FROM overpayment_cash WHERE overpayment_id=?", {op.id});
    }
};

TEST(TypedAmount, ReadsDollarsAndCentsOrRefusesWithItsSentence) {
    // Read as every box of dollars is, each refusal saying what is wrong with what was typed.
    const std::string not_amount =
        "The amount repaid must be an amount in dollars and cents, like 1,234.50.";
    const std::string empty = "The amount repaid is empty: type an amount, like 1,234.50.";
    const std::string not_positive = "The amount repaid must be more than $0.00.";
    const std::string minus = "The amount repaid must be 0 or more, without a minus sign.";
    const std::string exponent =
        "The amount repaid must be written out in digits, like 1500.00, without an exponent.";
    const std::string comma = "The amount repaid must be an amount in dollars and cents. A comma "
                              "may only separate thousands: type a decimal point, like 1,234.50.";
    const std::string finer = "The amount repaid must be in dollars and cents, at most two places "
                              "after the point, like 2.68.";
    const struct {
        std::optional<std::string> typed;
        double amount;
        std::string refused;
    } cases[] = {
        {"$1,234.50", 1234.50, ""},
        {" 25 ", 25.00, ""},
        {"0.005", 0, finer},
        {"12,345,678.9", 12345678.90, ""},
        {"0.004", 0, finer},
        {"-5", 0, minus},
        {"2.675", 0, finer},
        {"$2.60", 2.60, ""},
        {"2.680", 2.68, ""},
        {"1.5e-3", 0, exponent},
        {"0", 0, not_positive},
        {"nan", 0, not_amount},
        {"", 0, empty},
        {std::nullopt, 0, empty},
        {"abc", 0, not_amount},
        {"1.234,50", 0, comma},
        {"12,34", 0, comma},
        {"inf", 0, not_amount},
        {"1e26", 0, exponent},
        {"+500", 0,
         "The amount repaid must be typed without a plus "
         "sign."},
    };
    for (const auto& k : cases) {
        double got = 0;
        EXPECT_EQ(refusal([&] { got = c::typed_amount(k.typed, "The amount repaid"); }), k.refused)
            << k.typed.value_or("(none)");
        EXPECT_DOUBLE_EQ(got, k.amount) << k.typed.value_or("(none)");
    }
}

// Read as every date box reads one.
TEST(TypedDate, ReadsTheFormsEveryDateBoxTakes) {
    const std::string forms = "The date it was repaid must be a date written MM/DD/YYYY or "
                              "YYYY-MM-DD, in the years 1900 to 2100.";
    const struct {
        std::optional<std::string> typed;
        std::string date, refused;
    } cases[] = {
        {" 2026-10-02 ", "2026-10-02", ""},
        {"10/02/2026", "2026-10-02", ""},
        {"20261002", "", forms},
        {"2026-W40-5", "", forms},
        {"", "", "Enter the date it was repaid."},
        {std::nullopt, "", "Enter the date it was repaid."},
        {"2026-02-30", "",
         "The date it was repaid is not a day on the calendar; check the month and day."},
        {"0001-01-01", "", forms},
    };
    for (const auto& k : cases) {
        std::string got;
        const std::string refused =
            refusal([&] { got = c::typed_date(k.typed, "the date it was repaid"); });
        EXPECT_EQ(got, k.date) << k.typed.value_or("(none)");
        EXPECT_EQ(refused, k.refused) << k.typed.value_or("(none)");
    }
}

TEST(AddMonths, KeepsTheDayOrTakesTheMonthsLast) {
    const struct {
        const char* from;
        int months;
        const char* to;
    } cases[] = {
        {"2026-01-31", 1, "2026-02-28"},  {"2028-01-31", 1, "2028-02-29"},
        {"2026-08-31", 6, "2027-02-28"},  {"2026-12-15", 1, "2027-01-15"},
        {"2026-03-31", -1, "2026-02-28"}, {"2026-02-15", -3, "2025-11-15"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(tw::dates::iso(tw::dates::add_months(parse_date(k.from), k.months)), k.to)
            << k.from << " " << k.months;
}

TEST(SignedMoney, HalfACentIsTheLeastShown) {
    EXPECT_EQ(tw::money::signed_dollars(0.004), "$0.00");
    EXPECT_EQ(tw::money::signed_dollars(0.0), "$0.00");
    EXPECT_EQ(tw::money::signed_dollars(0.005), "+$0.01");
    EXPECT_EQ(tw::money::signed_dollars(-12), "-$12.00");
    EXPECT_EQ(tw::money::signed_dollars(-1234.5), "-$1,234.50");
}

// The stages an overpayment goes through as the employer records what happened.
TEST_F(OverpayActions, EachActionMovesTheStage) {
    const auto op = overpaid();
    EXPECT_DOUBLE_EQ(op.amount, 100.00);
    EXPECT_EQ(stage(op), "notice");

    // A dispute pauses everything, once.
    c::mark_disputed(conn_, company_row(), op, parse_date("2026-03-10"));
    EXPECT_EQ(now(op).disputed_at, "2026-03-10");
    EXPECT_EQ(stage(op), "disputed");
    EXPECT_EQ(refusal([&] { c::mark_disputed(conn_, company_row(), op); }),
              "This overpayment is already marked disputed.");

    // It stands only with a reason; then the notice is what holds it again.
    EXPECT_EQ(refusal([&] { c::decide(conn_, company_row(), op, "stands", " \n "); }),
              "Type why the overpayment stands, e.g. the time clock shows 40 hours that week.");
    EXPECT_EQ(refusal([&] { c::decide(conn_, company_row(), op, "keep"); }), "Pick a decision.");
    EXPECT_EQ(c::decide(conn_, company_row(), op, "stands", "Time clock  shows\n75 hours",
                        parse_date("2026-03-11")),
              "stands");
    EXPECT_EQ(now(op).disputed_at, "");
    EXPECT_EQ(now(op).decision, "");
    EXPECT_EQ(now(op).decided_at, "2026-03-11");
    EXPECT_EQ(stage(op), "notice");

    // Given the notice, it waits a full pay period, then is repaid.
    notice(op);
    EXPECT_EQ(stage(op, "2026-03-20"), "waiting");
    EXPECT_EQ(stage(op, "2026-03-27"), "recovering");
    // Past the 6-month limit (September 6) only a signed consent lets it go on.
    EXPECT_EQ(stage(op, "2026-09-10"), "consent");
    // More than the balance is kept as signed; a second consent replaces the first.
    c::record_consent(conn_, company_row(), op, "2026-09-08", "100.01");
    EXPECT_EQ(now(op).consent_amount, 100.01);
    c::record_consent(conn_, company_row(), op, "2026-09-08", "$25");
    EXPECT_EQ(now(op).consent_date, "2026-09-08");
    EXPECT_EQ(now(op).consent_amount, 25.00);
    EXPECT_EQ(c::consent_terms(now(op)),
              "up to $25.00 a check, on every paycheck dated from 09/08/2026 until the "
              "overpayment is repaid");
    EXPECT_EQ(stage(op, "2026-09-10"), "recovering");

    // It may be disputed again after it stood; "employee was right" cancels it for good.
    c::mark_disputed(conn_, company_row(), op, parse_date("2026-09-11"));
    EXPECT_EQ(c::decide(conn_, company_row(), op, "cancel", "", parse_date("2026-09-12")),
              "cancel");
    EXPECT_EQ(stage(op, "2026-09-12"), "cancelled");
    EXPECT_EQ(refusal([&] { c::decide(conn_, company_row(), op, "forgive"); }),
              "This overpayment was already decided.");
    EXPECT_EQ(refusal([&] { c::mark_disputed(conn_, company_row(), op); }),
              "This overpayment was already decided.");
    EXPECT_EQ(refusal([&] { c::record_cash(conn_, company_row(), op, "1", "2026-09-12", "cash"); }),
              "That is more than the $0.00 left to repay.");
    EXPECT_EQ(refusal([&] { c::record_consent(conn_, company_row(), op, "2026-09-12", "5"); }),
              "This overpayment was already decided.");

    const std::vector<Logged> want{
        {"disputed", "", "03/10/2026",
         "Marked disputed: deductions paused (the 6-month limit keeps running, until "
         "09/06/2026)"},
        {"decision", "disputed", "stands",
         "Overpayment stands: Time clock shows 75 hours. Deductions resume."},
        {"consent", "", "09/08/2026, $100.01 a check",
         "Signed consent recorded (MCL 408.477(1)): up to $100.01 a check"},
        {"consent", "", "09/08/2026, $25.00 a check",
         "Signed consent recorded (MCL 408.477(1)): up to $25.00 a check"},
        {"disputed", "", "09/11/2026",
         "Marked disputed: deductions paused (the 6-month limit keeps running, until "
         "09/06/2026)"},
        {"decision", "", "employee was right", "Cancelled: the employee was right. "},
    };
    EXPECT_EQ(logged(op), want);
}

TEST_F(OverpayActions, ForgivenNeedsNoDisputeAndTakesNothingMore) {
    const auto op = overpaid();
    EXPECT_EQ(refusal([&] { c::decide(conn_, company_row(), op, "stands", "A reason"); }),
              "Only a disputed overpayment needs this decision.");
    const std::string reason(400, 'x');
    EXPECT_EQ(c::decide(conn_, company_row(), op, "forgive", reason, parse_date("2026-03-12")), "");
    EXPECT_EQ(now(op).decision, "forgive");
    EXPECT_EQ(now(op).decision_reason, std::string(300, 'x'));
    EXPECT_EQ(stage(op), "forgiven");
    EXPECT_EQ(logged(op).back().note, "Forgiven (let go). " + std::string(300, 'x'));
    EXPECT_EQ(logged(op).back().new_value, "let it go");
}

// Notes keep their inner lines, are cut on characters (never inside one), and change no stage.
TEST_F(OverpayActions, NotesAreCutOnCharacters) {
    const auto op = overpaid();
    std::string notes = "  \n";
    for (int i = 0; i < 2500; ++i)
        notes += "\u00e9\n";
    c::save_notes(conn_, company_row(), op, notes);
    std::string kept;
    for (int i = 0; i < 2000; ++i)
        kept += "\u00e9\n";
    EXPECT_EQ(now(op).notes, kept);
    EXPECT_EQ(logged(op).back(), (Logged{"notes", "", kept.substr(0, 300), "Dispute notes saved"}));
    EXPECT_EQ(stage(op), "notice");
    c::save_notes(conn_, company_row(), op, "   ");
    EXPECT_EQ(now(op).notes, "");
}

TEST_F(OverpayActions, ConsentNeedsADateAndAnAmount) {
    const auto op = overpaid();
    EXPECT_EQ(refusal([&] { c::record_consent(conn_, company_row(), op, "", "25"); }),
              "Enter the date the employee signed the consent.");
    EXPECT_EQ(refusal([&] { c::record_consent(conn_, company_row(), op, "2026-W40-5", "25"); }),
              "The date the employee signed the consent must be a date written MM/DD/YYYY or "
              "YYYY-MM-DD, in the years 1900 to 2100.");
    EXPECT_EQ(refusal([&] { c::record_consent(conn_, company_row(), op, "2026-03-10", "0"); }),
              "The amount per check must be more than $0.00.");
    EXPECT_EQ(refusal([&] { c::record_consent(conn_, company_row(), op, "2026-03-10", "inf"); }),
              "The amount per check must be an amount in dollars and cents, like 1,234.50.");
    // An amount and no date names the date; a bad amount besides is named too, each by its box.
    using Box = c::DatedAmountBox;
    const std::vector<std::pair<std::string, std::vector<std::pair<Box, std::string>>>> both = {
        {"25", {{Box::date, "Enter the date the employee signed the consent."}}},
        {"inf",
         {{Box::date, "Enter the date the employee signed the consent."},
          {Box::amount,
           "The amount per check must be an amount in dollars and cents, like 1,234.50."}}}};
    for (const auto& [amount, want] : both) {
        try {
            c::record_consent(conn_, company_row(), op, "", amount);
            ADD_FAILURE() << amount << " taken";
        } catch (const c::DatedAmountRefused& e) {
            std::vector<std::pair<Box, std::string>> got;
            for (const auto& b : e.boxes())
                got.emplace_back(b.box, b.sentence);
            EXPECT_EQ(got, want) << amount;
        }
    }
    EXPECT_EQ(now(op).consent_date, "");
    EXPECT_TRUE(logged(op).empty());
    // Signed on the day of the overpaid check up to today; a second one replaces the first.
    c::record_consent(conn_, company_row(), op, "2026-03-06", "10");
    c::record_consent(conn_, company_row(), op, "2027-01-10", "20");
    EXPECT_EQ(now(op).consent_date, "2027-01-10");
    EXPECT_EQ(now(op).consent_amount, 20.00);
    EXPECT_EQ(logged(op).size(), 2u);
}

// A consent can't be signed before the check it is about, nor a repayment made before it; and
// neither is dated after today. Nothing is written.
TEST_F(OverpayActions, AConsentOrRepaymentIsDatedFromTheOverpaidCheckToToday) {
    const auto op = overpaid();
    const std::string consent = "The date the employee signed the consent must be from "
                                "03/06/2026, the date of the overpaid check, up to today, "
                                "01/10/2027.";
    const std::string repaid = "The date it was repaid must be from 03/06/2026, the date of the "
                               "overpaid check, up to today, 01/10/2027.";
    for (const char* day : {"2026-03-05", "2026-01-02", "2027-01-11", "2027-06-30"}) {
        EXPECT_EQ(refusal([&] { c::record_consent(conn_, company_row(), op, day, "10"); }), consent)
            << day;
        EXPECT_EQ(refusal([&] { c::record_cash(conn_, company_row(), op, "10", day, "cash"); }),
                  repaid)
            << day;
    }
    EXPECT_EQ(now(op).consent_date, "");
    EXPECT_EQ(cash_rows(op), 0);
    EXPECT_TRUE(logged(op).empty());
    // The page's own today counts, not the computer's.
    EXPECT_EQ(refusal([&] {
                  c::record_cash(conn_, company_row(), op, "10", "2026-03-20", "cash", "",
                                 parse_date("2026-03-19"));
              }),
              "The date it was repaid must be from 03/06/2026, the date of the overpaid check, up "
              "to today, 03/19/2026.");
}

// Repaid in a quarter of the check's year already over: the repayment stands as the day it was
// made, and the page is told which quarter's Form 941 it lowers. Repaid in the quarter still
// open, or in a later year (whose wages it doesn't change), nothing is said.
TEST_F(OverpayActions, ARepaymentInAQuarterAlreadyOverNamesThe941ItChanges) {
    const auto op = overpaid();
    EXPECT_EQ(c::record_cash(conn_, company_row(), op, "10", "2026-05-04", "cash", "",
                             parse_date("2026-06-30")),
              "");
    EXPECT_EQ(c::record_cash(conn_, company_row(), op, "10", "2026-05-05", "cash", "",
                             parse_date("2026-07-01")),
              "The repayment is dated in 2026 Q2, a quarter already over: it lowers that "
              "quarter's Form 941 (due 07/31/2026). If that return was already filed, correct it "
              "with Form 941-X.");
    EXPECT_EQ(c::record_cash(conn_, company_row(), op, "10", "2026-12-31", "cash"),
              "The repayment is dated in 2026 Q4, a quarter already over: it lowers that "
              "quarter's Form 941 (due 01/31/2027). If that return was already filed, correct it "
              "with Form 941-X.");
    EXPECT_EQ(c::record_cash(conn_, company_row(), op, "10", "2027-01-04", "cash"), "");
    EXPECT_EQ(cash_rows(op), 4);
}

// Balance 100.00: a repayment of all of it pays it back; a cent more is refused. A deduction a
// draft holds doesn't lower the balance (figuring the draft again drops it); one a payroll
// being finalized holds does, as a finished one's.
TEST_F(OverpayActions, RepaymentsAreMeasuredAgainstWhatIsLeft) {
    const auto op = overpaid();
    EXPECT_EQ(
        refusal([&] { c::record_cash(conn_, company_row(), op, "50", "2026-03-20", "wire"); }),
        "Pick how it was repaid.");
    EXPECT_EQ(refusal([&] { c::record_cash(conn_, company_row(), op, "50", "", "cash"); }),
              "Enter the date it was repaid.");
    // Both boxes read before either is refused: each refusal named, in the form's order.
    EXPECT_EQ(refusal([&] { c::record_cash(conn_, company_row(), op, "", "", "wire"); }),
              "The amount repaid is empty: type an amount, like 1,234.50. Enter the date it was "
              "repaid.");

    // A held deduction of 40.00 on a draft, then on a payroll being finalized, then finished.
    const auto draft = figured("2026-03-01", "2026-03-14", "2026-03-20");
    const auto pay_line =
        conn_.query_one("SELECT id FROM pay_lines WHERE run_id=?", {draft})->integer("id");
    exec("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, overpayment_id, "
         "amount) VALUES (?, ?, ?, 'recovery', ?, -40)",
         {pay_line, draft, emp, op.id});
    EXPECT_DOUBLE_EQ(c::balance_to_repay(conn_, company_row(), op), 100.00);
    EXPECT_EQ(
        refusal([&] { c::record_cash(conn_, company_row(), op, "100.01", "2026-03-20", "cash"); }),
        "That is more than the $100.00 left to repay.");
    exec("UPDATE payroll_runs SET status='finalizing' WHERE id=?", {draft});
    EXPECT_DOUBLE_EQ(c::balance_to_repay(conn_, company_row(), op), 60.00);
    EXPECT_EQ(
        refusal([&] { c::record_cash(conn_, company_row(), op, "60.01", "2026-03-20", "cash"); }),
        "That is more than the $60.00 left to repay.");
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {draft});
    EXPECT_DOUBLE_EQ(c::balance_to_repay(conn_, company_row(), op), 60.00);
    EXPECT_EQ(cash_rows(op), 0);

    c::record_cash(conn_, company_row(), op, "$60.00", " 2026-10-14 ", "check",
                   "  Paid at\n the   office ");
    const auto row =
        *conn_.query_one("SELECT * FROM overpayment_cash WHERE overpayment_id=?", {op.id});
    EXPECT_DOUBLE_EQ(row.real("amount"), 60.00);
    EXPECT_EQ(row.text("paid_date"), "2026-10-14");
    EXPECT_EQ(row.text("method"), "check");
    EXPECT_EQ(row.text("note"), "Paid at the office");
    EXPECT_EQ(stage(op), "paid");
    EXPECT_EQ(logged(op).back(), (Logged{"cash", "", "$60.00 check 10/14/2026",
                                         "Repayment by the employee recorded (outside payroll)"}));
    // Repaid in 2026, the year of the check: 60.00 comes off the year's wages, and the social
    // security and Medicare withheld on it, 60.00 x 6.2% = 3.72 and 60.00 x 1.45% = 0.87, is
    // owed back: 4.59.
    EXPECT_EQ(c::cash_note(conn_, now(op)),
              "Repaid outside payroll in 2026, the year the wages were paid: $60.00 comes off the "
              "year's wages on the W-2 (boxes 1, 3, 5, 16 and, where the check had city tax, 18), "
              "on the Form 941 of the quarter it was repaid in and on the Michigan and UIA "
              "figures. The $4.59 of social security and Medicare withheld on it is owed back to "
              "the employee; give it back outside payroll. Federal, Michigan and city income tax "
              "withheld on it stay as withheld: income tax withholding is not adjusted in a later "
              "quarter.");
    EXPECT_EQ(std::string(c::CASH_NOT_REPORTED),
              "Repaid outside payroll: wages and taxes already reported are not changed; your "
              "accountant decides whether a 941-X or W-2c is needed.");
    EXPECT_EQ(
        refusal([&] { c::record_cash(conn_, company_row(), op, "0.01", "2026-10-14", "cash"); }),
        "That is more than the $0.00 left to repay.");
}

// Repaid in the year after the check's: the year's wages stand as reported, and the record says
// the accountant decides on a 941-X or W-2c.
TEST_F(OverpayActions, ARepaymentOfAnEarlierYearsWagesChangesNoWage) {
    const auto op = overpaid();
    c::record_cash(conn_, company_row(), op, "100", "2027-01-08", "cash");
    EXPECT_EQ(c::cash_note(conn_, now(op)), c::CASH_NOT_REPORTED);
}

// The whole 100.00 repaid in cash while a draft holds it as a deduction: the draft is figured
// again and takes nothing.
TEST_F(OverpayActions, ARepaymentTakesTheDeductionOffTheDraft) {
    const auto op = overpaid();
    notice(op);
    const auto draft = figured("2026-03-15", "2026-03-28", "2026-04-03");
    EXPECT_DOUBLE_EQ(recovery(draft), 100.00);
    EXPECT_EQ(c::cash_note(conn_, op), "");
    c::record_cash(conn_, company_row(), op, "100", "2026-03-30", "cash");
    EXPECT_EQ(stage(op, "2026-03-30"), "paid");
    EXPECT_DOUBLE_EQ(recovery(draft), 0.0);
}

// The same repayment posted twice (a double click) is recorded once; another amount is another
// repayment.
TEST_F(OverpayActions, ARepaymentPostedTwiceIsRecordedOnce) {
    const auto op = overpaid();
    c::record_cash(conn_, company_row(), op, "30", "2026-03-20", "cash");
    EXPECT_EQ(
        refusal([&] { c::record_cash(conn_, company_row(), op, "30", "2026-03-20", "cash"); }),
        "This repayment was recorded a moment ago. If it is another one, record it again in "
        "a minute.");
    c::record_cash(conn_, company_row(), op, "30", "2026-03-20", "check");
    c::record_cash(conn_, company_row(), op, "20", "2026-03-20", "cash");
    EXPECT_EQ(cash_rows(op), 3);
    EXPECT_DOUBLE_EQ(c::balance_to_repay(conn_, company_row(), op), 20.00);
}

// Two windows record the whole balance at once: one repayment, one refusal saying why, the
// same repayment twice or two ways of paying it.
TEST_F(OverpayActions, TwoRepaymentsOfTheWholeBalanceAtOnceGiveOne) {
    const struct {
        const char* second_method;
        const char* refused;
    } cases[] = {
        {"cash", "This repayment was recorded a moment ago. If it is another one, record it again "
                 "in a minute."},
        {"check", "That is more than the $0.00 left to repay."},
    };
    double worked = 80.0;
    for (const auto& k : cases) {
        worked -= 5.0; // each correction starts from the hours the one before left
        const auto op = overpaid(worked);
        ASSERT_DOUBLE_EQ(op.amount, 100.00);
        const char* methods[2] = {"cash", k.second_method};
        const auto said =
            two_at_once([&](tw::db::Connection& mine, const tw::db::Row& company, int t) {
                c::record_cash(mine, company, op, "100.00", "2026-03-20", methods[t]);
            });
        EXPECT_EQ(cash_rows(op), 1);
        EXPECT_EQ((said[0].empty() ? 1 : 0) + (said[1].empty() ? 1 : 0), 1)
            << said[0] << " | " << said[1];
        EXPECT_EQ(said[0] + said[1], k.refused);
        EXPECT_EQ(stage(op), "paid");
    }
}

// Two people decide at once: one decision stands, the other is told it was already decided.
TEST_F(OverpayActions, TwoDecisionsAtOnceGiveOne) {
    const auto op = overpaid();
    const char* decisions[2] = {"forgive", "cancel"};
    const auto said = two_at_once([&](tw::db::Connection& mine, const tw::db::Row& company, int t) {
        c::decide(mine, company, op, decisions[t]);
    });
    EXPECT_EQ(said[0] + said[1], "This overpayment was already decided.");
    const std::string decided = now(op).decision;
    EXPECT_EQ(decided, said[0].empty() ? "forgive" : "cancel");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM change_log WHERE entity='overpayment' AND "
                    "entity_id=? AND field='decision'",
                    {op.id}),
              1);
}

// A repayment of the whole balance recorded while the payroll holding it as a deduction is
// finalized: the finished payroll takes it and the repayment is refused, or the repayment is
// recorded and the finished payroll takes nothing. Never both.
TEST_F(OverpayActions, ARepaymentRacingAFinalizeTakesTheMoneyOnce) {
    for (int i = 0; i < 4; ++i) {
        const auto op = overpaid(79.0 - i); // one hour less each time: 20.00
        notice(op);
        const auto start = parse_date("2026-03-15") + std::chrono::days(14 * i);
        const auto draft =
            figured(tw::dates::iso(start), tw::dates::iso(start + std::chrono::days(13)),
                    tw::dates::iso(start + std::chrono::days(19)));
        const double owed = op.amount;
        ASSERT_DOUBLE_EQ(recovery(draft), owed) << i;
        const std::string cash =
            race_finalize(draft, i, 20, [&](tw::db::Connection& mine, const tw::db::Row& company) {
                c::record_cash(mine, company, op, std::to_string(owed), "2026-03-30", "cash");
                return std::string();
            });
        const double taken = recovery(draft);
        const c::Sums s = c::sums(conn_, op.id);
        EXPECT_DOUBLE_EQ(s.deducted + s.cash, owed) << i << ": " << cash;
        EXPECT_EQ(cash.empty(), taken == 0.0) << i << ": " << cash;
        if (!cash.empty()) {
            EXPECT_EQ(cash, "That is more than the $0.00 left to repay.") << i;
        }
        EXPECT_EQ(stage(op, "2026-12-01"), "paid") << i;
    }
}

// Letting an overpayment go while the payroll holding its deduction is finalized: either the
// finished payroll took the deduction before, or it takes nothing after. Never a deduction taken
// from an overpayment already forgiven.
TEST_F(OverpayActions, AForgiveRacingAFinalizeTakesNothingAfterIt) {
    for (int i = 0; i < 4; ++i) {
        const auto op = overpaid(79.0 - i); // one hour less each time: 20.00
        notice(op);
        const auto start = parse_date("2026-03-15") + std::chrono::days(14 * i);
        const auto draft =
            figured(tw::dates::iso(start), tw::dates::iso(start + std::chrono::days(13)),
                    tw::dates::iso(start + std::chrono::days(19)));
        ASSERT_DOUBLE_EQ(recovery(draft), 20.00) << i;
        const std::string forgiven =
            race_finalize(draft, i, 20, [&](tw::db::Connection& mine, const tw::db::Row& company) {
                return c::decide(mine, company, op, "forgive");
            });
        EXPECT_EQ(forgiven, "") << i;
        const double taken = recovery(draft);
        EXPECT_TRUE(taken == 0.0 || taken == 20.00) << i << ": " << taken;
        EXPECT_DOUBLE_EQ(c::sums(conn_, op.id).deducted, taken) << i;
        EXPECT_EQ(stage(op), "forgiven") << i;
    }
}

} // namespace
