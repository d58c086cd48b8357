// The one road by which the agencies' public documents are downloaded: an HTTPS GET client
// that reads each address at most once per check (failures remembered too), keeps documents in
// a cache folder and asks with their validators whether they changed, refuses documents over
// 20,000,000 bytes, counts how many of its requests a site answered, and turns every failure
// into a SourceError (or Offline) sentence a person can read.
#pragma once

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "taxes/sources/curl.hpp"

namespace tw::official_sources {

// A document could not be fetched, or does not hold what is needed: one sentence naming it.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The site could not be reached at all.
class Offline : public SourceError {
public:
    using SourceError::SourceError;
};

// The caller gave the download up (the program quits, or the data was locked). Not a
// SourceError: it says nothing of the document, so it never becomes a source's status and is
// not remembered; the address is asked again by the next check.
class Cancelled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* USER_AGENT =
    "Tallyworth-TaxTableUpdater/2 (desktop payroll app; checks official tax publications)";
// The largest document accepted, in bytes.
inline constexpr std::size_t MAX_BYTES = 20'000'000;

// How a fetcher reaches the sites. The program leaves these as they are; tests trust their own
// certificate authority and send the agencies' host names to a loopback server, so the real
// addresses are requested unchanged and the certificate is still checked.
struct FetchOptions {
    long timeout_seconds = 25;
    // A certificate authority file trusted in place of the system's ones.
    std::string ca_file;
    // libcurl "connect-to" entries ("www.irs.gov:443:127.0.0.1:40123").
    std::vector<std::string> connect_to;
    // Whether "file://" addresses are read from the local disk. Only addresses the program
    // built itself may be local files, never one taken from a page, so it is off unless a
    // caller that builds its own addresses turns it on.
    bool local_files = false;
    // Asked before each request and while one is under way (about once a second at the
    // least): true gives the download up with Cancelled. Empty: never.
    std::function<bool()> cancelled;
};

// The TLS settings of every download of official documents: the peer's certificate must
// verify against the system's authorities (or `ca_file` alone, when given) and match the host.
void tls_settings(CURL* handle, const std::string& ca_file = {});

// One document parsed once per check: the record, or the sentence of its failure.
struct Parsed {
    std::optional<nlohmann::ordered_json> record;
    std::optional<std::string> error;
};

class Fetcher {
public:
    // `cache_dir` empty: no cache. Makes no request and touches no file.
    explicit Fetcher(std::filesystem::path cache_dir = {}, FetchOptions options = {});

    // The document at `url`, or SourceError/Offline. An address asked for again gives the same
    // bytes, or the same error object, without a request. File-system errors of the cache
    // folder itself, and Cancelled, pass on unchanged and are not remembered.
    const std::string& get(const std::string& url);

    // The address a fetched document finally came from, after redirects; empty for one not
    // fetched (or failed).
    std::string final_url(const std::string& url) const;

    // How many fetches a site answered: with a document, a 304, an error status or a
    // redirect to another file name.
    int successes() const { return successes_; }

    // The body and metadata files of `url` in the cache folder.
    std::pair<std::filesystem::path, std::filesystem::path> paths(const std::string& url) const;

    // Documents parsed during the check, by (address, parser name); kept by the callers that
    // parse, never read by the fetcher.
    std::map<std::pair<std::string, std::string>, Parsed> parsed;

private:
    struct Entry {
        std::string bytes;
        std::exception_ptr error;
        std::string final_url;
    };
    std::filesystem::path cache_dir_;
    FetchOptions options_;
    std::map<std::string, Entry> memo_;
    int successes_ = 0;

    Entry fetch(const std::string& url);
};

// Runs a libcurl transfer, asking `cancelled` (when set) at least every 100 ms; its true ends
// the transfer with CURLE_ABORTED_BY_CALLBACK. A question that throws counts as true.
CURLcode perform_stoppable(CURL* c, const std::function<bool()>& cancelled);

// The cache key of an address: the first 24 hexadecimal digits of its SHA-256.
std::string cache_key(const std::string& url);

} // namespace tw::official_sources
