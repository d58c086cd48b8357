// Net pay split on the line: fixed amounts and percents by priority, then the remainder account,
// the rest by check; nothing split with direct deposit off or nothing to pay; bank numbers kept
// only sealed, and nothing kept without the data key.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.hpp"
#include "engine/line/detail.hpp"
#include "engine/line/net_split.hpp"
#include "leave_fixture.hpp"
#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// The default number ends in 3210, which the sealing test expects as the last four digits, and
// that test also searches the detail for the whole number. Change it here and both checks must
// change with it.
tw::db::Row account(int id, const char* type, double value, int priority,
                    const char* number = "9876543210") {
    return row(json{{"id", id},
                    {"routing", "072000805"},
                    {"account", number},
                    {"acct_type", "checking"},
                    {"split_type", type},
                    {"split_value", value},
                    {"priority", priority},
                    {"prenote_status", "verified"},
                    {"active", 1}}
                   .dump()
                   .c_str());
}

struct Split : LeaveRound {
    explicit Split(bool direct_deposit = true) {
        // The company row and the data key are in place before set_up() runs. A test that replaces
        // a row later has to call set_up() again.
        in.company = row(direct_deposit ? R"({"id": 1, "pay_frequency": "biweekly",
                                              "feature_direct_deposit": 1})"
                                        : R"({"id": 1, "pay_frequency": "biweekly"})");
        // The key is stored under the database's path. split() needs it to seal bank numbers, and
        // throws without it.
        tw::vault::set_key(in.db_path, tw::testing::TEST_DB_KEY);
        set_up();
    }
    // Keeps the order of st.deposits, so comparing the result checks the order of payment as well
    // as the sums.
    std::vector<double> amounts() const {
        std::vector<double> out;
        for (const auto& d : st.deposits)
            out.push_back(d["amount"].get<double>());
        return out;
    }
};

} // namespace

TEST(LineNetSplit, AmountsAndPercentsByPriorityThenTheRemainder) {
    struct Case {
        bool remainder;
        double net;
        std::vector<double> deposits;
        double check, dd;
    };
    // With $1,000.00 the percent account gets 10% of the whole net, $100.00, not 10% of the
    // $800.00 left after the first account. What remains, $700.00, goes to the remainder account
    // or, without one, to the check. With $150.00 the fixed $200.00 is cut to $150.00 and the
    // percent account gets no entry at all.
    for (const Case& c :
         {Case{true, 1000, {200, 100, 700}, 0, 1000}, Case{false, 1000, {200, 100}, 700, 300},
          Case{false, 150, {150}, 0, 150}}) {
        Split s;
        // Listed against their priority on purpose: account 3 comes first in the list but second
        // in the split.
        s.in.bank_accounts = {account(3, "percent", 10, 2), account(1, "amount", 200, 1)};
        if (c.remainder)
            s.in.bank_accounts.push_back(account(5, "remainder", 0, 3, "55501234"));
        s.st.net = c.net;
        s.split();
        EXPECT_EQ(s.amounts(), c.deposits) << c.net << " " << c.remainder;
        EXPECT_DOUBLE_EQ(s.st.check_amt, c.check);
        EXPECT_DOUBLE_EQ(s.st.dd_amt, c.dd);
        EXPECT_EQ(s.st.deposits[0]["bank_account_id"], 1);
    }
}

TEST(LineNetSplit, BankNumbersAreKeptOnlySealed) {
    Split s;
    s.in.bank_accounts = {account(5, "remainder", 0, 1)};
    s.st.net = 812.34;
    s.split();
    ASSERT_EQ(s.st.deposits.size(), 1u);
    const json& d = s.st.deposits[0];
    // The routing number is sealed as well as the account number; the last four digits are kept
    // readable.
    EXPECT_TRUE(tw::fieldcrypt::is_sealed(d["routing"].get<std::string>()));
    EXPECT_TRUE(tw::fieldcrypt::is_sealed(d["account"].get<std::string>()));
    EXPECT_EQ(d["account_last4"], "3210");
    EXPECT_EQ(d["amount"], 812.34);
    auto out = en::assemble_line(s.in.args(), s.st);
    // Searches the whole dumped list, so the full number would be found in whatever field it
    // turned up.
    EXPECT_EQ(out.detail["deposits"].dump().find("9876543210"), std::string::npos);
    EXPECT_EQ(out.line.dd_amount, 812.34);
    EXPECT_EQ(out.line.check_amount, 0.0);
}

TEST(LineNetSplit, WithoutTheDataKeyTheLineIsNotFigured) {
    Split s;
    // The constructor has already set the key, so it is taken away afterwards and split() is the
    // first to need it.
    tw::vault::forget(s.in.db_path);
    s.in.bank_accounts = {account(5, "remainder", 0, 1)};
    s.st.net = 100;
    EXPECT_THROW(s.split(), tw::UserError);
}

TEST(LineNetSplit, DirectDepositOffOrNothingToPayGoesByCheckAlone) {
    struct Case {
        bool dd_on;
        double net;
        double check_amount; // as the record shows it
    };
    for (const Case& c : {Case{false, 640.5, 640.5}, Case{true, -5, 0}, Case{true, 0, 0}}) {
        Split s(c.dd_on);
        s.in.bank_accounts = {account(5, "remainder", 0, 1)};
        s.st.net = c.net;
        s.split();
        EXPECT_TRUE(s.st.deposits.empty()) << c.net;
        EXPECT_DOUBLE_EQ(s.st.dd_amt, 0.0);
        // The state keeps the net as it is, so -5 stays -5 here, while the assembled record shows
        // a check of 0.
        EXPECT_DOUBLE_EQ(s.st.check_amt, c.net);
        auto out = en::assemble_line(s.in.args(), s.st);
        EXPECT_EQ(out.line.check_amount, c.check_amount) << c.net;
        EXPECT_EQ(out.line.dd_amount, 0.0);
        // An empty array, not null: the detail has the key even when nothing was deposited.
        EXPECT_EQ(out.detail["deposits"], json::array());
    }
}

TEST(LineNetSplit, HolidayBalancesOfThePayDatesYearReachTheDetail) {
    Split s;
    s.in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "float_days": 3,
                          "float_birthday": 1, "float_birthday_rule": "day"})");
    s.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                      "birth_date": "1990-01-02", "hire_date": "2019-04-01"})");
    // Half an approved floating day in 2026, the year of the pay date: 3 - 0.5 leaves the 2.5
    // expected below.
    s.in.conn.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, status) VALUES (1, 7, 'floating', '2026-02-02', "
                      "'2026-02-02', 0.5, 'approved')");
    s.set_up();
    s.split();
    auto out = en::assemble_line(s.in.args(), s.st);
    EXPECT_EQ(out.detail["float_balance"], 2.5);
    EXPECT_EQ(out.detail["birthday_balance"], 1.0);

    // no personal days: none kept, the birthday still looked up
    s.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                      "birth_date": "1990-01-02", "float_days_own": 0})");
    s.set_up();
    s.split();
    out = en::assemble_line(s.in.args(), s.st);
    // An allowance of 0 of the employee's own overrides the company's 3 days, and the balance is
    // then null, not 0.
    EXPECT_TRUE(out.detail["float_balance"].is_null());
    EXPECT_EQ(out.detail["birthday_balance"], 1.0);
}
