// The NACHA writer: a bank file of one batch (direct deposits, prenotes, or a transfer that
// debits one account and credits another) built from typed records, and the checks a bank makes of
// it (routing check digits, account numbers, the company's bank file settings). It reads no request
// and no settings of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::nacha {

// An account number as a stub may print it: every character but the last `keep` as "*"
// ("*****6789"); a value of `keep` characters or fewer comes back whole, an empty one empty.
std::string mask(std::string_view value, std::size_t keep = 4);

// One credit to an account (a debit when `debit` is set); a prenote carries no money.
struct Entry {
    std::string routing;                   // 9 digits with a valid check digit
    std::string account;                   // up to 17 letters or digits
    std::string account_type = "checking"; // "checking" or "savings"
    std::int64_t amount_cents = 0;
    std::string name;          // "First Last"
    std::string individual_id; // e.g. "EMP00012"
    bool prenote = false;
    bool debit = false; // takes the money out of the account
};

// The file's header fields and its one batch.
struct FileSpec {
    std::string immediate_destination; // the receiving bank's routing number
    std::string destination_name;
    std::string immediate_origin; // 9 digits (a blank goes before) or 10 characters
    std::string origin_name;
    std::string company_name;
    std::string company_id;
    std::string odfi_routing;        // the originating bank's routing number
    std::string entry_class = "PPD"; // "PPD" (consumer accounts) or "CCD" (business accounts)
    std::string entry_description = "PAYROLL";
    std::string descriptive_date; // shown to the employee by some banks; may be empty
    std::string effective_date;   // YYYY-MM-DD: the day the money is deposited
    std::string created;          // "YYYY-MM-DD HH:MM": when the file was made
    char file_id_modifier = 'A';
    std::vector<Entry> entries;
};

struct Built {
    std::string text; // 94-character records, each ended by a line feed, blocked to 10
    int entries = 0;
    std::int64_t total_credit_cents = 0;
    std::int64_t total_debit_cents = 0;
    std::int64_t entry_hash = 0;
};

// Whether the text is nine digits whose weighted sum (3, 7, 1, ...) ends in 0, not all zeros.
bool routing_ok(std::string_view routing);
// The account number as the file carries it: blanks and hyphens dropped, letters upper-cased;
// empty when what is left is not 1 to 17 letters or digits.
std::string account_for_file(std::string_view account);
// The file-ID modifier of the n-th file of a day (0 gives 'A'): A to Z, then 0 to 9, then again.
char file_id_modifier(int files_before);

// Refuses (UserError) a file whose settings are missing or invalid or whose entry has a bad
// routing or account number; otherwise the file's bytes and its totals.
Built build_file(const FileSpec& spec);

} // namespace tw::nacha
