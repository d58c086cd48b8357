// The split of one paycheck's net pay over an employee's direct-deposit accounts: fixed amounts
// and percents first by priority, then one remainder account; what no live account takes is
// paid by check. An account waits three weekdays after its prenote before live deposits.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::engine {

// One direct-deposit account (a bank_accounts row, numbers opened).
struct BankAccount {
    std::int64_t id = 0;
    std::string routing, account;
    std::string acct_type = "checking";
    std::string split_type = "remainder"; // "amount", "remainder"; anything else is a percent
    double split_value = 0;               // dollars, or percent of the net pay
    std::int64_t priority = 1;            // lower is served first
    std::string prenote_status = "pending";
    std::string prenote_sent_date; // YYYY-MM-DD, or empty
    bool active = true;
};

// One deposit made by the split.
struct Deposit {
    std::int64_t bank_account_id = 0;
    std::string routing, account, acct_type;
    double amount = 0; // dollars, to the cent
    bool operator==(const Deposit&) const = default;
};

// The account of a bank_accounts row. A split value or priority that is not a finite number
// throws std::invalid_argument.
BankAccount read_bank_account(const db::Row& row);

// Whether the account may take a live deposit on the pay date: its prenote verified or not
// asked, or sent at least three weekdays (Monday to Friday) before. A pay date or sent date that
// is not YYYY-MM-DD throws std::invalid_argument.
bool deposit_ready(const BankAccount& acct, std::string_view pay_date);

// The deposits of a net pay over the accounts (given in priority, then id order) and the amount
// left to pay by check, both to the cent.
std::pair<std::vector<Deposit>, double>
split_net(double net, const std::vector<BankAccount>& accounts, std::string_view pay_date);

// The deposit list as a list of records in their fixed key order (numbers in clear).
nlohmann::ordered_json deposits_json(const std::vector<Deposit>& deposits);

// The deposit list as a paycheck keeps it: numbers sealed with the connection's data key and
// the account's last four kept for the stub. Without a data key nothing is kept in clear: a
// tw::UserError says the payroll can't be figured until the user signs in again.
nlohmann::ordered_json sealed_deposits(db::Connection& conn, const std::vector<Deposit>& deposits);

// The seals a payroll's stored lines already hold, by bank account and the plain number each
// opens to under the connection's data key, while one figuring of the payroll on this thread is
// alive: a number sealed again for the same account keeps its stored seal, so a line figured again
// unchanged is stored unchanged. Held in memory only; a seal that does not open under the key now
// is not taken.
class KeptSeals {
public:
    explicit KeptSeals(db::Connection& conn);
    ~KeptSeals();
    KeptSeals(const KeptSeals&) = delete;
    KeptSeals& operator=(const KeptSeals&) = delete;

    // Takes every sealed number of the deposits in the stored text (a pay line's detail as
    // stored).
    void take(std::string_view stored);
    // The kept seal of an account's plain number for the data key; nullptr when none is kept.
    static const std::string* seal_of(db::Connection& conn, std::string_view dk,
                                      std::int64_t bank_account_id, const std::string& plain);
    // The data key the figuring on this thread read for the connection; nullptr when none is
    // alive or the key was locked then.
    static const std::string* key_of(db::Connection& conn);

private:
    db::Connection& conn_;
    std::string dk_; // the key every kept seal opens under
    std::map<std::pair<std::int64_t, std::string>, std::string> seals_; // (account, plain) -> seal
    KeptSeals* outer_ = nullptr;
};

} // namespace tw::engine
