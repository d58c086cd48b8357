// The plain journal CSV any bookkeeping program reads: one row per line of every entry, with
// the accounts' names. And the CSV field and amount writers both journal CSVs share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/accountant/accounts.hpp"
#include "output/accountant/journal.hpp"

namespace tw::accountant {

// The header "Date,Journal no.,Account,Debit,Credit,Memo", then one row per line of each entry
// in order: the date as stored (YYYY-MM-DD), number, account name from `names`, the debit and
// the credit ("%.2f", empty when zero) and the memo. Minimal quoting, CR LF after every row.
std::string journal_csv(const std::vector<JournalEntry>& entries, const Names& names);

// A text cell of a journal CSV: without control characters, never the start of a formula,
// quoted only when it holds a comma or a double quote.
std::string csv_cell(std::string_view text);

// An amount with two decimals, or empty text when it is zero; never "-0.00".
std::string amount_cell(double amount);

} // namespace tw::accountant
