// What the program keeps waiting between pages, counted against one bound in bytes: an upload
// staged for its next page (the employee and earlier-pay imports) and the copy of a backup that
// waits for its restore confirmation. A new one that would pass the bound gives up the oldest
// kept first, as a file left waiting for long is the one its user has walked away from; one
// larger than the whole bound alone is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tw::staged_bytes {

inline constexpr std::uint64_t MAX_BYTES = 536870912;
inline constexpr const char* TOO_LARGE =
    "This file is larger than the 512 MB Tallyworth keeps waiting between pages. Send a smaller "
    "file.";

// Throws UserError(TOO_LARGE) when `bytes` alone pass the bound: a file is refused before it is
// stored.
void fits(std::uint64_t bytes);
// Counts `bytes` kept under `id` (of one kind: "import:", "restore:", "timeclock:" and its own
// key), giving up the oldest kept until it fits: their `give_up` runs, outside every lock here,
// maybe on another request's thread, and must forget its own. Throws UserError(TOO_LARGE),
// counting nothing, when `bytes` alone pass the bound.
void admit(const std::string& id, std::uint64_t bytes, std::function<void()> give_up);
// Stops counting `id` (nothing when it isn't counted).
void release(const std::string& id);
// The bytes counted now.
std::uint64_t held();

namespace testing {
// Another bound than MAX_BYTES (zero: MAX_BYTES again), so a test fills it with small files.
void set_bound(std::uint64_t bytes);
} // namespace testing

} // namespace tw::staged_bytes
