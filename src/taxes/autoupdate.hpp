// The tax-table self-update: its settings, the one-at-a-time update check with the publisher's
// signed file, the undo of an automatically installed table, the values it manages with their
// words and fingerprint, its schedule, and its Dashboard notices.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::autoupdate {

using json = nlohmann::ordered_json;
using Date = std::chrono::sys_days;

// The update's settings and their defaults, in order (registered as defaults at load).
const std::vector<std::pair<std::string, std::string>>& SETTINGS();

// The twelve dotted paths of the values the update manages, in order.
const std::vector<std::string>& AUTO_PATHS();

// The words shown for a tax-table item, by its dotted path.
const std::map<std::string, std::string>& LABELS();

// Filing-status words by key.
const std::map<std::string, std::string>& FILING_STATUS_WORDS();

// The process-wide lock that lets one update check run at a time.
std::timed_mutex& run_lock();

// How an update check is run. `today` absent: the computer's local date.
struct RunOptions {
    std::optional<Date> today;
    bool install = true; // false: report new tables only
    bool manual = false; // a person asked: wait up to one second for a running check
};

// Runs one update check under the run lock, or answers "busy" when another one runs; answers
// {checked_at, years, installed, status, message[, publisher]}. Errors pass on after release.
json run_check(db::Connection& conn, const RunOptions& options = {});

// The publisher's file at `update_url` compared with the installed tables: the record
// {status, signed, installed, rejected, kept[, message]}; stores `remote_summary`. Download and
// signature errors pass to the caller.
json publisher_check(db::Connection& conn, std::optional<Date> today, bool install);

// The stored form of a result: a copy without `publisher`, bracket lists and state lists.
json slim_result(const json& result);

// The last stored check result (`tt_auto_result`), or nothing when empty or not JSON.
std::optional<json> load_result(db::Connection& conn);

// The automatic-install notice (`tt_auto_notice`) whether dismissed or not, or nothing.
std::optional<json> load_notice(db::Connection& conn);

// Marks the stored install notice dismissed (nothing when there is none); commits.
void dismiss_notice(db::Connection& conn);

// Rolls a table back; for an official or publisher table remembers its fingerprint so the same
// figures are never installed automatically again, and marks its install notice undone. Answers
// the id brought back into use, or nothing. Refusals are the tax-table service's UserErrors.
std::optional<std::int64_t> rollback_auto(db::Connection& conn, std::int64_t table_id);

// The value at a dotted path, or null when a step is missing or not a record.
json value_at_path(const json& d, const std::string& path);

// The 20-hex-digit fingerprint of a document's managed values and year.
std::string fingerprint(const json& t);

// The difference rows (path, old, new) from `old_doc` to `new_doc` that concern managed values.
std::vector<json> auto_diff(const json& old_doc, const json& new_doc);

// One {label, old, new} per difference row (a [path, old, new] list), old and new as lines.
json describe(const std::vector<json>& rows);

// A value in words: rates as percentages, other numbers as dollars, the rest as plain text.
std::string value_words(const std::string& path, const json& v);

// This year, and from October also next year.
std::vector<int> years_to_check(Date today);

// Whether the date falls from November 15 to January 31.
bool in_busy_season(Date today);

// Hours between automatic checks: 4 in the busy season, else 24.
int interval_hours(Date today);

// The self-update's Dashboard notices {level, code, message, ...}.
json notices(db::Connection& conn, std::optional<Date> today = std::nullopt);

} // namespace tw::autoupdate
