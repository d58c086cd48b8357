// The bank accounts a company pays its payroll taxes from: listed, read, and checked and saved
// with their bank-file details, the routing and account numbers sealed at rest.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::taxpay {

// The fields a user edits, in the order the form shows them.
inline constexpr std::array<const char*, 14> BANK_FIELDS = {"nickname",
                                                            "bank_name",
                                                            "bank_phone",
                                                            "bank_contact",
                                                            "routing",
                                                            "account",
                                                            "acct_type",
                                                            "ach_immediate_destination",
                                                            "ach_destination_name",
                                                            "ach_immediate_origin",
                                                            "ach_origin_name",
                                                            "ach_company_id",
                                                            "notes",
                                                            "ach_balanced"};

// One tax bank account, its routing and account numbers opened.
struct TaxBank {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string nickname, bank_name, bank_phone, bank_contact;
    std::string routing, account;
    std::string acct_type = "checking"; // "checking" or "savings"
    std::string ach_immediate_destination, ach_destination_name;
    std::string ach_immediate_origin, ach_origin_name, ach_company_id;
    std::string notes;
    bool active = true;
    std::string created_at; // UTC, as the database wrote it
    bool ach_balanced = false;
};

// The company's accounts: active ones first, then by nickname in plain byte order (upper case
// before lower case). `active_only` leaves out the accounts turned off.
std::vector<TaxBank> banks(db::Connection& conn, std::int64_t company_id, bool active_only = false);

// The account with that id when it is the company's own; none otherwise.
std::optional<TaxBank> get_bank(db::Connection& conn, std::int64_t company_id,
                                std::int64_t account_id);

// A refused value: the field it belongs to and the sentence shown beside it.
struct BankProblem {
    std::string field, message;
    bool operator==(const BankProblem&) const = default;
};
struct BankSaved {
    std::optional<std::int64_t> id; // the saved account; none when refused
    std::vector<BankProblem> problems;
};

// Checks the typed values (field name to text, as typed) and, when every check passes, saves
// them in one transaction: the account `account_id` of the company when given (0 counts as
// none), else a new active account. Every problem is answered at once and nothing is written
// then. A field the values don't hold is saved as empty text.
BankSaved save_bank(db::Connection& conn, std::int64_t company_id,
                    const std::map<std::string, std::string>& values,
                    std::optional<std::int64_t> account_id = {});

// What a page may show of an account: never the whole account number, only "••••" and its
// last 4 characters (the routing number is the bank's public number).
struct BankView {
    std::int64_t id = 0;
    std::string nickname, bank_name, acct_type, routing, account_masked;
    bool active = true;
    bool ach_balanced = false;
};
BankView bank_view(const TaxBank& bank);

} // namespace tw::taxpay
