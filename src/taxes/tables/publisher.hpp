// The tax-table publisher's files: plain or signed with Ed25519, opened, checked against the
// key built into the program, fetched from the update address, and compared candidate by
// candidate with what is installed, and the check of the update address that records its outcome.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/errors.hpp"
#include "store/db.hpp"

// The publisher's Base64 Ed25519 public key, fixed when the program is built (empty: none).
#ifndef TW_TAX_TABLE_PUBLIC_KEY
#define TW_TAX_TABLE_PUBLIC_KEY ""
#endif

namespace tw::taxtables {

using json = nlohmann::ordered_json;

inline constexpr const char* TAX_TABLE_PUBLIC_KEY = TW_TAX_TABLE_PUBLIC_KEY;
inline constexpr std::size_t FETCH_LIMIT = 5000000;
inline constexpr const char* USER_AGENT = "Tallyworth-TaxTableUpdater/1";

// A network failure, time-out or error status while fetching the update file.
class FetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The raw 32-byte publisher key from a Base64 text, or nothing when the text is empty; throws
// UserError when it is not a valid Ed25519 public key.
std::optional<std::string> publisher_key(std::string_view b64 = TAX_TABLE_PUBLIC_KEY);

// (tables, signed) of a publisher file; `key` is a raw 32-byte Ed25519 key or none.
std::pair<json, bool> open_signed(const json& value, const std::optional<std::string>& key);
// The same for file text, parsed strictly first.
std::pair<json, bool> open_signed(std::string_view raw, const std::optional<std::string>& key);

// The text of the file at an https://, http:// or file:// address (at most FETCH_LIMIT bytes).
// Redirects are followed only to http and https addresses.
std::string fetch_raw(const std::string& url, long timeout_seconds = 15);

// (tables, signed) of the file at the update address; a plain file under a key is still
// offered, unsigned, for review.
std::pair<json, bool> fetch_remote_signed(const std::string& url, long timeout_seconds = 15,
                                          const std::optional<std::string>& key = publisher_key());

// One comparison entry {table, errors, state, installed_version, diff} for a candidate, given
// the installed active table of its effective date (its version and stored document), if any.
// The candidate is validated (and filled in) in place.
json compare_entry(json& candidate, const std::optional<std::string>& installed_version,
                   const json& installed_data);

// The summary {"year", "version", "effective_date", "state"} of each comparison entry.
json summary(const json& comparison);

// The comparison entries of candidate tables (each validated in place) against the active table
// of each one's effective date. Reads only.
json compare_to_installed(db::Connection& conn, json& tables);

// Fetches the tables at `update_url`, compares them with the installed ones, stores `last_check`
// (today, the computer's local date when not given) and `remote_summary`, and answers the
// comparison. Nothing is stored when the fetch or the comparison fails.
json check_now(db::Connection& conn, std::optional<std::chrono::sys_days> today = std::nullopt);

} // namespace tw::taxtables
