// The words of corrections: check references, dates, hours and money as pages, lines, stubs and
// letters show them, and the stored records read back, damaged JSON and other companies' rows
// included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "engine/corrections/records.hpp"
#include "support/test_db.hpp"

namespace c = tw::corrections;
using tw::dates::add_months;
using tw::dates::iso;
using tw::dates::parse_date;

namespace {

// This is the Unicode minus sign, a different character from the ASCII hyphen, so a comparison
// with "-" fails even though the two look alike.
const std::string MINUS = "\u2212";

TEST(CorrectionWords, DatesHoursAndMoneyAsPeopleReadThem) {
    struct Case {
        std::string got, want;
    };
    // Rules the rows pin down: hrs drops the sign, and signed_h is what shows it. An amount that
    // rounds to zero loses its plus sign. 2.675 becomes 2.68 although the nearest double lies just
    // below it, so money is not rounded the way hours are. A check number of 0 is treated like
    // none.
    const std::vector<Case> cases = {
        {tw::dates::us("2026-10-02"), "10/02/2026"},
        {tw::dates::us("2026-10-02 13:45:00"), "10/02/2026"},
        {tw::dates::us(""), ""},
        {tw::dates::us("n/a"), "n/a"},
        {c::md("2026-04-10"), "4/10"},
        {c::md("2026-01-05"), "1/5"},
        {c::hrs(10), "10"}, // zeros are stripped only after the point
        {c::hrs(8), "8"},
        {c::hrs(7.5), "7.5"},
        {c::hrs(7.25), "7.25"},
        {c::hrs(-7.5), "7.5"},
        {c::hrs(0), "0"},
        {c::hrs(7.255), "7.25"}, // two decimals of the binary value, not half up
        {c::signed_h(8), "+8"},
        {c::signed_h(-7.5), MINUS + "7.5"},
        {c::signed_h(7.255), "+7.25"},
        {tw::money::dollars(1234.5), "$1,234.50"},
        {tw::money::dollars(-18), "-$18.00"},
        {tw::money::dollars(-1234.5), "-$1,234.50"},
        {tw::money::dollars(1000000), "$1,000,000.00"},
        {tw::money::signed_dollars(12.5), "+$12.50"},
        {tw::money::signed_dollars(-18), "-$18.00"},
        {tw::money::signed_dollars(1234.5), "+$1,234.50"},
        {tw::money::signed_dollars(0.004), "$0.00"},
        {tw::money::signed_dollars(0.0049), "$0.00"},
        {tw::money::signed_dollars(-0.005), "-$0.01"}, // half up, away from zero
        {tw::money::signed_dollars(2.675), "+$2.68"},
        {c::short_ref(1234, "2026-10-02"), "check #1234"},
        {c::short_ref(0, "2026-10-02"), "the paycheck of 10/02/2026"},
        {c::short_ref(std::nullopt, "2026-10-02"), "the paycheck of 10/02/2026"},
        {c::long_ref(1234, "2026-10-02"), "check #1234 (10/02/2026)"},
        {c::long_ref(std::nullopt, "2026-10-02"), "the paycheck of 10/02/2026"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.got, k.want);
    // Hours take the minus sign; an amount takes the one negative form every page shows.
    EXPECT_EQ(c::signed_h(-8).rfind(MINUS, 0), 0u);
    // The amount's negative form uses the ASCII hyphen, so the Unicode sign must not occur in it.
    EXPECT_EQ(tw::money::signed_dollars(-18).find(MINUS), std::string::npos);
}

TEST(CorrectionWords, HoursTextListsTheChangesInTheOrderOfTheTypes) {
    c::Hours h{};
    EXPECT_EQ(c::hours_text(h), "no hours changed");
    // Sick is set before regular, yet the text starts with regular: the array is read by kind.
    // Kinds left at zero are not mentioned.
    h[c::SICK] = 8;
    h[c::REG] = -8;
    EXPECT_EQ(c::hours_text(h), MINUS + "8 regular h, +8 sick h");
    h[c::REG] = 0.00005;
    EXPECT_EQ(c::hours_text(h), "+8 sick h");
    // The limit itself still counts as no change; a difference has to be larger than 0.0001 to be
    // listed.
    h[c::REG] = 0.0001; // a change of one ten-thousandth is no change
    EXPECT_EQ(c::hours_text(h), "+8 sick h");
    h = c::Hours{0, 2.5, 0, -4, 1};
    EXPECT_EQ(c::hours_text(h), "+2.5 overtime h, " + MINUS + "4 vacation h, +1 holiday h");
    // Read from a stored map: its order and unknown keys don't matter.
    const auto read = c::hours_of(c::json::parse(R"({"sick": 8, "bogus": 3, "reg": -8})"));
    // The unknown key is dropped without an error, and the kinds come out in their own order
    // although sick is stored first.
    EXPECT_EQ(c::hours_text(read), MINUS + "8 regular h, +8 sick h");
}

TEST(CorrectionWords, TheCorrectionTextOfEachKind) {
    // The correction is built in memory and changed step by step, so each expectation also depends
    // on the fields set before it.
    c::Correction k;
    k.check_label = "check #1234 (10/02/2026)";
    k.orig_pay_date = "2026-10-02";
    k.diff = c::json::parse(R"({"hours": {"sick": 8, "reg": -8}})");
    k.kind = "hours";
    EXPECT_EQ(c::correction_text(k), "Correction for check #1234 (10/02/2026): " + MINUS +
                                         "8 regular h, +8 sick h, $0.00");
    k.kind = "owed";
    // The amount is positive for money owed and for an overpayment alike; the kind alone decides
    // between "+$96.00" and "overpaid $18.00".
    k.amount = 96;
    EXPECT_EQ(c::correction_text(k), "Correction for check #1234 (10/02/2026): " + MINUS +
                                         "8 regular h, +8 sick h, +$96.00");
    k.kind = "over";
    k.amount = 18;
    // With no label kept, the reference is made from the original pay date.
    k.check_label.clear();
    EXPECT_EQ(c::correction_text(k),
              "Correction for the paycheck of 10/02/2026: " + MINUS +
                  "8 regular h, +8 sick h, overpaid $18.00 (taken back separately under "
                  "Michigan's rules)");
    // The amount is still 18 from the step before, but a correction of kind "hours" prints $0.00
    // whatever the amount holds. The empty diff has no "hours" entry, which reads as no hours
    // changed.
    k.kind = "hours";
    k.diff = c::json::object();
    EXPECT_EQ(c::correction_text(k),
              "Correction for the paycheck of 10/02/2026: no hours changed, $0.00");
}

TEST(CorrectionWords, MonthsLaterKeepTheDayOrTakeTheMonthsLast) {
    struct Case {
        const char* from;
        int n;
        const char* want;
    };
    // The day is cut back only when the target month is too short: 08/31 plus 6 months is 02/28,
    // or 02/29 in the leap year 2028. Going back 3 months from March crosses into December of the
    // year before, and 13 months from December 2026 lands in January 2028, so the year has to
    // carry both ways.
    for (const auto& k : std::vector<Case>{{"2026-08-31", 6, "2027-02-28"},
                                           {"2026-03-15", 6, "2026-09-15"},
                                           {"2027-08-31", 6, "2028-02-29"},
                                           {"2026-01-31", 1, "2026-02-28"},
                                           {"2028-01-31", 1, "2028-02-29"},
                                           {"2026-03-31", -3, "2025-12-31"},
                                           {"2026-03-31", -1, "2026-02-28"},
                                           {"2026-05-20", 0, "2026-05-20"},
                                           {"2026-12-15", 13, "2028-01-15"}})
        EXPECT_EQ(iso(add_months(parse_date(k.from), k.n)), k.want) << k.from << " " << k.n;
}

class CorrectionRecords : public tw::testing::EncryptedDb {
protected:
    // The returned id is that of the last insert on this connection, so it means something only
    // when the statement is an INSERT that added a row.
    std::int64_t exec(const std::string& sql, const tw::db::Params& p = {}) {
        conn_.execute(sql, p);
        return conn_.last_insert_rowid();
    }
};

TEST_F(CorrectionRecords, ReadBackUnderTheCompanyRuleAndDamagedJsonReadsEmpty) {
    // Rows are added parents first, because each later insert uses the ids returned by the earlier
    // ones. The second company owns nothing and is there to ask for rows that aren't its own.
    const auto co = exec("INSERT INTO companies (name) VALUES ('Acme')");
    const auto other = exec("INSERT INTO companies (name) VALUES ('Other')");
    const auto emp = exec("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Pat', 'Lee')",
                          {co});
    const auto run = exec("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date, status) VALUES (?, '2026-09-21', '2026-09-27', "
                          "'2026-10-02', 'final')",
                          {co});
    const auto line = exec("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {run, emp});
    // The three JSON columns are stored in three states: paid is valid, fixed is not JSON, and
    // diff is empty. Status is left out, so the "open" read back below comes from its default.
    const auto corr =
        exec("INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
             "orig_pay_date, check_label, kind, reason, paid, fixed, diff, amount) VALUES "
             "(?, ?, ?, ?, '2026-10-02', 'check #1234 (10/02/2026)', 'over', 'Typed 45 for 40', "
             "'{\"hours\": {\"reg\": 45}}', 'not json', '', 100)",
             {co, emp, line, run});
    // Mail days and the consent amount are left out here; below, the first reads as 3 and the
    // second as no value.
    const auto op = exec("INSERT INTO overpayments (correction_id, company_id, employee_id, "
                         "amount, orig_pay_date, deadline) VALUES (?, ?, ?, 100, '2026-10-02', "
                         "'2027-04-02')",
                         {corr, co, emp});

    const auto got = c::correction(conn_, corr, co);
    // The test has to stop here if nothing was found, as the lines below dereference the result.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->line_id, line);
    EXPECT_EQ(c::hours_of(got->paid["hours"])[c::REG], 45);
    // Damaged text and empty text both read as an empty object, so one bad column doesn't keep the
    // rest of the correction from being read.
    EXPECT_EQ(got->fixed, c::json::object());
    EXPECT_EQ(got->diff, c::json::object());
    EXPECT_EQ(got->status, "open");
    // The wrong company gets the same answer as an id that doesn't exist. Without a company
    // argument the owner isn't checked, so a caller acting for one company has to pass its id.
    EXPECT_FALSE(c::correction(conn_, corr, other));
    EXPECT_TRUE(c::correction(conn_, corr));
    EXPECT_FALSE(c::correction(conn_, corr + 99));

    const auto o = c::overpayment(conn_, op, co);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->mail_days, 3);
    EXPECT_FALSE(o->consent_amount);
    EXPECT_EQ(o->deadline, "2027-04-02");
    EXPECT_FALSE(c::overpayment(conn_, op, other));
    ASSERT_TRUE(c::overpayment_for(conn_, corr));
    // The lookup goes by the id of the correction, not of the overpayment, and must lead to the
    // same row.
    EXPECT_EQ(c::overpayment_for(conn_, corr)->id, op);
    EXPECT_TRUE(c::has_tables(conn_));

    // The newest issued check names the paycheck; once it is voided, only the pay date does.
    EXPECT_FALSE(c::check_number(conn_, line));
    const auto chk = exec("INSERT INTO checks (company_id, run_id, line_id, employee_id, "
                          "check_number, amount, status) VALUES (?, ?, ?, ?, 1234, 500, 'issued')",
                          {co, run, line, emp});
    EXPECT_EQ(c::check_number(conn_, line), 1234);
    // The check's row stays and only its status changes, so the number must be found through
    // issued checks and not merely by the line.
    conn_.execute("UPDATE checks SET status='void' WHERE id=?", {chk});
    EXPECT_FALSE(c::check_number(conn_, line));
    // The missing number passes straight into short_ref, which then falls back to the pay date.
    EXPECT_EQ(c::short_ref(c::check_number(conn_, line), "2026-10-02"),
              "the paycheck of 10/02/2026");
}

} // namespace
