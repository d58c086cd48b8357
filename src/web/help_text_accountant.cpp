#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

Entries accountant() {
    return {
        {"acct_period",
         {"Covers",
          "What the export holds: one payroll, or every finalized payroll paid in a month, a "
          "quarter or a whole year (by pay date). Example: A quarter. Default: a quarter.",
          "accountant"}},
        {"acct_year",
         {"Year",
          "The year of the month, quarter or whole year, by pay date. Example: 2026. Default: "
          "this year.",
          "accountant"}},
        {"acct_month",
         {"Month", "The month covered when Covers is A month. Example: March. Default: this month.",
          "accountant"}},
        {"acct_quarter",
         {"Quarter",
          "The quarter covered when Covers is A quarter: Q1 is January to March. Example: Q2. "
          "Default: this quarter.",
          "accountant"}},
        {"acct_run",
         {"Payroll",
          "The one finalized payroll covered when Covers is One payroll; the most recent 60 are "
          "listed. Example: Payroll #12, paid 2026-03-13. Default: none.",
          "accountant"}},
        {"acct_scope",
         {"What to export",
          "Everything in the date range books every payroll of the choice again, even one your "
          "accountant already has; Only what changed since the last export holds just the new, "
          "corrected and voided payrolls since then. Default: only what changed once something "
          "was exported and something changed since.",
          "accountant"}},
        {"acct_password",
         {"Workbook password",
          "Locks the workbook, which holds names and pay: at least 8 characters; tell it to your "
          "accountant by phone, not by e-mail. Not needed for a journal file. Example: four "
          "unrelated words of your own.",
          "accountant"}},
        {"acct_password2",
         {"Type the password again", "The workbook password once more, to catch a typing mistake.",
          "accountant"}},
        {"acct_full_ssn",
         {"Include full SSNs in the workbook",
          "Tick to show whole SSNs in the workbook instead of their last 4 digits, when your "
          "accountant files for you. Default: off (last 4 digits only).",
          "accountant"}},
        {"gl",
         {"Account name",
          "The name of this account in your accountant's chart of accounts, as the journal files "
          "write it. Example: Payroll Expenses:Wages. Blank = the default name.",
          "accountant"}},
    };
}

} // namespace tw::help_text::entries
