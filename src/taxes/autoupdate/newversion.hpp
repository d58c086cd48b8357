// Whether a newer Tallyworth is out: the small version file on the maker's website, read once a
// day by the background pass or when the user asks, remembered in two settings; and what the
// Help page and the Dashboard banner make of it. Nothing is ever downloaded or installed, and
// every link goes to the program's own download page, never to an address from the file.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/local_time.hpp"
#include "store/db.hpp"

namespace tw::newversion {

using json = nlohmann::ordered_json;

// The maker's website and its download page (fixed: the file may never point elsewhere).
inline constexpr const char* SITE = "https://www.alderbrook-software.example/tallyworth/";
inline constexpr const char* DOWNLOAD_PAGE =
    "https://www.alderbrook-software.example/tallyworth/download";

inline constexpr const char* FILE_NAME = "Tallyworth-version.json";
inline constexpr std::chrono::hours CHECK_EVERY{24}; // after a try that read the file well
inline constexpr std::chrono::hours RETRY_AFTER{6};  // after a try that failed
inline constexpr std::size_t MAX_BYTES = 65536;      // the largest version file taken
inline constexpr std::chrono::seconds TIMEOUT{15};
inline constexpr std::size_t MAX_NOTES = 6;
inline constexpr std::size_t NOTE_CHARS = 200;
inline constexpr std::size_t TAG_CHARS = 60;

inline constexpr const char* S_LATEST = "app_version_latest";
inline constexpr const char* S_TRIED = "app_version_tried";
inline constexpr const char* S_DISMISSED = "app_version_dismissed";

// The version file's address: the site without its trailing "/", then "/files/" and the name.
std::string version_url();
// The page from which a newer version is downloaded.
std::string download_link();

// A version text (two to four groups of one to four digits joined by single full stops, white
// space around it allowed) as its four numbers, missing groups 0; nothing for anything else.
// A JSON number is read in its text form; null, false, 0 and empty values read as "".
std::optional<std::array<int, 4>> parse(const json& v);

// The version file's fields as kept: {version, released, built, important, notes}, or nothing
// when `doc` is not a Tallyworth version file.
std::optional<json> clean(const json& doc);

// The one GET the version file is read with.
struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
};
// What came back: the status (none: 200), the reason phrase of the final status line, and at
// most MAX_BYTES + 1 bytes of the body.
struct Answer {
    std::optional<long> status;
    std::string reason;
    std::string body;
};
// Sends a request within the time-out. Throws (a std::exception naming why) when the website
// can't be reached: name look-up, connection, TLS, time-out, a broken read.
using Opener = std::function<Answer(const Request&, std::chrono::seconds timeout)>;

// The transport's failure to reach the website.
struct TransportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The trust the default transport is given beyond the system's: tests only, for a loopback
// server with a test authority. TLS is always verified.
struct TransportOptions {
    std::string ca_file;                 // a further authority to trust, or "" for none
    std::vector<std::string> connect_to; // libcurl's "host:port:connect-host:connect-port"
    // Asked while the file downloads: true gives it up with official_sources::Cancelled.
    std::function<bool()> cancelled;
};
// The default transport (libcurl): http or https only, no redirects followed, TLS verified,
// the time-out bounding the whole exchange, reading stopped after MAX_BYTES + 1 bytes.
Answer curl_open(const Request& request, std::chrono::seconds timeout,
                 const TransportOptions& options = {});

struct Fetched {
    std::optional<json> record; // the cleaned version record, or nothing
    std::string error;          // "" on success; else a clause in lower case, no full stop
};
// Reads the version file (at `url` when given) through `opener` (else the default transport).
// Never throws for a failure of the read: it comes back as no record and its text. A read given
// up because it was told to stop passes its official_sources::Cancelled on.
Fetched fetch(const std::optional<std::string>& url = std::nullopt, const Opener& opener = nullptr);

// A setting's JSON: nothing when it is empty, null or not JSON.
std::optional<json> load(db::Connection& conn, const char* key);

// Whether the background pass should read the file now: 24 hours after a good try, 6 hours after
// a failed one, at once with no readable try on record (or one stamped more than an interval
// ahead of the clock, which a clock set wrong once would otherwise leave for years).
bool is_due(db::Connection& conn, std::optional<local_time::WallTime> now = std::nullopt);

struct CheckResult {
    bool ok = false;
    json latest; // the version record with checked_at, or null on failure
    std::string error;
};
// Reads the file now and writes the try (always) and the record (on success), each committed at
// once: never call it inside a db::Transaction. Errors of the settings store reach the caller.
CheckResult run_check(db::Connection& conn, std::optional<local_time::WallTime> now = std::nullopt,
                      const Opener& opener = nullptr);

// The background entry: nothing (no request, no write, no log line) when not due; else the check,
// one log line, and its result. `cancelled` gives a download in flight up (the program quits or
// the data was locked): official_sources::Cancelled then passes on and nothing is written.
std::optional<CheckResult> maybe_run(db::Connection& conn,
                                     std::optional<local_time::WallTime> now = std::nullopt,
                                     const std::function<bool()>& cancelled = nullptr);

// The running version and build time ("YYYY-MM-DD HH:MM" or "").
std::pair<std::string, std::string> current();

// "version" when `latest` is a newer version than the running one, "build" when it is a later
// build of the same version, "" otherwise. Without `running`, both come from current(); with it,
// a missing `built` counts as "".
std::string newer(const json& latest, const std::optional<std::string>& running = std::nullopt,
                  const std::optional<std::string>& built = std::nullopt);

// {latest (the stored record or null), kind, tried (the last try or {})} for the Help page.
json state(db::Connection& conn, const std::optional<std::string>& running = std::nullopt,
           const std::optional<std::string>& built = std::nullopt);

// The banner of a newer version or build, unless its tag was dismissed: empty or one notice
// {level, code "new_version", id (the tag), message, url (the download page)}.
std::vector<json> notices(db::Connection& conn,
                          const std::optional<std::string>& running = std::nullopt,
                          const std::optional<std::string>& built = std::nullopt);

// Keeps the banner of this tag away (its first 60 characters stored; "" clears); commits.
void dismiss(db::Connection& conn, const std::string& tag);

namespace testing {
// The version file's address in place of the maker's; empty (the program): the maker's.
std::optional<std::string>& version_url();
// A transport in place of the default one when no opener is given; empty (the program): libcurl.
Opener& opener();
} // namespace testing

} // namespace tw::newversion
