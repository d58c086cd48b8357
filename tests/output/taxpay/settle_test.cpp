// Settling a year's obligations against the payment log: payments under an obligation's own
// key, Form 941 payments matched by period, the old payroll program's periods and the status
// words. Every figure is worked by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/prior/imported.hpp"
#include "output/taxpay/settle.hpp"
#include "output/taxpay/taxpay.hpp"
#include "support/test_db.hpp"

namespace tw::taxpay {
namespace {

// Builds an obligation by hand, without the deposit schedule, so each test sets the exact days and
// amount that settle works on. The default of 30 days left makes an unpaid one read "upcoming"
// where a test leaves the reminder window alone.
Obligation ob(const std::string& kind, const std::string& key, const std::string& start,
              const std::string& end, double amount, std::int64_t days_left = 30) {
    Obligation o;
    o.kind = kind;
    o.period_key = key;
    o.period_start = start;
    o.period_end = end;
    o.amount = amount;
    o.days_left = days_left;
    return o;
}

// A calendar month of 2026 as a Form 941 obligation: month(3, 1000) has the key 2026-03 and runs
// from 2026-03-01 to 2026-03-31. February ends on the 28th because the year is fixed and is no
// leap year.
Obligation month(int m, double amount) {
    const std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
    const std::string last = m == 2 ? "28" : (m == 4 || m == 6 || m == 9 || m == 11) ? "30" : "31";
    return ob("941", "2026-" + mm, "2026-" + mm + "-01", "2026-" + mm + "-" + last, amount);
}

class Settling : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    void SetUp() override {
        // The base setup comes first, since add_company already writes to the database.
        EncryptedDb::SetUp();
        cid = add_company("38-1234567");
    }
    // The EIN is not unique here: a second call with the same one makes two companies of one EIN,
    // whose payments and payrolls are then settled together.
    std::int64_t add_company(const std::string& ein) {
        conn_.execute("INSERT INTO companies (name, ein) VALUES (?, ?)", {"Company " + ein, ein});
        return conn_.last_insert_rowid();
    }
    // Logs one payment. A company of 0 stands for the fixture's own, which works because a row id
    // handed out by the insert is not 0.
    void paid(const std::string& kind, const std::string& key, double amount,
              const std::string& date, const std::string& conf = "", std::int64_t company = 0) {
        conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, paid_date, "
                      "confirmation) VALUES (?, ?, ?, ?, ?, ?)",
                      {company ? company : cid, kind, key, amount, date, conf});
    }
    // A finished payroll; an old-program one holds one check, since only checks mark the old
    // program's periods.
    void payroll(const std::string& day, const std::string& type, std::int64_t company = 0) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, 'final', ?)",
                      {company ? company : cid, day, day, day, type});
        if (type != "imported")
            return;
        // The run's id must be taken before the employee is inserted, because that insert replaces
        // the last row id. The pay line below then uses the employee's id from the same call.
        const std::int64_t run = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                      "'Baker')",
                      {company ? company : cid});
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 100)",
                      {run, conn_.last_insert_rowid()});
    }
    // The list is taken by value, settled in place and handed back, so the caller's list stays as
    // it was. The company record is read anew on each call, which lets a test change a setting or
    // add payrolls between two calls.
    std::vector<Obligation> settled(std::vector<Obligation> items, std::int64_t company = 0) {
        settle(conn_, *db::get_company(conn_, company ? company : cid), items);
        return items;
    }
};

TEST(KeyRange, CoversPaydaysMonthsAndQuarters) {
    using R = std::optional<std::pair<std::string, std::string>>;
    // Each range holds its first and last day, both included. Month ends follow the calendar (29
    // days in February 2028), and the next-day key covers its whole month. Month 00 or 13, quarter
    // 5, a missing zero, a stray letter and a city's name after the month all give no range.
    const std::vector<std::pair<std::string, R>> cases = {
        {"2026-03-06", R{{"2026-03-06", "2026-03-06"}}},
        {"2026-02-30", R{{"2026-02-30", "2026-02-30"}}}, // a payday key is taken as text
        {"2026-02", R{{"2026-02-01", "2026-02-28"}}},
        {"2028-02", R{{"2028-02-01", "2028-02-29"}}},
        {"2026-03-nd", R{{"2026-03-01", "2026-03-31"}}},
        {"2026-Q1", R{{"2026-01-01", "2026-03-31"}}},
        {"2026-Q4", R{{"2026-10-01", "2026-12-31"}}},
        {"2026-13", std::nullopt},
        {"2026-00", std::nullopt},
        {"2026-Q5", std::nullopt},
        {"2026", R{{"2026-01-01", "2026-12-31"}}}, // a year, as Form 5081's
        {"", std::nullopt},
        {"2026-03-detroit", std::nullopt},
        {"2026-3", std::nullopt},
        {"20a6-03", std::nullopt},
        {"2026-03-06x", std::nullopt},
    };
    for (const auto& [key, want] : cases)
        EXPECT_EQ(key_range(key), want) << key;
}

TEST_F(Settling, AQuarterPaymentFillsTheMonthsInOrderAndTheLastTakesTheRest) {
    paid("941", "2026-Q1", 3500.00, "2026-04-10", "EFT1");
    // March is put first to show that the money goes by period and not by place in the list.
    // January and February take 1,000.00 each of the 3,500.00, and March, the last, takes the
    // 1,500.00 left. The answer keeps the order given, so s[0] is March, and its surplus leaves
    // 0.00 remaining, not -500.00.
    const auto s = settled({month(3, 1000), month(1, 1000), month(2, 1000)});
    EXPECT_DOUBLE_EQ(s[1].paid_amount, 1000.00);
    EXPECT_DOUBLE_EQ(s[2].paid_amount, 1000.00);
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 1500.00);
    for (const auto& o : s) {
        EXPECT_DOUBLE_EQ(o.remaining, 0.0);
        EXPECT_EQ(o.confirmation, "EFT1");
        EXPECT_EQ(o.paid_date, "2026-04-10");
        EXPECT_EQ(o.status, "paid");
    }
}

// Payments under a period's own key count before the loose ones are shared out. January is full,
// so the 2,000.00 goes to February and March, and January must not pick up the quarter payment's
// confirmation either.
TEST_F(Settling, AMonthPaidUnderItsOwnKeyHasNoRoomForTheQuarterPayment) {
    paid("941", "2026-01", 1000.00, "2026-02-13", "JAN");
    paid("941", "2026-Q1", 2000.00, "2026-04-10", "Q1");
    const auto s = settled({month(1, 1000), month(2, 1000), month(3, 1000)});
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 1000.00);
    EXPECT_EQ(s[0].confirmation, "JAN");
    EXPECT_DOUBLE_EQ(s[1].paid_amount, 1000.00);
    EXPECT_DOUBLE_EQ(s[2].paid_amount, 1000.00);
    EXPECT_EQ(s[1].confirmation, "Q1");
    EXPECT_EQ(s[2].confirmation, "Q1");
}

// The match works the other way round too: here the payments' days lie inside the obligation's.
// 800.00 + 700.00 leaves 900.00 of 2,400.00, and the later of the two dates is shown.
TEST_F(Settling, MonthPaymentsCountTowardAQuarterPaidWithTheReturn) {
    paid("941", "2026-01", 800.00, "2026-02-13");
    paid("941", "2026-02", 700.00, "2026-03-13");
    const auto s = settled({ob("941", "2026-Q1", "2026-01-01", "2026-03-31", 2400.00)});
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 1500.00);
    EXPECT_DOUBLE_EQ(s[0].remaining, 900.00);
    EXPECT_EQ(s[0].paid_date, "2026-03-13");
    EXPECT_EQ(s[0].status, "upcoming");
}

TEST_F(Settling, AMonthPaymentFillsSemiweeklyPaydaysAndTheLastMarchPaydayTakesTheSurplus) {
    paid("941", "2026-03", 1000.00, "2026-04-01", "M");
    // The paydays are out of order on purpose: March 6 is filled first although it stands second.
    // March 20 is the last one inside the payment's month, so it ends 449.75 above the 300.00 it
    // owes. The surplus does not move on to April 3.
    const auto s = settled({ob("941", "2026-03-20", "2026-03-20", "2026-03-20", 300.00),
                            ob("941", "2026-03-06", "2026-03-06", "2026-03-06", 250.25),
                            ob("941", "2026-04-03", "2026-04-03", "2026-04-03", 500.00)});
    EXPECT_DOUBLE_EQ(s[1].paid_amount, 250.25);
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 749.75); // 1,000.00 - 250.25
    EXPECT_DOUBLE_EQ(s[0].remaining, 0.0);
    EXPECT_DOUBLE_EQ(s[2].paid_amount, 0.0); // April lies outside March
    EXPECT_EQ(s[2].confirmation, "");
}

// A payment keeps the days it paid for: of every kind, one whose key names no period of today's
// list counts toward the period that holds its days or lies inside them; a key that names no
// days counts toward nothing.
TEST_F(Settling, EveryKindIsMatchedByTheDaysItPaidFor) {
    // The keys are wider than the obligation (a quarter for a month, a year for a quarter),
    // narrower (a quarter for the year of Form 940), or name no days at all (month 13). For a
    // city, the name after the period must match as well: with Flint's 25.00 counted, Detroit
    // would show 65.00 paid instead of 40.00.
    paid("mi_wh", "2026-Q1", 300.00, "2026-04-20");
    paid("uia", "2026", 300.00, "2026-04-20");
    paid("940", "2026-Q1", 300.00, "2026-04-20");
    paid("941", "2026-13", 300.00, "2026-04-20");
    paid("city", "2026-Q1-Detroit", 40.00, "2026-04-20");
    paid("city", "2026-03-Flint", 25.00, "2026-04-20");
    const auto s = settled({ob("mi_wh", "2026-03", "2026-03-01", "2026-03-31", 100.00),
                            ob("uia", "2026-Q1", "2026-01-01", "2026-03-31", 100.00),
                            ob("940", "2026", "2026-01-01", "2026-12-31", 100.00), month(3, 100),
                            ob("city", "2026-03-Detroit", "2026-03-01", "2026-03-31", 100.00)});
    struct Want {
        const char* kind;
        double paid, remaining;
    };
    // The Flint payment pays nothing of Detroit's month.
    const std::vector<Want> want = {
        {"mi_wh", 300.00, 0.00}, {"uia", 300.00, 0.00},  {"940", 300.00, 0.00},
        {"941", 0.00, 100.00},   {"city", 40.00, 60.00},
    };
    // A wrong size must stop the test here, since the loop reads both lists by the same index.
    ASSERT_EQ(s.size(), want.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].kind, want[i].kind);
        EXPECT_DOUBLE_EQ(s[i].paid_amount, want[i].paid) << s[i].kind;
        EXPECT_DOUBLE_EQ(s[i].remaining, want[i].remaining) << s[i].kind;
    }
}

// A share that comes to 0.00 at the cent leaves no trace: neither its confirmation nor its date
// may appear on a month it paid nothing of.
TEST_F(Settling, ATinyOrZeroLoosePaymentAddsNoShare) {
    paid("941", "2026-Q1", 0.004, "2026-04-10", "TINY");
    paid("941", "2026-Q1", 0.0, "2026-04-11", "ZERO");
    const auto s = settled({month(1, 100)});
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 0.0);
    EXPECT_EQ(s[0].confirmation, "");
    EXPECT_EQ(s[0].paid_date, "");
}

TEST_F(Settling, OwnKeyPaymentsShowWhatWasLogged) {
    paid("941", "2026-04", 1500.00, "2026-05-15", "OVER");
    paid("mi_wh", "2026-04", 100.00, "2026-04-10", "A1");
    paid("mi_wh", "2026-04", 50.00, "2026-04-15");
    paid("uia", "2026-Q1", 20.00, "2026-04-20", "Z");
    // An overpaid month keeps the full 1,500.00 logged and has 0.00 remaining, not -500.00. Two
    // payments under one key add up, show the later date, and the empty confirmation adds no stray
    // comma. A period that owes nothing stays "none" even with 20.00 logged.
    const auto s = settled({month(4, 1000), ob("mi_wh", "2026-04", "2026-04-01", "2026-04-30", 300),
                            ob("uia", "2026-Q1", "2026-01-01", "2026-03-31", 0.0)});
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 1500.00);
    EXPECT_DOUBLE_EQ(s[0].remaining, 0.0);
    EXPECT_EQ(s[0].status, "paid");
    EXPECT_DOUBLE_EQ(s[1].paid_amount, 150.00);
    EXPECT_DOUBLE_EQ(s[1].remaining, 150.00);
    EXPECT_EQ(s[1].paid_date, "2026-04-15");
    EXPECT_EQ(s[1].confirmation, "A1");
    EXPECT_EQ(s[2].status, "none");
    EXPECT_FALSE(s[2].outside);
    EXPECT_DOUBLE_EQ(s[2].remaining, 0.0);
    EXPECT_DOUBLE_EQ(s[2].paid_amount, 20.00);
    EXPECT_EQ(s[2].confirmation, "Z");
}

TEST_F(Settling, PaymentsOfEveryCompanyOfTheEinCount) {
    // The later-dated payment is logged first and by the other company, so "A, B" can come neither
    // from the order of entry nor from going company by company with the sister first.
    const std::int64_t other = add_company("38-1234567");
    paid("941", "2026-03", 400.00, "2026-04-10", "B", other);
    paid("941", "2026-03", 100.00, "2026-04-09", "A");
    const auto s = settled({month(3, 1000)});
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 500.00);
    EXPECT_EQ(s[0].confirmation, "A, B"); // in paid-date order
    EXPECT_DOUBLE_EQ(s[0].remaining, 500.00);
}

// Without an old-program payroll there is no cut-off. With nothing else it is a day beyond all
// real ones, and afterwards it is the earliest payday of this program, whatever the order in which
// payrolls were entered.
TEST_F(Settling, OldProgramCutoff) {
    EXPECT_EQ(imported::outside_cutoff(conn_, cid), std::nullopt);
    payroll("2026-02-27", "imported");
    EXPECT_EQ(imported::outside_cutoff(conn_, cid), "9999-12-31");
    payroll("2026-05-01", "regular");
    payroll("2026-04-03", "regular");
    EXPECT_EQ(imported::outside_cutoff(conn_, cid), "2026-04-03");
}

// One company of the EIN that has payrolls but none from the old program takes the cut-off away
// for the whole group, so March stays owed until the sister gets an old payroll too.
TEST_F(Settling, AnEinGroupWithACompanyWithoutOldPayrollsHasNoCutoff) {
    const std::int64_t other = add_company("38-1234567");
    payroll("2026-02-27", "imported");
    payroll("2026-04-03", "regular");
    payroll("2026-04-03", "regular", other);
    auto s = settled({month(3, 200)});
    EXPECT_FALSE(s[0].outside);
    EXPECT_DOUBLE_EQ(s[0].remaining, 200.00);

    payroll("2026-02-27", "imported", other);
    payroll("2026-05-01", "regular", other);
    // Without this the sister's cut-off would also be 2026-04-03. Now hers is 2026-05-01, and the
    // test can tell which of the two is used.
    conn_.execute("DELETE FROM payroll_runs WHERE company_id=? AND pay_date='2026-04-03'", {other});
    s = settled({month(3, 200), ob("941", "2026-03-27", "2026-03-28", "2026-04-03", 80.0),
                 ob("941", "2026-02", "2026-02-01", "2026-02-28", 300.0)});
    EXPECT_TRUE(s[0].outside); // March ends before 2026-04-03, the earlier cut-off
    EXPECT_DOUBLE_EQ(s[0].remaining, 0.0);
    EXPECT_EQ(s[0].status, "paid");
    EXPECT_EQ(s[0].confirmation, OUTSIDE_NOTE);
    EXPECT_EQ(s[0].confirmation, "Old payroll program: deposited outside Tallyworth");
    // This entry checks two rules at once: a period must end before the cut-off, not on it, and
    // the later cut-off of 2026-05-01 would have made it outside. The period's end decides, not
    // the key, whose day is before the cut-off.
    EXPECT_FALSE(s[1].outside); // ends on the cut-off itself
    EXPECT_DOUBLE_EQ(s[1].remaining, 80.00);
}

TEST_F(Settling, AnOutsidePeriodKeepsALoggedConfirmation) {
    payroll("2026-02-27", "imported");
    payroll("2026-04-03", "regular");
    paid("941", "2026-02", 100.00, "2026-03-13", "OLD1");
    // February is only partly logged. The old program is taken to have paid the rest, so nothing
    // remains, but the amount paid stays at the 100.00 really logged and the log's confirmation is
    // kept instead of the standard note.
    const auto s = settled({ob("941", "2026-02", "2026-02-01", "2026-02-28", 300.0),
                            ob("941", "2026-01", "2026-01-01", "2026-01-31", 300.0)});
    EXPECT_TRUE(s[0].outside);
    EXPECT_EQ(s[0].confirmation, "OLD1");
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 100.00);
    EXPECT_DOUBLE_EQ(s[0].remaining, 0.0);
    // Fully paid already: nothing left for the old program to have paid.
    paid("941", "2026-01", 300.00, "2026-02-13");
    EXPECT_FALSE(settled({ob("941", "2026-01", "2026-01-01", "2026-01-31", 300.0)})[0].outside);
}

TEST_F(Settling, OnlyOldPayrollsSoFarMakeEveryUnpaidPeriodOutside) {
    payroll("2026-02-27", "imported");
    // November is still far off, yet it counts as outside while no payroll of this program exists.
    // A period that owes nothing is "none" and not outside, even under this cut-off.
    const auto s = settled({month(11, 50), ob("940", "2026", "2026-01-01", "", 40.0),
                            ob("uia", "2026-Q4", "2026-10-01", "2026-12-31", 0.0)});
    EXPECT_TRUE(s[0].outside);
    EXPECT_TRUE(s[1].outside); // no period end reads "9999", before "9999-12-31"
    EXPECT_FALSE(s[2].outside);
    EXPECT_EQ(s[2].status, "none");

    // With a real cut-off a period without an end is never outside.
    payroll("2026-04-03", "regular");
    // The missing end again reads as "9999", which as text sorts after "2026-04-03", so the period
    // does not end before the cut-off.
    EXPECT_FALSE(settled({ob("940", "2026", "2026-01-01", "", 40.0)})[0].outside);
}

TEST_F(Settling, StatusWordsByDaysLeftAndTheReminderWindow) {
    struct Case {
        std::optional<std::int64_t> window; // none: NULL
        std::int64_t days_left;
        const char* status;
    };
    // The window's edge belongs to it: 14 days left is due soon, 15 is not. The due day itself is
    // due soon, and one day past is overdue. A window of 0 or NULL acts as 14, so 0 does not
    // switch the reminders off.
    const std::vector<Case> cases = {
        {14, 14, "due_soon"}, {14, 15, "upcoming"}, {14, 0, "due_soon"},  {14, -1, "overdue"},
        {0, 14, "due_soon"},  {0, 15, "upcoming"},  {{}, 14, "due_soon"}, {{}, 15, "upcoming"},
        {3, 3, "due_soon"},   {3, 4, "upcoming"},   {30, 30, "due_soon"}, {30, 31, "upcoming"},
    };
    for (const auto& c : cases) {
        if (c.window)
            conn_.execute("UPDATE companies SET taxpay_reminder_days=? WHERE id=?",
                          {*c.window, cid});
        else
            conn_.execute("UPDATE companies SET taxpay_reminder_days=NULL WHERE id=?", {cid});
        // Nothing is logged, so the status rests on the days left alone. They are given by hand
        // because settle is handed no date to count from.
        const auto s =
            settled({ob("941", "2026-05", "2026-05-01", "2026-05-31", 10.0, c.days_left)});
        EXPECT_EQ(s[0].status, c.status) << c.days_left << " window " << c.window.value_or(-1);
    }
}

// The 0.004 short is below half a cent. Compared unrounded, the month would stay open for an
// amount nobody can pay.
TEST_F(Settling, AHalfCentLeftCountsAsPaid) {
    paid("941", "2026-05", 99.996, "2026-06-15");
    const auto s = settled({month(5, 100.00)});
    EXPECT_DOUBLE_EQ(s[0].paid_amount, 100.00); // 99.996 to the cent
    EXPECT_EQ(s[0].status, "paid");
}

TEST_F(Settling, AYearOfBiweeklyPaydays) {
    // 26 Friday paydays from 2026-01-02, 1,000.00 each; the first quarter's seven (7,000.00) met
    // by one payment of 6,500.00, every later payday by its own.
    std::vector<Obligation> year;
    // The loop ends by count, not by date: 25 steps of 14 days from January 2 reach December 18.
    for (dates::Date d = dates::parse_date("2026-01-02"); year.size() < 26;
         d += std::chrono::days(14)) {
        const std::string day = dates::iso(d);
        year.push_back(ob("941", day, day, day, 1000.00));
        // ISO dates sort as text in calendar order, so a plain string comparison splits off the
        // first quarter.
        if (day > "2026-03-31")
            paid("941", day, 1000.00, day, "P" + day);
    }
    paid("941", "2026-Q1", 6500.00, "2026-04-15", "Q1");
    // The time taken is only recorded with the test's results. No limit is checked, so a slow
    // machine cannot fail the test.
    const auto started = std::chrono::steady_clock::now();
    const auto s = settled(year);
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    RecordProperty("settle_ms", std::to_string(ms.count()));
    ASSERT_EQ(s.size(), 26u);
    EXPECT_EQ(s[25].period_key, "2026-12-18");
    // 6,500.00 fills six paydays of 1,000.00 and leaves 500.00 for the seventh, March 27, the last
    // of the quarter.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(s[i].paid_amount, 1000.00) << s[i].period_key;
    EXPECT_EQ(s[6].period_key, "2026-03-27");
    EXPECT_DOUBLE_EQ(s[6].paid_amount, 500.00);
    EXPECT_DOUBLE_EQ(s[6].remaining, 500.00);
    EXPECT_EQ(s[6].status, "upcoming");
    // The nineteen later paydays must show their own confirmation alone, which proves that nothing
    // of the quarter payment spilled past March.
    for (std::size_t i = 7; i < 26; ++i) {
        EXPECT_EQ(s[i].status, "paid") << s[i].period_key;
        EXPECT_EQ(s[i].confirmation, "P" + s[i].period_key);
    }
}

} // namespace
} // namespace tw::taxpay
