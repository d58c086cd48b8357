// The bank files the program makes and keeps: a finished payroll's direct-deposit file, the
// prenote file of the accounts waiting for one and the transfer that funds the payroll account,
// each stored sealed in ach_files, and the banking days their dates fall on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "output/ach/nacha.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"

namespace tw::nacha {

// The header and batch settings of the company's bank file settings (a companies row, its sealed
// numbers already opened); no entries yet.
FileSpec company_spec(const db::Row& company);

// Now on the company's clock (its time zone, America/Detroit when none is set), "YYYY-MM-DD
// HH:MM": a bank file's header time and the day it counts from are the company's, whichever page,
// start-up step or background pass makes it.
std::string company_now(const db::Row& company);

// The direct-deposit file of a payroll ("payroll": credits, balanced by an offset debit when
// Company Setup asks for it) or the prenote file of accounts waiting for one ("prenote": zero
// dollars, never balanced), entries in the order given. `now` ("YYYY-MM-DD HH:MM", local) is the
// creation moment, company_now when none. Refuses as build_file(FileSpec) does.
Built build_file(const db::Row& company, const std::vector<Entry>& entries,
                 const std::string& effective_date, const std::string& kind = "payroll",
                 const std::optional<std::string>& now = std::nullopt, char file_id_modifier = 'A');

// One credit per direct deposit above $0.00 of the payroll, by the employee's last name and then
// the deposit, as "First Last" and "EMP00042".
std::vector<Entry> payroll_entries(db::Connection& conn, std::int64_t run_id);

struct PrenoteEntry {
    std::int64_t bank_account_id = 0;
    Entry entry;
};
// One zero-dollar entry per active account of the company's employees still waiting for its
// prenote, in the order the accounts were added.
std::vector<PrenoteEntry> prenote_entries(db::Connection& conn, std::int64_t company_id);

// The refusal of a day's 37th bank file ("{}": the date, MM/DD/YYYY).
extern const char* const FILE_ID_USED_UP;

// The File ID modifier of the company's next bank file made on `today` (YYYY-MM-DD, local; the
// computer's date when none). Every file of the day takes the next letter, whatever it pays
// (payroll, prenote, funding, tax, tax test) and whichever company of the EIN made it: a bank
// drops a second file of one day with one modifier as a duplicate, so one sequence per day
// covers every bank the files go to. The 37th file of a day is refused (UserError): after 36 the
// letters would repeat. Counted inside the write transaction that stores the file
// (std::logic_error outside one), so two files made at once can't share a modifier.
char next_file_id_modifier(db::Connection& conn, std::int64_t company_id,
                           const std::optional<std::string>& today = std::nullopt);

// The transfer's standard entry class from the company's setting: "PPD" or else "CCD".
std::string funding_sec(const db::Row& company);

// The company entry description of a funding transfer.
inline constexpr const char* FUNDING_DESC = "PAYROLL FD";

// What is missing or wrong in the company's settings for a funding transfer file, one plain
// sentence each naming the Company Setup field; empty when a file can be made.
std::vector<std::string> funding_problems(const db::Row& company);

// The funding transfer file: one batch debiting the general account and crediting the payroll
// account the same amount, settling on `effective_date`; `reference` is written as both entries'
// individual identification ("PAYROLL FUND" when empty). Refuses (UserError) every settings
// problem and an amount of $0.00 or less in one sentence, and a file whose read-back totals
// disagree. `now` as "YYYY-MM-DD HH:MM".
Built build_funding_file(const db::Row& company, std::int64_t amount_cents,
                         const std::string& effective_date, const std::string& now,
                         char file_id_modifier, const std::string& reference);

} // namespace tw::nacha

namespace tw::services {

struct BankFile {
    std::int64_t id = 0; // the ach_files row
    std::string file_name;
    std::string text;
    int entries = 0;
    double total_credit = 0;    // dollars
    double total_debit = 0;     // dollars: the offset of a balanced file, else 0
    std::string effective_date; // the day the bank settles the entries, YYYY-MM-DD
    char file_id_modifier = 'A';
    std::string warning; // the deposit date isn't the pay date; else empty
    bool remade = false; // the payroll already had a direct-deposit file
    // the earlier files of the payroll this one replaces, which must never be uploaded, each as
    // "<name> made MM/DD/YYYY HH:MM" (local)
    std::vector<std::string> replaced;
};

// A column of a query over ach_files, `superseded`: 1 when the file pays a payroll (its deposits or
// its funding) that no longer stands, voided or gone, whatever the file's own status says, so a
// file of a payroll voided before files were marked is never offered either.
inline constexpr const char* SUPERSEDED_COLUMN =
    "(COALESCE(NULLIF(ach_files.status, ''), 'current')='superseded' OR (ach_files.run_id IS NOT "
    "NULL AND COALESCE(NULLIF(ach_files.kind, ''), 'payroll') IN ('payroll', 'funding') AND "
    "COALESCE((SELECT r.status FROM payroll_runs r WHERE r.id=ach_files.run_id), '')<>'final')) "
    "AS superseded";

// A tax payment file is handed out once, when it is made: a copy downloaded later could go to
// the bank beside the first and pay the taxes twice.
inline bool is_tax_file(const std::string& kind) {
    return kind.rfind("tax", 0) == 0;
}

// The refusal when a payroll's direct-deposit file exists and no reason to make another was
// given ("%s": the day the last one was made, MM/DD/YYYY).
extern const char* const ACH_ALREADY_MADE;

// The warning beside a file made again ("{}": each earlier file as "<name> made MM/DD/YYYY
// HH:MM", joined by ", ").
extern const char* const ACH_REPLACED;

// The refusal of a prenote date that is not a banking day after today ("{}": the date as typed).
extern const char* const PRENOTE_BAD_DATE;

// Makes, stores (sealed) and answers a finished payroll's direct-deposit file, in one write
// transaction. A payroll's file is made once: while a current one exists it refuses unless
// `remake_reason` holds a reason, and then marks the earlier file replaced in the same
// transaction. The file settles on the first bank day on or after the pay date, never before the
// first bank day after today. `now` ("YYYY-MM-DD HH:MM", local) stands in for the clock; its date
// is today.
BankFile generate_ach(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                      const std::string& remake_reason = "",
                      const std::optional<std::string>& now = std::nullopt);

// A prenote's settlement date refused: one that doesn't read as a typed date, or isn't a bank
// day after today. Said beside the date box.
struct PrenoteDateRefused : UserError {
    using UserError::UserError;
};

// Makes and stores the prenote file of every account waiting for one and marks them sent today,
// in one write transaction. It settles on `effective_date` (as typed: dates::read_typed) when one
// is given, which must be a bank day after today (else PrenoteDateRefused), else on the first
// bank day after today.
BankFile generate_prenote(db::Connection& conn, const db::Row& company,
                          const std::optional<std::string>& now = std::nullopt,
                          const std::string& effective_date = "");

// nacha::next_file_id_modifier; outside a write transaction it only looks.
char next_file_id_modifier(db::Connection& conn, std::int64_t company_id,
                           const std::optional<std::string>& today = std::nullopt);

// Stores a made bank file (its text sealed) in the caller's write transaction; answers its id.
std::int64_t store_bank_file(db::Transaction& tx, db::Connection& conn, std::int64_t company_id,
                             const db::Value& run_id, const std::string& kind,
                             const std::string& file_name, const nacha::Built& built);

} // namespace tw::services
