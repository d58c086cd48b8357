// The split of net pay over direct-deposit accounts, the prenote wait, and the sealed deposit
// list a paycheck keeps.
#include <gtest/gtest.h>

#include "balances_db.hpp"
#include "core/errors.hpp"
#include "engine/rules/deposit_split.hpp"
#include "rows.hpp"
#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"

namespace en = tw::engine;

namespace {

// The defaults describe an account that can be paid at once: verified, active, priority 1. A case
// therefore spells out only what it is about, though reaching the last argument means giving those
// before it.
en::BankAccount acct(std::int64_t id, const std::string& type, double value,
                     std::int64_t priority = 1, const std::string& prenote = "verified",
                     const std::string& sent = "", bool active = true) {
    en::BankAccount a;
    a.id = id;
    // The id goes into both numbers so that accounts differ from one another; id 1 gives routing
    // 072000801. A one-digit id keeps the routing number at nine digits.
    a.routing = "07200080" + std::to_string(id);
    a.account = "555000" + std::to_string(id);
    a.split_type = type;
    a.split_value = value;
    a.priority = priority;
    a.prenote_status = prenote;
    a.prenote_sent_date = sent;
    a.active = active;
    return a;
}

using Amounts = std::vector<std::pair<std::int64_t, double>>;

// Keeps the deposits in the order split_net returned them, so comparing the lists also checks
// which account was paid first.
Amounts amounts(const std::vector<en::Deposit>& deps) {
    Amounts out;
    for (const auto& d : deps)
        out.emplace_back(d.bank_account_id, d.amount);
    return out;
}

} // namespace

// In every case the deposits and the check add up to the net rounded to cents. An account takes no
// more than is left when its turn comes, and what no account takes goes to the check.
TEST(DepositSplit, WorkedFigures) {
    struct Case {
        const char* what;
        // The net may carry fractions of a cent: 320.004 with no account to pay comes back as a
        // check of 320.00.
        double net;
        std::vector<en::BankAccount> accounts;
        Amounts deposits;
        double check;
    };
    // Percents are figured on the whole net and then capped. Half of 100.01 is 50.005, rounded up
    // to 50.01, so the second half finds only 50.00 left. After a fixed 100 of 1,000, 10% is still
    // 100 and not 90; after a fixed 950 it is cut to the 50 left.
    const Case cases[] = {
        {"no live account", 320.004, {acct(1, "remainder", 0, 1, "pending")}, {}, 320.0},
        {"one remainder account", 320.0, {acct(1, "remainder", 0)}, {{1, 320.0}}, 0.0},
        {"a fixed amount above the net",
         320.0,
         {acct(1, "amount", 500), acct(2, "amount", 50, 2), acct(3, "remainder", 0, 3)},
         {{1, 320.0}},
         0.0},
        {"a fixed amount and no remainder", 320.0, {acct(1, "amount", 100)}, {{1, 100.0}}, 220.0},
        {"two halves of 100.01",
         100.01,
         {acct(1, "percent", 50), acct(2, "percent", 50)},
         {{1, 50.01}, {2, 50.0}},
         0.0},
        {"a percent is of the whole net, capped at what is left",
         1000.0,
         {acct(1, "amount", 950), acct(2, "percent", 10, 2)},
         {{1, 950.0}, {2, 50.0}},
         0.0},
        {"a percent of the whole net after a small fixed amount",
         1000.0,
         {acct(1, "amount", 100), acct(2, "percent", 10, 2), acct(3, "remainder", 0, 5)},
         {{1, 100.0}, {2, 100.0}, {3, 800.0}},
         0.0},
        {"fixed accounts go by priority, equals in the order given",
         300.0,
         {acct(1, "amount", 100, 2), acct(2, "amount", 100, 1), acct(3, "amount", 100, 2)},
         {{2, 100.0}, {1, 100.0}, {3, 100.0}},
         0.0},
        {"only the first remainder account of the lowest priority is paid",
         200.0,
         {acct(1, "remainder", 0, 3), acct(2, "remainder", 0, 2), acct(3, "remainder", 0, 2)},
         {{2, 200.0}},
         0.0},
        {"an inactive account is skipped even when verified",
         200.0,
         {acct(1, "amount", 50, 1, "verified", "", false), acct(2, "remainder", 0)},
         {{2, 200.0}},
         0.0},
        {"what a waiting account would take goes to the check",
         200.0,
         {acct(1, "amount", 50, 1, "sent", "2026-01-09"), acct(2, "amount", 30, 2)},
         {{2, 30.0}},
         170.0},
        {"a percent of 0 adds nothing", 80.0, {acct(1, "percent", 0)}, {}, 80.0},
        {"a percent's exact half cent rounds up (15% of 1,024.10 is 153.615)",
         1024.10,
         {acct(1, "percent", 15), acct(2, "remainder", 0, 2)},
         {{1, 153.62}, {2, 870.48}},
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pay date matters to the case with a waiting account: its prenote went out on Friday
        // January 9, and January 13 is only the second weekday after. Its 50 is held back, giving
        // 200 - 30 = 170 on the check. A pay date one day later would make that account ready and
        // change the figures.
        const auto [deps, check] = en::split_net(c.net, c.accounts, "2026-01-13");
        // The doubles are compared exactly, so split_net has to round to cents. A bare subtraction
        // such as 1,024.10 - 153.62 can miss 870.48 in its last binary digits.
        EXPECT_EQ(amounts(deps), c.deposits);
        EXPECT_EQ(check, c.check);
    }
}

// Counting starts on the day after sending and skips weekends. Sent on Friday January 9, the
// weekdays are Monday 12, Tuesday 13 and Wednesday 14, and the account is ready on the third of
// them, not the day after it.
TEST(DepositSplit, PrenoteWaitsThreeWeekdays) {
    struct Case {
        const char* status;
        // The date counts only with the status "sent": a pending account stays unready four years
        // after its date, while "none" and "verified" need no date.
        const char* sent;
        const char* pay_date;
        bool ready;
    };
    // clang-format off
    const Case cases[] = {
        {"sent", "2026-01-09", "2026-01-13", false},  // Friday: Mon, Tue are two weekdays
        {"sent", "2026-01-09", "2026-01-14", true},   // the third weekday
        {"sent", "2026-01-09", "2026-02-01", true},
        {"sent", "2026-01-05", "2026-01-07", false},  // Monday
        {"sent", "2026-01-05", "2026-01-08", true},   // Thursday
        {"sent", "",           "2030-01-01", false},
        {"pending", "",        "2030-01-01", false},
        {"pending", "2026-01-01", "2030-01-01", false},
        {"none", "",           "2026-01-01", true},
        {"verified", "",       "2026-01-01", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.sent + " " + c.pay_date);
        EXPECT_EQ(en::deposit_ready(acct(1, "remainder", 0, 1, c.status, c.sent), c.pay_date),
                  c.ready);
    }
    // A sent date that cannot be read is an error, not an account that waits forever unnoticed.
    EXPECT_THROW(en::deposit_ready(acct(1, "remainder", 0, 1, "sent", "01/09/2026"), "2026-01-14"),
                 std::invalid_argument);
    // The account here is verified, so its answer would not depend on the pay date, yet a badly
    // written pay date is still refused.
    EXPECT_THROW(en::deposit_ready(acct(1, "remainder", 0), "2026-1-14"), std::invalid_argument);
}

TEST(DepositSplit, AccountRowsAreReadWithTheirDefaultsAndOnlyFiniteNumbers) {
    const auto a = en::read_bank_account(
        row(R"({"id": 4, "routing": "072000805", "account": "1234", "acct_type": null,
                "split_type": "amount", "split_value": 25.5, "priority": 2,
                "prenote_status": "sent", "prenote_sent_date": null, "active": 1})"));
    // A null column takes its default, just as a missing one would not stop the reading.
    EXPECT_EQ(a.acct_type, "checking");
    EXPECT_EQ(a.split_value, 25.5);
    EXPECT_EQ(a.priority, 2);
    EXPECT_EQ(a.prenote_sent_date, "");
    EXPECT_TRUE(a.active);
    // NaN and infinity are refused when the row is read. Comparisons with NaN are false, so a cap
    // at what is left could not hold such an amount back.
    EXPECT_THROW(en::read_bank_account(row(R"({"id": 4, "split_value": "nan"})")),
                 std::invalid_argument);
    EXPECT_THROW(en::read_bank_account(row(R"({"id": 4, "split_value": "inf"})")),
                 std::invalid_argument);
    // The net is checked even with no accounts to split it over.
    EXPECT_THROW(en::split_net(std::nan(""), {}, "2026-01-13"), std::invalid_argument);
}

namespace {

class SealedDeposits : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        // The base goes first because the database and the path used for the key belong to it.
        BalancesDb::SetUp();
        // sealed_deposits receives just the connection, so it depends on the key registered here
        // for that database's path.
        tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
    }
};

} // namespace

TEST_F(SealedDeposits, NumbersAreSealedAndTheLastFourKept) {
    const std::vector<en::Deposit> deps{{7, "072000805", "9876543210", "savings", 125.5}};
    const auto kept = en::sealed_deposits(conn_, deps);
    // Stops here on a wrong count, since the lines below index the first entry.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(tw::fieldcrypt::is_sealed(kept[0]["routing"].get<std::string>()));
    EXPECT_TRUE(tw::fieldcrypt::is_sealed(kept[0]["account"].get<std::string>()));
    // The last four digits stay readable, so an account can be recognized without opening the
    // sealed number.
    EXPECT_EQ(kept[0]["account_last4"], "3210");
    EXPECT_EQ(kept[0]["amount"], 125.5);
    EXPECT_EQ(kept[0]["bank_account_id"], 7);
    // Searches the whole written JSON, so the full account number would be found under any field,
    // not only in "account".
    EXPECT_EQ(kept.dump().find("9876543210"), std::string::npos);
    EXPECT_EQ(deps[0].account, "9876543210"); // the list given is not changed
}

TEST_F(SealedDeposits, WithoutTheDataKeyNothingIsHandedBackInClear) {
    // Takes away the key that SetUp registered. The other test is not affected, because SetUp runs
    // again for each one.
    tw::vault::forget(db_path_);
    const std::vector<en::Deposit> deps{{7, "072000805", "9876543210", "checking", 10}};
    // Without a key the call has to throw; returning the list unsealed would put the full numbers
    // into the stored paycheck.
    EXPECT_THROW(en::sealed_deposits(conn_, deps), tw::UserError);
}
