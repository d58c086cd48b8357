// One payment found by its kind and period, the reminders of overdue and due-soon payments (the
// 400-day rule), and the lookback note's words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/prior/prior.hpp"
#include "output/taxpay/reminders.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

// Sets the key, due date and status beside a fixed kind and leaves the amounts at their defaults,
// so keep_reminders has only the status and the due date to choose by.
Obligation due(std::string key, std::string due_date, std::string status) {
    Obligation o;
    o.kind = "941";
    o.period_key = std::move(key);
    o.due_date = std::move(due_date);
    o.status = std::move(status);
    return o;
}

TEST(TaxReminders, OnlyUnpaidPaymentsDueSoonOrLateAndNotOlderThan400Days) {
    // The two overdue entries sit on either side of the age limit: exactly 400 days late is
    // dropped, 399 is kept. The paid, upcoming and none entries go because of their status, though
    // their due dates lie within weeks of the day asked.
    const std::vector<Obligation> list = {
        due("2026-04", "2026-05-26", "overdue"),  // 400 days before 2027-06-30
        due("2026-04b", "2026-05-27", "overdue"), // 399 days
        due("2027-05", "2027-06-15", "paid"),     due("2027-06", "2027-07-05", "due_soon"),
        due("2027-07", "2027-08-16", "upcoming"), due("2027-Q2", "2027-07-31", "none"),
    };
    // The kept keys are gathered in list order, so the comparison also fails if the reminders come
    // back rearranged.
    std::vector<std::string> kept;
    for (const auto& o : keep_reminders(list, parse_date("2027-06-30")))
        kept.push_back(o.period_key);
    EXPECT_EQ(kept, (std::vector<std::string>{"2026-04b", "2027-06"}));
}

TEST(TaxReminders, TheLookbackNote) {
    // The period comes from the year alone: 2026 gives July 1 two years before to June 30 of the
    // year before. The total is written with cents (62345.5 becomes $62,345.50), the limit
    // without.
    EXPECT_EQ(lookback_note(2026, 62345.5, 50000),
              "Treated as a semiweekly depositor for 2026: your lookback period (July 1, 2024 to "
              "June 30, 2025) totals $62,345.50, over $50,000 (IRS Pub 15, section 11). Company "
              "Setup still says monthly; change it there to match.");
}

class TaxFind : public testing::TaxCompany {
protected:
    // Writes a payment straight into the log under the exact key given. Its fixed date,
    // 2026-04-01, lies before the 2026-04-10 on which the tests ask.
    void logged(const std::string& kind, const std::string& key, double amount) {
        conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, paid_date) "
                      "VALUES (?, ?, ?, ?, '2026-04-01')",
                      {cid, kind, key, amount});
        conn_.commit();
    }
};

// Two March paydays make one monthly obligation of 300.00 + 200.00. A month that does not exist
// and a key with a short year both find nothing. Once 500.00 is logged, the same question must
// answer from the new log: paid, with nothing left.
TEST_F(TaxFind, APaymentIsFoundSettledAsOfTheDayAsked) {
    pay("2026-03-06", 300.00);
    pay("2026-03-20", 200.00);
    const auto march = find(conn_, company(), "941", "2026-03", parse_date("2026-04-10"));
    ASSERT_TRUE(march);
    EXPECT_NEAR(march->amount, 500.00, 0.001);
    EXPECT_NEAR(march->remaining, 500.00, 0.001);
    EXPECT_EQ(march->status, "due_soon") << "due 2026-04-15, within the 14-day window";
    EXPECT_FALSE(find(conn_, company(), "941", "2026-13", parse_date("2026-04-10")));
    EXPECT_FALSE(find(conn_, company(), "941", "26-03", parse_date("2026-04-10")));

    logged("941", "2026-03", 500.00);
    const auto paid = find(conn_, company(), "941", "2026-03", parse_date("2026-04-10"));
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->status, "paid");
    EXPECT_NEAR(paid->remaining, 0.0, 0.001);
}

// December 2025 falls due in January 2026, so a reminder list built from 2026 alone would miss it.
// February is just as late, but its 50.00 is logged in full.
TEST_F(TaxFind, RemindersTakeLastYearFirstAndLeavePaidOnesOut) {
    pay("2025-12-05", 100.00); // due 2026-01-15: overdue on 2026-04-10
    pay("2026-02-06", 50.00);  // due 2026-03-16: overdue, but paid
    pay("2026-03-06", 80.00);  // due 2026-04-15: due soon
    logged("941", "2026-02", 50.00);
    std::vector<std::string> got;
    for (const auto& o : reminders(conn_, company(), parse_date("2026-04-10")))
        got.push_back(o.kind + " " + o.period_key + " " + o.status);
    EXPECT_EQ(got, (std::vector<std::string>{"941 2025-12 overdue", "941 2026-03 due_soon"}));
}

// Four quarters of 15,000.00 make 60,000.00, over the limit only when the entered and the paid
// quarters are added together.
TEST_F(TaxFind, TheLookbackNoteOnlyWhileCompanySetupSaysMonthly) {
    EXPECT_FALSE(lookback_warning(conn_, company(), 2027)) << "no lookback known";
    // July 2025 to June 2026: two quarters entered from before the program, two paid here.
    conn_.execute("UPDATE companies SET paid_before_app='no' WHERE id=?", {cid});
    conn_.commit();
    prior::save_quarter(conn_, cid, 2025, 3, 15000.00);
    prior::save_quarter(conn_, cid, 2025, 4, 15000.00);
    pay("2026-02-06", 15000.00);
    pay("2026-05-08", 15000.00);
    EXPECT_EQ(lookback_warning(conn_, company(), 2027),
              "Treated as a semiweekly depositor for 2027: your lookback period (July 1, 2025 to "
              "June 30, 2026) totals $60,000.00, over $50,000 (IRS Pub 15, section 11). Company "
              "Setup still says monthly; change it there to match.");
    // The lookback total stays at 60,000.00; only the setup changes, so the note must go for that
    // reason alone.
    conn_.execute("UPDATE companies SET depositor_schedule='semiweekly' WHERE id=?", {cid});
    conn_.commit();
    EXPECT_FALSE(lookback_warning(conn_, company(), 2027));
}

} // namespace
} // namespace tw::taxpay
