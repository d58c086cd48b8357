// The tax-table self-update: its settings, the one-at-a-time update check with the publisher's
// signed file, the undo of an automatically installed table, the values it manages with their
// words and fingerprint, its schedule, and its Dashboard notices.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/local_time.hpp"
#include "store/db.hpp"
#include "taxes/autoupdate/candidate.hpp"
#include "taxes/sources/fetcher.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/user_edits.hpp"

namespace tw::autoupdate {

using json = nlohmann::ordered_json;
using Date = std::chrono::sys_days;

// The update's settings and their defaults, in order (registered as defaults at load).
const std::vector<std::pair<std::string, std::string>>& SETTINGS();

// Filing-status words by key.
const std::map<std::string, std::string>& FILING_STATUS_WORDS();

// The process-wide lock that lets one update check run at a time.
std::timed_mutex& run_lock();

// How an update check is run. `today` absent: the computer's local date.
struct RunOptions {
    std::optional<Date> today;
    // The fetcher of the agencies' documents; none: a new one over cache_dir().
    official_sources::Fetcher* fetcher = nullptr;
    bool install = true; // false: report new tables only
    bool manual = false; // a person asked: wait up to one second for a running check
    // Asked while documents download and between steps: true stops the run with `Stopped`
    // before anything more is written (the program quits, or the data was locked).
    std::function<bool()> stopped;
};

// A run given up because `RunOptions::stopped` said so; nothing after it was written.
class Stopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a check that never finished leaves as its result until the next one ends.
inline constexpr const char* UNFINISHED_CHECK =
    "The last check of the official sources stopped before it finished. Payroll keeps working "
    "with the installed tables; the app will try again later.";

// Runs one update check under the run lock, or answers "busy" when another one runs; answers
// {checked_at, years, installed, status, message[, publisher]}. Errors pass on after release.
// The run is recorded as a failed one before any document is read, so a check that never ends
// is not due again before its interval has passed.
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
std::optional<std::int64_t> rollback_auto(db::Connection& conn, std::int64_t table_id,
                                          const taxtables::Asked& asked = {});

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

// Whether the automatic check is due: no readable last run, one interval (4 or 24 hours, by
// now's date) passed since it, or a stored time more than one interval ahead of now (a clock
// that was wrong once must not stop the checks for years).
bool is_due(db::Connection& conn, std::optional<local_time::WallTime> now = std::nullopt);

// The cache folder of the downloaded publications: <data folder>/cache/tax-sources.
std::string cache_dir();

// The version of a new official table: "<year>.<n+1>-official" after every stored version of
// that effective date, rolled back ones included.
std::string next_version(db::Connection& conn, const std::string& effective_date, int year);

// The self-update's Dashboard notices {level, code, message, ...}.
json notices(db::Connection& conn, std::optional<Date> today = std::nullopt);

namespace testing {
// How a run that isn't handed a fetcher reaches the sites; empty (the program): the real ones.
std::optional<official_sources::FetchOptions>& fetch_options();
// The publisher's Base64 public key trusted in place of the built-in one; empty: the built-in.
std::optional<std::string>& publisher_key();
// Called after a year's publications were gathered, before anything of that year is written.
std::function<void(int year)>& after_gather();
} // namespace testing

} // namespace tw::autoupdate
