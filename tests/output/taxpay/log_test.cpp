// Recording tax payments in the log (its checks, what a row holds, a payment sent twice), the
// log as the pages list it, and the ACH marks of live tax ACH files.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "output/taxpay/log.hpp"
#include "output/taxpay/settle.hpp"
#include "output/taxpay/taxpay.hpp"
#include "support/test_thread.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

// The day the tests record payments on: every paid date below is on or before it.
const dates::Date TODAY = parse_date("2026-04-30");

// Fixture for the log tests. A test usually calls pay() to make March 2026 owe an amount, takes an
// Obligation from find() or hand(), sends it through log_payment() or refusal(), and reads the
// table back with last_row() and rows(). The Obligation in hand stays as it was when taken, so
// passing it again after a payment imitates a page that has gone stale.
class PaymentLog : public testing::TaxCompany {
protected:
    // The year's settled obligation of that kind and key, as the pages hand it over.
    Obligation find(const std::string& kind, const std::string& key) {
        // Obligations are read as of 2026-04-01, not TODAY, so a March deposit that still owes
        // money reads "due_soon" in the tests below.
        for (const auto& o : obligations(conn_, company(), 2026, parse_date("2026-04-01")))
            if (o.kind == kind && o.period_key == key)
                return o;
        // A missing obligation fails the test but doesn't stop it: the caller goes on with a
        // default Obligation. That is why some tests follow find() with an ASSERT on the remaining
        // amount.
        ADD_FAILURE() << "no obligation " << kind << " " << key;
        return {};
    }
    // Builds an Obligation without looking at the database, so its remaining amount is only a
    // claim. The key must begin with a four-digit year: "2026-Q1" gives a period from 2026-01-01
    // to 2026-03-31, and the same end is used whatever period the key names.
    Obligation hand(const std::string& kind, const std::string& key, double remaining,
                    bool with_return = false) {
        Obligation o;
        o.kind = kind;
        o.period_key = key;
        o.period_label = "label " + key;
        o.period_start = key.substr(0, 4) + "-01-01";
        o.period_end = key.substr(0, 4) + "-03-31";
        o.due_date = "2026-04-30";
        o.amount = remaining;
        o.remaining = remaining;
        o.pay_with_return = with_return;
        return o;
    }
    // The row inserted last, by id and not by paid date. The result is dereferenced unchecked, so
    // the table must hold at least one row.
    db::Row last_row() {
        return *conn_.query_one("SELECT * FROM tax_payments ORDER BY id DESC LIMIT 1");
    }
    // Counts the payments of all companies, so a row stored under the wrong company would show
    // here too.
    std::int64_t rows() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM tax_payments")->integer("n");
    }
    // Returns the sentence of the refusal, or "" when the payment was taken, in which case a row
    // now exists. It sends no confirmation or note, so two calls with the same date and amount
    // look like one payment sent twice. Exceptions other than UserError pass through and fail the
    // test.
    std::string refusal(const Obligation& o, const std::string& method, const std::string& date,
                        std::optional<std::string> amount) {
        try {
            log_payment(conn_, cid, o, method, date, std::nullopt, amount, std::nullopt, TODAY);
        } catch (const UserError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(PaymentLog, RecordsARowAsTheObligationReads) {
    // No payroll backs this Michigan obligation, so the 250.01 is taken against the 512.34 it
    // carries itself.
    const Obligation o = hand("mi_wh", "2026-Q1", 512.34, true);
    log_payment(conn_, cid, o, "bank_slip", "2026-04-28", std::string("  A1 \t"),
                std::string("250.01"), std::nullopt, TODAY);
    const db::Row r = last_row();
    EXPECT_EQ(r.integer("company_id"), cid);
    EXPECT_EQ(r.text("kind"), "mi_wh");
    EXPECT_EQ(r.text("period_key"), "2026-Q1");
    EXPECT_EQ(r.text("period_label"), "label 2026-Q1");
    EXPECT_EQ(r.text("due_date"), "2026-04-30");
    EXPECT_DOUBLE_EQ(r.real("amount"), 250.01);
    EXPECT_EQ(r.text("method"), "bank_slip");
    EXPECT_EQ(r.text("paid_date"), "2026-04-28");
    // The spaces and the tab typed around the confirmation are trimmed before it is stored.
    EXPECT_EQ(r.text("confirmation"), "A1");
    EXPECT_EQ(r.text("note"), "");
    // A note not given is stored as an empty string, not as NULL.
    EXPECT_FALSE(r.is_null("note"));
    // Comes from pay_with_return, which hand() was told to set; the March deposit below leaves it
    // off and stores 0.
    EXPECT_EQ(r.integer("with_return"), 1);
    EXPECT_TRUE(r.is_null("updated_at"));
    EXPECT_FALSE(conn_.in_transaction()); // committed

    pay("2026-03-06", 100); // what the log may pay toward March is what March owes
    log_payment(conn_, cid, hand("941", "2026-03", 100), "check", "2026-04-15", std::nullopt,
                std::string("100"), std::string(" paid at the branch "), TODAY);
    EXPECT_EQ(last_row().integer("with_return"), 0);
    EXPECT_EQ(last_row().text("note"), "paid at the branch");
    EXPECT_EQ(last_row().text("confirmation"), "");
}

TEST_F(PaymentLog, AnEmptyAmountPaysWhatRemainsByTheLogAsItStandsNow) {
    pay("2026-03-06", 1234.56);
    // Taken before the payment and used again after it, when its remaining amount is out of date.
    const Obligation march = find("941", "2026-03");
    ASSERT_DOUBLE_EQ(march.remaining, 1234.56);
    log_payment(conn_, cid, march, "electronic", "2026-04-10", std::nullopt, std::nullopt,
                std::nullopt, TODAY);
    EXPECT_DOUBLE_EQ(last_row().real("amount"), 1234.56);
    EXPECT_EQ(find("941", "2026-03").status, "paid");
    // The same record handed over again still says 1,234.56 remains; the log says nothing does.
    EXPECT_EQ(refusal(march, "electronic", "2026-04-11", std::string("")),
              "Nothing is owed toward March 2026 any more, so no payment is recorded; the log "
              "shows it paid.");
    EXPECT_EQ(rows(), 1);
}

TEST_F(PaymentLog, APaymentSentTwiceIsRecordedOnce) {
    // Twice the payment, so a second 1,000.00 would still fit within what is owed: only the check
    // for repeats can refuse it.
    pay("2026-03-06", 2000.00);
    const Obligation march = find("941", "2026-03");
    log_payment(conn_, cid, march, "electronic", "2026-04-10", std::string("EFT9"),
                std::string("1000.00"), std::nullopt, TODAY);
    // Sends the payment again with another method, a space before the confirmation and the amount
    // typed "1000" instead of "1000.00". It must still count as the same one, so the comparison is
    // of values as read, and a changed method doesn't make it a new payment.
    const auto again = [&](const std::string& amount) {
        try {
            log_payment(conn_, cid, march, "bank_screen", "2026-04-10", std::string(" EFT9"),
                        amount, std::nullopt, TODAY);
        } catch (const UserError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(again("1000"),
              "The payment of 1,000.00 paid 2026-04-10 toward March 2026 is already in the log: "
              "it was not recorded again.")
        << march.period_label;
    EXPECT_EQ(rows(), 1);
    const Obligation after = find("941", "2026-03");
    // 2,000.00 owed less the one recorded payment; had the repeat been stored, nothing would
    // remain.
    EXPECT_DOUBLE_EQ(after.remaining, 1000.00);
    EXPECT_EQ(after.status, "due_soon");
    // A second payment of its own (another day) is recorded.
    log_payment(conn_, cid, march, "electronic", "2026-04-11", std::string("EFT9"),
                std::string("1000.00"), std::nullopt, TODAY);
    EXPECT_EQ(rows(), 2);
    // An old entry is no repeat: the same payment may really be made twice, weeks apart.
    conn_.execute("UPDATE tax_payments SET created_at=datetime('now', '-11 minutes')");
    conn_.commit();
    pay("2026-05-08", 1000.00);
    // The record handed over says 10 remains, yet 1,000.00 is taken: the limit is what the payroll
    // of May owes, not what the caller's copy says.
    log_payment(conn_, cid, hand("941", "2026-05", 10), "electronic", "2026-04-11",
                std::string("EFT9"), std::string("1000.00"), std::nullopt, TODAY);
    EXPECT_EQ(rows(), 3);
}

TEST_F(PaymentLog, TwoRequestsAtOnceRecordOnce) {
    pay("2026-03-06", 2000.00);
    const Obligation march = find("941", "2026-03");
    // A race shows only when the threads happen to overlap, so it is run many times.
    for (int round = 0; round < 20; ++round) {
        conn_.execute("DELETE FROM tax_payments");
        // The deletion must be committed before the threads start: their own connections wouldn't
        // see it otherwise, and the open write would keep them from writing.
        conn_.commit();
        // Both ways of paying the whole 2,000.00 are raced: typed out, and left empty so that
        // log_payment works out the remainder. The second must not work with a remainder read
        // before the first one's row was stored.
        for (const bool empty_amount : {false, true}) {
            conn_.execute("DELETE FROM tax_payments");
            conn_.commit();
            std::atomic<int> done{0}, refused{0};
            auto request = [&] {
                // Each thread opens its own connection, as two requests would. A transaction
                // belongs to a connection, so sharing conn_ would put both payments in the same
                // one and test nothing.
                db::Connection c = db::connect(db_path_, testing::TEST_DB_KEY);
                try {
                    log_payment(c, cid, march, "electronic", "2026-04-10", std::nullopt,
                                empty_amount ? std::nullopt : std::optional<std::string>("2000"),
                                std::nullopt, TODAY);
                    ++done;
                } catch (const UserError&) {
                    // Only a UserError counts as a refusal; a database error, such as a lock that
                    // wasn't waited for, leaves the counts short.
                    ++refused;
                }
            };
            tw::testing::TestThread a(request), b(request);
            // Both threads must end before the counters are read and go out of scope, since the
            // lambda holds them by reference.
            a.join();
            b.join();
            EXPECT_EQ(done.load(), 1) << "round " << round;
            EXPECT_EQ(refused.load(), 1) << "round " << round;
            EXPECT_EQ(rows(), 1) << "round " << round;
        }
    }
}

// Two parts typed at once that together pass what is owed: one is recorded, the other told
// what is left, never both.
TEST_F(PaymentLog, TwoPartsAtOnceNeverPayMoreThanIsOwed) {
    // Either part fits alone, but 600 + 700 = 1,300. If 600 lands first, 400 is left and 700 is
    // refused; if 700 lands first, 300 is left and 600 is refused.
    pay("2026-03-06", 1000.00);
    const Obligation march = find("941", "2026-03");
    for (int round = 0; round < 20; ++round) {
        conn_.execute("DELETE FROM tax_payments");
        conn_.commit();
        std::atomic<int> done{0}, refused{0};
        auto request = [&](const char* amount, const char* confirmation) {
            db::Connection c = db::connect(db_path_, testing::TEST_DB_KEY);
            try {
                log_payment(c, cid, march, "electronic", "2026-04-10", std::string(confirmation),
                            std::string(amount), std::nullopt, TODAY);
                ++done;
            } catch (const UserError&) {
                ++refused;
            }
        };
        // Different amounts and confirmations keep the check for repeats out of it, so the loser
        // can be refused only for passing what is owed.
        tw::testing::TestThread a(request, "600", "A"), b(request, "700", "B");
        a.join();
        b.join();
        EXPECT_EQ(done.load(), 1) << "round " << round;
        EXPECT_EQ(refused.load(), 1) << "round " << round;
        EXPECT_EQ(rows(), 1) << "round " << round;
        // Read through conn_, so it also shows that the winner's row was committed by its own
        // connection.
        EXPECT_LE(find("941", "2026-03").paid_amount, 1000.00) << "round " << round;
    }
}

// Every box is read before any is refused: one post names every box to change.
TEST_F(PaymentLog, RefusesBadInputNamingEveryBoxRefused) {
    pay("2026-03-06", 1234.56);
    const Obligation o = hand("941", "2026-03", 1234.56);
    struct Case {
        const char* method;
        const char* date;
        std::optional<std::string> amount;
        std::string message;
    };
    // For text that isn't in one of the two accepted forms, which includes other ISO spellings
    // such as 20260215 and 2026-W07-7, and a month without its leading zero.
    const std::string date_msg =
        "Paid date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
        "years 1900 to 2100.";
    // For text in the right form that names a day that doesn't exist, such as 2026-02-30.
    const std::string no_day = "Paid date is not a day on the calendar; check the month and day.";
    const std::string amount_msg = "Amount paid must be more than $0.00.";
    const std::string minus_msg = "Amount paid must be 0 or more, without a minus sign.";
    const std::string number_msg =
        "Amount paid must be an amount in dollars and cents, like 1,234.50.";
    const std::string method_msg = "Pick how it was paid.";
    // Where several boxes are wrong, the sentences come in the order date, amount, method, joined
    // by one space. Methods are matched exactly, so "Electronic" is refused although "electronic"
    // is taken.
    const std::vector<Case> cases = {
        {"electronic", "2026-02-30", "10", no_day},
        {"electronic", "20260215", "10", date_msg},
        {"electronic", "2026-W07-7", "10", date_msg},
        {"electronic", "2026-2-15", "10", date_msg},
        {"electronic", "", "10", date_msg},
        {"wire", "2026-02-30", "0", no_day + " " + amount_msg + " " + method_msg},
        {"electronic", "2026-02-15", "0.004",
         "Amount paid must be in dollars and cents, at most two places after the point, like "
         "2.68."},
        {"electronic", "2026-02-15", "0", amount_msg},
        {"electronic", "2026-02-15", "-5", minus_msg},
        {"wire", "2026-02-15", "-5", minus_msg + " " + method_msg},
        {"electronic", "2026-02-15", "nan", number_msg},
        {"electronic", "2026-02-15", "inf", number_msg},
        {"electronic", "2026-02-15", "12 dollars", number_msg},
        {"wire", "2026-02-15", "10", method_msg},
        {"", "2026-02-15", "10", method_msg},
        {"Electronic", "2026-02-15", "10", method_msg},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(o, c.method, c.date, c.amount), c.message)
            << c.method << " " << c.date << " " << c.amount.value_or("none");
    EXPECT_EQ(rows(), 0);
    // A refusal must not leave a transaction open on the connection, or the next payment sent
    // through it would start inside that one.
    EXPECT_FALSE(conn_.in_transaction());
    // Every method is taken for every kind, a city's tax included.
    int n = 0;
    // The amounts run from 1 to 6 and add up to 21, within the 100 the obligation carries, so no
    // method is refused for passing what is owed.
    for (const auto& [key, words] : METHODS)
        EXPECT_EQ(
            refusal(hand("city", "2026-03-Detroit", 100), key, "2026-04-15", std::to_string(++n)),
            "")
            << key; // one amount per method, so none repeats another
    EXPECT_EQ(rows(), 6);
}

// The amount is read as every box of dollars is: "2.675" was recorded as $2.68, "+500" as
// $500.00 and "1e3" as $1,000.00, while "$1,000", "1,000.50" and "$ 12.5" were refused.
TEST_F(PaymentLog, TheAmountIsReadAsEveryBoxOfDollarsIs) {
    pay("2026-03-06", 1234.56);
    const Obligation o = hand("941", "2026-03", 1234.56);
    const std::string a = "Amount paid";
    const std::string exponent = a + " must be written out in digits, like 1500.00, without an "
                                     "exponent.";
    struct Case {
        std::string typed;
        std::optional<double> recorded; // none: refused with `message`
        std::string message;
    };
    // The refused amounts include digits of another script and 400 nines, a number too large for a
    // double to hold. Each gets a sentence of its own instead of being rounded, cut short or read
    // as something else.
    const std::vector<Case> cases = {
        {"2.675", std::nullopt,
         a + " must be in dollars and cents, at most two places after the point, like 2.68."},
        {"-0", std::nullopt, a + " must be 0 or more, without a minus sign."},
        {"12,50", std::nullopt,
         a + " must be an amount in dollars and cents. A comma may only separate thousands: type "
             "a decimal point, like 1,234.50."},
        {"1e3", std::nullopt, exponent},
        {"1.5E+3", std::nullopt, exponent},
        {"+500", std::nullopt, a + " must be typed without a plus sign."},
        {"\u0661\u0662\u0663", std::nullopt,
         a + " must be typed with the digits 0 to 9, like 1,234.50."},
        {std::string(400, '9'), std::nullopt, a + " has more digits than any amount."},
        {"$1,000", 1000.00, ""},
        {"1,000.50", 1000.50, ""},
        {"$ 12.5", 12.50, ""},
    };
    for (const auto& c : cases) {
        // An empty message means the amount was taken, so the rows are checked next: one row with
        // the value read, or none after a refusal.
        EXPECT_EQ(refusal(o, "electronic", "2026-04-10", c.typed), c.message) << c.typed;
        if (c.recorded) {
            ASSERT_EQ(rows(), 1) << c.typed;
            EXPECT_DOUBLE_EQ(last_row().real("amount"), *c.recorded) << c.typed;
        } else {
            EXPECT_EQ(rows(), 0) << c.typed;
        }
        // Each case needs an empty log. With the 1,000.00 of "$1,000" still there, only 234.56 of
        // the 1,234.56 would be left and "1,000.50" would be refused for the wrong reason.
        conn_.execute("DELETE FROM tax_payments");
        conn_.commit();
    }
}

// $123,456,789,012 toward a $24,748.82 deposit once showed it paid; now an amount above what
// is still owed is refused with a sentence naming what is owed, and nothing is stored.
TEST_F(PaymentLog, AnAmountAboveWhatIsOwedIsRefusedNamingTheAmountDue) {
    pay("2026-03-06", 24748.82);
    const Obligation march = find("941", "2026-03");
    ASSERT_DOUBLE_EQ(march.remaining, 24748.82);
    // The shared end of the sentence; each case puts its own amount in front, written with
    // separators and cents whatever way it was typed.
    const char* over = "is more than the 24,748.82 owed toward March 2026: record at most "
                       "24,748.82.";
    struct Case {
        const char* typed;
        std::string message;
    };
    // How the amount is written and its fixed upper limit are judged before it is compared with
    // what is owed, so the first two cases don't mention March. 24748.83 is the nearest case, one
    // cent too much.
    const std::vector<Case> cases = {
        {"123456789012", "Amount paid must be at most $99,999,999.99."},
        {"1e308", "Amount paid must be written out in digits, like 1500.00, without an exponent."},
        {"24748.83", std::string("24,748.83 ") + over},
        {"30000", std::string("30,000.00 ") + over},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(march, "electronic", "2026-04-10", std::string(c.typed)), c.message)
            << c.typed;
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(find("941", "2026-03").status, "due_soon");

    // Two parts that together pay it: the second may not pass what the first left.
    log_payment(conn_, cid, march, "electronic", "2026-04-10", std::nullopt, std::string("20000"),
                std::nullopt, TODAY);
    // 24,748.82 - 20,000.00 leaves 4,748.82. The record handed over still says 24,748.82, so the
    // limit has to come from the log.
    EXPECT_EQ(refusal(march, "electronic", "2026-04-11", std::string("5000")),
              "5,000.00 is more than the 4,748.82 owed toward March 2026: record at most "
              "4,748.82.");
    // Exactly the remainder must be taken. A difference of doubles may be off by a tiny fraction,
    // so comparing without regard to cents could refuse this last payment.
    log_payment(conn_, cid, march, "electronic", "2026-04-11", std::nullopt, std::string("4748.82"),
                std::nullopt, TODAY);
    EXPECT_EQ(find("941", "2026-03").status, "paid");
    // With nothing left, even one cent gets the sentence for a paid deposit, not one offering to
    // record at most 0.00.
    EXPECT_EQ(refusal(march, "electronic", "2026-04-12", std::string("0.01")),
              "Nothing is owed toward March 2026 any more, so no payment is recorded; the log "
              "shows it paid.");
    EXPECT_EQ(rows(), 2);
}

// 9999-12-31 was taken as a paid date: a payment is made on a day already come, and not before
// the year of its tax.
TEST_F(PaymentLog, APaidDateInTheFutureOrBeforeTheTaxsYearIsRefused) {
    pay("2026-03-06", 500.00);
    const Obligation march = find("941", "2026-03");
    const std::string later =
        "Paid date can't be after today (2026-04-30): type the day the payment was made.";
    const std::string earlier =
        "Paid date can't be before 2026-01-01: a tax of 2026 is paid in its year or later.";
    const std::string forms =
        "Paid date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
    // The first day after TODAY and the last day before the tax's year are the nearest refused
    // dates on each side.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"2026-05-01", later},
        {"2027-01-01", later},
        {"2025-12-31", earlier},
        // A year no date of the program has is refused as every date box refuses it.
        {"9999-12-31", forms},
        {"0001-01-01", forms},
    };
    for (const auto& [date, message] : cases)
        EXPECT_EQ(refusal(march, "electronic", date, std::string("100")), message) << date;
    EXPECT_EQ(rows(), 0);
    // Today and the year's first day are both taken.
    EXPECT_EQ(refusal(march, "electronic", "2026-04-30", std::string("100")), "");
    // Earlier than the payday of 2026-03-06 and still taken: the lower limit is the year of the
    // tax, not the day it was withheld. The same amount is no repeat here, as the paid date
    // differs.
    EXPECT_EQ(refusal(march, "electronic", "2026-01-01", std::string("100")), "");
    EXPECT_EQ(rows(), 2);
}

TEST_F(PaymentLog, TheLogListsTheEmployersRowsLatestFirst) {
    const std::int64_t other = add_company("38-1234567");
    // Inserts directly, past the checks of log_payment, so that a row can have an empty paid date
    // or a key that names no period.
    const auto add = [&](std::int64_t company, const std::string& key, const std::string& date) {
        conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, paid_date) "
                      "VALUES (?, '941', ?, 1, ?)",
                      {company, key, date});
    };
    add(cid, "a", "2026-04-10");
    add(other, "b", "2026-04-15");
    add(cid, "c", "");
    add(other, "d", "2026-04-10");
    // Has the latest date of all but belongs to a company not asked for, so it would come first if
    // the filter let it through.
    add(add_company("99-9999999"), "x", "2026-05-01");
    std::vector<std::string> keys;
    for (const auto& r : payment_log(conn_, {cid, other}))
        keys.push_back(r.text("period_key"));
    // Latest paid date first; "d" and "a" share 2026-04-10, and the one inserted later leads. The
    // row with an empty date comes last.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "d", "a", "c"}));
    EXPECT_EQ(payment_log(conn_, {cid}).size(), 2u);
    EXPECT_TRUE(payment_log(conn_, {cid}).front().has("created_at"));
}

TEST(AchMarks, MarkAndMarksList) {
    Obligation a, b;
    a.kind = "941";
    a.period_key = "2026-03";
    b.kind = "mi_wh";
    b.period_key = "2026-Q1";
    // The mark is the kind and the period key joined by a bar. The same text is stored in a file's
    // items and is the key of the map ach_marks returns.
    EXPECT_EQ(ach_mark_key(a), "941|2026-03");
    EXPECT_EQ(ach_mark_key(b), "mi_wh|2026-Q1");
    EXPECT_EQ(ach_items_json({}), "[]");
    EXPECT_EQ(ach_items_json({{a, "2026-04-15"}}), R"(["941|2026-03"])");
    // The date paired with each obligation isn't written, and the items are separated by a comma
    // and a space.
    EXPECT_EQ(ach_items_json({{a, "2026-04-15"}, {b, "2026-04-20"}}),
              R"(["941|2026-03", "mi_wh|2026-Q1"])");
    Obligation c;
    c.kind = "city";
    c.period_key = "2026-03-Sault Ste. Marie \xc3\xa9";
    // The two bytes of the UTF-8 letter come out as a JSON escape, so the list is plain ASCII. The
    // expected text is a raw string, in which the backslash stands for itself.
    EXPECT_EQ(ach_items_json({{c, ""}}), R"(["city|2026-03-Sault Ste. Marie \u00e9"])");
}

TEST_F(PaymentLog, MarksComeFromTheLatestLiveTaxFile) {
    const std::int64_t other = add_company("38-1234567");
    // Inserts a file's record with a chosen creation time, since the marks depend on which file is
    // the latest.
    const auto file = [&](std::int64_t company, const std::string& kind, const std::string& items,
                          const std::string& at) {
        conn_.execute("INSERT INTO ach_files (company_id, kind, items, created_at) VALUES "
                      "(?, ?, ?, ?)",
                      {company, kind, items, at});
    };
    file(cid, "tax", R"(["941|2026-03", "mi_wh|2026-Q1"])", "2026-04-10 14:00:00"); // id 1
    // Items that can't be parsed are passed over: they neither raise an error nor hide the marks
    // of the older file.
    file(cid, "tax", "{broken", "2026-04-11 09:00:00");
    // Neither a test file nor a payroll file marks a tax as sent, so the keys in these two must
    // not appear in the result.
    file(cid, "tax_test", R"(["uia|2026-Q1"])", "2026-04-12 09:00:00");
    file(cid, "payroll", R"(["940|2026"])", "2026-04-12 09:00:00");
    // Valid JSON, but an object and not a list, so its key makes no mark.
    file(cid, "tax", R"({"941|2026-04": 1})", "2026-04-12 10:00:00");
    // Holds the same mark as the first file, under the other company and later, so its time is the
    // one given when both companies are asked for.
    file(other, "tax", R"(["941|2026-03"])", "2026-04-13 08:30:00");
    file(add_company("99-9999999"), "tax", R"(["941|2026-05"])", "2026-04-14 08:30:00");
    file(cid, "tax", "", "2026-04-15 08:30:00");
    const auto marks = ach_marks(conn_, {cid, other});
    EXPECT_EQ(marks,
              (std::map<std::string, std::string>{{"941|2026-03", "2026-04-13 08:30:00"},
                                                  {"mi_wh|2026-Q1", "2026-04-10 14:00:00"}}));
    // Asked for alone, the first company gets the time of its own file, not the later one of the
    // other company.
    EXPECT_EQ(ach_marks(conn_, {cid}).at("941|2026-03"), "2026-04-10 14:00:00");
}

} // namespace
} // namespace tw::taxpay
