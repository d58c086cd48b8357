// The export history: every time journal entries leave the program for the accountant (a journal
// file, or the whole package downloaded or e-mailed), what was chosen and every entry exactly as
// it was sent. The "only what changed" export compares with it, "Download it again" sends it
// again word for word, and a payroll in it can no longer be deleted outright. Each booking keeps
// its payroll's fingerprint, by which a later export sees that the payroll's figures changed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/accountant/accounts.hpp"
#include "output/accountant/journal.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"

namespace tw::accountant {

// The two kinds of export the accountant's page offers: (key, label).
inline constexpr std::array<std::pair<const char*, const char*>, 2> SCOPES = {{
    {"range", "Everything in the date range"},
    {"changes", "Only what changed since the last export"},
}};
// The label of a scope key ("" for a key that isn't one).
std::string scope_label(std::string_view key);

// The sentence that refuses an "only what changed" export whose comparison is out of date.
inline constexpr const char* EXPORT_MOVED =
    "Another export was made just now; open the accountant's page again.";

// One row to remember with an export: a payroll's entry booked on the accountant's books, or an
// entry that cancels its earlier booking. `entry` is a saved entry (account names in its lines,
// no totals). `reason` is "range", "new", "correction", "changed" or "voided". An entry no
// payroll carries (RP-, UT-) has run_id 0 and is known by its entry's number, its fingerprint
// that of its lines (lines_hash).
struct ExportItem {
    std::int64_t run_id = 0;
    std::string action; // "book" or "reverse"
    std::string reason;
    std::string totals_hash; // the booking's fingerprint; empty for a reversal
    JournalEntry entry;
};

// One row of acct_exports.
struct Export {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string made_at; // local time, YYYY-MM-DD HH:MM:SS
    std::string scope;   // a key of SCOPES
    std::string what;    // "csv", "qbo", "iif" or "package"
    std::string label;
    std::optional<std::string> period_start; // a "range" export's first and last day
    std::optional<std::string> period_end;
    std::int64_t entry_count = 0;
};

// The text a payroll's fingerprint is the digest of: Python's json.dumps(sort_keys=True) of
// {"pay_date": ..., "totals": {field: "%.2f"}} over SUM_FIELDS, byte for byte, since the
// bookings of earlier versions are compared with it.
std::string totals_text(std::string_view pay_date, const std::map<std::string, double>& totals);
// The fingerprint of a payroll (its `id` and `pay_date`): SHA-256 of totals_text, lower hex.
std::string totals_hash(db::Connection& conn, const db::Row& run);
// The fingerprint of an entry no payroll carries, as journal makes it (account keys in its
// lines): SHA-256 of its date and its lines' keys and cents, lower hex. A renamed account leaves
// it as it was; a changed amount changes it.
std::string lines_hash(const JournalEntry& entry);

// Remembers one export with its items in the order they were sent and answers its id. Made in
// one write transaction that first reads the company's last export again: when `compared_with`
// is given (the id of the last export the items were worked out against, 0 for none) and another
// export has been recorded since, nothing is written and UserError EXPORT_MOVED says so, so two
// exports made at once never book the same payrolls twice. A "changes" export must give it.
// `start` and `end` are the period of a "range" export (YYYY-MM-DD).
std::int64_t record_export(db::Connection& conn, std::int64_t company_id, const std::string& scope,
                           const std::string& what, const std::string& label,
                           const std::vector<ExportItem>& items,
                           std::optional<std::int64_t> compared_with = std::nullopt,
                           const std::optional<std::string>& start = std::nullopt,
                           const std::optional<std::string>& end = std::nullopt);

// The company's export with the highest id; none when it has never exported.
std::optional<Export> last_export(db::Connection& conn, std::int64_t company_id);
// made_at is written on the company's clock of its day: the changes of the company's zone, and an
// export's made_at read by them on today's clock (the thread's), as every read gives it.
audit::ZoneChanges export_zones(db::Connection& conn, std::int64_t company_id);
std::string made_today(const audit::ZoneChanges& zones, const std::string& made_at);

// The entries of an export exactly as they were sent, in their saved order; empty when the
// export has none or doesn't exist.
std::vector<JournalEntry> export_entries(db::Connection& conn, std::int64_t export_id);

// A finished payroll's journal entry as an export saves it, with the account names `names` gives.
JournalEntry current_entry(db::Connection& conn, const db::Row& run, const Names& names);

// What an "Everything in the date range" export records: one booking per payroll of `runs`
// (finished payroll_runs rows), in their order, with the company's account names now; with the
// period the runs were chosen by, also the entries no payroll carries that journal books for it
// (`today` as journal takes it), each in the place journal gives it.
std::vector<ExportItem> range_items(db::Connection& conn, const db::Row& company,
                                    const std::vector<db::Row>& runs,
                                    const std::optional<Period>& period = std::nullopt,
                                    const std::optional<std::string>& today = std::nullopt);

// A time stamp the database wrote (UTC, YYYY-MM-DD HH:MM:SS) as a YYYY-MM-DD date in the
// company's time zone (tz_name, else America/Detroit). Never fails: a stamp in another form or a
// zone the time zone database doesn't know gives the stamp's first ten characters, an empty
// stamp today's date.
std::string local_date(std::string_view stamp, const db::Row& company);

// A saved entry as the JSON text kept in acct_export_runs.entry (saved_json written as Python's
// json.dumps writes it), and read back from it. Empty text, "{}" and an entry without lines read
// as an entry without lines; anything else that isn't a whole saved entry is refused with
// std::runtime_error, since an entry read wrong would be reversed wrong.
std::string entry_json(const JournalEntry& entry);
JournalEntry entry_from_json(std::string_view text);

} // namespace tw::accountant
