/*
 * Divides the finished net pay into direct deposits and a check, then records the personal-day and
 * birthday balances for the pay year. It reads st.net as it stands, so it has to come after the
 * step that adds expenses and the time bank's payout.
 */
#include "engine/line/net_split.hpp"

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "timekeeping/holidaypay/balances.hpp"

namespace tw::engine {

// A zero or negative net comes back unchanged as the check amount, so the caller must not take the
// check as always positive.
std::pair<std::vector<Deposit>, double> deposits_and_check(bool direct_deposit, double net,
                                                           const db::Rows& bank_accounts,
                                                           std::string_view pay_date) {
    if (!direct_deposit || !(net > 0))
        return {{}, net};
    std::vector<BankAccount> accounts;
    for (const auto& row : bank_accounts)
        accounts.push_back(read_bank_account(row));
    return split_net(net, accounts, pay_date);
}

void net_split(const LineArgs& a, const RoundArgs&, LineState& st) {
    // A company row without the column counts as direct deposit off.
    const bool dd = a.company.has("feature_direct_deposit") &&
                    numbers::truthy(db::value_json(a.company["feature_direct_deposit"]));
    auto [deposits, check] = deposits_and_check(dd, st.net, a.bank_accounts, st.pay_date);
    st.check_amt = check;
    double sum = 0.0;
    for (const auto& d : deposits)
        sum += d.amount;
    // Rounded after summing, since adding cents as doubles can drift from a whole cent.
    st.dd_amt = rounding::r2(sum);
    // Bank numbers reach the stored line only sealed; without the data key nothing is kept.
    st.deposits = deposits.empty() ? json::array() : sealed_deposits(a.conn, deposits);

    // std::stoi throws on text that doesn't begin with a number, so an earlier step must have set
    // st.year.
    const int year = std::stoi(st.year);
    // Null and empty mean the employee has no such balance, which is different from a balance of
    // zero.
    st.fl = nullptr;
    st.float_balance.reset();
    if (holidays::personal_days_for(a.company, a.emp))
        if (auto fl = holidays::float_balance(a.conn, a.company, a.emp, year)) {
            st.fl =
                json{{"year", fl->year},      {"grant", fl->grant},       {"carried", fl->carried},
                     {"used", fl->used},      {"paid_out", fl->paid_out}, {"balance", fl->balance},
                     {"expired", fl->expired}};
            st.float_balance = fl->balance;
        }
    // Unlike the personal days, this has no test of its own beforehand: the lookup's empty result
    // alone decides.
    st.bd = nullptr;
    st.birthday_balance.reset();
    if (auto bd = holidays::birthday_balance(a.conn, a.company, a.emp, year)) {
        st.bd = json{{"year", bd->year},
                     {"grant", bd->grant},
                     {"used", bd->used},
                     {"paid_out", bd->paid_out},
                     {"balance", bd->balance}};
        st.birthday_balance = bd->balance;
    }
}

} // namespace tw::engine
