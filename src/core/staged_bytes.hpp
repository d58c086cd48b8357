// What the program keeps waiting between pages, counted against one bound in bytes: an upload
// staged for its next page (the employee and earlier-pay imports, held in memory), the time
// clock files stored and waiting for their columns, and the copy of a backup that waits for its
// restore confirmation (both on disk). What is held in memory is counted against a second,
// smaller bound of its own, so that the files waiting keep the program within a few hundred MB
// of its idle size however many are sent. A new one that would pass a bound gives up the oldest
// kept first (of those in memory, for the memory bound), as a file left waiting for long is the
// one its user has walked away from; one larger than a whole bound alone is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tw::staged_bytes {

inline constexpr std::uint64_t MAX_BYTES = 536870912;
inline constexpr const char* TOO_LARGE =
    "This file is larger than the 512 MB Tallyworth keeps waiting between pages. Send a smaller "
    "file.";

// The most of it held in memory: two of the largest tables an upload takes (50,000 rows of 256
// one-letter cells, about 64 MB as a grid) wait together.
inline constexpr std::uint64_t MEMORY_BYTES = 134217728;
inline constexpr const char* TOO_LARGE_TO_HOLD =
    "This file holds more than the 128 MB Tallyworth keeps in memory between pages. Send a "
    "smaller file.";

// Throws UserError(TOO_LARGE) when `bytes` alone pass the bound: a file is refused before it is
// stored.
void fits(std::uint64_t bytes);
// Counts `bytes` kept under `id` (of one kind: "import:", "restore:", "timeclock:" and its own
// key), giving up the oldest kept until it fits: their `give_up` runs, outside every lock here,
// maybe on another request's thread, and must forget its own. Throws UserError(TOO_LARGE),
// counting nothing, when `bytes` alone pass the bound.
void admit(const std::string& id, std::uint64_t bytes, std::function<void()> give_up);
// The same of something held in memory while it waits: counted against MEMORY_BYTES too, the
// oldest held in memory giving up first (TOO_LARGE_TO_HOLD when `bytes` alone pass it). Every
// upload kept in memory between pages is counted so.
void admit_in_memory(const std::string& id, std::uint64_t bytes, std::function<void()> give_up);
// Stops counting `id` (nothing when it isn't counted).
void release(const std::string& id);
// The bytes counted now: all, and those held in memory.
std::uint64_t held();
std::uint64_t held_in_memory();

namespace testing {
// Another bound than MAX_BYTES (zero: MAX_BYTES again), so a test fills it with small files.
void set_bound(std::uint64_t bytes);
// The same of MEMORY_BYTES.
void set_memory_bound(std::uint64_t bytes);
} // namespace testing

} // namespace tw::staged_bytes
