// Vacation on the paycheck: the yearly weeks grant as a high-water mark of the entitlement, the
// hours methods' first check of the year, the maximum balance, and the use over the balance that
// warns or holds the payroll.
#include <gtest/gtest.h>

#include <string>

#include "engine/line/vacation.hpp"
#include "leave_fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// Joined straight onto the sentence about the excess, so it has to begin with a space. The hours
// and the weeks cases share it, since only the first sentence differs between them.
const char* const BLOCK_TAIL =
    " Reduce the vacation used, or turn on 'Allow negative vacation balance' in Company Setup.";

// The extra text is spliced in just before the closing brace, so it must be empty or start with a
// comma followed by whole JSON members; otherwise the row isn't valid JSON.
tw::db::Row weeks_employee(const std::string& extra = "") {
    return row((R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "vac_method": "weeks_avg")" +
                extra + "}")
                   .c_str());
}

} // namespace

// The grant is what the entitlement rises above the year's mark so far, never below 0 and never
// more than the room under the maximum. From 2 to 3 weeks it gives 1 and moves the mark to 3; a
// fall from 3 to 2 gives 0 and leaves the mark at 3. A maximum cuts the grant alone: with 2.5 of
// 3.0 on hand, 0.5 is granted and the mark is still 2.
TEST(LineVacation, WeeksGrantIsAHighWaterMark) {
    struct Case {
        double eff, prior;
        bool opening;
        // No value means no limit, which differs from a limit of 0.0, where nothing can be
        // granted.
        std::optional<double> max;
        double balance;
        double granted, entitled;
    };
    for (const Case& c : {
             Case{2, 0, false, {}, 0, 2, 2},      // first check of the year
             Case{2, 2, false, {}, 2, 0, 2},      // the next
             Case{3, 2, false, {}, 2, 1, 3},      // a step to 3 weeks
             Case{2, 3, false, {}, 2, 0, 3},      // a fall grants nothing
             Case{2, 0, true, {}, 5, 0, 2},       // the opening balance holds the year's grant
             Case{2, 0, false, 3.0, 2.5, 0.5, 2}, // held under the maximum
             Case{2, 0, false, 3.0, 3.2, 0, 2},
             Case{2, 0, false, 0.0, 0, 0, 2}, // a maximum of 0 is a maximum
         }) {
        auto g = en::weeks_grant(c.eff, c.prior, c.opening, c.max, c.balance);
        EXPECT_DOUBLE_EQ(g.granted, c.granted) << c.eff << " " << c.prior << " " << c.balance;
        EXPECT_DOUBLE_EQ(g.entitled, c.entitled) << c.eff << " " << c.prior;
    }
}

TEST(LineVacation, WeeksMethodGrantsOnceAYearAndAgainOnAStep) {
    LeaveRound r;
    r.in.emp = weeks_employee();
    r.set_up();
    r.st.in_weeks = true;
    r.st.vac_weeks_eff = 2.0;
    r.vacation();
    EXPECT_DOUBLE_EQ(r.st.vac_acc, 2.0);
    EXPECT_EQ(r.st.vac_entitled, 2.0);

    // The saved check carries two things: the 2 weeks accrued, which make the balance, and the
    // recorded entitlement, which is the mark the next grant is measured from.
    r.paid("2026-01-09", "vac_accrued = 2", R"({"vac_entitled": 2})");
    r.set_up();
    r.st.in_weeks = true;
    r.st.vac_weeks_eff = 2.0;
    r.vacation();
    EXPECT_DOUBLE_EQ(r.st.vac_acc, 0.0);
    EXPECT_EQ(r.st.vac_entitled, 2.0);
    EXPECT_DOUBLE_EQ(r.st.vac_before.balance, 2.0);

    // The second round was never saved as a check, so the mark is still 2 and the step to 3 weeks
    // grants 1. The 1 week used fits in the 2 on hand, so nothing blocks.
    r.set_up();
    r.st.in_weeks = true;
    r.st.vac_weeks_eff = 3.0;
    r.st.vac_weeks_used = 1.0;
    r.vacation();
    EXPECT_DOUBLE_EQ(r.st.vac_acc, 1.0);
    EXPECT_EQ(r.st.vac_entitled, 3.0);
    EXPECT_DOUBLE_EQ(r.st.vac_used, 1.0);
    EXPECT_TRUE(r.st.block.empty());
}

// The opening balance is set for the year of the pay date and so already includes that year's
// weeks. The entitlement is recorded all the same, as the mark for the year.
TEST(LineVacation, OpeningBalanceForTheYearGrantsNothingButRecordsTheEntitlement) {
    LeaveRound r;
    r.in.emp = weeks_employee(R"(, "vac_opening_set": 2026)");
    r.set_up();
    r.st.in_weeks = true;
    r.st.vac_weeks_eff = 2.0;
    r.vacation();
    EXPECT_DOUBLE_EQ(r.st.vac_acc, 0.0);
    EXPECT_EQ(r.st.vac_entitled, 2.0);
}

TEST(LineVacation, SpreadGrantComesInEqualShares) {
    LeaveRound r;
    r.in.emp = weeks_employee(R"(, "vac_weeks_grant": "annual_spread")");
    r.set_up();
    r.st.in_weeks = true;
    r.st.vac_weeks_eff = 2.0;
    // Three checks came before, so this is the fourth: 0.3077 - 0.2308 = 0.0769. Taking the
    // difference of rounded running totals keeps rounding errors from piling up over the year.
    r.st.ytd["n"] = 3;
    r.vacation();
    EXPECT_DOUBLE_EQ(r.st.vac_acc, 0.0769); // 2 x 4/26 - 2 x 3/26, each to 4 places
    // A spread grant follows the count of checks, not a high-water mark, so no entitlement is
    // recorded.
    EXPECT_FALSE(r.st.vac_entitled);
}

TEST(LineVacation, AnnualHoursAreGrantedOnTheYearsFirstCheckOnly) {
    struct Case {
        const char* extra;
        bool earlier_accrual;
        int n;
        double acc;
    };
    // Any one of three things stops the 40 hours: an earlier check counted in the year, an earlier
    // accrual, or an opening balance set for this year. The year may be saved as text or as a
    // number, and an opening balance from 2025 stops nothing.
    for (const Case& c : {Case{"", false, 0, 40}, Case{"", false, 2, 0}, Case{"", true, 0, 0},
                          Case{R"(, "vac_opening_set": "2026")", false, 0, 0},
                          Case{R"(, "vac_opening_set": 2025)", false, 0, 40}}) {
        LeaveRound r;
        // The accrual sits on a bonus check while the count of checks stays 0, so it is the
        // accrual alone that stops a second grant.
        if (c.earlier_accrual)
            r.paid("2026-01-09", "vac_accrued = 40", "{}", "bonus");
        r.in.emp = row((std::string(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                                      "vac_method": "annual", "vac_rate": 40)") +
                        c.extra + "}")
                           .c_str());
        r.set_up();
        r.st.ytd["n"] = c.n;
        r.sick(); // the first check of the year is settled with sick time
        r.vacation();
        EXPECT_DOUBLE_EQ(r.st.vac_acc, c.acc) << c.extra << " " << c.n << " " << c.earlier_accrual;
    }
}

// 80 hours at 0.05 earn 4.0, but a balance of 78 leaves room for only 2.0 under the maximum of 80.
// With the maximum left blank the whole 4.0 comes in.
TEST(LineVacation, PerHourAccrualHeldUnderTheMaximumBalance) {
    LeaveRound r;
    r.paid("2026-01-09", "vac_accrued = 78");
    r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "vac_method": "per_hour",
                      "vac_rate": 0.05, "vac_max_balance": 80})");
    r.set_up();
    r.st.worked = 80;
    r.vacation();
    EXPECT_DOUBLE_EQ(r.st.vac_acc, 2.0);
    r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "vac_method": "per_hour",
                      "vac_rate": 0.05, "vac_max_balance": ""})");
    r.set_up();
    r.st.worked = 80;
    r.vacation();
    EXPECT_DOUBLE_EQ(r.st.vac_acc, 4.0);
}

TEST(LineVacation, UseOverTheBalanceBlocksUnlessNegativeIsAllowed) {
    struct Case {
        double used;
        bool allow_negative;
        const char* text; // null: nothing said
    };
    const std::string msg = "Vacation hours used (16.01) exceed the available balance (16.00 "
                            "hours).";
    // Sixteen hours are on hand. The excess of 1e-10 stands for floating-point noise and must not
    // hold a payroll, while a real hundredth of an hour must.
    for (const Case& c : {Case{16.0, false, nullptr}, Case{16.0 + 1e-10, false, nullptr},
                          Case{16.01, false, "block"}, Case{16.01, true, "warn"}}) {
        LeaveRound r;
        r.paid("2026-01-09", "vac_accrued = 16");
        if (c.allow_negative)
            r.in.company = row(R"({"id": 1, "pay_frequency": "biweekly",
                                  "vac_allow_negative": 1})");
        r.set_up();
        r.st.vac_pay_hours = c.used;
        // Emptied after the set-up so that the list compared below holds only what the vacation
        // step adds.
        r.st.warnings.clear();
        r.vacation();
        if (!c.text) {
            EXPECT_TRUE(r.st.block.empty()) << c.used;
            EXPECT_TRUE(r.st.warnings.empty()) << c.used;
        } else if (std::string(c.text) == "block") {
            EXPECT_EQ(r.st.block, msg + BLOCK_TAIL);
            // A blocking text is also put among the warnings, so both places are checked.
            EXPECT_EQ(r.st.warnings, std::vector<std::string>{msg + BLOCK_TAIL});
        } else {
            EXPECT_TRUE(r.st.block.empty());
            EXPECT_EQ(r.st.warnings,
                      std::vector<std::string>{msg + " Allowed: the balance goes negative."});
        }
    }
}

// No earlier check is saved, so the 2.00 weeks available are the ones granted on this very check:
// the grant counts before the use is compared with the balance.
TEST(LineVacation, WeeksOverTheBalanceAreNamedInWeeks) {
    LeaveRound r;
    r.in.emp = weeks_employee();
    r.set_up();
    r.st.in_weeks = true;
    r.st.vac_weeks_eff = 2.0;
    r.st.vac_weeks_used = 2.5;
    r.vacation();
    EXPECT_EQ(r.st.block, std::string("Vacation weeks used (2.50) exceed the available balance "
                                      "(2.00 weeks).") +
                              BLOCK_TAIL);
}

TEST(LineVacation, BonusPayrollEarnsNothingAndRecordsNoEntitlement) {
    LeaveRound r;
    r.in.emp = weeks_employee();
    r.in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                      "period_end": "2026-02-28", "run_type": "bonus"})");
    r.set_up();
    r.st.in_weeks = true;
    r.st.vac_weeks_eff = 2.0;
    r.vacation();
    EXPECT_DOUBLE_EQ(r.st.vac_acc, 0.0);
    // Absent, not 0 or 2: a recorded 2 would raise the year's mark, and the next regular check
    // would then grant nothing.
    EXPECT_FALSE(r.st.vac_entitled);
    EXPECT_TRUE(r.st.block.empty());
}

TEST(LineVacation, LastYearsHoursCarryUnderTheEmployeesCap) {
    struct Case {
        const char* cap; // JSON value of vac_carryover_cap
        double carry_in;
    };
    // Each cap is raw JSON text, so the blank one carries its own quotes. A blank or null cap lets
    // all 50 hours carry over, while 0 is a real cap and carries none.
    for (const Case& c : {Case{"10", 10}, Case{"\"\"", 50}, Case{"null", 50}, Case{"0", 0}}) {
        LeaveRound r;
        // Paid in the year before the round's, so its 50 hours come in as carryover and not as
        // this year's accrual.
        r.paid("2025-11-07", "vac_accrued = 50");
        r.in.emp = row((std::string(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                                      "vac_method": "per_hour", "vac_carryover_cap": )") +
                        c.cap + "}")
                           .c_str());
        r.set_up();
        r.vacation();
        EXPECT_DOUBLE_EQ(r.st.vac_before.carry_in, c.carry_in) << c.cap;
    }
}
