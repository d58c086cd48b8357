// What the accountant's books lack or must lose since the exports already made: new and
// corrected payrolls to book, exported payrolls voided since to reverse, exported payrolls whose
// figures changed to reverse and book again; and the warning for a date-range export that would
// book payrolls a second time. Reads only: the page records the result with record_export.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/accountant/exports.hpp"
#include "output/accountant/journal.hpp"
#include "store/db.hpp"

namespace tw::accountant {

// A payroll's latest row in the company's export history, with made_at of its export.
struct BookedRow {
    std::int64_t id = 0;
    std::int64_t export_id = 0;
    std::int64_t run_id = 0;
    std::string action; // "book" or "reverse"
    std::string reason;
    std::string totals_hash;
    std::string entry; // the saved entry's JSON text
    std::string made_at;
};
// Payroll id -> its latest export row.
using BookedMap = std::map<std::int64_t, BookedRow>;

// An exported payroll back in effect or never exported: `again` when it was reversed before.
struct NewRun {
    db::Row run;
    bool again = false;
};
// A finished Void & correct copy of an exported payroll, or one still unfinished (waiting).
struct CorrectionRun {
    db::Row run;
    std::int64_t replaces = 0;
};
// An exported payroll voided since, or gone from the database (then `run` is none).
struct VoidedRun {
    std::int64_t run_id = 0;
    std::optional<db::Row> run;
    std::string voided;   // the reversal's date, YYYY-MM-DD
    std::string exported; // made_at of the export that booked it
    std::string number;   // the booked entry's journal number
};
// An exported payroll whose figures changed after it was exported.
struct ChangedRun {
    db::Row run;
    std::string exported; // made_at of the export that booked it
};

// An entry no payroll carries (wages repaid outside payroll "RP-<id>", a quarter's unemployment
// tax brought to the returns "UT-<year>-Q<n>") that the export books, or reverses because its
// amount changed or it is no longer owed after it was exported.
struct OtherEntry {
    std::string number;   // of the entry booked or reversed, without "-REV"
    std::string date;     // the entry's date, YYYY-MM-DD
    std::string action;   // "book" or "reverse"
    std::string exported; // made_at of the export that sent it before; "" for a first booking
};

// The entry's own words: "Wages repaid outside payroll on MM/DD/YYYY" for RP-<id>,
// "Quarter-end unemployment tax rounding, Q4 2026" for UT-2026-Q4.
std::string other_words(const OtherEntry& entry);

// What an "only what changed" export would hold.
struct Changes {
    std::optional<Export> last; // none: the company has never exported, and the rest is empty
    std::string since; // the first pay date a never-exported payroll counts from ("" without last)
    std::vector<NewRun> new_runs;
    std::vector<CorrectionRun> corrections;
    std::vector<VoidedRun> voided;
    std::vector<ChangedRun> changed;
    std::vector<CorrectionRun> waiting; // corrections of payrolls reversed here, not finished yet
    std::vector<OtherEntry> others;     // entries no payroll carries, in the order they are sent
    std::vector<ExportItem> items;      // in the order they are sent and saved
    std::vector<JournalEntry> entries;  // the items' entries, in the same order
    std::vector<db::Row> runs;          // the payrolls booked, by pay date, then id
    bool empty = true;                  // nothing to send
};

// The company's booked map: rows by export id, within one export reversals before bookings,
// then by row id, the last one read for a payroll kept. Entries no payroll carries are not in it.
BookedMap booked(db::Connection& conn, std::int64_t company_id);

// The entry that cancels a saved entry: its lines in order, debit and credit swapped and rounded
// to cents, the same account names; with the given date, memo and number.
JournalEntry reversal(const JournalEntry& entry, const std::string& date, const std::string& memo,
                      const std::string& number);

// What the company's accountant lacks or must lose since its last export; `today` (default: the
// local date) dates the reversals of changed payrolls and of those voided without a time, and
// tells which quarters are over. The entries no payroll carries count from the first day any
// date-range export covered (else the first payroll): each is booked once; one whose amount
// changed since it was sent is reversed on its own date and booked again, and one no longer
// made (nothing left to bring to the returns) is reversed.
Changes changes(db::Connection& conn, const db::Row& company,
                std::optional<std::chrono::sys_days> today = std::nullopt);

// The red note for an "Everything in the date range" selection whose payrolls `runs` include
// some already on the accountant's books; empty text when none is. `ch` names the payrolls
// voided since their export.
std::string resend_note(db::Connection& conn, const db::Row& company,
                        const std::vector<db::Row>& runs, const Changes* ch = nullptr);

// The README.txt of an "only what changed" package, lines ended by a line feed (the package
// turns them into CR LF): what is in it and why, entry by entry, and its files named after
// `stem`. `ch.last` must be set. `made` is the time it is made ("YYYY-MM-DD HH:MM"), now when none.
std::string changes_readme(const db::Row& company, const Changes& ch, std::string_view stem,
                           const std::optional<std::string>& made = std::nullopt);

} // namespace tw::accountant
