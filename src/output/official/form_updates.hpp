// The check for new revisions of the agencies' blank forms: its settings, the one-at-a-time run,
// its stored result and the Dashboard notices it leaves, which the user dismisses one by one.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/local_time.hpp"
#include "output/official/forms.hpp"
#include "output/official/sources.hpp"
#include "store/db.hpp"
#include "taxes/sources/fetcher.hpp"

namespace tw::form_updates {

using json = nlohmann::ordered_json;
using Date = std::chrono::sys_days;

// The check's settings and their defaults, in order (registered as defaults at load).
const std::vector<std::pair<std::string, std::string>>& SETTINGS();

// The process-wide lock that lets one form check run at a time.
std::timed_mutex& run_lock();

// Days between checks after one that reached the websites; hours before trying again after one
// that couldn't.
inline constexpr int INTERVAL_DAYS = 30;
inline constexpr int RETRY_HOURS = 24;

// A local date and time as the clock on the wall shows it (no time zone), to the second.
using WallTime = local_time::WallTime;

// Whether the background check is due at `now` (absent: the clock's): a month after the last
// check that reached the websites, else a day after the last check, else at once.
bool is_due(db::Connection& conn, std::optional<WallTime> now = std::nullopt);

// The download cache of the form check in a data folder.
std::string cache_dir(const std::string& data_dir);

// What one downloaded file of the kind means, acted on (installed, the shipped Schedule B
// allowed for more years, or the blank in use marked superseded) and described in one outcome
// {kind, url, state, message, ...}. Errors other than an unreadable download pass on.
json evaluate(const std::string& kind, const std::string& url, const std::string& data,
              const std::optional<std::string>& data_dir, Date today,
              const official_forms::Shelf& shelf = official_forms::shipped());

// How a form check is run. `today` absent: the computer's local date; `fetcher` absent: a new
// one with the data folder's cache.
struct RunOptions {
    std::optional<Date> today;
    bool manual = false; // a person asked: wait up to one second for a running check
    official_sources::Fetcher* fetcher = nullptr;
    const official_forms::Shelf* shelf = nullptr; // the shipped blanks when absent
    // Given to the new fetcher: true gives a download up with official_sources::Cancelled.
    std::function<bool()> cancelled;
};

// Runs one form check over the data folder under the run lock, or answers "busy"; answers
// {status, message, checked_at, forms}. Errors pass on after the lock is released.
json run_check(db::Connection& conn, const std::optional<std::string>& data_dir,
               const RunOptions& options = {});

// The check itself, with the lock held: every kind's candidates downloaded and judged, the
// status and message chosen, the times, the result and the notices stored. The time it ran is
// stored before any document is read, so a check that never finishes waits its retry; one
// given up with official_sources::Cancelled puts the earlier time back.
json run(db::Connection& conn, const std::optional<std::string>& data_dir, Date today,
         official_sources::Fetcher& fetcher,
         const official_forms::Shelf& shelf = official_forms::shipped());

// The background check of the tax-table loop: runs when due, logs its message on one line and
// gives the result; nothing when not due. `cancelled` as in RunOptions.
std::optional<json> maybe_run(db::Connection& conn, const std::string& data_dir,
                              std::function<bool()> cancelled = {});

// The last stored form-check result, or nothing when none is stored or it is not JSON.
std::optional<json> load_result(db::Connection& conn);

// The Dashboard banners: each stored notice not dismissed, with its `code`.
json notices(db::Connection& conn);

// Adds a notice for each new "installed" or "changed" outcome of a check's `forms` and stores the
// last 20 notices.
void add_notices(db::Connection& conn, const json& forms);

// Marks dismissed every stored notice whose id is `nid` and stores the list again.
void dismiss(db::Connection& conn, const std::string& nid);

// What adding the owner's blank did.
struct Added {
    std::string kind, name, file;
    std::vector<int> years; // newly served; empty when the program already had it
    std::string message;    // the sentence the page shows
};

// The owner's copy of an agency's blank: its kind read from its title, judged and installed
// under a name the program makes, under the form check's lock (waiting up to a second for a
// running check). UserError with the sentence that says why it isn't used.
Added add_blank(const std::string& data, Date today, const std::optional<std::string>& data_dir,
                const official_forms::Shelf& shelf = official_forms::shipped());

namespace testing {
// How a check that isn't handed a fetcher reaches the sites; empty (the program): the real ones.
std::optional<official_sources::FetchOptions>& fetch_options();
} // namespace testing

} // namespace tw::form_updates
