// The employee's direct-deposit accounts card: add, remove, mark verified. Its Show numbers
// buttons ask employees_reveal for the full numbers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees_banks {

// The Add account form, read: what is stored when no problem was found.
struct NewAccount {
    std::string routing;                // nine digits
    std::string account;                // as typed, spaces and hyphens kept
    std::string acct_type = "checking"; // "checking" or "savings"
    std::string split_type = "remainder";
    double split_value = 0;
    std::int64_t priority = 1;
    bool prenote = false;
};

// The box of each problem of the Add account form and its sentence.
using BoxProblems = std::vector<std::pair<std::string, std::string>>;

// Reads the Add account form into `out`; answers the problems, one sentence each, in the order
// the card shows them (empty when the account can be stored), and puts each with its box into
// `boxes` when given.
std::vector<std::string> read_account(const web::MultiDict& form, NewAccount& out,
                                      BoxProblems* boxes = nullptr);

// Stores the account sealed, with its change-history row, in one transaction; answers its id.
// Refuses (UserError) when the database key isn't at hand: the numbers are never kept in clear.
std::int64_t store_account(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id,
                           const NewAccount& account);

// The card's part of the Edit employee page's context (nothing on the New page): `banks`, the
// accounts with their numbers masked to the last 4, and `bank_card`, the card's addresses.
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_banks
