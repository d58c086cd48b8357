// The office's registered clock devices: browsers the owner made time clocks. The registry (an
// app setting) keeps each under the SHA-256 of its cookie's token, never the token itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/db.hpp"

namespace tw::punchclock {

// The registry as stored, by token digest: {"name", "added", "by"} each; an empty record when
// there is none or it can't be read.
nlohmann::ordered_json devices(db::Connection& conn);

// Registers the device whose cookie carries `token`, with its name, the day and who added it,
// and writes its change-history row, in one transaction: two registrations at once both stay.
void add_device(db::Connection& conn, std::int64_t company_id, const std::string& token,
                const std::string& name, const std::string& added, const std::string& by);

// Withdraws the device registered under `key` (a token's digest) with its history row; false
// when no device has that key.
bool remove_device(db::Connection& conn, std::int64_t company_id, const std::string& key);

namespace testing {
// Called inside the registry's transaction, after it is read and before it is written.
inline std::function<void()> after_registry_read;
} // namespace testing

} // namespace tw::punchclock
