// The 22 accounts a payroll's journal entry posts to, the company's own names for them, and the
// entries as an export saves them: with the names in place of the keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/stored_json.hpp"
#include "output/accountant/journal.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"

namespace tw::accountant {

struct Account {
    const char* key;
    const char* label;        // what the account holds, shown beside its name
    const char* default_name; // a common QuickBooks chart's name
};

// In the order of the account-names page and of its fields "gl_0" to "gl_21".
inline constexpr std::array<Account, 22> ACCOUNTS = {{
    {"wages", "Wages expense", "Payroll Expenses:Wages"},
    {"er_taxes", "Employer payroll taxes expense", "Payroll Expenses:Taxes"},
    {"er_benefits", "Employer HSA contributions expense", "Payroll Expenses:Benefits"},
    {"tips", "Charged tips paid out (tips payable)", "Tips Payable"},
    {"fit", "Federal income tax withheld", "Payroll Liabilities:Federal Withholding"},
    {"ss", "Social Security (employee + employer)", "Payroll Liabilities:Social Security"},
    {"medicare", "Medicare (employee + employer)", "Payroll Liabilities:Medicare"},
    {"mi", "Michigan income tax withheld", "Payroll Liabilities:Michigan Withholding"},
    {"city", "City income tax withheld", "Payroll Liabilities:City Withholding"},
    {"futa", "FUTA (federal unemployment)", "Payroll Liabilities:FUTA"},
    {"suta", "Michigan UIA (state unemployment)", "Payroll Liabilities:Michigan UIA"},
    {"ret401k", "401(k) deferrals (pre-tax and Roth)", "Payroll Liabilities:401(k)"},
    {"ret403b", "403(b) deferrals (pre-tax and Roth)", "Payroll Liabilities:403(b)"},
    {"simple", "SIMPLE IRA deferrals", "Payroll Liabilities:SIMPLE IRA"},
    {"hsa", "HSA (employee and employer)", "Payroll Liabilities:HSA"},
    {"sec125", "Section 125 (cafeteria plan)", "Payroll Liabilities:Section 125"},
    {"posttax", "After-tax deductions", "Payroll Liabilities:After-tax Deductions"},
    {"garnish", "Garnishments", "Payroll Liabilities:Garnishments"},
    {"other", "Other withholding", "Payroll Liabilities:Other"},
    {"cash", "Net pay (payroll bank account)", "Payroll Checking"},
    {"reimburse", "Expense reimbursements paid on paychecks", "Employee Expense Reimbursements"},
    {"timebank", "Time bank held for employees (after tax)",
     "Payroll Liabilities:Employee Time Bank"},
}};

// The keys of ACCOUNTS, in its order.
inline constexpr std::array<const char*, 22> ACCOUNT_KEYS = [] {
    std::array<const char*, 22> keys{};
    for (std::size_t i = 0; i < ACCOUNTS.size(); ++i)
        keys[i] = ACCOUNTS[i].key;
    return keys;
}();

// The longest account name kept, in characters.
inline constexpr std::size_t MAX_NAME = 120;

// An account-name map, which every journal writer takes: a company's name for each of the 22
// keys (accounts), or, made by AsIs for entries that already hold names, every key its own name.
struct Names {
    std::vector<std::pair<std::string, std::string>> names; // key and name, in ACCOUNTS order
    bool as_is = false;
    // The name written for `key`; std::out_of_range for a key a company's map doesn't hold.
    std::string at(std::string_view key) const;
};

// The map for saved entries: looking up any key gives the key back.
Names AsIs();

// Every account's name for the company: the default, replaced by the name stored in its
// gl_accounts JSON where one is a non-empty string (control characters made blanks, trimmed,
// cut to MAX_NAME). Stored text that isn't a JSON object gives the defaults. Reads only.
Names accounts(const db::Row& company);

// The entries as an export saves them: date, number, memo and lines, each line's key replaced
// by its name in `names` and both amounts rounded to cents; no totals.
std::vector<JournalEntry> named(const std::vector<JournalEntry>& entries, const Names& names);

// A saved entry as an export stores it: {"date", "number", "memo", "lines"} in that order, each
// line a three-element array [name, debit, credit].
stored_json::json saved_json(const JournalEntry& entry);

// A saved entry read back from that form; std::invalid_argument when it isn't one (a missing
// field, a line that is no [text, number, number], an amount that isn't finite).
JournalEntry saved_entry(const stored_json::json& stored);

// A typed name a spreadsheet would take for a formula; `field` is the form field ("gl_3").
class AccountNameError : public UserError {
public:
    AccountNameError(const std::string& sentence, std::string field_name)
        : UserError(sentence), field(std::move(field_name)) {}
    std::string field;
};

// The posted fields in order, as sent (the first of a name counts).
using FormItems = std::vector<std::pair<std::string, std::string>>;

// Saves the names posted as "gl_0" to "gl_21": each trimmed and cut to MAX_NAME, kept when it
// differs from the default, then every control character (U+0000 to U+001F, U+007F) made a
// blank and the ends trimmed again. A name starting with "=", "+", "-" or "@" is refused
// (AccountNameError) and nothing is saved; so is a company that isn't there (UserError). Writes
// the kept names as JSON, or empty text when none is kept, and commits.
void save_accounts(db::Connection& conn, std::int64_t company_id, const FormItems& form);
// The same inside the caller's write transaction, which commits it with what else it writes.
void save_accounts(db::Transaction& tx, std::int64_t company_id, const FormItems& form);

// The text with tabs, carriage returns and line feeds made blanks and every other control
// character (U+0000 to U+001F, U+007F) taken out: what a name or a file's cell may hold.
std::string without_controls(std::string_view text);

} // namespace tw::accountant
