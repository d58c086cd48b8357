// The clock folder ("timeclock" beside the database file): the plain files the clock page works
// from while the program is locked. clock.json is written here, whole, by publish: the companies
// with the clock on, the registered devices, a PIN tag per person who may punch, the PIN secret
// and the clock's public key. The folder is the clock's trust boundary, so it is the owner's only.
#pragma once

#include "store/db.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tw::punchclock {

using json = nlohmann::ordered_json;

inline constexpr char DEFAULT_ZONE[] = "America/Detroit";

// The one lock of the clock folder's writers (never held while the database is worked on).
std::mutex& folder_lock();

// The clock folder of the database (its path made absolute first); made, 0700, on every call.
std::filesystem::path folder(const std::string& db_path);

// The JSON object in the file, or `fallback` when the file is missing, unreadable, not UTF-8,
// not JSON or not an object.
json read_json(const std::filesystem::path& path, const json& fallback);
// Writes the document crash-safely (through path + ".tmp"), 0600.
void write_json(const std::filesystem::path& path, const json& doc);

// Appends whole lines (`text` ends in a line end) to a clock file, made 0600 when missing, and
// forces them to disk. A last line left torn by a power cut gets its line end first, so the
// torn line stays a line of its own and the new lines are read whole.
void append_lines(const std::filesystem::path& path, std::string_view text);

// clock.json (a clock that is off when missing) and state.json (empty when missing).
json config(const std::string& db_path);
json state(const std::string& db_path);

// The short name the clock shows: "Ann B.".
std::string short_name(const std::string& first, const std::string& last);

// What publish wrote: whether it wrote, and the employees left out because they share a PIN.
struct Published {
    bool written = false;
    std::vector<std::int64_t> shared_pins;
};

// Writes clock.json from the database; writes nothing without a data key (given, else held).
Published publish(db::Connection& conn, const std::string& db_path,
                  std::optional<std::string> dk = std::nullopt);

} // namespace tw::punchclock
