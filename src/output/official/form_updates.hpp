// The check for new revisions of the agencies' blank forms: its settings, the one-at-a-time run,
// its stored result and the Dashboard notices it leaves, which the user dismisses one by one.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::form_updates {

using json = nlohmann::ordered_json;
using Date = std::chrono::sys_days;

// The form kinds the check looks after, in order.
const std::vector<std::string>& KINDS();

// (kind, words) for each kind of KINDS, in that order.
const std::vector<std::pair<std::string, std::string>>& LABELS();

// The words for one kind (the kind itself when it has none).
std::string label(const std::string& kind);

// The check's settings and their defaults, in order (registered as defaults at load).
const std::vector<std::pair<std::string, std::string>>& SETTINGS();

// The process-wide lock that lets one form check run at a time.
std::timed_mutex& run_lock();

// How a form check is run. `today` absent: the computer's local date.
struct RunOptions {
    std::optional<Date> today;
    bool manual = false; // a person asked: wait up to one second for a running check
};

// Runs one form check over the data folder under the run lock, or answers "busy"; answers
// {status, message, checked_at, forms}. Errors pass on after the lock is released.
json run_check(db::Connection& conn, const std::optional<std::string>& data_dir,
               const RunOptions& options = {});

// The last stored form-check result, or nothing when none is stored or it is not JSON.
std::optional<json> load_result(db::Connection& conn);

// The Dashboard banners: each stored notice not dismissed, with its `code`.
json notices(db::Connection& conn);

// Adds a notice for each new "installed" or "changed" outcome of a check's `forms` and stores the
// last 20 notices.
void add_notices(db::Connection& conn, const json& forms);

// Marks dismissed every stored notice whose id is `nid` and stores the list again.
void dismiss(db::Connection& conn, const std::string& nid);

} // namespace tw::form_updates
